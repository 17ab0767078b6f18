// Password hashing of user accounts over libsodium's Argon2id, a few at a time.
#include "server/security/passwordhash.h"

#include <sodium.h>

#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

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

// Admits the hash work a few at a time, strictly in order of arrival: every caller takes a
// ticket and runs when its ticket is next and a place is free, so a flood of logins makes the
// others wait their turn instead of taking the server's memory.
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

    void enter()
    {
        std::unique_lock lock(m_mutex);
        const quint64 ticket = m_nextTicket++;
        m_changed.wait(lock, [&] { return ticket == m_serving && m_running < m_limit; });
        ++m_serving;
        ++m_running;
        m_stats.peakRunning = std::max(m_stats.peakRunning, m_running);
        m_changed.notify_all(); // the next ticket may fit as well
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
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_limit = 2;
    int m_running = 0;
    quint64 m_nextTicket = 0;
    quint64 m_serving = 0;
    PasswordWorkStats m_stats;
};

thread_local qint64 t_lastCheckMs = 0;

struct GatePass
{
    GatePass()
    {
        HashGate::instance().enter();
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
