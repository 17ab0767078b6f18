// The assignee test of a walked treatment list (see assigneewalk.h).
#include "server/frame/assigneewalk.h"

#include "db/boundsql.h"
#include "server/frame/providerpaging.h"

#include <QRegularExpression>
#include <QStringList>

bool manyAssigned(Tx11AdoConnection &conn, const QList<qint64> &userIds)
{
    QStringList ids;
    for (const qint64 id : userIds)
        ids << QString::number(id);
    if (ids.isEmpty())
        return false;
    const ProviderPagingSettings paging = providerPagingSettings();
    const qint64 many = qint64(paging.packetRows) * paging.walkedAssigneePackets;
    if (many <= 0)
        return true;
    const QVariant rows = BoundSql::scalar(
        conn, QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM Doc_Assignent_Users WHERE User_id IN (%1) LIMIT %2) A")
                  .arg(ids.join(u','), QString::number(many)),
        {});
    return rows.toLongLong() >= many;
}

QString assigneeTestPerRow(const ListPlanSql &sql, const QString &condition,
                           const std::function<bool(const QList<qint64> &userIds)> &walked)
{
    if (!sql.fencesSubqueries())
        return condition;
    static const QRegularExpression byKey(QStringLiteral(
        "(EXISTS \\(SELECT 1 FROM Doc_Assignent_Users DAU WHERE DAU\\.Assignment_Id = [\\w.\\[\\]]+ AND DAU\\.User_id IN "
        "\\(([0-9,]+)\\))\\)"));
    QString out;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = byKey.globalMatch(condition); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QList<qint64> ids;
        for (const QString &id : m.captured(2).split(u',', Qt::SkipEmptyParts))
            ids << id.toLongLong();
        out += QStringView(condition).mid(from, m.capturedStart() - from);
        out += walked(ids) ? sql.fencedSubquery(m.captured(1)) + u')' : m.captured(0);
        from = m.capturedEnd();
    }
    out += QStringView(condition).mid(from);
    return out;
}

QString assigneeTestsByKey(const ListPlanSql &sql, const QString &condition,
                           const std::function<bool(const QList<qint64> &userIds)> &walked)
{
    static const QRegularExpression joined(QStringLiteral(
        "\\(([\\w.\\[\\]]+) IN \\(SELECT DAU\\.Assignment_Id FROM Doc_Assignent_Users DAU WHERE DAU\\.User_id IN "
        "\\(([0-9,]+)\\)\\)\\)"));
    static const QRegularExpression negated(QStringLiteral("\\bNOT[\\s(]*$"), QRegularExpression::CaseInsensitiveOption);
    if (!condition.contains(QLatin1String("FROM Doc_Assignent_Users DAU WHERE DAU.User_id IN")))
        return condition;
    QString out;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = joined.globalMatch(condition); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QList<qint64> ids;
        for (const QString &id : m.captured(2).split(u',', Qt::SkipEmptyParts))
            ids << id.toLongLong();
        out += QStringView(condition).mid(from, m.capturedStart() - from);
        if (!negated.match(out).hasMatch() && walked(ids))
            out += QStringLiteral("(%1))").arg(sql.fencedSubquery(
                QStringLiteral("EXISTS (SELECT 1 FROM Doc_Assignent_Users DAU WHERE DAU.Assignment_Id = %1 AND DAU.User_id IN (%2)")
                    .arg(m.captured(1), m.captured(2))));
        else
            out += m.captured(0);
        from = m.capturedEnd();
    }
    out += QStringView(condition).mid(from);
    return out;
}
