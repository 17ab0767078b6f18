// Taking down the server's statements and running them again (see statementtrace.h).
#include "lists/statementtrace.h"

#include "db/folding.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace {

// Records the SQL this process sends through sqlite3 and libpq, and replays it on a separate
// connection with the time taken. The libpq functions defined here and the SQLite trace callback
// turn each call into a TracedStatement and append it to one shared list, but only while the
// capture flag is up. PostgreSQL prepares are remembered all the time, because a traced execution
// carries only a name. EngineReplay later looks those names up, prepares the texts again under its
// own names and runs the list in order. The calls go install, start, stop, then open and run.
std::atomic<bool> g_capturing{false};
// Guards both g_taken and g_prepared, which any thread that talks to a database may touch. It is
// not recursive, so no libpq function defined below may be called while it is held.
std::mutex g_mutex;
std::vector<TracedStatement> g_taken;
// Statements prepared on each PostgreSQL connection of the process, by name: kept whether or not
// the trace runs, since a list may EXECUTE what an earlier call prepared.
std::map<std::pair<const void *, std::string>, std::string> g_prepared;

// The callers check g_capturing first, so that nothing is copied while no trace runs. Lock order
// decides the order of the list when several threads send at once.
void take(TracedStatement s)
{
    std::lock_guard lock(g_mutex);
    g_taken.push_back(std::move(s));
}

const QRegularExpression &prepareText()
{
    // Anchored to the start of the message; the type list is optional and not captured. "PREPARE
    // q1 (int4) AS SELECT $1" gives the name q1, and the match ends just before SELECT, so the
    // rest is the statement's text.
    static const QRegularExpression re(QStringLiteral("^\\s*PREPARE\\s+(\\w+)\\s*(?:\\([^)]*\\))?\\s+AS\\s+"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &executeText()
{
    // Not anchored, because an EXECUTE may stand behind other statements in the same message, and
    // there may be several of them.
    static const QRegularExpression re(QStringLiteral("\\bEXECUTE\\s+(\\w+)"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Preparing a name again on the same connection replaces its text. A null name is stored as the
// empty name, which libpq uses for the unnamed statement.
void notePrepared(const void *conn, const char *name, const char *query)
{
    std::lock_guard lock(g_mutex);
    g_prepared[{conn, name ? name : ""}] = query ? query : "";
}

// Texts that prepare a statement (Qt's driver writes PREPARE name AS ...).
void noteText(const void *conn, const char *query)
{
    if (!query)
        return;
    const QString text = QString::fromUtf8(query);
    const QRegularExpressionMatch m = prepareText().match(text);
    if (m.hasMatch())
        notePrepared(conn, m.captured(1).toUtf8().constData(), text.mid(m.capturedEnd()).toUtf8().constData());
}

void takeText(const void *conn, const char *query)
{
    // Comes before the check of the flag, so that a PREPARE sent before start() is still known
    // when a traced EXECUTE names it.
    noteText(conn, query);
    if (g_capturing && query)
        take({TracedStatement::Text, conn, query, {}, {}, {}, {}});
}

// Copies everything, since the arrays belong to the caller and need not outlive the call. For the
// Prepared kind, text is the statement's name and not its SQL.
void takeParams(TracedStatement::Kind kind, const void *conn, const char *text, int n, const Oid *types,
                const char *const *values, const int *lengths, const int *formats)
{
    if (!g_capturing)
        return;
    TracedStatement s{kind, conn, text ? text : "", {}, {}, {}, {}};
    for (int i = 0; i < n; ++i) {
        const bool binary = formats && formats[i] == 1;
        const bool null = !values || !values[i];
        s.nulls.push_back(null);
        s.formats.push_back(binary ? 1 : 0);
        // A binary value may contain zero bytes, so its length comes from the caller; a text value
        // ends at its zero byte. NULL is stored as an empty string, and only the nulls entry tells
        // it from a real empty string.
        s.values.push_back(null ? std::string() : binary ? std::string(values[i], size_t(lengths[i])) : std::string(values[i]));
        // Without types the list stays empty, and the replay then passes a null pointer too,
        // leaving the types to the server.
        if (types)
            s.types.push_back(types[i]);
    }
    take(std::move(s));
}

// libpq may reach one of these functions from another (PQexec sending through PQsendQuery): only
// the outer call is taken down.
thread_local int t_depth = 0;
// Counts how deep this thread is inside the functions below. PQexec raises the depth from 0 to 1
// and is the outer call; if libpq then comes through PQsendQuery, that one finds 1 and records
// nothing. The destructor lowers the depth again on return. The count is per thread, so a call on
// one thread does not hide one on another.
struct Outer
{
    bool outer;
    Outer() : outer(t_depth++ == 0) {}
    ~Outer() { --t_depth; }
};

template <class F>
F real(const char *name)
{
    // RTLD_NEXT finds the next definition after this program's own, which is libpq's. Calling the
    // function by its plain name would come back to the definition here and recurse without end.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int traceSqlite(unsigned type, void *db, void *stmt, void *unexpanded)
{
    if (type != SQLITE_TRACE_STMT || !g_capturing)
        return 0;
    const char *raw = static_cast<const char *>(unexpanded);
    if (raw && raw[0] == '-' && raw[1] == '-') // a trigger's program
        return 0;
    // The expanded text has the bound values written in, so the replay needs no parameters for
    // SQLite. It can be null, for instance when memory runs out, and then the raw text is taken
    // instead. The string belongs to the caller and is freed once take() has its copy.
    char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(stmt));
    take({TracedStatement::Text, db, sql ? sql : raw ? raw : "", {}, {}, {}, {}});
    sqlite3_free(sql);
    return 0;
}

int traceNewConnection(sqlite3 *db, const char **, const sqlite3_api_routines *)
{
    // The last argument comes back to traceSqlite as its db parameter, which is how a statement
    // learns its connection.
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, traceSqlite, db);
    return SQLITE_OK;
}

} // namespace

// libpq's sending functions as the server's code and Qt's driver reach them.
extern "C" {

PGresult *PQexec(PGconn *conn, const char *query)
{
    // Looked up once, on the first call; the initialisation of a local static is thread-safe.
    static const auto next = real<PGresult *(*)(PGconn *, const char *)>("PQexec");
    const Outer call;
    if (call.outer)
        takeText(conn, query);
    return next(conn, query);
}

int PQsendQuery(PGconn *conn, const char *query)
{
    static const auto next = real<int (*)(PGconn *, const char *)>("PQsendQuery");
    const Outer call;
    if (call.outer)
        takeText(conn, query);
    return next(conn, query);
}

PGresult *PQprepare(PGconn *conn, const char *stmtName, const char *query, int nParams, const Oid *paramTypes)
{
    static const auto next = real<PGresult *(*)(PGconn *, const char *, const char *, int, const Oid *)>("PQprepare");
    // Needs no Outer check: if libpq passes the same prepare through PQsendPrepare, the same entry
    // is just written twice. A prepare does not enter the trace itself; the replay makes it up
    // when an execution needs it.
    notePrepared(conn, stmtName, query);
    return next(conn, stmtName, query, nParams, paramTypes);
}

int PQsendPrepare(PGconn *conn, const char *stmtName, const char *query, int nParams, const Oid *paramTypes)
{
    static const auto next = real<int (*)(PGconn *, const char *, const char *, int, const Oid *)>("PQsendPrepare");
    notePrepared(conn, stmtName, query);
    return next(conn, stmtName, query, nParams, paramTypes);
}

PGresult *PQexecParams(PGconn *conn, const char *command, int nParams, const Oid *paramTypes, const char *const *paramValues,
                       const int *paramLengths, const int *paramFormats, int resultFormat)
{
    static const auto next = real<PGresult *(*)(PGconn *, const char *, int, const Oid *, const char *const *, const int *,
                                                const int *, int)>("PQexecParams");
    const Outer call;
    if (call.outer)
        takeParams(TracedStatement::Params, conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats);
    return next(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat);
}

int PQsendQueryParams(PGconn *conn, const char *command, int nParams, const Oid *paramTypes, const char *const *paramValues,
                      const int *paramLengths, const int *paramFormats, int resultFormat)
{
    static const auto next = real<int (*)(PGconn *, const char *, int, const Oid *, const char *const *, const int *,
                                          const int *, int)>("PQsendQueryParams");
    const Outer call;
    if (call.outer)
        takeParams(TracedStatement::Params, conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats);
    return next(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat);
}

PGresult *PQexecPrepared(PGconn *conn, const char *stmtName, int nParams, const char *const *paramValues,
                         const int *paramLengths, const int *paramFormats, int resultFormat)
{
    static const auto next = real<PGresult *(*)(PGconn *, const char *, int, const char *const *, const int *, const int *,
                                                int)>("PQexecPrepared");
    const Outer call;
    // No types are given here, since they were settled when the statement was prepared.
    if (call.outer)
        takeParams(TracedStatement::Prepared, conn, stmtName, nParams, nullptr, paramValues, paramLengths, paramFormats);
    return next(conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat);
}

int PQsendQueryPrepared(PGconn *conn, const char *stmtName, int nParams, const char *const *paramValues,
                        const int *paramLengths, const int *paramFormats, int resultFormat)
{
    static const auto next = real<int (*)(PGconn *, const char *, int, const char *const *, const int *, const int *,
                                          int)>("PQsendQueryPrepared");
    const Outer call;
    if (call.outer)
        takeParams(TracedStatement::Prepared, conn, stmtName, nParams, nullptr, paramValues, paramLengths, paramFormats);
    return next(conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat);
}

} // extern "C"

namespace statementtrace {

void install()
{
    // SQLite takes the entry point as a plain void function and calls it with the real signature,
    // hence the cast. An EngineReplay connection opened later is traced as well, but its
    // statements are dropped while the flag is down.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(traceNewConnection));
}

void start()
{
    std::lock_guard lock(g_mutex);
    // A thread that saw the flag up just before stop() may append its statement after the list was
    // handed out; clearing here keeps it out of the next trace.
    g_taken.clear();
    g_capturing = true;
}

std::vector<TracedStatement> stop()
{
    // The flag goes down before the lock is taken, so that other threads stop adding while the
    // list is moved out.
    g_capturing = false;
    std::lock_guard lock(g_mutex);
    return std::exchange(g_taken, {});
}

std::string describe(const TracedStatement &statement)
{
    std::string out = statement.text;
    if (statement.kind == TracedStatement::Prepared) {
        std::lock_guard lock(g_mutex);
        // If the name is not known, the output keeps the name in place of the SQL.
        const auto it = g_prepared.find({statement.connection, statement.text});
        if (it != g_prepared.end())
            out = it->second;
    }
    // Each value gets a line of its own: "SELECT $1, $2" with 7 and NULL becomes three lines. Text
    // statements have no values, so nothing is added to them.
    for (size_t i = 0; i < statement.values.size(); ++i)
        out += statement.nulls[i] ? std::string("\nNULL") : "\n" + statement.values[i];
    return out;
}

} // namespace statementtrace

namespace {

// A statement that changes the archive (a list should make none) or lets a prepared one go.
bool writes(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(INSERT|UPDATE|DELETE|REPLACE|CREATE|DROP|ALTER|DEALLOCATE)\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(text).hasMatch();
}

} // namespace

// State of one replay connection. After a successful open() exactly one of lite and pg is set, and
// run() picks the engine by whether lite is.
struct EngineReplay::Impl
{
    DbConfig config;
    sqlite3 *lite = nullptr;
    PGconn *pg = nullptr;
    // The server's prepared statements (connection, name) as prepared again here, with their text:
    // a connection that closes and another opened at its address start their names afresh.
    std::map<std::pair<const void *, std::string>, std::pair<std::string, QString>> replayNames;
    // Goes up with each prepare and is never reset, so a name whose text has changed gets a fresh
    // bench_r number instead of colliding with the old one on this connection.
    int nextName = 0;
    QString error;

    ~Impl()
    {
        if (lite)
            sqlite3_close(lite);
        if (pg)
            PQfinish(pg);
    }

    // Keeps the first message, since later ones are often just consequences of it. Returns false
    // so that callers can report and leave in one statement.
    bool failed(const QString &what)
    {
        if (error.isEmpty())
            error = what;
        return false;
    }

    bool runLite(const QString &sql, int *skipped)
    {
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(lite, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
            return failed(QString::fromUtf8(sqlite3_errmsg(lite)) + QStringLiteral(": ") + sql.left(300));
        // Catches writes that the check of the first word lets through, such as a WITH clause in
        // front of a DELETE. SQLite knows this once the statement is prepared, before any step has
        // run.
        if (!sqlite3_stmt_readonly(stmt)) {
            sqlite3_finalize(stmt);
            ++*skipped;
            return true;
        }
        int rc;
        qint64 sink = 0;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            // Every value read, as the server reads each row it sends.
            for (int c = 0, n = sqlite3_column_count(stmt); c < n; ++c)
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER: sink += sqlite3_column_int64(stmt, c); break;
                case SQLITE_FLOAT: sink += qint64(sqlite3_column_double(stmt, c)); break;
                case SQLITE_TEXT: sink += sqlite3_column_bytes(stmt, c) + (sqlite3_column_text(stmt, c) ? 1 : 0); break;
                case SQLITE_BLOB: sink += sqlite3_column_bytes(stmt, c); break;
                default: break;
                }
        }
        Q_UNUSED(sink);
        sqlite3_finalize(stmt);
        // The loop ends on anything but a row, so an error in the middle of the result shows up
        // only here.
        if (rc != SQLITE_DONE)
            return failed(QString::fromUtf8(sqlite3_errmsg(lite)) + QStringLiteral(": ") + sql.left(300));
        return true;
    }

    // Takes over the result and clears it on success and failure alike. A null result counts as a
    // failure, because libpq reports a fatal status for it.
    bool pgResult(PGresult *r, const QString &what)
    {
        const ExecStatusType status = PQresultStatus(r);
        const bool ok = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
        if (!ok)
            failed(QString::fromUtf8(PQresultErrorMessage(r)) + QStringLiteral(": ") + what.left(300));
        PQclear(r);
        return ok;
    }

    // The replay's own name of the server's statement (connection, name), prepared here once.
    QString prepared(const void *conn, const std::string &name)
    {
        const auto key = std::make_pair(conn, name);
        std::string text;
        {
            // The lock must end with this block: the PQprepare below is the one defined in this
            // file, and it takes the same mutex in notePrepared.
            std::lock_guard lock(g_mutex);
            const auto it = g_prepared.find(key);
            if (it == g_prepared.end())
                return QString();
            text = it->second;
        }
        const auto known = replayNames.find(key);
        // The address and name alone are not enough; a different text under the same key is
        // prepared anew.
        if (known != replayNames.end() && known->second.first == text)
            return known->second.second;
        const QString mine = QStringLiteral("bench_r%1").arg(++nextName);
        // On failure pgResult has already stored the engine's message, so the caller's own message
        // for an empty name does not replace it.
        if (!pgResult(PQprepare(pg, mine.toLatin1().constData(), text.c_str(), 0, nullptr), QString::fromStdString(text)))
            return QString();
        replayNames[key] = {text, mine};
        return mine;
    }

    bool runPgText(const TracedStatement &s, int *skipped)
    {
        QString text = QString::fromStdString(s.text);
        // The server lets its evicted statements go at the head of its next client message: the
        // names are the server's own (nothing of the replay's), and the statement behind them is
        // no write; taken for one, the whole message went unreplayed once the server's cache
        // was full.
        static const QRegularExpression released(QStringLiteral("^(\\s*DEALLOCATE\\s+\\w+\\s*;)+\\s*"),
                                                 QRegularExpression::CaseInsensitiveOption);
        // "DEALLOCATE q3; EXECUTE q7 (5)" becomes "EXECUTE q7 (5)".
        text.remove(released);
        // Nothing is left when the message only released statements. Sending the empty text would
        // bring back an empty-query status, which pgResult counts as a failure.
        if (text.trimmed().isEmpty())
            return true;
        const QRegularExpressionMatch prep = prepareText().match(text);
        if (prep.hasMatch()) // prepared once here, as the server keeps what it prepared
            return !prepared(s.connection, prep.captured(1).toStdString()).isEmpty();
        if (writes(text)) {
            ++*skipped;
            return true;
        }
        // EXECUTE of the server's statements becomes EXECUTE of the same statements prepared here.
        QString out;
        // The end of the part already copied. In "EXECUTE q7 (5)" the name covers positions 8 to
        // 10, so out becomes "EXECUTE bench_r1", from becomes 10, and the rest " (5)" is added
        // after the loop.
        qsizetype from = 0;
        for (auto it = executeText().globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString mine = prepared(s.connection, m.captured(1).toStdString());
            if (mine.isEmpty())
                return failed(QStringLiteral("statement %1 was prepared before the trace").arg(m.captured(1)));
            out += text.mid(from, m.capturedStart(1) - from) + mine;
            from = m.capturedEnd(1);
        }
        text = out + text.mid(from);
        const QByteArray utf8 = text.toUtf8();
        // Every result of a message of several statements is read.
        if (!PQsendQuery(pg, utf8.constData()))
            return failed(QString::fromUtf8(PQerrorMessage(pg)));
        bool ok = true;
        // libpq accepts no new command until PQgetResult has returned null, so the loop goes on
        // after a failed result. pgResult stands before "&& ok" so that it still clears each one.
        while (PGresult *r = PQgetResult(pg))
            ok = pgResult(r, text) && ok;
        return ok;
    }

    bool runPgParams(const TracedStatement &s)
    {
        std::vector<const char *> values;
        std::vector<int> lengths;
        for (size_t i = 0; i < s.values.size(); ++i) {
            // Points into the traced statement, which outlives the call. Text values rely on the
            // terminating zero of std::string; binary ones on the length beside them.
            values.push_back(s.nulls[i] ? nullptr : s.values[i].data());
            lengths.push_back(int(s.values[i].size()));
        }
        const int n = int(values.size());
        if (s.kind == TracedStatement::Params)
            return pgResult(PQexecParams(pg, s.text.c_str(), n, s.types.empty() ? nullptr : s.types.data(), values.data(),
                                         lengths.data(), s.formats.data(), 0),
                            QString::fromStdString(s.text));
        const QString mine = prepared(s.connection, s.text);
        if (mine.isEmpty())
            return failed(QStringLiteral("statement %1 was prepared before the trace").arg(QString::fromStdString(s.text)));
        return pgResult(PQexecPrepared(pg, mine.toLatin1().constData(), n, values.data(), lengths.data(), s.formats.data(), 0),
                        mine);
    }
};

EngineReplay::EngineReplay(const DbConfig &config) : d(std::make_unique<Impl>())
{
    d->config = config;
}

EngineReplay::~EngineReplay() = default;

bool EngineReplay::open(QString *error)
{
    if (d->config.engine == DbEngine::SQLite) {
        const QByteArray file = d->config.database.toUtf8();
        // Without the create flag, a missing file is an error instead of a new empty database.
        // SQLite usually hands out a handle even when opening fails, and the destructor closes it.
        if (sqlite3_open_v2(file.constData(), &d->lite, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            *error = QString::fromUtf8(sqlite3_errmsg(d->lite));
            return false;
        }
        // Waits up to 10 seconds for a lock held by another connection before a statement fails as
        // busy.
        sqlite3_busy_timeout(d->lite, 10000);
        // The collation and functions the server's statements use.
        return registerSqliteFolding(d->lite, error);
    }
    const QByteArray info = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5")
                                .arg(d->config.host)
                                .arg(d->config.port)
                                .arg(d->config.database, d->config.user, d->config.password)
                                .toUtf8();
    d->pg = PQconnectdb(info.constData());
    if (PQstatus(d->pg) != CONNECTION_OK) {
        *error = QString::fromUtf8(PQerrorMessage(d->pg));
        return false;
    }
    return true;
}

double EngineReplay::run(const std::vector<TracedStatement> &statements, int *skipped, QString *error)
{
    d->error.clear();
    QElapsedTimer t;
    // The time includes preparing. SQLite statements are prepared on every run, PostgreSQL's named
    // ones only the first time on this object, so a second run of the same list leaves that cost
    // out.
    t.start();
    bool ok = true;
    for (const TracedStatement &s : statements) {
        if (d->lite) {
            const QString sql = QString::fromStdString(s.text);
            if (writes(sql)) {
                // The count is added to and not reset, so the caller sets it to its starting
                // value.
                ++*skipped;
                continue;
            }
            ok = d->runLite(sql, skipped);
        } else {
            ok = s.kind == TracedStatement::Text ? d->runPgText(s, skipped) : d->runPgParams(s);
        }
        if (!ok)
            break;
    }
    // Taken before the rollbacks, so that tidying up does not count.
    const double ms = t.nsecsElapsed() / 1e6;
    // BEGIN is replayed like any other statement, so a trace that stopped inside a transaction, or
    // a failure within one, leaves it open. Rolling back lets the next run start outside it and
    // releases its locks.
    if (d->lite && !sqlite3_get_autocommit(d->lite))
        sqlite3_exec(d->lite, "ROLLBACK", nullptr, nullptr, nullptr);
    // Also covers a transaction that an error has aborted, in which PostgreSQL refuses further
    // statements until it is rolled back.
    if (d->pg && PQtransactionStatus(d->pg) != PQTRANS_IDLE)
        PQclear(PQexec(d->pg, "ROLLBACK"));
    if (!ok) {
        *error = d->error;
        return -1;
    }
    return ms;
}
