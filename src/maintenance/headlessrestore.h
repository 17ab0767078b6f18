// The backup commands of the server's command line, for a server without a tray: take a backup
// now, list the sets of a monthly backup file, and restore the archive from one of them while
// the server is stopped.
#pragma once

#include <QString>

class IniFile;

// Prints one line per complete set of fileName (position, finish time, kind, engine) on standard
// output. The program's exit code.
int listBackupSetsCommand(const QString &fileName);

// Restores the archive named in the ini's [Connection] from the set at position of fileName
// (0: the file's last set). The caller holds the home lock, so no server runs on this home. One
// line on standard output when done (and one saying which stored files no restored row names
// were set aside, and where), on standard error (and in the log) when not. The program's exit
// code.
int restoreCommand(IniFile &ini, const QString &fileName, int position);

// Backs up the archive named in the ini's [Connection] now, whatever the day's job did already:
// a set appended to the month's file and the day's zip of the storage folder made anew (the
// ini's [Backup] keys applied first, as a start applies them). The caller holds the home lock;
// a server of another home may serve the same archive meanwhile (the backup holds the
// archive's files as the day's job does; while another backup runs it is refused).
// One line per file written on standard output; errors on standard error (and in the log). The
// program's exit code.
int backupNowCommand(IniFile &ini);
