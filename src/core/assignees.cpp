// The assignee test on Doc_Assignent_Users (see assignees.h).
#include "core/assignees.h"

#include <QStringList>

QString assignmentNamesAnyOf(const QString &assignmentIdExpr, const QList<qint64> &ids, const QString &assignmentCondition)
{
    QStringList numbers;
    for (qint64 id : ids)
        if (id != 0 && !numbers.contains(QString::number(id)))
            numbers << QString::number(id);
    if (numbers.isEmpty())
        return QStringLiteral("(1=0)");
    if (assignmentCondition.isEmpty())
        return QStringLiteral("(%1 IN (SELECT DAU.Assignment_Id FROM Doc_Assignent_Users DAU WHERE DAU.User_id IN (%2)))")
            .arg(assignmentIdExpr, numbers.join(u','));
    return QStringLiteral("(%1 IN (SELECT DAU.Assignment_Id FROM Doc_Assignent_Users DAU INNER JOIN Doc_Assignent DAA ON "
                          "(DAA.Assignment_Id = DAU.Assignment_Id) WHERE DAU.User_id IN (%2) AND %3))")
        .arg(assignmentIdExpr, numbers.join(u','), assignmentCondition);
}
