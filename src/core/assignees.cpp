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
    // Each row tested by its key: joined inside one "IN (…)", the assignments of the users
    // were read whole (a hundred thousand rows of a busy user) before the list's first row.
    return QStringLiteral("(EXISTS (SELECT 1 FROM Doc_Assignent_Users DAU WHERE DAU.Assignment_Id = %1 AND DAU.User_id IN (%2)) "
                          "AND EXISTS (SELECT 1 FROM Doc_Assignent DAA WHERE DAA.Assignment_Id = %1 AND %3))")
        .arg(assignmentIdExpr, numbers.join(u','), assignmentCondition);
}
