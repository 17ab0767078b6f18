// Password hashing of user accounts: salted, slow Argon2id hashes (libsodium's
// crypto_pwhash_str), so a copied database never gives away a password.
#pragma once

#include <QString>

// The self-describing hash text of pPassword ("$argon2id$v=19$m=...,t=...,p=...$salt$hash",
// ASCII, at most 127 characters) with a fresh random salt. Throws std::runtime_error when the hash
// cannot be made (out of memory).
QString HashPassword(const QString &pPassword);

// True when pPassword matches pHash (made by HashPassword). A malformed or empty hash never
// matches. The comparison takes the same time whatever the password.
bool VerifyPassword(const QString &pHash, const QString &pPassword);

// True when pHash was made with other limits than HashPassword uses now (or is no hash of ours),
// so a successful login should store a fresh hash.
bool PasswordNeedsRehash(const QString &pHash);
