// The descriptive data of documents, folders, treatments, employees and departments as
// TdocAdmin serves it: custom-field values and keywords, relationships, the metadata deletion
// checks and value lists, the properties dialogs, general settings, user-log entries,
// assignment completion and the custom-field columns of the document list. Kept per session
// as a resource beside TdocAdmin; every method answers as TdocAdmin's methods do (False, 0 or
// empty, with the text in TdocAdmin::ErrorText).
//
// Rules of the whole class: the acting user is the session user (0 stands for it); every
// method that writes several rows does so in one transaction and writes its audit rows after
// the commit; ids are bound, never pasted into SQL.
#pragma once

#include "appserver/serviceregistry.h"
#include "core/currency.h"
#include "server/security/folderdocsecurity.h"

#include <QString>

#include <functional>
#include <memory>

class TdocAdmin;
class Tx11AdoConnection;
struct TzSecUserInfo;

// The outputs of the properties readers (each method fills the members its table names).
struct TFolderDocProps
{
    int DocFolder_ID = 0;
    QString Doc_Remark;
    int Doc_Class_Id = 0;
    QString ClassName;
    int Folder_Class_Id = 0;
    QString FolderClass_Name;
    QString KeyWords;
    QString ClassData;
    QString FolderClassData;
    int FCurrent_Assignment_Id = 0;
    int DCurrent_Assignment_Id = 0;
};

class DocMetadata : public ServiceObject
{
public:
    // The session's instance, made on first use; bound to the session's TdocAdmin.
    static DocMetadata &of(TdocAdmin &admin);
    ~DocMetadata() override;

    // Effective permissions found by the last check of a method.
    const TzSecUserInfo &PermissionInfo() const { return *m_permissionInfo; }

    // Class-field values and keywords.
    bool UpdateClassFieldsData(int pFolder_id, int pDoc_id, Currency pTreatment_id, const QString &sFieldData,
                               int pUser_ID);
    bool UpdateEmpDeptClassFieldsData(Currency Pdept_ID, Currency PEmp_ID, const QString &sFieldData, int pUser_ID);
    bool GetClassFieldsData(Currency pDoc_id, Currency pFolder_id, Currency pTreatment_id, Currency Pdept_ID,
                            Currency PEmp_ID, QString &sFieldData);
    bool UpdateDocKeywords(Currency pTreatment_id, int pFolder_id, int pDoc_id, const QString &pKeywords, int pUser_ID);
    bool UpdateTreatMentKeywords(Currency pTreatment_id, const QString &pKeywords, int pUser_ID);
    bool GetDocKeywords(int pDoc_id, QString &pKeywords, int pUser_ID);
    bool GetTreatmentKeywords(Currency pTreatmentID, QString &pKeywords, int pUser_ID);

    // Relationships.
    bool AddDocRelationShip(int MainDoc_ID, int Related_Doc_ID, int pFolder_id, int pUser_ID);
    bool DeleteRelatedDoc(int MainDoc_ID, int Related_Doc_ID, int pFolder_id, int pUser_ID);
    bool ISDocRelated(int MainDoc_ID, int Related_Doc_ID, int pUser_ID);
    bool AddTreatmentRelationShip(Currency Maintreatment_ID, Currency Related_Treatment_ID, int pFolder_id, int pUser_ID,
                                  int Rel_ID, const QString &RelName, const QString &Remark);
    bool DeleteRelatedTreatment(Currency MainTreat_ID, Currency Related_Treat_ID, int pFolder_id, int pUser_ID);

    // Metadata deletion checks and deletions, value lists, next ids.
    bool CanDeleteClass(int pClass_ID);
    bool CanDeleteClassField(int pClass_ID, int pField_Id);
    bool CanDeleteCustomField(int pField_Id);
    bool CanDeleteVlaueLists(int pList_id);
    bool DeleteClass(int pClass_ID, int pUser_ID);
    bool DeleteCustomField(int pField_Id, int pUser_ID);
    bool DeleteVlaueLists(int pList_id, int pUser_ID);
    bool GetList(int pList_id, QString &List);
    QString GetNextClassField_ID(int pClass_ID, int pField_Id, bool &CanModifyField);
    int NameExistCount(const QString &TableName, const QString &Cri);

    // Folder, document and treatment properties.
    bool GetFolderDocProp(int pFolder_id, int pDoc_id, int pUser_ID, TFolderDocProps &out);
    bool GetFolderTreatmentProp(Currency pTreatment_id, int pUser_ID, TFolderDocProps &out);
    bool GetFolderDocAssignmentProp(int pFolder_id, int pDoc_id, int pUser_ID, TFolderDocProps &out);
    bool GetFolderProp(int pFolder_id, int pUser_ID, TFolderDocProps &out);
    bool UpdateFolderDocProp(int pDoc_id, int pDocFolder_ID, Currency pTreatment_id, const QString &PDoc_Remark,
                             const QString &KeyWords, const QString &ClassData, int pDoc_Class_Id, int pUser_ID);
    bool UpdateFolderTreatmentProp(Currency pTreatmentID, const QString &PDoc_Remark, const QString &KeyWords,
                                   const QString &ClassData, int pDoc_Class_Id, int pUser_ID);

    // General settings, user-log entry, assignment completion.
    QString ReadGeneralSetting(int Set_Id, const QString &Set_DefaultValue);
    void SaveGeneralSetting(int Set_Id, const QString &Set_Name, const QString &Set_DefaultValue);
    // Replaces the mail sender's password (write-only; needs CanEditPerm). An empty text keeps
    // the stored one.
    bool SetMailPassword(const QString &pPassword);
    void UpdateLogUser(int pUser_ID, int op_Security, int op_Table, const QString &pRemarks, qint16 PTable_ID,
                       double PAutoNo);
    bool MarkAssignedTaskComplted(int pDoc_id, int PuserID);

    // A document's current assignment (0 clears it) under the folder's assign right, and its
    // attachment to a treatment (0 detaches it) under the document's edit right. The client's
    // assignment and treatment screens call these in place of writing the rows themselves.
    bool DocSetAssignment(int pDoc_id, int pAssignment_Id, int pUser_ID);
    bool DocAttachToTreatment(int pDoc_id, Currency pTreatment_id, int pUser_ID);

    // Custom-field columns of the document list (provider "DocList1"). SQLWhere arrives
    // decoded (the encrypted variant's "*" already turned into "%").
    bool AddCalssFieldsToDocListView(const QString &FieldList_ids, const QString &SQLWhere, QString &FieldsNames);
    bool AddCalssFieldsEncrToDocListView(const QString &FieldList_ids, const QString &EncrSQLWhere,
                                         QString &FieldsNames);

    // The same for the treatment list (provider "TreatmentList1"): the treatment's own values.
    bool AddCalssFieldsEncrToTreatmentListView(const QString &FieldList_ids, const QString &EncrSQLWhere,
                                               QString &FieldsNames);

    // Registers the methods above as methods of TdocAdmin.
    static void registerWith(ServiceRegistry &registry);

private:
    explicit DocMetadata(TdocAdmin &admin);

    class Work;
    struct Audit
    {
        int opSecurity = 0;
        int opDoc = 0;
        QString remark;
    };

    Tx11AdoConnection &conn();
    QString &errorText();
    // The session user when argument is 0 or names him (kept for the audit rows); refused
    // otherwise.
    int actingUser(int argument);
    // Throws the no-permission refusal (core/refusal.h).
    [[noreturn]] void refuse();
    // The refusal of a user without the document right Edit in folder, naming it.
    [[noreturn]] void refuseEdit(int folder);
    // The same for the folder right Assign.
    [[noreturn]] void refuseAssign(int folder);
    bool canEdit(int user, int folder, int doc, qint64 treatment);
    // The folder a treatment is kept in; 0 when there is no such treatment.
    int folderOfTreatment(qint64 treatment);
    bool canEditPerm();
    // Refuses when the document exists and the session user may not see it
    // (server/security/docvisibility.h); a missing document passes.
    void requireReadable(int docId);
    // The user's effective folder mask on the document's folder (or the folder itself).
    int folderMask(int user, int folder, int doc);
    // Runs body in a writing transaction (or inside the one already open); commits, then
    // writes the audit rows it collected. A refusal or failure throws; false when body answers
    // false.
    bool inTransaction(const std::function<bool()> &body);
    // An edit of a folder's, document's or treatment's properties: resolves the acting user,
    // refuses without CanEdit there, then runs body as inTransaction does.
    bool editInTransaction(int userArgument, int folder, int doc, qint64 treatment, const std::function<bool()> &body);
    void audit(int opSecurity, int opDoc, const QString &remark);
    void refreshProvider(const QString &name);

    // The steps of the public methods, inside a transaction: throw on a failure or refusal.
    bool replaceOwnerValues(int folder, int doc, qint64 treatmentScaled, qint64 deptScaled, qint64 empScaled,
                            const QString &sFieldData);
    bool updateDocKeywordsStep(Currency treatment, int folder, int doc, const QString &keywords, int user);
    QString classFieldsData(qint64 doc, qint64 folder, const QVariant &treatment, const QVariant &dept,
                            const QVariant &emp);
    QString keywordsOf(const QString &column, const QVariant &id);
    QString className(int classId);
    bool setDocListColumns(const QString &FieldList_ids, const QString &where, QString &FieldsNames);

    TdocAdmin *m_admin;
    TFolderDocSecurity m_security;
    std::unique_ptr<TzSecUserInfo> m_permissionInfo;
    int m_user = 0;               // the acting user of the running method
    QList<Audit> m_pendingAudits; // written after the commit
};

// A class-field value string as the server reads it: items "id;value" joined by "|". Empty
// items are skipped; an id that is not an integer, or a value holding a second ";", is refused
// (false with *error). Exposed for tests.
struct ClassFieldItem
{
    int fieldId = 0;
    QString value;
};
bool parseClassFieldData(const QString &sFieldData, QList<ClassFieldItem> *items, QString *error);

// The day count of an assignment from date1 to date2 (yyyymmdd): D + 12 x M + 365 x Y of
// DateDiff; 0 when either is not a valid date.
int assignmentDayCount(int date1, int date2);
