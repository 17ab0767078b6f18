// The SMTP password as the archive keeps it: sealed (XChaCha20-Poly1305) with a key that lives in
// the server's home beside its database login, never in the database nor in its backups, so a
// copy of the database alone does not give the password away. Every server of one archive holds
// the same key file; a server without it cannot open the password (docs/server.md).
#pragma once

#include <QString>

namespace MailPasswordSeal {

// "mail.key" in the server's home: 64 hexadecimal digits (32 random bytes) and a line end,
// mode 0600.
QString keyFile();

// The credential row's two columns: marker ("sealed:" and the key's id) and the sealed text.
struct Sealed
{
    QString marker;
    QString params;
};

// Seals password with the home's key, making the key file when the home has none yet. False
// with *error (English, for the log and the administrator) when no key can be read or made:
// the password is then never stored in clear instead.
bool seal(const QString &password, Sealed *out, QString *error);

// A marker of a sealed row; an empty one is an older archive's password in clear.
bool isSealed(const QString &marker);

enum class Opened {
    Open,     // *password holds the password
    NoKey,    // this server has no key file
    OtherKey, // sealed with another server's key
    Damaged,  // the key file or the sealed text cannot be read
};
// Opens a sealed row. *problem says what failed, for the server's log (it names the key file).
Opened open(const Sealed &stored, QString *password, QString *problem);

} // namespace MailPasswordSeal
