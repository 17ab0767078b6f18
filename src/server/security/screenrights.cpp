// Screen rights of accounts (see screenrights.h).
#include "server/security/screenrights.h"

#include "core/registries.h"
#include "db/boundsql.h"
#include "server/security/securityrules.h"

#include <QHash>
#include <QSet>

using BoundSql::field;

namespace {

// The registered screens an archive has seen live in the server-only credential table (no
// client statement reaches it): kind 4 under id 0, the keys joined by "|".
constexpr int kKnownScreensKind = 4;

// What one account's list already holds: its screen keys and its highest Sec_ID. New rows continue
// from lastId, so an account without rows starts at 1.
struct Listed
{
    QSet<QString> keys;
    int lastId = 0;
};

// Groups the rows by account; an account without rows has no entry. The condition is appended to
// the SQL as it stands, so it needs its leading space and carries placeholders for the bound
// values.
QHash<int, Listed> listedOf(Tx11AdoConnection &conn, const QString &where, const QVariantList &values)
{
    QHash<int, Listed> out;
    for (const QVariantMap &r : BoundSql::rows(conn, QStringLiteral("SELECT User_id, Sec_ID, Sec_name FROM secUsersList") + where,
                                               values)) {
        Listed &l = out[field(r, QStringLiteral("User_id")).toInt()];
        l.keys.insert(field(r, QStringLiteral("Sec_name")).toString());
        // The query has no ORDER BY, so the highest number is searched for rather than taken from
        // the last row.
        l.lastId = qMax(l.lastId, field(r, QStringLiteral("Sec_ID")).toInt());
    }
    return out;
}

void insertRow(Tx11AdoConnection &conn, int userId, int secId, const QString &key, int bits)
{
    BoundSql::run(conn, QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (?, ?, ?, ?)"),
                  {userId, secId, key, bits});
}

} // namespace

namespace ScreenRights {

// Features is cut to the four known bits, so a stored 31 reads as 15. When the select gives no
// result the map stays empty, which leaves every screen closed.
QMap<QString, int> of(Tx11AdoConnection &conn, int userId)
{
    QMap<QString, int> screens;
    const auto rows = BoundSql::select(
        conn, QStringLiteral("SELECT Sec_name, Features FROM secUsersList WHERE User_id = ? ORDER BY Sec_ID"), {userId});
    if (rows)
        for (const QVariantMap &r : *rows) {
            const QString key = field(r, QStringLiteral("Sec_name")).toString();
            // Rows come in Sec_ID order, so skipping a key already present lets its
            // lowest-numbered row decide.
            if (!screens.contains(key))
                screens.insert(key, field(r, QStringLiteral("Features")).toInt() & AllBits);
        }
    return screens;
}

// Existing rows keep their bits, whatever is passed. No transaction is opened here, so whether
// rows inserted before a failure remain depends on the caller.
bool writeMissing(Tx11AdoConnection &conn, int userId, int bits, QString *error)
{
    try {
        // An account with no rows gets an empty Listed here. With lastId 7 and two screens
        // missing, the new rows become 8 and 9.
        Listed listed = listedOf(conn, QStringLiteral(" WHERE User_id = ?"), {userId}).value(userId);
        for (const QString &key : registeredScreenKeys())
            if (!listed.keys.contains(key))
                insertRow(conn, userId, ++listed.lastId, key, bits);
        return true;
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

int completeArchive(Tx11AdoConnection &conn)
{
    const QVariant stored = BoundSql::value(
        conn, QStringLiteral("SELECT Params FROM secCredentials WHERE User_id = 0 AND Kind = ?"), {kKnownScreensKind});
    // Only the absence of a stored value marks the first run; from then on the remembered keys
    // decide.
    const bool firstTime = !stored.isValid();
    QSet<QString> known;
    for (const QString &k : stored.toString().split(u'|', Qt::SkipEmptyParts))
        known.insert(k);

    QHash<int, Listed> listed = listedOf(conn, QString(), {});
    int written = 0;
    for (const QVariantMap &a : BoundSql::rows(conn, QStringLiteral("SELECT User_id, Features FROM secUsers"), {})) {
        const int id = field(a, QStringLiteral("User_id")).toInt();
        const bool editsPermissions = (field(a, QStringLiteral("Features")).toInt() & AdminRight::CanEditPerm) != 0;
        // The operator adds an empty entry for an account without rows, so it receives the full
        // list too.
        Listed &l = listed[id];
        // Example for a later start: A is remembered, B is new, and an account lacks both. A is
        // written with 0; B gets 15 if the account may edit permissions, otherwise 0.
        for (const QString &key : registeredScreenKeys()) {
            if (l.keys.contains(key))
                continue;
            // Until now a screen missing from a list was held: the account keeps it. A screen
            // the archive has not seen yet opens only to those who may give it to others.
            const int bits = firstTime ? AllBits : (!known.contains(key) && editsPermissions ? AllBits : 0);
            insertRow(conn, id, ++l.lastId, key, bits);
            // Keeps a key that is registered twice from getting a second row.
            l.keys.insert(key);
            ++written;
        }
    }
    // Keys are only added: a screen that leaves the registry and returns later still counts as
    // known.
    for (const QString &key : registeredScreenKeys())
        known.insert(key);
    QStringList keys(known.cbegin(), known.cend());
    // A QSet has no fixed order; unsorted, the same keys could give another text and cause a
    // needless update.
    keys.sort();
    const QString text = keys.join(u'|');
    if (firstTime)
        BoundSql::run(conn, QStringLiteral("INSERT INTO secCredentials (User_id, Kind, Params) VALUES (0, ?, ?)"),
                      {kKnownScreensKind, text});
    else if (stored.toString() != text)
        BoundSql::run(conn, QStringLiteral("UPDATE secCredentials SET Params = ? WHERE User_id = 0 AND Kind = ?"),
                      {text, kKnownScreensKind});
    return written;
}

} // namespace ScreenRights
