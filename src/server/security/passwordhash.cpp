// Password hashing of user accounts over libsodium's Argon2id, a few at a time.
#include "server/security/passwordhash.h"

#include <sodium.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// The interactive limits (64 MiB, 2 passes): about a tenth of a second per login on a
// server, slow enough to make guessing from a stolen table expensive.
const unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
const size_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

bool sodiumReady()
{
    // sodium_init is thread-safe and idempotent; a negative answer means no usable randomness.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

thread_local const PasswordQueuePlace *t_place = nullptr;

// Admits the hash work a few at a time. The waiters are served by address in turn: a free place
// goes to the waiter whose address was admitted longest ago (never: first), the earliest
// arrival within an address and among equals, so a flood of logins from a few addresses makes
// those addresses wait for their own, while the logins of every other address are next in line.
class HashGate
{
public:
    static HashGate &instance()
    {
        static HashGate gate;
        return gate;
    }

    void setLimit(int n)
    {
        std::lock_guard lock(m_mutex);
        m_limit = std::max(1, n);
        m_changed.notify_all();
    }
    int limit()
    {
        std::lock_guard lock(m_mutex);
        return m_limit;
    }

    void enter(const PasswordQueuePlace *place)
    {
        const QString address = place ? place->address() : QString();
        std::unique_lock lock(m_mutex);
        const quint64 ticket = m_nextTicket++;
        m_waiting.push_back(Waiter{ticket, address});
        for (;;) {
            if (place && place->isAbandoned()) {
                leaveQueue(ticket);
                m_changed.notify_all();
                throw PasswordCheckAbandoned();
            }
            if (m_running < m_limit && next() == ticket)
                break;
            // The waiter's session may end meanwhile: it looks again now and then.
            m_changed.wait_for(lock, std::chrono::milliseconds(place && place->canBeAbandoned() ? 50 : 1000));
        }
        leaveQueue(ticket);
        if (m_lastTurn.size() > kForgetTurnsAbove)
            m_lastTurn.clear();
        m_lastTurn[address] = ++m_turns;
        ++m_running;
        m_stats.peakRunning = std::max(m_stats.peakRunning, m_running);
        m_changed.notify_all(); // the next waiter may fit as well
    }
    void leave()
    {
        std::lock_guard lock(m_mutex);
        --m_running;
        ++m_stats.done;
        m_changed.notify_all();
    }

    PasswordWorkStats stats()
    {
        std::lock_guard lock(m_mutex);
        return m_stats;
    }
    void resetStats()
    {
        std::lock_guard lock(m_mutex);
        m_stats = PasswordWorkStats{};
    }

private:
    struct Waiter
    {
        quint64 ticket;
        QString address;
    };
    // Addresses remembered for their turn; forgetting them all only makes each new once more.
    static constexpr int kForgetTurnsAbove = 10000;

    // Under m_mutex: the ticket of the waiter served next.
    quint64 next() const
    {
        const Waiter *best = nullptr;
        quint64 bestTurn = 0;
        for (const Waiter &w : m_waiting) {
            const quint64 turn = m_lastTurn.value(w.address, 0);
            if (!best || turn < bestTurn) { // the list is in order of arrival
                best = &w;
                bestTurn = turn;
            }
        }
        return best ? best->ticket : 0;
    }
    void leaveQueue(quint64 ticket)
    {
        m_waiting.erase(std::find_if(m_waiting.begin(), m_waiting.end(), [&](const Waiter &w) { return w.ticket == ticket; }));
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_limit = 2;
    int m_running = 0;
    quint64 m_nextTicket = 0;
    quint64 m_turns = 0;
    std::vector<Waiter> m_waiting;   // in order of arrival
    QHash<QString, quint64> m_lastTurn; // by address: the number of its last turn
    PasswordWorkStats m_stats;
};

thread_local qint64 t_lastCheckMs = 0;

struct GatePass
{
    GatePass()
    {
        HashGate::instance().enter(t_place);
        m_work.start();
    }
    ~GatePass()
    {
        t_lastCheckMs = m_work.elapsed();
        HashGate::instance().leave();
    }
    QElapsedTimer m_work;
    GatePass(const GatePass &) = delete;
    GatePass &operator=(const GatePass &) = delete;
};

// A hash of a random password, made once: checking against it costs what a real check costs.
const QByteArray &decoyHash()
{
    static const QByteArray hash = [] {
        unsigned char secret[32];
        randombytes_buf(secret, sizeof secret);
        return hashPassword(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(secret), sizeof secret).toHex()))
            .toLatin1();
    }();
    return hash;
}

} // namespace

PasswordQueuePlace::PasswordQueuePlace(QString address, std::function<bool()> abandoned)
    : m_address(std::move(address)), m_abandoned(std::move(abandoned)), m_outer(t_place)
{
    t_place = this;
}

PasswordQueuePlace::~PasswordQueuePlace()
{
    t_place = m_outer;
}

qint64 lastPasswordCheckMs()
{
    return t_lastCheckMs;
}

QString hashPassword(const QString &pPassword)
{
    if (!sodiumReady())
        throw std::runtime_error("The password library could not be initialised.");
    const QByteArray password = pPassword.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    int rc = 0;
    {
        GatePass pass;
        rc = crypto_pwhash_str(out, password.constData(), static_cast<unsigned long long>(password.size()),
                               kOpsLimit, kMemLimit);
    }
    if (rc != 0)
        throw std::runtime_error("The password could not be hashed (out of memory).");
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString &pHash, const QString &pPassword)
{
    if (!sodiumReady() || pHash.isEmpty())
        return false;
    const QByteArray hash = pHash.toLatin1();
    if (hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray password = pPassword.toUtf8();
    GatePass pass;
    return crypto_pwhash_str_verify(hash.constData(), password.constData(),
                                    static_cast<unsigned long long>(password.size())) == 0;
}

void spendPasswordCheck(const QString &pPassword)
{
    if (!sodiumReady())
        return;
    try {
        verifyPassword(QString::fromLatin1(decoyHash()), pPassword);
    } catch (const PasswordCheckAbandoned &) {
        throw;
    } catch (const std::exception &) {
        // No decoy could be made (out of memory): the refusal stands without the work.
    }
}

bool passwordNeedsRehash(const QString &pHash)
{
    if (!sodiumReady())
        return true;
    const QByteArray hash = pHash.toLatin1();
    if (hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES)
        return true;
    return crypto_pwhash_str_needs_rehash(hash.constData(), kOpsLimit, kMemLimit) != 0;
}

void setPasswordCheckConcurrency(int n)
{
    HashGate::instance().setLimit(n);
}

int passwordCheckConcurrency()
{
    return HashGate::instance().limit();
}

PasswordWorkStats passwordWorkStats()
{
    return HashGate::instance().stats();
}

void resetPasswordWorkStats()
{
    HashGate::instance().resetStats();
}
