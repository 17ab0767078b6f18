// Programs the server starts (pg_dump, pg_restore) end with it: a child of a killed server would
// go on working for nobody, holding a database snapshot and a half-written file.
#pragma once

class QProcess;

// Makes the child that process starts next get SIGTERM when this process ends, however it ends
// (PR_SET_PDEATHSIG; a child whose parent died before that was set ends at once). The signal
// comes when the starting thread ends, so the starting thread waits for the child.
void endWithThisProcess(QProcess &process);
