// When work is late: the one definition the late-document report and the late-treatments list
// share. An assignment is late when it is not completed, has a deadline, and the deadline is
// before today, today being the server's date (clients may run on other days or clocks).
#pragma once

#include <QString>

// The SQL condition on the Doc_Assignent row under assignmentAlias.
QString lateAssignmentCondition(const QString &assignmentAlias, int today);
// The server's date as yyyymmdd; throws when the server cannot be asked.
int serverToday();
