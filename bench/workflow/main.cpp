// Workflow benchmarks. (1) State changes of single documents through an application server in
// the benchmark's process, one session, each change a WorkflowChangeState call (entry
// assignment and inbox row included), side by side with the engine alone: every statement the
// session's connection sent, and the id allocator's connection beside it on PostgreSQL, is
// captured (SQLite's statement trace; on PostgreSQL the libpq calls Qt's driver and the
// database layer make, prepared ones as PREPARE and EXECUTE texts) and replayed, in order, on
// a copy of the archive taken before the changes, through the sqlite3 C API or libpq on a
// connection for each of the server's. Ours
// is timed on as many changes of other documents, made after the captured ones with the
// capture off (it costs inside the statements).
// Targets: at least 1,000 per second on SQLite and 400 on PostgreSQL, and at least 0.8 times
// the engine alone. (2) The late redirection over 100,000 open treatment assignments of which
// 100 are late, run by the engine on the archive: target under 2 s.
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
    return real(conn, name, query, nParams, types);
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
    return real(conn, name, nParams, values, lengths, formats, resultFormat);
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
    ServedArchive archive;
    double filled = 0;
    if (!archive.create(p, QStringLiteral("bench_workflow_"))
        || !archive.fill([&](Tx11AdoConnection &conn) { return seedWorkflow(conn, 2 * changes); }, &filled))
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
    const auto changeDocuments = [&](int first, int last) {
        for (int d = first; d <= last; ++d) {
            const CallResult r = archive.client().call(
                QStringLiteral("TdocAdmin.WorkflowChangeState"),
                {Value::int32(d), Value::currency(Currency{}), Value::int32(1), Value::int32(2), Value::int32(1),
                 Value::string(QString()), Value::boolean(true), Value::int32(0), Value()});
            if (!r.ok() || !r.result.toBool())
                ++failed;
        }
    };
    // The first documents' changes give the statements the engine replays; the capture works
    // inside the statements (SQLite's trace expands every one), so ours is timed on as many
    // other documents with it off.
    changeDocuments(1, changes);
    g_capturing = false;
    QElapsedTimer t;
    t.start();
    changeDocuments(changes + 1, 2 * changes);
    const double seconds = t.nsecsElapsed() / 1e9;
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
    const double ours = changes / seconds;
    const double alone = replayed > 0 ? changes / replayed : 0;
    say(QStringLiteral("%1: %2 state changes in %3 s: %4 per second (%5 failed; target >= %6/s)")
            .arg(QString::fromLatin1(archive.engineName()))
            .arg(changes)
            .arg(seconds, 0, 'f', 2)
            .arg(ours, 0, 'f', 0)
            .arg(failed)
            .arg(postgres ? 400 : 1000));
    say(QStringLiteral("  engine alone replaying the session's %1 statements (%2 per change): %3 per second; ours/engine %4 "
                       "(target >= 0.80)")
            .arg(statements.size() - setup)
            .arg(double(statements.size() - setup) / changes, 0, 'f', 1)
            .arg(alone, 0, 'f', 0)
            .arg(alone > 0 ? ours / alone : 0, 0, 'f', 2));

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
    return failed == 0 && handled == late ? 0 : 2;
}
