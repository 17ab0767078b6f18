// The allocator's connection and its thread.
#include "db/allocatorconnection.h"

#include "core/logfile.h"
#include "db/folding.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {
QAtomicInteger<quint64> allocatorCounter;
}

AllocatorConnection::AllocatorConnection(const DbConfig &config)
    : m_config(config)
    , m_name(QStringLiteral("tarvane-allocator-%1").arg(allocatorCounter.fetchAndAddRelaxed(1)))
    , m_thread([this] { loop(); })
{
}

AllocatorConnection::~AllocatorConnection()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

QVariant AllocatorConnection::scalar(const QString &sql, const QVariantList &values, bool durable, QString *error)
{
    Job job;
    job.sql = sql;
    job.values = values;
    job.durable = durable;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_jobs.push_back(&job);
    m_wake.notify_one();
    m_finished.wait(lock, [&] { return job.done; });
    if (error)
        *error = job.unreachable ? QString() : job.error;
    return job.result;
}

void AllocatorConnection::loop()
{
    for (;;) {
        Job *job = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
            if (m_jobs.empty())
                break; // stopping, nothing left to answer
            job = m_jobs.front();
            m_jobs.pop_front();
        }
        runJob(*job);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            job->done = true;
        }
        m_finished.notify_all();
    }
    m_prepared.clear();
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
}

void AllocatorConnection::runJob(Job &job)
{
    // A connection the database ended since the last value (a restart, a fail-over) fails the
    // first statement: made again and the statement run once more (at worst a value skipped).
    for (int attempt = 1; attempt <= 2; ++attempt) {
        job.error.clear();
        job.unreachable = false;
        job.result = QVariant();
        if (runOnce(job))
            return;
    }
    LogAdd(QStringLiteral("ERROR: the id allocator's statement failed on %1: %2\r\n%3")
               .arg(m_config.database, job.error, job.sql));
}

bool AllocatorConnection::runOnce(Job &job)
{
    QSqlDatabase db = QSqlDatabase::contains(m_name) ? QSqlDatabase::database(m_name, false)
                                                     : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
    if (!db.isOpen()) {
        m_prepared.clear();
        db.setDatabaseName(m_config.database);
        db.setHostName(m_config.host);
        db.setPort(m_config.port);
        db.setUserName(m_config.user);
        db.setPassword(m_config.password);
        db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=tarvane-allocator"));
        if (!db.open()) {
            job.error = db.lastError().text();
            job.unreachable = true;
            return false;
        }
        QSqlQuery set(db);
        // Not flushed at its own commit: a key is used by a row whose commit is, and that commit
        // flushes the log past the allocator's (earlier) one.
        if (!set.exec(QStringLiteral("SET search_path = %1").arg(QLatin1String(PgSearchPath)))
            || !set.exec(QStringLiteral("SET synchronous_commit = off"))) {
            job.error = set.lastError().text();
            db.close();
            return false;
        }
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    bool ok = true;
    if (job.durable)
        ok = q.exec(QStringLiteral("BEGIN")) && q.exec(QStringLiteral("SET LOCAL synchronous_commit = on"));
    std::shared_ptr<QSqlQuery> statement = ok ? m_prepared.value(job.sql) : nullptr;
    if (ok && !statement) {
        statement = std::make_shared<QSqlQuery>(db);
        statement->setForwardOnly(true);
        if (statement->prepare(job.sql)) {
            if (m_prepared.size() >= 64) // texts differ by table, field and criteria
                m_prepared.clear();
            m_prepared.insert(job.sql, statement);
        } else {
            ok = false;
        }
    }
    if (ok) {
        for (int i = 0; i < job.values.size(); ++i)
            statement->bindValue(i, job.values.at(i));
        ok = statement->exec();
        if (ok && statement->next())
            job.result = statement->value(0);
        statement->finish();
    }
    if (!ok)
        job.error = statement ? statement->lastError().text() : q.lastError().text();
    if (job.durable) {
        QSqlQuery end(db);
        if (!end.exec(ok ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")) && ok) {
            job.error = end.lastError().text();
            job.result = QVariant();
            ok = false;
        }
    }
    if (!ok) {
        statement.reset();
        m_prepared.clear();
        db.close(); // made again for the next value: a broken connection never lingers
    }
    return ok;
}
