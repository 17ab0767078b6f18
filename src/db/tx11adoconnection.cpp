// Tx11AdoConnection over Qt Sql on SQLite and PostgreSQL.
#include "db/tx11adoconnection.h"

#include "db/allocatorconnection.h"
#include "db/archivelock.h"

#include "core/inifile.h"
#include "core/language.h"
#include "core/logfile.h"
#include "db/archiveschema.h"
#include "db/boundsql.h"
#include "db/clientsqlpolicy.h"
#include "db/enginesql.h"
#include "db/failedstatement.h"
#include "db/clientsql.h"
#include "db/folding.h"
#include "db/pgresultrows.h"
#include "db/sqlitewal.h"
#include "db/sqltext.h"
#include "db/statementcache.h"
#include "db/writetransaction.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QMap>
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
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

#include <poll.h>
#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcDb, "tarvane.db")

// SQLite: the process's one connection for writing transactions. SQLite drops a connection's
// whole page cache whenever it finds the log changed by another connection, so writers on
// connections of their own read every page they touch again (3-4 times slower with 8 sessions
// than with one); commits of the one writing connection keep its cache.
//
// A session's connection moves to it for its writing transaction, under IdLockState::mutex, and
// back at the end (Tx11AdoConnection::enterWriter/leaveWriter), with the writer's statement
// caches. Qt lets only the thread that opened a QSqlDatabase look it up by name, so the writer is
// held as a value here and used from whichever session thread holds the mutex: Qt's SQLite
// driver and SQLite's connection are then used by one thread at a time, the mutex ordering them
// (the mutex is what makes this safe, so nothing of the writer is touched without it). A
// statement made on it therefore ends within the transaction (a debug build checks it).
// The file at the archive's path, as stat() saw it.
struct SqliteFileId
{
    bool found = false;
    dev_t device = 0;
    ino_t inode = 0;

    explicit SqliteFileId(const QString &path)
    {
        struct stat file{};
        found = ::stat(QFile::encodeName(path).constData(), &file) == 0;
        device = file.st_dev;
        inode = file.st_ino;
    }
};

struct SqliteWriter
{
    QString name;
    QSqlDatabase db;
    sqlite3 *handle = nullptr;
    dev_t device = 0; // the file it opened: a file made anew at the path is opened anew
    ino_t inode = 0;
    QHash<QString, std::shared_ptr<QSqlQuery>> maxQueries;
    QHash<QString, Tx11AdoConnection::KeptQuery> keptQueries;
    quint64 keptClock = 0;

    ~SqliteWriter()
    {
        maxQueries.clear();
        keptQueries.clear();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
};

// Process-wide state of one archive database: SQLite's write lock, the last ids this process
// handed out per (table, field, criteria) and PostgreSQL's allocator connection.
struct IdLockState
{
    QMutex mutex;      // SQLite's one writer of this process
    QMutex valuesLock; // the two tables below (PostgreSQL's writers run side by side)
    QHash<QString, double> reservedNumbers;
    QHash<QString, QString> reservedTexts;
    std::once_flag allocatorMade;
    std::unique_ptr<AllocatorConnection> allocator;
    std::once_flag checkpointerMade;
    std::unique_ptr<SqliteCheckpointer> checkpointer; // SQLite's checkpoints beside the writers
    // Under mutex. Closed before the checkpointer, whose hook it carries.
    std::unique_ptr<SqliteWriter> writer;
    bool writerFailed = false; // could not be opened: writers stay on their own connections
    // PostgreSQL: when a connection of this process first found the database not answering at
    // all (steady clock, milliseconds; 0 while it answers).
    std::atomic<qint64> silentSince{0};
};

namespace {

std::atomic<PQnoticeReceiver> g_libpqReceiver{nullptr};
QMutex g_endingLock;
QSet<const PGconn *> g_ending; // connections whose server sent a FATAL outside a statement

// A FATAL message outside a statement (the server's administrator ended the session: a restart,
// a fail-over, pg_terminate_backend) comes before the socket closes; noted here (arg: the
// connection), the next call makes the connection again without waiting for the close. The
// message goes on to libpq's own receiver.
void noteServerEnding(void *arg, const PGresult *res)
{
    const char *severity = PQresultErrorField(res, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity && (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0)) {
        QMutexLocker lock(&g_endingLock);
        g_ending.insert(static_cast<const PGconn *>(arg));
    }
    if (const PQnoticeReceiver next = g_libpqReceiver.load())
        next(nullptr, res);
}

// Whether the server ended pg's session; forgets it.
bool takeServerEnding(const PGconn *pg)
{
    QMutexLocker lock(&g_endingLock);
    return g_ending.remove(pg);
}

// The name Qt's driver opens an SQLite archive by: a URI naming the VFS that writes a commit's
// log frames in one call (db/sqlitewal.h), or the path itself where that VFS is missing.
QString sqliteOpenName(const QString &path)
{
    const char *vfs = sqliteWalVfs();
    if (!vfs || path.isEmpty() || path.startsWith(u':'))
        return path;
    QString absolute = QFileInfo(path).absoluteFilePath();
    if (!absolute.startsWith(u'/'))
        absolute.prepend(u'/'); // a drive letter: file:///C:/...
    return QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(absolute, "/:"))
           + QStringLiteral("?vfs=") + QLatin1String(vfs);
}

// The set-up every SQLite connection of the server gets (a session's and the writer): the
// archive's folding, the busy timeout, the checkpointer's hook and the durability pragmas.
// Empty when done, else the failing step and (*error) the text.
// SQLite keeps allocation counts (sqlite3_memory_used, the soft heap limit) under one mutex of
// the process that every allocation of every connection takes: sessions reading side by side
// and the one writer queue on it. Nothing here reads those counts. It can only be switched off
// before SQLite initialises, hence at load.
[[maybe_unused]] const int sqliteCountsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

QString setUpSqlite(QSqlDatabase &db, const DbConfig &config, IdLockState &state, bool walVfs, QString *error)
{
    sqlite3 *h = sqliteHandleOf(db);
    if (!h || !registerSqliteFolding(h, error))
        return QStringLiteral("register folding");
    sqlite3_busy_timeout(h, config.busyTimeoutMs);
    if (walVfs) {
        std::call_once(state.checkpointerMade, [&] {
            state.checkpointer = std::make_unique<SqliteCheckpointer>(QFileInfo(config.database).absoluteFilePath());
        });
        state.checkpointer->attach(h);
    }
    QSqlQuery q(db);
    for (const char *pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=OFF"})
        if (!q.exec(QLatin1String(pragma))) {
            *error = q.lastError().text();
            return QLatin1String(pragma);
        }
    return QString();
}

// Opens db on SQLite as the server does; empty when done, else the failing step and the text.
QString openSqlite(QSqlDatabase &db, const DbConfig &config, IdLockState &state, QString *error)
{
    const QString openName = sqliteOpenName(config.database);
    db.setDatabaseName(openName);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(config.busyTimeoutMs)
                         + (openName != config.database ? QStringLiteral(";QSQLITE_OPEN_URI") : QString()));
    if (!db.open()) {
        *error = db.lastError().text();
        return QStringLiteral("open");
    }
    const QString step = setUpSqlite(db, config, state, openName != config.database, error);
    if (!step.isEmpty())
        db.close();
    return step;
}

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

QAtomicInteger<quint64> connectionCounter;

} // namespace

sqlite3 *sqliteHandleOf(const QSqlDatabase &db)
{
    const QVariant v = db.driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(v.constData());
    return nullptr;
}

PGconn *pgHandleOf(const QSqlDatabase &db)
{
    const QVariant h = db.driver()->handle();
    // Qt 6 names the type as the compiler spells it (pg_conn*), older versions PGconn*.
    const bool isPg = h.isValid() && (qstrcmp(h.typeName(), "pg_conn*") == 0 || qstrcmp(h.typeName(), "PGconn*") == 0);
    return isPg ? *static_cast<PGconn *const *>(h.constData()) : nullptr;
}

Tx11AdoConnection::Tx11AdoConnection(const DbConfig &config)
    : m_config(config)
    , m_name(QStringLiteral("tarvane-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
    , m_lock(idLockStateFor(config))
    , m_client(std::make_unique<ClientSql>(*this))
{
}

Tx11AdoConnection::~Tx11AdoConnection()
{
    Close();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase Tx11AdoConnection::database()
{
    // Every statement but a batch's reaches the database through here: a BEGIN that waits for
    // the transaction's first statement goes before it.
    sendPendingBegin();
    return m_writer ? m_writer->db : QSqlDatabase::database(m_name, false);
}

void Tx11AdoConnection::sendPendingBegin()
{
    if (!std::exchange(m_beginPending, false))
        return;
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    // Fails only with the connection itself: the statement after it fails too, and the
    // transaction cannot commit.
    if (!runStatement(q, QStringLiteral("BEGIN")))
        m_beginFailed = true;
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
    if (m_config.engine == DbEngine::SQLite) {
        QString err;
        const QString step = openSqlite(db, m_config, *m_lock, &err);
        if (!step.isEmpty()) {
            fail(QStringLiteral("open"), step == QLatin1String("open") ? m_config.database : step, err);
            return false;
        }
        m_client->attachSqlite(sqliteHandleOf(db));
    } else {
        db.setDatabaseName(m_config.database);
        db.setHostName(m_config.host);
        db.setPort(m_config.port);
        db.setUserName(m_config.user);
        db.setPassword(m_config.password);
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
        if (!db.open()) {
            fail(QStringLiteral("open"), m_config.database, db.lastError().text());
            return false;
        }
        QSqlQuery q(db);
        if (PGconn *pg = pgHandleOf(db)) {
            takeServerEnding(pg); // a connection of the same address before
            const PQnoticeReceiver previous = PQsetNoticeReceiver(pg, noteServerEnding, pg);
            if (previous != noteServerEnding)
                g_libpqReceiver.store(previous);
        }
        const QString set = QStringLiteral("SET search_path = %1").arg(QLatin1String(PgSearchPath));
        if (!q.exec(set)) {
            fail(QStringLiteral("open"), set, q.lastError().text());
            db.close();
            return false;
        }        m_lock->silentSince = 0;
    }
    ++m_totalUsers;
    return true;
}

void Tx11AdoConnection::Close()
{
    if (QSqlDatabase::contains(m_name) && m_inWrite && !m_lost && GetConnected())
        rollback();
    dropSessionState();
    m_settingsOpen = false;
    if (!QSqlDatabase::contains(m_name))
        return;
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (db.isOpen()) {
        db.close();
        if (m_totalUsers > 0)
            --m_totalUsers;
    }
}

void Tx11AdoConnection::dropSessionState()
{
    m_maxQueries.clear();
    m_keptQueries.clear();
    m_pipeline.names.clear();
    m_pipeline.dropped.clear();
    m_client->dropSessionState();
    m_allocatorTable = false;
    if (m_inWrite) { // its transaction ended with the server session
        forgetReservations(true);
        m_inWrite = false;
        m_beginPending = m_beginFailed = false;
        if (m_config.engine == DbEngine::SQLite) {
            if (m_writer && !sqlite3_get_autocommit(m_writer->handle)) // the writer's session lives on
                QSqlQuery(m_writer->db).exec(QStringLiteral("ROLLBACK"));
            endSqliteWrite();
        }
    }
}

QString Tx11AdoConnection::restartedText()
{
    return BiMsg(QStringLiteral("أُعيد تشغيل قاعدة بيانات الأرشيف؛ يرجى تكرار الإجراء الأخير."),
                 QStringLiteral("The archive database was restarted; please repeat the last action."));
}

QString Tx11AdoConnection::conflictText()
{
    return BiMsg(QStringLiteral("تعذر حفظ التغيير لتزامنه مع تغييرات أخرى على نفس البيانات؛ يرجى تكرار الإجراء."),
                 QStringLiteral("The change could not be saved because other changes of the same data ran at the "
                                "same time; please repeat the action."));
}

QString Tx11AdoConnection::failureText(const QSqlError &error)
{
    const QString state = error.nativeErrorCode();
    // The server's last word before it closes the socket (a restart's or fail-over's FATAL
    // 57P01, a crash's 57P02, a connection exception of class 08) may come as the statement's
    // result, with the socket not yet seen closed.
    if (m_config.engine == DbEngine::PostgreSQL && (state.startsWith(QLatin1String("57P")) || state.startsWith(QLatin1String("08"))))
        markLost();
    if (noteFailure())
        return m_errorMessage;
    if (state == QLatin1String("40P01") || state == QLatin1String("40001")) {
        m_conflict = true;
        m_errorMessage = conflictText(); // the driver's text is in the log
        return m_errorMessage;
    }
    return error.text();
}

QString Tx11AdoConnection::abortedText()
{
    return BiMsg(QStringLiteral("لم تحفظ التغييرات: فشلت إحدى خطوات العملية في قاعدة البيانات."),
                 QStringLiteral("The changes were not saved: a step of the operation failed in the database."));
}

QString Tx11AdoConnection::unreachableText()
{
    return BiMsg(QStringLiteral("تعذر الوصول إلى قاعدة بيانات الأرشيف؛ يرجى المحاولة لاحقا."),
                 QStringLiteral("The archive database cannot be reached; please try again later."));
}

void Tx11AdoConnection::markLost()
{
    if (!m_lost)
        LogAdd(QStringLiteral("ERROR: the connection to %1 %2 broke; it is made again at the next call")
                   .arg(m_config.engineName(), m_config.database));
    m_lost = true;
    m_errorMessage = restartedText();
    dropSessionState();
}

bool Tx11AdoConnection::noteFailure()
{
    if (!m_lost) {
        if (m_config.engine != DbEngine::PostgreSQL || !QSqlDatabase::contains(m_name))
            return false;
        PGconn *pg = pgHandleOf(database());
        if (!pg || (PQstatus(pg) == CONNECTION_OK && !takeServerEnding(pg))) // never opened, or closed on purpose
            return false;
        markLost();
    }
    m_errorMessage = restartedText(); // whatever failed after the break says no more
    return true;
}

void Tx11AdoConnection::seeBreak()
{
    if (m_config.engine == DbEngine::PostgreSQL && !m_lost && QSqlDatabase::contains(m_name)) {
        // A restart closes the sockets of idle sessions with a last message: seen here, the
        // call's first statement needs no failure to find out.
        PGconn *pg = pgHandleOf(database());
        // A result of Qt's driver left unread: read as the driver would before its next statement.
        if (pg && PQstatus(pg) == CONNECTION_OK && PQtransactionStatus(pg) == PQTRANS_ACTIVE)
            discardPendingResults(pg);
        if (pg && PQstatus(pg) == CONNECTION_OK && PQtransactionStatus(pg) == PQTRANS_IDLE) {
            for (int i = 0; i < 3; ++i) {
                pollfd p{PQsocket(pg), POLLIN, 0};
                if (poll(&p, 1, 0) <= 0 || !PQconsumeInput(pg))
                    break;
            }
            while (PGnotify *n = PQnotifies(pg))
                PQfreemem(n);
        }
        if (pg && takeServerEnding(pg) && PQstatus(pg) == CONNECTION_OK)
            markLost(); // the close may not have arrived yet
        if (pg)
            noteFailure();
    }
}

bool Tx11AdoConnection::ensureOpen(bool *opened, bool awaitGap)
{
    if (opened)
        *opened = false;
    const bool toldBefore = m_lost; // an earlier call already answered the break
    seeBreak();
    if (!m_lost && GetConnected())
        return true;
    const bool brokeNow = m_lost && !toldBefore;
    Close();
    m_lost = false;
    bool open = Open();
    // The call that first meets a break is told of the restart at once: the action goes through
    // when repeated in a moment. A later one waits out a restart's gap instead, and goes on when
    // the database is back.
    const DatabaseAnswer answer = open || brokeNow ? DatabaseAnswer::Silent
                                 : awaitGap          ? awaitDatabase()
                                 : restarting()      ? DatabaseAnswer::Restarting
                                                     : DatabaseAnswer::Silent;
    if (!open && answer == DatabaseAnswer::Back)
        open = Open();
    if (open) {
        if (opened)
            *opened = true;
        return true;
    }
    // A database that does not answer at all cannot be reached; the driver's text is in the log.
    m_errorMessage = brokeNow || answer == DatabaseAnswer::Restarting ? restartedText() : unreachableText();
    return false;
}

Tx11AdoConnection::DatabaseAnswer Tx11AdoConnection::awaitDatabase() const
{
    // How long a database that stopped answering is waited for: the gap of a restart between
    // its old server's end and its new one's start, even on a loaded machine. The wait is
    // counted from the first connection of this process to find it silent, so in a lasting
    // outage only the calls of its first seconds wait; the later ones are answered at once.
    constexpr qint64 kRestartGapMs = 15000;
    if (m_config.engine != DbEngine::PostgreSQL)
        return DatabaseAnswer::Silent;
    for (;;) {
        const int ping = pingDatabase();
        if (ping == PQPING_OK) {
            m_lock->silentSince = 0;
            return DatabaseAnswer::Back;
        }
        if (ping == PQPING_NO_ATTEMPT)
            return DatabaseAnswer::Silent;
        // No answer, or "shutting down" / "starting up": both are a restart's gap.
        const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
        qint64 since = 0;
        if (m_lock->silentSince.compare_exchange_strong(since, now))
            since = now;
        if (now - since >= kRestartGapMs)
            return ping == PQPING_REJECT ? DatabaseAnswer::Restarting : DatabaseAnswer::Silent;
        QThread::msleep(200);
    }
}

bool Tx11AdoConnection::restarting() const
{
    return m_config.engine == DbEngine::PostgreSQL && pingDatabase() == PQPING_REJECT;
}

int Tx11AdoConnection::pingDatabase() const
{
    const QByteArray host = m_config.host.toUtf8(), port = QByteArray::number(m_config.port),
                     database = m_config.database.toUtf8();
    const char *keys[] = {"host", "port", "dbname", "connect_timeout", nullptr};
    const char *values[] = {host.constData(), port.constData(), database.constData(), "2", nullptr};
    return PQpingParams(keys, values, 0);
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

namespace {
QAtomicInteger<int> g_identifierGeneration = 0;
}

void Tx11AdoConnection::identifiersChanged()
{
    g_identifierGeneration.fetchAndAddOrdered(1);
}

QSet<QString> Tx11AdoConnection::keptCaseNames() const
{
    if (m_config.engine != DbEngine::PostgreSQL)
        return {};
    readCatalogueNames(false);
    return m_keptCase;
}

bool Tx11AdoConnection::readCatalogueNames(bool force) const
{
    const int generation = g_identifierGeneration.loadAcquire();
    if (!force && generation == m_keptCaseGeneration && m_keptCaseAge.isValid() && m_keptCaseAge.elapsed() < 10000)
        return false;
    // Never inside a pipeline or a failed transaction (the names read before stand until the
    // next statement); a result left unread is the driver's to set aside, as for any statement.
    const QSqlDatabase db = QSqlDatabase::database(m_name, false);
    PGconn *pg = pgHandleOf(db);
    if (!pg || PQpipelineStatus(pg) != PQ_PIPELINE_OFF || PQtransactionStatus(pg) == PQTRANS_INERROR)
        return false;
    // Straight on the driver (no translation, no pending BEGIN): a catalogue read any role may do.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT c.relname FROM pg_class c WHERE c.relnamespace = "
                               "(SELECT oid FROM pg_namespace WHERE nspname = current_schema()) AND c.relkind IN ('r', 'v') "
                               "UNION SELECT a.attname FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
                               "WHERE c.relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema()) "
                               "AND c.relkind IN ('r', 'v') AND a.attnum > 0 AND NOT a.attisdropped")))
        return false;
    QSet<QString> kept, known;
    while (q.next()) {
        const QString name = q.value(0).toString();
        known.insert(name.toLower());
        if (name != name.toLower() && !isArchiveName(name))
            kept.insert(name);
    }
    if (kept != m_keptCase)
        m_translations.clear();
    m_keptCase = kept;
    m_knownNames = known;
    m_unknownNames.clear();
    m_keptCaseGeneration = generation;
    m_keptCaseAge.start();
    return true;
}

QString Tx11AdoConnection::translate(const QString &sql) const
{
    if (const auto known = m_translations.constFind(sql); known != m_translations.cend()) {
        if (m_config.engine != DbEngine::PostgreSQL)
            return *known;
        readCatalogueNames(false); // may forget the answers given under older names
        if (const auto again = m_translations.constFind(sql); again != m_translations.cend())
            return *again;
    }
    if (m_config.engine != DbEngine::PostgreSQL) {
        const QString text = addSqlitePrefixRanges(sql);
        if (m_translations.size() >= 256)
            m_translations.clear();
        m_translations.insert(sql, text);
        return text;
    }
    readCatalogueNames(false);
    QSet<QString> unknown;
    QString text = pgIdentifiers(sql, m_keptCase, m_knownNames, &unknown);
    // A name with capitals the catalogue did not hold at the last read may be a table another
    // server has just made: read once more (a name still unknown, an alias say, is remembered
    // until the next read).
    if (!unknown.isEmpty() && !m_unknownNames.contains(unknown)) {
        if (readCatalogueNames(true)) {
            unknown.clear();
            text = pgIdentifiers(sql, m_keptCase, m_knownNames, &unknown);
        }
        m_unknownNames.unite(unknown);
    }
    text = pgInListsAsEqualities(text);
    // A text that names something unknown is not kept: the name may appear later.
    if (unknown.isEmpty()) {
        if (m_translations.size() >= 256)
            m_translations.clear();
        m_translations.insert(sql, text);
    }
    return text;
}

void Tx11AdoConnection::fail(const QString &what, const QString &statement, const QSqlError &error)
{
    fail(what, statement, error.text());
    if (!m_lost)
        m_errorMessage = failureText(error);
}

void Tx11AdoConnection::fail(const QString &what, const QString &statement, const QString &driverText)
{
    m_errorMessage = driverText;
    const QString sql = m_clientText ? maskSqlLiterals(statement) : statement;
    const bool wasLost = m_lost;
    const bool broke = noteFailure();
    // The driver says nothing when the database ended the connection under the statement.
    const QString reason = !driverText.trimmed().isEmpty() || !broke ? driverText
        : wasLost ? QStringLiteral("not sent, the connection to the database had broken")
                  : QStringLiteral("the connection to the database broke (a restart, a fail-over or the database down)");
    LogAdd(failedStatementLine(QStringLiteral("ERROR: %1 on %2 %3").arg(what, m_config.engineName(), m_config.database),
                               reason, sql));
    qCDebug(lcDb).noquote() << what << sql << driverText;
}

bool Tx11AdoConnection::runStatement(QSqlQuery &q, const QString &sql)
{
    q.setForwardOnly(true);
    if (!q.exec(translate(sql))) {
        fail(QStringLiteral("statement"), sql, q.lastError());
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
    // BoundSql keeps the prepared form on the connection (PostgreSQL), so a text the layer runs
    // again costs one round trip.
    QString error;
    if (BoundSql::exec(*this, sql, values, &error, rowsAffected))
        return true;
    if (!m_lost)
        m_errorMessage = error;
    return false;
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
    if (m_inWrite || onAllocatorConnection(text))
        return allocate(table, field, criteria, QVariant(), text, false);
    LogAdd(QStringLiteral("WARNING: GetNextID of %1.%2 outside a writing transaction").arg(table, field));
    WriteTransaction tx(*this, WriteTransaction::Report);
    if (!tx.active())
        return {};
    const QVariant next = allocate(table, field, criteria, QVariant(), text, false);
    return next.isValid() && tx.commit() ? next : QVariant();
}

QList<QVariant> Tx11AdoConnection::GetNextIDs(const QList<QPair<QString, QString>> &keys)
{
    bool together = !keys.isEmpty() && GetConnected();
    for (qsizetype i = 0; i < keys.size() && together; ++i) {
        bool known = false;
        together = !isTextColumn(keys.at(i).first, keys.at(i).second, &known) && known && onAllocatorConnection(false);
    }
    QList<QVariant> out;
    if (!together) {
        for (const auto &[table, field] : keys) {
            const QVariant next = GetNextID(table, field, QString());
            if (!next.isValid())
                return {};
            out << next;
        }
        return out;
    }
    // One counter of each (table, field), asked for as many values as the change takes of it.
    QList<AllocatorConnection::Counter> counters;
    QStringList counterKeys;
    QList<qsizetype> counterOf;
    for (const auto &[table, field] : keys) {
        const QString key = table.toLower() + u'\x1f' + field.toLower() + u'\x1f';
        qsizetype at = counterKeys.indexOf(key);
        if (at < 0) {
            at = counterKeys.size();
            counterKeys << key;
            auto upsert = allocatorStatement(table, field, QString(), QVariant(), true);
            const double floor = upsert.second.takeLast().toDouble();
            counters.append({translate(upsert.first), upsert.second, floor, 0});
        }
        ++counters[at].count;
        counterOf << at;
    }
    std::call_once(m_lock->allocatorMade, [&] { m_lock->allocator = std::make_unique<AllocatorConnection>(m_config); });
    QString error;
    bool ended = false;
    const QList<QVariant> lasts = m_lock->allocator->keys(counters, &error, &ended);
    QList<double> next;
    for (qsizetype i = 0; i < counters.size(); ++i) {
        const QVariant last = allocated(counterKeys.at(i), lasts.value(i), true, error, ended);
        if (!last.isValid())
            return {};
        next << last.toDouble() - counters.at(i).count + 1;
    }
    for (qsizetype at : std::as_const(counterOf))
        out << QVariant(next[at]++);
    return out;
}

QPair<QString, QVariantList> Tx11AdoConnection::allocatorStatement(const QString &table, const QString &field,
                                                                   const QString &criteria, const QVariant &knownMax,
                                                                   bool counted)
{
    // One statement: the candidate (one more than the table's maximum, or than the known one),
    // raised past the value this process handed out and the stored one, written back and
    // answered (PostgreSQL: a second server's transaction waits here on the row).
    const QString c = criteria.trimmed();
    const QString key = table.toLower() + u'\x1f' + field.toLower() + u'\x1f' + c;
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
    QString candidate = QStringLiteral("?");
    QVariantList values{hash, table.left(128), field.left(128), c};
    QString from;
    if (knownMax.isValid()) {
        values << nextIdFrom(knownMax, false).toDouble();
    } else {
        candidate = QStringLiteral("Coalesce (Max (%1), 0) + 1").arg(field);
        from = QStringLiteral(" From %1 Where (%2)").arg(table, c.isEmpty() ? QStringLiteral("1=1") : c);
    }
    {
        QMutexLocker locker(&m_lock->valuesLock);
        const auto given = m_lock->reservedNumbers.constFind(key);
        values << (given != m_lock->reservedNumbers.constEnd() ? *given + 1.0 : -1e15);
    }
    return {EngineSql::allocatorUpsert(m_config.engine, candidate, from, counted), values};
}

QVariant Tx11AdoConnection::allocated(const QString &key, const QVariant &stored, bool apart, const QString &error,
                                      bool ended)
{
    bool ok = false;
    const double n = stored.toString().toDouble(&ok);
    if (!ok) {
        // A database gone in the middle of a writing transaction cut the call, as a restart does:
        // one text for one fault (a call that starts while it is away is told it cannot be reached).
        // The allocator's own connection may have been made afresh, so it cannot tell a restart
        // from an outage: the session's connection, which the restart ended too, or the
        // database saying it is shutting down or starting up, tells it.
        if (apart && !m_lost && error.isEmpty() && !ended && !m_inWrite)
            seeBreak();
        if (!m_lost)
            m_errorMessage = !error.isEmpty()                     ? error
                             : ended || m_inWrite || restarting() ? restartedText()
                             : apart                              ? unreachableText()
                                     : QStringLiteral("The id allocator answered no value.");
        return {};
    }
    QMutexLocker locker(&m_lock->valuesLock);
    if (!apart) { // committed already on PostgreSQL: nothing to give back
        noteReservation(key, false);
        m_givenInWrite.insert(key, n);
    }
    if (n > m_lock->reservedNumbers.value(key, -1e300))
        m_lock->reservedNumbers.insert(key, n);
    return n;
}

bool Tx11AdoConnection::onAllocatorConnection(bool text)
{
    return m_config.engine == DbEngine::PostgreSQL && !text && hasAllocatorTable();
}

QVariant Tx11AdoConnection::cachedMax(const QString &table, const QString &field, const QString &criteria)
{
    QString sql = QStringLiteral("Select Max (") + field + QStringLiteral(") As The_Max_Value From ") + table;
    if (!criteria.trimmed().isEmpty())
        sql += QStringLiteral(" Where (") + criteria + u')';
    sendPendingBegin();
    std::shared_ptr<QSqlQuery> q = m_maxQueries.value(sql);
    if (!q) {
        if (m_maxQueries.size() >= 64)
            m_maxQueries.clear();
        q = std::make_shared<QSqlQuery>(database());
        q->setForwardOnly(true);
        if (!q->prepare(translate(sql))) {
            fail(QStringLiteral("statement"), sql, q->lastError());
            return 0;
        }
        m_maxQueries.insert(sql, q);
    }
    QVariant result = 0;
    if (!q->exec()) {
        fail(QStringLiteral("statement"), sql, q->lastError());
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
    if (onAllocatorConnection(text)) // its own transaction, committed before the answer
        return allocate(table, field, criteria, max, text, true);
    WriteTransaction tx(*this, WriteTransaction::Report, WriteTransaction::JoinOrBegin, "Get_Next_ID");
    if (!tx.active())
        return {};
    const QVariant next = allocate(table, field, criteria, max, text, true); // no policy: max read by allocate
    return next.isValid() && tx.commit() ? next : QVariant();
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
                                     const QVariant &knownMax, bool text, bool durable)
{
    const QString c = criteria.trimmed();
    const QString key = table.toLower() + u'\x1f' + field.toLower() + u'\x1f' + c;
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
    const bool persistent = hasAllocatorTable();
    if (persistent && !text) {
        QString error;
        const QPair<QString, QVariantList> upsert = allocatorStatement(table, field, criteria, knownMax);
        const bool apart = m_config.engine == DbEngine::PostgreSQL;
        QVariant stored;
        bool ended = false;
        if (apart) {
            std::call_once(m_lock->allocatorMade, [&] { m_lock->allocator = std::make_unique<AllocatorConnection>(m_config); });
            stored = m_lock->allocator->scalar(translate(upsert.first), upsert.second, durable, &error, &ended);
        } else {
            stored = BoundSql::scalar(*this, upsert.first, upsert.second, &error);
        }
        return allocated(key, stored, apart, error, ended);
    }
    const QVariant max = knownMax.isValid() ? knownMax : cachedMax(table, field, criteria);
    QVariant next = nextIdFrom(max, text);
    // The values this process handed out: the floor while an archive still lacks the table.
    QMutexLocker locker(&m_lock->valuesLock);
    const QVariant given = text ? QVariant(m_lock->reservedTexts.value(key)) : QVariant(m_lock->reservedNumbers.value(key, -1e300));
    locker.unlock(); // never held while a statement waits for another writer
    QVariant stored;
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
            fail(QStringLiteral("statement"), sql, q.lastError());
            return {};
        }
        if (q.next())
            stored = q.value(0);
    }
    locker.relock();
    noteReservation(key, text);
    if (text) {
        QString candidate = next.toString();
        for (const QString &last : {given.toString(), stored.toString()})
            if (!last.isEmpty() && !keyBefore(last, candidate))
                candidate = nextStringKey(last);
        next = candidate;
        m_lock->reservedTexts.insert(key, candidate);
        m_givenInWrite.insert(key, candidate);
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
        m_givenInWrite.insert(key, n);
    }
    locker.unlock();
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
        fail(QStringLiteral("OpenRecordSet"), sql, q->lastError());
        if (!m_lost)
            m_errorMessage = q->lastError().text() + u'\n' + sql;
        return nullptr;
    }
    return q;
}

bool Tx11AdoConnection::OpenSettingsTable()
{
    if (m_settingsOpen)
        return true;
    if (!GetConnected())
        return false;
    QSqlQuery q(database());
    if (!q.exec(translate(QStringLiteral("Select * From [%1] Where 1=0").arg(m_settingsTable)))) {
        LogAdd(QStringLiteral("ERROR: %1.OpenSettingsTable\n%2").arg(m_name, q.lastError().text()));
        return false;
    }
    m_settingsOpen = true;
    return true;
}

void Tx11AdoConnection::Refresh()
{
    identifiersChanged();
    m_maxQueries.clear();
    m_keptQueries.clear();
    for (const QByteArray &name : std::as_const(m_pipeline.names))
        m_pipeline.dropped << name;
    m_pipeline.names.clear();
    m_client->forgetPrepared();
    m_settingsOpen = false;
}

QVariant Tx11AdoConnection::ReadSetting(int id, const QVariant &defaultValue)
{
    QVariant result = defaultValue;
    if (!GetConnected() || !OpenSettingsTable())
        return result;
    QString error;
    const auto row = BoundSql::select(*this, QStringLiteral("Select [Setting_value] From [%1] Where [Setting_id] = ? "
                                                            "And [Dept_ID] = 0 And [User_ID] = 0").arg(m_settingsTable),
                                      {id}, &error);
    if (!row) {
        if (!m_lost)
            m_errorMessage = error;
        return result;
    }
    if (!row->isEmpty())
        result = row->first().constBegin().value();
    else
        SaveSetting(id, QString(), defaultValue);
    if (result.isNull() || result.toString().isEmpty())
        return defaultValue;
    return result;
}

void Tx11AdoConnection::SaveSetting(int id, const QString &name, const QVariant &value)
{
    if (!GetConnected() || !OpenSettingsTable())
        return;
    const QString text = SettingText(value);
    int n = 0;
    const QString upd = QStringLiteral("Update [%1] Set [Setting_value] = ?, "
                                       "[Setting_name] = Case When [Setting_name] Is Null Or [Setting_name] = '' "
                                       "Then ? Else [Setting_name] End Where [Setting_id] = ? And [Dept_ID] = 0 And [User_ID] = 0")
                            .arg(m_settingsTable);
    if (!execBound(upd, {text, name, id}, &n))
        return;
    if (n == 0)
        execBound(QStringLiteral("Insert Into [%1] ([Setting_id], [Setting_name], [Setting_value]) Values (?, ?, ?)")
                      .arg(m_settingsTable),
                  {id, name, text});
}

bool Tx11AdoConnection::beginWrite(WriteLock lock)
{
    if (!GetConnected() || m_inWrite)
        return false;
    m_conflict = false;
    const bool sqlite = m_config.engine == DbEngine::SQLite;
    if (!sqlite && lock == WriteLock::RowsWithBatch) {
        m_beginPending = true;
        m_beginFailed = false;
        m_inWrite = true;
        return true;
    }
    if (sqlite) {
        const SqliteFileId file(m_config.database); // looked at before the lock, which other writers wait for
        m_lock->mutex.lock();
        if (SqliteWriter *writer = sqliteWriter(file))
            enterWriter(*writer);
    }
    bool ok;
    {
        QSqlQuery q(database()); // ends before the lock is let go
        if (sqlite) {
            ok = runStatement(q, QStringLiteral("BEGIN IMMEDIATE"));
        } else {
            ok = runStatement(q, QStringLiteral("BEGIN"));
            if (ok && lock == WriteLock::Archive
                && !runStatement(q, QStringLiteral("SELECT pg_advisory_xact_lock(%1)")
                                            .arg(archiveLockKey(m_config.database, ArchiveLockPurpose::Write)))) {
                runStatement(q, QStringLiteral("ROLLBACK"));
                ok = false;
            }
        }
    }
    if (!ok) {
        if (sqlite)
            endSqliteWrite();
        return false;
    }
    m_inWrite = true;
    return true;
}

#ifndef NDEBUG
namespace {
const void *statementOf(const QSqlQuery &q)
{
    const QVariant h = q.result() ? q.result()->handle() : QVariant();
    return h.isValid() && qstrcmp(h.typeName(), "sqlite3_stmt*") == 0 ? *static_cast<void *const *>(h.constData()) : nullptr;
}
} // namespace
#endif

SqliteWriter *Tx11AdoConnection::sqliteWriter(const SqliteFileId &file)
{
    // Under m_lock->mutex. A database of no file of its own (in memory) has no second connection.
    if (m_lock->writerFailed)
        return nullptr;
    if (m_config.database.isEmpty() || m_config.database.startsWith(u':')) {
        m_lock->writerFailed = true;
        return nullptr;
    }
    if (m_lock->writer && file.found && file.device == m_lock->writer->device && file.inode == m_lock->writer->inode)
        return m_lock->writer.get();
    m_lock->writer.reset(); // the archive was deleted or made anew meanwhile: never write to the old file
    auto writer = std::make_unique<SqliteWriter>();
    writer->name = QStringLiteral("tarvane-writer-%1").arg(connectionCounter.fetchAndAddRelaxed(1));
    writer->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), writer->name);
    QString error;
    const QString step = openSqlite(writer->db, m_config, *m_lock, &error);
    writer->handle = step.isEmpty() ? sqliteHandleOf(writer->db) : nullptr;
    if (!writer->handle) {
        LogAdd(QStringLiteral("WARNING: the writing connection of %1 could not be opened (%2: %3); each session "
                              "writes on its own connection")
                   .arg(m_config.database, step, error.trimmed()));
        m_lock->writerFailed = true;
        return nullptr;
    }
    if (const SqliteFileId opened(m_config.database); opened.found) {
        writer->device = opened.device;
        writer->inode = opened.inode;
    }
    m_lock->writer = std::move(writer);
    return m_lock->writer.get();
}

void Tx11AdoConnection::enterWriter(SqliteWriter &writer)
{
    m_writer = &writer;
    std::swap(m_keptQueries, writer.keptQueries);
    std::swap(m_maxQueries, writer.maxQueries);
    std::swap(m_keptClock, writer.keptClock);
    sqlite3_busy_timeout(writer.handle, m_config.busyTimeoutMs);
    m_client->attachSqlite(writer.handle); // this session's client time limit
}

void Tx11AdoConnection::leaveWriter()
{
    SqliteWriter *writer = std::exchange(m_writer, nullptr);
    if (!writer)
        return;
    std::swap(m_keptQueries, writer->keptQueries);
    std::swap(m_maxQueries, writer->maxQueries);
    std::swap(m_keptClock, writer->keptClock);
    sqlite3_progress_handler(writer->handle, 0, nullptr, nullptr);
    if (QSqlDatabase::contains(m_name))
        m_client->attachSqlite(sqliteHandleOf(QSqlDatabase::database(m_name, false)));
#ifndef NDEBUG
    // Only the kept statements stay on the writer, none of them running: a statement of the
    // transaction still alive would be finished or freed later without the lock.
    QSet<const void *> kept;
    for (const auto &k : std::as_const(writer->keptQueries))
        kept.insert(statementOf(*k.query));
    for (const auto &q : std::as_const(writer->maxQueries))
        kept.insert(statementOf(*q));
    for (sqlite3_stmt *st = sqlite3_next_stmt(writer->handle, nullptr); st; st = sqlite3_next_stmt(writer->handle, st)) {
        Q_ASSERT_X(!sqlite3_stmt_busy(st), "a kept statement still runs", sqlite3_sql(st));
        Q_ASSERT_X(kept.contains(st), "a statement made in a writing transaction outlives it", sqlite3_sql(st));
    }
#endif
}

void Tx11AdoConnection::endSqliteWrite()
{
    leaveWriter();
    m_lock->mutex.unlock();
}

bool Tx11AdoConnection::commit()
{
    if (!m_inWrite)
        return false;
    if (std::exchange(m_beginPending, false)) { // nothing ran: nothing to commit
        forgetReservations(false);
        m_inWrite = false;
        return true;
    }
    if (std::exchange(m_beginFailed, false)) {
        forgetReservations(true);
        m_inWrite = false;
        return false;
    }
    bool ok;
    {
        QSqlQuery q(database()); // ends before the lock is let go
        // PostgreSQL answers COMMIT of a transaction that a failed statement aborted with a
        // rollback, not an error: none of its changes were kept.
        PGconn *pg = m_config.engine == DbEngine::PostgreSQL ? pgHandleOf(database()) : nullptr;
        const bool aborted = pg && PQtransactionStatus(pg) == PQTRANS_INERROR;
        ok = !aborted && runStatement(q, QStringLiteral("COMMIT"));
        if (aborted)
            fail(QStringLiteral("commit"), QStringLiteral("COMMIT"), abortedText());
        if (!ok)
            runStatement(q, QStringLiteral("ROLLBACK"));
    }
    forgetReservations(!ok);
    m_inWrite = false;
    if (m_config.engine == DbEngine::SQLite)
        endSqliteWrite();
    return ok;
}

void Tx11AdoConnection::noteCommitted()
{
    if (!m_inWrite || m_config.engine != DbEngine::PostgreSQL)
        return;
    forgetReservations(false);
    m_inWrite = false;
    m_beginPending = m_beginFailed = false;
}

void Tx11AdoConnection::rollback()
{
    if (!m_inWrite)
        return;
    m_beginFailed = false;
    if (!std::exchange(m_beginPending, false)) {
        QSqlQuery q(database());
        runStatement(q, QStringLiteral("ROLLBACK"));
    }
    forgetReservations(true);
    m_inWrite = false;
    if (m_config.engine == DbEngine::SQLite)
        endSqliteWrite();
}

void Tx11AdoConnection::forgetReservations(bool giveBack)
{
    // A value is given back only while it is still the last one handed out: on PostgreSQL
    // another writer of this process may have taken the next one meanwhile.
    QMutexLocker locker(&m_lock->valuesLock);
    if (giveBack) {
        for (auto it = m_reservedInWrite.cbegin(); it != m_reservedInWrite.cend(); ++it) {
            const bool textKey = m_lock->reservedTexts.contains(it.key());
            const auto mine = m_givenInWrite.constFind(it.key());
            const QVariant now = textKey ? QVariant(m_lock->reservedTexts.value(it.key()))
                                         : QVariant(m_lock->reservedNumbers.value(it.key()));
            if (mine == m_givenInWrite.constEnd() || now != *mine)
                continue;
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
    m_givenInWrite.clear();
}

void Tx11AdoConnection::noteReservation(const QString &key, bool text)
{
    // Under valuesLock (the caller's).
    if (!m_inWrite || m_reservedInWrite.contains(key))
        return;
    if (text)
        m_reservedInWrite.insert(key, m_lock->reservedTexts.contains(key) ? QVariant(m_lock->reservedTexts.value(key)) : QVariant());
    else
        m_reservedInWrite.insert(key, m_lock->reservedNumbers.contains(key) ? QVariant(m_lock->reservedNumbers.value(key)) : QVariant());
}

bool Tx11AdoConnection::runScriptAtOnce(const QStringList &statements)
{
    // Our own statements only (no client text): sent as one simple-protocol message, which runs
    // them in order and stops at the first failure.
    QSqlQuery q(database());
    q.setForwardOnly(false); // PQexec: a forward-only query would read only the first result
    const QString script = statements.join(QStringLiteral("; "));
    if (!q.exec(script)) {
        fail(QStringLiteral("statement"), script, q.lastError());
        return false;
    }
    return true;
}

QString Tx11AdoConnection::pgRoleName(const ClientSqlPolicy &policy) const
{
    return m_client->roleName(policy);
}

bool Tx11AdoConnection::installClientPolicy(const ClientSqlPolicy &policy)
{
    return m_client->installPolicy(policy);
}

QStringList Tx11AdoConnection::pendingClientPolicyChanges(const ClientSqlPolicy &policy)
{
    return m_client->pendingPolicyChanges(policy);
}

bool Tx11AdoConnection::execAsClient(const QString &script, const ClientSqlPolicy &policy)
{
    return m_client->exec(script, policy);
}

std::unique_ptr<QSqlQuery> Tx11AdoConnection::openAsClient(const QString &sql, const ClientSqlPolicy &policy)
{
    return m_client->open(sql, policy);
}

bool Tx11AdoConnection::readAsClient(const QString &sql, const ClientSqlPolicy &policy, const ClientRowReader &reader)
{
    return m_client->read(sql, policy, reader);
}

std::shared_ptr<QSqlQuery> Tx11AdoConnection::keptQuery(const QString &text)
{
    sendPendingBegin();
    // Kept queries end with the connection (Close), so a hit needs no look at it.
    if (auto it = m_keptQueries.find(text); it != m_keptQueries.end()) {
        it->used = ++m_keptClock;
        return it->query;
    }
    if (!GetConnected())
        return nullptr;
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
    if (m_config.engine != DbEngine::PostgreSQL)
        return database().record(name);
    // Quoted, the driver looks the name up as it is.
    return database().record(u'"' + (keptCaseNames().contains(name) ? name : name.toLower()) + u'"');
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
