// Rules of the client-SQL guard for one session (see securityrules.h).
#include "server/security/securityrules.h"

#include "core/refusal.h"
#include "db/archiveschema.h"
#include "server/security/columnvalues.h"

namespace {

bool same(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

QVariant fieldOf(const QVariantMap &map, const QString &field, bool *found = nullptr)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key().compare(field, Qt::CaseInsensitive) == 0) {
            if (found)
                *found = true;
            return it.value();
        }
    }
    if (found)
        *found = false;
    return {};
}

// Whether a change-log row writes a declared column: an update that changes it, or a new row
// that gives it a value other than its default (left out, the column would hold the default
// just the same).
bool writesColumn(const SchemaTable &table, const SchemaColumn &column, const ClientChangeRow &row)
{
    if (!row.changes(column.name))
        return false;
    if (row.kind != ClientChangeRow::Kind::Insert)
        return true;
    const QVariant value = row.value(column.name);
    if (!ColumnValues::writesSomething(value))
        return false;
    if (column.defaultValue.isEmpty())
        return true;
    const std::optional<QVariant> standard = ColumnValues::fit(table.name, column, column.defaultValue);
    return !standard || *standard != value;
}

} // namespace

QVariant ClientChangeRow::value(const QString &field) const
{
    bool found = false;
    const QVariant v = fieldOf(newValues, field, &found);
    return found ? v : fieldOf(oldValues, field);
}

bool ClientChangeRow::changes(const QString &field) const
{
    if (kind == Kind::Delete)
        return false;
    bool found = false;
    const QVariant v = fieldOf(newValues, field, &found);
    if (!found)
        return false;
    if (kind == Kind::Insert)
        return true;
    bool hadOld = false;
    const QVariant old = fieldOf(oldValues, field, &hadOld);
    return !hadOld || old != v;
}

void ClientSqlRules::bind(int userId, int features)
{
    m_userId = userId;
    m_bound = true;
    setFeatures(features);
}

void ClientSqlRules::clear()
{
    m_userId = 0;
    m_features = 0;
    m_screenRights = 0;
    m_bound = false;
}

QString ClientSqlRules::noPermissionText()
{
    // The server's interface language is English.
    return Server::noPermissionTextEnglish();
}

QString ClientSqlRules::accountKeyText()
{
    return BiMsg(QStringLiteral("رقم الحساب يجب أن يكون أكبر من صفر."), QStringLiteral("An account's number must be above 0."));
}

bool ClientSqlRules::bindsAccount(const QString &column)
{
    for (const char *c : {"Expires", "Expire_date", "Expired", "Emp_Id", "Dept_ID", "Parent_id", "wFeatures", "Features",
                          "Folder_perm", "Doc_perm", "Treat_perm"})
        if (same(column, c))
            return true;
    return false;
}

QString ClientSqlRules::ownAccountText()
{
    return noPermissionText()
        + BiMsg(QStringLiteral("\nلا يغيّر انتهاء حسابك ولا موظفه ولا قسمه ولا مجموعته ولا صلاحياته إلا من يملك صلاحية تعديل الصلاحيات."),
                QStringLiteral("\nThe expiry, employee, department, group and rights of your own account are changed only "
                               "with \"Edit permissions\"."));
}

QString ClientSqlRules::employeeLinkText()
{
    return noPermissionText()
        + BiMsg(QStringLiteral("\nلا يربط حساباً بموظف إلا من يملك صلاحية تعديل الصلاحيات."),
                QStringLiteral("\nOnly \"Edit permissions\" links an account to an employee."));
}

QString ClientSqlRules::barInNameText()
{
    return QStringLiteral("A name may not contain the character \"|\".");
}

bool ClientSqlRules::isCredentialTable(const QString &table)
{
    return same(table, "secCredentials") || same(table, "secSessions");
}

bool ClientSqlRules::isPasswordColumn(const QString &table, const QString &column)
{
    return (same(table, "secUsers") && same(column, "User_pass"))
        || (same(table, "Employees") && same(column, "Password"));
}

bool ClientSqlRules::isSecurityTable(const QString &table)
{
    return same(table, "secUsers") || same(table, "secUsersList") || same(table, "SecFolderDoc")
        || same(table, "secLog");
}

bool ClientSqlRules::isMailSetting(const QString &settingName)
{
    return settingName.trimmed().startsWith(QLatin1String("Mail."), Qt::CaseInsensitive);
}

bool ClientSqlRules::isMailPassword(const QString &settingName)
{
    return settingName.trimmed().compare(QLatin1String("Mail.SenderPassword"), Qt::CaseInsensitive) == 0;
}

bool ClientSqlRules::isJoinedNameColumn(const QString &table, const QString &column)
{
    if (same(table, "secUsers"))
        return same(column, "User_name");
    if (same(table, "Employees") || same(table, "department"))
        return same(column, "Name_a") || same(column, "Name_e");
    return false;
}

bool ClientSqlRules::isGroupRow(const ClientChangeRow &row)
{
    // The client marks a nested group by wFeatures "1"; a top-level group has no parent.
    return row.value(QStringLiteral("Parent_id")).toInt() <= 0
        || row.value(QStringLiteral("wFeatures")).toString().trimmed() == QLatin1String("1");
}

namespace {

// One database role per combination that changes what is reachable.
QString accessName(const char *base, bool perm, bool log, int rights)
{
    QString name = QLatin1String(base) + QLatin1String(perm ? "_perm" : "") + QLatin1String(log ? "_log" : "");
    // The screen and folder rights (EditPerm is "_perm" already).
    const int others = rights & ~WriteRight::EditPerm;
    if (others != 0)
        name += QStringLiteral("_w%1").arg(others);
    return name;
}

} // namespace

ClientTableAccess ClientSqlRules::statementAccess() const
{
    ClientTableAccess access;
    const bool perm = has(AdminRight::CanEditPerm);
    const bool log = has(AdminRight::CanViewUserLog);
    access.name = accessName("client", perm, log, writeRights());
    access.writeRights = writeRights();
    if (!perm) {
        // Whoever edits permissions may already give himself any right; everyone else may
        // not touch accounts, screen rights or archive rights by statements. Nor the settings:
        // a statement cannot be checked row by row, and the settings the server reads steer
        // where it writes and mails (the options are saved through providers, checked per row
        // by SettingsGuard). With the right, the archive's unique index on the names keeps
        // one row per name.
        access.readOnlyTables << QStringLiteral("secUsers") << QStringLiteral("secUsersList")
                              << QStringLiteral("SecFolderDoc") << QStringLiteral("Settings");
    }
    if (!log)
        access.hiddenTables << QStringLiteral("secLog");
    return access;
}

ClientTableAccess ClientSqlRules::checkedRowsAccess() const
{
    ClientTableAccess access;
    access.name = accessName("client_rows", has(AdminRight::CanEditPerm), false, writeRights());
    access.writeRights = writeRights();
    access.rowsChecked = true;
    return access;
}

bool ClientSqlRules::checkDeclaredWrites(const ClientChangeRow &row, QString *error) const
{
    const auto refuse = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const SchemaTable *table = archiveSchema().table(row.table);
    if (!table)
        return true;
    const int held = writeRights();
    const auto holds = [held](ClientWrite mark) {
        const int bit = WriteRight::bitOf(mark);
        return (held & bit) == bit;
    };
    if (!holds(table->tableWrite))
        return refuse(noPermissionText());
    if (table->clientRows == ClientRows::None
        || (table->clientRows == ClientRows::UpdateOnly && row.kind != ClientChangeRow::Kind::Update))
        return refuse(QStringLiteral("Rows of %1 are made and removed only by the server.").arg(table->name));
    if (row.kind == ClientChangeRow::Kind::Delete)
        return holds(table->deleteWrite) ? true : refuse(noPermissionText());
    for (auto it = row.newValues.cbegin(); it != row.newValues.cend(); ++it) {
        const SchemaColumn *column = table->column(it.key());
        if (!column || column->clientWrite == ClientWrite::Free || !row.changes(it.key()))
            continue;
        // A new row names its key; a marked key is guarded against moves (an employee's key
        // carries his login).
        if (row.kind == ClientChangeRow::Kind::Insert && table->isKeyColumn(column->name)
            && column->clientWrite != ClientWrite::Server)
            continue;
        if (column->clientWrite == ClientWrite::Server)
            return refuse(QStringLiteral("The column %1 of %2 is written only by the server.").arg(column->name, table->name));
        if (!holds(column->clientWrite) && writesColumn(*table, *column, row))
            return refuse(noPermissionText());
    }
    return true;
}

bool ClientSqlRules::mayWriteSecUsersRow(const ClientChangeRow &row) const
{
    const bool group = isGroupRow(row);
    switch (row.kind) {
    case ClientChangeRow::Kind::Insert:
        // The right of its kind makes an account; what it may grant is checked beside the row
        // (SessionSecurity, AccountGrants).
        return has(group ? AdminRight::CanAddGroup : AdminRight::CanAddUser);
    case ClientChangeRow::Kind::Update: {
        // "Add/edit group" and "Add/edit user" edit their kind too, within the editor's rights.
        if (!has(AdminRight::CanEditPerm) && !has(group ? AdminRight::CanAddGroup : AdminRight::CanAddUser))
            return false;
        // The key carries the password, the screens and the permission rows of the account:
        // moving it moves an account onto another, which only "Edit permissions" may do.
        if (row.changes(QStringLiteral("User_id")) && !has(AdminRight::CanEditPerm))
            return false;
        // Turning a user into a group or back changes which add right applies: both are needed.
        const ClientChangeRow before{row.kind, row.table, row.oldValues, {}};
        if (isGroupRow(before) != group)
            return has(AdminRight::CanAddGroup | AdminRight::CanAddUser);
        return true;
    }
    case ClientChangeRow::Kind::Delete:
        return has(group ? AdminRight::CanDelGroup : AdminRight::CanDelUser);
    }
    return false;
}

bool ClientSqlRules::checkRow(const ClientChangeRow &row, QString *error) const
{
    const auto refuse = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!isBound() || isCredentialTable(row.table))
        return refuse(noPermissionText());

    if (row.kind != ClientChangeRow::Kind::Delete) {
        for (auto it = row.newValues.cbegin(); it != row.newValues.cend(); ++it) {
            if (isJoinedNameColumn(row.table, it.key()) && it.value().toString().contains(QLatin1Char('|')))
                return refuse(barInNameText());
        }
    }

    if (same(row.table, "secUsers") && !has(AdminRight::CanEditPerm)) {
        // The employee carries his login (and a manager's reach) to the account: a delegate
        // links nobody, whichever account he makes or edits.
        const SchemaTable *table = archiveSchema().table(row.table);
        const SchemaColumn *employee = table ? table->column(QStringLiteral("Emp_Id")) : nullptr;
        if (employee && writesColumn(*table, *employee, row))
            return refuse(employeeLinkText());
    }
    if (!checkDeclaredWrites(row, error))
        return false;
    if (same(row.table, "secUsers")) {
        if (!mayWriteSecUsersRow(row))
            return refuse(noPermissionText());
        // A delegate edits accounts within his rights, never what binds his own: he would lift
        // his own expiry, or take another employee's reach, department or group.
        if (row.kind == ClientChangeRow::Kind::Update && !has(AdminRight::CanEditPerm)
            && ClientChangeRow{row.kind, row.table, row.oldValues, {}}.value(QStringLiteral("User_id")).toLongLong() == m_userId) {
            for (auto it = row.newValues.cbegin(); it != row.newValues.cend(); ++it)
                if (bindsAccount(it.key()) && row.changes(it.key()))
                    return refuse(ownAccountText());
        }
        if ((row.kind == ClientChangeRow::Kind::Insert || row.changes(QStringLiteral("User_id")))
            && row.value(QStringLiteral("User_id")).toLongLong() <= 0)
            return refuse(accountKeyText());
        return true;
    }
    if (same(row.table, "secLog")) {
        // Audit rows are the server's own; a client may only clear them, with the log right.
        if (row.kind == ClientChangeRow::Kind::Delete && has(AdminRight::CanViewUserLog))
            return true;
        return refuse(noPermissionText());
    }
    if (isSecurityTable(row.table))
        return has(AdminRight::CanEditPerm) ? true : refuse(noPermissionText());

    // Settings rows are judged on the stored rows (SettingsGuard, beside this check).
    return true;
}
