// When work is late: the one definition the late-document report and the late-treatments list
// share. An assignment is late when it is not completed, has a deadline, and the deadline is
// before today, today being the server's date (clients may run on other days or clocks).
#pragma once

#include <QString>

// The SQL condition on the Doc_Assignent row under assignmentAlias.
QString lateAssignmentCondition(const QString &assignmentAlias, int today);
// The current assignment of a treatment itself (not of one of its documents) is late; the
// assignment is Doc_Assignent, joined on the treatment's Current_Assignment_Id.
QString lateTreatmentAssignmentCondition(int today);
// A treatment is late (the main window's late counter and the late list it opens): it needs
// follow-up, its must-reply date is set and before today and no reply came, or its current
// assignment is late. Doc_TreatmentStore and Doc_Assignent as above.
QString lateTreatmentCondition(int today);
// The treatment with its current assignment, when it has one: the tables the two conditions
// above and the users' test below read.
QString lateTreatmentTables();
// Whose late treatments: those whose current assignment names the logged-in user, his group or
// one of others (ids joined by ","), and those nobody was assigned that one of them registered,
// so a treatment without an assignment is late for someone.
QString lateTreatmentUsersCondition(const QString &others);
// The server's date as yyyymmdd; throws when the server cannot be asked.
int serverToday();
