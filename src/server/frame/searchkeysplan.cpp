// The keys' statement of a search on SQLite: the criterion's index or the order's.
#include "server/frame/searchkeysplan.h"

#include "db/archiveschema.h"
#include "db/listplansql.h"
#include "db/tx11adoconnection.h"
#include "server/frame/customfieldkeys.h"
#include "server/frame/providerpaging.h"
#include "server/frame/treatmentsearchkeys.h"
#include "server/frame/tx11providerlist.h"

#include <QRegularExpression>

#include <utility>

SearchKeysPlan::SearchKeysPlan(QString table, QString sortExpr, QString keyExpr, bool desc)
    : m_table(std::move(table)), m_sortExpr(std::move(sortExpr)), m_keyExpr(std::move(keyExpr)), m_probe(std::make_shared<Probe>())
{
    const auto columnOf = [](const QString &expr) { return expr.mid(expr.lastIndexOf(u'.') + 1); };
    m_index = orderIndex(m_table, m_sortExpr.isEmpty() ? QString() : columnOf(m_sortExpr), columnOf(m_keyExpr), desc);
    m_keyIndex = orderIndex(m_table, QString(), columnOf(m_keyExpr), false);
    const SchemaTable *t = archiveSchema().table(m_table);
    m_uniqueKey = t && t->primaryKey.size() == 1 && t->primaryKey.front().compare(columnOf(m_keyExpr), Qt::CaseInsensitive) == 0;
}

QString SearchKeysPlan::keys(Tx11ProviderList &list, const TreatmentSearchFrom &search, const QString &condition,
                             const QString &columns) const
{
    static const QRegularExpression whereWord(QStringLiteral("^\\s*WHERE\\b"), QRegularExpression::CaseInsensitiveOption);
    if (search.distinct || search.from.trimmed().compare(m_table, Qt::CaseInsensitive) != 0)
        return QString();
    const ListPlanSql sql(list.connection().engine());
    Probe &probe = *m_probe;
    if (probe.narrow < 0) {
        probe.firstKeys = narrowListKeys(list, m_table, QString(search.where).remove(whereWord), m_keyExpr);
        probe.narrow = probe.firstKeys ? 1 : 0;
    }
    const bool narrow = probe.narrow == 1;
    if (!narrow && m_index.isEmpty())
        return QString();
    const QStringList unindexedColumns = m_sortExpr.isEmpty() ? QStringList{m_keyExpr} : QStringList{m_sortExpr, m_keyExpr};
    // The first packet's keys are among those the probe read: they are read again by the key's
    // index, where the criterion's index would find all the search's rows once more. A later
    // packet's condition goes on from a key; it reads the search again.
    if (probe.firstKeys && condition.contains(m_keyExpr, Qt::CaseInsensitive))
        probe.firstKeys.reset();
    if (probe.firstKeys) {
        const QStringList literals = ProviderInstance::keyLiterals(*probe.firstKeys);
        QStringList terms{literals.isEmpty() ? QStringLiteral("1=0") : sql.keysListed(m_keyExpr, literals)};
        // By a key of one row each the probe's keys are the search's rows; otherwise another row
        // of a key may fail the search, which is tested again.
        if (!m_uniqueKey)
            terms << QStringLiteral("(%1)").arg(QString(search.where).remove(whereWord));
        if (!condition.isEmpty())
            terms << unindexed(condition, unindexedColumns);
        const QString from = m_keyIndex.isEmpty() ? m_table : m_table + sql.indexedBy(m_keyIndex);
        return QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(columns, from, terms.join(QStringLiteral(" AND ")));
    }
    const QString from = narrow ? m_table : m_table + sql.indexedBy(m_index);
    QString range = condition;
    if (narrow)
        range = unindexed(condition, unindexedColumns);
    return QStringLiteral("SELECT %1 FROM %2%3%4")
        .arg(columns, from, search.where, range.isEmpty() ? QString() : QStringLiteral(" AND ") + range);
}

QString SearchKeysPlan::orderIndex(const QString &table, const QString &column, const QString &key, bool desc)
{
    const SchemaTable *t = archiveSchema().table(table);
    if (!t)
        return QString();
    const auto is = [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    // By the key: an index led by it (walked either way).
    if (column.isEmpty()) {
        for (const SchemaIndex &ix : t->indexes)
            if (!ix.folded && !ix.columns.isEmpty() && is(ix.columns.front(), key))
                return ix.name;
        return QString();
    }
    // (column in the order's direction, key ascending): the order's own index.
    if (const QString own = indexInOrder(table, column, key, desc); !own.isEmpty())
        return own;
    // Else one led by the column, walked either way: the engine sorts each value's few rows.
    for (const SchemaIndex &ix : t->indexes)
        if (!ix.folded && !ix.columns.isEmpty() && is(ix.columns.front(), column))
            return ix.name;
    return QString();
}

QString SearchKeysPlan::unindexed(const QString &condition, const QStringList &columns)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < condition.size();) {
        const QChar c = condition[i];
        if (c == u'\'')
            quoted = !quoted; // a doubled quote closes and opens again
        const QChar before = i > 0 ? condition[i - 1] : QChar();
        const bool starts = !quoted && !before.isLetterOrNumber() && before != u'_' && before != u'.' && before != u'+';
        bool matched = false;
        for (const QString &name : columns) {
            if (!starts || !QStringView(condition).mid(i).startsWith(name, Qt::CaseInsensitive))
                continue;
            const qsizetype end = i + name.size();
            if (end < condition.size() && (condition[end].isLetterOrNumber() || condition[end] == u'_'))
                continue;
            out += u'+' + condition.mid(i, name.size());
            i = end;
            matched = true;
            break;
        }
        if (!matched)
            out += condition[i++];
    }
    return out;
}
