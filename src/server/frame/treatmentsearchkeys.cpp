// The keys' tables of the treatment search and the late treatments.
#include "server/frame/treatmentsearchkeys.h"

#include "db/archiveschema.h"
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

QString indexInOrder(const QString &table, const QString &column, const QString &key, bool desc)
{
    const SchemaTable *t = archiveSchema().table(table);
    if (t)
        for (const SchemaIndex &ix : t->indexes)
            if (!ix.folded && ix.columns.size() >= 2 && ix.descending.value(0) == desc && !ix.descending.value(1)
                && ix.columns[0].compare(column, Qt::CaseInsensitive) == 0 && ix.columns[1].compare(key, Qt::CaseInsensitive) == 0)
                return ix.name;
    return {};
}

QString treatmentSearchLookupKeys(const ListPlanSql &sql, const TreatmentSearchFrom &search, const QString &key,
                                  const QString &table, const QString &on, bool lookupIndexed, const QString &columns)
{
    static const QRegularExpression whereWord(QStringLiteral("^\\s*WHERE\\b"), QRegularExpression::CaseInsensitiveOption);
    const QString where = QString(search.where).remove(whereWord);
    // The treatment's joining column ("JS.<id> = <treatment column>"): its index gives a lookup
    // row's treatments in the key's order.
    const QString joining = on.mid(on.indexOf(u'=') + 1).trimmed();
    const QString alias = key.left(key.indexOf(u'.'));
    const QString packet = QString::number(providerPagingSettings().packetRows + 1);
    // One row per treatment: the treatment table first, joined only to rows of its own (the
    // late list's current assignment).
    static const QRegularExpression firstWord(QStringLiteral("^\\s*\\[?(\\w+)\\]?"));
    const bool ownTable = !search.distinct && firstWord.match(search.from).captured(1).compare(alias, Qt::CaseInsensitive) == 0;
    // The late list (its current assignment joined) on PostgreSQL keeps the join sorted: its
    // tests pass few of a lookup row's treatments, often none of a large row's, and a walk read
    // such rows whole (a million treatments, by type: 2–2.9 s a page walked, 0.6–0.8 s sorted).
    const QString searchFrom = search.from.trimmed();
    const bool joined = firstWord.match(searchFrom).capturedEnd(0) < searchFrom.size();
    if (sql.joinsLaterally() && joined)
        lookupIndexed = false;
    if (lookupIndexed && !joining.isEmpty() && sql.joinsLaterally() && ownTable) {
        // The row's treatments read from the joining column's index alone, the list's tests
        // per entry on the treatment found by its key (a fenced subquery keeps them per entry):
        // with the tests on the walked rows the planner dropped the joining column from the
        // order (it equals the lookup's key) and walked the key's index for every lookup row,
        // the whole table for a type or state without a listed treatment. The text is filled
        // in one pass: the list's condition may hold "%1".
        const QString keyColumn = key.mid(key.indexOf(u'.') + 1), joiningColumn = joining.mid(joining.indexOf(u'.') + 1);
        const QString tests = sql.fencedSubquery(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = JK.%3 AND %4 = JK.%5 AND %6")
                                                     .arg(search.from, key, keyColumn, joining, joiningColumn, where));
        return QStringLiteral("SELECT %1 FROM %2 JS CROSS JOIN LATERAL (SELECT JK.%3, JK.%4 FROM %5 JK WHERE JS.%6 = JK.%3 AND "
                              "EXISTS (%7) ORDER BY JK.%3, JK.%4 LIMIT %8) %5")
            .arg(columns, table, joiningColumn, keyColumn, alias, on.mid(3, on.indexOf(u' ') - 3), tests, packet);
    }
    if (lookupIndexed && !joining.isEmpty() && sql.joinsLaterally())
        return QStringLiteral("SELECT %1 FROM %2 JS CROSS JOIN LATERAL (SELECT %3%4, %5 FROM %6 WHERE %7 AND %8 ORDER BY %4, %5 "
                              "LIMIT %9) %10")
            .arg(columns, table, search.distinct ? QStringLiteral("DISTINCT ") : QString(), joining, key, search.from, on, where,
                 packet, alias);
    // SQLite has no LATERAL: each lookup row's treatments are bounded by the key of its
    // (packet + 1)-th one, found by the same walk of the joining column's index, an upper bound
    // of that index's range. SQLite orders the rows of equal names (the lookup's index gives
    // the names alone in order) by sorting all of them: a state or type of half the archive
    // was read whole for every packet.
    // The index is named: SQLite (without STAT4) took a name range of the search for selective
    // and read the whole range for every lookup row.
    const QString index = indexInOrder(alias, joining.mid(joining.indexOf(u'.') + 1), key.mid(key.indexOf(u'.') + 1));
    if (lookupIndexed && !joining.isEmpty() && ownTable && !index.isEmpty()) {
        const qsizetype at = firstWord.match(search.from).capturedEnd(0);
        const QString from = search.from.left(at) + sql.indexedBy(index) + search.from.mid(at);
        return QStringLiteral("SELECT %1 FROM %2 JS CROSS JOIN %3 WHERE %4 AND %5 AND %6 <= COALESCE((SELECT %6 FROM %3 WHERE %4 "
                              "AND %5 ORDER BY %7, %6 LIMIT 1 OFFSET %8), 9e18)")
            .arg(columns, table, from, on, where, key, joining, QString::number(providerPagingSettings().packetRows));
    }
    return QStringLiteral("SELECT %1%2 FROM %3 INNER JOIN %4 JS ON (%5) WHERE %6")
        .arg(search.distinct ? QStringLiteral("DISTINCT ") : QString(), columns, search.from, table, on, where);
}
