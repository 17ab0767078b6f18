// The shared reading connections of logins (see logindatabase.h).
#include "server/context/logindatabase.h"

#include "core/errors.h"
#include "db/tx11adoconnection.h"
#include "server/context/servercontext.h"

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Two readers keep up with the two password checks that run at a time by default: a login's
// reads take a millisecond or two on a warm connection, its check a tenth of a second or more.
// The audit rows go to a writer of their own, so reads never wait behind a write that waits
// for the archive's write lock.
constexpr int kReaders = 2;
constexpr int kWriters = 1;

std::atomic<int> g_opened{0};

QString archiveKey(const DbConfig &c)
{
    return QStringLiteral("%1|%2|%3|%4|%5").arg(int(c.engine)).arg(c.host).arg(c.port).arg(c.database, c.user);
}

// Threads with a connection each, running the jobs of one queue in order of arrival.
class Pool
{
public:
    explicit Pool(int threads) : m_size(threads) {}
    ~Pool() { stop(); }

    void run(const std::function<void(Tx11AdoConnection &)> &work, bool awaitGap = true)
    {
        auto job = std::make_shared<Job>();
        job->work = &work;
        job->awaitGap = awaitGap;
        std::future<void> done = job->done.get_future();
        {
            std::lock_guard lock(m_mutex);
            startLocked();
            m_jobs.push_back(job);
        }
        m_wake.notify_one();
        done.get();
    }

    void start()
    {
        std::lock_guard lock(m_mutex);
        startLocked();
    }

    void stop()
    {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            ++m_generation; // the running threads end once the queue is empty
            threads.swap(m_threads);
        }
        m_wake.notify_all();
        for (std::thread &t : threads)
            t.join();
    }

private:
    struct Job
    {
        const std::function<void(Tx11AdoConnection &)> *work = nullptr;
        bool awaitGap = true; // a database that does not answer is waited for (a restart's gap)
        std::promise<void> done;
    };

    struct Reader
    {
        std::unique_ptr<Tx11AdoConnection> conn;
        QString key;

        Tx11AdoConnection &open(bool awaitGap = true)
        {
            if (!ServerContext::hasArchive())
                throw AppError(QStringLiteral("server not ready"));
            const DbConfig config = ServerContext::archive();
            const QString wanted = archiveKey(config);
            if (conn && key != wanted)
                conn.reset();
            if (!conn) {
                conn = std::make_unique<Tx11AdoConnection>(config);
                key = wanted;
            }
            bool opened = false;
            if (!conn->ensureOpen(&opened, awaitGap)) // a connection that broke is made again before the job
                throw AppError(conn->ErrorMessage());
            if (opened)
                ++g_opened;
            return *conn;
        }

        // A fresh connection, opened without waiting for a database that does not answer.
        bool reopenNow()
        {
            conn.reset();
            if (!ServerContext::hasArchive())
                return false;
            const DbConfig config = ServerContext::archive();
            conn = std::make_unique<Tx11AdoConnection>(config);
            key = archiveKey(config);
            if (!conn->Open())
                return false;
            ++g_opened;
            return true;
        }
    };

    void startLocked()
    {
        if (m_threads.empty())
            for (int i = 0; i < m_size; ++i)
                m_threads.emplace_back([this, generation = m_generation] { loop(generation); });
    }

    void loop(quint64 generation)
    {
        Reader reader;
        try {
            reader.open();
        } catch (const std::exception &) {
            // No archive yet, or not reachable: the first login opens it, or says why not.
        }
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_generation != generation || !m_jobs.empty(); });
                if (m_jobs.empty())
                    break; // stopped, and nobody is waiting any more
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            try {
                try {
                    (*job->work)(reader.open(job->awaitGap));
                } catch (const std::exception &) {
                    // Most likely the connection went away under it (a restore ends every
                    // backend, a server restart): once more on a fresh one when the database
                    // answers now. One that is away is the caller's to hear at once: the first
                    // call to meet a break is told the restart, never kept waiting for it.
                    if (!reader.reopenNow())
                        throw;
                    (*job->work)(*reader.conn);
                }
                job->done.set_value();
            } catch (...) {
                job->done.set_exception(std::current_exception());
            }
        }
        reader.conn.reset(); // closed on the thread that opened it
    }

    const int m_size;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_jobs;
    std::vector<std::thread> m_threads;
    quint64 m_generation = 0;
};

struct Pools
{
    Pool readers{kReaders};
    Pool writers{kWriters};

    void stop()
    {
        readers.stop();
        writers.stop();
    }
};

Pools &rawPools()
{
    static Pools pools;
    return pools;
}

void stopAtExit()
{
    rawPools().stop();
}

Pools &pools()
{
    // The connections close while the application object still exists (the database drivers
    // need it), whatever ends the process.
    static const bool registered = [] {
        qAddPostRoutine(stopAtExit);
        return true;
    }();
    Q_UNUSED(registered);
    return rawPools();
}

} // namespace

void LoginDatabase::read(const std::function<void(Tx11AdoConnection &)> &work)
{
    pools().readers.run(work);
}

void LoginDatabase::check(const std::function<void(Tx11AdoConnection &)> &work)
{
    pools().readers.run(work, false);
}

void LoginDatabase::write(const std::function<void(Tx11AdoConnection &)> &work)
{
    pools().writers.run(work);
}

void LoginDatabase::open()
{
    pools().readers.start();
    pools().writers.start();
}

void LoginDatabase::shutDown()
{
    rawPools().stop();
}

int LoginDatabase::connectionsOpened()
{
    return g_opened.load();
}
