// Provider instances: keyset pages and spooled packets.
#include "server/frame/providerpaging.h"

#include "core/errors.h"
#include "core/paths.h"
#include "db/sqltext.h"
#include "db/enginesql.h"
#include "db/listplansql.h"
#include "db/tx11adoconnection.h"
#include "server/frame/clientquery.h"
#include "server/frame/providerdata.h"
#include "server/frame/tx11providerlist.h"

#include <QDir>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

QMutex settingsLock;
ProviderPagingSettings currentSettings;

// The packet's fields without its rows: what an instance answers past its end.
QByteArray withoutRows(const QByteArray &packet)
{
    // magic, version, kind, reserved, field count; per field name, type, size, flags; rows.
    qsizetype at = 10;
    if (packet.size() < at)
        return packet;
    const int fields = qFromLittleEndian<quint16>(packet.constData() + 8);
    for (int f = 0; f < fields && at + 4 <= packet.size(); ++f)
        at += 4 + qFromLittleEndian<quint32>(packet.constData() + at) + 1 + 4 + 1;
    if (at + 4 > packet.size())
        return packet;
    QByteArray empty = packet.left(at);
    empty.append(4, '\0');
    return empty;
}

// A key that is a whole number (a treatment's key is money), as such.
bool wholeKey(const QVariant &key, qint64 *out)
{
    switch (key.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: {
        bool ok = false;
        *out = key.toLongLong(&ok);
        return ok;
    }
    case QMetaType::Double: {
        const double d = key.toDouble();
        if (!(d >= -9.0e15 && d <= 9.0e15) || d != std::floor(d))
            return false;
        *out = qint64(d);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

void setProviderPagingSettings(const ProviderPagingSettings &settings)
{
    QMutexLocker lock(&settingsLock);
    currentSettings = settings;
    currentSettings.packetRows = qMax(1, currentSettings.packetRows);
}

ProviderPagingSettings providerPagingSettings()
{
    QMutexLocker lock(&settingsLock);
    return currentSettings;
}

ProviderInstance::ProviderInstance(Tx11ProviderList &list, Source source) : m_list(list), m_source(std::move(source)) {}

ProviderInstance::~ProviderInstance()
{
    m_list.spoolBudget()->used -= m_spoolBytes;
}

QString ProviderInstance::keyLiteral(const QVariant &key)
{
    bool number = false;
    const qint64 n = key.toLongLong(&number);
    return number && key.typeId() != QMetaType::QString ? QString::number(n) : sqlQuote(key.toString());
}

QString ProviderInstance::keyCondition(const char *op, const QVariant &key) const
{
    const QString literal = keyLiteral(key);
    QStringList terms{QStringLiteral("%1 %2 %3").arg(m_source.keyExpr, QLatin1String(op), literal)};
    for (const QString &also : m_source.keyAlso)
        terms << QStringLiteral("%1 %2 %3").arg(also, QLatin1String(op), literal);
    return terms.join(QStringLiteral(" AND "));
}

namespace {

// A sort value as a literal the engine compares with the column's own rule (the column's
// collation for texts, whatever the literal's).
QString sortLiteral(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', 17);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return sqlQuote(value.toString());
    }
}

} // namespace

// Only "<", ">", "<=" and ">=" compare the sort column: on PostgreSQL "=" on texts is the
// archive's folded equality, which may differ from the collation that orders the rows; "a >= v
// AND (a > v OR ...)" asks for the collation's own equality instead.
QString ProviderInstance::pairCondition(const QVariant &sort, const QVariant &key, bool after) const
{
    if (!sorted())
        return keyCondition(after ? (m_source.keyDesc ? "<" : ">") : (m_source.keyDesc ? ">=" : "<="), key);
    return pairCondition(m_source.sortExpr, m_source.keyExpr, sort, key, after);
}

QString ProviderInstance::pairCondition(const QString &s, const QString &keyExpr, const QVariant &sort, const QVariant &key,
                                        bool after, bool nulls) const
{
    // Rows after the pair ascending, or up to it descending, lie on its greater side; nulls
    // come first ascending. The key goes ascending among equal values either way.
    const bool greater = after != m_source.sortDesc;
    const QString k = QStringLiteral("%1 %2 %3").arg(keyExpr, after ? QStringLiteral(">") : QStringLiteral("<="),
                                                      keyLiteral(key));
    if (sort.isNull())
        return greater ? QStringLiteral("(%1 IS NOT NULL OR %2)").arg(s, k) : QStringLiteral("(%1 IS NULL AND %2)").arg(s, k);
    const QString v = sortLiteral(sort);
    if (greater)
        return QStringLiteral("(%1 >= %2 AND (%1 > %2 OR %3))").arg(s, v, k);
    // Read apart from the nulls, the values need no "IS NULL" term (which would keep the engine
    // from the column's index).
    return nulls ? QStringLiteral("((%1 <= %2 AND (%1 < %2 OR %3)) OR %1 IS NULL)").arg(s, v, k)
                 : QStringLiteral("(%1 <= %2 AND (%1 < %2 OR %3))").arg(s, v, k);
}

QStringList ProviderInstance::keyLiterals(const QVariantList &keys)
{
    QStringList literals;
    literals.reserve(keys.size());
    for (const QVariant &key : keys)
        literals << keyLiteral(key);
    return literals;
}

QString ProviderInstance::keysCondition(const QVariantList &keys) const
{
    const QStringList literals = keyLiterals(keys);
    const ListPlanSql sql(m_list.connection().engine());
    QStringList terms{sql.keysListed(m_source.keyExpr, literals)};
    for (const QString &also : m_source.keyAlso)
        terms << sql.keysListed(also, literals);
    return terms.join(QStringLiteral(" AND "));
}

QString ProviderInstance::orderBy(bool listed) const
{
    if (!sorted())
        return m_source.keyExpr + (m_source.keyDesc ? QStringLiteral(" DESC") : QString());
    // Nulls first ascending and last descending on both engines.
    const QString nulls = EngineSql::nullsOrder(m_source.sortDesc, m_list.connection().engine());
    // A plain column (not a result's alias, whose collation a "+" would not keep).
    static const QRegularExpression column(QStringLiteral("^\\[?\\w+\\]?\\.\\[?\\w+\\]?$"));
    const QString sort = listed && column.match(m_source.sortExpr).hasMatch()
                             ? ListPlanSql(m_list.connection().engine()).sortedOnceRead(m_source.sortExpr)
                             : m_source.sortExpr;
    return QStringLiteral("%1%2%3, %4").arg(sort, m_source.sortDesc ? QStringLiteral(" DESC") : QString(), nulls, m_source.keyExpr);
}

QByteArray ProviderInstance::open(bool *more)
{
    if (keyset()) {
        m_lastKey = QVariant();
        m_lastSort = QVariant();
        m_count = -1;
        return keysetPacket(more);
    }
    spoolAll();
    m_nextPacket = 0;
    return next(more);
}

QByteArray ProviderInstance::next(bool *more)
{
    if (keyset()) {
        if (!m_more) {
            *more = false;
            return m_emptyPacket;
        }
        return keysetPacket(more);
    }
    if (m_nextPacket >= m_packets.size()) {
        *more = false;
        return m_emptyPacket;
    }
    return spoolPacket(m_nextPacket++, more);
}

QByteArray ProviderInstance::keysetPacket(bool *more)
{
    const int rows = providerPagingSettings().packetRows;
    QString range = m_lastKey.isValid() ? pairCondition(m_lastSort, m_lastKey, true) : QString();
    bool keysBeyond = false;
    QVariant first, upper, upperSort;
    int found = 0;
    QVariantList pageKeys; // sorted: the packet's keys, found first
    if (m_source.keys) {
        // The packet's last row first, from the keys alone: the statement then runs over a
        // closed range, and an aggregate inside it computes this packet's rows only.
        // Sorted by a column, the rows with a null value and those with a value are read
        // apart (the nulls by the key): each read then follows an index of the column or the
        // key, where one ordered "nulls first" (not PostgreSQL's order) would sort every row.
        struct Phase { QString condition, order, columns; bool values; };
        std::vector<Phase> phases;
        if (!sorted()) {
            // The key alone: the keys' statement may read the key's own table only.
            const QString after = m_lastKey.isValid() ? QStringLiteral("%1 %2 %3").arg(m_source.keyExpr,
                                                                                         m_source.keyDesc ? QStringLiteral("<") : QStringLiteral(">"),
                                                                                         keyLiteral(m_lastKey))
                                                      : QString();
            phases.push_back({after, orderBy(), m_source.keyExpr, false});
        } else {
            const QString &e = m_source.keysSortExpr.isEmpty() ? m_source.sortExpr : m_source.keysSortExpr;
            const QString &valueKey = m_source.keysKeyExpr.isEmpty() ? m_source.keyExpr : m_source.keysKeyExpr;
            const QString nullTest = m_source.keysNullTest.isEmpty() ? e + QStringLiteral(" IS NULL") : m_source.keysNullTest;
            const QString valueTest = m_source.keysValueTest.isEmpty() ? e + QStringLiteral(" IS NOT NULL") : m_source.keysValueTest;
            const bool afterNull = m_lastKey.isValid() && m_lastSort.isNull();
            const bool afterValue = m_lastKey.isValid() && !m_lastSort.isNull();
            const Phase nulls{nullTest
                                  + (afterNull ? QStringLiteral(" AND %1 > %2").arg(m_source.keyExpr, keyLiteral(m_lastKey)) : QString()),
                              m_source.keyExpr, m_source.keyExpr + QStringLiteral(", NULL"), false};
            const Phase values{valueTest
                                   + (afterValue ? QStringLiteral(" AND ") + pairCondition(e, valueKey, m_lastSort, m_lastKey, true, false)
                                                 : QString()),
                               QStringLiteral("%1%2, %3").arg(e, m_source.sortDesc ? QStringLiteral(" DESC") : QString(), valueKey),
                               QStringLiteral("%1, %2").arg(valueKey, e), true};
            if (!m_source.sortDesc) {
                if (!afterValue)
                    phases.push_back(nulls);
                phases.push_back(values);
            } else {
                if (!afterNull)
                    phases.push_back(values);
                phases.push_back(nulls);
            }
        }
        int n = 0;
        for (const Phase &phase : phases) {
            if (keysBeyond)
                break;
            const auto &statement = phase.values && m_source.keysValues ? m_source.keysValues : m_source.keys;
            const int limit = rows + 1 - n;
            const QString sql = statement(phase.condition, phase.columns)
                                + QStringLiteral(" ORDER BY %1 LIMIT %2").arg(phase.order).arg(limit);
            int read = 0;
            readClientQuery(m_list.connection(), sql, *m_list.policy(), [&](QSqlQuery &keys, const QSqlRecord &) {
                while (keys.next()) {
                    ++read;
                    const QVariant key = keys.value(0);
                    if (n > 0 && key == upper)
                        continue; // one document's equal values (they come together in the keys' order)
                    if (++n > rows) {
                        keysBeyond = true;
                        break;
                    }
                    upper = key;
                    if (n == 1)
                        first = upper;
                    if (sorted())
                        upperSort = keys.value(1);
                    if (sorted() || m_source.page)
                        pageKeys << key;
                }
            });
            // A read cut short by repeated keys may have left keys of this phase unread: the
            // next packet goes on from the last one.
            if (read == limit)
                keysBeyond = true;
        }
        found = std::min(n, rows);
        if (sorted()) {
            // The page by its keys: the statement reads those rows alone, whatever it joins.
            range = pageKeys.isEmpty() ? QStringLiteral("1=0") : keysCondition(pageKeys);
        } else if (upper.isValid()) {
            const QString below = pairCondition(upperSort, upper, false);
            range = range.isEmpty() ? below : range + QStringLiteral(" AND ") + below;
        } else {
            range = QStringLiteral("1=0"); // no rows left: the statement still gives the fields
        }
    }
    // One row beyond the packet tells whether another follows (with a closed range, only rows
    // added since the keys were read can pass it).
    // Keys first with a page statement: the rows are read by their keys alone, so the list's
    // condition (a search over many tables) runs once per packet, in the keys' query.
    QString statement;
    if (m_source.page && m_source.keys)
        statement = m_source.page(pageKeys.isEmpty() ? QStringLiteral("1=0") : keysCondition(pageKeys));
    else
        statement = sorted() ? m_source.keyset(range) : denseStatement(range, first, upper, found);
    // Sorted, the statement reads the packet's listed keys alone.
    const QString sql = statement + QStringLiteral(" ORDER BY %1 LIMIT %2").arg(orderBy(sorted() && m_source.keys)).arg(rows + 1);
    QByteArray packet;
    QVariantList last;
    m_more = false;
    QStringList columns{m_source.keyColumn};
    if (sorted())
        columns << m_source.sortColumn;
    readClientQuery(m_list.connection(), sql, *m_list.policy(), [&](QSqlQuery &query, const QSqlRecord &fields) {
        ProviderPacketsFromQuery(
            query, rows, columns,
            [&](const QByteArray &p, int, const QVariantList &lastRow) {
                if (!packet.isNull()) {
                    m_more = true;
                    return false;
                }
                packet = p;
                last = lastRow;
                return true;
            },
            &fields);
    });
    m_more = m_more || keysBeyond;
    if (m_emptyPacket.isEmpty())
        m_emptyPacket = withoutRows(packet);
    if (sorted() && m_source.keys && upper.isValid()) {
        m_lastKey = upper; // the page's keys, whatever their rows became since
        m_lastSort = upperSort;
    } else if (!last.isEmpty() && last.front().isValid()) {
        m_lastKey = last.front();
        m_lastSort = sorted() ? last.back() : QVariant();
    } else if (upper.isValid()) {
        m_lastKey = upper; // the range's rows went away since its keys were read
        m_lastSort = upperSort;
    }
    *more = m_more;
    return packet;
}

QString ProviderInstance::denseStatement(const QString &range, const QVariant &first, const QVariant &last, int found) const
{
    // Where the packet's keys fill at least a quarter of their range (a whole archive, a large
    // folder), the aggregate reads that range of its table directly: a few more rows than the
    // packet lists, against the list's joins planned and run a second time. Sparser keys (a
    // folder scattered over the archive) keep the joins, which find only the listed keys.
    // The packet itself is then cut to that range too: a row that came below its first key
    // since the keys were read waits for the next read of the list rather than showing without
    // its values.
    constexpr qint64 kSpanPerKey = 4;
    qint64 from = 0, to = 0;
    if (m_source.keysetDense && found > 0 && wholeKey(first, &from) && wholeKey(last, &to) && to >= from
        && (to - from) / kSpanPerKey < found)
        return m_source.keysetDense(range + QStringLiteral(" AND ") + keyCondition(">=", first), from, to);
    return m_source.keyset(range);
}

void ProviderInstance::spoolAll()
{
    m_list.spoolBudget()->used -= m_spoolBytes;
    m_spoolBytes = 0;
    m_packets.clear();
    m_count = 0;
    QString dir = TempPath();
    if (!QDir().mkpath(dir))
        dir = QDir::tempPath() + u'/';
    m_spool = std::make_unique<QTemporaryFile>(dir + QStringLiteral("provider-XXXXXX.spool"));
    if (!m_spool->open())
        throw AppError(QStringLiteral("The provider %1 cannot keep its rows: %2").arg(m_source.name, m_spool->errorString()));
    const qint64 limit = providerPagingSettings().spoolBytes;
    ProviderSpoolBudget &budget = *m_list.spoolBudget();
    auto keep = [&](const QByteArray &p, int rows, const QVariant &) {
        if (budget.used + p.size() > limit)
            throw AppError(QStringLiteral("The rows of the provider %1 pass the session's limit of %2 MB for results read "
                                          "in packets; narrow the condition or close other lists.")
                               .arg(m_source.name)
                               .arg(limit / (1024 * 1024)));
        if (m_spool->write(p) != p.size())
            throw AppError(QStringLiteral("The provider %1 cannot keep its rows: %2").arg(m_source.name, m_spool->errorString()));
        m_packets.emplace_back(m_spoolBytes, p.size());
        m_spoolBytes += p.size();
        budget.used += p.size();
        m_count += rows;
        if (m_emptyPacket.isEmpty())
            m_emptyPacket = withoutRows(p);
        return true;
    };
    // Row by row into the file: the server holds one packet of the result at a time.
    readClientQuery(m_list.connection(), m_source.sql, *m_list.policy(), [&](QSqlQuery &query, const QSqlRecord &fields) {
        ProviderPacketsFromQuery(query, providerPagingSettings().packetRows, QString(), keep, &fields);
    });
    if (!m_spool->flush())
        throw AppError(QStringLiteral("The provider %1 cannot keep its rows: %2").arg(m_source.name, m_spool->errorString()));
}

QByteArray ProviderInstance::spoolPacket(size_t index, bool *more)
{
    const auto [offset, size] = m_packets[index];
    QByteArray packet;
    if (!m_spool->seek(offset) || (packet = m_spool->read(size)).size() != size)
        throw AppError(QStringLiteral("The kept rows of the provider %1 cannot be read: %2").arg(m_source.name, m_spool->errorString()));
    *more = index + 1 < m_packets.size();
    return packet;
}

int ProviderInstance::recordCount()
{
    if (m_count >= 0)
        return m_count;
    const QString sql = !m_source.countSql.isEmpty()
                            ? m_source.countSql
                            : QStringLiteral("SELECT COUNT(*) FROM (%1) paged_count").arg(m_source.keyset(QString()));
    QString error;
    std::unique_ptr<QSqlQuery> query = openClientQuery(m_list.connection(), sql, *m_list.policy(), &error);
    if (!query)
        throw AppError(error);
    if (!query->next())
        throw AppError(QStringLiteral("The rows of the provider %1 cannot be counted.").arg(m_source.name));
    m_count = query->value(0).toInt();
    return m_count;
}
