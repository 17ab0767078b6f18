// The client-SQL sandbox (see clientsql.h).
#include "db/clientsql.h"

#include "core/assignees.h"
#include "core/logfile.h"
#include "db/archivelock.h"
#include "db/clientsqlpolicy.h"
#include "db/fieldsortkeys.h"
#include "db/foldercounts.h"
#include "db/pgresultrows.h"
#include "db/sqltext.h"
#include "db/statementcache.h"
#include "db/tx11adoconnection.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QCryptographicHash>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>

#include <chrono>
#include <cstring>

// The time limit of client statements on SQLite: the progress handler of the connection stops
// a running statement marked as the client's once the deadline of the last one started passed.
struct ClientClock
{
    sqlite3 *db = nullptr;
    qint64 deadlineMs = 0; // 0: no client statement is timed
    bool expired = false;  // the last client statement was stopped by the limit
};

// PostgreSQL: the client statements this connection has prepared, by their text. A text is
// prepared when it runs the second time (a list re-read, a provider's next packet), so one-off
// statements cost no extra round trip; the least recently used goes when the cache is full.
struct PgStatementCache
{
    static constexpr int Capacity = 32;
    static constexpr int SeenCapacity = 1024;
    struct Entry
    {
        QString name;
        quint64 used = 0;
    };
    QHash<QString, Entry> prepared;
    QSet<size_t> seen;       // hashes of texts run once; a collision only prepares a text early
    QStringList dropLater;   // names deallocated in the next client preamble (no round trip of their own)
    quint64 clock = 0;
    quint64 nextName = 0;
};

namespace {

// A client statement stopped at its time limit (SQLite's progress handler).
QString stoppedText(int ms)
{
    return QStringLiteral("The statement ran longer than %1 ms and was stopped.").arg(ms);
}

// The SQL functions a client statement may call on SQLite: the core, aggregate, date, window
// and math functions, and the folding of this system. Everything else is refused, above all
// load_extension and fts3_tokenizer (an address leak and a tokenizer at any address), and the
// blob makers that could fill the server's memory.
bool isClientFunction(const char *name)
{
    static const QSet<QByteArray> allowed = [] {
        QSet<QByteArray> set;
        for (const char *f : {
                 // core
                 "abs", "char", "coalesce", "concat", "concat_ws", "format", "glob", "hex", "ifnull", "iif", "instr",
                 "length", "like", "likelihood", "likely", "lower", "ltrim", "max", "min", "nullif", "octet_length",
                 "printf", "quote", "random", "replace", "round", "rtrim", "sign", "soundex", "substr", "substring",
                 "trim", "typeof", "unhex", "unicode", "unlikely", "upper", "changes", "last_insert_rowid",
                 "total_changes",
                 // aggregates
                 "avg", "count", "group_concat", "string_agg", "sum", "total",
                 // date and time
                 "date", "time", "datetime", "julianday", "unixepoch", "strftime", "timediff", "current_date",
                 "current_time", "current_timestamp",
                 // window
                 "row_number", "rank", "dense_rank", "percent_rank", "cume_dist", "ntile", "lag", "lead",
                 "first_value", "last_value", "nth_value",
                 // math
                 "acos", "acosh", "asin", "asinh", "atan", "atan2", "atanh", "ceil", "ceiling", "cos", "cosh",
                 "degrees", "exp", "floor", "ln", "log", "log10", "log2", "mod", "pi", "pow", "power", "radians",
                 "sin", "sinh", "sqrt", "tan", "tanh", "trunc",
                 // folding (db/folding.h)
                 "tv_fold"})
            set.insert(QByteArray(f));
        return set;
    }();
    return name && allowed.contains(QByteArray(name).toLower());
}

bool isArchiveTrigger(const char *name)
{
    return name
        && (std::strncmp(name, "tv_sk_", 6) == 0 || isFieldSortKeyTrigger(name) || FolderCounts::isCountTrigger(name));
}

int clientAuthorizer(void *data, int action, const char *a1, const char *a2, const char *, const char *trigger)
{
    // The archive's own triggers keep what the client may not write (sort keys, folder counts)
    // whoever writes the rows; clients cannot make triggers, so these names are the server's.
    if (isArchiveTrigger(trigger))
        return SQLITE_OK;
    const auto *policy = static_cast<const ClientSqlPolicy *>(data);
    switch (action) {
    case SQLITE_READ: {
        const QString t = QString::fromUtf8(a1), c = QString::fromUtf8(a2);
        if (policy->mayRead(t, c))
            return SQLITE_OK;
        // A column only the server reads is NULL to the client (see ClientSqlPolicy::serverReads).
        return policy->mayRead(t) && ClientSqlPolicy::serverReads(t, c) ? SQLITE_IGNORE : SQLITE_DENY;
    }
    case SQLITE_INSERT:
    case SQLITE_DELETE: {
        const QString t = QString::fromUtf8(a1);
        if (t.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            return SQLITE_DENY;
        return policy->mayInsertDelete(t) ? SQLITE_OK : SQLITE_DENY;
    }
    case SQLITE_UPDATE: {
        const QString t = QString::fromUtf8(a1);
        if (t.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            return SQLITE_DENY;
        return policy->mayUpdate(t, QString::fromUtf8(a2)) ? SQLITE_OK : SQLITE_DENY;
    }
    case SQLITE_FUNCTION:
        return isClientFunction(a2) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    default: // DDL, PRAGMA, ATTACH, transaction control and the like are never client work
        return SQLITE_DENY;
    }
}

// Client statements start with this comment, so the time limit knows them while they run.
constexpr char kClientMarker[] = "/*tarvane-client*/ ";

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int clientTimeLimit(void *data)
{
    auto *clock = static_cast<ClientClock *>(data);
    if (clock->deadlineMs == 0 || steadyMs() < clock->deadlineMs)
        return 0;
    for (sqlite3_stmt *st = sqlite3_next_stmt(clock->db, nullptr); st; st = sqlite3_next_stmt(clock->db, st)) {
        const char *sql = sqlite3_sql(st);
        if (sqlite3_stmt_busy(st) && sql && std::strncmp(sql, kClientMarker, sizeof kClientMarker - 1) == 0) {
            clock->expired = true;
            return 1; // SQLITE_INTERRUPT for the running statement
        }
    }
    clock->deadlineMs = 0; // no client statement runs any more: the server's own go on
    return 0;
}

// Ends a row-by-row read on PostgreSQL that its reader left before the end. Whatever the
// server has not sent yet would otherwise all come over the wire first: with cancel it is
// asked to stop (a request that arrives after the statement ended is ignored by the server,
// also before the next statement). What is still on its way is read and dropped.
void endPgRead(const QSqlDatabase &db, bool cancel)
{
    PGconn *pg = pgHandleOf(db);
    if (!pg || PQtransactionStatus(pg) != PQTRANS_ACTIVE)
        return;
    if (cancel) {
        if (PGcancel *request = PQgetCancel(pg)) {
            char error[256];
            PQcancel(request, error, sizeof error);
            PQfreeCancel(request);
        }
    }
    while (PGresult *r = PQgetResult(pg))
        PQclear(r);
}

} // namespace

ClientSql::ClientSql(Tx11AdoConnection &conn)
    : m_conn(conn), m_clock(std::make_unique<ClientClock>()), m_pgStatements(std::make_unique<PgStatementCache>())
{
}

ClientSql::~ClientSql() = default;

void ClientSql::attachSqlite(sqlite3 *h)
{
    m_clock->db = h;
    m_clock->deadlineMs = 0;
    sqlite3_progress_handler(h, 1000, clientTimeLimit, m_clock.get());
}

void ClientSql::dropSessionState()
{
    *m_pgStatements = PgStatementCache(); // prepared statements end with the server session
    m_pgTableNamesStale = true;
}

void ClientSql::forgetPrepared()
{
    for (const auto &entry : std::as_const(m_pgStatements->prepared))
        m_pgStatements->dropLater << entry.name;
    m_pgStatements->prepared.clear();
    m_pgTableNamesStale = true;
}

QString ClientSql::roleName(const ClientSqlPolicy &policy) const
{
    const QByteArray h = QCryptographicHash::hash(policy.name().toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return pgRolePrefix(m_conn.config()) + QString::fromLatin1(h);
}

namespace {

QString quotedName(const QString &name) { return u'"' + QString(name).replace(u'"', QLatin1String("\"\"")) + u'"'; }

// What a client role holds: table privileges by table, column privileges by table and column
// ("SELECT", "UPDATE", ...), and whether it may use the archive's schema.
struct RoleGrants
{
    QMap<QString, QSet<QString>> table;
    QMap<QString, QMap<QString, QSet<QString>>> column;
    bool schemaUsage = false;
};

// True for a list's text whose joins are all left joins and more of them than the planner
// collapses into one search (a base table and its lookups, as the treatment lists read them).
// The planner then weighs the order of every lookup against every other, which costs it
// 130-240 ms a new text (500-800 ms on a session's first) where the statement itself runs in a
// few: such a chain is planned in its written order, the base table first.
bool lookupChain(const QString &text)
{
    static const QRegularExpression joins(QStringLiteral("\\bJOIN\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression leftJoins(QStringLiteral("\\bLEFT\\s+(OUTER\\s+)?JOIN\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    constexpr qsizetype kCollapsed = 8; // PostgreSQL's default join_collapse_limit
    const qsizetype left = text.count(leftJoins);
    return left > kCollapsed && left == text.count(joins);
}

// A packet's keys: one statement read in its order up to a few packets ("… ORDER BY … LIMIT
// n" at its end), as the list planners walk an index. PostgreSQL plans many of them parallel
// (a Gather Merge over an index walk), whose workers start and merge for longer than the walk of
// a few thousand entries takes: the whole archive's keys at a million, psql at a load of 17,
// 160-330 ms parallel against 23-72 ms serial by the name, state, status, folder, size and
// version; by the status date, which reads far, 370-700 against 310-500 ms.
bool packetWalk(const QString &text)
{
    static const QRegularExpression limitAtEnd(QStringLiteral("\\bORDER\\s+BY\\b[^()]*\\bLIMIT\\s+\\d+\\s*$"),
                                               QRegularExpression::CaseInsensitiveOption);
    return text.contains(limitAtEnd);
}

// A statement that selects nothing ("… WHERE 1=0" at its end: a provider's check of its
// parameters, Tx11ProviderItem::SetParams): the order of its joins cannot matter, and
// planning a treatment list's joins with its condition every way took PostgreSQL 60-130 ms of a
// list's first page at a million (6 ms in written order).
bool selectsNothing(const QString &text)
{
    static const QRegularExpression falseAtEnd(QStringLiteral("\\bWHERE\\s+1\\s*=\\s*0\\s*$"),
                                               QRegularExpression::CaseInsensitiveOption);
    return text.contains(falseAtEnd);
}

// A count over the rows of the users' assignments (the joined assignee test,
// core/assignees.h: the late and assigned treatments, the users filter). In parallel PostgreSQL
// split the treatments' index among its workers and hashed every assignment (two million) for
// them; serial it merges the treatments by assignment (Doc_TreatmentStore_K5, read alone) with
// the users' assignments: the late count at a million 1.5-2.2 s → 0.65-0.7 s at a load of 14
// (the users filter's 1.0-1.2 s either way).
bool countOverAssignees(const QString &text)
{
    static const QRegularExpression countAtStart(QStringLiteral("^\\s*SELECT\\s+COUNT\\s*\\("),
                                                 QRegularExpression::CaseInsensitiveOption);
    return text.contains(countAtStart) && hasJoinedAssigneeTest(text);
}

} // namespace

bool ClientSql::policyChanges(const ClientSqlPolicy &policy, QStringList *script, bool grantsOnly)
{
    script->clear();
    const QString role = roleName(policy);
    QSqlQuery q(m_conn.database());
    if (!m_conn.runStatement(q, QStringLiteral("SELECT oid FROM pg_roles WHERE rolname = '%1'").arg(role)))
        return false;
    const bool exists = q.next();
    const QString roleOid = exists ? q.value(0).toString() : QString();
    // The tables' columns from the catalogue itself: information_schema's views test the
    // reader's privileges on every column and took 35-65 ms a read, three reads for a role
    // that lacked a grant, at a session's first statement (the server's role owns them all).
    if (!m_conn.runStatement(q, QStringLiteral("SELECT c.relname, a.attname FROM pg_attribute a "
                                               "JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
                                               "WHERE n.nspname = 'tarvane' AND c.relkind IN ('r', 'p') AND a.attnum > 0 "
                                               "AND NOT a.attisdropped ORDER BY c.relname, a.attnum")))
        return false;
    QMap<QString, QStringList> columnsOf;
    while (q.next())
        columnsOf[q.value(0).toString()] << q.value(1).toString();
    // What the role holds now, from the catalogue's access lists (explicit grants only: a
    // column privilege implied by a table's is not listed twice).
    RoleGrants have;
    if (exists) {
        if (!m_conn.runStatement(
                q, QStringLiteral(
                       "SELECT c.relname, '', x.privilege_type FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                       "CROSS JOIN LATERAL aclexplode(c.relacl) x WHERE n.nspname = 'tarvane' AND c.relkind IN ('r', 'p') "
                       "AND x.grantee = %1 "
                       "UNION ALL SELECT c.relname, a.attname, x.privilege_type FROM pg_attribute a "
                       "JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
                       "CROSS JOIN LATERAL aclexplode(a.attacl) x WHERE n.nspname = 'tarvane' AND c.relkind IN ('r', 'p') "
                       "AND a.attnum > 0 AND NOT a.attisdropped AND x.grantee = %1 "
                       "UNION ALL SELECT NULL, NULL, x.privilege_type FROM pg_namespace n "
                       "CROSS JOIN LATERAL aclexplode(n.nspacl) x WHERE n.nspname = 'tarvane' AND x.grantee = %1")
                       .arg(roleOid)))
            return false;
        while (q.next()) {
            const QString privilege = q.value(2).toString();
            if (q.value(0).isNull())
                have.schemaUsage = have.schemaUsage || privilege == QLatin1String("USAGE");
            else if (q.value(1).toString().isEmpty())
                have.table[q.value(0).toString()].insert(privilege);
            else
                have.column[q.value(0).toString()][q.value(1).toString()].insert(privilege);
        }
    }
    q.finish();

    // What the policy wants it to hold.
    RoleGrants want;
    want.schemaUsage = true;
    for (auto it = columnsOf.cbegin(); it != columnsOf.cend(); ++it) {
        const QString &t = it.key();
        if (!policy.mayRead(t))
            continue;
        if (policy.hasHiddenColumns(t)) {
            for (const QString &c : it.value())
                if (policy.mayRead(t, c))
                    want.column[t][c].insert(QStringLiteral("SELECT"));
        } else {
            want.table[t].insert(QStringLiteral("SELECT"));
        }
        if (!policy.mayWrite(t))
            continue;
        if (policy.mayInsertDelete(t))
            want.table[t] << QStringLiteral("INSERT") << QStringLiteral("DELETE");
        if (!policy.hasColumnLimits(t)) {
            want.table[t].insert(QStringLiteral("UPDATE"));
            continue;
        }
        for (const QString &c : it.value())
            if (policy.mayUpdate(t, c))
                want.column[t][c].insert(QStringLiteral("UPDATE"));
    }

    // Only the differences, revokes first: a table privilege revoked takes that privilege's
    // column grants of the table with it, so those count as missing afterwards. Nothing the
    // policy wants is ever taken away, so a peer's statement never meets a gap. With
    // grantsOnly the role keeps everything it has and gains what it lacks.
    if (!exists)
        *script << QStringLiteral("CREATE ROLE %1 NOLOGIN NOINHERIT").arg(role) << QStringLiteral("GRANT %1 TO CURRENT_USER").arg(role);
    if (!have.schemaUsage)
        *script << QStringLiteral("GRANT USAGE ON SCHEMA tarvane TO %1").arg(role);
    auto sorted = [](const QSet<QString> &set) {
        QStringList list(set.cbegin(), set.cend());
        list.sort();
        return list;
    };
    for (auto it = columnsOf.cbegin(); it != columnsOf.cend(); ++it) {
        const QString &t = it.key();
        const QString qt = quotedName(t);
        const QSet<QString> tableHave = have.table.value(t), tableWant = want.table.value(t);
        const QSet<QString> tableRevoked = grantsOnly ? QSet<QString>() : QSet<QString>(tableHave).subtract(tableWant);
        if (!tableRevoked.isEmpty())
            *script << QStringLiteral("REVOKE %1 ON %2 FROM %3").arg(sorted(tableRevoked).join(QStringLiteral(", ")), qt, role);
        const QSet<QString> tableGranted = QSet<QString>(tableWant).subtract(tableHave);
        if (!tableGranted.isEmpty())
            *script << QStringLiteral("GRANT %1 ON %2 TO %3").arg(sorted(tableGranted).join(QStringLiteral(", ")), qt, role);
        // Column grants by privilege, in the table's column order.
        QMap<QString, QStringList> revokeCols, grantCols;
        for (const QString &c : it.value()) {
            QSet<QString> colHave = have.column.value(t).value(c);
            colHave.subtract(tableRevoked);
            const QSet<QString> colWant = want.column.value(t).value(c);
            const QSet<QString> revoked = grantsOnly ? QSet<QString>() : QSet<QString>(colHave).subtract(colWant);
            const QSet<QString> granted = QSet<QString>(colWant).subtract(colHave);
            for (const QString &p : revoked)
                revokeCols[p] << quotedName(c);
            for (const QString &p : granted)
                grantCols[p] << quotedName(c);
        }
        for (auto r = revokeCols.cbegin(); r != revokeCols.cend(); ++r)
            *script << QStringLiteral("REVOKE %1 (%2) ON %3 FROM %4").arg(r.key(), r.value().join(u','), qt, role);
        for (auto g = grantCols.cbegin(); g != grantCols.cend(); ++g)
            *script << QStringLiteral("GRANT %1 (%2) ON %3 TO %4").arg(g.key(), g.value().join(u','), qt, role);
    }
    return true;
}

bool ClientSql::installPolicy(const ClientSqlPolicy &policy)
{
    if (!m_conn.GetConnected())
        return false;
    if (m_conn.config().engine == DbEngine::SQLite)
        return true;
    // A role that already holds what the policy wants (made by this server's earlier run or
    // by a peer) costs three catalogue reads, no lock and no grant.
    QStringList script;
    if (!policyChanges(policy, &script))
        return false;
    if (script.isEmpty())
        return true;
    // Otherwise in two steps, each one transaction: first the role gains what it lacks, then
    // loses what it should not have. A peer's statement that checks the role while a step
    // commits may see the catalogue rows of one privilege changed and those of another not yet;
    // after the first step every row grants at least what it did before, after the second at
    // least what the policy wants, so such a mix never denies what both forms allow. Inside
    // the server's own transaction both steps are one.
    QStringList applied;
    const bool ok = (m_conn.inWriteTransaction() || applyPolicyChanges(policy, true, &applied))
                    && applyPolicyChanges(policy, false, &applied);
    if (ok && !applied.isEmpty())
        LogAdd(QStringLiteral("Client role %1: %2 privilege change(s)").arg(roleName(policy)).arg(applied.size()));
    return ok;
}

bool ClientSql::applyPolicyChanges(const ClientSqlPolicy &policy, bool grantsOnly, QStringList *applied)
{
    // Read again under the archive's grants lock, so two servers never grant on the same role
    // at once (PostgreSQL answers "tuple concurrently updated"). Inside the server's own
    // transaction the lock lasts until its end.
    const bool own = !m_conn.inWriteTransaction();
    QSqlQuery q(m_conn.database());
    if (own && !m_conn.runStatement(q, QStringLiteral("BEGIN")))
        return false;
    const qint64 key = archiveLockKey(m_conn.config().database, ArchiveLockPurpose::Grants);
    QStringList script;
    bool ok = m_conn.runStatement(q, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(key))
              && policyChanges(policy, &script, grantsOnly) && (script.isEmpty() || m_conn.runScriptAtOnce(script));
    if (own) {
        if (ok)
            ok = m_conn.runStatement(q, QStringLiteral("COMMIT"));
        if (!ok) {
            const QString error = m_conn.ErrorMessage();
            m_conn.runStatement(q, QStringLiteral("ROLLBACK"));
            m_conn.setFailureText(error);
        }
    }
    if (ok)
        *applied << script;
    return ok;
}

QStringList ClientSql::pendingPolicyChanges(const ClientSqlPolicy &policy)
{
    QStringList script;
    if (m_conn.config().engine == DbEngine::PostgreSQL && m_conn.GetConnected())
        policyChanges(policy, &script);
    return script;
}

void ClientSql::armClientClock()
{
    m_clock->expired = false;
    m_clock->deadlineMs = m_conn.config().clientStatementTimeoutMs > 0 ? steadyMs() + m_conn.config().clientStatementTimeoutMs : 0;
}

bool ClientSql::runClientStatement(QSqlQuery &q, const QString &sql, const ClientSqlPolicy &policy)
{
    QString text = m_conn.translate(sql);
    if (m_conn.config().engine == DbEngine::SQLite) {
        const QString refusal = m_programReads.refusal(sqliteHandleOf(m_conn.database()), text, policy, clientAuthorizer);
        if (!refusal.isEmpty()) {
            m_conn.fail(QStringLiteral("client statement"), sql, refusal);
            return false;
        }
        text.prepend(QLatin1String(kClientMarker));
        armClientClock();
    }
    if (!q.exec(text)) {
        m_conn.fail(QStringLiteral("statement"), sql, q.lastError());
        if (m_conn.config().engine == DbEngine::SQLite && m_clock->expired)
            m_conn.setFailureText(stoppedText(m_conn.config().clientStatementTimeoutMs));
        return false;
    }
    return true;
}


QStringList ClientSql::pgClientPreamble(const ClientSqlPolicy &policy, bool ownTransaction, const QString &text)
{
    // A role's own settings are not applied by SET ROLE: the time limit is set here, local to the
    // statement's transaction: the implicit one of its message, or a savepoint inside the
    // server's transaction (where rolling back to it also keeps a failure the statement's own,
    // as on SQLite).
    QStringList script;
    for (const QString &name : std::as_const(m_pgStatements->dropLater))
        script << QStringLiteral("DEALLOCATE ") + name;
    m_pgStatements->dropLater.clear();
    if (!ownTransaction)
        script << QStringLiteral("SAVEPOINT tarvane_client");
    if (m_conn.config().clientStatementTimeoutMs > 0)
        script << QStringLiteral("SET LOCAL statement_timeout = %1").arg(m_conn.config().clientStatementTimeoutMs);
    // A list's statement at a million rows passes the planner's cost for compiling it, which
    // then takes longer (hundreds of ms, in every parallel worker) than the reading it speeds up.
    script << QStringLiteral("SET LOCAL jit = off");
    if (lookupChain(text) || selectsNothing(text))
        script << QStringLiteral("SET LOCAL join_collapse_limit = 1");
    if (packetWalk(text) || countOverAssignees(text))
        script << QStringLiteral("SET LOCAL max_parallel_workers_per_gather = 0");
    script << QStringLiteral("SET LOCAL ROLE %1").arg(roleName(policy));
    return script;
}

bool ClientSql::pgLeaveClient(bool ok, bool ownTransaction)
{
    if (ownTransaction)
        return ok; // the message's implicit transaction ended with it
    const QString error = m_conn.ErrorMessage(); // the statement's failure is what the caller reports
    const QString release = QStringLiteral("RELEASE SAVEPOINT tarvane_client");
    const bool restored = ok ? m_conn.runScriptAtOnce({QStringLiteral("RESET ROLE"), QStringLiteral("SET LOCAL statement_timeout TO DEFAULT"),
                                                      QStringLiteral("SET LOCAL jit TO DEFAULT"),
                                                      QStringLiteral("SET LOCAL join_collapse_limit TO DEFAULT"),
                                                      QStringLiteral("SET LOCAL max_parallel_workers_per_gather TO DEFAULT"), release})
                             : m_conn.runScriptAtOnce({QStringLiteral("ROLLBACK TO SAVEPOINT tarvane_client"), release});
    if (!restored) {
        m_conn.rollback();
        if (!ok && !m_conn.lost())
            m_conn.setFailureText(error); // the statement's own failure tells the user more
        return false;
    }
    if (!ok)
        m_conn.setFailureText(error);
    return ok;
}

bool ClientSql::pgPrepare(const QString &text, QString *name)
{
    // Through the extended protocol: the server itself refuses a text of more than one
    // statement there. The connection is idle (the preamble's result has been read).
    PgStatementCache &cache = *m_pgStatements;
    if (cache.prepared.size() >= PgStatementCache::Capacity) {
        const auto oldest = leastRecentlyUsed(cache.prepared);
        cache.dropLater << oldest->name;
        cache.prepared.erase(oldest);
    }
    PGconn *pg = pgHandleOf(m_conn.database());
    if (!pg)
        return false;
    *name = QStringLiteral("tvs_%1").arg(++cache.nextName);
    discardPendingResults(pg);
    PGresult *r = PQprepare(pg, name->toLatin1().constData(), text.toUtf8().constData(), 0, nullptr);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (ok)
        cache.prepared.insert(text, {*name, ++cache.clock});
    return ok;
}

QString ClientSql::pgClientText(const QString &sql, bool plainOnly, QString *preparedName)
{
    preparedName->clear();
    PgStatementCache &cache = *m_pgStatements;
    const QString text = m_conn.translate(sql);
    if (plainOnly)
        return text;
    const auto it = cache.prepared.find(text);
    if (it != cache.prepared.end()) {
        it->used = ++cache.clock;
        *preparedName = it->name;
    } else if (cache.seen.contains(qHash(text))) {
        // A text that fails to prepare runs as plain text, whose run reports its error as every
        // client statement's.
        if (pgPrepare(text, preparedName))
            cache.seen.remove(qHash(text));
        else
            preparedName->clear();
    } else {
        if (cache.seen.size() >= PgStatementCache::SeenCapacity)
            cache.seen.clear();
        cache.seen.insert(qHash(text));
    }
    return preparedName->isEmpty() ? text : QStringLiteral("EXECUTE ") + *preparedName;
}

bool ClientSql::pgRunClient(QSqlQuery &q, const QString &sql, const ClientSqlPolicy &policy, bool rowByRow,
                                     const std::function<bool(bool ownTransaction)> &whileInRole)
{
    bool plainOnly = false;
    for (;;) {
        PGconn *pg = pgHandleOf(m_conn.database());
        if (!pg)
            return false;
        const bool own = !m_conn.inWriteTransaction();
        QString name;
        const QString statement = pgClientText(sql, plainOnly, &name);
        // One message, one round trip: our preamble, then the client's text, already checked to
        // be one statement, last.
        const QStringList preamble = pgClientPreamble(policy, own, sql);
        auto *rows = new PgResultRows(m_conn.database().driver(), pg, rowByRow);
        q = QSqlQuery(rows);
        bool ok = rows->run((preamble.join(QStringLiteral("; ")) + QStringLiteral("; ") + statement).toUtf8(),
                            int(preamble.size()));
        bool retry = false;
        if (!ok) {
            m_conn.fail(QStringLiteral("statement"), sql, q.lastError().text());
            if (!name.isEmpty()) {
                m_pgStatements->prepared.remove(m_conn.translate(sql));
                m_pgStatements->dropLater << name;
                // "cached plan must not change result type": a table it reads gained or lost
                // columns since.
                retry = q.lastError().nativeErrorCode() == QLatin1String("0A000");
            }
        }
        if (ok && whileInRole)
            ok = whileInRole(own);
        else if (q.isForwardOnly())
            q.finish(); // a row-by-row read would end with the role anyway
        const bool left = pgLeaveClient(ok, own);
        if (ok)
            return left;
        // Once more as plain text; never when the server's transaction went with the failure.
        if (!retry || plainOnly || m_conn.lost() || (!own && !m_conn.inWriteTransaction()))
            return false;
        plainOnly = true;
    }
}

bool ClientSql::exec(const QString &script, const ClientSqlPolicy &policy)
{
    if (!m_conn.GetConnected())
        return false;
    const auto masked = m_conn.maskClientLiterals();
    QSqlQuery q(m_conn.database());
    q.setForwardOnly(true);
    if (m_conn.config().engine == DbEngine::SQLite) {
        sqlite3 *h = sqliteHandleOf(m_conn.database());
        sqlite3_set_authorizer(h, clientAuthorizer, const_cast<ClientSqlPolicy *>(&policy));
        bool ok = true;
        for (const QString &piece : splitSqlScript(script))
            if (!(ok = runClientStatement(q, piece, policy)))
                break;
        q.finish();
        sqlite3_set_authorizer(h, nullptr, nullptr);
        return ok;
    }
    const QStringList pieces = splitSqlScript(script);
    for (const QString &piece : pieces)
        if (!allowedAsClient(piece))
            return false;
    // Each statement on its own, as a script runs on SQLite: the first failure stops it and
    // the statements before it stay done.
    for (const QString &piece : pieces) {
        const bool ok = pgRunClient(q, piece, policy, true);
        q.finish();
        if (!ok)
            return false;
    }
    return true;
}

bool ClientSql::allowedAsClient(const QString &sql)
{
    const QString refusal = pgClientStatementRefusal(m_conn.translate(sql));
    if (refusal.isEmpty())
        return true;
    m_conn.fail(QStringLiteral("client statement"), sql, refusal);
    return false;
}

std::unique_ptr<QSqlQuery> ClientSql::open(const QString &sql, const ClientSqlPolicy &policy)
{
    if (!m_conn.GetConnected())
        return nullptr;
    const auto masked = m_conn.maskClientLiterals();
    auto q = std::make_unique<QSqlQuery>(m_conn.database());
    q->setForwardOnly(true);
    bool ok;
    if (m_conn.config().engine == DbEngine::SQLite) {
        sqlite3 *h = sqliteHandleOf(m_conn.database());
        sqlite3_set_authorizer(h, clientAuthorizer, const_cast<ClientSqlPolicy *>(&policy));
        // The statement is prepared (and authorised) here; the time limit also covers the rows
        // the caller reads afterwards.
        ok = runClientStatement(*q, sql, policy);
        sqlite3_set_authorizer(h, nullptr, nullptr);
    } else {
        if (!allowedAsClient(sql))
            return nullptr;
        if (m_pgTableNamesStale && !loadPgTableNames())
            return nullptr;
        // Read whole before the role is left; its columns keep their tables' names, so a packet
        // made from it carries the schema's key flags and lengths.
        ok = pgRunClient(*q, sql, policy, false, [&](bool) {
            const QSqlRecord named = pgClientRecord(*q);
            if (auto *rows = dynamic_cast<PgResultRows *>(const_cast<QSqlResult *>(q->result())))
                rows->setRecord(named);
            return true;
        });
    }
    if (!ok)
        return nullptr;
    return q;
}

bool ClientSql::read(const QString &sql, const ClientSqlPolicy &policy, const ClientRowReader &reader)
{
    if (!m_conn.GetConnected())
        return false;
    const auto masked = m_conn.maskClientLiterals();
    return m_conn.config().engine == DbEngine::SQLite ? sqliteReadClient(sql, policy, reader) : pgReadClient(sql, policy, reader);
}

bool ClientSql::failedRead(const QSqlQuery &q, const QString &sql)
{
    if (!q.lastError().isValid())
        return false;
    m_conn.fail(QStringLiteral("statement"), sql, q.lastError());
    if (m_conn.config().engine == DbEngine::SQLite && m_clock->expired)
        m_conn.setFailureText(stoppedText(m_conn.config().clientStatementTimeoutMs));
    return true;
}

bool ClientSql::sqliteReadClient(const QString &sql, const ClientSqlPolicy &policy, const ClientRowReader &reader)
{
    // The policy stays the authorizer while the rows are read, so a statement the engine
    // prepares again midway (its schema changed) is checked again; the time limit covers the
    // rows as well.
    sqlite3 *h = sqliteHandleOf(m_conn.database());
    sqlite3_set_authorizer(h, clientAuthorizer, const_cast<ClientSqlPolicy *>(&policy));
    const auto restore = qScopeGuard([h] { sqlite3_set_authorizer(h, nullptr, nullptr); });
    QSqlQuery q(m_conn.database());
    q.setForwardOnly(true);
    if (!runClientStatement(q, sql, policy))
        return false;
    try {
        reader(q, q.record());
    } catch (...) {
        q.finish(); // the read transaction ends with the statement
        // A reader that steps the statement itself learns of the time limit as an error of
        // the engine's; it is reported as every statement's time limit is.
        if (!m_clock->expired)
            throw;
        m_conn.fail(QStringLiteral("statement"), sql, QStringLiteral("interrupted"));
        m_conn.setFailureText(stoppedText(m_conn.config().clientStatementTimeoutMs));
        return false;
    }
    const bool ok = !failedRead(q, sql);
    q.finish();
    return ok;
}

bool ClientSql::loadPgTableNames()
{
    QSqlQuery q(m_conn.database());
    if (!m_conn.runStatement(q, QStringLiteral("SELECT oid::bigint, relname FROM pg_class WHERE relnamespace = "
                                        "(SELECT oid FROM pg_namespace WHERE nspname = current_schema())")))
        return false;
    m_pgTableNames.clear();
    while (q.next())
        m_pgTableNames.insert(quint32(q.value(0).toLongLong()), q.value(1).toString());
    m_pgTableNamesStale = false;
    return true;
}

QSqlRecord ClientSql::pgClientRecord(const QSqlQuery &q)
{
    QSqlRecord rec = q.record();
    const QVariant h = q.result()->handle();
    const bool isResult = h.isValid() && (qstrcmp(h.typeName(), "pg_result*") == 0 || qstrcmp(h.typeName(), "PGresult*") == 0);
    const PGresult *result = isResult ? *static_cast<PGresult *const *>(h.constData()) : nullptr;
    if (!result)
        return rec;
    for (int i = 0; i < rec.count() && i < PQnfields(result); ++i) {
        // The column's type as the server names it (smallint and integer read alike otherwise).
        if (rec.field(i).typeID() < 0) {
            QSqlField typed = rec.field(i);
            typed.setSqlType(int(PQftype(result, i)));
            rec.replace(i, typed);
        }
        const Oid table = PQftable(result, i);
        if (table == InvalidOid)
            continue;
        const auto it = m_pgTableNames.constFind(quint32(table));
        if (it == m_pgTableNames.constEnd()) {
            m_pgTableNamesStale = true; // a table made since: known from the next read on
            continue;
        }
        QSqlField f = rec.field(i);
        f.setTableName(*it);
        rec.replace(i, f);
    }
    return rec;
}

bool ClientSql::pgReadClient(const QString &sql, const ClientSqlPolicy &policy, const ClientRowReader &reader)
{
    if (!allowedAsClient(sql))
        return false;
    if (m_pgTableNamesStale && !loadPgTableNames())
        return false;
    // Row by row (single-row mode), as the reader asks for them, inside the role's transaction.
    QSqlQuery q(m_conn.database());
    return pgRunClient(q, sql, policy, true, [&](bool own) {
        try {
            reader(q, pgClientRecord(q));
        } catch (...) {
            endPgRead(m_conn.database(), q.at() != QSql::AfterLastRow);
            q.finish();
            pgLeaveClient(false, own);
            throw;
        }
        const bool ok = !failedRead(q, sql);
        endPgRead(m_conn.database(), false);
        q.finish();
        return ok;
    });
}

