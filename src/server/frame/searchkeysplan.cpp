// The keys' statement of a search on SQLite: the criterion's index or the order's.
#include "server/frame/searchkeysplan.h"

#include "db/archiveschema.h"
#include "db/listplansql.h"
#include "db/tx11adoconnection.h"
#include "server/frame/customfieldkeys.h"
#include "server/frame/treatmentsearchkeys.h"
#include "server/frame/tx11providerlist.h"

#include <QRegularExpression>

#include <utility>

SearchKeysPlan::SearchKeysPlan(QString table, QString sortExpr, QString keyExpr, bool desc)
    : m_table(std::move(table)), m_sortExpr(std::move(sortExpr)), m_keyExpr(std::move(keyExpr)), m_narrow(std::make_shared<int>(-1))
{
    const auto columnOf = [](const QString &expr) { return expr.mid(expr.lastIndexOf(u'.') + 1); };
    m_index = orderIndex(m_table, m_sortExpr.isEmpty() ? QString() : columnOf(m_sortExpr), columnOf(m_keyExpr), desc);
}

QString SearchKeysPlan::keys(Tx11ProviderList &list, const TreatmentSearchFrom &search, const QString &condition,
                             const QString &columns) const
{
    static const QRegularExpression whereWord(QStringLiteral("^\\s*WHERE\\b"), QRegularExpression::CaseInsensitiveOption);
    if (search.distinct || search.from.trimmed().compare(m_table, Qt::CaseInsensitive) != 0)
        return QString();
    if (*m_narrow < 0)
        *m_narrow = narrowList(list, m_table, QString(search.where).remove(whereWord)) ? 1 : 0;
    const bool narrow = *m_narrow == 1;
    if (!narrow && m_index.isEmpty())
        return QString();
    const QString from = narrow ? m_table : m_table + ListPlanSql(list.connection().engine()).indexedBy(m_index);
    QString range = condition;
    if (narrow)
        range = unindexed(condition, m_sortExpr.isEmpty() ? QStringList{m_keyExpr} : QStringList{m_sortExpr, m_keyExpr});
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
