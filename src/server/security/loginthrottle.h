// Throttle of login attempts for the whole server process, kept per (user name, peer address)
// pair, where failures lead to a delay and then a lock; and per name alone and per address
// alone, where they only slow attempts down, so nobody can lock the administrator, or an office
// behind one address, out of the server. An attempt whose outcome is not known yet holds one of
// the free failures of its pair and its name; past them, further attempts wait for those
// outcomes, never for a delay: guesses sent at the same time cannot pass together, and correct
// logins sent at the same time are never slowed by one another.
//
// The name's pace is paid by the addresses that earned it: an attempt from an address that has
// not failed for the name (and has no attempt of it in flight), or that logged in as the name
// lately, neither waits for the name's delay nor for its pending attempts. So guessers aiming at
// the administrator's name from a few addresses slow down each other, never him at his own
// address; each new address still meets its pair's and its own limits, and the name's pace
// after its first failure.
#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

struct LoginThrottleLimits
{
    int freeFailures = 3;             // failures that cost nothing
    int lockAfter = 0;                // failures (within the window) that lock the key; 0: never
    qint64 baseDelayMs = 1000;        // delay after the first failure beyond the free ones
    qint64 maxDelayMs = 30000;        // the delay doubles up to this
    qint64 lockMs = 15 * 60 * 1000;   // length of a lock
    qint64 windowMs = 15 * 60 * 1000; // failures older than this are forgotten
};

struct LoginThrottleSettings
{
    LoginThrottleLimits pair{3, 10, 1000, 30000, 15 * 60 * 1000, 15 * 60 * 1000};
    LoginThrottleLimits name{10, 0, 1000, 30000, 15 * 60 * 1000, 15 * 60 * 1000};
    LoginThrottleLimits peer{30, 0, 1000, 10000, 15 * 60 * 1000, 15 * 60 * 1000};
    qint64 maxWaitMs = 30000; // an attempt that would have to wait longer is refused
    // An attempt waiting for the outcomes of earlier ones (Busy) gives up after maxWaitMs
    // without any outcome, or after this long in all: logins sent together all pass however
    // slowly a busy machine checks them, and no wait is endless.
    qint64 maxQueueMs = 300000;
    // An address that logged in as a name is spared the name's pace for this long (in this
    // process: a restart forgets it), whatever it failed since; its pair's limits still hold.
    qint64 rememberSuccessMs = 30ll * 24 * 3600 * 1000;
};

class LoginThrottle
{
public:
    // Busy: earlier attempts of the pair or the name hold its free failures; ask again once one
    // of them has an outcome (waitForOutcome).
    enum class Verdict { Allowed, TooSoon, Locked, Busy };
    struct Attempt
    {
        Verdict verdict = Verdict::Allowed;
        qint64 waitMs = 0; // an allowed attempt waits this long before the password is checked
        quint64 outcomes = 0; // the count of outcomes when a Busy verdict was given
        bool allowed() const { return verdict == Verdict::Allowed; }
    };

    LoginThrottle() = default;

    // The one throttle of the server process; sessions run on their own threads.
    static LoginThrottle &instance();

    void setSettings(const LoginThrottleSettings &settings);
    LoginThrottleSettings settings() const;
    void reset();

    // Starts an attempt for this name from this peer (an empty peer: unknown). The name is the
    // key of what the login reaches (the account's id, or the name as the archive folds it), so
    // that no respelling of one account makes a new key. Attempts in flight count against their
    // pair, their name and their address up to the free failures of each. A refused or
    // busy attempt is not counted and its password is not looked at. An allowed one waits for
    // the next free time of its keys (the delays of known failures) and is pending until
    // succeeded() or failed() ends it; every allowed attempt must be ended by one of them.
    Attempt begin(const QString &userName, const QString &peer, qint64 nowMs);
    // Waits until some attempt ended after a Busy verdict (or timeoutMs passed); false on time-out.
    bool waitForOutcome(const Attempt &busy, qint64 timeoutMs);
    // The attempt's password was right: the pair's failures are cleared, and the name's as far
    // as they were the pair's (the other addresses' failures stay with the name); the address is
    // remembered as one that logs in as the name.
    void succeeded(const QString &userName, const QString &peer, qint64 nowMs);
    // The attempt's password was wrong: it counts against its pair, its name and its peer. A
    // success never clears the peer's count, so a peer cannot wash its record by logging in to
    // an account of its own between guesses.
    void failed(const QString &userName, const QString &peer, qint64 nowMs);
    // The attempt ended without an outcome (the archive could not be read): nothing is counted.
    void abandoned(const QString &userName, const QString &peer);

    static qint64 nowMs();

private:
    struct Entry
    {
        int failures = 0;
        qint64 lastFailureMs = 0;
        qint64 nextAllowedMs = 0;
        qint64 lockedUntilMs = 0;
        int pending = 0; // attempts begun whose outcome is not known yet
    };
    using Table = QHash<QString, Entry>;

    static QString nameKey(const QString &userName);
    static QString pairKey(const QString &name, const QString &peer);
    static qint64 nextSlot(const Table &table, const QString &key, const LoginThrottleLimits &limits, qint64 nowMs);
    static void count(Table &table, const QString &key, const LoginThrottleLimits &limits, qint64 atMs);
    static void prune(Table &table, const LoginThrottleLimits &limits, qint64 nowMs);
    // Pending attempts and known failures of the key have used up its free failures.
    static bool busy(const Table &table, const QString &key, const LoginThrottleLimits &limits, qint64 nowMs);
    static void endPending(Table &table, const QString &key);
    // The attempt of this pair neither waits for the name's delay nor for its pending attempts.
    bool sparedTheNamesPace(const QString &pair, qint64 nowMs) const;
    void ended(); // under m_mutex: wakes the attempts waiting for an outcome

    mutable QMutex m_mutex;
    QWaitCondition m_outcome;
    quint64 m_outcomes = 0;
    LoginThrottleSettings m_settings;
    Table m_pairs;
    Table m_names;
    Table m_peers;
    QHash<QString, qint64> m_successes; // pair -> time of its last success
};
