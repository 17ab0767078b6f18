// The server's hold on the archive-wide jobs (see jobslease.h).
#include "server/host/jobslease.h"

#include "core/logactivity.h"
#include "core/logfile.h"
#include "db/archivelease.h"
#include "db/tx11adoconnection.h"

#include <chrono>

namespace {

// Keeps one named lease, and optionally a second, alive in the archive database from a background
// thread, so that held() can answer without touching the database. start() launches run() and
// blocks until the first attempt is over; each round renews, then sleeps a third of the lease
// time. The answer travels through the atomic m_heldUntil, a deadline on the steady clock, which
// changes of the wall clock do not move. The destructor sets m_stop, wakes the thread and joins
// it.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

JobsLease::JobsLease(const DbConfig &archive, const QString &holder, qint64 ttlMs, const QString &leaseName)
    : m_archive(archive), m_holder(holder), m_name(leaseName), m_ttlMs(ttlMs)
{
}

JobsLease::~JobsLease()
{
    {
        // Set under the mutex so the flag cannot slip in between run()'s check of it and its
        // sleep, which would delay the stop by up to a third of the lease time.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void JobsLease::start()
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] { run(); });
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_firstDone; });
}

bool JobsLease::held() const { return steadyMs() < m_heldUntil.load(); }

void JobsLease::run()
{
    bool was = false;
    const LogActivity activity(QStringLiteral("keeping the lease \"%1\" of %2").arg(m_name, m_holder));
    {
        Tx11AdoConnection conn(m_archive);
        conn.Open();
        for (;;) {
            // The margin covers the renewal's own round trip and a late wake-up.
            const qint64 asked = steadyMs();
            QString error;
            const bool open = conn.ensureOpen();
            if (open && !m_also.isEmpty() && !ArchiveLease::take(conn, m_also, m_holder, m_ttlMs))
                LogAdd(QStringLiteral("The lease \"%1\" of %2 could not be renewed.").arg(m_also, m_holder));
            const bool ok = open && ArchiveLease::take(conn, m_name, m_holder, m_ttlMs, &error);
            // Counted from before the request, so a slow round trip shortens the hold: with 60000
            // ms, held() stays true until 45000 ms after asked, and the next round starts after a
            // 20000 ms wait. A failed renewal ends the hold at once.
            m_heldUntil = ok ? asked + m_ttlMs - m_ttlMs / 4 : 0;
            if (was && !ok)
                m_lapsed = true;
            if (m_name != QLatin1String(ArchiveLease::Jobs)) {
                if (was && !ok)
                    LogAdd(QStringLiteral("The lease \"%1\" of %2 could not be renewed: %3").arg(m_name, m_holder, error));
            } else if (!ok && !m_firstDone && error.isEmpty())
                LogAdd(QStringLiteral("The archive-wide jobs run on another server (%1).")
                           .arg(ArchiveLease::holder(conn, m_name)));
            else if (ok != was)
                LogAdd(ok ? QStringLiteral("This server (%1) now runs the archive-wide jobs.").arg(m_holder)
                          : QStringLiteral("This server (%1) no longer runs the archive-wide jobs%2.")
                                .arg(m_holder, error.isEmpty() ? QString() : QStringLiteral(": ") + error));
            was = ok;
            std::unique_lock lock(m_mutex);
            if (!m_firstDone) {
                m_firstDone = true;
                m_wake.notify_all();
            }
            if (m_wake.wait_for(lock, std::chrono::milliseconds(m_ttlMs / 3), [this] { return m_stop; }))
                break;
        }
        // Cleared before the release, so held() is already false when a peer can take the lease.
        m_heldUntil = 0;
        if (was)
            ArchiveLease::release(conn, m_name, m_holder);
        if (!m_also.isEmpty())
            ArchiveLease::release(conn, m_also, m_holder);
    }
}
