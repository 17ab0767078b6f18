// Throttle of login attempts (see loginthrottle.h).
#include "server/security/loginthrottle.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {
// Bound on remembered keys, so guessing with ever new names cannot grow the tables without end.
constexpr int kPruneAbove = 10000;
} // namespace

LoginThrottle &LoginThrottle::instance()
{
    static LoginThrottle throttle;
    return throttle;
}

void LoginThrottle::setSettings(const LoginThrottleSettings &settings)
{
    QMutexLocker lock(&m_mutex);
    m_settings = settings;
}

LoginThrottleSettings LoginThrottle::settings() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings;
}

void LoginThrottle::reset()
{
    QMutexLocker lock(&m_mutex);
    m_pairs.clear();
    m_names.clear();
    m_peers.clear();
    m_successes.clear();
}

qint64 LoginThrottle::nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString LoginThrottle::nameKey(const QString &userName)
{
    // Callers key a login by the account it reaches or by the name as the archive folds it
    // (SessionSecurity); case and blanks are ignored here all the same.
    return userName.trimmed().toCaseFolded();
}

QString LoginThrottle::pairKey(const QString &name, const QString &peer)
{
    return name + QChar(0) + peer;
}

qint64 LoginThrottle::nextSlot(const Table &table, const QString &key, const LoginThrottleLimits &limits,
                               qint64 nowMs)
{
    const auto it = table.constFind(key);
    if (it == table.cend() || nowMs - it->lastFailureMs > limits.windowMs)
        return nowMs;
    return std::max(nowMs, it->nextAllowedMs);
}

void LoginThrottle::count(Table &table, const QString &key, const LoginThrottleLimits &limits, qint64 atMs)
{
    if (table.size() > kPruneAbove)
        prune(table, limits, atMs);
    Entry &entry = table[key];
    if (entry.lockedUntilMs != 0 && entry.lockedUntilMs <= atMs) {
        // A lock that ran out starts a fresh count, but the next failure is not free.
        entry.failures = limits.freeFailures;
        entry.lockedUntilMs = 0;
    } else if (atMs - entry.lastFailureMs > limits.windowMs) {
        entry.failures = 0;
    }
    ++entry.failures;
    entry.lastFailureMs = atMs;
    if (limits.lockAfter > 0 && entry.failures >= limits.lockAfter)
        entry.lockedUntilMs = atMs + limits.lockMs;
    if (entry.failures > limits.freeFailures) {
        const int doublings = std::min(entry.failures - limits.freeFailures - 1, 30);
        entry.nextAllowedMs = atMs + std::min(limits.maxDelayMs, limits.baseDelayMs << doublings);
    }
}

void LoginThrottle::prune(Table &table, const LoginThrottleLimits &limits, qint64 nowMs)
{
    for (auto it = table.begin(); it != table.end();) {
        if (it->pending == 0 && it->lockedUntilMs <= nowMs && nowMs - it->lastFailureMs > limits.windowMs)
            it = table.erase(it);
        else
            ++it;
    }
}

bool LoginThrottle::busy(const Table &table, const QString &key, const LoginThrottleLimits &limits, qint64 nowMs)
{
    const auto it = table.constFind(key);
    if (it == table.cend() || it->pending == 0)
        return false;
    const int failures = nowMs - it->lastFailureMs > limits.windowMs ? 0 : it->failures;
    return failures + it->pending >= limits.freeFailures;
}

void LoginThrottle::endPending(Table &table, const QString &key)
{
    const auto it = table.find(key);
    if (it != table.end() && it->pending > 0)
        --it->pending;
}

bool LoginThrottle::sparedTheNamesPace(const QString &pair, qint64 nowMs) const
{
    // The name's delay is what guessers of the name earned together. An address that has not
    // guessed it, or that has shown the password, pays none of it: the owner is not slowed by
    // others' guesses. An attempt still in flight makes its address's next one pay, so a new
    // address gets one attempt past the name's pace, not as many as it sends at once.
    const auto known = m_successes.constFind(pair);
    if (known != m_successes.cend() && nowMs - *known <= m_settings.rememberSuccessMs)
        return true;
    const auto it = m_pairs.constFind(pair);
    if (it == m_pairs.cend())
        return true;
    const bool failedLately = it->failures > 0 && nowMs - it->lastFailureMs <= m_settings.pair.windowMs;
    return it->pending == 0 && !failedLately;
}

void LoginThrottle::ended()
{
    ++m_outcomes;
    m_outcome.wakeAll();
}

LoginThrottle::Attempt LoginThrottle::begin(const QString &userName, const QString &peer, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    const QString name = nameKey(userName);
    const QString pair = pairKey(name, peer);
    const auto locked = m_pairs.constFind(pair);
    if (locked != m_pairs.cend() && locked->lockedUntilMs > nowMs)
        return {Verdict::Locked, locked->lockedUntilMs - nowMs, 0};
    // Attempts whose outcome is unknown count as failures only to the point of the free ones;
    // past it the outcomes are awaited, so a success (which clears) slows nobody. Whether the
    // name's pace applies depends on the address's record alone, never on the password sent.
    const bool spared = sparedTheNamesPace(pair, nowMs);
    // Attempts in flight count against the address as well: guesses under ever new names sent
    // at once wait for the outcomes of the earlier ones past the address's free failures.
    if (busy(m_pairs, pair, m_settings.pair, nowMs) || (!spared && busy(m_names, name, m_settings.name, nowMs))
        || (!peer.isEmpty() && busy(m_peers, peer, m_settings.peer, nowMs)))
        return {Verdict::Busy, 0, m_outcomes};

    qint64 start = nextSlot(m_pairs, pair, m_settings.pair, nowMs);
    if (!spared)
        start = std::max(start, nextSlot(m_names, name, m_settings.name, nowMs));
    if (!peer.isEmpty())
        start = std::max(start, nextSlot(m_peers, peer, m_settings.peer, nowMs));
    if (start - nowMs > m_settings.maxWaitMs)
        return {Verdict::TooSoon, start - nowMs, 0};

    ++m_pairs[pair].pending;
    ++m_names[name].pending;
    if (!peer.isEmpty())
        ++m_peers[peer].pending;
    return {Verdict::Allowed, start - nowMs, 0};
}

bool LoginThrottle::waitForOutcome(const Attempt &busy, qint64 timeoutMs)
{
    QMutexLocker lock(&m_mutex);
    if (m_outcomes != busy.outcomes)
        return true;
    return m_outcome.wait(&m_mutex, QDeadlineTimer(timeoutMs));
}

void LoginThrottle::succeeded(const QString &userName, const QString &peer, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    const QString name = nameKey(userName);
    const QString pair = pairKey(name, peer);
    // Other attempts of the same pair or name may still be pending: only the failures go, and
    // of the name's only those of this pair. The owner's login does not wash the record of
    // those guessing his name elsewhere.
    int own = 0;
    if (const auto it = m_pairs.find(pair); it != m_pairs.end()) {
        if (nowMs - it->lastFailureMs <= m_settings.pair.windowMs)
            own = it->failures;
        if (it->pending > 1)
            *it = Entry{0, 0, 0, 0, it->pending - 1};
        else
            m_pairs.erase(it);
    }
    if (const auto it = m_names.find(name); it != m_names.end()) {
        const int others = nowMs - it->lastFailureMs > m_settings.name.windowMs ? 0 : std::max(0, it->failures - own);
        const int pending = std::max(0, it->pending - 1);
        if (others == 0 && pending == 0) {
            m_names.erase(it);
        } else if (others == 0) {
            *it = Entry{0, 0, 0, 0, pending};
        } else {
            it->failures = others;
            it->pending = pending;
            if (others <= m_settings.name.freeFailures)
                it->nextAllowedMs = 0;
        }
    }
    if (m_successes.size() > kPruneAbove) {
        for (auto it = m_successes.begin(); it != m_successes.end();)
            it = nowMs - *it > m_settings.rememberSuccessMs ? m_successes.erase(it) : std::next(it);
    }
    m_successes[pair] = nowMs;
    endPending(m_peers, peer);
    ended();
}

void LoginThrottle::failed(const QString &userName, const QString &peer, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    const QString name = nameKey(userName);
    const QString pair = pairKey(name, peer);
    endPending(m_pairs, pair);
    endPending(m_names, name);
    endPending(m_peers, peer);
    count(m_pairs, pair, m_settings.pair, nowMs);
    count(m_names, name, m_settings.name, nowMs);
    if (!peer.isEmpty())
        count(m_peers, peer, m_settings.peer, nowMs);
    ended();
}

void LoginThrottle::abandoned(const QString &userName, const QString &peer)
{
    QMutexLocker lock(&m_mutex);
    const QString name = nameKey(userName);
    endPending(m_pairs, pairKey(name, peer));
    endPending(m_names, name);
    endPending(m_peers, peer);
    ended();
}
