// TdocSecurity (see docsecurity.h).
#include "server/security/docsecurity.h"

#include "core/errors.h"
#include "core/refusal.h"
#include "db/auditlog.h"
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

using BoundSql::field;

namespace {

// Answers a session's requests to read or change accounts and their folder, document and treatment
// rights. A request is first judged by the session's security object, then carried out either by
// SQL on secUsers or by the row helper m_rows, which works on the session's connection.
// Maintenance calls share maintain(), which checks the right, runs the routine, passes its
// ErrorText on and announces the change. Where new rights are granted from a text or from the
// account's main masks, the rights before and after are compared and refused before anything is
// written.
AccountInfo::Account accountOf(const QVariantMap &row)
{
    AccountInfo::Account a;
    // A null number reads as 0, so an account with a null Parent_id is shown with parent 0.
    a.userId = field(row, QStringLiteral("User_id")).toInt();
    a.userName = field(row, QStringLiteral("User_name")).toString();
    a.parentId = field(row, QStringLiteral("Parent_id")).toInt();
    a.features = field(row, QStringLiteral("Features")).toInt();
    a.folder = field(row, QStringLiteral("Folder_perm")).toInt();
    a.doc = field(row, QStringLiteral("Doc_perm")).toInt();
    a.treat = field(row, QStringLiteral("Treat_perm")).toInt();
    return a;
}

} // namespace

// The helper gets a callback instead of a connection, so conn() is asked each time the callback
// runs and not fixed at construction. The callback captures this, which ties the helper to the
// lifetime of this object.
TdocSecurity::TdocSecurity(Session &session)
    : AccountService(session),
      m_rows(std::make_unique<TFolderDocSecurity>([this]() -> Tx11AdoConnection & { return conn(); }))
{
}

// Defined here, where TFolderDocSecurity is a complete type, as unique_ptr needs to destroy
// m_rows.
TdocSecurity::~TdocSecurity() = default;

// Common frame of the maintenance methods: routine receives the row helper and returns whether it
// succeeded. It must leave its error text in the helper's ErrorText, because that is what the
// client gets to see.
template<typename F>
bool TdocSecurity::maintain(F &&routine)
{
    // The code below relies on refuse() not returning.
    if (!security().has(conn(), AdminRight::CanEditPerm))
        refuse(AdminRight::CanEditPerm);
    // The helper lives as long as this object, so a text from an earlier call would otherwise be
    // reported again.
    m_rows->ErrorText.clear();
    const bool ok = routine(*m_rows);
    ErrorText = m_rows->ErrorText;
    // Runs whether or not the routine succeeded, so a change that stopped halfway is announced
    // too.
    SessionSecurity::accountsChanged();
    return ok;
}

QString TdocSecurity::GetAccountInfo(const QString &pUserName)
{
    Tx11AdoConnection &c = conn();
    // The row is read before the permission check because subjectAllowed() needs the user id, and
    // only a name was given.
    const auto row = BoundSql::selectOne(c, QStringLiteral("SELECT * FROM secUsers WHERE User_name = ?"), {pUserName});
    if (!row || row->isEmpty())
        return QString();
    const AccountInfo::Account account = accountOf(*row);
    if (!security().subjectAllowed(c, account.userId, kAccountEditors))
        refuse();
    return AccountInfo::permissionText(account);
}

QString TdocSecurity::GetUserInfo(int pUserID)
{
    Tx11AdoConnection &c = conn();
    if (!security().subjectAllowed(c, pUserID, kAccountEditors))
        refuse();
    const auto row = BoundSql::selectOne(c, QStringLiteral("SELECT * FROM secUsers WHERE User_id = ?"), {pUserID});
    if (!row || row->isEmpty())
        return QString();
    AccountInfo::Account account = accountOf(*row);
    // The text always carries parent 0 here, unlike GetAccountInfo(), so a caller cannot learn the
    // user's group from it.
    account.parentId = 0;
    return AccountInfo::permissionText(account);
}

// Checks run from cheap to costly and all come before the write: the id named in the text, the
// caller's right, the parent of a new account, then the rights being granted. A refusal therefore
// leaves the account unchanged.
bool TdocSecurity::UpdateAccountInfo(int pUser_Id, const QString &pUserPrvillage)
{
    Tx11AdoConnection &c = conn();
    SessionSecurity &sec = security();
    const AccountInfo::Account a = AccountInfo::parsePermissionText(pUserPrvillage);
    // An id of 0 in the text names nobody and is accepted; a text naming user 7 sent for user 9 is
    // refused.
    if (a.userId != 0 && a.userId != pUser_Id)
        Server::refuse(QStringLiteral("The account data names another user."));
    const bool existing = AccountOps::exists(c, pUser_Id);
    // An existing account is classed by what is stored, a new one by the parent in its text:
    // parent 0 needs CanAddGroup, parent 3 needs CanAddUser. The text cannot reclassify an account
    // that already exists.
    const int addRight = (existing ? AccountOps::isGroup(c, pUser_Id) : a.parentId <= 0) ? AdminRight::CanAddGroup : AdminRight::CanAddUser;
    // CanEditPerm is enough to change an existing account, but creating one takes the matching add
    // right itself.
    if (!sec.has(c, addRight) && (!existing || !sec.has(c, AdminRight::CanEditPerm)))
        refuse(existing ? AdminRight::CanEditPerm : addRight);
    // Only creation writes Parent_id, so the parent in the text has no effect on an existing
    // account and is not judged.
    if (!existing)
        if (const QString parent = AccountOps::parentRefusal(c, pUser_Id, a.parentId); !parent.isEmpty())
            Server::refuse(parent);
    {
        // A new account starts from empty rights, so everything it would receive counts as newly
        // granted.
        const AccountGrants::Rights before = existing ? AccountGrants::stored(c, pUser_Id) : AccountGrants::Rights();
        // Starts from what is stored, even for a new id, because the text carries only the four
        // main masks; rights kept elsewhere under that id are then part of the judgement.
        AccountGrants::Rights after = AccountGrants::stored(c, pUser_Id);
        after.features = a.features;
        after.folder = a.folder;
        after.doc = a.doc;
        after.treat = a.treat;
        if (!existing) {
            // A new account joins the group its text names and holds no screen.
            AccountGrants::setGroup(c, after, a.parentId);
            after.screens.clear();
        }
        // Both checks answer with a refusal text, and an empty text means allowed. Changes to the
        // caller's own account are judged first.
        if (const QString own = sec.ownAccountRefusal(c, pUser_Id, before, after); !own.isEmpty())
            Server::refuse(own);
        const QString refusal = sec.grantRefusal(c, before, after);
        if (!refusal.isEmpty())
            Server::refuse(refusal);
    }
    QString error;
    // Passed as a function so that changeKeepingAnAdministrator() decides when it runs. The
    // creating branch chains its three statements with &&, so the first failure stops the rest;
    // old screen rows under the id are deleted before the closed list is written.
    const auto write = [&](QString *e) {
        if (existing)
            return BoundSql::exec(c,
                                  QStringLiteral("UPDATE secUsers SET User_name = ?, Features = ?, Folder_perm = ?, "
                                                 "Doc_perm = ?, Treat_perm = ? WHERE User_id = ?"),
                                  {a.userName, a.features, a.folder, a.doc, a.treat, pUser_Id}, e);
        // A new account is made with its whole screen list, closed.
        return BoundSql::exec(c,
                              QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features, Folder_perm, "
                                             "Doc_perm, Treat_perm) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                              {pUser_Id, qMax(a.parentId, 0), a.userName, a.features, a.folder, a.doc, a.treat}, e)
            && BoundSql::exec(c, QStringLiteral("DELETE FROM secUsersList WHERE User_id = ?"), {pUser_Id}, e)
            && ScreenRights::writeMissing(c, pUser_Id, 0, e);
    };
    const bool ok = AccountOps::changeKeepingAnAdministrator(c, write, &error);
    // Comes before the throw, so it is announced after a failed write as well.
    SessionSecurity::accountsChanged();
    // Failure reaches the caller as an exception, so true is the only value this method returns.
    if (!ok)
        throw AppError(error);
    return true;
}

QString TdocSecurity::GetFolderDOCPermisions(int pUser_Id, int pFolder_Id, int PDoc_Id, qint64 Treatment_ID)
{
    if (!security().subjectAllowed(conn(), pUser_Id, AdminRight::CanEditPerm))
        refuse(AdminRight::CanEditPerm);
    // Clears and copies ErrorText as maintain() does, but this is a read and announces no change.
    m_rows->ErrorText.clear();
    const QString text = m_rows->GetFolderDocPermissionsText(pUser_Id, pFolder_Id, PDoc_Id, Treatment_ID);
    ErrorText = m_rows->ErrorText;
    return text;
}

bool TdocSecurity::UserCanViewFolder(int pUser_Id, int, int, qint64)
{
    // Viewing is not restricted by rights; the argument still has to be the session user.
    if (!security().actingUser(pUser_Id))
        refuse();
    return true;
}

bool TdocSecurity::GetMyFolderDocPerm(int pFolder_Id, int PDoc_Id, int &pFolder_Perm, int &pDoc_Perm, int &pTreat_Perm)
{
    // Cleared before the check, so a refusal leaves zeros and not the values the caller passed in.
    pFolder_Perm = pDoc_Perm = pTreat_Perm = 0;
    int user = 0;
    // No user is taken from the caller: 0 is passed as the claimed id and the acting user's id
    // comes back through the pointer.
    if (!security().actingUser(0, &user))
        refuse();
    // The caller gives no treatment id, so 0 is passed for it.
    const PermissionMasks m = m_rows->effectiveMasks(user, pFolder_Id, PDoc_Id, 0);
    pFolder_Perm = m.folder;
    pDoc_Perm = m.doc;
    pTreat_Perm = m.treat;
    return true;
}

void TdocSecurity::GetUserMainPerm(int pUser_Id, int &pFeatures, int &pFolder_Perm, int &pDoc_Perm, int &pTreat_Perm)
{
    if (!security().subjectAllowed(conn(), pUser_Id, AdminRight::CanEditPerm)) {
        // Refused as a value: the var parameters answer 0, not what the caller sent.
        pFeatures = pFolder_Perm = pDoc_Perm = pTreat_Perm = 0;
        ErrorText = ClientSqlRules::noPermissionText();
        return;
    }
    m_rows->GetUserMainPermissions(pUser_Id, pFeatures, pFolder_Perm, pDoc_Perm, pTreat_Perm);
}

bool TdocSecurity::UpadateNewUserFolderDocPerm(int pUser_Id)
{
    // Capturing by reference holds in these wrappers because maintain() calls the routine before
    // it returns.
    return maintain([&](TFolderDocSecurity &r) { return r.CopyGroupPermissionsToUser(pUser_Id); });
}

bool TdocSecurity::IntilizeUserFolderPerm(int pUser_Id, int pFolder_Id)
{
    return maintain([&](TFolderDocSecurity &r) { return r.InitializeFolderPermissions(pUser_Id, pFolder_Id); });
}

bool TdocSecurity::InitializeUserDocPerm(int pUser_Id, int pFolder_Id, int PDoc_Id)
{
    return maintain([&](TFolderDocSecurity &r) { return r.InitializeDocPermissions(pUser_Id, pFolder_Id, PDoc_Id); });
}

bool TdocSecurity::EmptyDeletedUserFolderDocPerm(int pUser_Id)
{
    return maintain([&](TFolderDocSecurity &r) { return r.DeleteUserPermissions(pUser_Id); });
}

bool TdocSecurity::DelUserFolderPermAfetrDeleteFolder(int pUser_Id, int pFolder_Id)
{
    return maintain([&](TFolderDocSecurity &r) { return r.DeleteFolderPermissions(pUser_Id, pFolder_Id); });
}

bool TdocSecurity::DelUserDocPermAfetrDeleteDoc(int pUser_Id, int pFolder_Id, int PDoc_Id, qint64 Treatment_ID)
{
    return maintain([&](TFolderDocSecurity &r) { return r.DeleteDocPermissions(pUser_Id, pFolder_Id, PDoc_Id, Treatment_ID); });
}

bool TdocSecurity::UpdateUserFolderDocPerm(int pUser_Id, int pFolder_Id, int PDoc_Id, qint64 Treatment_ID)
{
    Tx11AdoConnection &c = conn();
    // Tested before the transaction starts, although maintain() tests it again, because the grant
    // check below comes before maintain().
    if (!security().has(c, AdminRight::CanEditPerm))
        refuse(AdminRight::CanEditPerm);
    // Opened before the rights are read, so that reading, judging and updating belong to one
    // transaction; a refusal or a failed update leaves without reaching commit().
    WriteTransaction tx(c, WriteTransaction::Throw, WriteTransaction::Begin, "UpdateUserFolderDocPerm");
    // The rows as the update leaves them, judged like any other grant.
    const AccountGrants::Rights before = AccountGrants::stored(c, pUser_Id);
    AccountGrants::Rights after = before;
    // The folder must match exactly, while a document or treatment id of 0 or less matches all.
    // Folder 5 with document 0 and treatment 0 resets every own row of folder 5; with document 12,
    // only that document's rows. Matching rows take the account's main masks.
    for (auto it = after.own.begin(); it != after.own.end(); ++it)
        if (it.key().folder == pFolder_Id && (PDoc_Id <= 0 || it.key().doc == PDoc_Id)
            && (Treatment_ID <= 0 || it.key().treatment == Treatment_ID))
            it.value() = {before.folder, before.doc, before.treat};
    if (const QString refusal = security().grantRefusal(c, before, after); !refusal.isEmpty())
        Server::refuse(refusal);
    const bool ok =
        maintain([&](TFolderDocSecurity &r) { return r.UpdateFolderDocPermissions(pUser_Id, pFolder_Id, PDoc_Id, Treatment_ID); });
    // The only path that commits; a false from the routine is returned with the transaction
    // uncommitted.
    if (ok)
        tx.commit();
    return ok;
}

bool TdocSecurity::CopyUserPermitions(int pSourceUser_ID, int pDestUser_ID)
{
    return maintain([&](TFolderDocSecurity &r) { return r.CopyUserPermissions(pSourceUser_ID, pDestUser_ID); });
}

bool TdocSecurity::OverrideChildrenPremissions(int pParent_Id, int pFeatures, int pFolder_Perm, int pDoc_Perm, int PTreat_Perm)
{
    return maintain([&](TFolderDocSecurity &r) {
        // Three zeros mean "use the parent's own main rights". The treatment mask is not part of
        // the test, so a call with 0, 0, 0, 4 also has its 4 replaced. The values are loaded into
        // the parameters themselves, which the update below then writes.
        if (pFeatures == 0 && pFolder_Perm == 0 && pDoc_Perm == 0)
            r.GetUserMainPermissions(pParent_Id, pFeatures, pFolder_Perm, pDoc_Perm, PTreat_Perm);
        QString error;
        // The children's account rows and their folder and document rows change inside one guarded
        // call, so a failure of either step makes the whole call fail.
        const bool ok = AccountOps::changeKeepingAnAdministrator(
            conn(),
            [&](QString *e) {
                if (!BoundSql::exec(conn(),
                                       QStringLiteral("UPDATE secUsers SET Features = ?, Folder_perm = ?, Doc_perm = ?, "
                                                      "Treat_perm = ? WHERE Parent_id = ?"),
                                       {pFeatures, pFolder_Perm, pDoc_Perm, PTreat_Perm, pParent_Id}, e))
                    return false;
                // Runs only after the secUsers update succeeded; this helper reports through
                // ErrorText, so its text is copied to *e to take the same way out as an SQL error.
                if (r.UpdateChildrenFolderDocPermissions(pParent_Id))
                    return true;
                *e = r.ErrorText;
                return false;
            },
            &error);
        // maintain() copies r.ErrorText after the routine ends, so the text has to be put there to
        // reach the client.
        if (!ok)
            r.ErrorText = error;
        return ok;
    });
}
