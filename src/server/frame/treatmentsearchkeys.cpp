// The keys' tables of the treatment search and the late treatments.
#include "server/frame/treatmentsearchkeys.h"

#include "server/frame/providerpaging.h"
#include "server/frame/tx11providerlist.h"

#include <QRegularExpression>

TreatmentSearchFrom treatmentSearchFrom(const ProviderDocumentRows &rows, const QString &from, const QString &where)
{
    TreatmentSearchFrom out{from, where, false};
    const ProviderDocumentRows::Narrowing &n = rows.narrowing;
    if (!n.join.isEmpty() && out.from.contains(n.join) && !namesColumnOf(where, n.table)) {
        out.from.remove(n.join);
        out.where += QStringLiteral(" AND ") + n.test;
    }
    out.distinct = !n.join.isEmpty() && out.from.contains(n.join);
    for (const auto &[join, table] : rows.joinsIfNamed)
        out.distinct = out.distinct || out.from.contains(join);
    return out;
}

QString treatmentSearchLookupKeys(DbEngine engine, const TreatmentSearchFrom &search, const QString &key,
                                  const QString &table, const QString &on, bool lookupIndexed, const QString &columns)
{
    static const QRegularExpression whereWord(QStringLiteral("^\\s*WHERE\\b"), QRegularExpression::CaseInsensitiveOption);
    const QString where = QString(search.where).remove(whereWord);
    // The treatment's joining column ("JS.<id> = <treatment column>"): its index gives a lookup
    // row's treatments in the key's order.
    const QString joining = on.mid(on.indexOf(u'=') + 1).trimmed();
    if (engine != DbEngine::PostgreSQL || !lookupIndexed || joining.isEmpty())
        return QStringLiteral("SELECT %1%2 FROM %3 INNER JOIN %4 JS ON (%5) WHERE %6")
            .arg(search.distinct ? QStringLiteral("DISTINCT ") : QString(), columns, search.from, table, on, where);
    const QString alias = key.left(key.indexOf(u'.'));
    return QStringLiteral("SELECT %1 FROM %2 JS CROSS JOIN LATERAL (SELECT %3%4, %5 FROM %6 WHERE %7 AND %8 ORDER BY %4, %5 "
                          "LIMIT %9) %10")
        .arg(columns, table, search.distinct ? QStringLiteral("DISTINCT ") : QString(), joining, key, search.from, on, where,
             QString::number(providerPagingSettings().packetRows + 1), alias);
}
