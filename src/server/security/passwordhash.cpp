// Password hashing of user accounts over libsodium's Argon2id.
#include "server/security/passwordhash.h"

#include <sodium.h>

#include <QByteArray>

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

} // namespace

QString HashPassword(const QString &pPassword)
{
    if (!sodiumReady())
        throw std::runtime_error("The password library could not be initialised.");
    const QByteArray password = pPassword.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.constData(), static_cast<unsigned long long>(password.size()),
                          kOpsLimit, kMemLimit) != 0)
        throw std::runtime_error("The password could not be hashed (out of memory).");
    return QString::fromLatin1(out);
}

bool VerifyPassword(const QString &pHash, const QString &pPassword)
{
    if (!sodiumReady() || pHash.isEmpty())
        return false;
    const QByteArray hash = pHash.toLatin1();
    if (hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray password = pPassword.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), password.constData(),
                                    static_cast<unsigned long long>(password.size())) == 0;
}

bool PasswordNeedsRehash(const QString &pHash)
{
    if (!sodiumReady())
        return true;
    const QByteArray hash = pHash.toLatin1();
    if (hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES)
        return true;
    return crypto_pwhash_str_needs_rehash(hash.constData(), kOpsLimit, kMemLimit) != 0;
}
