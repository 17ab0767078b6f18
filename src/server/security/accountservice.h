// AccountService: what the two account services of a client session share, so that a login
// or an account check answers alike through either: the session's connection and security,
// the refusal text, and the methods both publish under the same names.
#pragma once

#include "appserver/serviceregistry.h"
#include "core/errors.h"
#include "server/security/securityrules.h"

#include <QString>

class Session;
class SessionDatabase;
class SessionSecurity;
class Tx11AdoConnection;

class AccountService : public ServiceObject
{
public:
    QString ErrorText;

    // Arguments arrive decoded; text results are returned plain (the dispatcher codes them).
    bool Login_User(const QString &pUserName, const QString &pPassword);
    bool IsAccountValid(const QString &pUserName, const QString &pPassword);
    bool IsUserNameValid(int pUser_Id, const QString &pUserName);
    bool CanDeleteUser(int User_Id, bool IsRoot);
    bool CLearUserLog(int pUser_Id, int pDateStart, int pDateEnd);
    QString ErrorMessage() const { return ErrorText; }
    QString *errorTextField() override { return &ErrorText; }

protected:
    explicit AccountService(Session &session);

    // Who may look at or check the names of accounts other than his own.
    static constexpr int kAccountEditors = AdminRight::CanAddGroup | AdminRight::CanAddUser | AdminRight::CanEditPerm;

    Tx11AdoConnection &conn();
    SessionSecurity &security();
    // Throws the no-permission refusal (core/refusal.h); with an administration right (an
    // AdminRight bit) its second line names that right, as the client's own refusal does.
    [[noreturn]] void refuse(int missingRight = 0);

    Session &m_session;
    SessionDatabase *m_db;
};
