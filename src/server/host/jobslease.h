// The server's hold on the archive-wide jobs (daily backup, late redirection, clean-ups): the
// lease ArchiveLease::Jobs, taken and renewed on a thread and connection of its own, so a long
// job on the host's thread never lets it run out while the server lives. A backup keeps its
// hold (ArchiveLease::BackupHold) the same way.
#pragma once

#include "db/archivelease.h"
#include "db/dbconfig.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class JobsLease
{
public:
    // ttlMs: how long a taken lease lasts without renewal; it is renewed every third of it.
    // leaseName: the lease kept (the jobs' by default).
    JobsLease(const DbConfig &archive, const QString &holder, qint64 ttlMs = DefaultTtlMs,
              const QString &leaseName = QLatin1String(ArchiveLease::Jobs));
    // Stops renewing and gives the lease back (a peer takes it over at once).
    ~JobsLease();
    JobsLease(const JobsLease &) = delete;
    JobsLease &operator=(const JobsLease &) = delete;

    // Also keeps the lease leaseName for the same holder on the same thread and connection, for
    // as long as this object lives, whether or not the first is held (a server's presence,
    // ArchiveLease::serverLeaseName). Called before start().
    void alsoKeep(const QString &leaseName) { m_also = leaseName; }
    // Starts the renewing thread and waits for its first attempt.
    void start();
    // True while this server holds the lease: its last renewal is younger than the lease's time
    // less a margin, so a lease that could have run out is never taken for held.
    bool held() const;
    // True once a renewal failed after the lease was held: it may have run out meanwhile.
    bool lapsed() const { return m_lapsed.load(); }

    static constexpr qint64 DefaultTtlMs = 60000;

private:
    void run();

    DbConfig m_archive;
    QString m_holder;
    QString m_name;
    QString m_also;
    qint64 m_ttlMs;
    std::atomic<qint64> m_heldUntil{0}; // steady clock, ms
    std::atomic<bool> m_lapsed{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_firstDone = false;
    std::thread m_thread;
};
