// Proxy methods: arguments by the names the method table gives them (checked there, and coded
// as it declares), var/out values read back by name, then the result.
#include "client/serverclasses.h"

#include "client/docchanges.h"
#include "core/errors.h"

namespace {

// A document call that succeeded changed documents of these folders: the open lists hear of it.
bool noted(bool ok, std::initializer_list<int> folders)
{
    // A refused call leaves the open lists alone. The result is passed through unchanged, so a
    // method can wrap its whole call in noted and return that. When execute raises, noted is never
    // entered and nothing is announced either.
    if (ok)
        DocumentChanges::instance()->note(folders);
    return ok;
}

} // namespace

// Accepts a null connection without complaint: command reports it at the first call. The class
// name selects the server class that all methods of this proxy are prepared for, so two proxies on
// one connection can address different classes.
TDSAdminClient::TDSAdminClient(TSQLConnection *connection, const QString &serverClassName)
    : m_conn(connection), m_className(serverClassName)
{
}

TDSAdminClient::~TDSAdminClient() = default;

// Prepares a method on its first use and takes it from m_commands afterwards. The method name
// alone is enough as the key, because a proxy serves one class name. The reference points into
// m_commands, so it should be used at once, as execute and executeLater do, and not kept across
// another call that may insert.
const TDBXCommand &TDSAdminClient::command(const QString &method)
{
    auto it = m_commands.find(method);
    if (it == m_commands.end())
        it = m_commands.insert(method, TSQLConnection::Prepare(m_className, method));
    // Checked here, the one place both ways of calling pass through, so that neither execute nor
    // executeLater uses a null connection. It comes after Prepare, which is static and needs no
    // connection.
    if (!m_conn)
        throw AppError(QStringLiteral("Not connected to the server."));
    return *it;
}

// The path of every call that waits for an answer. The TDBXResult holds the return value in result
// and the var/out values under their names in out, so a method with out parameters must keep it in
// a local until all of them are read.
TDBXResult TDSAdminClient::execute(const QString &method, const QList<TDBXArg> &args)
{
    return m_conn->Execute(command(method), args);
}

// Nothing comes back, so a caller cannot learn here whether the server method succeeded. A missing
// connection still raises through command, unlike in TDSProviderConnection::closePaged, which then
// does nothing; code running in a destructor has to allow for that.
void TDSAdminClient::executeLater(const QString &method, const QList<TDBXArg> &args)
{
    m_conn->ExecuteLater(command(method), args);
}

// ---- TdocAdminClient

int TdocAdminClient::Get_Next_ID(const QString &TableName, const QString &FieldName, const QString &Criteria)
{ return execute("Get_Next_ID", {{"TableName", TableName}, {"FieldName", FieldName}, {"Criteria", Criteria}}).result.toInt32(); }
// The date and the time are two separate calls, so a pair fetched across midnight may not belong
// together.
int TdocAdminClient::Get_ServerDate() { return execute("Get_ServerDate", {}).result.toInt32(); }
int TdocAdminClient::Get_ServerTime() { return execute("Get_ServerTime", {}).result.toInt32(); }
// The value comes back as text whatever the type of FieldName, so the caller converts it.
QString TdocAdminClient::DLookup(const QString &TableName, const QString &FieldName, const QString &Criteria)
{ return execute("DLookup", {{"TableName", TableName}, {"FieldName", FieldName}, {"Criteria", Criteria}}).result.toString(); }
int TdocAdminClient::DCount(const QString &TableName, const QString &Criteria)
{ return execute("DCount", {{"TableName", TableName}, {"Criteria", Criteria}}).result.toInt32(); }
bool TdocAdminClient::Exec(const QString &Ps) { return execute("Exec", {{"Ps", Ps}}).result.toBool(); }
// The methods that return bool bring no reason with a false result; the text takes this further
// call.
QString TdocAdminClient::ErrorMessage() { return execute("ErrorMessage", {}).result.toString(); }
bool TdocAdminClient::FreeFileList(int Index) { return execute("FreeFileList", {{"Index", Index}}).result.toBool(); }
QString TdocAdminClient::GetVersion() { return execute("GetVersion", {}).result.toString(); }
bool TdocAdminClient::SetProviderParams(const QString &pProviderName, const QString &pParams)
{ return execute("SetProviderParams", {{"pProviderName", pProviderName}, {"pParams", pParams}}).result.toBool(); }
bool TdocAdminClient::SetProviderEncrParams(const QString &pProviderName, const QString &pParams)
{ return execute("SetProviderEncrParams", {{"pProviderName", pProviderName}, {"pParams", pParams}}).result.toBool(); }
bool TdocAdminClient::SetProviderSQLEncr(const QString &pProviderName, const QString &pSQL, const QString &Cri)
{ return execute("SetProviderSQLEncr", {{"pProviderName", pProviderName}, {"pSQL", pSQL}, {"Cri", Cri}}).result.toBool(); }
bool TdocAdminClient::RefreshProvider(const QString &pProviderName)
{ return execute("RefreshProvider", {{"pProviderName", pProviderName}}).result.toBool(); }
bool TdocAdminClient::CloseProvider(const QString &pProviderName)
{ return execute("CloseProvider", {{"pProviderName", pProviderName}}).result.toBool(); }
// Calls the same server method as CloseProvider but by way of executeLater, for places that cannot
// wait for the answer or have no use for it.
void TdocAdminClient::CloseProviderLater(const QString &pProviderName)
{ executeLater("CloseProvider", {{"pProviderName", pProviderName}}); }
// Returns an int where the other folder changes return bool, so the caller tests a number here.
// None of the folder methods calls noted: a caller that needs the document lists refreshed after a
// folder change has to see to it.
int TdocAdminClient::FolderAdd(int pParent_id, const QString &pFolderName, const QString &strUserList, int pUser_ID)
{ return execute("FolderAdd", {{"pParent_id", pParent_id}, {"pFolderName", pFolderName}, {"strUserList", strUserList}, {"pUser_ID", pUser_ID}}).result.toInt32(); }
bool TdocAdminClient::FolderEdit(int pFolder_id, const QString &pFolderName, const QString &strUserList, int pUser_ID)
{ return execute("FolderEdit", {{"pFolder_id", pFolder_id}, {"pFolderName", pFolderName}, {"strUserList", strUserList}, {"pUser_ID", pUser_ID}}).result.toBool(); }
// The old parent is sent as the caller gives it and is not looked up here, so it should be the
// folder's parent at the time of the move and not one remembered from an earlier load.
bool TdocAdminClient::FolderMove(int pFolder_id, int pNewParent_id, int pOldParent, int pUser_ID)
{ return execute("FolderMove", {{"pFolder_id", pFolder_id}, {"pNewParent_id", pNewParent_id}, {"pOldParent", pOldParent}, {"pUser_ID", pUser_ID}}).result.toBool(); }
bool TdocAdminClient::FolderDelete(int pFolder_id, int pUser_ID)
{ return execute("FolderDelete", {{"pFolder_id", pFolder_id}, {"pUser_ID", pUser_ID}}).result.toBool(); }
bool TdocAdminClient::FolderLock(int pFolder_id, int pUser_ID)
{ return execute("FolderLock", {{"pFolder_id", pFolder_id}, {"pUser_ID", pUser_ID}}).result.toBool(); }
bool TdocAdminClient::FolderUnlock(int pFolder_id, int pUser_ID)
{ return execute("FolderUnlock", {{"pFolder_id", pFolder_id}, {"pUser_ID", pUser_ID}}).result.toBool(); }
QString TdocAdminClient::FolderFullPath(int pFolder_id, const QString &pDelimiter)
{ return execute("FolderFullPath", {{"pFolder_id", pFolder_id}, {"pDelimiter", pDelimiter}}).result.toString(); }
QString TdocAdminClient::FolderChildren(int pFolder_id)
{ return execute("FolderChildren", {{"pFolder_id", pFolder_id}}).result.toString(); }
QString TdocAdminClient::StoreLastBarcodeDocSerial(const QString &pSerial)
{ return execute("StoreLastBarcodeDocSerial", {{"pSerial", pSerial}}).result.toString(); }
// The total is handed on as text, so the range of an int does not limit it here.
QString TdocAdminClient::FolderTotalDocSize(int pFolder_id, int pUser_ID)
{ return execute("FolderTotalDocSize", {{"pFolder_id", pFolder_id}, {"pUser_ID", pUser_ID}}).result.toString(); }

// FileName goes both ways: it is sent with the question and then overwritten by the server's
// answer, so a caller that still needs its own name must keep a copy. pDoc_id and pPath are
// answers only and are not sent.
bool TdocAdminClient::DocExists(int pDoc_CRC, QString &FileName, int &pDoc_id, QString &pPath, int PuserID)
{
    // Emptied before the call so that an error raised in execute does not leave the path of an
    // earlier question behind. FileName and pDoc_id keep their old values in that case.
    pPath.clear();
    const TDBXResult r = execute("DocExists", {{"pDoc_CRC", pDoc_CRC}, {"FileName", FileName}, {"PuserID", PuserID}});
    FileName = r.out("FileName").toString();
    pDoc_id = r.out("pDoc_id").toInt32();
    pPath = r.out("pPath").toString();
    return r.result.toBool();
}

// The size and the CRC are sent as given; nothing here computes them or compares them with
// pFileData, so the caller must take them from the same content it streams.
int TdocAdminClient::DocAddNew(const QString &pDocName, const QString &pDocPath, Currency treatment_ID, int pFolder_id,
                               int pDocSize, int pDocCRC, int pUser_ID, TStreamPtr pFileData, TDBXCallback pCallBack)
{
    // The stream and the callback are by-value parameters with no further use in this method, so
    // they are moved into their arguments instead of being copied again.
    const int id = execute("DocAddNew", {{"pDocName", pDocName}, {"pDocPath", pDocPath}, {"treatment_ID", treatment_ID}, {"pFolder_id", pFolder_id}, {"pDocSize", pDocSize}, {"pDocCRC", pDocCRC}, {"pUser_ID", pUser_ID}, {"pFileData", std::move(pFileData)}, {"pCallBack", std::move(pCallBack)}})
        .result.toInt32();
    // The result is an id and not a bool, so success is a test for a positive number: 57 for a
    // document added to folder 12 notes folder 12, while 0 or -1 goes back to the caller with
    // nothing noted.
    noted(id > 0, {pFolder_id});
    return id;
}

// The call carries no folder id and, unlike DocDelete, announces no change to the open lists.
bool TdocAdminClient::TreatmentDelete(Currency pTreatmentID, int pUser_ID)
{ return execute("TreatmentDelete", {{"pTreatmentID", pTreatmentID}, {"pUser_ID", pUser_ID}}).result.toBool(); }
// The arguments of noted are evaluated before it runs, so the lists hear of the deletion only
// after the server has answered. The other document calls written in this form rely on the same
// order.
bool TdocAdminClient::DocDelete(int pDoc_id, int pFolder_id, int pUser_ID)
{ return noted(execute("DocDelete", {{"pDoc_id", pDoc_id}, {"pFolder_id", pFolder_id}, {"pUser_ID", pUser_ID}}).result.toBool(), {pFolder_id}); }

// Copying out counts as a change to the document and is announced, which is the difference from
// DocCopyOutForPreview. The stream may be null, so the caller must test it before reading.
TStreamPtr TdocAdminClient::DocCopyOut(int pFolder_id, int pDoc_id, int pUser_ID, const QString &CheckPath, int &FIndex)
{
    const TDBXResult r = execute("DocCopyOut", {{"pFolder_id", pFolder_id}, {"pDoc_id", pDoc_id}, {"pUser_ID", pUser_ID}, {"CheckPath", CheckPath}});
    // Assigned whether or not a stream came back, so a value in FIndex is no sign of success.
    FIndex = r.out("FIndex").toInt32();
    // No bool is returned here, so a stream that is present stands for success; without one
    // nothing is noted.
    noted(r.result.device() != nullptr, {pFolder_id});
    return r.result.device();
}

// Sends the same arguments as DocCopyOut and reads the same answers, but notes nothing: looking at
// a document leaves the lists as they are. Adding noted here would make the open lists react to
// each preview.
TStreamPtr TdocAdminClient::DocCopyOutForPreview(int pFolder_id, int pDoc_id, int pUser_ID, const QString &CheckPath,
                                                 int &FIndex)
{
    const TDBXResult r = execute("DocCopyOutForPreview", {{"pFolder_id", pFolder_id}, {"pDoc_id", pDoc_id}, {"pUser_ID", pUser_ID}, {"CheckPath", CheckPath}});
    FIndex = r.out("FIndex").toInt32();
    return r.result.device();
}

// As with DocAddNew, pDocCRC and pDocSize must describe the content of pFileData, since they are
// passed on unchecked. The stream is given up to the call, so a retry after a false result should
// start with a stream known to be at its beginning.
bool TdocAdminClient::DocCheckIn(Currency treatment_ID, int pFolder_id, int pDoc_id, int pDocCRC, int pDocSize,
                                 int pUser_ID, TStreamPtr pFileData, const QString &pRemark, TDBXCallback pCallBack)
{
    return noted(execute("DocCheckIn", {{"treatment_ID", treatment_ID}, {"pFolder_id", pFolder_id}, {"pDoc_id", pDoc_id}, {"pDocCRC", pDocCRC}, {"pDocSize", pDocSize}, {"pUser_ID", pUser_ID}, {"pFileData", std::move(pFileData)}, {"pRemark", pRemark}, {"pCallBack", std::move(pCallBack)}})
                     .result.toBool(),
                 {pFolder_id});
}

// Announced like the copying out it takes back, so lists showing the folder hear of both.
bool TdocAdminClient::DocUndoCheckout(int pFolder_id, int pDoc_id, int pUser_ID)
{ return noted(execute("DocUndoCheckout", {{"pFolder_id", pFolder_id}, {"pDoc_id", pDoc_id}, {"pUser_ID", pUser_ID}}).result.toBool(), {pFolder_id}); }
bool TdocAdminClient::TreatmentMove(Currency pTreatmentID, int POldFolder_ID, int PNewFolder_Id, int pUser_ID)
{ return execute("TreatmentMove", {{"pTreatmentID", pTreatmentID}, {"POldFolder_ID", POldFolder_ID}, {"PNewFolder_Id", PNewFolder_Id}, {"pUser_ID", pUser_ID}}).result.toBool(); }
// Both folders are noted, because one list loses the document and the other gains it: a move from
// folder 4 to folder 9 notes 4 and 9. Noting only the target would leave the row standing in an
// open list of the old folder.
bool TdocAdminClient::DocMove(int pDoc_id, int POldFolder_ID, int PNewFolder_Id, int pUser_ID)
{ return noted(execute("DocMove", {{"pDoc_id", pDoc_id}, {"POldFolder_ID", POldFolder_ID}, {"PNewFolder_Id", PNewFolder_Id}, {"pUser_ID", pUser_ID}}).result.toBool(), {POldFolder_ID, PNewFolder_Id}); }
bool TdocAdminClient::TreatmentLock(Currency pTreatment_id, int pUser_ID)
{ return execute("TreatmentLock", {{"pTreatment_id", pTreatment_id}, {"pUser_ID", pUser_ID}}).result.toBool(); }
bool TdocAdminClient::TreatmentUnLock(Currency pTreatment_id, int pUser_ID)
{ return execute("TreatmentUnLock", {{"pTreatment_id", pTreatment_id}, {"pUser_ID", pUser_ID}}).result.toBool(); }
// A lock moves nothing, yet the folder is noted, so that an open list can show the document's new
// state. DocUnLock does the same.
bool TdocAdminClient::DocLock(int pFolder_id, int pDoc_id, int pUser_ID)
{ return noted(execute("DocLock", {{"pFolder_id", pFolder_id}, {"pDoc_id", pDoc_id}, {"pUser_ID", pUser_ID}}).result.toBool(), {pFolder_id}); }
bool TdocAdminClient::DocUnLock(int pFolder_id, int pDoc_id, int pUser_ID)
{ return noted(execute("DocUnLock", {{"pFolder_id", pFolder_id}, {"pDoc_id", pDoc_id}, {"pUser_ID", pUser_ID}}).result.toBool(), {pFolder_id}); }

// The return value is text although the name speaks of an ID, so the caller must not expect an
// int. CanModifyField is replaced whenever the call returns; it is not preset, so after an
// exception it still holds what the caller put there.
QString TdocAdminClient::GetNextClassField_ID(int pClass_ID, int pField_Id, bool &CanModifyField)
{
    const TDBXResult r = execute("GetNextClassField_ID", {{"pClass_ID", pClass_ID}, {"pField_Id", pField_Id}});
    CanModifyField = r.out("CanModifyField").toBool();
    return r.result.toString();
}

namespace {

// The out values the two property methods share.
bool readPropertyOuts(const TDBXResult &r, int &pDocFolder_ID, QString &PDoc_Remark, int &pDoc_Class_Id,
                      QString &pClassName, int &pFolder_Class_Id, QString &pFolderClass_Name, QString &KeyWords,
                      QString &ClassData, QString &FolderClassData)
{
    // The values are read by name, so their order here is free. The order of the parameters is
    // not: several int and several QString references stand side by side, and two swapped in a
    // call would compile and fill the wrong variables. All nine are assigned even when the server
    // returned false, so callers should look at the return value before using them.
    pDocFolder_ID = r.out("pDocFolder_ID").toInt32();
    PDoc_Remark = r.out("PDoc_Remark").toString();
    pDoc_Class_Id = r.out("pDoc_Class_Id").toInt32();
    pClassName = r.out("pClassName").toString();
    pFolder_Class_Id = r.out("pFolder_Class_Id").toInt32();
    pFolderClass_Name = r.out("pFolderClass_Name").toString();
    KeyWords = r.out("KeyWords").toString();
    ClassData = r.out("ClassData").toString();
    FolderClassData = r.out("FolderClassData").toString();
    return r.result.toBool();
}

} // namespace

// Asks by treatment number alone, with no folder id. Should execute raise, readPropertyOuts is not
// reached and all nine variables keep their earlier contents, so a caller that reuses variables
// should clear them first.
bool TdocAdminClient::GetFolderTreatmentProp(Currency pTreatment_id, int pUser_ID, int &pDocFolder_ID,
                                             QString &PDoc_Remark, int &pDoc_Class_Id, QString &pClassName,
                                             int &pFolder_Class_Id, QString &pFolderClass_Name, QString &KeyWords,
                                             QString &ClassData, QString &FolderClassData)
{
    const TDBXResult r = execute("GetFolderTreatmentProp",
                                     {{"pTreatment_id", pTreatment_id}, {"pUser_ID", pUser_ID}});
    return readPropertyOuts(r, pDocFolder_ID, PDoc_Remark, pDoc_Class_Id, pClassName, pFolder_Class_Id,
                            pFolderClass_Name, KeyWords, ClassData, FolderClassData);
}

// The counterpart for a document, found by folder and document id together. It fills the same nine
// values, so a change to readPropertyOuts affects both methods and needs both server methods to
// supply the value.
bool TdocAdminClient::GetFolderDocProp(int pFolder_id, int pDoc_id, int pUser_ID, int &pDocFolder_ID,
                                       QString &PDoc_Remark, int &pDoc_Class_Id, QString &pClassName,
                                       int &pFolder_Class_Id, QString &pFolderClass_Name, QString &KeyWords,
                                       QString &ClassData, QString &FolderClassData)
{
    const TDBXResult r = execute("GetFolderDocProp", {{"pFolder_id", pFolder_id}, {"pDoc_id", pDoc_id}, {"pUser_ID", pUser_ID}});
    return readPropertyOuts(r, pDocFolder_ID, PDoc_Remark, pDoc_Class_Id, pClassName, pFolder_Class_Id,
                            pFolderClass_Name, KeyWords, ClassData, FolderClassData);
}

// Reads its values itself instead of through readPropertyOuts, because its set differs: there is
// no KeyWords, and two assignment ids are added. A property added to the shared helper therefore
// has to be added here separately if it is wanted.
bool TdocAdminClient::GetFolderDocAssignmentProp(int pFolder_id, int pDoc_id, int pUser_ID, int &pDocFolder_ID,
                                                 QString &PDoc_Remark, int &pDoc_Class_Id, QString &pClassName,
                                                 int &pFolder_Class_Id, QString &pFolderClass_Name,
                                                 QString &ClassData, QString &FolderClassData,
                                                 int &FCurrent_Assignment_Id, int &DCurrent_Assignment_Id)
{
    const TDBXResult r = execute("GetFolderDocAssignmentProp", {{"pFolder_id", pFolder_id}, {"pDoc_id", pDoc_id}, {"pUser_ID", pUser_ID}});
    pDocFolder_ID = r.out("pDocFolder_ID").toInt32();
    PDoc_Remark = r.out("PDoc_Remark").toString();
    pDoc_Class_Id = r.out("pDoc_Class_Id").toInt32();
    pClassName = r.out("pClassName").toString();
    pFolder_Class_Id = r.out("pFolder_Class_Id").toInt32();
    pFolderClass_Name = r.out("pFolderClass_Name").toString();
    ClassData = r.out("ClassData").toString();
    FolderClassData = r.out("FolderClassData").toString();
    // The two ids differ only in the first letter of their names and are both int, so a mix-up
    // would go unnoticed by the compiler.
    FCurrent_Assignment_Id = r.out("FCurrent_Assignment_Id").toInt32();
    DCurrent_Assignment_Id = r.out("DCurrent_Assignment_Id").toInt32();
    return r.result.toBool();
}

// The remark, the key words and the class data are neighbouring parameters of the same type, so
// their order at the call matters. No folder id is passed and nothing is noted, in contrast to
// UpdateFolderDocProp.
bool TdocAdminClient::UpdateFolderTreatmentProp(Currency pTreatmentID, const QString &PDoc_Remark,
                                                const QString &KeyWords, const QString &ClassData, int pDoc_Class_Id,
                                                int pUser_ID)
{
    return execute("UpdateFolderTreatmentProp",
                   {{"pTreatmentID", pTreatmentID}, {"PDoc_Remark", PDoc_Remark}, {"KeyWords", KeyWords}, {"ClassData", ClassData}, {"pDoc_Class_Id", pDoc_Class_Id}, {"pUser_ID", pUser_ID}})
        .result.toBool();
}

// The folder id serves twice, as an argument for the server and as the folder to announce. It must
// therefore be the folder whose list shows the document, or the open list concerned hears nothing
// of the new properties.
bool TdocAdminClient::UpdateFolderDocProp(int pDoc_id, int pDocFolder_ID, Currency pTreatment_id,
                                          const QString &PDoc_Remark, const QString &KeyWords,
                                          const QString &ClassData, int pDoc_Class_Id, int pUser_ID)
{
    return noted(execute("UpdateFolderDocProp", {{"pDoc_id", pDoc_id}, {"pDocFolder_ID", pDocFolder_ID}, {"pTreatment_id", pTreatment_id}, {"PDoc_Remark", PDoc_Remark}, {"KeyWords", KeyWords}, {"ClassData", ClassData}, {"pDoc_Class_Id", pDoc_Class_Id}, {"pUser_ID", pUser_ID}})
                     .result.toBool(),
                 {pDocFolder_ID});
}

// The folder id only goes to the server: relations between documents are not announced to the open
// lists.
bool TdocAdminClient::AddDocRelationShip(int MainDoc_ID, int Related_Doc_ID, int pFolder_id, int pUser_ID)
{ return execute("AddDocRelationShip", {{"MainDoc_ID", MainDoc_ID}, {"Related_Doc_ID", Related_Doc_ID}, {"pFolder_id", pFolder_id}, {"pUser_ID", pUser_ID}}).result.toBool(); }

// Rel_ID and RelName are both sent as given, and nothing here checks that they belong together;
// the caller should take them from the same entry.
bool TdocAdminClient::AddTreatmentRelationShip(Currency Maintreatment_ID, Currency Related_Treatment_ID,
                                               int pFolder_id, int pUser_ID, int Rel_ID, const QString &RelName,
                                               const QString &Remark)
{
    return execute("AddTreatmentRelationShip", {{"Maintreatment_ID", Maintreatment_ID}, {"Related_Treatment_ID", Related_Treatment_ID}, {"pFolder_id", pFolder_id}, {"pUser_ID", pUser_ID}, {"Rel_ID", Rel_ID}, {"RelName", RelName}, {"Remark", Remark}})
        .result.toBool();
}

bool TdocAdminClient::ISDocRelated(int MainDoc_ID, int Related_Doc_ID, int pUser_ID)
{ return execute("ISDocRelated", {{"MainDoc_ID", MainDoc_ID}, {"Related_Doc_ID", Related_Doc_ID}, {"pUser_ID", pUser_ID}}).result.toBool(); }
// The ids are sent under the same two names as in AddDocRelationShip, so the caller passes main
// and related in the order used when the relation was added.
bool TdocAdminClient::DeleteRelatedDoc(int MainDoc_ID, int Related_Doc_ID, int pFolder_id, int pUser_ID)
{ return execute("DeleteRelatedDoc", {{"MainDoc_ID", MainDoc_ID}, {"Related_Doc_ID", Related_Doc_ID}, {"pFolder_id", pFolder_id}, {"pUser_ID", pUser_ID}}).result.toBool(); }
bool TdocAdminClient::DeleteRelatedTreatment(Currency MainTreat_ID, Currency Related_Treat_ID, int pFolder_id,
                                             int pUser_ID)
{
    return execute("DeleteRelatedTreatment", {{"MainTreat_ID", MainTreat_ID}, {"Related_Treat_ID", Related_Treat_ID}, {"pFolder_id", pFolder_id}, {"pUser_ID", pUser_ID}})
        .result.toBool();
}
int TdocAdminClient::NameExistCount(const QString &TableName, const QString &Cri)
{ return execute("NameExistCount", {{"TableName", TableName}, {"Cri", Cri}}).result.toInt32(); }
// Both ids are part of each call, and this method does not choose between department and employee;
// that is settled by the values the caller passes.
bool TdocAdminClient::UpdateEmpDeptClassFieldsData(Currency Pdept_ID, Currency PEmp_ID, const QString &sFieldData,
                                                   int pUser_ID)
{
    return execute("UpdateEmpDeptClassFieldsData", {{"Pdept_ID", Pdept_ID}, {"PEmp_ID", PEmp_ID}, {"sFieldData", sFieldData}, {"pUser_ID", pUser_ID}})
        .result.toBool();
}

// One method for five kinds of owner: all five ids are sent each time, and no check is made here
// that just one is set. The document and folder ids are Currency here, whereas the document calls
// take them as int.
bool TdocAdminClient::GetClassFieldsData(Currency pDoc_id, Currency pFolder_id, Currency pTreatment_id,
                                         Currency Pdept_ID, Currency PEmp_ID, QString &sFieldData)
{
    const TDBXResult r = execute("GetClassFieldsData",
                                     {{"pDoc_id", pDoc_id}, {"pFolder_id", pFolder_id}, {"pTreatment_id", pTreatment_id}, {"Pdept_ID", Pdept_ID}, {"PEmp_ID", PEmp_ID}});
    // Not emptied beforehand, unlike the out texts of GetList: after an exception the previous
    // text is still there, while a false result replaces it with whatever the server sent.
    sFieldData = r.out("sFieldData").toString();
    return r.result.toBool();
}

// Only asks. DeleteClass does not repeat the question from here, and something may change between
// the two calls, so the result of the deletion needs its own check. The same goes for the other
// pairs of CanDelete and Delete methods below.
bool TdocAdminClient::CanDeleteClass(int pClass_ID) { return execute("CanDeleteClass", {{"pClass_ID", pClass_ID}}).result.toBool(); }
bool TdocAdminClient::CanDeleteClassField(int pClass_ID, int pField_Id)
{ return execute("CanDeleteClassField", {{"pClass_ID", pClass_ID}, {"pField_Id", pField_Id}}).result.toBool(); }
bool TdocAdminClient::DeleteClass(int pClass_ID, int pUser_ID)
{ return execute("DeleteClass", {{"pClass_ID", pClass_ID}, {"pUser_ID", pUser_ID}}).result.toBool(); }
bool TdocAdminClient::CanDeleteCustomField(int pField_Id)
{ return execute("CanDeleteCustomField", {{"pField_Id", pField_Id}}).result.toBool(); }
bool TdocAdminClient::DeleteCustomField(int pField_Id, int pUser_ID)
{ return execute("DeleteCustomField", {{"pField_Id", pField_Id}, {"pUser_ID", pUser_ID}}).result.toBool(); }
bool TdocAdminClient::CanDeleteVlaueLists(int pList_id)
{ return execute("CanDeleteVlaueLists", {{"pList_id", pList_id}}).result.toBool(); }
bool TdocAdminClient::DeleteVlaueLists(int pList_id, int pUser_ID)
{ return execute("DeleteVlaueLists", {{"pList_id", pList_id}, {"pUser_ID", pUser_ID}}).result.toBool(); }

bool TdocAdminClient::SetMailPassword(const QString &pPassword)
{ return execute("SetMailPassword", {{"pPassword", pPassword}}).result.toBool(); }

bool TdocAdminClient::GetList(int pList_id, QString &List)
{
    // Callers may use one QString for several lists; emptying it first keeps the entries of the
    // previous list from passing for this one when the call raises.
    List.clear();
    const TDBXResult r = execute("GetList", {{"pList_id", pList_id}});
    List = r.out("List").toString();
    return r.result.toBool();
}

// EncrSQLWhere is sent as it comes; this method does no encryption, so the caller must pass the
// text already in the form the server method takes. FieldsNames is an answer only, and what it
// held before is lost.
bool TdocAdminClient::AddCalssFieldsEncrToDocListView(const QString &FieldList_ids, const QString &EncrSQLWhere,
                                                      QString &FieldsNames)
{
    FieldsNames.clear();
    const TDBXResult r = execute("AddCalssFieldsEncrToDocListView", {{"FieldList_ids", FieldList_ids}, {"EncrSQLWhere", EncrSQLWhere}});
    FieldsNames = r.out("FieldsNames").toString();
    return r.result.toBool();
}

// The twin of AddCalssFieldsEncrToDocListView for the treatment list, with the same arguments and
// the same handling of FieldsNames. The two call different server methods, so a change to one
// usually has to be made in the other as well.
bool TdocAdminClient::AddCalssFieldsEncrToTreatmentListView(const QString &FieldList_ids, const QString &EncrSQLWhere,
                                                            QString &FieldsNames)
{
    FieldsNames.clear();
    const TDBXResult r =
        execute("AddCalssFieldsEncrToTreatmentListView", {{"FieldList_ids", FieldList_ids}, {"EncrSQLWhere", EncrSQLWhere}});
    FieldsNames = r.out("FieldsNames").toString();
    return r.result.toBool();
}

// XMLStream and the callback are handed over with the call, as in the file transfers above. Only
// true or false comes back; the new table's details have to be fetched with GetTableSchema.
bool TdocAdminClient::CreateTableSchema(const QString &TableName, int Class_ID, TStreamPtr XMLStream,
                                        TDBXCallback pCallBack, int UserID)
{
    return execute("CreateTableSchema",
                   {{"TableName", TableName}, {"Class_ID", Class_ID}, {"XMLStream", std::move(XMLStream)}, {"pCallBack", std::move(pCallBack)}, {"UserID", UserID}})
        .result.toBool();
}

// Class_ID goes both ways: the caller's value is sent with the question and then overwritten by
// the answer, even when no stream is returned. A caller that compares the two must save its own
// value first.
TStreamPtr TdocAdminClient::GetTableSchema(const QString &TableName, int &Class_ID, int UserID, int &FIndex)
{
    const TDBXResult r = execute("GetTableSchema", {{"TableName", TableName}, {"Class_ID", Class_ID}, {"UserID", UserID}});
    Class_ID = r.out("Class_ID").toInt32();
    FIndex = r.out("FIndex").toInt32();
    return r.result.device();
}

bool TdocAdminClient::MigrateTableData(const QString &TableName, int Class_ID, const QString &TableStruct,
                                       TStreamPtr pFileData, TDBXCallback pCallBack, int UserID)
{
    return execute("MigrateTableData", {{"TableName", TableName}, {"Class_ID", Class_ID}, {"TableStruct", TableStruct}, {"pFileData", std::move(pFileData)}, {"pCallBack", std::move(pCallBack)}, {"UserID", UserID}})
        .result.toBool();
}

// The text parameters for deleted and renamed fields are neighbours of the same type, so swapping
// them would compile and send each under the other's name.
bool TdocAdminClient::UpdateTableSchema(const QString &TableName, int Class_ID, TStreamPtr XMLStream,
                                        const QString &DeletedField, const QString &FieldNameChange,
                                        TDBXCallback pCallBack, int UserID)
{
    return execute("UpdateTableSchema", {{"TableName", TableName}, {"Class_ID", Class_ID}, {"XMLStream", std::move(XMLStream)}, {"DeletedField", DeletedField}, {"FieldNameChange", FieldNameChange}, {"pCallBack", std::move(pCallBack)}, {"UserID", UserID}})
        .result.toBool();
}

// Nothing is returned and the server's answer is dropped, so the only failure a caller notices
// from this method is an exception out of execute.
void TdocAdminClient::Update_TableList_Schema(const QString &TableName, const QString &SchemaFileName,
                                              const QString &ListFields, const QString &ParentField, int Class_ID)
{
    execute("Update_TableList_Schema", {{"TableName", TableName}, {"SchemaFileName", SchemaFileName}, {"ListFields", ListFields}, {"ParentField", ParentField}, {"Class_ID", Class_ID}});
}

bool TdocAdminClient::UpgradeImageToArchive(const QString &pTableName, int Class_ID, TDBXCallback pCallBack)
{ return execute("UpgradeImageToArchive", {{"pTableName", pTableName}, {"Class_ID", Class_ID}, {"pCallBack", std::move(pCallBack)}}).result.toBool(); }
bool TdocAdminClient::MarkAssignedTaskComplted(int pDoc_id, int PuserID)
{ return execute("MarkAssignedTaskComplted", {{"pDoc_id", pDoc_id}, {"PuserID", PuserID}}).result.toBool(); }
// No folder id is among the arguments, so 0 is noted in its place, as in DocAttachToTreatment.
// Code that reacts to document changes must therefore be ready for 0 besides the ids of real
// folders.
bool TdocAdminClient::DocSetAssignment(int pDoc_id, int pAssignment_Id, int pUser_ID)
{ return noted(execute("DocSetAssignment", {{"pDoc_id", pDoc_id}, {"pAssignment_Id", pAssignment_Id}, {"pUser_ID", pUser_ID}}).result.toBool(), {0}); }
// Only the document, the treatment and the user are known here. To announce a particular folder,
// the method would need the folder id as a further parameter.
bool TdocAdminClient::DocAttachToTreatment(int pDoc_id, Currency pTreatment_id, int pUser_ID)
{ return noted(execute("DocAttachToTreatment", {{"pDoc_id", pDoc_id}, {"pTreatment_id", pTreatment_id}, {"pUser_ID", pUser_ID}}).result.toBool(), {0}); }

// ---- TdocSecurityClient

bool TdocSecurityClient::CLearUserLog(int pUser_Id, int pDateStart, int pDateEnd)
{ return execute("CLearUserLog", {{"pUser_Id", pUser_Id}, {"pDateStart", pDateStart}, {"pDateEnd", pDateEnd}}).result.toBool(); }
// The user is named explicitly, so a caller can ask about somebody other than the one logged in;
// GetMyFolderDocPerm offers no such choice.
bool TdocSecurityClient::UserCanViewFolder(int pUser_Id, int pFolder_Id, int PDoc_Id, Currency Treatment_ID)
{ return execute("UserCanViewFolder", {{"pUser_Id", pUser_Id}, {"pFolder_Id", pFolder_Id}, {"PDoc_Id", PDoc_Id}, {"Treatment_ID", Treatment_ID}}).result.toBool(); }
bool TdocSecurityClient::UpdateUserFolderDocPerm(int pUser_Id, int pFolder_Id, int PDoc_Id, Currency Treatment_ID)
{ return execute("UpdateUserFolderDocPerm", {{"pUser_Id", pUser_Id}, {"pFolder_Id", pFolder_Id}, {"PDoc_Id", PDoc_Id}, {"Treatment_ID", Treatment_ID}}).result.toBool(); }
// Sends no user id, so the caller cannot say whose permissions are meant. The three values arrive
// as separate answers beside the bool result, which reports on the call and does not sum them up.
bool TdocSecurityClient::GetMyFolderDocPerm(int pFolder_Id, int PDoc_Id, int &pFolder_Perm, int &pDoc_Perm, int &pTreat_Perm)
{
    // Set to 0 before the call, so that an error raised in execute cannot leave the permissions of
    // a folder asked about earlier in the caller's variables.
    pFolder_Perm = pDoc_Perm = pTreat_Perm = 0;
    const TDBXResult r = execute("GetMyFolderDocPerm", {{"pFolder_Id", pFolder_Id}, {"PDoc_Id", PDoc_Id}});
    pFolder_Perm = r.out(QStringLiteral("pFolder_Perm")).toInt32();
    pDoc_Perm = r.out(QStringLiteral("pDoc_Perm")).toInt32();
    pTreat_Perm = r.out(QStringLiteral("pTreat_Perm")).toInt32();
    return r.result.toBool();
}
// Goes to the server class this proxy was made for. The reason for a failed TdocAdminClient or
// TUserSecurityClient call has to be asked through that same client.
QString TdocSecurityClient::ErrorMessage() { return execute("ErrorMessage", {}).result.toString(); }

// ---- TUserSecurityClient

bool TUserSecurityClient::IsUserNameValid(int pUser_Id, const QString &pUserName)
{ return execute("IsUserNameValid", {{"pUser_Id", pUser_Id}, {"pUserName", pUserName}}).result.toBool(); }

// The login dialog calls this right after a successful Login_User and turns the two texts into the
// logged-in user's record with StringToRec. There is no return value, so an unknown name cannot be
// reported as false.
void TUserSecurityClient::GetAccountInfo(const QString &pUserName, QString &UserGrPerm, QString &UserScrPerm)
{
    // Both are emptied first, so that permissions of an account read earlier do not survive a call
    // that raises.
    UserGrPerm.clear();
    UserScrPerm.clear();
    const TDBXResult r = execute("GetAccountInfo", {{"pUserName", pUserName}});
    UserGrPerm = r.out("UserGrPerm").toString();
    UserScrPerm = r.out("UserScrPerm").toString();
}

// Gives the same two texts as GetAccountInfo, but finds the user by id; useful where only the
// number is at hand. The answers have the same names, so both methods must stay in step when one
// changes.
void TUserSecurityClient::GetUserInfo(int pUserID, QString &UserGrPerm, QString &UserScrPerm)
{
    UserGrPerm.clear();
    UserScrPerm.clear();
    const TDBXResult r = execute("GetUserInfo", {{"pUserID", pUserID}});
    UserGrPerm = r.out("UserGrPerm").toString();
    UserScrPerm = r.out("UserScrPerm").toString();
}

// Both permission texts travel with each call, so a caller that changes only one has to supply the
// other too.
bool TUserSecurityClient::UpdateAccountInfo(int pUser_Id, const QString &pUserPrvillage, const QString &UserScrPerm)
{ return execute("UpdateAccountInfo", {{"pUser_Id", pUser_Id}, {"pUserPrvillage", pUserPrvillage}, {"UserScrPerm", UserScrPerm}}).result.toBool(); }
bool TUserSecurityClient::CanDeleteUser(int User_Id, bool IsRoot)
{ return execute("CanDeleteUser", {{"User_Id", User_Id}, {"IsRoot", IsRoot}}).result.toBool(); }
// False has two meanings that the login dialog separates by calling ErrorMessage next: with an
// empty text the name or password was wrong and one of the three trials is used up; any other text
// is the server's reason for refusing the account and costs no trial. Failure to reach the server
// is neither, and arrives as an exception.
bool TUserSecurityClient::Login_User(const QString &pUserName, const QString &pPassword)
{ return execute("Login_User", {{"pUserName", pUserName}, {"pPassword", pPassword}}).result.toBool(); }
bool TUserSecurityClient::OverrideChildrenPremissions(int pParent_Id, int pFeatures)
{ return execute("OverrideChildrenPremissions", {{"pParent_Id", pParent_Id}, {"pFeatures", pFeatures}}).result.toBool(); }
// Must return an empty text after a plain wrong password, since TSecLogin::Button_Click counts a
// trial only then. With Trials at 3, the third such answer brings it to 0 and closes the dialog as
// rejected.
QString TUserSecurityClient::ErrorMessage() { return execute("ErrorMessage", {}).result.toString(); }

// ---- TMethodAdminClient

int TMethodAdminClient::Get_Next_ID(const QString &TableName, const QString &FieldName, const QString &Criteria)
{ return execute("Get_Next_ID", {{"TableName", TableName}, {"FieldName", FieldName}, {"Criteria", Criteria}}).result.toInt32(); }
QString TMethodAdminClient::ErrorMessage() { return execute("ErrorMessage", {}).result.toString(); }
bool TMethodAdminClient::FreeFileList(int Index) { return execute("FreeFileList", {{"Index", Index}}).result.toBool(); }
bool TMethodAdminClient::RefreshProvider(const QString &pProviderName)
{ return execute("RefreshProvider", {{"pProviderName", pProviderName}}).result.toBool(); }
bool TMethodAdminClient::CloseProvider(const QString &pProviderName)
{ return execute("CloseProvider", {{"pProviderName", pProviderName}}).result.toBool(); }
// The same pairing as in TdocAdminClient: CloseProvider waits and reports, this one does neither.
void TMethodAdminClient::CloseProviderLater(const QString &pProviderName)
{ executeLater("CloseProvider", {{"pProviderName", pProviderName}}); }

// Differs from the method of the same name in TdocAdminClient: it takes a callback and no
// Class_ID, so the two clients cannot be exchanged for one another. Here too the stream may be
// null and must be tested.
TStreamPtr TMethodAdminClient::GetTableSchema(const QString &TableName, TDBXCallback pCallBack, int UserID, int &FIndex)
{
    const TDBXResult r = execute("GetTableSchema", {{"TableName", TableName}, {"pCallBack", std::move(pCallBack)}, {"UserID", UserID}});
    FIndex = r.out("FIndex").toInt32();
    return r.result.device();
}

// PTable_ID has only 16 bits, so a larger int is cut at the call, before anything is sent: 40000
// would arrive as -25536. PAutoNo is a double, which holds whole numbers exactly up to 2 to the
// power of 53. Nothing reports back whether the entry was written.
void TMethodAdminClient::UpdateLogUser(int pUser_ID, int op_Security, int op_Table, const QString &pRemarks,
                                       qint16 PTable_ID, double PAutoNo)
{
    execute("UpdateLogUser", {{"pUser_ID", pUser_ID}, {"op_Security", op_Security}, {"op_Table", op_Table}, {"pRemarks", pRemarks}, {"PTable_ID", PTable_ID}, {"PAutoNo", PAutoNo}});
}

// Finds the content by record number, table and field, not by folder and document id as in
// TdocAdminClient. Table and field name are both QString neighbours, so their order at the call
// matters.
TStreamPtr TMethodAdminClient::DocCopyOutForPreview(int PAutoNo, int pUser_ID, const QString &pTableName,
                                                    const QString &pFieldName, const QString &CheckPath, int &FIndex)
{
    const TDBXResult r = execute("DocCopyOutForPreview",
                                     {{"PAutoNo", PAutoNo}, {"pUser_ID", pUser_ID}, {"pTableName", pTableName}, {"pFieldName", pFieldName}, {"CheckPath", CheckPath}});
    FIndex = r.out("FIndex").toInt32();
    return r.result.device();
}

// Returns a text where TdocAdminClient::DocCheckIn returns bool, so its result cannot be tested
// the same way. Nothing is noted either: the content belongs to a table's field, and no folder id
// is passed that a document list could go by.
QString TMethodAdminClient::DocCheckIn(int PAutoNo, int pUser_ID, const QString &pTableName, const QString &pFieldName,
                                       TStreamPtr pFileData, TDBXCallback pCallBack, const QString &ProvName)
{
    return execute("DocCheckIn", {{"PAutoNo", PAutoNo}, {"pUser_ID", pUser_ID}, {"pTableName", pTableName}, {"pFieldName", pFieldName}, {"pFileData", std::move(pFileData)}, {"pCallBack", std::move(pCallBack)}, {"ProvName", ProvName}})
        .result.toString();
}

bool TMethodAdminClient::GetList(int pList_id, QString &List)
{
    // Emptied for the same reason as in TdocAdminClient::GetList, which this method repeats for
    // its own server class.
    List.clear();
    const TDBXResult r = execute("GetList", {{"pList_id", pList_id}});
    List = r.out("List").toString();
    return r.result.toBool();
}

bool TMethodAdminClient::CheckIfTableExist(const QString &TableName)
{ return execute("CheckIfTableExist", {{"TableName", TableName}}).result.toBool(); }
