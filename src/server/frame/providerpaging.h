// Provider results in packets. Each client dataset opens its own instance of a named provider
// and reads the rows a packet at a time; no database cursor or transaction stays open between
// two packets. A list whose rows the server knows by a key (the document lists) runs a fresh
// query for each packet, ordered by the key and starting after the last key sent; any other
// SQL is read once and kept as packets in a spool file of the session, deleted when the
// instance closes or the session ends.
#pragma once

#include "server/frame/listplan.h"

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
    // A spooled statement, or a list read by key as its plan says (listplan.h).
    struct Source : ListPlan
    {
        QString name;      // the provider (for messages)
        QString sql;       // spooled: the statement as it runs
        QString baseTable; // where the client's changes go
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
    // The keys as literals of a statement (whole numbers bare, the rest quoted).
    static QStringList keyLiterals(const QVariantList &keys);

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
    // The rows of these keys (the key and keyAlso in the list; ListPlanSql::keysListed).
    QString keysCondition(const QVariantList &keys) const;
    // listed: the rows of a packet's listed keys, sorted once read (ListPlanSql::sortedOnceRead).
    QString orderBy(bool listed = false) const;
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
