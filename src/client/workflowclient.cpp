// TdocAdmin's workflow methods through a proxy of their own (see workflowclient.h).
#include "client/workflowclient.h"

#include "client/datamodule.h"
#include "client/serverclasses.h"
#include "core/errors.h"
#include "core/language.h"

namespace {

// Written by keepError alone. A successful call does not clear it, so the text is meaningful right
// after a call that reported failure.
QString g_lastError;

// A short-lived proxy, created by each call below on the connection docAdmin already uses. The
// using line makes execute callable from the free functions.
class TWorkflowClient : public TDSAdminClient
{
public:
    TWorkflowClient() : TDSAdminClient(connection(), QStringLiteral("TdocAdmin")) {}
    using TDSAdminClient::execute;

    // The error text of a call that answered false.
    void keepError()
    {
        // The text is asked of docAdmin, not of this proxy, so keepError belongs directly after
        // the refused call. If docAdmin is gone or has no text, the general message below stands
        // in, and lastError() is not left empty after a refusal.
        g_lastError = docAdmin ? docAdmin->ErrorMessage() : QString();
        if (g_lastError.isEmpty())
            g_lastError = BiMsg(QStringLiteral("فشل الطلب من الخادم"), QStringLiteral("The server refused the request"));
    }

private:
    // Static because it runs while the base class's constructor arguments are evaluated, before
    // any object exists. With no docAdmin it throws, so the calls below then end in an AppError,
    // not in a false result, and g_lastError keeps its old text.
    static TSQLConnection *connection()
    {
        if (!docAdmin)
            throw AppError(BiMsg(QStringLiteral("لا يوجد اتصال بالخادم."), QStringLiteral("Not connected to the server.")));
        return docAdmin->Connection();
    }
};

} // namespace

bool WorkflowCalls::ChangeState(int docId, Currency treatmentId, int flowId, int destStateId, int initialStateId,
                                const QString &description, bool notify, int *transitionId)
{
    TWorkflowClient c;
    const TDBXResult r = c.execute(QStringLiteral("WorkflowChangeState"),
                                   {{"pDoc_id", docId}, {"pTreatment_id", treatmentId}, {"pFlow_ID", flowId},
                                    {"pDestStateID", destStateId}, {"pInitialStateID", initialStateId},
                                    {"pDescription", description}, {"pNotify", notify}, {"pUser_ID", 0}});
    // Filled before the result is examined, so a refused call overwrites it too. Callers should go
    // by the return value before using the id.
    if (transitionId)
        *transitionId = r.out(QStringLiteral("pTransition_Id")).toInt32();
    const bool ok = r.result.toBool();
    if (!ok)
        c.keepError();
    return ok;
}

// The row is both input and output. Saved with assignmentId 0, it comes back with the new id, say
// 41; saving the same struct again then sends 41 and addresses that row.
bool WorkflowCalls::SaveAssignment(AssignmentRow &row)
{
    TWorkflowClient c;
    const TDBXResult r = c.execute(QStringLiteral("DocAssignmentSave"),
                                   {{"pAssignment_Id", row.assignmentId}, {"pDoc_id", row.docId},
                                    {"pTreatment_id", row.treatmentId}, {"pName_title", row.nameTitle},
                                    {"pDescription", row.description}, {"pClass_ID", row.classId},
                                    {"pAssigned_to_IDS", row.assignedToIds}, {"pDeadeLine_Date", row.deadline},
                                    {"pCompleted", row.completed}, {"pMakeCurrent", row.makeCurrent}, {"pUser_ID", 0}});
    const bool ok = r.result.toBool();
    // A refusal leaves the id as it was, so a new row stays at 0 and can be submitted again as
    // new.
    if (ok)
        row.assignmentId = r.out(QStringLiteral("pAssignment_Id")).toInt32();
    else
        c.keepError();
    return ok;
}

bool WorkflowCalls::MarkInbox(int inboxId, bool ignore)
{
    TWorkflowClient c;
    const bool ok = c.execute(QStringLiteral("WorkflowInboxMark"), {{"pInboxId", inboxId}, {"pIgnore", ignore}, {"pUser_ID", 0}})
                        .result.toBool();
    if (!ok)
        c.keepError();
    return ok;
}

int WorkflowCalls::AddInbox(int notifyId, int toUser)
{
    TWorkflowClient c;
    const int id = c.execute(QStringLiteral("WorkflowInboxAdd"), {{"pNotify_ID", notifyId}, {"pTo_User_ID", toUser}})
                       .result.toInt32();
    // This method answers with an id instead of a boolean, so zero or less counts as failure. The
    // value is returned as it came.
    if (id <= 0)
        c.keepError();
    return id;
}

QString WorkflowCalls::lastError() { return g_lastError; }
