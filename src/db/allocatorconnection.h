// The id allocator's own PostgreSQL connection of one process and archive: it runs the
// allocator's one statement in a transaction of its own, so the counter's row is locked for
// that statement only and never to the end of a session's writing transaction. A libpq
// connection (not one of Qt's, which belong to one thread): the calling session runs the
// statement on it itself, in turn with the others, one connection per process whatever the
// number of sessions.
#pragma once

#include "db/dbconfig.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <mutex>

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
    // Several such statements of server-made keys (not durable) in one round trip (libpq's
    // pipeline) and one transaction: their first values in order, empty on failure.
    QList<QVariant> scalars(const QList<QPair<QString, QVariantList>> &statements, QString *error, bool *ended = nullptr);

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

    const DbConfig m_config;
    std::mutex m_mutex; // one statement at a time on the connection
    pg_conn *m_pg = nullptr;
    // The statements prepared on the connection while it stays open (texts differ by table,
    // field and criteria): one round trip a value.
    QHash<QString, QByteArray> m_prepared;
    int m_nextName = 0;
};
