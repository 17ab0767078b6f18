// Tx11AdoConnection over Qt Sql on SQLite and PostgreSQL.
#include "db/tx11adoconnection.h"

#include "core/inifile.h"
#include "core/logfile.h"
#include "db/archiveschema.h"
#include "db/clientsqlpolicy.h"
#include "db/folding.h"
#include "db/sqltext.h"
#include "db/writetransaction.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QThread>

#include <chrono>
#include <cstring>
#include <optional>

Q_LOGGING_CATEGORY(lcDb, "tarvane.db")

// The time limit of client statements on SQLite: the progress handler of the connection stops
// a running statement marked as the client's once the deadline of the last one started passed.
struct ClientClock
{
    sqlite3 *db = nullptr;
    qint64 deadlineMs = 0; // 0: no client statement is timed
    bool expired = false;  // the last client statement was stopped by the limit
};

// The entry of a statement cache used longest ago (each entry counts its last use in `used`).
template<class Hash>
typename Hash::iterator leastRecentlyUsed(Hash &cache)
{
    auto oldest = cache.begin();
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->used < oldest->used)
            oldest = it;
    return oldest;
}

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

// Process-wide state of one archive database: the write lock and the last ids this process
// handed out per (table, field, criteria).
struct IdLockState
{
    QMutex mutex;
    QHash<QString, double> reservedNumbers;
    QHash<QString, QString> reservedTexts;
};

namespace {

QString archiveKey(const DbConfig &c)
{
    return c.engine == DbEngine::SQLite ? QStringLiteral("sqlite:") + QFileInfo(c.database).absoluteFilePath()
                                        : QStringLiteral("pg:%1:%2/%3").arg(c.host).arg(c.port).arg(c.database);
}

} // namespace

std::shared_ptr<IdLockState> idLockStateFor(const DbConfig &c)
{
    static QMutex registryMutex;
    static QHash<QString, std::weak_ptr<IdLockState>> registry;
    QMutexLocker locker(&registryMutex);
    const QString key = archiveKey(c);
    std::shared_ptr<IdLockState> s = registry.value(key).lock();
    if (!s) {
        s = std::make_shared<IdLockState>();
        registry.insert(key, s);
    }
    return s;
}

namespace {

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant v = db.driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(v.constData());
    return nullptr;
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

int clientAuthorizer(void *data, int action, const char *a1, const char *a2, const char *, const char *)
{
    const auto *policy = static_cast<const ClientSqlPolicy *>(data);
    switch (action) {
    case SQLITE_READ:
        return policy->mayRead(QString::fromUtf8(a1), QString::fromUtf8(a2)) ? SQLITE_OK : SQLITE_DENY;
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

QAtomicInteger<quint64> connectionCounter;

PGconn *pgHandle(const QSqlDatabase &db)
{
    const QVariant h = db.driver()->handle();
    // Qt 6 names the type as the compiler spells it (pg_conn*), older versions PGconn*.
    const bool isPg = h.isValid() && (qstrcmp(h.typeName(), "pg_conn*") == 0 || qstrcmp(h.typeName(), "PGconn*") == 0);
    return isPg ? *static_cast<PGconn *const *>(h.constData()) : nullptr;
}

// Ends a row-by-row read on PostgreSQL that its reader left before the end. Whatever the
// server has not sent yet would otherwise all come over the wire first: with cancel it is
// asked to stop (a request that arrives after the statement ended is ignored by the server,
// also before the next statement). What is still on its way is read and dropped.
void endPgRead(const QSqlDatabase &db, bool cancel)
{
    PGconn *pg = pgHandle(db);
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

Tx11AdoConnection::Tx11AdoConnection(const DbConfig &config)
    : m_config(config)
    , m_name(QStringLiteral("tarvane-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
    , m_lock(idLockStateFor(config))
    , m_clock(std::make_unique<ClientClock>())
    , m_pgStatements(std::make_unique<PgStatementCache>())
{
}

Tx11AdoConnection::~Tx11AdoConnection()
{
    Close();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase Tx11AdoConnection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

bool Tx11AdoConnection::Open()
{
    if (GetConnected()) {
        ++m_totalUsers;
        return true;
    }
    QSqlDatabase db = QSqlDatabase::contains(m_name)
                          ? QSqlDatabase::database(m_name, false)
                          : QSqlDatabase::addDatabase(m_config.engine == DbEngine::SQLite ? QStringLiteral("QSQLITE")
                                                                                         : QStringLiteral("QPSQL"),
                                                      m_name);
    db.setDatabaseName(m_config.database);
    if (m_config.engine == DbEngine::PostgreSQL) {
        db.setHostName(m_config.host);
        db.setPort(m_config.port);
        db.setUserName(m_config.user);
        db.setPassword(m_config.password);
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    } else {
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_config.busyTimeoutMs));
    }
    if (!db.open()) {
        fail(QStringLiteral("open"), m_config.database, db.lastError().text());
        return false;
    }
    QSqlQuery q(db);
    if (m_config.engine == DbEngine::SQLite) {
        QString err;
        sqlite3 *h = sqliteHandle(db);
        if (!h || !registerSqliteFolding(h, &err)) {
            fail(QStringLiteral("open"), QStringLiteral("register folding"), err);
            db.close();
            return false;
        }
        sqlite3_busy_timeout(h, m_config.busyTimeoutMs);
        m_clock->db = h;
        m_clock->deadlineMs = 0;
        sqlite3_progress_handler(h, 1000, clientTimeLimit, m_clock.get());
        for (const char *pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=OFF"})
            if (!q.exec(QLatin1String(pragma))) {
                fail(QStringLiteral("open"), QLatin1String(pragma), q.lastError().text());
                db.close();
                return false;
            }
    } else {
        const QString set = QStringLiteral("SET search_path = %1").arg(QLatin1String(PgSearchPath));
        if (!q.exec(set)) {
            fail(QStringLiteral("open"), set, q.lastError().text());
            db.close();
            return false;
        }
    }
    ++m_totalUsers;
    return true;
}

void Tx11AdoConnection::Close()
{
    m_maxQueries.clear();
    m_keptQueries.clear();
    *m_pgStatements = PgStatementCache(); // prepared statements end with the session
    if (!QSqlDatabase::contains(m_name))
        return;
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (db.isOpen()) {
        if (m_inWrite)
            rollback();
        db.close();
        if (m_totalUsers > 0)
            --m_totalUsers;
    }
}

bool Tx11AdoConnection::GetConnected() const
{
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

void Tx11AdoConnection::SetConnected(bool value)
{
    if (value)
        Open();
    else
        Close();
}

QString Tx11AdoConnection::translate(const QString &sql) const
{
    return m_config.engine == DbEngine::PostgreSQL ? bracketsToPgIdentifiers(sql) : addSqlitePrefixRanges(sql);
}

void Tx11AdoConnection::fail(const QString &what, const QString &statement, const QString &driverText)
{
    m_errorMessage = driverText;
    const QString sql = m_clientText ? maskSqlLiterals(statement) : statement;
    LogAdd(QStringLiteral("ERROR: %1 on %2 %3\r\n%4\r\n%5")
               .arg(what, m_config.engineName(), m_config.database, sql, driverText.trimmed()));
    qCDebug(lcDb).noquote() << what << sql << driverText;
}

bool Tx11AdoConnection::runStatement(QSqlQuery &q, const QString &sql)
{
    q.setForwardOnly(true);
    if (!q.exec(translate(sql))) {
        fail(QStringLiteral("statement"), sql, q.lastError().text());
        return false;
    }
    return true;
}

QVariant Tx11AdoConnection::DLookup(const QString &domain, const QString &expr, const QString &criteria)
{
    if (!GetConnected())
        return {};
    QString sql = QStringLiteral("Select ") + expr + QStringLiteral(" From ") + domain;
    if (!criteria.trimmed().isEmpty())
        sql += QStringLiteral(" Where (") + criteria + u')';
    QSqlQuery q(database());
    QVariant result = 0;
    if (runStatement(q, sql) && q.next() && !q.value(0).isNull())
        result = q.value(0);
    return result;
}

int Tx11AdoConnection::DCount(const QString &domain, const QString &criteria)
{
    return DLookup(domain, QStringLiteral("Count (*) As The_Total_Count"), criteria).toInt();
}

QVariant Tx11AdoConnection::DMax(const QString &domain, const QString &field, const QString &criteria)
{
    return DLookup(domain, QStringLiteral("Max (") + field + QStringLiteral(") As The_Max_Value"), criteria);
}

QVariant Tx11AdoConnection::DSum(const QString &domain, const QString &field, const QString &criteria)
{
    const QVariant v = DLookup(domain, QStringLiteral("Sum (") + field + QStringLiteral(") As The_Sum_Amount"), criteria);
    if (v.toString().trimmed().isEmpty())
        return QStringLiteral("0");
    return v;
}

bool Tx11AdoConnection::Exec(const QString &script)
{
    if (!GetConnected())
        return false;
    QSqlQuery q(database());
    for (const QString &piece : splitSqlScript(script))
        if (!runStatement(q, piece))
            return false;
    return true;
}

bool Tx11AdoConnection::execBound(const QString &sql, const QVariantList &values, int *rowsAffected)
{
    if (!GetConnected())
        return false;
    QSqlQuery q(database());
    const QString text = translate(sql);
    if (!q.prepare(text)) {
        fail(QStringLiteral("prepare"), sql, q.lastError().text());
        return false;
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        fail(QStringLiteral("statement"), sql, q.lastError().text());
        return false;
    }
    if (rowsAffected)
        *rowsAffected = q.numRowsAffected();
    return true;
}

QString nextStringKey(const QString &s)
{
    if (s.isEmpty() || !s.back().isDigit() || s.back().unicode() > 127)
        return s + u'1';
    qsizetype start = s.size();
    while (start > 0 && s[start - 1].unicode() >= '0' && s[start - 1].unicode() <= '9')
        --start;
    QString digits = s.mid(start);
    int i = int(digits.size()) - 1;
    while (i >= 0) {
        if (digits[i] == u'9') {
            digits[i] = u'0';
            --i;
        } else {
            digits[i] = QChar(digits[i].unicode() + 1);
            break;
        }
    }
    if (i < 0)
        digits.prepend(u'1');
    return s.left(start) + digits;
}

bool Tx11AdoConnection::isTextColumn(const QString &table, const QString &field, bool *known)
{
    *known = true;
    if (const SchemaTable *t = archiveSchema().table(table))
        if (const SchemaColumn *c = t->column(field)) {
            if (c->type == ColumnType::Blob)
                *known = false;
            return c->isText();
        }
    const QSqlRecord rec = tableRecord(table);
    const int idx = rec.indexOf(m_config.engine == DbEngine::PostgreSQL ? field.toLower() : field);
    if (idx < 0) {
        *known = false;
        return false;
    }
    switch (rec.field(idx).metaType().id()) {
    case QMetaType::QString:
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return false;
    default:
        *known = false;
        return false;
    }
}

QVariant Tx11AdoConnection::nextIdFrom(const QVariant &max, bool text) const
{
    QString m = max.toString();
    if (m.trimmed().isEmpty())
        m = QStringLiteral("0");
    if (text)
        return nextStringKey(m);
    return m.toDouble() + 1.0;
}

QVariant Tx11AdoConnection::GetNextID(const QString &table, const QString &field, const QString &criteria)
{
    if (!GetConnected())
        return {};
    bool known = false;
    const bool text = isTextColumn(table, field, &known);
    if (!known) {
        fail(QStringLiteral("GetNextID"), table + u'.' + field, QStringLiteral("GetNextID error: Unsupported field data type."));
        return {};
    }
    if (m_inWrite)
        return allocate(table, field, criteria, cachedMax(table, field, criteria), text);
    LogAdd(QStringLiteral("WARNING: GetNextID of %1.%2 outside a writing transaction").arg(table, field));
    WriteTransaction tx(*this, WriteTransaction::Report);
    if (!tx.active())
        return {};
    const QVariant next = allocate(table, field, criteria, cachedMax(table, field, criteria), text);
    return next.isValid() && tx.commit() ? next : QVariant();
}

QVariant Tx11AdoConnection::cachedMax(const QString &table, const QString &field, const QString &criteria)
{
    QString sql = QStringLiteral("Select Max (") + field + QStringLiteral(") As The_Max_Value From ") + table;
    if (!criteria.trimmed().isEmpty())
        sql += QStringLiteral(" Where (") + criteria + u')';
    std::shared_ptr<QSqlQuery> q = m_maxQueries.value(sql);
    if (!q) {
        if (m_maxQueries.size() >= 64)
            m_maxQueries.clear();
        q = std::make_shared<QSqlQuery>(database());
        q->setForwardOnly(true);
        if (!q->prepare(translate(sql))) {
            fail(QStringLiteral("statement"), sql, q->lastError().text());
            return 0;
        }
        m_maxQueries.insert(sql, q);
    }
    QVariant result = 0;
    if (!q->exec()) {
        fail(QStringLiteral("statement"), sql, q->lastError().text());
        m_maxQueries.remove(sql);
        return result;
    }
    if (q->next() && !q->value(0).isNull())
        result = q->value(0);
    q->finish(); // never keep a read open between calls
    return result;
}

QVariant Tx11AdoConnection::reserveNextID(const QString &table, const QString &field, const QString &criteria,
                                          const ClientSqlPolicy *policy)
{
    if (!GetConnected())
        return {};
    bool known = false;
    const bool text = isTextColumn(table, field, &known);
    if (!known) {
        fail(QStringLiteral("Get_Next_ID"), table + u'.' + field, QStringLiteral("GetNextID error: Unsupported field data type."));
        return {};
    }
    QVariant max;
    if (policy) {
        // The client's names and criteria, read as its SQL under its time limit and before the
        // writing transaction: a value handed out meanwhile is in the allocator's table.
        QString sql = QStringLiteral("Select Max (") + field + QStringLiteral(") As The_Max_Value From ") + table;
        if (!criteria.trimmed().isEmpty())
            sql += QStringLiteral(" Where (") + criteria + u')';
        auto q = openAsClient(sql, *policy);
        if (!q)
            return {};
        max = q->next() ? q->value(0) : QVariant();
    }
    std::optional<WriteTransaction> tx; // joins the caller's writing transaction when one is open
    if (!m_inWrite) {
        tx.emplace(*this, WriteTransaction::Report);
        if (!tx->active())
            return {};
    }
    if (!policy)
        max = cachedMax(table, field, criteria);
    const QVariant next = allocate(table, field, criteria, max, text);
    if (!tx)
        return next;
    return next.isValid() && tx->commit() ? next : QVariant();
}

namespace {

// Order of string keys as the allocator counts them: the same text before the trailing digits
// compares by the number those digits make, anything else as plain text.
bool keyBefore(const QString &a, const QString &b)
{
    auto split = [](const QString &s, QString *digits) {
        qsizetype start = s.size();
        while (start > 0 && s[start - 1].unicode() >= '0' && s[start - 1].unicode() <= '9')
            --start;
        QString d = s.mid(start);
        while (d.size() > 1 && d.front() == u'0')
            d.remove(0, 1);
        *digits = d;
        return s.left(start);
    };
    QString da, db;
    const QString pa = split(a, &da), pb = split(b, &db);
    if (pa != pb || da.isEmpty() || db.isEmpty())
        return a < b;
    if (da.size() != db.size())
        return da.size() < db.size();
    return da < db;
}

} // namespace

bool Tx11AdoConnection::hasAllocatorTable()
{
    if (!m_allocatorTable)
        m_allocatorTable = !tableRecord(QLatin1String(AllocatorTable)).isEmpty();
    return m_allocatorTable;
}

QVariant Tx11AdoConnection::allocate(const QString &table, const QString &field, const QString &criteria,
                                     const QVariant &max, bool text)
{
    const QString c = criteria.trimmed();
    const QString key = table.toLower() + u'\x1f' + field.toLower() + u'\x1f' + c;
    QVariant next = nextIdFrom(max, text);
    // The values this process handed out: the floor while an archive still lacks the table.
    const QVariant given = text ? QVariant(m_lock->reservedTexts.value(key)) : QVariant(m_lock->reservedNumbers.value(key, -1e300));
    QVariant stored;
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
    const bool persistent = hasAllocatorTable();
    if (persistent) {
        // The row first exists, then is read locked (PostgreSQL: a second server waits here for
        // the first one's transaction and then reads its value).
        if (!execBound(QStringLiteral("INSERT INTO Id_Allocator (Alloc_key, Table_name, Field_name, Criteria, Last_value) "
                                      "VALUES (?, ?, ?, ?, NULL) ON CONFLICT (Alloc_key) DO NOTHING"),
                       {hash, table.left(128), field.left(128), c}))
            return {};
        QSqlQuery q(database());
        q.setForwardOnly(true);
        const QString sql = QStringLiteral("SELECT Last_value FROM Id_Allocator WHERE Alloc_key = ?")
                            + (m_config.engine == DbEngine::PostgreSQL ? QStringLiteral(" FOR UPDATE") : QString());
        q.prepare(sql);
        q.addBindValue(hash);
        if (!q.exec()) {
            fail(QStringLiteral("statement"), sql, q.lastError().text());
            return {};
        }
        if (q.next())
            stored = q.value(0);
    }
    if (m_inWrite && !m_reservedInWrite.contains(key))
        m_reservedInWrite.insert(key, text ? (m_lock->reservedTexts.contains(key) ? given : QVariant())
                                           : (m_lock->reservedNumbers.contains(key) ? given : QVariant()));
    if (text) {
        QString candidate = next.toString();
        for (const QString &last : {given.toString(), stored.toString()})
            if (!last.isEmpty() && !keyBefore(last, candidate))
                candidate = nextStringKey(last);
        next = candidate;
        m_lock->reservedTexts.insert(key, candidate);
    } else {
        double n = next.toDouble();
        bool ok = false;
        const double last = stored.toString().toDouble(&ok);
        if (ok && last >= n)
            n = last + 1.0;
        if (given.toDouble() >= n)
            n = given.toDouble() + 1.0;
        next = n;
        m_lock->reservedNumbers.insert(key, n);
    }
    if (persistent
        && !execBound(QStringLiteral("UPDATE Id_Allocator SET Last_value = ? WHERE Alloc_key = ?"),
                      {text ? next.toString() : QString::number(next.toDouble(), 'g', 17), hash}))
        return {};
    return next;
}

std::unique_ptr<QSqlQuery> Tx11AdoConnection::OpenRecordSet(const QString &sql, bool readOnly)
{
    Q_UNUSED(readOnly) // results are copies; writes go through statements
    if (!GetConnected())
        return nullptr;
    auto q = std::make_unique<QSqlQuery>(database());
    q->setForwardOnly(true);
    if (!q->exec(translate(sql))) {
        fail(QStringLiteral("OpenRecordSet"), sql, q->lastError().text());
        m_errorMessage = q->lastError().text() + u'\n' + sql;
        return nullptr;
    }
    return q;
}

QVariant Tx11AdoConnection::ReadSetting(int id, const QVariant &defaultValue)
{
    QVariant result = defaultValue;
    if (!GetConnected())
        return result;
    QSqlQuery q(database());
    q.prepare(translate(QStringLiteral("Select [Setting_value] From [%1] Where [Setting_id] = ? "
                                       "Order By [Dept_ID], [User_ID]").arg(m_settingsTable)));
    q.addBindValue(id);
    if (!q.exec()) {
        fail(QStringLiteral("ReadSetting"), QString::number(id), q.lastError().text());
        return result;
    }
    if (q.next())
        result = q.value(0);
    else
        SaveSetting(id, QString(), defaultValue);
    if (result.isNull() || result.toString().isEmpty())
        return defaultValue;
    return result;
}

void Tx11AdoConnection::SaveSetting(int id, const QString &name, const QVariant &value)
{
    if (!GetConnected())
        return;
    const QString text = SettingText(value);
    int n = 0;
    const QString upd = QStringLiteral("Update [%1] Set [Setting_value] = ?, "
                                       "[Setting_name] = Case When [Setting_name] Is Null Or [Setting_name] = '' "
                                       "Then ? Else [Setting_name] End Where [Setting_id] = ?")
                            .arg(m_settingsTable);
    if (!execBound(upd, {text, name, id}, &n))
        return;
    if (n == 0)
        execBound(QStringLiteral("Insert Into [%1] ([Setting_id], [Setting_name], [Setting_value]) Values (?, ?, ?)")
                      .arg(m_settingsTable),
                  {id, name, text});
}

bool Tx11AdoConnection::beginWrite()
{
    if (!GetConnected() || m_inWrite)
        return false;
    m_lock->mutex.lock();
    QSqlQuery q(database());
    bool ok;
    if (m_config.engine == DbEngine::SQLite) {
        ok = runStatement(q, QStringLiteral("BEGIN IMMEDIATE"));
    } else {
        // Advisory locks belong to one database: the key need not name the server, and every
        // server of the archive, however it names the host, takes the same one.
        const qint64 key = qint64(qHash(QStringLiteral("tarvane-write:") + m_config.database, 0x7a72) & 0x7fffffff);
        ok = runStatement(q, QStringLiteral("BEGIN"));
        if (ok && !runStatement(q, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(key))) {
            runStatement(q, QStringLiteral("ROLLBACK"));
            ok = false;
        }
    }
    if (!ok) {
        m_lock->mutex.unlock();
        return false;
    }
    m_inWrite = true;
    return true;
}

bool Tx11AdoConnection::commit()
{
    if (!m_inWrite)
        return false;
    QSqlQuery q(database());
    const bool ok = runStatement(q, QStringLiteral("COMMIT"));
    if (!ok)
        runStatement(q, QStringLiteral("ROLLBACK"));
    forgetReservations(!ok);
    m_inWrite = false;
    m_lock->mutex.unlock();
    return ok;
}

void Tx11AdoConnection::rollback()
{
    if (!m_inWrite)
        return;
    QSqlQuery q(database());
    runStatement(q, QStringLiteral("ROLLBACK"));
    forgetReservations(true);
    m_inWrite = false;
    m_lock->mutex.unlock();
}

void Tx11AdoConnection::forgetReservations(bool giveBack)
{
    // Called under the archive's write lock, so no other connection of this process reserved
    // the same keys meanwhile.
    if (giveBack) {
        for (auto it = m_reservedInWrite.cbegin(); it != m_reservedInWrite.cend(); ++it) {
            const bool textKey = m_lock->reservedTexts.contains(it.key());
            if (!it.value().isValid()) {
                m_lock->reservedTexts.remove(it.key());
                m_lock->reservedNumbers.remove(it.key());
            } else if (textKey) {
                m_lock->reservedTexts.insert(it.key(), it.value().toString());
            } else {
                m_lock->reservedNumbers.insert(it.key(), it.value().toDouble());
            }
        }
    }
    m_reservedInWrite.clear();
}

QString Tx11AdoConnection::pgRoleName(const ClientSqlPolicy &policy) const
{
    const QByteArray h = QCryptographicHash::hash(policy.name().toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return pgRolePrefix(m_config) + QString::fromLatin1(h);
}

bool Tx11AdoConnection::installClientPolicy(const ClientSqlPolicy &policy)
{
    if (!GetConnected())
        return false;
    if (m_config.engine == DbEngine::SQLite)
        return true;
    const QString role = pgRoleName(policy);
    QSqlQuery q(database());
    if (!runStatement(q, QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = '%1'").arg(role)))
        return false;
    QStringList script;
    if (!q.next())
        script << QStringLiteral("CREATE ROLE %1 NOLOGIN NOINHERIT").arg(role)
               << QStringLiteral("GRANT %1 TO CURRENT_USER").arg(role);
    script << QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA tarvane FROM %1").arg(role)
           << QStringLiteral("GRANT USAGE ON SCHEMA tarvane TO %1").arg(role);
    if (!runStatement(q, QStringLiteral("SELECT table_name FROM information_schema.tables "
                                        "WHERE table_schema = 'tarvane' AND table_type = 'BASE TABLE'")))
        return false;
    QStringList tables;
    while (q.next())
        tables << q.value(0).toString();
    for (const QString &t : tables) {
        const QString qt = u'"' + QString(t).replace(u'"', QLatin1String("\"\"")) + u'"';
        // Column privileges replace table privileges, so revoke the column ones left from before.
        if (!runStatement(q, QStringLiteral("SELECT column_name FROM information_schema.columns "
                                            "WHERE table_schema = 'tarvane' AND table_name = '%1'")
                                 .arg(QString(t).replace(u'\'', QLatin1String("''")))))
            return false;
        QStringList cols, readable, columnNames;
        while (q.next()) {
            const QString c = q.value(0).toString();
            columnNames << c;
            cols << u'"' + QString(c).replace(u'"', QLatin1String("\"\"")) + u'"';
            if (policy.mayRead(t, c))
                readable << cols.last();
        }
        if (!cols.isEmpty())
            script << QStringLiteral("REVOKE ALL (%1) ON %2 FROM %3").arg(cols.join(u','), qt, role);
        if (!policy.mayRead(t))
            continue;
        if (policy.hasHiddenColumns(t)) {
            if (!readable.isEmpty())
                script << QStringLiteral("GRANT SELECT (%1) ON %2 TO %3").arg(readable.join(u','), qt, role);
        } else {
            script << QStringLiteral("GRANT SELECT ON %1 TO %2").arg(qt, role);
        }
        if (!policy.mayWrite(t))
            continue;
        if (policy.mayInsertDelete(t))
            script << QStringLiteral("GRANT INSERT, DELETE ON %1 TO %2").arg(qt, role);
        if (!policy.hasColumnLimits(t)) {
            script << QStringLiteral("GRANT UPDATE ON %1 TO %2").arg(qt, role);
            continue;
        }
        // The schema's list: an update reaches only the columns the policy lets clients write.
        QStringList writable;
        for (const QString &c : columnNames)
            if (policy.mayUpdate(t, c))
                writable << u'"' + QString(c).replace(u'"', QLatin1String("\"\"")) + u'"';
        if (!writable.isEmpty())
            script << QStringLiteral("GRANT UPDATE (%1) ON %2 TO %3").arg(writable.join(u','), qt, role);
    }
    for (const QString &s : script)
        if (!runStatement(q, s))
            return false;
    return true;
}

void Tx11AdoConnection::armClientClock()
{
    m_clock->expired = false;
    m_clock->deadlineMs = m_config.clientStatementTimeoutMs > 0 ? steadyMs() + m_config.clientStatementTimeoutMs : 0;
}

bool Tx11AdoConnection::runClientStatement(QSqlQuery &q, const QString &sql)
{
    QString text = translate(sql);
    if (m_config.engine == DbEngine::SQLite) {
        text.prepend(QLatin1String(kClientMarker));
        armClientClock();
    }
    if (!q.exec(text)) {
        fail(QStringLiteral("statement"), sql, q.lastError().text());
        if (m_config.engine == DbEngine::SQLite && m_clock->expired)
            m_errorMessage = QStringLiteral("The statement ran longer than %1 ms and was stopped.")
                                 .arg(m_config.clientStatementTimeoutMs);
        return false;
    }
    return true;
}

bool Tx11AdoConnection::runScriptAtOnce(const QStringList &statements)
{
    // Our own statements only (no client text): sent as one simple-protocol message, which runs
    // them in order and stops at the first failure.
    QSqlQuery q(database());
    q.setForwardOnly(false); // PQexec: a forward-only query would read only the first result
    const QString script = statements.join(QStringLiteral("; "));
    if (!q.exec(script)) {
        fail(QStringLiteral("statement"), script, q.lastError().text());
        return false;
    }
    return true;
}

bool Tx11AdoConnection::pgEnterClient(const ClientSqlPolicy &policy, bool *ownTransaction)
{
    // A role's own settings are not applied by SET ROLE: the time limit is set here, local to
    // a transaction of the statement's own, or to a savepoint inside the server's transaction
    // (where rolling back to it also keeps a failure the statement's own, as on SQLite). The
    // values are ours, so the preamble goes in one round trip; the client's statement follows
    // on its own.
    *ownTransaction = !m_inWrite;
    QStringList script;
    for (const QString &name : std::as_const(m_pgStatements->dropLater))
        script << QStringLiteral("DEALLOCATE ") + name;
    m_pgStatements->dropLater.clear();
    script << (*ownTransaction ? QStringLiteral("BEGIN") : QStringLiteral("SAVEPOINT tarvane_client"));
    if (m_config.clientStatementTimeoutMs > 0)
        script << QStringLiteral("SET LOCAL statement_timeout = %1").arg(m_config.clientStatementTimeoutMs);
    script << QStringLiteral("SET LOCAL ROLE %1").arg(pgRoleName(policy));
    const bool ok = runScriptAtOnce(script);
    if (!ok)
        pgLeaveClient(false, *ownTransaction);
    return ok;
}

bool Tx11AdoConnection::pgLeaveClient(bool ok, bool ownTransaction)
{
    const QString error = m_errorMessage; // the statement's failure is what the caller reports
    if (ownTransaction) {
        if (ok && runScriptAtOnce({QStringLiteral("COMMIT")}))
            return true;
        runScriptAtOnce({QStringLiteral("ROLLBACK")});
        if (!ok)
            m_errorMessage = error;
        return false;
    }
    const QString release = QStringLiteral("RELEASE SAVEPOINT tarvane_client");
    const bool restored = ok ? runScriptAtOnce({QStringLiteral("RESET ROLE"), QStringLiteral("SET LOCAL statement_timeout TO DEFAULT"), release})
                             : runScriptAtOnce({QStringLiteral("ROLLBACK TO SAVEPOINT tarvane_client"), release});
    if (!restored) {
        rollback();
        return false;
    }
    if (!ok)
        m_errorMessage = error;
    return ok;
}

bool Tx11AdoConnection::pgPrepare(const QString &text, QString *name)
{
    // Through the extended protocol: the server itself refuses a text of more than one
    // statement there. The connection is idle (the preamble's result has been read).
    PgStatementCache &cache = *m_pgStatements;
    if (cache.prepared.size() >= PgStatementCache::Capacity) {
        const auto oldest = leastRecentlyUsed(cache.prepared);
        cache.dropLater << oldest->name;
        cache.prepared.erase(oldest);
    }
    PGconn *pg = pgHandle(database());
    if (!pg)
        return false;
    *name = QStringLiteral("tvs_%1").arg(++cache.nextName);
    PGresult *r = PQprepare(pg, name->toLatin1().constData(), text.toUtf8().constData(), 0, nullptr);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (ok)
        cache.prepared.insert(text, {*name, ++cache.clock});
    return ok;
}

bool Tx11AdoConnection::pgClientStatement(QSqlQuery &q, const QString &sql, bool plainOnly, bool *retry)
{
    *retry = false;
    PgStatementCache &cache = *m_pgStatements;
    const QString text = translate(sql);
    QString name;
    if (!plainOnly) {
        const auto it = cache.prepared.find(text);
        if (it != cache.prepared.end()) {
            it->used = ++cache.clock;
            name = it->name;
        } else if (cache.seen.contains(qHash(text))) {
            if (!pgPrepare(text, &name)) {
                // Its error comes from the plain run that follows, worded as every client
                // statement's; the aborted transaction is rolled back first.
                *retry = true;
                return false;
            }
            cache.seen.remove(qHash(text));
        } else {
            if (cache.seen.size() >= PgStatementCache::SeenCapacity)
                cache.seen.clear();
            cache.seen.insert(qHash(text));
        }
    }
    if (name.isEmpty())
        return runClientStatement(q, sql);
    if (q.exec(QStringLiteral("EXECUTE ") + name))
        return true;
    fail(QStringLiteral("statement"), sql, q.lastError().text());
    cache.prepared.remove(text);
    cache.dropLater << name;
    // "cached plan must not change result type": a table it reads gained or lost columns since.
    *retry = q.lastError().nativeErrorCode() == QLatin1String("0A000");
    return false;
}

bool Tx11AdoConnection::pgRunClient(QSqlQuery &q, const QString &sql, const ClientSqlPolicy &policy,
                                     const std::function<bool(bool ownTransaction)> &whileInRole)
{
    bool plainOnly = false;
    for (;;) {
        bool own = false;
        if (!pgEnterClient(policy, &own))
            return false;
        bool retry = false;
        bool ok = pgClientStatement(q, sql, plainOnly, &retry);
        if (ok && whileInRole)
            ok = whileInRole(own);
        else if (q.isForwardOnly())
            q.finish(); // a row-by-row read would end with the role anyway
        const bool left = pgLeaveClient(ok, own);
        if (ok)
            return left;
        // Once more as plain text; never when the server's transaction went with the failure.
        if (!retry || plainOnly || (!own && !m_inWrite))
            return false;
        plainOnly = true;
    }
}

bool Tx11AdoConnection::execAsClient(const QString &script, const ClientSqlPolicy &policy)
{
    if (!GetConnected())
        return false;
    const QScopedValueRollback<bool> masked(m_clientText, true);
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (m_config.engine == DbEngine::SQLite) {
        sqlite3 *h = sqliteHandle(database());
        sqlite3_set_authorizer(h, clientAuthorizer, const_cast<ClientSqlPolicy *>(&policy));
        bool ok = true;
        for (const QString &piece : splitSqlScript(script))
            if (!(ok = runClientStatement(q, piece)))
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
        const bool ok = pgRunClient(q, piece, policy);
        q.finish();
        if (!ok)
            return false;
    }
    return true;
}

bool Tx11AdoConnection::allowedAsClient(const QString &sql)
{
    const QString refusal = pgClientStatementRefusal(translate(sql));
    if (refusal.isEmpty())
        return true;
    fail(QStringLiteral("client statement"), sql, refusal);
    return false;
}

std::unique_ptr<QSqlQuery> Tx11AdoConnection::openAsClient(const QString &sql, const ClientSqlPolicy &policy)
{
    if (!GetConnected())
        return nullptr;
    const QScopedValueRollback<bool> masked(m_clientText, true);
    auto q = std::make_unique<QSqlQuery>(database());
    q->setForwardOnly(true);
    bool ok;
    if (m_config.engine == DbEngine::SQLite) {
        sqlite3 *h = sqliteHandle(database());
        sqlite3_set_authorizer(h, clientAuthorizer, const_cast<ClientSqlPolicy *>(&policy));
        // The statement is prepared (and authorised) here; the time limit also covers the rows
        // the caller reads afterwards.
        ok = runClientStatement(*q, sql);
        sqlite3_set_authorizer(h, nullptr, nullptr);
    } else {
        if (!allowedAsClient(sql))
            return nullptr;
        // A forward-only result is read row by row from the server, and leaving the role
        // afterwards would end it after the first row: fetch the whole result during exec().
        q->setForwardOnly(false);
        ok = pgRunClient(*q, sql, policy);
    }
    if (!ok)
        return nullptr;
    return q;
}

bool Tx11AdoConnection::readAsClient(const QString &sql, const ClientSqlPolicy &policy, const ClientRowReader &reader)
{
    if (!GetConnected())
        return false;
    const QScopedValueRollback<bool> masked(m_clientText, true);
    return m_config.engine == DbEngine::SQLite ? sqliteReadClient(sql, policy, reader) : pgReadClient(sql, policy, reader);
}

bool Tx11AdoConnection::failedRead(const QSqlQuery &q, const QString &sql)
{
    if (!q.lastError().isValid())
        return false;
    fail(QStringLiteral("statement"), sql, q.lastError().text());
    if (m_config.engine == DbEngine::SQLite && m_clock->expired)
        m_errorMessage = QStringLiteral("The statement ran longer than %1 ms and was stopped.")
                             .arg(m_config.clientStatementTimeoutMs);
    return true;
}

bool Tx11AdoConnection::sqliteReadClient(const QString &sql, const ClientSqlPolicy &policy, const ClientRowReader &reader)
{
    // The policy stays the authorizer while the rows are read, so a statement the engine
    // prepares again midway (its schema changed) is checked again; the time limit covers the
    // rows as well.
    sqlite3 *h = sqliteHandle(database());
    sqlite3_set_authorizer(h, clientAuthorizer, const_cast<ClientSqlPolicy *>(&policy));
    const auto restore = qScopeGuard([h] { sqlite3_set_authorizer(h, nullptr, nullptr); });
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!runClientStatement(q, sql))
        return false;
    try {
        reader(q, q.record());
    } catch (...) {
        q.finish(); // the read transaction ends with the statement
        // A reader that steps the statement itself learns of the time limit as an error of
        // the engine's; it is reported as every statement's time limit is.
        if (!m_clock->expired)
            throw;
        fail(QStringLiteral("statement"), sql, QStringLiteral("interrupted"));
        m_errorMessage = QStringLiteral("The statement ran longer than %1 ms and was stopped.")
                             .arg(m_config.clientStatementTimeoutMs);
        return false;
    }
    const bool ok = !failedRead(q, sql);
    q.finish();
    return ok;
}

bool Tx11AdoConnection::loadPgTableNames()
{
    QSqlQuery q(database());
    if (!runStatement(q, QStringLiteral("SELECT oid::bigint, relname FROM pg_class WHERE relnamespace = "
                                        "(SELECT oid FROM pg_namespace WHERE nspname = current_schema())")))
        return false;
    m_pgTableNames.clear();
    while (q.next())
        m_pgTableNames.insert(quint32(q.value(0).toLongLong()), q.value(1).toString());
    m_pgTableNamesStale = false;
    return true;
}

QSqlRecord Tx11AdoConnection::pgClientRecord(const QSqlQuery &q)
{
    QSqlRecord rec = q.record();
    const QVariant h = q.result()->handle();
    const bool isResult = h.isValid() && (qstrcmp(h.typeName(), "pg_result*") == 0 || qstrcmp(h.typeName(), "PGresult*") == 0);
    const PGresult *result = isResult ? *static_cast<PGresult *const *>(h.constData()) : nullptr;
    if (!result)
        return rec;
    for (int i = 0; i < rec.count() && i < PQnfields(result); ++i) {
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

bool Tx11AdoConnection::pgReadClient(const QString &sql, const ClientSqlPolicy &policy, const ClientRowReader &reader)
{
    if (!allowedAsClient(sql))
        return false;
    if (m_pgTableNamesStale && !loadPgTableNames())
        return false;
    // Forward-only: the driver reads the result a row at a time (single-row mode) as the reader
    // asks for them, inside the role's transaction.
    QSqlQuery q(database());
    q.setForwardOnly(true);
    return pgRunClient(q, sql, policy, [&](bool own) {
        try {
            reader(q, pgClientRecord(q));
        } catch (...) {
            endPgRead(database(), q.at() != QSql::AfterLastRow);
            q.finish();
            pgLeaveClient(false, own);
            throw;
        }
        const bool ok = !failedRead(q, sql);
        endPgRead(database(), false);
        q.finish();
        return ok;
    });
}

std::shared_ptr<QSqlQuery> Tx11AdoConnection::keptQuery(const QString &text)
{
    if (m_config.engine != DbEngine::PostgreSQL || !GetConnected())
        return nullptr;
    if (auto it = m_keptQueries.find(text); it != m_keptQueries.end()) {
        it->used = ++m_keptClock;
        return it->query;
    }
    // A prepared "SELECT *" fails once its table gains or loses columns ("cached plan must not
    // change result type"), which inside a transaction would take the transaction with it.
    if (QString(text).remove(QLatin1String("(*)")).contains(u'*'))
        return nullptr;
    if (m_keptQueries.size() >= 128)
        m_keptQueries.erase(leastRecentlyUsed(m_keptQueries));
    auto q = std::make_shared<QSqlQuery>(database());
    q->setForwardOnly(true);
    if (!q->prepare(text))
        return nullptr; // the caller's own prepare reports the failure
    m_keptQueries.insert(text, {q, ++m_keptClock});
    return q;
}

void Tx11AdoConnection::dropKeptQuery(const QString &text)
{
    m_keptQueries.remove(text);
}

QSqlRecord Tx11AdoConnection::tableRecord(const QString &table)
{
    // The PostgreSQL driver pastes the name into the text of its catalogue query unescaped, and
    // names may come from clients: only a plain name is looked up.
    QString name = table.trimmed();
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    if (!isPlainIdentifier(name))
        return QSqlRecord();
    return database().record(m_config.engine == DbEngine::PostgreSQL ? name.toLower() : name);
}

QStringList Tx11AdoConnection::fieldNames(const QString &table)
{
    QStringList names;
    if (!GetConnected())
        return names;
    const QSqlRecord rec = tableRecord(table);
    for (int i = 0; i < rec.count(); ++i)
        names << rec.fieldName(i);
    return names;
}

QString pgRolePrefix(const DbConfig &config)
{
    // Roles belong to the whole server, so their names carry the archive they serve.
    const QByteArray h = QCryptographicHash::hash(archiveKey(config).toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return QStringLiteral("tvc_") + QString::fromLatin1(h) + u'_';
}

bool FieldExistsInTable(Tx11AdoConnection &conn, const QString &table, const QString &field)
{
    // PostgreSQL folds unquoted names to lower case, so there the comparison ignores case.
    const Qt::CaseSensitivity cs = conn.engine() == DbEngine::PostgreSQL ? Qt::CaseInsensitive : Qt::CaseSensitive;
    return conn.fieldNames(table).contains(field, cs);
}
