// The id allocator's own PostgreSQL connections of one process and archive: each runs the
// allocator's statements in transactions of their own, so a counter's row is locked for its
// one statement only and never to the end of a session's writing transaction. libpq
// connections (not Qt's, which belong to one thread): the calling session takes an idle one
// and runs its statements on it itself, with no hand-off to another thread. A few at most
// (kLinks), made only while every one is in use: with one, every session of the process queued
// for it, round trip included, behind the others (8 sessions waited 6 ms a change for it while
// each held it 1.5 ms); the database's row lock is what orders two takers of one key.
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
#include <memory>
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
    // Several such statements of server-made keys (not durable) in one round trip (libpq's
    // pipeline), each in a transaction of its own (a row locked one statement long, and never
    // two rows held at once, so takers on other connections cannot deadlock): their first
    // values in order, empty on failure.
    QList<QVariant> scalars(const QList<QPair<QString, QVariantList>> &statements, QString *error, bool *ended = nullptr);

    // The connections made at most.
    static constexpr int kLinks = 8;

private:
    // One connection and the statements prepared on it while it stays open (texts differ by
    // table, field and criteria): one round trip a value.
    struct Link
    {
        pg_conn *pg = nullptr;
        QHash<QString, QByteArray> prepared;
        int nextName = 0;
    };
    struct Outcome
    {
        QVariant result;
        QString error;
        bool unreachable = false; // the connection could not be made
        bool ended = false;       // the database ended the connection (a restart, a fail-over)
    };
    class Lease;
    // An idle connection (the last one given back, so that one caller alone keeps using one),
    // else a new one while fewer than kLinks exist, else the first given back.
    std::unique_ptr<Link> take();
    void giveBack(std::unique_ptr<Link> link);

    bool connect(Link &link, Outcome &out);
    bool runOnce(Link &link, const QString &sql, const QVariantList &values, bool durable, Outcome &out);
    bool runPipelined(Link &link, const QList<QPair<QString, QVariantList>> &statements, QList<QVariant> &results,
                      Outcome &out);
    static bool command(Link &link, const char *sql, Outcome &out);
    static void noteError(const Link &link, const pg_result *r, Outcome &out);
    static void disconnect(Link &link);

    const DbConfig m_config;
    std::mutex m_mutex; // the fields below
    std::condition_variable m_givenBack;
    std::vector<std::unique_ptr<Link>> m_idle;
    int m_made = 0;
};
