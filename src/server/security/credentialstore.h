// Password hashes of accounts (secUsers) and employees, kept in the credential table that no
// client statement can reach. Older archives kept passwords in secUsers.User_pass (scrambled)
// and Employees.Password (plain): those are moved here and blanked.
#pragma once

#include <QString>

#include <optional>

class Tx11AdoConnection;

class CredentialStore
{
public:
    // The kinds of the credential table; 2 is the mail password of the options (db layer).
    enum class Kind { Account = 1, Employee = 3 };

    explicit CredentialStore(Tx11AdoConnection &conn) : m_conn(conn) {}

    // Stores a fresh salted hash of password; false with *error when it could not be stored.
    bool setPassword(Kind kind, qint64 id, const QString &password, QString *error = nullptr);
    bool removePassword(Kind kind, qint64 id, QString *error = nullptr);
    bool hasPassword(Kind kind, qint64 id);
    // The stored hash, nullopt when none is stored; throws AppError when it cannot be read.
    std::optional<QString> hashOf(Kind kind, qint64 id);

    // True when password is the stored one. An account password still kept the old way is
    // checked against that and, when it matches, moved into a hash. Hashes made with lower limits
    // than today's are renewed on a match.
    bool verify(Kind kind, qint64 id, const QString &password);

    // Moves every password still kept the old way into a hash and blanks the old column;
    // group rows lose their marker. Meant for the upgrade of an archive of an older version
    // (run once, before clients connect). Returns the number moved, -1 on failure (*error).
    int migrateLegacyPasswords(QString *error = nullptr);

private:
    QString storedHash(Kind kind, qint64 id, bool *found);
    bool verifyLegacy(Kind kind, qint64 id, const QString &password);
    bool blankLegacy(Kind kind, qint64 id);

    Tx11AdoConnection &m_conn;
};
