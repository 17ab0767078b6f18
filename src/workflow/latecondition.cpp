// The definition of late work (see latecondition.h).
#include "workflow/latecondition.h"

#include "client/datamodule.h"
#include "client/notifications.h"
#include "core/errors.h"

// The first arg replaces all three %1 markers with the alias, the second puts today into %2. Dates
// are yyyymmdd integers, so a plain < orders them: with today 20240315 a deadline of 20240314 is
// late and one of 20240315 is not. A deadline of 0 means none is set, hence the > 0 test.
QString lateAssignmentCondition(const QString &assignmentAlias, int today)
{
    return QStringLiteral("((%1.Completed = 0) and (%1.DeadeLine_Date > 0) and (%1.DeadeLine_Date < %2))")
        .arg(assignmentAlias)
        .arg(today);
}

QString lateTreatmentAssignmentCondition(int today)
{
    return QStringLiteral("((Doc_Assignent.Treatment_id > 0 )and (Doc_Assignent.Doc_ID=0)and ")
           + lateAssignmentCondition(QStringLiteral("Doc_Assignent"), today) + u')';
}

// The text is a bare "A or B" without outer parentheses, so a caller joining it to another
// condition with "and" must wrap it.
QString lateTreatmentCondition(int today)
{
    return QStringLiteral("(  (Doc_TreatmentStore.Treatment_id > 0 )and (Doc_TreatmentStore.NeedFollow=1)and "
                          "([Doc_TreatmentStore].[FollowMustReplyDate] > 0 ) and "
                          "([Doc_TreatmentStore].[FollowMustReplyDate] < %1 ) and "
                          "([Doc_TreatmentStore].[FollowReplyDate]=0) ) or ")
               .arg(today)
           + lateTreatmentAssignmentCondition(today);
}

QString lateTreatmentTables()
{
    return QStringLiteral("Doc_TreatmentStore left join Doc_Assignent on "
                          "(Doc_TreatmentStore.Current_Assignment_Id = Doc_Assignent.Assignment_Id)");
}

// The outer parentheses hold the two "or" halves together, so the result can be joined with "and".
QString lateTreatmentUsersCondition(const QString &others)
{
    const QString table = QStringLiteral("Doc_TreatmentStore");
    return u'(' + GetTreatmentAssignedToUsersList(table, others) + QStringLiteral(" or")
           + GetTreatmentUnassignedOfUsersList(table, others) + u')';
}

// A date of 0 or less is taken as a failed call and raised with the connection's own message, so
// no caller compares deadlines with a meaningless day.
int serverToday()
{
    if (!docAdmin)
        throw AppError(QStringLiteral("No connection to the server."));
    const int today = docAdmin->Get_ServerDate();
    if (today <= 0)
        throw AppError(docAdmin->ErrorMessage());
    return today;
}
