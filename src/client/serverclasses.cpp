// Proxy methods: arguments by position as the method table declares them, var/out values read
// back by the same positions, then the result.
#include "client/serverclasses.h"

#include "core/errors.h"

namespace {
WireValue I(int v) { return WireValue::int32(v); }
WireValue S(const QString &v) { return WireValue::string(v); }
WireValue C(Currency v) { return WireValue::currencyScaled(v.scaled); }
WireValue B(bool v) { return WireValue::boolean(v); }
WireValue ST(TStreamPtr s) { return WireValue::streamOf(std::move(s)); }
WireValue CB(TDBXCallback f) { return WireValue::callbackOf(f ? std::move(f) : TDBXCallback([](const QJsonValue &) {})); }
WireValue O() { return WireValue::none(); }
} // namespace

TDSAdminClient::TDSAdminClient(TSQLConnection *connection, const QString &serverClassName)
    : m_conn(connection), m_className(serverClassName)
{
}

TDSAdminClient::~TDSAdminClient() = default;

WireCallResult TDSAdminClient::execute(const QString &method, QList<WireValue> args)
{
    auto it = m_commands.find(method);
    if (it == m_commands.end())
        it = m_commands.insert(method, TSQLConnection::Prepare(m_className, method));
    if (!m_conn)
        throw AppError(QStringLiteral("Not connected to the server."));
    return m_conn->Execute(*it, std::move(args));
}

// ---- TdocAdminClient

int TdocAdminClient::Get_Next_ID(const QString &TableName, const QString &FieldName, const QString &Criteria)
{ return execute("Get_Next_ID", {S(TableName), S(FieldName), S(Criteria)}).result.toInt(); }
int TdocAdminClient::Get_ServerDate() { return execute("Get_ServerDate", {}).result.toInt(); }
int TdocAdminClient::Get_ServerTime() { return execute("Get_ServerTime", {}).result.toInt(); }
QString TdocAdminClient::DLookup(const QString &TableName, const QString &FieldName, const QString &Criteria)
{ return execute("DLookup", {S(TableName), S(FieldName), S(Criteria)}).result.toString(); }
int TdocAdminClient::DCount(const QString &TableName, const QString &Criteria)
{ return execute("DCount", {S(TableName), S(Criteria)}).result.toInt(); }
bool TdocAdminClient::Exec(const QString &Ps) { return execute("Exec", {S(Ps)}).result.toBool(); }
QString TdocAdminClient::ErrorMessage() { return execute("ErrorMessage", {}).result.toString(); }
bool TdocAdminClient::FreeFileList(int Index) { return execute("FreeFileList", {I(Index)}).result.toBool(); }
QString TdocAdminClient::GetVersion() { return execute("GetVersion", {}).result.toString(); }
bool TdocAdminClient::SetProviderParams(const QString &pProviderName, const QString &pParams)
{ return execute("SetProviderParams", {S(pProviderName), S(pParams)}).result.toBool(); }
bool TdocAdminClient::SetProviderEncrParams(const QString &pProviderName, const QString &pParams)
{ return execute("SetProviderEncrParams", {S(pProviderName), S(pParams)}).result.toBool(); }
bool TdocAdminClient::SetProviderSQLEncr(const QString &pProviderName, const QString &pSQL, const QString &Cri)
{ return execute("SetProviderSQLEncr", {S(pProviderName), S(pSQL), S(Cri)}).result.toBool(); }
bool TdocAdminClient::RefreshProvider(const QString &pProviderName)
{ return execute("RefreshProvider", {S(pProviderName)}).result.toBool(); }
bool TdocAdminClient::CloseProvider(const QString &pProviderName)
{ return execute("CloseProvider", {S(pProviderName)}).result.toBool(); }
int TdocAdminClient::FolderAdd(int pParent_id, const QString &pFolderName, const QString &strUserList, int pUser_ID)
{ return execute("FolderAdd", {I(pParent_id), S(pFolderName), S(strUserList), I(pUser_ID)}).result.toInt(); }
bool TdocAdminClient::FolderEdit(int pFolder_id, const QString &pFolderName, const QString &strUserList, int pUser_ID)
{ return execute("FolderEdit", {I(pFolder_id), S(pFolderName), S(strUserList), I(pUser_ID)}).result.toBool(); }
bool TdocAdminClient::FolderMove(int pFolder_id, int pNewParent_id, int pOldParent, int pUser_ID)
{ return execute("FolderMove", {I(pFolder_id), I(pNewParent_id), I(pOldParent), I(pUser_ID)}).result.toBool(); }
bool TdocAdminClient::FolderDelete(int pFolder_id, int pUser_ID)
{ return execute("FolderDelete", {I(pFolder_id), I(pUser_ID)}).result.toBool(); }
bool TdocAdminClient::FolderLock(int pFolder_id, int pUser_ID)
{ return execute("FolderLock", {I(pFolder_id), I(pUser_ID)}).result.toBool(); }
bool TdocAdminClient::FolderUnlock(int pFolder_id, int pUser_ID)
{ return execute("FolderUnlock", {I(pFolder_id), I(pUser_ID)}).result.toBool(); }
QString TdocAdminClient::FolderFullPath(int pFolder_id, const QString &pDelimiter)
{ return execute("FolderFullPath", {I(pFolder_id), S(pDelimiter)}).result.toString(); }
QString TdocAdminClient::FolderChildren(int pFolder_id)
{ return execute("FolderChildren", {I(pFolder_id)}).result.toString(); }
QString TdocAdminClient::StoreLastBarcodeDocSerial(const QString &pSerial)
{ return execute("StoreLastBarcodeDocSerial", {S(pSerial)}).result.toString(); }
QString TdocAdminClient::FolderTotalDocSize(int pFolder_id, int pUser_ID)
{ return execute("FolderTotalDocSize", {I(pFolder_id), I(pUser_ID)}).result.toString(); }

bool TdocAdminClient::DocExists(int pDoc_CRC, QString &FileName, int &pDoc_id, QString &pPath, int PuserID)
{
    pPath.clear();
    const WireCallResult r = execute("DocExists", {I(pDoc_CRC), S(FileName), O(), O(), I(PuserID)});
    FileName = r.out(1).toString();
    pDoc_id = r.out(2).toInt();
    pPath = r.out(3).toString();
    return r.result.toBool();
}

int TdocAdminClient::DocAddNew(const QString &pDocName, const QString &pDocPath, Currency treatment_ID, int pFolder_id,
                               int pDocSize, int pDocCRC, int pUser_ID, TStreamPtr pFileData, TDBXCallback pCallBack)
{
    return execute("DocAddNew", {S(pDocName), S(pDocPath), C(treatment_ID), I(pFolder_id), I(pDocSize), I(pDocCRC),
                                 I(pUser_ID), ST(std::move(pFileData)), CB(std::move(pCallBack))})
        .result.toInt();
}

bool TdocAdminClient::TreatmentDelete(Currency pTreatmentID, int pUser_ID)
{ return execute("TreatmentDelete", {C(pTreatmentID), I(pUser_ID)}).result.toBool(); }
bool TdocAdminClient::DocDelete(int pDoc_id, int pFolder_id, int pUser_ID)
{ return execute("DocDelete", {I(pDoc_id), I(pFolder_id), I(pUser_ID)}).result.toBool(); }

TStreamPtr TdocAdminClient::DocCopyOut(int pFolder_id, int pDoc_id, int pUser_ID, const QString &CheckPath, int &FIndex)
{
    const WireCallResult r = execute("DocCopyOut", {I(pFolder_id), I(pDoc_id), I(pUser_ID), S(CheckPath), O()});
    FIndex = r.out(4).toInt();
    return r.result.stream;
}

TStreamPtr TdocAdminClient::DocCopyOutForPreview(int pFolder_id, int pDoc_id, int pUser_ID, const QString &CheckPath,
                                                 int &FIndex)
{
    const WireCallResult r = execute("DocCopyOutForPreview", {I(pFolder_id), I(pDoc_id), I(pUser_ID), S(CheckPath), O()});
    FIndex = r.out(4).toInt();
    return r.result.stream;
}

bool TdocAdminClient::DocCheckIn(Currency treatment_ID, int pFolder_id, int pDoc_id, int pDocCRC, int pDocSize,
                                 int pUser_ID, TStreamPtr pFileData, const QString &pRemark, TDBXCallback pCallBack)
{
    return execute("DocCheckIn", {C(treatment_ID), I(pFolder_id), I(pDoc_id), I(pDocCRC), I(pDocSize), I(pUser_ID),
                                  ST(std::move(pFileData)), S(pRemark), CB(std::move(pCallBack))})
        .result.toBool();
}

bool TdocAdminClient::DocUndoCheckout(int pFolder_id, int pDoc_id, int pUser_ID)
{ return execute("DocUndoCheckout", {I(pFolder_id), I(pDoc_id), I(pUser_ID)}).result.toBool(); }
bool TdocAdminClient::TreatmentMove(Currency pTreatmentID, int POldFolder_ID, int PNewFolder_Id, int pUser_ID)
{ return execute("TreatmentMove", {C(pTreatmentID), I(POldFolder_ID), I(PNewFolder_Id), I(pUser_ID)}).result.toBool(); }
bool TdocAdminClient::DocMove(int pDoc_id, int POldFolder_ID, int PNewFolder_Id, int pUser_ID)
{ return execute("DocMove", {I(pDoc_id), I(POldFolder_ID), I(PNewFolder_Id), I(pUser_ID)}).result.toBool(); }
bool TdocAdminClient::TreatmentLock(Currency pTreatment_id, int pUser_ID)
{ return execute("TreatmentLock", {C(pTreatment_id), I(pUser_ID)}).result.toBool(); }
bool TdocAdminClient::TreatmentUnLock(Currency pTreatment_id, int pUser_ID)
{ return execute("TreatmentUnLock", {C(pTreatment_id), I(pUser_ID)}).result.toBool(); }
bool TdocAdminClient::DocLock(int pFolder_id, int pDoc_id, int pUser_ID)
{ return execute("DocLock", {I(pFolder_id), I(pDoc_id), I(pUser_ID)}).result.toBool(); }
bool TdocAdminClient::DocUnLock(int pFolder_id, int pDoc_id, int pUser_ID)
{ return execute("DocUnLock", {I(pFolder_id), I(pDoc_id), I(pUser_ID)}).result.toBool(); }

QString TdocAdminClient::GetNextClassField_ID(int pClass_ID, int pField_Id, bool &CanModifyField)
{
    const WireCallResult r = execute("GetNextClassField_ID", {I(pClass_ID), I(pField_Id), O()});
    CanModifyField = r.out(2).toBool();
    return r.result.toString();
}

bool TdocAdminClient::GetFolderTreatmentProp(Currency pTreatment_id, int pUser_ID, int &pDocFolder_ID,
                                             QString &PDoc_Remark, int &pDoc_Class_Id, QString &pClassName,
                                             int &pFolder_Class_Id, QString &pFolderClass_Name, QString &KeyWords,
                                             QString &ClassData, QString &FolderClassData)
{
    const WireCallResult r = execute("GetFolderTreatmentProp",
                                     {C(pTreatment_id), I(pUser_ID), O(), O(), O(), O(), O(), O(), O(), O(), O()});
    pDocFolder_ID = r.out(2).toInt();
    PDoc_Remark = r.out(3).toString();
    pDoc_Class_Id = r.out(4).toInt();
    pClassName = r.out(5).toString();
    pFolder_Class_Id = r.out(6).toInt();
    pFolderClass_Name = r.out(7).toString();
    KeyWords = r.out(8).toString();
    ClassData = r.out(9).toString();
    FolderClassData = r.out(10).toString();
    return r.result.toBool();
}

bool TdocAdminClient::GetFolderDocProp(int pFolder_id, int pDoc_id, int pUser_ID, int &pDocFolder_ID,
                                       QString &PDoc_Remark, int &pDoc_Class_Id, QString &pClassName,
                                       int &pFolder_Class_Id, QString &pFolderClass_Name, QString &KeyWords,
                                       QString &ClassData, QString &FolderClassData)
{
    const WireCallResult r = execute("GetFolderDocProp", {I(pFolder_id), I(pDoc_id), I(pUser_ID), O(), O(), O(), O(),
                                                          O(), O(), O(), O(), O()});
    pDocFolder_ID = r.out(3).toInt();
    PDoc_Remark = r.out(4).toString();
    pDoc_Class_Id = r.out(5).toInt();
    pClassName = r.out(6).toString();
    pFolder_Class_Id = r.out(7).toInt();
    pFolderClass_Name = r.out(8).toString();
    KeyWords = r.out(9).toString();
    ClassData = r.out(10).toString();
    FolderClassData = r.out(11).toString();
    return r.result.toBool();
}

bool TdocAdminClient::GetFolderDocAssignmentProp(int pFolder_id, int pDoc_id, int pUser_ID, int &pDocFolder_ID,
                                                 QString &PDoc_Remark, int &pDoc_Class_Id, QString &pClassName,
                                                 int &pFolder_Class_Id, QString &pFolderClass_Name,
                                                 QString &ClassData, QString &FolderClassData,
                                                 int &FCurrent_Assignment_Id, int &DCurrent_Assignment_Id)
{
    const WireCallResult r = execute("GetFolderDocAssignmentProp", {I(pFolder_id), I(pDoc_id), I(pUser_ID), O(), O(),
                                                                    O(), O(), O(), O(), O(), O(), O(), O()});
    pDocFolder_ID = r.out(3).toInt();
    PDoc_Remark = r.out(4).toString();
    pDoc_Class_Id = r.out(5).toInt();
    pClassName = r.out(6).toString();
    pFolder_Class_Id = r.out(7).toInt();
    pFolderClass_Name = r.out(8).toString();
    ClassData = r.out(9).toString();
    FolderClassData = r.out(10).toString();
    FCurrent_Assignment_Id = r.out(11).toInt();
    DCurrent_Assignment_Id = r.out(12).toInt();
    return r.result.toBool();
}

bool TdocAdminClient::UpdateFolderTreatmentProp(Currency pTreatmentID, const QString &PDoc_Remark,
                                                const QString &KeyWords, const QString &ClassData, int pDoc_Class_Id,
                                                int pUser_ID)
{
    return execute("UpdateFolderTreatmentProp",
                   {C(pTreatmentID), S(PDoc_Remark), S(KeyWords), S(ClassData), I(pDoc_Class_Id), I(pUser_ID)})
        .result.toBool();
}

bool TdocAdminClient::UpdateFolderDocProp(int pDoc_id, int pDocFolder_ID, Currency pTreatment_id,
                                          const QString &PDoc_Remark, const QString &KeyWords,
                                          const QString &ClassData, int pDoc_Class_Id, int pUser_ID)
{
    return execute("UpdateFolderDocProp", {I(pDoc_id), I(pDocFolder_ID), C(pTreatment_id), S(PDoc_Remark),
                                           S(KeyWords), S(ClassData), I(pDoc_Class_Id), I(pUser_ID)})
        .result.toBool();
}

bool TdocAdminClient::AddDocRelationShip(int MainDoc_ID, int Related_Doc_ID, int pFolder_id, int pUser_ID)
{ return execute("AddDocRelationShip", {I(MainDoc_ID), I(Related_Doc_ID), I(pFolder_id), I(pUser_ID)}).result.toBool(); }

bool TdocAdminClient::AddTreatmentRelationShip(Currency Maintreatment_ID, Currency Related_Treatment_ID,
                                               int pFolder_id, int pUser_ID, int Rel_ID, const QString &RelName,
                                               const QString &Remark)
{
    return execute("AddTreatmentRelationShip", {C(Maintreatment_ID), C(Related_Treatment_ID), I(pFolder_id),
                                                I(pUser_ID), I(Rel_ID), S(RelName), S(Remark)})
        .result.toBool();
}

bool TdocAdminClient::ISDocRelated(int MainDoc_ID, int Related_Doc_ID, int pUser_ID)
{ return execute("ISDocRelated", {I(MainDoc_ID), I(Related_Doc_ID), I(pUser_ID)}).result.toBool(); }
bool TdocAdminClient::DeleteRelatedDoc(int MainDoc_ID, int Related_Doc_ID, int pFolder_id, int pUser_ID)
{ return execute("DeleteRelatedDoc", {I(MainDoc_ID), I(Related_Doc_ID), I(pFolder_id), I(pUser_ID)}).result.toBool(); }
bool TdocAdminClient::DeleteRelatedTreatment(Currency MainTreat_ID, Currency Related_Treat_ID, int pFolder_id,
                                             int pUser_ID)
{
    return execute("DeleteRelatedTreatment", {C(MainTreat_ID), C(Related_Treat_ID), I(pFolder_id), I(pUser_ID)})
        .result.toBool();
}
int TdocAdminClient::NameExistCount(const QString &TableName, const QString &Cri)
{ return execute("NameExistCount", {S(TableName), S(Cri)}).result.toInt(); }
bool TdocAdminClient::UpdateEmpDeptClassFieldsData(Currency Pdept_ID, Currency PEmp_ID, const QString &sFieldData,
                                                   int pUser_ID)
{
    return execute("UpdateEmpDeptClassFieldsData", {C(Pdept_ID), C(PEmp_ID), S(sFieldData), I(pUser_ID)})
        .result.toBool();
}

bool TdocAdminClient::GetClassFieldsData(Currency pDoc_id, Currency pFolder_id, Currency pTreatment_id,
                                         Currency Pdept_ID, Currency PEmp_ID, QString &sFieldData)
{
    const WireCallResult r = execute("GetClassFieldsData",
                                     {C(pDoc_id), C(pFolder_id), C(pTreatment_id), C(Pdept_ID), C(PEmp_ID), O()});
    sFieldData = r.out(5).toString();
    return r.result.toBool();
}

bool TdocAdminClient::CanDeleteClass(int pClass_ID) { return execute("CanDeleteClass", {I(pClass_ID)}).result.toBool(); }
bool TdocAdminClient::CanDeleteClassField(int pClass_ID, int pField_Id)
{ return execute("CanDeleteClassField", {I(pClass_ID), I(pField_Id)}).result.toBool(); }
bool TdocAdminClient::DeleteClass(int pClass_ID, int pUser_ID)
{ return execute("DeleteClass", {I(pClass_ID), I(pUser_ID)}).result.toBool(); }
bool TdocAdminClient::CanDeleteCustomField(int pField_Id)
{ return execute("CanDeleteCustomField", {I(pField_Id)}).result.toBool(); }
bool TdocAdminClient::DeleteCustomField(int pField_Id, int pUser_ID)
{ return execute("DeleteCustomField", {I(pField_Id), I(pUser_ID)}).result.toBool(); }
bool TdocAdminClient::CanDeleteVlaueLists(int pList_id)
{ return execute("CanDeleteVlaueLists", {I(pList_id)}).result.toBool(); }
bool TdocAdminClient::DeleteVlaueLists(int pList_id, int pUser_ID)
{ return execute("DeleteVlaueLists", {I(pList_id), I(pUser_ID)}).result.toBool(); }

bool TdocAdminClient::SetMailPassword(const QString &pPassword)
{ return execute("SetMailPassword", {S(pPassword)}).result.toBool(); }

bool TdocAdminClient::GetList(int pList_id, QString &List)
{
    List.clear();
    const WireCallResult r = execute("GetList", {I(pList_id), O()});
    List = r.out(1).toString();
    return r.result.toBool();
}

bool TdocAdminClient::AddCalssFieldsEncrToDocListView(const QString &FieldList_ids, const QString &EncrSQLWhere,
                                                      QString &FieldsNames)
{
    FieldsNames.clear();
    const WireCallResult r = execute("AddCalssFieldsEncrToDocListView", {S(FieldList_ids), S(EncrSQLWhere), O()});
    FieldsNames = r.out(2).toString();
    return r.result.toBool();
}

bool TdocAdminClient::CreateTableSchema(const QString &TableName, int Class_ID, TStreamPtr XMLStream,
                                        TDBXCallback pCallBack, int UserID)
{
    return execute("CreateTableSchema",
                   {S(TableName), I(Class_ID), ST(std::move(XMLStream)), CB(std::move(pCallBack)), I(UserID)})
        .result.toBool();
}

TStreamPtr TdocAdminClient::GetTableSchema(const QString &TableName, int &Class_ID, int UserID, int &FIndex)
{
    const WireCallResult r = execute("GetTableSchema", {S(TableName), I(Class_ID), I(UserID), O()});
    Class_ID = r.out(1).toInt();
    FIndex = r.out(3).toInt();
    return r.result.stream;
}

bool TdocAdminClient::MigrateTableData(const QString &TableName, int Class_ID, const QString &TableStruct,
                                       TStreamPtr pFileData, TDBXCallback pCallBack, int UserID)
{
    return execute("MigrateTableData", {S(TableName), I(Class_ID), S(TableStruct), ST(std::move(pFileData)),
                                        CB(std::move(pCallBack)), I(UserID)})
        .result.toBool();
}

bool TdocAdminClient::UpdateTableSchema(const QString &TableName, int Class_ID, TStreamPtr XMLStream,
                                        const QString &DeletedField, const QString &FieldNameChange,
                                        TDBXCallback pCallBack, int UserID)
{
    return execute("UpdateTableSchema", {S(TableName), I(Class_ID), ST(std::move(XMLStream)), S(DeletedField),
                                         S(FieldNameChange), CB(std::move(pCallBack)), I(UserID)})
        .result.toBool();
}

void TdocAdminClient::Update_TableList_Schema(const QString &TableName, const QString &SchemaFileName,
                                              const QString &ListFields, const QString &ParentField, int Class_ID)
{
    execute("Update_TableList_Schema", {S(TableName), S(SchemaFileName), S(ListFields), S(ParentField), I(Class_ID)});
}

bool TdocAdminClient::UpgradeImageToArchive(const QString &pTableName, int Class_ID, TDBXCallback pCallBack)
{ return execute("UpgradeImageToArchive", {S(pTableName), I(Class_ID), CB(std::move(pCallBack))}).result.toBool(); }
bool TdocAdminClient::MarkAssignedTaskComplted(int pDoc_id, int PuserID)
{ return execute("MarkAssignedTaskComplted", {I(pDoc_id), I(PuserID)}).result.toBool(); }
bool TdocAdminClient::DocSetAssignment(int pDoc_id, int pAssignment_Id, int pUser_ID)
{ return execute("DocSetAssignment", {I(pDoc_id), I(pAssignment_Id), I(pUser_ID)}).result.toBool(); }
bool TdocAdminClient::DocAttachToTreatment(int pDoc_id, Currency pTreatment_id, int pUser_ID)
{ return execute("DocAttachToTreatment", {I(pDoc_id), C(pTreatment_id), I(pUser_ID)}).result.toBool(); }

// ---- TdocSecurityClient

bool TdocSecurityClient::CLearUserLog(int pUser_Id, int pDateStart, int pDateEnd)
{ return execute("CLearUserLog", {I(pUser_Id), I(pDateStart), I(pDateEnd)}).result.toBool(); }
bool TdocSecurityClient::UserCanViewFolder(int pUser_Id, int pFolder_Id, int PDoc_Id, Currency Treatment_ID)
{ return execute("UserCanViewFolder", {I(pUser_Id), I(pFolder_Id), I(PDoc_Id), C(Treatment_ID)}).result.toBool(); }

// ---- TUserSecurityClient

bool TUserSecurityClient::IsUserNameValid(int pUser_Id, const QString &pUserName)
{ return execute("IsUserNameValid", {I(pUser_Id), S(pUserName)}).result.toBool(); }

void TUserSecurityClient::GetAccountInfo(const QString &pUserName, QString &UserGrPerm, QString &UserScrPerm)
{
    UserGrPerm.clear();
    UserScrPerm.clear();
    const WireCallResult r = execute("GetAccountInfo", {S(pUserName), O(), O()});
    UserGrPerm = r.out(1).toString();
    UserScrPerm = r.out(2).toString();
}

void TUserSecurityClient::GetUserInfo(int pUserID, QString &UserGrPerm, QString &UserScrPerm)
{
    UserGrPerm.clear();
    UserScrPerm.clear();
    const WireCallResult r = execute("GetUserInfo", {I(pUserID), O(), O()});
    UserGrPerm = r.out(1).toString();
    UserScrPerm = r.out(2).toString();
}

bool TUserSecurityClient::UpdateAccountInfo(int pUser_Id, const QString &pUserPrvillage, const QString &UserScrPerm)
{ return execute("UpdateAccountInfo", {I(pUser_Id), S(pUserPrvillage), S(UserScrPerm)}).result.toBool(); }
bool TUserSecurityClient::CanDeleteUser(int User_Id, bool IsRoot)
{ return execute("CanDeleteUser", {I(User_Id), B(IsRoot)}).result.toBool(); }
bool TUserSecurityClient::Login_User(const QString &pUserName, const QString &pPassword)
{ return execute("Login_User", {S(pUserName), S(pPassword)}).result.toBool(); }
bool TUserSecurityClient::OverrideChildrenPremissions(int pParent_Id, int pFeatures)
{ return execute("OverrideChildrenPremissions", {I(pParent_Id), I(pFeatures)}).result.toBool(); }

// ---- TMethodAdminClient

int TMethodAdminClient::Get_Next_ID(const QString &TableName, const QString &FieldName, const QString &Criteria)
{ return execute("Get_Next_ID", {S(TableName), S(FieldName), S(Criteria)}).result.toInt(); }
QString TMethodAdminClient::ErrorMessage() { return execute("ErrorMessage", {}).result.toString(); }
bool TMethodAdminClient::FreeFileList(int Index) { return execute("FreeFileList", {I(Index)}).result.toBool(); }
bool TMethodAdminClient::RefreshProvider(const QString &pProviderName)
{ return execute("RefreshProvider", {S(pProviderName)}).result.toBool(); }
bool TMethodAdminClient::CloseProvider(const QString &pProviderName)
{ return execute("CloseProvider", {S(pProviderName)}).result.toBool(); }

TStreamPtr TMethodAdminClient::GetTableSchema(const QString &TableName, TDBXCallback pCallBack, int UserID, int &FIndex)
{
    const WireCallResult r = execute("GetTableSchema", {S(TableName), CB(std::move(pCallBack)), I(UserID), O()});
    FIndex = r.out(3).toInt();
    return r.result.stream;
}

void TMethodAdminClient::UpdateLogUser(int pUser_ID, int op_Security, int op_Table, const QString &pRemarks,
                                       qint16 PTable_ID, double PAutoNo)
{
    execute("UpdateLogUser", {I(pUser_ID), I(op_Security), I(op_Table), S(pRemarks), WireValue::int16(PTable_ID),
                              WireValue::real(PAutoNo)});
}

TStreamPtr TMethodAdminClient::DocCopyOutForPreview(int PAutoNo, int pUser_ID, const QString &pTableName,
                                                    const QString &pFieldName, const QString &CheckPath, int &FIndex)
{
    const WireCallResult r = execute("DocCopyOutForPreview",
                                     {I(PAutoNo), I(pUser_ID), S(pTableName), S(pFieldName), S(CheckPath), O()});
    FIndex = r.out(5).toInt();
    return r.result.stream;
}

QString TMethodAdminClient::DocCheckIn(int PAutoNo, int pUser_ID, const QString &pTableName, const QString &pFieldName,
                                       TStreamPtr pFileData, TDBXCallback pCallBack, const QString &ProvName)
{
    return execute("DocCheckIn", {I(PAutoNo), I(pUser_ID), S(pTableName), S(pFieldName), ST(std::move(pFileData)),
                                  CB(std::move(pCallBack)), S(ProvName)})
        .result.toString();
}

bool TMethodAdminClient::GetList(int pList_id, QString &List)
{
    List.clear();
    const WireCallResult r = execute("GetList", {I(pList_id), O()});
    List = r.out(1).toString();
    return r.result.toBool();
}

bool TMethodAdminClient::CheckIfTableExist(const QString &TableName)
{ return execute("CheckIfTableExist", {S(TableName)}).result.toBool(); }
