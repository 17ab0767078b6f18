// The id allocator's own PostgreSQL connection of one process and archive: it runs the
// allocator's one statement in a transaction of its own, on a thread of its own (Qt Sql
// connections belong to one thread), so the counter's row is locked for that statement only
// and never to the end of a session's writing transaction. Sessions queue for it briefly; one
// connection per process, whatever the number of sessions.
#pragma once

#include "db/dbconfig.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class QSqlQuery;

class AllocatorConnection
{
public:
    explicit AllocatorConnection(const DbConfig &config);
    ~AllocatorConnection();
    AllocatorConnection(const AllocatorConnection &) = delete;
    AllocatorConnection &operator=(const AllocatorConnection &) = delete;

    // Runs sql (as the engine runs it) with values bound and answers its first value; committed
    // before the answer. durable: the commit waits for the log's flush (a value handed to a
    // client); otherwise it does not (the caller's own commit flushes the log past it). An
    // invalid answer with *error on failure (empty when the database cannot be reached: the
    // driver's text is in the log); a broken connection is made again, once at once and
    // otherwise for the next value.
    QVariant scalar(const QString &sql, const QVariantList &values, bool durable, QString *error);

private:
    struct Job
    {
        QString sql;
        QVariantList values;
        bool durable = false;
        QVariant result;
        QString error;
        bool unreachable = false; // the connection could not be made
        bool done = false;
    };
    void loop();
    void runJob(Job &job);
    bool runOnce(Job &job);

    DbConfig m_config;
    QString m_name;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::deque<Job *> m_jobs;
    bool m_stop = false;
    // The allocator thread's statements, kept prepared while its connection stays open: one
    // round trip a value instead of three.
    QHash<QString, std::shared_ptr<QSqlQuery>> m_prepared;
    std::thread m_thread;
};
