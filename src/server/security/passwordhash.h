// Password hashing of user accounts: salted, slow Argon2id hashes (libsodium's
// crypto_pwhash_str), so a copied database never gives away a password. Each hash or check takes
// 64 MiB: only a few run at once (a setting), the others wait their turn, the addresses served
// in turn (see PasswordQueuePlace).
#pragma once

#include <QString>

#include <functional>
#include <stdexcept>

// The self-describing hash text of pPassword ("$argon2id$v=19$m=...,t=...,p=...$salt$hash",
// ASCII, at most 127 characters) with a fresh random salt. Throws std::runtime_error when the hash
// cannot be made (out of memory).
QString hashPassword(const QString &pPassword);

// True when pPassword matches pHash (made by hashPassword). A malformed or empty hash never
// matches. The comparison takes the same time whatever the password.
bool verifyPassword(const QString &pHash, const QString &pPassword);

// The work of one check against a hash that matches nothing: a login for a name that has no
// password to check costs what one with a wrong password costs, so the time of a refusal does
// not tell whether the name exists.
void spendPasswordCheck(const QString &pPassword);

// True when pHash was made with other limits than hashPassword uses now (or is no hash of ours),
// so a successful login should store a fresh hash.
bool passwordNeedsRehash(const QString &pHash);

// Who waits for the hashes and checks of this thread while it lives: the client's address, and
// whether the waiter still wants its answer. A free place goes to the waiter whose address had
// its last turn longest ago (a new address first), in order of arrival within an address, so
// an address that sends many logins waits behind its own and never delays another address by
// more than a turn each. A waiter that no longer wants its answer (its session ended, or its
// client went away) leaves the queue: the hash or check throws PasswordCheckAbandoned. Without a
// place the thread's work queues under the empty address.
class PasswordQueuePlace
{
public:
    PasswordQueuePlace(QString address, std::function<bool()> abandoned);
    ~PasswordQueuePlace();
    PasswordQueuePlace(const PasswordQueuePlace &) = delete;
    PasswordQueuePlace &operator=(const PasswordQueuePlace &) = delete;

    const QString &address() const { return m_address; }
    bool isAbandoned() const { return m_abandoned && m_abandoned(); }
    bool canBeAbandoned() const { return bool(m_abandoned); }

private:
    QString m_address;
    std::function<bool()> m_abandoned;
    const PasswordQueuePlace *m_outer;
};

class PasswordCheckAbandoned : public std::runtime_error
{
public:
    PasswordCheckAbandoned()
        : std::runtime_error("The login was given up while its password check waited: its client has gone or its session ended.")
    {
    }
};

// How many hashes and checks may run at once (at least 1; default 2). The server sets it from
// its ini at start.
void setPasswordCheckConcurrency(int n);
int passwordCheckConcurrency();

// How long the last hash or check of this thread took, waiting for its turn excluded (ms).
qint64 lastPasswordCheckMs();

// What the hashing did since the process started (or the last reset): hashes and checks made,
// and the most that ran at the same time.
struct PasswordWorkStats
{
    quint64 done = 0;
    int peakRunning = 0;
};
PasswordWorkStats passwordWorkStats();
void resetPasswordWorkStats();
