// TUserSecurity (see usersecurity.h).
#include "server/security/usersecurity.h"

#include "core/errors.h"
#include "core/refusal.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"
#include "server/context/sessiondatabase.h"
#include "server/security/accountgrants.h"
#include "server/security/accountinfo.h"
#include "server/security/accountops.h"
#include "server/security/folderdocsecurity.h"
#include "server/security/screenrights.h"
#include "server/security/securityrules.h"
#include "db/boundsql.h"
#include "server/security/sessionsecurity.h"

#include <QSet>

using BoundSql::field;

namespace {

// Serves account maintenance for a client session: account strings, rights, employee login, firm
// details and voucher footers. The methods that change accounts or settings check the session
// user's right first, and the code below those checks relies on refuse() not returning.
// UpdateAccountInfo compares the rights before and after the change, then writes the account and
// its screens in one transaction and announces the change. Failures reach the caller in two ways,
// as an exception or as ErrorText beside a plain result. The recursive department walk here
// supplies the list that an employee login answers with.
QString departmentSubtree(Tx11AdoConnection &conn, qint64 deptId, QSet<qint64> &seen)
{
    // A parent loop in the table must not send the walk round for ever.
    if (seen.contains(deptId))
        return QString();
    seen.insert(deptId);
    QString list = QString::number(deptId);
    const auto rows = BoundSql::select(conn, QStringLiteral("SELECT Dept_id FROM department WHERE Parent_id = ? ORDER BY Dept_id"),
                                          {deptId});
    // A failed read drops this department's own id too, so the parent's list leaves out the whole
    // branch.
    if (!rows)
        return QString();
    // Depth first: if 1 has the children 2 and 4, and 2 has the child 3, the result is "1,2,3,4".
    for (const QVariantMap &row : *rows) {
        const QString sub = departmentSubtree(conn, BoundSql::wholeNumber(field(row, QStringLiteral("Dept_id"))), seen);
        // A child already seen, or one whose read failed, answers empty and must not leave a stray
        // comma.
        if (!sub.isEmpty())
            list += QLatin1Char(',') + sub;
    }
    return list;
}

} // namespace

QString GetDepartmentSubtree(Tx11AdoConnection &conn, qint64 deptId)
{
    // The set is shared by the whole recursion but is new for each call, so one walk never hides
    // departments from the next.
    QSet<qint64> seen;
    return departmentSubtree(conn, deptId, seen);
}

void TOperationSecurity::GetUserFeatures(Tx11AdoConnection &conn, int userId, int &features)
{
    // Cleared first, so a failed read answers 0 and not the caller's old value.
    features = 0;
    QString error;
    const QVariant v = BoundSql::scalar(conn, QStringLiteral("SELECT Features FROM secUsers WHERE User_id = ?"), {userId}, &error);
    if (!error.isEmpty())
        ErrorText = error;
    if (v.isValid())
        features = v.toInt();
}

bool TOperationSecurity::CopyUserPermissions(Tx11AdoConnection &conn, int source, int dest)
{
    // The helper asks for its connection through a callback; this one hands it the caller's, so
    // the copy runs on the same connection.
    TFolderDocSecurity rows([&conn]() -> Tx11AdoConnection & { return conn; });
    if (rows.CopyUserPermissions(source, dest))
        return true;
    ErrorText = rows.ErrorText;
    return false;
}

TUserSecurity::TUserSecurity(Session &session) : AccountService(session) {}

TUserSecurity::~TUserSecurity() = default;

void TUserSecurity::GetAccountInfo(const QString &pUserName, QString &UserGrPerm, QString &UserScrPerm)
{
    UserGrPerm.clear();
    UserScrPerm.clear();
    Tx11AdoConnection &c = conn();
    // The right is checked against an id, so the row has to be read before the check. An unknown
    // name returns two empty strings without a refusal.
    const auto row = BoundSql::selectOne(c, QStringLiteral("SELECT * FROM secUsers WHERE User_name = ?"), {pUserName});
    if (!row || row->isEmpty())
        return;
    if (!security().subjectAllowed(c, field(*row, QStringLiteral("User_id")).toInt(), kAccountEditors))
        refuse();
    AccountInfo::userStrings(c, *row, true, UserGrPerm, UserScrPerm);
}

void TUserSecurity::GetUserInfo(int pUserID, QString &UserGrPerm, QString &UserScrPerm)
{
    UserGrPerm.clear();
    UserScrPerm.clear();
    Tx11AdoConnection &c = conn();
    // The id is already known here, so the check comes before the account row is read.
    if (!security().subjectAllowed(c, pUserID, kAccountEditors))
        refuse();
    const auto row = BoundSql::selectOne(c, QStringLiteral("SELECT * FROM secUsers WHERE User_id = ?"), {pUserID});
    if (!row || row->isEmpty())
        return;
    AccountInfo::userStrings(c, *row, false, UserGrPerm, UserScrPerm);
}

bool TUserSecurity::UpdateAccountInfo(int pUser_Id, const QString &pUserPrvillage, const QString &UserScrPerm)
{
    Tx11AdoConnection &c = conn();
    SessionSecurity &sec = security();
    const AccountInfo::Account info = AccountInfo::parseUserString(pUserPrvillage);
    // The row is addressed by pUser_Id; a user string naming another id would move keys.
    if (info.userId != 0 && info.userId != pUser_Id)
        Server::refuse(QStringLiteral("The account data names another user."));
    // Decides insert or update for the whole method. A new account needs a positive id from the
    // caller.
    const bool existing = AccountOps::exists(c, pUser_Id);
    if (!existing && pUser_Id <= 0)
        Server::refuse(ClientSqlRules::accountKeyText());
    // An existing account is classed by what is stored, a new one by the parent it names: parent 0
    // asks for CanAddGroup, parent 7 for CanAddUser. CanEditPerm serves instead, but only for an
    // existing account.
    const int addRight = (existing ? AccountOps::isGroup(c, pUser_Id) : info.parentId <= 0) ? AdminRight::CanAddGroup : AdminRight::CanAddUser;
    if (!sec.has(c, addRight) && (!existing || !sec.has(c, AdminRight::CanEditPerm)))
        refuse();
    // Only an insert stores the parent, so an update does not check the one in the user string.
    if (!existing)
        if (const QString parent = AccountOps::parentRefusal(c, pUser_Id, info.parentId); !parent.isEmpty())
            Server::refuse(parent);
    const int features = info.features;
    const QList<AccountInfo::ScreenRight> screens = AccountInfo::parseScreenRights(UserScrPerm);
    // A new account gets its list written, whatever was left under its id; a blank list
    // leaves an existing account's screens as they are.
    const bool writeList = !existing || !UserScrPerm.trimmed().isEmpty();
    {
        // A new account starts from empty rights, so everything it is to receive counts as granted
        // now.
        const AccountGrants::Rights before = existing ? AccountGrants::stored(c, pUser_Id) : AccountGrants::Rights();
        // Read for a new id as well, so rights left in the tables under that id are part of what
        // is judged.
        AccountGrants::Rights after = AccountGrants::stored(c, pUser_Id);
        after.features = features;
        if (!existing) {
            // A new account joins the group its user string names, with no default masks.
            after.folder = after.doc = after.treat = 0;
            AccountGrants::setGroup(c, after, info.parentId);
        }
        // Mirrors the write below: when the list is left alone, the stored screens stay in the
        // comparison.
        if (writeList) {
            after.screens.clear();
            for (const AccountInfo::ScreenRight &e : screens)
                if (!after.screens.contains(e.key))
                    after.screens.insert(e.key, e.bits & ScreenRights::AllBits);
        }
        if (const QString own = sec.ownAccountRefusal(c, pUser_Id, before, after); !own.isEmpty())
            Server::refuse(own);
        const QString refusal = sec.grantRefusal(c, before, after);
        if (!refusal.isEmpty())
            Server::refuse(refusal);
    }

    WriteTransaction tx(c);
    AccountOps::lockAdministrators(c);
    // Counted before the first write, because keepsAnAdministrator needs the earlier number to
    // compare with.
    const int administrators = AccountOps::administratorCount(c);
    QString error;
    // The update leaves group and masks untouched. The insert stores a negative parent as 0 and
    // zero masks, matching the rights judged above.
    bool ok = existing
        ? BoundSql::exec(c, QStringLiteral("UPDATE secUsers SET User_name = ?, Features = ? WHERE User_id = ?"),
                            {info.userName, features, pUser_Id}, &error)
        : BoundSql::exec(c,
                            QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features, Folder_perm, Doc_perm, "
                                           "Treat_perm) VALUES (?, ?, ?, ?, 0, 0, 0)"),
                            {pUser_Id, qMax(info.parentId, 0), info.userName, features}, &error);
    if (ok && writeList) {
        // The list is replaced, not merged: old rows go first, then Sec_ID is numbered again from
        // 1 in the order sent.
        ok = BoundSql::exec(c, QStringLiteral("DELETE FROM secUsersList WHERE User_id = ?"), {pUser_Id}, &error);
        int secId = 0;
        for (const AccountInfo::ScreenRight &e : screens) {
            if (!ok)
                break;
            ok = BoundSql::exec(c, QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (?, ?, ?, ?)"),
                                   {pUser_Id, ++secId, e.key, e.bits}, &error);
        }
    }
    // The account holds exactly its list: every screen it leaves out is written closed.
    ok = ok && ScreenRights::writeMissing(c, pUser_Id, 0, &error);
    ok = ok && AccountOps::keepsAnAdministrator(c, administrators, &error);
    if (!ok)
        throw AppError(error.isEmpty() ? c.ErrorMessage() : error); // the transaction rolls back as it unwinds
    tx.commit();
    // Comes after the commit, so the new rows are already stored when the change is announced.
    SessionSecurity::accountsChanged();
    return true;
}

bool TUserSecurity::OverrideChildrenPremissions(int pParent_Id, int pFeatures)
{
    Tx11AdoConnection &c = conn();
    if (!security().has(c, AdminRight::CanEditPerm))
        refuse();
    // Zero means "use the parent's own features", so it cannot be sent to clear the members. With
    // 6 stored for account 12, a call with (12, 0) writes 6 to each member.
    if (pFeatures == 0)
        m_operations.GetUserFeatures(c, pParent_Id, pFeatures);
    QString error;
    const bool ok = AccountOps::changeKeepingAnAdministrator(
        c,
        [&](QString *e) {
            // Reaches direct members only; accounts further down keep their features.
            return BoundSql::exec(c, QStringLiteral("UPDATE secUsers SET Features = ? WHERE Parent_id = ?"),
                                     {pFeatures, pParent_Id}, e);
        },
        &error);
    // Runs before the result is tested, so it happens on failure too.
    SessionSecurity::accountsChanged();
    if (!ok)
        throw AppError(error);
    return true;
}

void TUserSecurity::GetUserMainPerm(int pUser_Id, int &pFeatures)
{
    pFeatures = 0;
    Tx11AdoConnection &c = conn();
    if (!security().subjectAllowed(c, pUser_Id, kAccountEditors)) {
        // Refused as a value: the var parameter answers 0, not what the caller sent.
        ErrorText = ClientSqlRules::noPermissionText();
        return;
    }
    m_operations.GetUserFeatures(c, pUser_Id, pFeatures);
    ErrorText = m_operations.ErrorText;
}

bool TUserSecurity::CopyUserPermitions(int pSourceUser_ID, int pDestUser_ID)
{
    Tx11AdoConnection &c = conn();
    if (!security().has(c, AdminRight::CanEditPerm))
        refuse();
    const bool ok = m_operations.CopyUserPermissions(c, pSourceUser_ID, pDestUser_ID);
    // A failed copy is reported by false and this text, while a missing right goes through
    // refuse().
    ErrorText = m_operations.ErrorText;
    return ok;
}

bool TUserSecurity::Login_Employee(const QString &pEmpId, const QString &pPassword, bool &ISManager,
                                   int &ManagedGroupID, qint64 &Manage_Dept_ID, QString &DeprCri)
{
    DeprCri.clear();
    QVariantMap row;
    int account = 0;
    // The session's own connection opens only after the password check.
    const auto result = security().loginEmployee(*m_db, pEmpId, pPassword, &row, &account);
    ErrorText = security().lastLoginRefusal();
    // A result that is neither Refused nor Accepted still fills the manager fields, though the
    // method returns false. After Refused, only DeprCri has been cleared and the other three keep
    // the caller's values.
    if (result != SessionSecurity::EmployeeLogin::Refused) {
        Tx11AdoConnection &c = conn();
        ISManager = field(row, QStringLiteral("IsManager")).toInt() != 0;
        ManagedGroupID = field(row, QStringLiteral("Manage_Group_ID")).toInt();
        Manage_Dept_ID = BoundSql::wholeNumber(field(row, QStringLiteral("Manage_Dept_ID")));
        DeprCri = GetDepartmentSubtree(c, Manage_Dept_ID);
    }
    return result == SessionSecurity::EmployeeLogin::Accepted;
}

// The firm's details and the voucher footers are Settings rows found by their names (their ids
// belong to the options); only administrators change them.
void TUserSecurity::GetFirmInfo(const QString &, QString &FName, QString &FFax, QString &FPhone, QString &FAdress)
{
    Tx11AdoConnection &c = conn();
    // The fallback for the firm name is a single blank; the other three fall back to an empty
    // string.
    FName = SettingsStore::ReadOption(c, SettingNames::Firm, QStringLiteral(" ")).toString();
    FFax = SettingsStore::ReadOption(c, SettingNames::Fax, QString()).toString();
    FPhone = SettingsStore::ReadOption(c, SettingNames::Phone, QString()).toString();
    FAdress = SettingsStore::ReadOption(c, SettingNames::Adress, QString()).toString();
}

bool TUserSecurity::saveNamedSettings(const QList<QPair<QString, QString>> &values)
{
    ErrorText.clear();
    Tx11AdoConnection &c = conn();
    if (!security().has(c, AdminRight::CanEditPerm))
        refuse();
    WriteTransaction tx(c);
    // The first failed write throws before the commit, so none of the values is kept, not even
    // those already written.
    for (const auto &[name, value] : values)
        if (!SettingsStore::WriteOption(c, name, value))
            throw AppError(c.ErrorMessage());
    tx.commit();
    return true;
}

void TUserSecurity::SaveFirmInfo(const QString &, const QString &FName, const QString &FFax, const QString &FPhone,
                                 const QString &FAdress)
{
    // The result needs no test: saveNamedSettings returns true or throws.
    saveNamedSettings({{SettingNames::Firm, FName},
                       {SettingNames::Fax, FFax},
                       {SettingNames::Phone, FPhone},
                       {SettingNames::Adress, FAdress}});
}

void TUserSecurity::GetVoucherFooter(const QString &, QStringList &crFooters, QStringList &debFooters)
{
    crFooters.clear();
    debFooters.clear();
    Tx11AdoConnection &c = conn();
    // Both lists get exactly five entries, so position n - 1 is footer n even where a setting is
    // absent.
    for (int n = 1; n <= 5; ++n) {
        crFooters << SettingsStore::ReadOption(c, SettingNames::creditFooter(n), QString()).toString();
        debFooters << SettingsStore::ReadOption(c, SettingNames::debitFooter(n), QString()).toString();
    }
}

void TUserSecurity::SaveVoucherFooter(const QString &, const QStringList &crFooters, const QStringList &debFooters)
{
    QList<QPair<QString, QString>> values;
    for (int n = 1; n <= 5; ++n) {
        // value() answers an empty string past the end of the list. With two credit footers sent,
        // numbers 3 to 5 are overwritten with empty text; entries after the fifth are ignored.
        values.append({SettingNames::creditFooter(n), crFooters.value(n - 1)});
        values.append({SettingNames::debitFooter(n), debFooters.value(n - 1)});
    }
    saveNamedSettings(values);
}
