// Rules of the client-SQL guard for one session (see clientsqlpolicy.h).
#include "server/security/clientsqlpolicy.h"

namespace {

// Decides what a client session may do to the database, at two levels. check answers for one
// action on a table and column, where the affected rows are unknown, while checkRow judges a
// single change-log row from its old and new values. Both work from the user id and feature bits
// stored by bind, and refuse everything while isBound() is false. m_rowsChecked connects the two:
// when it is set, check lets writes to the account tables through, leaving them to the judgement
// made row by row.
bool same(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Storage path, DoBackup, BackupPath, BackupCount, BackupLastDate.
constexpr int kProtectedSettings[] = {2, 3, 4, 5, 6};

// A row that carries no Parent_id in either map counts as a group, because an invalid QVariant
// reads as 0.
bool isGroupRow(const ClientChangeRow &row)
{
    // The client marks a nested group by wFeatures "1"; a top-level group has no parent.
    return row.value(QStringLiteral("Parent_id")).toInt() <= 0
        || row.value(QStringLiteral("wFeatures")).toString().trimmed() == QLatin1String("1");
}

} // namespace

// Gives the row as it will stand after the change: a new value wins, even a null one, and a column
// absent from newValues falls back to the old value. The maps are scanned because a QMap lookup
// would be case-sensitive while column names are not. A column in neither map yields an invalid
// QVariant.
QVariant ClientChangeRow::value(const QString &field) const
{
    for (auto it = newValues.cbegin(); it != newValues.cend(); ++it)
        if (it.key().compare(field, Qt::CaseInsensitive) == 0)
            return it.value();
    for (auto it = oldValues.cbegin(); it != oldValues.cend(); ++it)
        if (it.key().compare(field, Qt::CaseInsensitive) == 0)
            return it.value();
    return {};
}

bool ClientChangeRow::changes(const QString &field) const
{
    if (kind == Kind::Delete)
        return false;
    for (auto it = newValues.cbegin(); it != newValues.cend(); ++it) {
        if (it.key().compare(field, Qt::CaseInsensitive) != 0)
            continue;
        if (kind == Kind::Insert)
            return true;
        for (auto old = oldValues.cbegin(); old != oldValues.cend(); ++old)
            if (old.key().compare(field, Qt::CaseInsensitive) == 0)
                return old.value() != it.value();
        // With no old value to compare against, the column counts as changed, so a caller never
        // mistakes an unknown for "unchanged".
        return true;
    }
    return false;
}

void ClientSqlPolicy::bind(int userId, int features)
{
    m_userId = userId;
    setFeatures(features);
}

void ClientSqlPolicy::clear()
{
    m_userId = 0;
    m_features.store(0);
    // Left set, this flag would let the next bound user's statements skip the table-level rights
    // in check.
    m_rowsChecked = false;
}

QString ClientSqlPolicy::noPermissionText()
{
    // The server's interface language is English.
    return QStringLiteral("You have no premission to do this task");
}

bool ClientSqlPolicy::isCredentialTable(const QString &table)
{
    return same(table, "secCredentials");
}

bool ClientSqlPolicy::isPasswordColumn(const QString &table, const QString &column)
{
    return (same(table, "secUsers") && same(column, "User_pass"))
        || (same(table, "Employees") && same(column, "Password"));
}

bool ClientSqlPolicy::isSecurityTable(const QString &table)
{
    return same(table, "secUsers") || same(table, "secUsersList") || same(table, "SecFolderDoc")
        || same(table, "secLog");
}

bool ClientSqlPolicy::isProtectedSetting(int settingId)
{
    for (int id : kProtectedSettings)
        if (id == settingId)
            return true;
    return false;
}

// These names go into joined texts such as those of AccountInfo::userStrings, where a "|" inside a
// name could be read as a separator.
bool ClientSqlPolicy::isJoinedNameColumn(const QString &table, const QString &column)
{
    if (same(table, "secUsers"))
        return same(column, "User_name");
    if (same(table, "Employees") || same(table, "department"))
        return same(column, "Name_a") || same(column, "Name_e");
    return false;
}

// The order of the tests matters: credentials are refused before reads are allowed, and the
// password and secLog rules come before the m_rowsChecked shortcut, so they hold for checked rows
// too.
ClientSqlVerdict ClientSqlPolicy::check(ClientSqlAction action, const QString &table, const QString &column) const
{
    if (!isBound())
        return ClientSqlVerdict::Deny;
    if (isCredentialTable(table))
        return ClientSqlVerdict::Deny;

    if (action == ClientSqlAction::Read) {
        // "Select * From secUsers" must keep working, so a password column reads as NULL.
        if (isPasswordColumn(table, column))
            return ClientSqlVerdict::Ignore;
        if (same(table, "secLog") && !has(AdminRight::CanViewUserLog))
            return ClientSqlVerdict::Deny;
        return ClientSqlVerdict::Allow;
    }

    // A password written by a statement would bypass the hashing: only change logs and the
    // account methods set passwords.
    if (action == ClientSqlAction::Update && isPasswordColumn(table, column))
        return ClientSqlVerdict::Deny;

    // Past this point only secUsers, secUsersList, SecFolderDoc and secLog remain, and only for
    // writes.
    if (!isSecurityTable(table))
        return ClientSqlVerdict::Allow;

    if (same(table, "secLog")) {
        // Audit rows are the server's own; a client may only clear them, with the log right.
        if (action == ClientSqlAction::Delete && has(AdminRight::CanViewUserLog))
            return ClientSqlVerdict::Allow;
        return ClientSqlVerdict::Deny;
    }

    // The rules below would be too strict for a row already judged. A user with CanEditPerm and
    // CanAddUser but not CanAddGroup fails the Insert case below, yet mayWriteSecUsersRow accepts
    // his new user row.
    if (m_rowsChecked)
        return ClientSqlVerdict::Allow;

    if (same(table, "secUsers")) {
        // A statement's rows are unknown here, so it needs every right any of them could need.
        switch (action) {
        case ClientSqlAction::Insert:
            return has(AdminRight::CanEditPerm | AdminRight::CanAddUser | AdminRight::CanAddGroup)
                ? ClientSqlVerdict::Allow : ClientSqlVerdict::Deny;
        case ClientSqlAction::Update:
            return has(AdminRight::CanEditPerm) ? ClientSqlVerdict::Allow : ClientSqlVerdict::Deny;
        case ClientSqlAction::Delete:
            return has(AdminRight::CanDelUser | AdminRight::CanDelGroup) ? ClientSqlVerdict::Allow
                                                                         : ClientSqlVerdict::Deny;
        // Reads have already returned above; this case only completes the switch.
        case ClientSqlAction::Read:
            break;
        }
        return ClientSqlVerdict::Deny;
    }
    // secUsersList (screen rights) and SecFolderDoc (archive rights).
    return has(AdminRight::CanEditPerm) ? ClientSqlVerdict::Allow : ClientSqlVerdict::Deny;
}

bool ClientSqlPolicy::mayWriteSecUsersRow(const ClientChangeRow &row) const
{
    // Uses the values after the change, so an insert or update is judged by what the row becomes.
    const bool group = isGroupRow(row);
    switch (row.kind) {
    case ClientChangeRow::Kind::Insert:
        return has(AdminRight::CanEditPerm) && has(group ? AdminRight::CanAddGroup : AdminRight::CanAddUser);
    case ClientChangeRow::Kind::Update: {
        if (!has(AdminRight::CanEditPerm))
            return false;
        // Turning a user into a group or back changes which add right applies: both are needed.
        ClientChangeRow before = row;
        // With newValues emptied, value() falls back to the old values, so isGroupRow sees the row
        // as it was. Parent_id going from 5 to 0 is a user before and a group after, so both add
        // rights are needed.
        before.newValues.clear();
        if (isGroupRow(before) != group)
            return has(AdminRight::CanAddGroup | AdminRight::CanAddUser);
        return true;
    }
    case ClientChangeRow::Kind::Delete:
        return has(group ? AdminRight::CanDelGroup : AdminRight::CanDelUser);
    }
    return false;
}

bool ClientSqlPolicy::checkRow(const ClientChangeRow &row, QString *error) const
{
    // Returns false so that a refusal can be returned in one statement; error may be null.
    const auto refuse = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!isBound() || isCredentialTable(row.table))
        return refuse(noPermissionText());

    // A delete writes no names, so a row whose stored name already holds a "|" can still be
    // removed.
    if (row.kind != ClientChangeRow::Kind::Delete) {
        const QVariantMap &fields = row.newValues;
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            if (isJoinedNameColumn(row.table, it.key()) && it.value().toString().contains(QLatin1Char('|')))
                return refuse(QStringLiteral("A name may not contain the character \"|\"."));
        }
    }

    if (same(row.table, "secUsers")) {
        if (!mayWriteSecUsersRow(row))
            return refuse(noPermissionText());
        return true;
    }
    if (same(row.table, "secLog")) {
        if (row.kind == ClientChangeRow::Kind::Delete && has(AdminRight::CanViewUserLog))
            return true;
        return refuse(noPermissionText());
    }
    if (isSecurityTable(row.table))
        return has(AdminRight::CanEditPerm) ? true : refuse(noPermissionText());

    if (same(row.table, "Settings")) {
        // A row moved away from or onto a protected id counts as touching it.
        const bool oldProtected = row.oldValues.isEmpty() ? false
            : isProtectedSetting(ClientChangeRow{row.kind, row.table, row.oldValues, {}}.value(QStringLiteral("Setting_id")).toInt());
        // value() prefers the new id and falls back to the old one when the id is not being
        // changed. Moving Setting_id from 3 to 9 is caught by oldProtected and from 9 to 3 by
        // newProtected; either one requires CanEditPerm.
        const bool newProtected = isProtectedSetting(row.value(QStringLiteral("Setting_id")).toInt());
        if ((oldProtected || newProtected) && !has(AdminRight::CanEditPerm))
            return refuse(noPermissionText());
    }
    return true;
}
