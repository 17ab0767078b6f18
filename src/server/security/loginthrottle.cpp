// Throttle of failed logins (see loginthrottle.h).
#include "server/security/loginthrottle.h"

#include <QMutexLocker>

#include <algorithm>
#include <chrono>

namespace {
// Bound on remembered keys, so guessing with ever new names cannot grow the tables without end.
constexpr int kPruneAbove = 10000;

LoginThrottleLimits defaultPeerLimits()
{
    // A peer may be a gateway in front of many honest users: be more patient with it.
    LoginThrottleLimits limits;
    limits.freeFailures = 10;
    limits.lockAfter = 50;
    return limits;
}
} // namespace

LoginThrottle::LoginThrottle()
    : m_peerLimits(defaultPeerLimits())
{
}

LoginThrottle &LoginThrottle::instance()
{
    static LoginThrottle throttle;
    return throttle;
}

void LoginThrottle::setLimits(const LoginThrottleLimits &perName, const LoginThrottleLimits &perPeer)
{
    QMutexLocker lock(&m_mutex);
    m_nameLimits = perName;
    m_peerLimits = perPeer;
}

void LoginThrottle::reset()
{
    QMutexLocker lock(&m_mutex);
    m_names.clear();
    m_peers.clear();
}

qint64 LoginThrottle::nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString LoginThrottle::nameKey(const QString &userName)
{
    // The archive compares names without regard to case, so "Admin" and "ADMIN" are one account.
    return userName.trimmed().toCaseFolded();
}

LoginThrottle::Verdict LoginThrottle::verdictOf(const Table &table, const QString &key,
                                                const LoginThrottleLimits &limits, qint64 nowMs)
{
    const auto it = table.constFind(key);
    if (it == table.cend())
        return Verdict::Allowed;
    if (it->lockedUntilMs > nowMs)
        return Verdict::Locked;
    if (nowMs - it->lastFailureMs > limits.windowMs)
        return Verdict::Allowed;
    if (it->nextAllowedMs > nowMs)
        return Verdict::TooSoon;
    return Verdict::Allowed;
}

LoginThrottle::Verdict LoginThrottle::check(const QString &userName, const QString &peer, qint64 nowMs) const
{
    QMutexLocker lock(&m_mutex);
    const Verdict byName = verdictOf(m_names, nameKey(userName), m_nameLimits, nowMs);
    const Verdict byPeer = peer.isEmpty() ? Verdict::Allowed : verdictOf(m_peers, peer, m_peerLimits, nowMs);
    if (byName == Verdict::Locked || byPeer == Verdict::Locked)
        return Verdict::Locked;
    if (byName == Verdict::TooSoon || byPeer == Verdict::TooSoon)
        return Verdict::TooSoon;
    return Verdict::Allowed;
}

qint64 LoginThrottle::waitMs(const QString &userName, const QString &peer, qint64 nowMs) const
{
    QMutexLocker lock(&m_mutex);
    const auto remaining = [nowMs](const Table &table, const QString &key, const LoginThrottleLimits &limits) -> qint64 {
        const auto it = table.constFind(key);
        if (it == table.cend() || it->lockedUntilMs > nowMs || nowMs - it->lastFailureMs > limits.windowMs
            || it->nextAllowedMs <= nowMs)
            return 0;
        const qint64 left = it->nextAllowedMs - nowMs;
        return left <= limits.waitUpToMs ? left : -1;
    };
    const qint64 byName = remaining(m_names, nameKey(userName), m_nameLimits);
    const qint64 byPeer = peer.isEmpty() ? 0 : remaining(m_peers, peer, m_peerLimits);
    if (byName < 0 || byPeer < 0)
        return 0;
    return std::max(byName, byPeer);
}

void LoginThrottle::fail(Table &table, const QString &key, const LoginThrottleLimits &limits, qint64 nowMs)
{
    if (table.size() > kPruneAbove)
        prune(table, limits, nowMs);
    Entry &entry = table[key];
    if (entry.lockedUntilMs != 0 && entry.lockedUntilMs <= nowMs) {
        // A lock that ran out starts a fresh count, but the next failure is not free.
        entry.failures = limits.freeFailures;
        entry.lockedUntilMs = 0;
    } else if (nowMs - entry.lastFailureMs > limits.windowMs) {
        entry.failures = 0;
    }
    ++entry.failures;
    entry.lastFailureMs = nowMs;
    if (entry.failures >= limits.lockAfter) {
        entry.lockedUntilMs = nowMs + limits.lockMs;
        return;
    }
    if (entry.failures > limits.freeFailures) {
        const int doublings = std::min(entry.failures - limits.freeFailures - 1, 30);
        const qint64 delay = std::min(limits.maxDelayMs, limits.baseDelayMs << doublings);
        entry.nextAllowedMs = nowMs + delay;
    }
}

void LoginThrottle::prune(Table &table, const LoginThrottleLimits &limits, qint64 nowMs)
{
    for (auto it = table.begin(); it != table.end();) {
        if (it->lockedUntilMs <= nowMs && nowMs - it->lastFailureMs > limits.windowMs)
            it = table.erase(it);
        else
            ++it;
    }
}

void LoginThrottle::recordFailure(const QString &userName, const QString &peer, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    fail(m_names, nameKey(userName), m_nameLimits, nowMs);
    if (!peer.isEmpty())
        fail(m_peers, peer, m_peerLimits, nowMs);
}

void LoginThrottle::recordSuccess(const QString &userName, const QString &peer, qint64 nowMs)
{
    Q_UNUSED(peer);
    Q_UNUSED(nowMs);
    QMutexLocker lock(&m_mutex);
    m_names.remove(nameKey(userName));
}
