// The client's workflow timer (procedure "WorkflowTTimer", every 50 s once a user is logged in):
// it refreshes the main window's "Go to" counters. The late redirection itself runs on the
// server, never once per client.
#pragma once

struct WorkflowCounters
{
    int assignedDocs = 0;   // documents whose current assignment names the user or his group
    int notifications = 0;  // unseen, not ignored inbox rows of the user
    int treatments = 0;     // treatments assigned to the user or his group
    int lateTreatments = 0; // late treatments of the user, his group and the users he manages
};

// The four counts of the logged-in user; a count that fails on the server reads 0.
WorkflowCounters readWorkflowCounters();
// The timer's handler: reads the counts and shows them on the main window.
void UpdateNotification();
