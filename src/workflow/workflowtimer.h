// The client's workflow timer (procedure "WorkflowTTimer", every 50 s once a user is logged in):
// it refreshes the main window's "Go to" counters. The late redirection itself runs on the
// server, never once per client.
#pragma once

#include <QString>

struct WorkflowCounters
{
    int assignedDocs = 0;   // the rows of the assigned-documents list
    int notifications = 0;  // unseen, not ignored inbox rows of the user
    int treatments = 0;     // treatments assigned to the user or his group
    int lateTreatments = 0; // late treatments of the user, his group and the users he manages
};

// The four counts of the logged-in user; a count that fails on the server reads 0.
WorkflowCounters readWorkflowCounters();
// The timer's handler: reads the counts and shows them on the main window.
void UpdateNotification();

// The assigned-documents list: its server provider, and the condition of its rows (documents
// whose current assignment names the user or his group).
QString assignedDocumentsProvider();
QString assignedDocumentsCondition(int userId, int groupId);
// The rows that list holds for the logged-in user, counted by the server under the same
// rights (a document in a folder the user may not see is neither listed nor counted).
int countAssignedDocuments();
