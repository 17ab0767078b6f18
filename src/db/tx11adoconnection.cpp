// Tx11AdoConnection over Qt Sql on SQLite and PostgreSQL.
#include "db/tx11adoconnection.h"

#include "core/inifile.h"
#include "core/logfile.h"
#include "db/archiveschema.h"
#include "db/clientsqlpolicy.h"
#include "db/folding.h"
#include "db/sqltext.h"

#include <sqlite3.h>

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QScopedValueRollback>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QThread>

Q_LOGGING_CATEGORY(lcDb, "tarvane.db")

// Process-wide state of one archive database: the id lock and the ids handed out remotely.
struct IdLockState
{
    QMutex mutex;
    QHash<QString, double> reservedNumbers;
    QHash<QString, QSet<QString>> reservedTexts;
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

int clientAuthorizer(void *data, int action, const char *a1, const char *a2, const char *, const char *)
{
    const auto *policy = static_cast<const ClientSqlPolicy *>(data);
    const QString t = QString::fromUtf8(a1);
    switch (action) {
    case SQLITE_READ:
        return policy->mayRead(t, QString::fromUtf8(a2)) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        if (t.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            return SQLITE_DENY;
        return policy->mayWrite(t) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    default: // DDL, PRAGMA, ATTACH, transaction control and the like are never client work
        return SQLITE_DENY;
    }
}

QAtomicInteger<quint64> connectionCounter;

} // namespace

Tx11AdoConnection::Tx11AdoConnection(const DbConfig &config)
    : m_config(config)
    , m_name(QStringLiteral("tarvane-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
    , m_lock(idLockStateFor(config))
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
    if (!m_inWrite) {
        LogAdd(QStringLiteral("WARNING: GetNextID of %1.%2 outside a writing transaction").arg(table, field));
        QMutexLocker locker(&m_lock->mutex);
        return nextIdFrom(cachedMax(table, field, criteria), text);
    }
    return nextIdFrom(cachedMax(table, field, criteria), text);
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

QVariant Tx11AdoConnection::ReserveNextID(const QString &table, const QString &field, const QString &criteria,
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
    const QString key = table.toLower() + u'\x1f' + field.toLower() + u'\x1f' + criteria.trimmed();
    QMutexLocker locker(&m_lock->mutex);
    QVariant max;
    if (policy) {
        QString sql = QStringLiteral("Select Max (") + field + QStringLiteral(") As The_Max_Value From ") + table;
        if (!criteria.trimmed().isEmpty())
            sql += QStringLiteral(" Where (") + criteria + u')';
        auto q = openAsClient(sql, *policy);
        if (!q)
            return {};
        max = q->next() ? q->value(0) : QVariant();
    } else {
        max = cachedMax(table, field, criteria);
    }
    const QVariant next = nextIdFrom(max, text);
    if (text) {
        QString candidate = next.toString();
        QSet<QString> &given = m_lock->reservedTexts[key];
        while (given.contains(candidate))
            candidate = nextStringKey(candidate);
        given.insert(candidate);
        return candidate;
    }
    double n = next.toDouble();
    const auto it = m_lock->reservedNumbers.constFind(key);
    if (it != m_lock->reservedNumbers.constEnd() && *it >= n)
        n = *it + 1.0;
    m_lock->reservedNumbers.insert(key, n);
    return n;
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
        const qint64 key = qint64(qHash(archiveKey(m_config), 0x7a72) & 0x7fffffff);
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
    m_inWrite = false;
    m_lock->mutex.unlock();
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
        QStringList cols, readable;
        while (q.next()) {
            const QString c = q.value(0).toString();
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
        if (policy.mayWrite(t))
            script << QStringLiteral("GRANT INSERT, UPDATE, DELETE ON %1 TO %2").arg(qt, role);
    }
    for (const QString &s : script)
        if (!runStatement(q, s))
            return false;
    return true;
}

bool Tx11AdoConnection::execAsClient(const QString &script, const ClientSqlPolicy &policy)
{
    if (!GetConnected())
        return false;
    const QScopedValueRollback<bool> masked(m_clientText, true);
    QSqlQuery q(database());
    if (m_config.engine == DbEngine::SQLite) {
        sqlite3 *h = sqliteHandle(database());
        sqlite3_set_authorizer(h, clientAuthorizer, const_cast<ClientSqlPolicy *>(&policy));
        bool ok = true;
        for (const QString &piece : splitSqlScript(script))
            if (!(ok = runStatement(q, piece)))
                break;
        q.finish();
        sqlite3_set_authorizer(h, nullptr, nullptr);
        return ok;
    }
    const QStringList pieces = splitSqlScript(script);
    for (const QString &piece : pieces)
        if (!allowedAsClient(piece))
            return false;
    if (!runStatement(q, QStringLiteral("SET ROLE %1").arg(pgRoleName(policy))))
        return false;
    bool ok = true;
    for (const QString &piece : pieces)
        if (!(ok = runStatement(q, piece)))
            break;
    QSqlQuery reset(database());
    if (m_inWrite && !ok) // a failed statement aborts the transaction on PostgreSQL
        rollback();
    runStatement(reset, QStringLiteral("RESET ROLE"));
    return ok;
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
        ok = runStatement(*q, sql); // the statement is prepared (and authorised) here
        sqlite3_set_authorizer(h, nullptr, nullptr);
    } else {
        if (!allowedAsClient(sql))
            return nullptr;
        QSqlQuery role(database());
        // Inside the server's transaction a failed statement would abort all of it: a savepoint
        // keeps the statement's failure its own, as on SQLite (rolling back to it also ends the
        // role, which RESET ROLE could not do in an aborted transaction).
        const bool nested = m_inWrite;
        if (nested && !runStatement(role, QStringLiteral("SAVEPOINT tarvane_client")))
            return nullptr;
        if (!runStatement(role, QStringLiteral("SET ROLE %1").arg(pgRoleName(policy)))) {
            if (nested)
                rollback();
            return nullptr;
        }
        // A forward-only result is read row by row from the server, and the RESET ROLE
        // below would end it after the first row: fetch the whole result during exec().
        q->setForwardOnly(false);
        ok = q->exec(translate(sql));
        if (!ok)
            fail(QStringLiteral("statement"), sql, q->lastError().text());
        const bool restored = nested && !ok ? runStatement(role, QStringLiteral("ROLLBACK TO SAVEPOINT tarvane_client"))
                                            : runStatement(role, QStringLiteral("RESET ROLE"));
        if (nested && !(restored && runStatement(role, QStringLiteral("RELEASE SAVEPOINT tarvane_client"))))
            rollback();
    }
    if (!ok)
        return nullptr;
    return q;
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
