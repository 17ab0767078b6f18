// The id allocator's own PostgreSQL connection of one process and archive: it runs the
// allocator's statements in transactions of their own, so a counter's row is locked for that
// transaction only and never to the end of a session's writing transaction. A libpq
// connection (not one of Qt's, which belong to one thread): a calling session runs the
// statements on it itself, one connection per process whatever the number of sessions. The
// sessions that ask for keys while it is busy wait, and the next of them takes all their
// counters at once (see keys()), so a round trip and a counter's row serve every waiting session.
#pragma once

#include "db/dbconfig.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <condition_variable>
#include <mutex>
#include <vector>

struct pg_conn;
struct pg_result;

class AllocatorConnection
{
public:
    explicit AllocatorConnection(const DbConfig &config);
    ~AllocatorConnection();
    AllocatorConnection(const AllocatorConnection &) = delete;
    AllocatorConnection &operator=(const AllocatorConnection &) = delete;

    // Runs sql (as the engine runs it, values bound to its "?") and answers its first value;
    // committed before the answer. durable: the commit waits for the log's flush (a value
    // handed to a client); otherwise it does not (the caller's own commit flushes the log past
    // it). An invalid answer with *error on failure (empty when the database cannot be reached,
    // *ended set when the database ended the connection under the statement: the database's
    // text is in the log); a broken connection is made again, once at once and otherwise for
    // the next value.
    QVariant scalar(const QString &sql, const QVariantList &values, bool durable, QString *error, bool *ended = nullptr);
    // Server-made keys (not durable) of one session's change: for each counter, count values
    // one after the other, answered as the last of them (it and the count-1 before it are the
    // caller's), empty on failure. sql is EngineSql::allocatorUpsert's counted statement,
    // values its first ones; the floor and the count are bound after them.
    struct Counter
    {
        QString sql;
        QVariantList values;
        double floor = 0;
        int count = 1;
    };
    // The counters of every session waiting meanwhile run together: one statement a counter
    // (its counts added up, the largest floor; each session then has its own run of the values
    // answered), in the order of their keys, in one transaction and one round trip.
    QList<QVariant> keys(const QList<Counter> &counters, QString *error, bool *ended = nullptr);

private:
    struct Outcome
    {
        QVariant result;
        QString error;
        bool unreachable = false; // the connection could not be made
        bool ended = false;       // the database ended the connection (a restart, a fail-over)
    };
    bool connect(Outcome &out);
    bool runOnce(const QString &sql, const QVariantList &values, bool durable, Outcome &out);
    bool runPipelined(const QList<QPair<QString, QVariantList>> &statements, QList<QVariant> &results, Outcome &out);
    bool command(const char *sql, Outcome &out);
    void noteError(const pg_result *r, Outcome &out) const;
    void disconnect();

    struct Waiter;
    void serve(const std::vector<Waiter *> &batch);
    // The connection to oneself until it is given back; one user at a time.
    void take(std::unique_lock<std::mutex> &lock);
    void giveBack(std::unique_lock<std::mutex> &lock);

    const DbConfig m_config;
    std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_busy = false;               // the connection is in use (m_mutex)
    std::vector<Waiter *> m_waiting;   // keys() callers not yet served (m_mutex)
    pg_conn *m_pg = nullptr;
    // The statements prepared on the connection while it stays open (texts differ by table,
    // field and criteria): one round trip a value.
    QHash<QString, QByteArray> m_prepared;
    int m_nextName = 0;
};
