// Workflow benchmarks. (1) State changes of single documents through an application server in
// the benchmark's process, each change a WorkflowChangeState call (entry assignment and inbox
// row included): one session, then 8 and 16 sessions at once on documents of their own, beside
// the engine alone in two forms. The replay: every statement (or message of statements) the
// session's connection sent, and the id allocator's connection beside it on PostgreSQL, is
// captured (SQLite's statement trace; on PostgreSQL the libpq calls Qt's driver and the
// database layer make, prepared ones as PREPARE and EXECUTE texts, a pipeline as one message of
// its statements) and replayed, in order, on a copy of the archive taken before the changes,
// through the sqlite3 C API or libpq on a connection for each of the server's; each captured
// message is one round trip. Ours is timed on as many changes of other documents, made after
// the captured ones with the capture off (it costs inside the statements). The engine's commit
// ceiling: 1, 8 and 16 clients of the engine itself, each running transactions of a change's
// shape (14 reads, 4 updates and 5 inserts by key between BEGIN and COMMIT, a statement a round
// trip, as pgbench runs them), on tables of their own in the same database.
// Targets: at least 1,000 changes per second on SQLite and 400 on PostgreSQL (wherever the
// ceiling gives 700 with 8 clients), at least 0.8 times the replay, at most 5 round trips a
// change on PostgreSQL; 8 sessions at least 3 times one session and 0.6 times the ceiling's 8
// clients on PostgreSQL, at least 1.5 times one session on SQLite. (2) The late redirection over
// 100,000 open treatment assignments of which 100 are late, run by the engine on the archive:
// target under 2 s. The verdicts are printed at the end.
//
//   bench_workflow [--changes 1000] [--open 100000] [--late 100] [--pg host:port] [--show]
// The figures mean most with the database writing durably: SQLite runs as the server sets it
// (WAL, synchronous NORMAL); a PostgreSQL server for it runs with fsync on.
#include "common/benchsql.h"
#include "common/benchtools.h"
#include "common/servedarchive.h"
#include "core/dates.h"
#include "db/folding.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"
#include "server/workflow/engine/workflowengine.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QScopeGuard>

#include <atomic>
#include <functional>
#include <latch>
#include <thread>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <vector>

namespace {

// ---- The statements the server's connections send --------------------------------------------

struct Captured
{
    const void *connection;
    QByteArray sql;
};

std::atomic<bool> g_capturing{false};
thread_local bool t_inPQexec = false; // libpq's PQexec sends through PQsendQuery: counted once
std::mutex g_capturedLock;
std::vector<Captured> g_captured;

void capture(const void *connection, const char *sql)
{
    if (!g_capturing.load(std::memory_order_relaxed) || !sql)
        return;
    std::lock_guard<std::mutex> lock(g_capturedLock);
    g_captured.push_back({connection, QByteArray(sql)});
}

// A pipeline's statements, gathered per connection until its sync sends them: one message.
QHash<const void *, QList<QByteArray>> g_pipelined;
// The texts of statements prepared through libpq's calls, by connection and name (always
// noted: a statement prepared before the capture may run during it).
QHash<QPair<const void *, QByteArray>, QByteArray> g_preparedTexts;

// The text with its $n parameters written as the literals of values.
QByteArray withValues(PGconn *conn, const char *text, int n, const char *const *values)
{
    QByteArray out;
    char quote = 0;
    for (const char *c = text; *c; ++c) {
        if (quote) {
            if (*c == quote)
                quote = 0;
        } else if (*c == '\'' || *c == '"') {
            quote = *c;
        } else if (*c == '$' && c[1] >= '0' && c[1] <= '9') {
            int k = 0;
            while (c[1] >= '0' && c[1] <= '9')
                k = k * 10 + (*++c - '0');
            if (k < 1 || k > n || !values[k - 1]) {
                out.append("NULL");
                continue;
            }
            char *literal = PQescapeLiteral(conn, values[k - 1], qstrlen(values[k - 1]));
            out.append(literal ? literal : "NULL");
            PQfreemem(literal);
            continue;
        }
        out.append(*c);
    }
    return out;
}

// One statement of a pipeline (kept for its sync) or, outside one, a message of its own.
void captureStatement(PGconn *conn, const QByteArray &sql)
{
    if (!g_capturing.load(std::memory_order_relaxed))
        return;
    if (PQpipelineStatus(conn) == PQ_PIPELINE_OFF) {
        capture(conn, sql.constData());
        return;
    }
    std::lock_guard<std::mutex> lock(g_capturedLock);
    g_pipelined[conn].append(sql);
}

int traceSqlite(unsigned type, void *, void *p, void *x)
{
    const char *text = static_cast<const char *>(x);
    if (type != SQLITE_TRACE_STMT || !g_capturing.load(std::memory_order_relaxed) || (text && text[0] == '-' && text[1] == '-'))
        return 0; // "--" starts a trigger's statements, which their statement runs again
    auto *statement = static_cast<sqlite3_stmt *>(p);
    char *expanded = sqlite3_expanded_sql(statement);
    capture(sqlite3_db_handle(statement), expanded ? expanded : text);
    sqlite3_free(expanded);
    return 0;
}

int traceEveryConnection(sqlite3 *db, const char **, const sqlite3_api_routines *)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, traceSqlite, nullptr);
    return SQLITE_OK;
}

using PQexecFn = PGresult *(*)(PGconn *, const char *);
using PQsendQueryFn = int (*)(PGconn *, const char *);

PQexecFn realPQexec()
{
    static const auto fn = reinterpret_cast<PQexecFn>(dlsym(RTLD_NEXT, "PQexec"));
    return fn;
}

PQsendQueryFn realPQsendQuery()
{
    static const auto fn = reinterpret_cast<PQsendQueryFn>(dlsym(RTLD_NEXT, "PQsendQuery"));
    return fn;
}

// The statements to replay: those of every connection that sent any from index from on (the
// session's, and on PostgreSQL the id allocator's own), those before from (their settings) as
// *setup, in the order they were sent.
std::vector<Captured> sessionStatements(size_t from, size_t *setup)
{
    QHash<const void *, int> counts;
    for (size_t i = from; i < g_captured.size(); ++i)
        ++counts[g_captured[i].connection];
    std::vector<Captured> out;
    *setup = 0;
    for (size_t i = 0; i < g_captured.size(); ++i) {
        if (i < from && !counts.contains(g_captured[i].connection))
            continue; // a connection the changes did not use
        if (i < from)
            ++*setup;
        out.push_back(g_captured[i]);
    }
    return out;
}

// ---- The engine alone ----------------------------------------------------------------------

// Runs statements [setup, end) on the copy after [0, setup) untimed; the seconds taken, -1 on
// a failure (printed).
double replaySqlite(const QString &path, const std::vector<Captured> &statements, size_t setup)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        say(QStringLiteral("replay: cannot open %1").arg(path));
        return -1;
    }
    QString error;
    registerSqliteFolding(db, &error);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF", nullptr, nullptr, nullptr);
    int failed = 0;
    QElapsedTimer t;
    for (size_t i = 0; i < statements.size(); ++i) {
        if (i == setup)
            t.start();
        char *message = nullptr;
        if (sqlite3_exec(db, statements[i].sql.constData(), nullptr, nullptr, &message) != SQLITE_OK && failed++ == 0)
            say(QStringLiteral("replay: %1: %2").arg(QString::fromUtf8(message), QString::fromUtf8(statements[i].sql)));
        sqlite3_free(message);
    }
    const double seconds = t.nsecsElapsed() / 1e9;
    sqlite3_close(db);
    if (failed)
        say(QStringLiteral("replay: %1 statements failed").arg(failed));
    return seconds;
}

QByteArray pgConnInfo(const DbConfig &c, const QString &database)
{
    const auto quoted = [](QString v) {
        return u'\'' + v.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'")) + u'\'';
    };
    return QStringLiteral("host=%1 port=%2 user=%3 password=%4 dbname=%5")
        .arg(quoted(c.host)).arg(c.port).arg(quoted(c.user), quoted(c.password), quoted(database))
        .toUtf8();
}

bool pgAdmin(const DbConfig &c, const QString &sql)
{
    PGconn *pg = PQconnectdb(pgConnInfo(c, QStringLiteral("postgres")).constData());
    PGresult *r = realPQexec()(pg, sql.toUtf8().constData());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
        say(QStringLiteral("%1: %2").arg(sql, QString::fromUtf8(PQerrorMessage(pg))));
    PQclear(r);
    PQfinish(pg);
    return ok;
}

double replayPostgres(const DbConfig &c, const QString &database, const std::vector<Captured> &statements, size_t setup)
{
    // One libpq connection for each connection of the server, opened before the clock starts.
    QHash<const void *, PGconn *> connections;
    const auto finishAll = qScopeGuard([&] {
        for (PGconn *pg : std::as_const(connections))
            PQfinish(pg);
    });
    for (const Captured &statement : statements) {
        if (connections.contains(statement.connection))
            continue;
        PGconn *pg = PQconnectdb(pgConnInfo(c, database).constData());
        connections.insert(statement.connection, pg);
        if (PQstatus(pg) != CONNECTION_OK) {
            say(QStringLiteral("replay: ") + QString::fromUtf8(PQerrorMessage(pg)));
            return -1;
        }
    }
    int failed = 0;
    QElapsedTimer t;
    for (size_t i = 0; i < statements.size(); ++i) {
        if (i == setup)
            t.start();
        PGconn *pg = connections.value(statements[i].connection);
        PGresult *r = realPQexec()(pg, statements[i].sql.constData());
        const ExecStatusType s = PQresultStatus(r);
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK && failed++ == 0)
            say(QStringLiteral("replay: %1: %2").arg(QString::fromUtf8(PQresultErrorMessage(r)), QString::fromUtf8(statements[i].sql)));
        PQclear(r);
    }
    const double seconds = t.nsecsElapsed() / 1e9;
    if (failed)
        say(QStringLiteral("replay: %1 statements failed").arg(failed));
    return seconds;
}

// ---- The archive ---------------------------------------------------------------------------

bool seedWorkflow(Tx11AdoConnection &conn, int docs)
{
    WriteTransaction tx(conn);
    if (!run(conn, QStringLiteral("INSERT INTO workflow (flow_ID, FlowName) VALUES (1, 'Bench')"))
        || !run(conn, QStringLiteral("INSERT INTO workflowStates (flow_ID, StateID, State_ID, StateName) VALUES (1, 1, 1, 'In')"))
        || !run(conn, QStringLiteral("INSERT INTO workflowStates (flow_ID, StateID, State_ID, StateName, Action_AssignToUserIDs, "
                                     "sate_Period_Days, Action_Notify_ID, sate_Expire_Action_AssignToUserIDs) "
                                     "VALUES (1, 2, 2, 'Review', '2', 3, 1, '2')"))
        || !run(conn, QStringLiteral("INSERT INTO Notification (Notify_ID, Notify_UserIds, Notify_Subject) VALUES (1, '0', 'S')")))
        return false;
    for (int d = 1; d <= docs; ++d)
        if (!run(conn, QStringLiteral("INSERT INTO Doc_Store (Doc_id, Folder_id, Doc_name, Flow_ID, State_ID) VALUES (?, 1, ?, 1, 1)"),
                 {d, QStringLiteral("doc%1").arg(d)}))
            return false;
    return tx.commit();
}

bool seedAssignments(Tx11AdoConnection &conn, int open, int late)
{
    WriteTransaction tx(conn);
    const int today = todayInt();
    for (int i = 1; i <= open; ++i) {
        const int id = 1000000 + i;
        const int deadline = i <= late ? DaysInc(today, -2) : DaysInc(today, 30);
        if (!run(conn, QStringLiteral("INSERT INTO Doc_TreatmentStore (Treatment_id, Folder_id, Flow_ID, State_ID, "
                                      "Current_Assignment_Id) VALUES (?, 1, 1, 2, ?)"),
                 {i, id})
            || !run(conn, QStringLiteral("INSERT INTO Doc_Assignent (Assignment_Id, Treatment_id, Doc_ID, Folder_id, "
                                         "Assigned_to_IDS, DeadeLine_Date, Completed) VALUES (?, ?, 0, 1, '2', ?, 0)"),
                    {id, i, deadline}))
            return false;
    }
    return tx.commit();
}

// ---- The engine's own commit ceiling ---------------------------------------------------------

constexpr int kCeilingAccounts = 100000;

// The ceiling's tables: accounts, a branch and a teller for each client (no client waits on
// another's rows, as no change waits on another document's), a history.
const char *const kCeilingSchema[] = {
    "CREATE TABLE bench_accounts (aid INTEGER PRIMARY KEY, bid INTEGER, abalance INTEGER, filler CHAR(84))",
    "CREATE TABLE bench_branches (bid INTEGER PRIMARY KEY, bbalance INTEGER, filler CHAR(88))",
    "CREATE TABLE bench_tellers (tid INTEGER PRIMARY KEY, bid INTEGER, tbalance INTEGER, filler CHAR(84))",
    "CREATE TABLE bench_history (tid INTEGER, bid INTEGER, aid INTEGER, delta INTEGER, mtime INTEGER, filler CHAR(22))",
};

// A change's shape: 14 reads, 4 updates and 5 inserts by key between BEGIN and COMMIT; the
// statements of transaction number n of client c.
QList<QByteArray> ceilingTransaction(bool sqlite, int c, int n)
{
    QList<QByteArray> out{sqlite ? QByteArrayLiteral("BEGIN IMMEDIATE") : QByteArrayLiteral("BEGIN")};
    const auto account = [&](int i) { return QByteArray::number(1 + (quint64(n) * 7919 + quint64(c) * 104729 + i * 15485863ULL) % kCeilingAccounts); };
    for (int i = 0; i < 14; ++i)
        out << "SELECT abalance FROM bench_accounts WHERE aid = " + account(i);
    out << "UPDATE bench_accounts SET abalance = abalance + 1 WHERE aid = " + account(20)
        << "UPDATE bench_accounts SET abalance = abalance - 1 WHERE aid = " + account(21)
        << "UPDATE bench_tellers SET tbalance = tbalance + 1 WHERE tid = " + QByteArray::number(c + 1)
        << "UPDATE bench_branches SET bbalance = bbalance + 1 WHERE bid = " + QByteArray::number(c + 1);
    for (int i = 0; i < 5; ++i)
        out << "INSERT INTO bench_history (tid, bid, aid, delta, mtime) VALUES (" + QByteArray::number(c + 1) + ", "
                   + QByteArray::number(c + 1) + ", " + account(30 + i) + ", 1, " + QByteArray::number(n) + ")";
    out << QByteArrayLiteral("COMMIT");
    return out;
}

// Runs the schema and fills the ceiling's tables through run (one statement a call).
bool fillCeiling(const std::function<bool(const QByteArray &)> &run, int clients)
{
    for (const char *sql : kCeilingSchema)
        if (!run(sql))
            return false;
    if (!run("BEGIN"))
        return false;
    for (int a = 1; a <= kCeilingAccounts; a += 1000) {
        QByteArray sql = "INSERT INTO bench_accounts (aid, bid, abalance) VALUES ";
        for (int i = a; i < a + 1000 && i <= kCeilingAccounts; ++i)
            sql += (i == a ? "(" : ", (") + QByteArray::number(i) + ", 1, 0)";
        if (!run(sql))
            return false;
    }
    for (int c = 1; c <= clients; ++c)
        if (!run("INSERT INTO bench_branches (bid, bbalance) VALUES (" + QByteArray::number(c) + ", 0)")
            || !run("INSERT INTO bench_tellers (tid, bid, tbalance) VALUES (" + QByteArray::number(c) + ", "
                    + QByteArray::number(c) + ", 0)"))
            return false;
    return run("COMMIT");
}

// Runs `workers` threads at once and answers items per second: worker w first takes its step
// from prepare(w) (connecting, logging in: before the clock starts), then runs it for the
// items w, w + workers, ... below total. *failed counts the steps that answered false.
double itemsPerSecond(int workers, int total, const std::function<std::function<bool(int item)>(int worker)> &prepare,
                      int *failed)
{
    std::atomic<int> failures{0};
    std::latch ready(workers + 1);
    std::latch go(1);
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            const auto step = prepare(w);
            ready.count_down();
            go.wait();
            for (int n = w; n < total; n += workers)
                if (!step(n))
                    ++failures;
        });
    ready.arrive_and_wait();
    QElapsedTimer t;
    t.start();
    go.count_down();
    for (std::thread &th : threads)
        th.join();
    *failed += failures;
    return total / (t.nsecsElapsed() / 1e9);
}

// Transactions per second of `clients` clients running `total` transactions between them, each
// on a connection of its own made by open (which answers a runner of one statement, or
// nothing); -1 when a statement failed (that client stops).
double ceilingRate(int clients, int total, const std::function<std::function<bool(const QByteArray &)>()> &open, bool sqlite)
{
    int failed = 0;
    const double rate = itemsPerSecond(
        clients, total,
        [&](int c) -> std::function<bool(int)> {
            auto stopped = std::make_shared<bool>(false);
            return [run = open(), stopped, c, sqlite](int n) {
                if (!run || *stopped)
                    return false;
                for (const QByteArray &sql : ceilingTransaction(sqlite, c, n))
                    if (!run(sql)) {
                        *stopped = true;
                        return false;
                    }
                return true;
            };
        },
        &failed);
    return failed > 0 ? -1 : rate;
}

// A runner of one statement on a libpq connection of its own (closed with the runner).
std::function<bool(const QByteArray &)> pgRunner(const QByteArray &connInfo)
{
    std::shared_ptr<PGconn> pg(PQconnectdb(connInfo.constData()), PQfinish);
    if (PQstatus(pg.get()) != CONNECTION_OK) {
        say(QStringLiteral("ceiling: ") + QString::fromUtf8(PQerrorMessage(pg.get())));
        return {};
    }
    return [pg](const QByteArray &sql) {
        PGresult *r = realPQexec()(pg.get(), sql.constData());
        const ExecStatusType s = PQresultStatus(r);
        const bool ok = s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
        if (!ok)
            say(QStringLiteral("ceiling: %1: %2").arg(QString::fromUtf8(PQresultErrorMessage(r)), QString::fromUtf8(sql)));
        PQclear(r);
        return ok;
    };
}

// The same on SQLite, with the server's settings (WAL, synchronous NORMAL) and a writer waiting
// for the write lock as long as it takes.
std::function<bool(const QByteArray &)> sqliteRunner(const QString &path)
{
    sqlite3 *raw = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &raw);
    std::shared_ptr<sqlite3> db(raw, sqlite3_close);
    sqlite3_busy_timeout(raw, 600000);
    sqlite3_exec(raw, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    // One writer at a time in the process, as the server holds its write lock (SQLite's own
    // busy wait would sleep in steps of milliseconds).
    static std::mutex writer;
    auto held = std::make_shared<bool>(false);
    return [db, held](const QByteArray &sql) {
        if (sql.startsWith("BEGIN")) {
            writer.lock();
            *held = true;
        }
        bool ok = false;
        const auto unlock = qScopeGuard([&] {
            if (*held && (sql == "COMMIT" || !ok)) { // a failure ends the client's run
                if (!ok)
                    sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
                *held = false;
                writer.unlock();
            }
        });
        sqlite3_stmt *st = nullptr;
        int rc = sqlite3_prepare_v2(db.get(), sql.constData(), int(sql.size()), &st, nullptr);
        if (rc == SQLITE_OK)
            do
                rc = sqlite3_step(st);
            while (rc == SQLITE_ROW);
        sqlite3_finalize(st);
        ok = rc == SQLITE_DONE;
        if (!ok)
            say(QStringLiteral("ceiling: %1: %2").arg(QString::fromUtf8(sqlite3_errmsg(db.get())), QString::fromUtf8(sql)));
        return ok;
    };
}

// ---- Sessions at once ------------------------------------------------------------------------

// The state change of document d through client.
bool changeDocument(RpcClient &client, int d)
{
    const CallResult r = client.call(QStringLiteral("TdocAdmin.WorkflowChangeState"),
                                     {Value::int32(d), Value::currency(Currency{}), Value::int32(1), Value::int32(2),
                                      Value::int32(1), Value::string(QString()), Value::boolean(true), Value::int32(0),
                                      Value()});
    return r.ok() && r.result.toBool();
}

// Changes per second of `sessions` sessions, each logged in on its own connection, changing
// documents first .. first + total - 1 between them (each its own documents); the calls
// that failed are counted into *failed.
double sessionsRate(ServedArchive &archive, int sessions, int first, int total, int *failed)
{
    return itemsPerSecond(
        sessions, total,
        [&](int) -> std::function<bool(int)> {
            auto client = std::make_shared<RpcClient>();
            const bool up = archive.logIn(*client);
            return [client, up, first](int n) { return up && changeDocument(*client, first + n); };
        },
        failed);
}

// ---- Verdicts ---------------------------------------------------------------------------------

struct Verdict
{
    QString target;
    bool met;
};

} // namespace

// Qt's PostgreSQL driver and the database layer reach these first (the program exports them).
extern "C" PGresult *PQexec(PGconn *conn, const char *query)
{
    capture(conn, query);
    t_inPQexec = true;
    PGresult *r = realPQexec()(conn, query);
    t_inPQexec = false;
    return r;
}

extern "C" int PQsendQuery(PGconn *conn, const char *query)
{
    if (!t_inPQexec)
        capture(conn, query);
    return realPQsendQuery()(conn, query);
}

// The allocator's connection prepares its statement and runs it with values through the
// extended protocol: captured as the PREPARE and EXECUTE texts that do the same.
extern "C" PGresult *PQprepare(PGconn *conn, const char *name, const char *query, int nParams, const Oid *types)
{
    using Fn = PGresult *(*)(PGconn *, const char *, const char *, int, const Oid *);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "PQprepare"));
    if (g_capturing.load(std::memory_order_relaxed) && nParams == 0)
        capture(conn, QByteArray("PREPARE ").append(name).append(" AS ").append(query).constData());
    t_inPQexec = true; // libpq sends it through PQsendPrepare
    PGresult *r = real(conn, name, query, nParams, types);
    t_inPQexec = false;
    return r;
}

extern "C" PGresult *PQexecPrepared(PGconn *conn, const char *name, int nParams, const char *const *values,
                                    const int *lengths, const int *formats, int resultFormat)
{
    using Fn = PGresult *(*)(PGconn *, const char *, int, const char *const *, const int *, const int *, int);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "PQexecPrepared"));
    if (g_capturing.load(std::memory_order_relaxed) && !formats) {
        QByteArray sql = QByteArray("EXECUTE ").append(name);
        for (int i = 0; i < nParams; ++i) {
            sql.append(i == 0 ? " (" : ", ");
            if (!values[i]) {
                sql.append("NULL");
                continue;
            }
            char *literal = PQescapeLiteral(conn, values[i], qstrlen(values[i]));
            sql.append(literal ? literal : "NULL");
            PQfreemem(literal);
        }
        if (nParams > 0)
            sql.append(')');
        capture(conn, sql.constData());
    }
    t_inPQexec = true; // libpq sends it through PQsendQueryPrepared
    PGresult *r = real(conn, name, nParams, values, lengths, formats, resultFormat);
    t_inPQexec = false;
    return r;
}

// The database layer's pipelines: each statement written with its values, the whole sent as one
// message at the sync.
extern "C" int PQsendQueryParams(PGconn *conn, const char *command, int nParams, const Oid *types,
                                 const char *const *values, const int *lengths, const int *formats, int resultFormat)
{
    using Fn = int (*)(PGconn *, const char *, int, const Oid *, const char *const *, const int *, const int *, int);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "PQsendQueryParams"));
    if (!t_inPQexec && !formats)
        captureStatement(conn, withValues(conn, command, nParams, values));
    return real(conn, command, nParams, types, values, lengths, formats, resultFormat);
}

extern "C" int PQsendPrepare(PGconn *conn, const char *name, const char *query, int nParams, const Oid *types)
{
    using Fn = int (*)(PGconn *, const char *, const char *, int, const Oid *);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "PQsendPrepare"));
    {
        std::lock_guard<std::mutex> lock(g_capturedLock);
        g_preparedTexts.insert({conn, QByteArray(name)}, QByteArray(query));
    }
    return real(conn, name, query, nParams, types);
}

extern "C" int PQsendQueryPrepared(PGconn *conn, const char *name, int nParams, const char *const *values,
                                   const int *lengths, const int *formats, int resultFormat)
{
    using Fn = int (*)(PGconn *, const char *, int, const char *const *, const int *, const int *, int);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "PQsendQueryPrepared"));
    if (!t_inPQexec && !formats && g_capturing.load(std::memory_order_relaxed)) {
        QByteArray text;
        {
            std::lock_guard<std::mutex> lock(g_capturedLock);
            text = g_preparedTexts.value({conn, QByteArray(name)});
        }
        if (!text.isEmpty())
            captureStatement(conn, withValues(conn, text.constData(), nParams, values));
    }
    return real(conn, name, nParams, values, lengths, formats, resultFormat);
}

extern "C" int PQpipelineSync(PGconn *conn)
{
    using Fn = int (*)(PGconn *);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "PQpipelineSync"));
    if (g_capturing.load(std::memory_order_relaxed)) {
        QList<QByteArray> statements;
        {
            std::lock_guard<std::mutex> lock(g_capturedLock);
            statements = g_pipelined.take(conn);
        }
        if (!statements.isEmpty())
            capture(conn, statements.join(";\n").constData());
    }
    return real(conn);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    ServedArchive::addEngineOption(p);
    p.addOption({QStringLiteral("changes"), QStringLiteral("state changes (1000)"), QStringLiteral("n"), QStringLiteral("1000")});
    p.addOption({QStringLiteral("open"), QStringLiteral("open assignments (100000)"), QStringLiteral("n"), QStringLiteral("100000")});
    p.addOption({QStringLiteral("late"), QStringLiteral("late ones among them (100)"), QStringLiteral("n"), QStringLiteral("100")});
    p.addOption({QStringLiteral("show"), QStringLiteral("print the statements of the last change")});
    p.process(app);
    const int changes = p.value(QStringLiteral("changes")).toInt();
    const int open = p.value(QStringLiteral("open")).toInt();
    const int late = p.value(QStringLiteral("late")).toInt();
    const bool postgres = p.isSet(QStringLiteral("pg"));

    sqlite3_auto_extension(reinterpret_cast<void (*)()>(traceEveryConnection));
    const QList<int> sessionCounts{8, 16};
    ServedArchive archive;
    double filled = 0;
    // Documents for the captured changes, one session and each count of sessions.
    const int documents = (2 + int(sessionCounts.size())) * changes;
    if (!archive.create(p, QStringLiteral("bench_workflow_"))
        || !archive.fill([&](Tx11AdoConnection &conn) { return seedWorkflow(conn, documents); }, &filled))
        return 1;
    const DbConfig &config = archive.config();
    // The copy the engine alone replays on: the archive before any change.
    const QString copy = postgres ? config.database + QStringLiteral("_replay") : config.database + QStringLiteral(".replay");
    if (postgres ? !pgAdmin(config, QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE \"%2\"").arg(copy, config.database))
                 : !QFile::copy(config.database, copy))
        return 1;

    g_capturing = true;
    if (!archive.serve())
        return 1;
    const size_t before = g_captured.size();
    int failed = 0;
    // The first documents' changes give the statements the engine replays; the capture works
    // inside the statements (SQLite's trace expands every one), so ours is timed on as many
    // other documents with it off.
    for (int d = 1; d <= changes; ++d)
        if (!changeDocument(archive.client(), d))
            ++failed;
    g_capturing = false;
    QElapsedTimer t;
    t.start();
    for (int d = changes + 1; d <= 2 * changes; ++d)
        if (!changeDocument(archive.client(), d))
            ++failed;
    const double ours = changes / (t.nsecsElapsed() / 1e9);
    QList<double> together;
    for (int i = 0; i < sessionCounts.size(); ++i)
        together << sessionsRate(archive, sessionCounts.at(i), (2 + i) * changes + 1, changes, &failed);
    archive.server().stop();

    size_t setup = 0;
    const std::vector<Captured> statements = sessionStatements(before, &setup);
    if (p.isSet(QStringLiteral("show")))
        for (size_t i = statements.size() - (statements.size() - setup) / changes; i < statements.size(); ++i)
            say(QStringLiteral("  | ") + QString::fromUtf8(statements[i].sql));
    const double replayed = postgres ? replayPostgres(config, copy, statements, setup) : replaySqlite(copy, statements, setup);
    if (postgres)
        pgAdmin(config, QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(copy));
    else
        QFile::remove(copy);
    const double alone = replayed > 0 ? changes / replayed : 0;
    const double perChange = double(statements.size() - setup) / changes;
    qsizetype captured = 0;
    for (size_t i = setup; i < statements.size(); ++i)
        captured += statements[i].sql.count(";\n") + 1;

    // The engine's ceiling: 1 client and each count of sessions, on tables of their own.
    const QString ceilingDb = postgres ? config.database + QStringLiteral("_ceiling") : config.database + QStringLiteral(".ceiling");
    const int maxClients = *std::max_element(sessionCounts.begin(), sessionCounts.end());
    std::function<std::function<bool(const QByteArray &)>()> openCeiling;
    if (postgres) {
        pgAdmin(config, QStringLiteral("CREATE DATABASE \"%1\"").arg(ceilingDb));
        openCeiling = [&] { return pgRunner(pgConnInfo(config, ceilingDb)); };
    } else {
        openCeiling = [&] { return sqliteRunner(ceilingDb); };
    }
    QList<double> ceiling;
    if (const auto filler = openCeiling(); filler && fillCeiling(filler, maxClients)) {
        ceiling << ceilingRate(1, changes, openCeiling, !postgres);
        for (int n : sessionCounts)
            ceiling << ceilingRate(n, changes, openCeiling, !postgres);
    }
    if (postgres)
        pgAdmin(config, QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(ceilingDb));
    else
        QFile::remove(ceilingDb);

    const QString engineName = QString::fromLatin1(archive.engineName());
    say(QStringLiteral("%1: %2 state changes a run (%3 failed); changes per second beside the engine's commit ceiling "
                       "(its clients running transactions of a change's shape: 14 reads, 4 updates, 5 inserts):")
            .arg(engineName)
            .arg(changes)
            .arg(failed));
    const auto ceilingAt = [&](int i) { return i < ceiling.size() ? ceiling.at(i) : 0.0; };
    say(QStringLiteral("  sessions      ours   ceiling   ours/ceiling   ours/1 session"));
    const auto line = [&](int n, double rate, double top) {
        say(QStringLiteral("  %1 %2 %3 %4 %5")
                .arg(n, 8)
                .arg(rate, 9, 'f', 0)
                .arg(top, 9, 'f', 0)
                .arg(top > 0 ? rate / top : 0, 14, 'f', 2)
                .arg(rate / ours, 16, 'f', 2));
    };
    line(1, ours, ceilingAt(0));
    for (int i = 0; i < sessionCounts.size(); ++i)
        line(sessionCounts.at(i), together.at(i), ceilingAt(i + 1));
    say(QStringLiteral("  engine alone replaying one session's %1 messages (%2 statements; %3 messages, that is round trips, "
                       "per change): %4 per second; ours/engine %5")
            .arg(statements.size() - setup)
            .arg(captured)
            .arg(perChange, 0, 'f', 1)
            .arg(alone, 0, 'f', 0)
            .arg(alone > 0 ? ours / alone : 0, 0, 'f', 2));

    QList<Verdict> verdicts;
    const double eight = together.value(0);
    verdicts << Verdict{QStringLiteral("one session >= 0.8 x the engine replaying its statements (%1)").arg(alone > 0 ? ours / alone : 0, 0, 'f', 2),
                        alone > 0 && ours >= 0.8 * alone};
    if (postgres) {
        verdicts << Verdict{QStringLiteral("at most 5 round trips a change (%1)").arg(perChange, 0, 'f', 1), perChange <= 5.0}
                 << Verdict{QStringLiteral("8 sessions >= 3 x one session (%1)").arg(eight / ours, 0, 'f', 2), eight >= 3 * ours}
                 << Verdict{QStringLiteral("8 sessions >= 0.6 x the ceiling's 8 clients (%1)").arg(ceilingAt(1) > 0 ? eight / ceilingAt(1) : 0, 0, 'f', 2),
                            ceilingAt(1) > 0 && eight >= 0.6 * ceilingAt(1)};
        if (ceilingAt(1) >= 700)
            verdicts << Verdict{QStringLiteral("8 sessions >= 400 changes per second where the ceiling gives 700 (%1)").arg(eight, 0, 'f', 0),
                                eight >= 400};
    } else {
        verdicts << Verdict{QStringLiteral("one session >= 1,000 changes per second (%1)").arg(ours, 0, 'f', 0), ours >= 1000}
                 << Verdict{QStringLiteral("8 sessions >= 1.5 x one session (%1)").arg(eight / ours, 0, 'f', 2), eight >= 1.5 * ours};
    }

    Tx11AdoConnection conn(config);
    if (!conn.Open() || !seedAssignments(conn, open, late))
        return 1;
    Workflow::Engine engine(conn, Workflow::Actor{});
    QList<Workflow::PendingMail> mails;
    t.restart();
    const int handled = engine.redirectLate(&mails);
    const double ms = t.nsecsElapsed() / 1e6;
    say(QStringLiteral("late redirection over %1 open assignments (%2 late): %3 reassigned in %4 ms (target < 2000 ms)")
            .arg(open)
            .arg(late)
            .arg(handled)
            .arg(ms, 0, 'f', 0));
    t.restart();
    engine.redirectLate(&mails);
    say(QStringLiteral("a pass with nothing late: %1 ms").arg(t.nsecsElapsed() / 1e6, 0, 'f', 0));
    verdicts << Verdict{QStringLiteral("the late redirection under 2 s (%1 ms)").arg(ms, 0, 'f', 0), ms < 2000 && handled == late};

    say(QStringLiteral("verdicts (%1):").arg(engineName));
    int missed = 0;
    for (const Verdict &v : std::as_const(verdicts)) {
        say(QStringLiteral("  %1 %2").arg(v.met ? QStringLiteral("met   ") : QStringLiteral("MISSED"), v.target));
        missed += v.met ? 0 : 1;
    }
    say(QStringLiteral("  %1 of %2 targets met").arg(verdicts.size() - missed).arg(verdicts.size()));
    return failed == 0 && handled == late ? 0 : 2;
}
