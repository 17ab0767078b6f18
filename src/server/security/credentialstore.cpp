// Password hashes in the credential table (see credentialstore.h).
#include "server/security/credentialstore.h"

#include "core/scrambler.h"
#include "db/tx11adoconnection.h"
#include "server/security/passwordhash.h"
#include "db/boundsql.h"

#include <QRegularExpression>

#include <exception>

namespace {

// The hash text names its own algorithm and limits; the Params column repeats them so an
// administrator can see which rows still carry older limits.
QString paramsOf(const QString &hash)
{
    // Group 1 is the algorithm and group 3 the cost settings; the version in group 2 is left out.
    // "$argon2id$v=19$m=65536,t=3,p=1$..." becomes "argon2id;m=65536,t=3,p=1". A hash of another
    // shape gives an empty Params text and is still stored.
    static const QRegularExpression re(QStringLiteral("^\\$(argon2id?)\\$v=(\\d+)\\$([^$]+)\\$"));
    const auto m = re.match(hash);
    return m.hasMatch() ? m.captured(1) + QLatin1Char(';') + m.captured(3) : QString();
}

} // namespace

// found must not be null, as it is written without a test. It reports whether a row exists, which
// an empty returned text alone could not tell.
QString CredentialStore::storedHash(Kind kind, qint64 id, bool *found)
{
    const auto row = BoundSql::selectOne(
        m_conn, QStringLiteral("SELECT Hash FROM secCredentials WHERE User_id = ? AND Kind = ?"),
        {id, int(kind)});
    *found = row && !row->isEmpty();
    return *found ? BoundSql::field(*row, QStringLiteral("Hash")).toString() : QString();
}

// nullopt means there is no row; an empty text means a row exists whose Hash is null or empty.
std::optional<QString> CredentialStore::hashOf(Kind kind, qint64 id)
{
    const QList<QVariantMap> rows = BoundSql::rows(
        m_conn, QStringLiteral("SELECT Hash FROM secCredentials WHERE User_id = ? AND Kind = ?"), {id, int(kind)});
    if (rows.isEmpty())
        return std::nullopt;
    return BoundSql::field(rows.first(), QStringLiteral("Hash")).toString();
}

// Hashes first, so a hashing failure leaves the table untouched, then tries an update and inserts
// only when no row was there to update.
bool CredentialStore::setPassword(Kind kind, qint64 id, const QString &password, QString *error)
{
    QString hash;
    try {
        // Hashing can throw; the exception becomes a false return with its text, the same form in
        // which a failed statement is reported.
        hash = hashPassword(password);
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        return false;
    }
    int changed = 0;
    if (!BoundSql::exec(m_conn,
                           QStringLiteral("UPDATE secCredentials SET Hash = ?, Params = ? WHERE User_id = ? AND Kind = ?"),
                           {hash, paramsOf(hash), id, int(kind)}, error, &changed))
        return false;
    // A count of zero means no row exists yet for this id and kind, so the insert below creates
    // it.
    if (changed > 0)
        return true;
    return BoundSql::exec(m_conn,
                             QStringLiteral("INSERT INTO secCredentials (User_id, Kind, Hash, Params) VALUES (?, ?, ?, ?)"),
                             {id, int(kind), hash, paramsOf(hash)}, error);
}

// The number of deleted rows is not looked at, so an id without a password is not reported
// separately.
bool CredentialStore::removePassword(Kind kind, qint64 id, QString *error)
{
    return BoundSql::exec(m_conn, QStringLiteral("DELETE FROM secCredentials WHERE User_id = ? AND Kind = ?"),
                             {id, int(kind)}, error);
}

bool CredentialStore::hasPassword(Kind kind, qint64 id)
{
    bool found = false;
    storedHash(kind, id, &found);
    return found;
}

// Once a hash row exists it alone decides: a mismatch returns false without trying the old column.
bool CredentialStore::verify(Kind kind, qint64 id, const QString &password)
{
    bool found = false;
    const QString hash = storedHash(kind, id, &found);
    if (!found)
        return verifyLegacy(kind, id, password);
    if (!verifyPassword(hash, password))
        return false;
    // Renewal needs the clear password, which is at hand only after a match. The result is ignored
    // because the login is already proven; if the update fails, the old hash stays and renewal is
    // tried again at the next match.
    if (passwordNeedsRehash(hash))
        setPassword(kind, id, password);
    return true;
}

bool CredentialStore::verifyLegacy(Kind kind, qint64 id, const QString &password)
{
    // Any client may write the employees table, so a value found there proves nothing;
    // employees' old passwords move only with migrateLegacyPasswords (the upgrade's step).
    if (kind != Kind::Account)
        return false;
    const QString sql = kind == Kind::Account
        ? QStringLiteral("SELECT User_pass FROM secUsers WHERE User_id = ?")
        : QStringLiteral("SELECT Password FROM Employees WHERE Emp_id = ?");
    const QVariant stored = BoundSql::scalar(m_conn, sql, {id});
    // Without this test an empty password would match an account that has no old password.
    if (stored.isNull() || stored.toString().isEmpty())
        return false;
    const QString clear = kind == Kind::Account ? DecryptStr(stored.toString()) : stored.toString();
    if (clear != password)
        return false;
    // The old value is blanked only after the hash is stored; the other way round, a failed write
    // would lose the password. The match counts even if the move fails, and the next login then
    // comes through here again.
    if (setPassword(kind, id, password))
        blankLegacy(kind, id);
    return true;
}

// Writes NULL, which both queries of migrateLegacyPasswords() filter out, so a blanked row is not
// picked up a second time.
bool CredentialStore::blankLegacy(Kind kind, qint64 id)
{
    const QString sql = kind == Kind::Account
        ? QStringLiteral("UPDATE secUsers SET User_pass = NULL WHERE User_id = ?")
        : QStringLiteral("UPDATE Employees SET Password = NULL WHERE Emp_id = ?");
    return BoundSql::exec(m_conn, sql, {id});
}

// Each row is hashed and blanked before the next one, and no transaction is opened here. After a
// failure the rows already handled stay moved unless the caller undoes them, and another run
// continues with those still holding a value.
int CredentialStore::migrateLegacyPasswords(QString *error)
{
    int moved = 0;
    const auto users = BoundSql::select(
        m_conn,
        QStringLiteral("SELECT User_id, Parent_id, wFeatures, User_pass FROM secUsers "
                       "WHERE User_pass IS NOT NULL AND User_pass <> ''"),
        {}, error);
    if (!users)
        return -1;
    for (const QVariantMap &row : *users) {
        const qint64 id = BoundSql::field(row, QStringLiteral("User_id")).toLongLong();
        // Either sign marks a group: a null Parent_id reads as 0 and counts, and so does a row
        // with Parent_id 3 whose wFeatures is " 1 ".
        const bool group = BoundSql::field(row, QStringLiteral("Parent_id")).toInt() <= 0
            || BoundSql::field(row, QStringLiteral("wFeatures")).toString().trimmed() == QLatin1String("1");
        // Group rows carry a marker, not a password, and never log in.
        if (!group) {
            // The hash must cover what the user types, so the scrambled form is undone first; the
            // employees' column below is plain and is hashed as read.
            const QString clear = DecryptStr(BoundSql::field(row, QStringLiteral("User_pass")).toString());
            if (!setPassword(Kind::Account, id, clear, error))
                return -1;
            ++moved;
        }
        if (!blankLegacy(Kind::Account, id))
            return -1;
    }
    const auto employees = BoundSql::select(
        m_conn, QStringLiteral("SELECT Emp_id, Password FROM Employees WHERE Password IS NOT NULL AND Password <> ''"),
        {}, error);
    if (!employees)
        return -1;
    for (const QVariantMap &row : *employees) {
        const qint64 id = BoundSql::wholeNumber(BoundSql::field(row, QStringLiteral("Emp_id")));
        if (!setPassword(Kind::Employee, id, BoundSql::field(row, QStringLiteral("Password")).toString(), error))
            return -1;
        if (!blankLegacy(Kind::Employee, id))
            return -1;
        ++moved;
    }
    // Counts accounts and employees together but not groups; 0 means nothing needed moving, which
    // is distinct from the -1 of a failure.
    return moved;
}
