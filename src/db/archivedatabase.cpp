// Creating and opening archives; per-thread connections.
#include "db/archivedatabase.h"

#include "core/errors.h"
#include "db/schemaddl.h"
#include "db/sqltext.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"

#include <QFileInfo>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// A connection to the server's maintenance database, for CREATE/DROP DATABASE.
DbConfig maintenanceConfig(DbConfig c)
{
    // CREATE and DROP DATABASE cannot run from inside the database they concern; host and login
    // stay the archive's.
    c.database = QStringLiteral("postgres");
    return c;
}

bool buildSchema(Tx11AdoConnection &conn, TLanguage language, QString *error)
{
    // Tables and seed rows share one transaction, so each early return leaves it uncommitted.
    WriteTransaction tx(conn, WriteTransaction::Report);
    if (!tx.active()) {
        *error = conn.ErrorMessage();
        return false;
    }
    for (const QString &ddl : archiveDdl(conn.engine())) {
        QSqlQuery q(conn.database()); // a statement ends within its transaction
        if (!q.exec(ddl)) {
            *error = q.lastError().text() + u'\n' + ddl;
            return false;
        }
    }
    for (const BoundStatement &s : seedStatements(conn.engine(), language))
        if (!conn.execBound(s.sql, s.values)) {
            *error = conn.ErrorMessage() + u'\n' + s.sql;
            return false;
        }
    if (!tx.commit()) {
        *error = conn.ErrorMessage();
        return false;
    }
    return true;
}

} // namespace

ArchiveDatabase::ArchiveDatabase(const DbConfig &config)
    : m_config(config)
    , m_idState(idLockStateFor(config))
{
}

ArchiveDatabase::~ArchiveDatabase()
{
    // Reaches the destroying thread's connection only; other threads must have released theirs or
    // ended before.
    releaseThreadConnection();
}

bool ArchiveDatabase::create(const DbConfig &config, QString *error, TLanguage seedLanguage)
{
    if (config.engine == DbEngine::SQLite) {
        // Also protects the clean-up below, which deletes by name: past this test, the file is one
        // made here.
        if (config.database.isEmpty() || QFileInfo::exists(config.database)) {
            *error = QStringLiteral("The archive file \"%1\" already exists.").arg(config.database);
            return false;
        }
        bool ok;
        {
            // The inner scope closes the connection before the files are removed; an open file
            // cannot be deleted on every platform.
            Tx11AdoConnection conn(config);
            ok = conn.Open();
            if (!ok)
                *error = conn.ErrorMessage();
            ok = ok && buildSchema(conn, seedLanguage, error);
        }
        if (!ok) {
            // SQLite keeps its write-ahead log and shared memory beside the file under these
            // suffixes.
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(config.database + QLatin1String(suffix));
        }
        return ok;
    }
    // A database name cannot be bound as a value and goes into the statement's text, so its
    // characters are checked first.
    if (!validPgName(config.database)) {
        *error = QStringLiteral("Invalid archive name \"%1\": use letters, digits and \"_\".").arg(config.database);
        return false;
    }
    {
        Tx11AdoConnection admin(maintenanceConfig(config));
        if (!admin.Open()) {
            *error = admin.ErrorMessage();
            return false;
        }
        // Returning here, or when CREATE DATABASE fails, bypasses the drop() at the end, so a
        // database that somebody else made is left alone.
        if (admin.DCount(QStringLiteral("pg_database"), QStringLiteral("datname = ") + sqlQuote(config.database)) > 0) {
            *error = QStringLiteral("The database \"%1\" already exists.").arg(config.database);
            return false;
        }
        // template0 so that the encoding can be UTF8 whatever template1 holds.
        if (!admin.Exec(QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE template0 ENCODING 'UTF8'").arg(config.database))) {
            *error = admin.ErrorMessage();
            return false;
        }
    }
    bool ok;
    {
        Tx11AdoConnection conn(config);
        // ALTER DATABASE sets the default for sessions opened later, not for this one.
        ok = conn.Open()
             && conn.Exec(QStringLiteral("ALTER DATABASE \"%1\" SET search_path = tarvane, pg_catalog, public").arg(config.database));
        if (!ok)
            *error = conn.ErrorMessage();
        ok = ok && buildSchema(conn, seedLanguage, error);
    }
    if (!ok) {
        // drop() writes its own message elsewhere, so *error keeps the reason the creation failed.
        QString ignored;
        drop(config, &ignored);
    }
    return ok;
}

bool ArchiveDatabase::drop(const DbConfig &config, QString *error)
{
    if (config.engine == DbEngine::SQLite) {
        bool ok = true;
        // Files that are absent count as removed, and one that cannot be removed does not stop the
        // others from being tried.
        for (const char *suffix : {"", "-wal", "-shm"})
            if (QFileInfo::exists(config.database + QLatin1String(suffix)))
                ok = QFile::remove(config.database + QLatin1String(suffix)) && ok;
        if (!ok)
            *error = QStringLiteral("Cannot remove \"%1\".").arg(config.database);
        return ok;
    }
    if (!validPgName(config.database)) {
        *error = QStringLiteral("Invalid archive name \"%1\".").arg(config.database);
        return false;
    }
    Tx11AdoConnection admin(maintenanceConfig(config));
    // FORCE ends the sessions still connected, which would otherwise make the drop fail; a
    // database that does not exist is no error.
    if (!admin.Open() || !admin.Exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(config.database))) {
        *error = admin.ErrorMessage();
        return false;
    }
    // The client roles of the archive go with it.
    auto roles = admin.OpenRecordSet(QStringLiteral("SELECT rolname FROM pg_roles WHERE rolname LIKE '%1%%'")
                                         .arg(pgRolePrefix(config)));
    // Roles belong to the whole server, so dropping the database leaves them. The names are read
    // to the end before the first DROP ROLE.
    QStringList names;
    while (roles && roles->next())
        names << roles->value(0).toString();
    // Comes after the database is gone, since a role that still owns objects or holds rights there
    // cannot be dropped. A role that stays does not turn the result into a failure.
    for (const QString &r : names)
        admin.Exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(r));
    return true;
}

bool ArchiveDatabase::isArchive(Tx11AdoConnection &conn)
{
    return !conn.fieldNames(QStringLiteral("Settings")).isEmpty() && !conn.fieldNames(QStringLiteral("secUsers")).isEmpty();
}

bool ArchiveDatabase::open(QString *error)
{
    // SQLite by default creates a missing file on opening, so a wrong path would leave an empty
    // database behind.
    if (m_config.engine == DbEngine::SQLite && !QFileInfo::exists(m_config.database)) {
        *error = QStringLiteral("The archive file \"%1\" does not exist.").arg(m_config.database);
        return false;
    }
    Tx11AdoConnection *conn = connection();
    if (!conn) {
        *error = lastError();
        return false;
    }
    // A failure here leaves the connection with the thread until it ends or calls
    // releaseThreadConnection().
    if (!isArchive(*conn)) {
        *error = QStringLiteral("The database \"%1\" is not an archive.").arg(m_config.database);
        return false;
    }
    return true;
}

Tx11AdoConnection *ArchiveDatabase::connection()
{
    if (m_connections.hasLocalData() && m_connections.localData()) {
        // A job's first use: a connection that broke (a database restart) is made again.
        Tx11AdoConnection *conn = m_connections.localData();
        if (conn->ensureOpen())
            return conn;
        // The broken connection stays in the thread's storage, so the next call tries ensureOpen()
        // on it again. The mutex is needed because all threads share m_lastError, which holds the
        // latest failure of any of them.
        QMutexLocker locker(&m_errorMutex);
        m_lastError = conn->ErrorMessage();
        return nullptr;
    }
    auto conn = std::make_unique<Tx11AdoConnection>(m_config);
    if (!conn->Open()) {
        QMutexLocker locker(&m_errorMutex);
        m_lastError = conn->ErrorMessage();
        return nullptr;
    }
    // The storage takes ownership and deletes the connection when the thread ends. Only an opened
    // one gets here; a failed one is destroyed above and the next call starts afresh.
    m_connections.setLocalData(conn.release());
    return m_connections.localData();
}

void ArchiveDatabase::releaseThreadConnection()
{
    if (m_connections.hasLocalData())
        m_connections.setLocalData(nullptr); // deletes the old connection
}

QString ArchiveDatabase::lastError() const
{
    QMutexLocker locker(&m_errorMutex);
    // Copied under the lock, so another thread's failure cannot change the text while it is read.
    return m_lastError;
}
