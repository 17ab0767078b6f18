// TUserSecurity: the account service of a client session. Logs users and employees in (the
// login binds the session), answers the user string and screen rights of an account, saves
// them, checks names and deletions, passes a group's rights on to its members, clears the user
// log, and keeps the firm's details. Account maintenance needs the session user's right.
#pragma once

#include "server/security/accountservice.h"

#include <QList>
#include <QPair>
#include <QString>

#include <memory>

class ServiceRegistry;
class Tx11AdoConnection;

// The small helper of TUserSecurity for features and copied permissions.
class TOperationSecurity
{
public:
    QString ErrorText;
    void GetUserFeatures(Tx11AdoConnection &conn, int userId, int &features);
    bool CopyUserPermissions(Tx11AdoConnection &conn, int source, int dest);
};

class TUserSecurity : public AccountService
{
public:
    explicit TUserSecurity(Session &session);
    ~TUserSecurity() override;

    // Arguments arrive decoded; text results are returned plain (the dispatcher codes them).
    // Login_User, IsAccountValid, IsUserNameValid, CanDeleteUser and CLearUserLog come from
    // AccountService.
    void GetAccountInfo(const QString &pUserName, QString &UserGrPerm, QString &UserScrPerm);
    void GetUserInfo(int pUserID, QString &UserGrPerm, QString &UserScrPerm);
    bool UpdateAccountInfo(int pUser_Id, const QString &pUserPrvillage, const QString &UserScrPerm);
    bool OverrideChildrenPremissions(int pParent_Id, int pFeatures);
    void GetUserMainPerm(int pUser_Id, int &pFeatures);
    bool CopyUserPermitions(int pSourceUser_ID, int pDestUser_ID);
    bool Login_Employee(const QString &pEmpId, const QString &pPassword, bool &ISManager, int &ManagedGroupID,
                        qint64 &Manage_Dept_ID, QString &DeprCri);
    void GetFirmInfo(const QString &pUserName, QString &FName, QString &FFax, QString &FPhone, QString &FAdress);
    void SaveFirmInfo(const QString &pUserName, const QString &FName, const QString &FFax, const QString &FPhone,
                      const QString &FAdress);
    void GetVoucherFooter(const QString &pUserName, QStringList &crFooters, QStringList &debFooters);
    void SaveVoucherFooter(const QString &pUserName, const QStringList &crFooters, const QStringList &debFooters);

    static void registerWith(ServiceRegistry &registry);

private:
    // Writes Settings rows by name in one transaction; needs CanEditPerm.
    bool saveNamedSettings(const QList<QPair<QString, QString>> &values);

    TOperationSecurity m_operations;
};

// The department ids of a department and all below it, joined by ",", depth first.
QString GetDepartmentSubtree(Tx11AdoConnection &conn, qint64 deptId);
