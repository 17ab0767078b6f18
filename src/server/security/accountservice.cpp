// AccountService (see accountservice.h).
#include "server/security/accountservice.h"

#include "core/refusal.h"
#include "core/rightnames.h"
#include "db/tx11adoconnection.h"
#include "server/context/sessiondatabase.h"
#include "server/security/accountops.h"
#include "server/security/sessionsecurity.h"

AccountService::AccountService(Session &session) : m_session(session), m_db(&SessionDatabase::of(session)) {}

Tx11AdoConnection &AccountService::conn() { return m_db->conn(); }

SessionSecurity &AccountService::security() { return SessionSecurity::of(m_session); }

void AccountService::refuse(int missingRight)
{
    if (missingRight)
        Server::refuse(ClientSqlRules::noPermissionText() + u'\n' + Server::missingAdminRightLine(adminRightName(missingRight)));
    Server::refuse(ClientSqlRules::noPermissionText());
}

bool AccountService::Login_User(const QString &pUserName, const QString &pPassword)
{
    const bool ok = security().loginUser(*m_db, pUserName, pPassword);
    ErrorText = security().lastLoginRefusal(); // the client shows why a right password was refused
    return ok;
}

bool AccountService::IsAccountValid(const QString &pUserName, const QString &pPassword)
{
    const bool ok = security().checkAccount(*m_db, pUserName, pPassword);
    ErrorText = security().lastLoginRefusal();
    return ok;
}

bool AccountService::IsUserNameValid(int pUser_Id, const QString &pUserName)
{
    Tx11AdoConnection &c = conn();
    if (!security().subjectAllowed(c, pUser_Id, kAccountEditors))
        refuse();
    return AccountOps::isUserNameValid(c, pUser_Id, pUserName);
}

bool AccountService::CanDeleteUser(int User_Id, bool IsRoot)
{
    Tx11AdoConnection &c = conn();
    // The row itself says which right applies, whatever the caller calls it.
    const int right = IsRoot || AccountOps::isGroup(c, User_Id) ? AdminRight::CanDelGroup : AdminRight::CanDelUser;
    if (!security().has(c, right))
        refuse(right);
    // Nobody deletes the account he is working under.
    if (User_Id == security().userId())
        return false;
    return AccountOps::canDeleteUser(c, User_Id, IsRoot);
}

bool AccountService::CLearUserLog(int pUser_Id, int pDateStart, int pDateEnd)
{
    Tx11AdoConnection &c = conn();
    SessionSecurity &sec = security();
    // pUser_Id is the user whose log is cleared (only his rows go), no acting-user argument;
    // the clearing is audited under the session user.
    if (!sec.has(c, AdminRight::CanViewUserLog))
        refuse(AdminRight::CanViewUserLog);
    return AccountOps::clearUserLog(c, sec.userId(), pUser_Id, pDateStart, pDateEnd, &ErrorText);
}
