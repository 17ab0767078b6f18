// The definition of late work (see latecondition.h).
#include "workflow/latecondition.h"

#include "client/datamodule.h"
#include "core/errors.h"

QString lateAssignmentCondition(const QString &assignmentAlias, int today)
{
    return QStringLiteral("((%1.Completed = 0) and (%1.DeadeLine_Date > 0) and (%1.DeadeLine_Date < %2))")
        .arg(assignmentAlias)
        .arg(today);
}

int serverToday()
{
    if (!docAdmin)
        throw AppError(QStringLiteral("No connection to the server."));
    const int today = docAdmin->Get_ServerDate();
    if (today <= 0)
        throw AppError(docAdmin->ErrorMessage());
    return today;
}
