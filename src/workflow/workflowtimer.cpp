// The workflow timer's counters (see workflowtimer.h).
#include "workflow/workflowtimer.h"

#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/notifications.h"
#include "core/assignees.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/logfile.h"
#include "data/dataset.h"
#include "workflow/latecondition.h"

namespace {

const QString kAssignedTreatments = QStringLiteral(
    "Doc_TreatmentStore  inner join Doc_Assignent on (Doc_TreatmentStore.Current_Assignment_Id = Doc_Assignent.Assignment_Id)");

} // namespace

QString assignedDocumentsProvider()
{
    return QStringLiteral("DocList3");
}

QString assignedDocumentsCondition(int userId, int groupId)
{
    // The ids are numbers from the login record, written as numbers: no text reaches the SQL.
    // The document's own current assignment is tested (by its key) through the assignees' rows
    // (core/assignees.h), an index lookup rather than a search of every assignment's list.
    return assignmentNamesAnyOf(QStringLiteral("Doc_Store.Current_Assignment_Id"), {userId, groupId});
}

int countAssignedDocuments()
{
    if (!DM || !docAdmin)
        return 0;
    // The list's own provider and condition, so the server applies the list's joins and the
    // user's rights; it counts every row while only the first packet travels.
    DataSet db;
    db.setReadOnly(true);
    db.setRemoteServer(&DM->TdocAdmin);
    db.setProviderName(assignedDocumentsProvider());
    try {
        // Quietly: a failed count reads 0 and the next pass asks again.
        if (!docAdmin->SetProviderEncrParams(assignedDocumentsProvider(),
                                             assignedDocumentsCondition(secUser.User_id, secUser.Parent_ID)))
            return 0;
        db.open();
        const int n = db.recordCount();
        db.close();
        return qMax(0, n);
    } catch (const std::exception &e) {
        AddToLog(QStringLiteral("Assigned documents count: ") + errorMessage(e));
        return 0;
    }
}

WorkflowCounters readWorkflowCounters()
{
    WorkflowCounters c;
    const auto count = [](const QString &domain, const QString &criteria) { return qMax(0, DCount_S(domain, criteria)); };
    c.assignedDocs = countAssignedDocuments();
    c.notifications = count(QStringLiteral("WorkflowInbox"),
                            QStringLiteral("((Treatment_ID =0) or ((treatment_ID>0)and(Doc_ID=0)) ) and (InboxIgnore=0)and(Seen=0)"
                                           "and(To_User_ID = %1)")
                                .arg(secUser.User_id));
    const QString mine = GetTreatmentAssignedToUsersList(QStringLiteral("Doc_TreatmentStore"), QString());
    c.treatments = count(kAssignedTreatments, QStringLiteral("(") + mine + QStringLiteral(")"));
    // The server's date, as the late list the counter opens uses.
    int today = todayInt();
    try {
        today = serverToday();
    } catch (const std::exception &) {
        // the counters stay as the server answers them; its date is asked again next pass
    }
    // Every late treatment of the user, his group and the users he manages, also one that nobody
    // was assigned (its registering user's): the rows of the late list it opens.
    c.lateTreatments = count(lateTreatmentTables(), QStringLiteral("(") + lateTreatmentCondition(today) + QStringLiteral(")and ")
                                                        + lateTreatmentUsersCondition(GeUsersUnderMyManage(secUser.User_id)));
    return c;
}

void UpdateNotification()
{
    if (!docAdmin)
        return;
    const WorkflowCounters c = readWorkflowCounters();
    if (ClientMainForm)
        ClientMainForm->ShowWorkflowCounters(c.assignedDocs, c.notifications, c.treatments, c.lateTreatments);
}
