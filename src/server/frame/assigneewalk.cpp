// The assignee test of a walked treatment list (see assigneewalk.h).
#include "server/frame/assigneewalk.h"

#include "db/boundsql.h"
#include "server/frame/providerpaging.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// The condition with each assignee test that rx matches (its second group the users' ids)
// replaced by what rewrite answers for it, given the text before it.
QString rewriteAssigneeTests(
    const QString &condition, const QRegularExpression &rx,
    const std::function<QString(const QRegularExpressionMatch &, const QList<qint64> &ids, const QString &before)> &rewrite)
{
    // The text is copied in pieces: from is where the last match ended in condition, so the parts
    // between matches reach out unchanged. With no match the loop does nothing and the whole
    // condition is returned.
    QString out;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = rx.globalMatch(condition); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QList<qint64> ids;
        // The pattern allows stray commas, so "5,,7" gives the two ids 5 and 7 rather than a 0
        // between them.
        for (const QString &id : m.captured(2).split(u',', Qt::SkipEmptyParts))
            ids << id.toLongLong();
        out += QStringView(condition).mid(from, m.capturedStart() - from);
        // rewrite sees the text as built so far, earlier replacements included, which ends exactly
        // where this match begins.
        out += rewrite(m, ids, out);
        from = m.capturedEnd();
    }
    out += QStringView(condition).mid(from);
    return out;
}

} // namespace

bool manyAssigned(Tx11AdoConnection &conn, const QList<qint64> &userIds)
{
    QStringList ids;
    for (const qint64 id : userIds)
        ids << QString::number(id);
    // No users would make an empty IN list, so the answer comes without a query.
    if (ids.isEmpty())
        return false;
    const ProviderPagingSettings paging = providerPagingSettings();
    const qint64 many = qint64(paging.packetRows) * paging.walkedAssigneePackets;
    // A setting of zero or less sets no threshold: any non-empty list of users then counts as
    // having many.
    if (many <= 0)
        return true;
    // The inner LIMIT ends the read at the threshold, so the count never exceeds it: with packets
    // of 500 rows and 10 packets, a user with 100,000 rows costs 5,000 and answers true.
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
    // Group 1 stops before the parenthesis that closes the EXISTS; the rewrite adds that one back
    // after the fenced text.
    static const QRegularExpression byKey(QStringLiteral(
        "(EXISTS \\(SELECT 1 FROM Doc_Assignent_Users DAU WHERE DAU\\.Assignment_Id = [\\w.\\[\\]]+ AND DAU\\.User_id IN "
        "\\(([0-9,]+)\\))\\)"));
    return rewriteAssigneeTests(condition, byKey, [&](const QRegularExpressionMatch &m, const QList<qint64> &ids, const QString &) {
        return walked(ids) ? sql.fencedSubquery(m.captured(1)) + u')' : m.captured(0);
    });
}

QString assigneeTestsByKey(const ListPlanSql &sql, const QString &condition,
                           const std::function<bool(const QList<qint64> &userIds)> &walked)
{
    // Group 1 is the tested expression, group 2 the ids. The match takes in the outer parentheses,
    // so the replacement must bring its own pair.
    static const QRegularExpression joined(QStringLiteral(
        "\\(([\\w.\\[\\]]+) IN \\(SELECT DAU\\.Assignment_Id FROM Doc_Assignent_Users DAU WHERE DAU\\.User_id IN "
        "\\(([0-9,]+)\\)\\)\\)"));
    // Finds a NOT with only spaces or opening parentheses between it and the test, as in "a = 1
    // AND NOT ((".
    static const QRegularExpression negated(QStringLiteral("\\bNOT[\\s(]*$"), QRegularExpression::CaseInsensitiveOption);
    // A plain text search spares conditions without such a test the pattern's run; its text must
    // stay in step with the pattern's.
    if (!condition.contains(QLatin1String("FROM Doc_Assignent_Users DAU WHERE DAU.User_id IN")))
        return condition;
    return rewriteAssigneeTests(condition, joined, [&](const QRegularExpressionMatch &m, const QList<qint64> &ids, const QString &before) {
        // The NOT is looked for first, so walked, which may query the database, is not asked about
        // a test that stays anyway.
        if (negated.match(before).hasMatch() || !walked(ids))
            return m.captured(0);
        // "(X.A IN (SELECT … IN (5,7)))" becomes "(EXISTS (SELECT 1 … = X.A AND DAU.User_id IN
        // (5,7)))": the two closing parentheses end the EXISTS and the outer pair.
        return QStringLiteral("(%1))").arg(sql.fencedSubquery(
            QStringLiteral("EXISTS (SELECT 1 FROM Doc_Assignent_Users DAU WHERE DAU.Assignment_Id = %1 AND DAU.User_id IN (%2)")
                .arg(m.captured(1), m.captured(2))));
    });
}
