// TdocSecurity: the second security service of a client session. Account methods in terms of
// the permission text (all 27 rights, no screen rights) and the upkeep of the permission rows,
// for remote callers. Maintenance needs the session user's CanEditPerm.
#pragma once

#include "server/security/accountservice.h"

#include <QString>

#include <memory>

class TFolderDocSecurity;

class TdocSecurity : public AccountService
{
public:
    explicit TdocSecurity(Session &session);
    ~TdocSecurity() override;

    // Login_User, IsAccountValid, IsUserNameValid, CanDeleteUser and CLearUserLog come from
    // AccountService.
    QString GetAccountInfo(const QString &pUserName);
    QString GetUserInfo(int pUserID);
    bool UpdateAccountInfo(int pUser_Id, const QString &pUserPrvillage);
    QString GetFolderDOCPermisions(int pUser_Id, int pFolder_Id, int PDoc_Id, qint64 Treatment_ID);
    bool UserCanViewFolder(int pUser_Id, int pFolder_Id, int PDoc_Id, qint64 Treatment_ID);
    // The session user's effective masks in the folder (or on its document), those the
    // document store's methods test.
    bool GetMyFolderDocPerm(int pFolder_Id, int PDoc_Id, int &pFolder_Perm, int &pDoc_Perm, int &pTreat_Perm);
    void GetUserMainPerm(int pUser_Id, int &pFeatures, int &pFolder_Perm, int &pDoc_Perm, int &pTreat_Perm);
    bool UpadateNewUserFolderDocPerm(int pUser_Id);
    bool IntilizeUserFolderPerm(int pUser_Id, int pFolder_Id);
    bool InitializeUserDocPerm(int pUser_Id, int pFolder_Id, int PDoc_Id);
    bool EmptyDeletedUserFolderDocPerm(int pUser_Id);
    bool DelUserFolderPermAfetrDeleteFolder(int pUser_Id, int pFolder_Id);
    bool DelUserDocPermAfetrDeleteDoc(int pUser_Id, int pFolder_Id, int PDoc_Id, qint64 Treatment_ID);
    // The account's rows in the folder (restricted to the document and the treatment when given)
    // take its own masks, within the session user's own rights there: how an administrator
    // gives a changed page to the folders an account was ticked in before.
    bool UpdateUserFolderDocPerm(int pUser_Id, int pFolder_Id, int PDoc_Id, qint64 Treatment_ID);
    bool CopyUserPermitions(int pSourceUser_ID, int pDestUser_ID);
    bool OverrideChildrenPremissions(int pParent_Id, int pFeatures, int pFolder_Perm, int pDoc_Perm, int PTreat_Perm);

    static void registerWith(ServiceRegistry &registry);

private:
    // Runs a permission-row routine after checking CanEditPerm; copies its error text.
    template<typename F>
    bool maintain(F &&routine);

    std::unique_ptr<TFolderDocSecurity> m_rows;
};
