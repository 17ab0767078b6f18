// The assignee test on Doc_Assignent_Users (see assignees.h).
#include "core/assignees.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// An assignment's own condition beside its assignees, in two forms of the same test: per row by
// the assignment's key (the engine checks it on a list walked in order and stops at a page), or
// joined inside one "IN (…)" the engine reads once and then probes (a hashed semi-join on
// PostgreSQL even under an OR): faster where every row is tested, as in a count.
// %1 the assignment's id, %2 the user ids, %3 the condition on DAA.
const QLatin1String kByKey("(EXISTS (SELECT 1 FROM Doc_Assignent_Users DAU WHERE DAU.Assignment_Id = %1 AND DAU.User_id IN (%2)) "
                           "AND EXISTS (SELECT 1 FROM Doc_Assignent DAA WHERE DAA.Assignment_Id = %1 AND %3))");
const QLatin1String kJoined("(%1 IN (SELECT DAU.Assignment_Id FROM Doc_Assignent_Users DAU INNER JOIN Doc_Assignent DAA ON "
                            "(DAA.Assignment_Id = DAU.Assignment_Id) WHERE DAU.User_id IN (%2) AND %3))");

// kByKey as written above; a condition with parentheses is left in the form it came in.
const QRegularExpression &byKeyPattern()
{
    static const QRegularExpression pattern([] {
        QString p = QRegularExpression::escape(QString(kByKey));
        const QString id = QRegularExpression::escape(QStringLiteral("%1"));
        p.replace(p.indexOf(id), id.size(), QStringLiteral("([\\w.]+)"));
        p.replace(id, QStringLiteral("\\1"));
        p.replace(QRegularExpression::escape(QStringLiteral("%2")), QStringLiteral("([0-9,]+)"));
        p.replace(QRegularExpression::escape(QStringLiteral("%3")), QStringLiteral("([^()]*)"));
        return p;
    }());
    return pattern;
}

} // namespace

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
    return QString(kByKey).arg(assignmentIdExpr, numbers.join(u','), assignmentCondition);
}

bool assigneeTestIds(const QString &test, QString *assignmentIdExpr, QList<qint64> *ids)
{
    static const QRegularExpression form(QStringLiteral(
        "^\\(([\\w.]+) IN \\(SELECT DAU\\.Assignment_Id FROM Doc_Assignent_Users DAU WHERE DAU\\.User_id IN \\(([0-9,]+)\\)\\)\\)$"));
    const QRegularExpressionMatch m = form.match(test.trimmed());
    if (!m.hasMatch())
        return false;
    *assignmentIdExpr = m.captured(1);
    ids->clear();
    for (const QString &id : m.captured(2).split(u',', Qt::SkipEmptyParts))
        ids->append(id.toLongLong());
    return !ids->isEmpty();
}

bool hasAssigneeTest(const QString &condition)
{
    return condition.contains(QLatin1String("FROM Doc_Assignent_Users DAU"));
}

bool hasJoinedAssigneeTest(const QString &text)
{
    static const QString marker = QString(kJoined).section(QStringLiteral(" WHERE "), 0, 0).section(QStringLiteral("IN ("), 1);
    return text.contains(marker);
}

QString assignmentTestsJoined(const QString &condition)
{
    if (!condition.contains(QLatin1String("EXISTS (SELECT 1 FROM Doc_Assignent_Users DAU")))
        return condition;
    QString out;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = byKeyPattern().globalMatch(condition); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(condition).mid(from, m.capturedStart() - from);
        out += QString(kJoined).arg(m.captured(1), m.captured(2), m.captured(3));
        from = m.capturedEnd();
    }
    out += QStringView(condition).mid(from);
    return out;
}
