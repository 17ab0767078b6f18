// Throttle of login attempts for the whole server process, kept per (user name, peer address)
// pair, where failures lead to a delay and then a lock; and per name alone and per address
// alone, where they only slow attempts down, so nobody can lock the administrator, or an office
// behind one address, out of the server. An attempt counts against its pair and its name when it
// starts (a success takes it back), so attempts that run at the same time cannot pass together.
#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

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
};

class LoginThrottle
{
public:
    enum class Verdict { Allowed, TooSoon, Locked };
    struct Attempt
    {
        Verdict verdict = Verdict::Allowed;
        qint64 waitMs = 0; // an allowed attempt waits this long before the password is checked
        bool allowed() const { return verdict == Verdict::Allowed; }
    };

    LoginThrottle() = default;

    // The one throttle of the server process; sessions run on their own threads.
    static LoginThrottle &instance();

    void setSettings(const LoginThrottleSettings &settings);
    LoginThrottleSettings settings() const;
    void reset();

    // Starts an attempt for this name from this peer (an empty peer: unknown). A refused
    // attempt is not counted and its password is not looked at. An allowed one waits for the
    // next free time of its keys and counts against its pair and its name at once, so attempts
    // on one name made at the same time follow one another at the delays.
    Attempt begin(const QString &userName, const QString &peer, qint64 nowMs);
    // The attempt's password was right: the pair's and the name's failures are cleared.
    void succeeded(const QString &userName, const QString &peer);
    // The attempt's password was wrong: the peer's count grows. It is counted at the end, so the
    // many logins of an office starting together are not slowed; a success never clears it, so
    // a peer cannot wash its record by logging in to an account of its own between guesses.
    void failed(const QString &peer, qint64 nowMs);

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
    static QString pairKey(const QString &name, const QString &peer);
    static qint64 nextSlot(const Table &table, const QString &key, const LoginThrottleLimits &limits, qint64 nowMs);
    static void count(Table &table, const QString &key, const LoginThrottleLimits &limits, qint64 atMs);
    static void prune(Table &table, const LoginThrottleLimits &limits, qint64 nowMs);

    mutable QMutex m_mutex;
    LoginThrottleSettings m_settings;
    Table m_pairs;
    Table m_names;
    Table m_peers;
};
