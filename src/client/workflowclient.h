// The client's side of TdocAdmin's workflow methods: state changes, the assignment window's
// row, inbox rows and their marks. Each answers the server's result; a refusal's text is the
// server's ErrorMessage (kept in lastError()).
#pragma once

#include "core/currency.h"

#include <QString>

namespace WorkflowCalls {

// One state change on the server (docId 0: the treatment itself). *transitionId receives the
// history row's id.
bool ChangeState(int docId, Currency treatmentId, int flowId, int destStateId, int initialStateId,
                 const QString &description, bool notify, int *transitionId = nullptr);

struct AssignmentRow
{
    int assignmentId = 0; // 0: a new row; the new id afterwards
    int docId = 0;
    Currency treatmentId;
    QString nameTitle;
    QString description;
    int classId = 0;
    QString assignedToIds;
    int deadline = 0;
    bool completed = false;
    bool makeCurrent = false; // a document's: also its current assignment, in the same transaction
};
bool SaveAssignment(AssignmentRow &row);

bool MarkInbox(int inboxId, bool ignore);
// A template's inbox row for one user; its InboxId, 0 on failure.
int AddInbox(int notifyId, int toUser);

// The server's text for the last failed call of this unit.
QString lastError();

} // namespace WorkflowCalls
