// Provider results in packets. Each client dataset opens its own instance of a named provider
// and reads the rows a packet at a time; no database cursor or transaction stays open between
// two packets. A list whose rows the server knows by a key (the document lists) runs a fresh
// query for each packet, ordered by the key and starting after the last key sent; any other
// SQL is read once and kept as packets in a spool file of the session, deleted when the
// instance closes or the session ends.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QTemporaryFile;
class Tx11ProviderList;

struct ProviderPagingSettings
{
    int packetRows = 5000;                // rows in one packet
    qint64 spoolBytes = qint64(1) << 30;  // the spool files of one session together
    int maxInstances = 256;               // open instances of one server class of a session
    // A treatment list walks its order's index with the assignee test per entry where the users'
    // assignees' rows fill this many packets (server/frame/assigneewalk.h).
    int walkedAssigneePackets = 10;
};
void setProviderPagingSettings(const ProviderPagingSettings &settings);
ProviderPagingSettings providerPagingSettings();

// The spool space the instances of one session use together.
struct ProviderSpoolBudget
{
    qint64 used = 0;
};

class ProviderInstance
{
public:
    struct Source
    {
        QString name;      // the provider (for messages)
        QString sql;       // spooled: the statement as it runs
        // Keyset paging: the statement with this condition added (empty: none), without an
        // ORDER BY; keyExpr is the key's expression in it, keyColumn its result column.
        std::function<QString(const QString &condition)> keyset;
        QString keyExpr;
        QString keyColumn;
        // Keyset: other expressions equal to the key in every row (an inner join's column);
        // each packet's key range is written for them too, so that the database reads only
        // that range of their tables as well.
        QStringList keyAlso;
        // Keyset, when the key can be listed alone: the distinct `columns` (the key, and the
        // sort expression when sorted) of the statement's rows with this condition added,
        // without an ORDER BY (empty: none). Each packet's range is then found first, so that
        // the statement (and any aggregate inside it) reads only that range.
        std::function<QString(const QString &condition, const QString &columns)> keys;
        // Keyset sorted by a column of the statement: its expression (empty: by the key alone)
        // and result column, the rows ordered by (column, key): nulls first ascending, last
        // descending, the key ascending among equal values, as the client's dataset sorts.
        QString sortExpr;
        QString sortColumn;
        bool sortDesc = false;
        // Keys sorted by a value the keys statement reaches through other tables (a joined
        // table's column, a custom field's smallest value): its expression there (empty:
        // sortExpr), the key beside it (empty: keyExpr), the tests of the rows without and
        // with a value (empty: sortExpr IS NULL / IS NOT NULL), and the statement of the rows
        // with a value (empty: keys). The page itself is then read by its keys alone.
        QString keysSortExpr;
        QString keysKeyExpr;
        QString keysNullTest;
        QString keysValueTest;
        std::function<QString(const QString &condition, const QString &columns)> keysValues;
        bool keyDesc = false; // by the key alone, descending
        // Keys, for a packet whose integer keys lie close together (first..last, both in the
        // packet): the statement with this condition added, where an aggregate inside it reads
        // the range first..last of its own table's key instead of finding the listed keys
        // through the list's joins again (empty: the keyset statement serves every packet).
        std::function<QString(const QString &condition, qint64 first, qint64 last)> keysetDense;
        // Keys first (with `keys`): the statement of the rows whose keys satisfy this condition
        // ("<key> IN (…)", the page's keys found first), without the list's own condition,
        // which the keys already met, and without an ORDER BY (empty: the keyset statement
        // over the page's closed range).
        std::function<QString(const QString &keysCondition)> page;
        QString baseTable; // where the client's changes go
        QString countSql;  // keyset: the record count, when cheaper than counting the statement
    };

    ProviderInstance(Tx11ProviderList &list, Source source);
    ~ProviderInstance();
    ProviderInstance(const ProviderInstance &) = delete;
    ProviderInstance &operator=(const ProviderInstance &) = delete;

    // Runs the query and answers the first packet; *more tells whether others follow.
    // Throws AppError (a database error, the session's spool limit).
    QByteArray open(bool *more);
    // The packet after the last one answered (one without rows past the end).
    QByteArray next(bool *more);
    // The rows of the whole result.
    int recordCount();
    const QString &baseTable() const { return m_source.baseTable; }
    bool keyset() const { return bool(m_source.keyset); }

private:
    QByteArray keysetPacket(bool *more);
    // A packet's statement over range; first and last are its keys found first (found of them).
    QString denseStatement(const QString &range, const QVariant &first, const QVariant &last, int found) const;
    QByteArray spoolPacket(size_t index, bool *more);
    void spoolAll();
    static QString keyLiteral(const QVariant &key);
    QString keyCondition(const char *op, const QVariant &key) const; // for the key and keyAlso
    // The rows after (sort value, key) in the instance's order, or (after false) those up to it.
    QString pairCondition(const QVariant &sort, const QVariant &key, bool after) const;
    // nulls false: the rows with a value alone.
    QString pairCondition(const QString &sortExpr, const QString &keyExpr, const QVariant &sort, const QVariant &key,
                          bool after, bool nulls = true) const;
    // The rows of these keys (the key and keyAlso in the list).
    QString keysCondition(const QVariantList &keys) const;
    // "<key> IN (…)" over the key alone, and the keys as one list of literals.
    QString keyInCondition(const QVariantList &keys) const;
    static QString keyLiterals(const QVariantList &keys);
    QString orderBy() const;
    bool sorted() const { return !m_source.sortExpr.isEmpty(); }

    Tx11ProviderList &m_list;
    Source m_source;
    QByteArray m_emptyPacket; // the fields without rows, answered past the end
    // keyset
    QVariant m_lastKey;
    QVariant m_lastSort;
    bool m_more = false;
    // spool
    std::unique_ptr<QTemporaryFile> m_spool;
    std::vector<std::pair<qint64, qint64>> m_packets; // offset and size of each packet
    size_t m_nextPacket = 0;
    qint64 m_spoolBytes = 0;
    int m_count = -1;
};
