// The workflow timer's counters (see workflowtimer.h).
#include "workflow/workflowtimer.h"

#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/notifications.h"
#include "core/dates.h"
#include "workflow/latecondition.h"

namespace {

const QString kAssignedDocs =
    QStringLiteral("Doc_Store  inner join Doc_Assignent on (doc_store.Current_Assignment_Id = Doc_Assignent.Assignment_Id)");
const QString kAssignedTreatments = QStringLiteral(
    "Doc_TreatmentStore  inner join Doc_Assignent on (Doc_TreatmentStore.Current_Assignment_Id = Doc_Assignent.Assignment_Id)");

// The four LIKE tests of an id in Assigned_to_IDS ("*" is the server's wildcard).
QString assignedTo(int id)
{
    const QString n = QString::number(id);
    return QStringLiteral("(( Doc_Assignent.Assigned_to_IDS) like ('%1,*') ) or (( Doc_Assignent.Assigned_to_IDS) like ('*,%1') ) "
                          "or (( Doc_Assignent.Assigned_to_IDS) like ('*,%1,*'))  or  (( Doc_Assignent.Assigned_to_IDS) like ('%1'))")
        .arg(n);
}

} // namespace

WorkflowCounters readWorkflowCounters()
{
    WorkflowCounters c;
    const auto count = [](const QString &domain, const QString &criteria) { return qMax(0, DCount_S(domain, criteria)); };
    c.assignedDocs = count(kAssignedDocs, assignedTo(secUser.User_id) + QStringLiteral(" or ") + assignedTo(secUser.Parent_ID));
    c.notifications = count(QStringLiteral("WorkflowInbox"),
                            QStringLiteral("((Treatment_ID =0) or ((treatment_ID>0)and(Doc_ID=0)) ) and (InboxIgnore=0)and(Seen=0)"
                                           "and(To_User_ID = %1)")
                                .arg(secUser.User_id));
    const QString mine = GetTreatmentAssignedToUsersList(QStringLiteral("Doc_TreatmentStore"), QString());
    c.treatments = count(kAssignedTreatments, QStringLiteral("(") + mine + QStringLiteral(")"));
    const QString managed =
        GetTreatmentAssignedToUsersList(QStringLiteral("Doc_TreatmentStore"), GeUsersUnderMyManage(secUser.User_id));
    // The server's date, as the late list the counter opens uses.
    int today = todayInt();
    try {
        today = serverToday();
    } catch (const std::exception &) {
        // the counters stay as the server answers them; its date is asked again next pass
    }
    c.lateTreatments = count(kAssignedTreatments,
                             QStringLiteral("(") + lateTreatmentCondition(today) + QStringLiteral(")and (") + managed + QStringLiteral(") "));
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
