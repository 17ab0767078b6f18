// Throttle of failed logins, kept per user name and per peer address for the whole server
// process: a few free failures, then a growing delay between attempts, then a temporary lock.
#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

struct LoginThrottleLimits
{
    int freeFailures = 3;           // failures that cost nothing
    int lockAfter = 10;             // failures (within the window) that lock the key
    qint64 baseDelayMs = 1000;      // delay after the first failure beyond the free ones
    qint64 maxDelayMs = 30000;      // the delay doubles up to this
    qint64 lockMs = 15 * 60 * 1000; // length of a lock
    qint64 windowMs = 15 * 60 * 1000; // failures older than this are forgotten
    qint64 waitUpToMs = 10000;      // a delay this short is waited out, not answered as a failure
};

class LoginThrottle
{
public:
    enum class Verdict { Allowed, TooSoon, Locked };

    LoginThrottle();

    // The one throttle of the server process; sessions run on their own threads.
    static LoginThrottle &instance();

    void setLimits(const LoginThrottleLimits &perName, const LoginThrottleLimits &perPeer);
    void reset();

    // May an attempt for this name from this peer be checked now? An attempt that is not
    // allowed is refused without looking at the password.
    Verdict check(const QString &userName, const QString &peer, qint64 nowMs) const;
    // How long an attempt that is TooSoon now must wait to be checked, when the limits have it
    // waited out (0 otherwise: it is refused).
    qint64 waitMs(const QString &userName, const QString &peer, qint64 nowMs) const;
    void recordFailure(const QString &userName, const QString &peer, qint64 nowMs);
    // A success clears the name's failures; the peer's failures only age out, so a peer
    // cannot wash its record by logging in to an account of its own between guesses.
    void recordSuccess(const QString &userName, const QString &peer, qint64 nowMs);

    static qint64 nowMs();

private:
    struct Entry
    {
        int failures = 0;
        qint64 lastFailureMs = 0;
        qint64 nextAllowedMs = 0;
        qint64 lockedUntilMs = 0;
    };
    using Table = QHash<QString, Entry>;

    static QString nameKey(const QString &userName);
    static Verdict verdictOf(const Table &table, const QString &key, const LoginThrottleLimits &limits,
                             qint64 nowMs);
    static void fail(Table &table, const QString &key, const LoginThrottleLimits &limits, qint64 nowMs);
    static void prune(Table &table, const LoginThrottleLimits &limits, qint64 nowMs);

    mutable QMutex m_mutex;
    LoginThrottleLimits m_nameLimits;
    LoginThrottleLimits m_peerLimits;
    Table m_names;
    Table m_peers;
};
