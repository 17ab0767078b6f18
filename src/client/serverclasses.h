// The client side of the four server classes: one proxy per class, one method per server method
// the client uses, with the parameters and results the method table declares. Each method is
// looked up in the table on its first call and the prepared command is reused afterwards; a
// mismatch between a proxy and the table (a missing, swapped, misnamed or mistyped argument) is
// refused before anything is sent. Arguments are passed by the table's parameter names; the
// table applies the argument codings, so proxies and their callers pass plain text.
#pragma once

#include "client/sqlconnection.h"
#include "core/currency.h"

#include <QHash>
#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>

// A stream handed to or returned by the server; a returned one is a temporary file opened at
// its start (nullptr when the server returned none).
using TStreamPtr = std::shared_ptr<QIODevice>;

// Shared machinery for the four proxies below. A derived class passes its server class name up
// from its constructor and offers typed methods; the protected execute and executeLater carry a
// method name and named arguments to the connection, and command supplies the prepared command for
// that name. The cache is private, so a new proxy method needs only a declaration and a call, not
// its own bookkeeping.
class TDSAdminClient
{
public:
    // The connection is kept as a raw pointer, so it must outlive every call made through the
    // proxy.
    TDSAdminClient(TSQLConnection *connection, const QString &serverClassName);
    // Virtual, so deleting a proxy through a base pointer runs the derived destructor too.
    virtual ~TDSAdminClient();
    // Deleting the copy constructor also suppresses the implicit move, so proxies are handed
    // around by pointer or reference.
    TDSAdminClient(const TDSAdminClient &) = delete;
    TDSAdminClient &operator=(const TDSAdminClient &) = delete;

    QString ServerClassName() const { return m_className; }
    TSQLConnection *Connection() const { return m_conn; }
    // Commands prepared so far (one per method called at least once).
    int preparedCommandCount() const { return int(m_commands.size()); }

protected:
    TDBXResult execute(const QString &method, const QList<TDBXArg> &args);
    // The call goes with the next one (TSQLConnection::ExecuteLater): for windows going away.
    void executeLater(const QString &method, const QList<TDBXArg> &args);

private:
    // The reference is to a cached command; use it before asking for another method, since
    // inserting into a QHash may move its entries.
    const TDBXCommand &command(const QString &method);

    TSQLConnection *m_conn;
    // A method name alone is ambiguous: Get_Next_ID, GetList and ErrorMessage each appear in more
    // than one proxy.
    QString m_className;
    // Belongs to one proxy object, so two proxies of the same class each prepare their own
    // commands. Calling DLookup twice and DCount once leaves two entries.
    QHash<QString, TDBXCommand> m_commands;
};

// Folder and document ids are int here while treatment ids are Currency; GetClassFieldsData is the
// exception. Many neighbouring parameters share a type, so the compiler does not notice swapped
// ids, and their order differs between similar methods.
class TdocAdminClient : public TDSAdminClient
{
public:
    explicit TdocAdminClient(TSQLConnection *c) : TDSAdminClient(c, QStringLiteral("TdocAdmin")) {}

    int Get_Next_ID(const QString &TableName, const QString &FieldName, const QString &Criteria);
    // The date crosses as a plain int, the type CLearUserLog also takes for its range, so convert
    // it before comparing it with a Qt date.
    int Get_ServerDate();
    int Get_ServerTime();
    // The value comes back as text whatever the field's type, so the caller converts numbers
    // itself.
    QString DLookup(const QString &TableName, const QString &FieldName, const QString &Criteria);
    int DCount(const QString &TableName, const QString &Criteria);
    bool Exec(const QString &Ps);
    // Takes nothing that names a call, so ask right after the one that returned false, before
    // making another.
    QString ErrorMessage();
    // Index is the FIndex that DocCopyOut, DocCopyOutForPreview and GetTableSchema hand back
    // beside their stream.
    bool FreeFileList(int Index);
    QString GetVersion();
    // No handle is returned: a provider is addressed by name in each call, so set, refresh and
    // close must use the same name.
    bool SetProviderParams(const QString &pProviderName, const QString &pParams);
    // Pass pParams uncoded here as well; coding it beforehand would code it twice wherever the
    // table does so.
    bool SetProviderEncrParams(const QString &pProviderName, const QString &pParams);
    bool SetProviderSQLEncr(const QString &pProviderName, const QString &pSQL, const QString &Cri);
    bool RefreshProvider(const QString &pProviderName);
    // Reports success, which the void CloseProviderLater cannot; use this one when the outcome
    // matters.
    bool CloseProvider(const QString &pProviderName);
    // CloseProvider from a destructor or a close event: sent before the next call, no wait.
    void CloseProviderLater(const QString &pProviderName);
    int FolderAdd(int pParent_id, const QString &pFolderName, const QString &strUserList, int pUser_ID);
    bool FolderEdit(int pFolder_id, const QString &pFolderName, const QString &strUserList, int pUser_ID);
    // The new parent comes before the old one, the reverse of DocMove and TreatmentMove. Moving
    // folder 7 from 2 to 5 as user 1 is FolderMove(7, 5, 2, 1).
    bool FolderMove(int pFolder_id, int pNewParent_id, int pOldParent, int pUser_ID);
    bool FolderDelete(int pFolder_id, int pUser_ID);
    bool FolderLock(int pFolder_id, int pUser_ID);
    bool FolderUnlock(int pFolder_id, int pUser_ID);
    QString FolderFullPath(int pFolder_id, const QString &pDelimiter);
    QString FolderChildren(int pFolder_id);
    QString StoreLastBarcodeDocSerial(const QString &pSerial);
    // The size arrives as text, so parse it before adding or comparing.
    QString FolderTotalDocSize(int pFolder_id, int pUser_ID);
    // The checksum is the only input besides the user id; the name, document id and path are
    // outputs. Different contents can share an int checksum, so a match does not prove the files
    // identical.
    bool DocExists(int pDoc_CRC, QString &FileName, int &pDoc_id, QString &pPath, int PuserID);
    // Size precedes checksum here, but DocCheckIn takes them the other way round: 2048 bytes with
    // checksum 77 is 2048, 77 here and 77, 2048 there. Take both from the same bytes the stream
    // will deliver, as nothing in the signature ties them to it.
    int DocAddNew(const QString &pDocName, const QString &pDocPath, Currency treatment_ID, int pFolder_id,
                  int pDocSize, int pDocCRC, int pUser_ID, TStreamPtr pFileData, TDBXCallback pCallBack);
    bool TreatmentDelete(Currency pTreatmentID, int pUser_ID);
    // Document first, then folder; DocLock, DocCopyOut and DocUndoCheckout take the folder first.
    bool DocDelete(int pDoc_id, int pFolder_id, int pUser_ID);
    // Two results come back: the stream, to be tested for nullptr before reading, and FIndex, to
    // be kept for FreeFileList.
    TStreamPtr DocCopyOut(int pFolder_id, int pDoc_id, int pUser_ID, const QString &CheckPath, int &FIndex);
    TStreamPtr DocCopyOutForPreview(int pFolder_id, int pDoc_id, int pUser_ID, const QString &CheckPath, int &FIndex);
    // Checksum before size, unlike DocAddNew. The shared pointer is taken by value, so the stream
    // stays alive for the call even if the caller drops its own reference.
    bool DocCheckIn(Currency treatment_ID, int pFolder_id, int pDoc_id, int pDocCRC, int pDocSize, int pUser_ID,
                    TStreamPtr pFileData, const QString &pRemark, TDBXCallback pCallBack);
    bool DocUndoCheckout(int pFolder_id, int pDoc_id, int pUser_ID);
    bool TreatmentMove(Currency pTreatmentID, int POldFolder_ID, int PNewFolder_Id, int pUser_ID);
    // Old folder before new, unlike FolderMove: document 7 going from folder 2 to 5 as user 1 is
    // DocMove(7, 2, 5, 1).
    bool DocMove(int pDoc_id, int POldFolder_ID, int PNewFolder_Id, int pUser_ID);
    bool TreatmentLock(Currency pTreatment_id, int pUser_ID);
    bool TreatmentUnLock(Currency pTreatment_id, int pUser_ID);
    bool DocLock(int pFolder_id, int pDoc_id, int pUser_ID);
    bool DocUnLock(int pFolder_id, int pDoc_id, int pUser_ID);
    QString GetNextClassField_ID(int pClass_ID, int pField_Id, bool &CanModifyField);
    bool GetFolderTreatmentProp(Currency pTreatment_id, int pUser_ID, int &pDocFolder_ID, QString &PDoc_Remark,
                                int &pDoc_Class_Id, QString &pClassName, int &pFolder_Class_Id,
                                QString &pFolderClass_Name, QString &KeyWords, QString &ClassData,
                                QString &FolderClassData);
    // pFolder_id is the folder asked about, while pDocFolder_ID is an output.
    bool GetFolderDocProp(int pFolder_id, int pDoc_id, int pUser_ID, int &pDocFolder_ID, QString &PDoc_Remark,
                          int &pDoc_Class_Id, QString &pClassName, int &pFolder_Class_Id, QString &pFolderClass_Name,
                          QString &KeyWords, QString &ClassData, QString &FolderClassData);
    // Unlike GetFolderDocProp there is no KeyWords output, so ClassData directly follows
    // pFolderClass_Name, and two assignment ids are added at the end.
    bool GetFolderDocAssignmentProp(int pFolder_id, int pDoc_id, int pUser_ID, int &pDocFolder_ID,
                                    QString &PDoc_Remark, int &pDoc_Class_Id, QString &pClassName,
                                    int &pFolder_Class_Id, QString &pFolderClass_Name, QString &ClassData,
                                    QString &FolderClassData, int &FCurrent_Assignment_Id,
                                    int &DCurrent_Assignment_Id);
    // Only the remark, keywords, class data and document class can be written back; the folder
    // class and its data, which GetFolderTreatmentProp also reads, have no parameter here.
    bool UpdateFolderTreatmentProp(Currency pTreatmentID, const QString &PDoc_Remark, const QString &KeyWords,
                                   const QString &ClassData, int pDoc_Class_Id, int pUser_ID);
    bool UpdateFolderDocProp(int pDoc_id, int pDocFolder_ID, Currency pTreatment_id, const QString &PDoc_Remark,
                             const QString &KeyWords, const QString &ClassData, int pDoc_Class_Id, int pUser_ID);
    bool AddDocRelationShip(int MainDoc_ID, int Related_Doc_ID, int pFolder_id, int pUser_ID);
    bool AddTreatmentRelationShip(Currency Maintreatment_ID, Currency Related_Treatment_ID, int pFolder_id,
                                  int pUser_ID, int Rel_ID, const QString &RelName, const QString &Remark);
    bool ISDocRelated(int MainDoc_ID, int Related_Doc_ID, int pUser_ID);
    bool DeleteRelatedDoc(int MainDoc_ID, int Related_Doc_ID, int pFolder_id, int pUser_ID);
    bool DeleteRelatedTreatment(Currency MainTreat_ID, Currency Related_Treat_ID, int pFolder_id, int pUser_ID);
    int NameExistCount(const QString &TableName, const QString &Cri);
    bool UpdateEmpDeptClassFieldsData(Currency Pdept_ID, Currency PEmp_ID, const QString &sFieldData, int pUser_ID);
    // All five ids are Currency, even the document and folder ids that are int elsewhere in this
    // class.
    bool GetClassFieldsData(Currency pDoc_id, Currency pFolder_id, Currency pTreatment_id, Currency Pdept_ID,
                            Currency PEmp_ID, QString &sFieldData);
    // Another client may change things between this question and DeleteClass, so check the result
    // of the deletion as well.
    bool CanDeleteClass(int pClass_ID);
    bool CanDeleteClassField(int pClass_ID, int pField_Id);
    bool DeleteClass(int pClass_ID, int pUser_ID);
    bool CanDeleteCustomField(int pField_Id);
    bool DeleteCustomField(int pField_Id, int pUser_ID);
    bool CanDeleteVlaueLists(int pList_id);
    bool DeleteVlaueLists(int pList_id, int pUser_ID);
    bool GetList(int pList_id, QString &List);
    bool AddCalssFieldsEncrToDocListView(const QString &FieldList_ids, const QString &EncrSQLWhere, QString &FieldsNames);
    bool AddCalssFieldsEncrToTreatmentListView(const QString &FieldList_ids, const QString &EncrSQLWhere,
                                               QString &FieldsNames);
    bool CreateTableSchema(const QString &TableName, int Class_ID, TStreamPtr XMLStream, TDBXCallback pCallBack, int UserID);
    // Class_ID is an output here, whereas CreateTableSchema and UpdateTableSchema take it as
    // input.
    TStreamPtr GetTableSchema(const QString &TableName, int &Class_ID, int UserID, int &FIndex);
    bool MigrateTableData(const QString &TableName, int Class_ID, const QString &TableStruct, TStreamPtr pFileData,
                          TDBXCallback pCallBack, int UserID);
    bool UpdateTableSchema(const QString &TableName, int Class_ID, TStreamPtr XMLStream, const QString &DeletedField,
                           const QString &FieldNameChange, TDBXCallback pCallBack, int UserID);
    // Returns nothing, so unlike UpdateTableSchema it gives the caller no success flag to test.
    void Update_TableList_Schema(const QString &TableName, const QString &SchemaFileName, const QString &ListFields,
                                 const QString &ParentField, int Class_ID);
    bool UpgradeImageToArchive(const QString &pTableName, int Class_ID, TDBXCallback pCallBack);
    bool MarkAssignedTaskComplted(int pDoc_id, int PuserID);
    bool DocSetAssignment(int pDoc_id, int pAssignment_Id, int pUser_ID);
    bool DocAttachToTreatment(int pDoc_id, Currency pTreatment_id, int pUser_ID);
    // An empty password keeps the stored one.
    bool SetMailPassword(const QString &pPassword);
};

class TdocSecurityClient : public TDSAdminClient
{
public:
    explicit TdocSecurityClient(TSQLConnection *c) : TDSAdminClient(c, QStringLiteral("TdocSecurity")) {}
    bool CLearUserLog(int pUser_Id, int pDateStart, int pDateEnd);
    // Judges the user named by pUser_Id, while GetMyFolderDocPerm has no user parameter and
    // answers for the logged-in one.
    bool UserCanViewFolder(int pUser_Id, int pFolder_Id, int PDoc_Id, Currency Treatment_ID);
    bool UpdateUserFolderDocPerm(int pUser_Id, int pFolder_Id, int PDoc_Id, Currency Treatment_ID);
    // The logged-in user's folder, document and treatment masks in the folder (on its document
    // when PDoc_Id is given), as the server judges them.
    bool GetMyFolderDocPerm(int pFolder_Id, int PDoc_Id, int &pFolder_Perm, int &pDoc_Perm, int &pTreat_Perm);
    QString ErrorMessage();
};

class TUserSecurityClient : public TDSAdminClient
{
public:
    explicit TUserSecurityClient(TSQLConnection *c) : TDSAdminClient(c, QStringLiteral("TUserSecurity")) {}
    bool IsUserNameValid(int pUser_Id, const QString &pUserName);
    // Looks the account up by name where GetUserInfo uses the id. Both return void, so the two
    // strings are the only results to inspect.
    void GetAccountInfo(const QString &pUserName, QString &UserGrPerm, QString &UserScrPerm);
    void GetUserInfo(int pUserID, QString &UserGrPerm, QString &UserScrPerm);
    bool UpdateAccountInfo(int pUser_Id, const QString &pUserPrvillage, const QString &UserScrPerm);
    bool CanDeleteUser(int User_Id, bool IsRoot);
    // Both arguments are plain text at this point; any coding for the wire is the table's work.
    bool Login_User(const QString &pUserName, const QString &pPassword);
    bool OverrideChildrenPremissions(int pParent_Id, int pFeatures);
    QString ErrorMessage();
};

// Repeats several TdocAdminClient names, but its calls go to another server class. Give a file
// index or provider name back through the same kind of proxy that it was used with.
class TMethodAdminClient : public TDSAdminClient
{
public:
    explicit TMethodAdminClient(TSQLConnection *c) : TDSAdminClient(c, QStringLiteral("TMethodAdmin")) {}
    int Get_Next_ID(const QString &TableName, const QString &FieldName, const QString &Criteria);
    QString ErrorMessage();
    bool FreeFileList(int Index);
    bool RefreshProvider(const QString &pProviderName);
    bool CloseProvider(const QString &pProviderName);
    // CloseProvider from a destructor or a close event: sent before the next call, no wait.
    void CloseProviderLater(const QString &pProviderName);
    // Unlike the TdocAdminClient method of this name, it takes a callback, reports no class id and
    // has UserID before FIndex.
    TStreamPtr GetTableSchema(const QString &TableName, TDBXCallback pCallBack, int UserID, int &FIndex);
    // PTable_ID is 16 bits wide, so an int of 40000 would arrive as -25536. PAutoNo is a double
    // here but an int in DocCopyOutForPreview and DocCheckIn; a double holds every int exactly.
    void UpdateLogUser(int pUser_ID, int op_Security, int op_Table, const QString &pRemarks, qint16 PTable_ID,
                       double PAutoNo);
    TStreamPtr DocCopyOutForPreview(int PAutoNo, int pUser_ID, const QString &pTableName, const QString &pFieldName,
                                    const QString &CheckPath, int &FIndex);
    // Answers with text, not the bool of TdocAdminClient's DocCheckIn, so the two results cannot
    // be tested alike.
    QString DocCheckIn(int PAutoNo, int pUser_ID, const QString &pTableName, const QString &pFieldName,
                       TStreamPtr pFileData, TDBXCallback pCallBack, const QString &ProvName);
    bool GetList(int pList_id, QString &List);
    bool CheckIfTableExist(const QString &TableName);
};
