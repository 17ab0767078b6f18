// The archive server's remote interface: the four session-scoped classes, their methods in
// declared order with parameter kinds, var/out flags and argument codings, and the provider
// operations of the two classes that serve named providers.
#include "appserver/methodtable.h"

namespace {

// Declares which methods a client may call and how their arguments and results are typed. The add
// functions write entries into the MethodTable they are given, and MethodTable::standard() runs
// them once, in turn, and hands out the finished table as const. No method is run here: a
// transport finds an entry by class and method name and checks a call's arguments against it. An
// entry's text is thus a contract with the clients, and a changed name, kind, coding or parameter
// order changes what they must send. add() gives back the new entry, so flags for login and
// failure are set on the same line.
void addDocAdmin(MethodTable &t)
{
    // The class name is the first half of a call's name, as in TdocAdmin.DCount. standard() spells
    // it again when it adds the provider operations to this class, so the two literals have to
    // stay equal: if they differed, TdocAdmin.Provider_Open would not be found and the TCP
    // transport would answer UnknownMethod.
    const QString c = QStringLiteral("TdocAdmin");
    // The third argument lists the parameters as name, colon and kind, separated by semicolons,
    // with a coding in brackets where there is one; the fourth is the result's kind. Here that
    // gives three strings at positions 0 to 2, coded scr, and an Integer result. TMethodAdmin
    // declares the same name and parameters without codings, so an entry cannot be copied between
    // the classes unread.
    t.add(c, "Get_Next_ID", "TableName: string [scr]; FieldName: string [scr]; Criteria: string [scr]", "Integer");
    // An empty parameter text declares a call without arguments; the result's kind still follows
    // it.
    t.add(c, "Get_ServerDate", "", "Integer");
    t.add(c, "Get_ServerTime", "", "Integer");
    // The table and field names are coded scr but the condition url*, while Get_Next_ID above
    // takes its Criteria as scr. The coding belongs to the single parameter, not to the method or
    // the class.
    t.add(c, "DLookup", "TableName: string [scr]; FieldName: string [scr]; Criteria: string [url*]", "string");
    t.add(c, "DCount", "TableName: string [scr]; Criteria: string [url*]", "Integer");
    t.add(c, "DSum", "TableName: string [scr]; FieldName: string [scr]; Criteria: string [url*]", "Currency");
    t.add(c, "Exec", "Ps: string [url]", "Boolean");
    t.add(c, "DeleteRecord", "TableName: string [scr]; Criteria: string [url*]", "Boolean");
    // beforeLogin opens the entry to a session without a login. Login_User carries the flag too in
    // the security classes, so a client whose login failed can still ask for an error text.
    // ErrorMessageCode on the next line is not flagged.
    t.add(c, "ErrorMessage", "", "string").beforeLogin = true;
    t.add(c, "ErrorMessageCode", "", "Integer");
    t.add(c, "FreeFileList", "Index: Integer", "Boolean");
    // Flagged here but not in TMethodAdmin, so a client that wants the version before it logs in
    // has to ask this class.
    t.add(c, "GetVersion", "", "string").beforeLogin = true;
    t.add(c, "SetProviderParams", "pProviderName: string; pParams: string", "Boolean");
    t.add(c, "SetProviderEncrParams", "pProviderName: string; pParams: string [url*]", "Boolean");
    t.add(c, "SetProviderSQL", "pProviderName: string; pSQL: string; pParams: string", "Boolean");
    // Unlike SetProviderSQL, this takes its three strings coded, and the third is Cri rather than
    // pParams. The two are not interchangeable although both take three strings.
    t.add(c, "SetProviderSQLEncr", "pProviderName: string [scr]; pSQL: string [url]; Cri: string [url*]", "Boolean");
    t.add(c, "RefreshProvider", "pProviderName: string [scr]", "Boolean");
    t.add(c, "CloseProvider", "pProviderName: string", "Boolean");
    t.add(c, "FolderAdd", "pParent_id: Integer; pFolderName: string; strUserList: string; pUser_ID: Integer", "Integer");
    t.add(c, "FolderEdit", "pFolder_id: Integer; pFolderName: string; strUserList: string; pUser_ID: Integer", "Boolean");
    t.add(c, "FolderMove", "pFolder_id: Integer; pNewParent_id: Integer; pOldParent: Integer; pUser_ID: Integer", "Boolean");
    t.add(c, "FolderDelete", "pFolder_id: Integer; pUser_ID: Integer", "Boolean");
    t.add(c, "FolderLock", "pFolder_id: Integer; pUser_ID: Integer", "Boolean");
    t.add(c, "FolderUnlock", "pFolder_id: Integer; pUser_ID: Integer", "Boolean");
    t.add(c, "FolderFullPath", "pFolder_id: Integer; pDelimiter: string", "string");
    t.add(c, "FolderChildren", "pFolder_id: Integer", "string");
    t.add(c, "FolderTotalDocSize", "pFolder_id: Integer; pUser_ID: Integer", "string");
    // A var parameter goes in with the call and comes back with the answer; an out parameter is
    // there for the answer. FileName is thus sent and returned, while pDoc_id and pPath are
    // answers beside the Boolean. The user follows them at position 4, so the inputs are not one
    // run at the front.
    t.add(c, "DocExists", "pDoc_CRC: Integer; var FileName: string; out pDoc_id: Integer; out pPath: string; PuserID: Integer", "Boolean");
    // A stream does not travel inside the call: over TCP its bytes follow in chunks that name the
    // argument by its position. pFileData is at position 7 here and at position 6 in DocCheckIn,
    // so a parameter put in before it would move the index. The callback lets the running method
    // send reports ahead of its reply.
    t.add(c, "DocAddNew", "pDocName: string; pDocPath: string; treatment_ID: Currency; pFolder_id: Integer; pDocSize: Integer; pDocCRC: Integer; pUser_ID: Integer; pFileData: stream; pCallBack: callback", "Integer");
    t.add(c, "TreatmentDelete", "pTreatmentID: Currency; pUser_ID: Integer", "Boolean");
    t.add(c, "DocDelete", "pDoc_id: Integer; pFolder_id: Integer; pUser_ID: Integer", "Boolean");
    // The result is a stream. Over TCP the reply frame carries FIndex and the bytes follow it in
    // chunks, so the client has FIndex before the download ends.
    t.add(c, "DocCopyOut", "pFolder_id: Integer; pDoc_id: Integer; pUser_ID: Integer; CheckPath: string; out FIndex: Integer", "stream");
    t.add(c, "DocCopyOutForPreview", "pFolder_id: Integer; pDoc_id: Integer; pUser_ID: Integer; CheckPath: string; out FIndex: Integer", "stream");
    t.add(c, "DocCheckIn", "treatment_ID: Currency; pFolder_id: Integer; pDoc_id: Integer; pDocCRC: Integer; pDocSize: Integer; pUser_ID: Integer; pFileData: stream; pRemark: string; pCallBack: callback", "Boolean");
    t.add(c, "DocUndoCheckout", "pFolder_id: Integer; pDoc_id: Integer; pUser_ID: Integer", "Boolean");
    t.add(c, "TreatmentMove", "pTreatmentID: Currency; POldFolder_ID: Integer; PNewFolder_Id: Integer; pUser_ID: Integer", "Boolean");
    t.add(c, "DocMove", "pDoc_id: Integer; POldFolder_ID: Integer; PNewFolder_Id: Integer; pUser_ID: Integer", "Boolean");
    t.add(c, "TreatmentLock", "pTreatment_id: Currency; pUser_ID: Integer", "Boolean");
    t.add(c, "TreatmentUnLock", "pTreatment_id: Currency; pUser_ID: Integer", "Boolean");
    t.add(c, "DocLock", "pFolder_id: Integer; pDoc_id: Integer; pUser_ID: Integer", "Boolean");
    t.add(c, "DocUnLock", "pFolder_id: Integer; pDoc_id: Integer; pUser_ID: Integer", "Boolean");
    // The numbered variants that serve files of object-table rows, and the subtree size.
    t.add(c, "DocCopyOutForPreview_2", "pUser_ID: Integer; CheckPath: string; out FIndex: Integer", "stream");
    // Takes a condition text, FCRI, where DocCopyOutForPreview_4 takes the Integer PAutoNo. Table,
    // field and condition are coded url here, while the table and field of _4 are plain.
    t.add(c, "DocCopyOutForPreview_3", "pUser_ID: Integer; pTableName: string [url]; pFieldName: string [url]; FCRI: string [url]; CheckPath: string; out FIndex: Integer", "stream");
    t.add(c, "DocCopyOutForPreview_4", "PAutoNo: Integer; pUser_ID: Integer; pTableName: string; pFieldName: string; CheckPath: string; out FIndex: Integer", "stream");
    t.add(c, "DocCheckIn_2", "pUser_ID: Integer; pTableName: string [scr]; pFileData: stream; pCallBack: callback", "string");
    t.add(c, "DocCheckIn_3", "pUser_ID: Integer; pTableName: string; pFieldName: string; FCRI: string; pFileData: stream; pCallBack: callback; ProvName: string", "string");
    t.add(c, "DocCheckIn_4", "PAutoNo: Integer; pUser_ID: Integer; pTableName: string; pFieldName: string; pFileData: stream; pCallBack: callback; ProvName: string", "string");
    // Has the parameter list of DocCheckIn_4, stream and callback included, but answers a Boolean
    // instead of a string. A stream among the arguments makes the TCP transport wait for its end
    // frame before it runs the call, even when no bytes come.
    t.add(c, "DocDelete_4", "PAutoNo: Integer; pUser_ID: Integer; pTableName: string; pFieldName: string; pFileData: stream; pCallBack: callback; ProvName: string", "Boolean");
    t.add(c, "FolderAllTotalDocSize", "pFolder_id: Integer; pUser_ID: Integer", "string");
    // The result is a string, although Get_Next_ID answers an Integer; CanModifyField comes back
    // beside it.
    t.add(c, "GetNextClassField_ID", "pClass_ID: Integer; pField_Id: Integer; out CanModifyField: Boolean", "string");
    // The out lists of this and the next two entries look alike but are laid out differently.
    // KeyWords is at position 8 here and at 9 in GetFolderDocProp, which takes a folder and a
    // document in place of the treatment. GetFolderDocAssignmentProp has no KeyWords and ends in
    // two assignment ids, so its ClassData is at 9 against 10 in GetFolderDocProp.
    t.add(c, "GetFolderTreatmentProp", "pTreatment_id: Currency; pUser_ID: Integer; out pDocFolder_ID: Integer; out PDoc_Remark: string; out pDoc_Class_Id: Integer; out pClassName: string; out pFolder_Class_Id: Integer; out pFolderClass_Name: string; out KeyWords: string; out ClassData: string; out FolderClassData: string", "Boolean");
    t.add(c, "GetFolderDocProp", "pFolder_id: Integer; pDoc_id: Integer; pUser_ID: Integer; out pDocFolder_ID: Integer; out PDoc_Remark: string; out pDoc_Class_Id: Integer; out pClassName: string; out pFolder_Class_Id: Integer; out pFolderClass_Name: string; out KeyWords: string; out ClassData: string; out FolderClassData: string", "Boolean");
    t.add(c, "GetFolderDocAssignmentProp", "pFolder_id: Integer; pDoc_id: Integer; pUser_ID: Integer; out pDocFolder_ID: Integer; out PDoc_Remark: string; out pDoc_Class_Id: Integer; out pClassName: string; out pFolder_Class_Id: Integer; out pFolderClass_Name: string; out ClassData: string; out FolderClassData: string; out FCurrent_Assignment_Id: Integer; out DCurrent_Assignment_Id: Integer", "Boolean");
    t.add(c, "UpdateFolderTreatmentProp", "pTreatmentID: Currency; PDoc_Remark: string; KeyWords: string; ClassData: string; pDoc_Class_Id: Integer; pUser_ID: Integer", "Boolean");
    t.add(c, "UpdateFolderDocProp", "pDoc_id: Integer; pDocFolder_ID: Integer; pTreatment_id: Currency; PDoc_Remark: string; KeyWords: string; ClassData: string; pDoc_Class_Id: Integer; pUser_ID: Integer", "Boolean");
    t.add(c, "AddDocRelationShip", "MainDoc_ID: Integer; Related_Doc_ID: Integer; pFolder_id: Integer; pUser_ID: Integer", "Boolean");
    t.add(c, "AddTreatmentRelationShip", "Maintreatment_ID: Currency; Related_Treatment_ID: Currency; pFolder_id: Integer; pUser_ID: Integer; Rel_ID: Integer; RelName: string [url]; Remark: string [url]", "Boolean");
    t.add(c, "ISDocRelated", "MainDoc_ID: Integer; Related_Doc_ID: Integer; pUser_ID: Integer", "Boolean");
    t.add(c, "DeleteRelatedDoc", "MainDoc_ID: Integer; Related_Doc_ID: Integer; pFolder_id: Integer; pUser_ID: Integer", "Boolean");
    t.add(c, "DeleteRelatedTreatment", "MainTreat_ID: Currency; Related_Treat_ID: Currency; pFolder_id: Integer; pUser_ID: Integer", "Boolean");
    t.add(c, "NameExistCount", "TableName: string; Cri: string", "Integer");
    t.add(c, "UpdateEmpDeptClassFieldsData", "Pdept_ID: Currency; PEmp_ID: Currency; sFieldData: string; pUser_ID: Integer", "Boolean");
    // The five ids are Currency, including the document's and the folder's, which the other
    // methods of this class take as Integer. A caller has to go by this entry and not by the
    // parameter's name.
    t.add(c, "GetClassFieldsData", "pDoc_id: Currency; pFolder_id: Currency; pTreatment_id: Currency; Pdept_ID: Currency; PEmp_ID: Currency; out sFieldData: string", "Boolean");
    t.add(c, "CanDeleteClass", "pClass_ID: Integer", "Boolean");
    t.add(c, "CanDeleteClassField", "pClass_ID: Integer; pField_Id: Integer", "Boolean");
    t.add(c, "DeleteClass", "pClass_ID: Integer; pUser_ID: Integer", "Boolean");
    t.add(c, "CanDeleteCustomField", "pField_Id: Integer", "Boolean");
    t.add(c, "DeleteCustomField", "pField_Id: Integer; pUser_ID: Integer", "Boolean");
    // The spelling of a name is part of the interface, since clients send it and the table is
    // searched for it. Respelling an entry would turn the calls of existing clients into
    // UnknownMethod.
    t.add(c, "CanDeleteVlaueLists", "pList_id: Integer", "Boolean");
    t.add(c, "DeleteVlaueLists", "pList_id: Integer; pUser_ID: Integer", "Boolean");
    t.add(c, "GetList", "pList_id: Integer; out List: string", "Boolean");
    t.add(c, "AddCalssFieldsEncrToDocListView", "FieldList_ids: string; EncrSQLWhere: string [url*]; out FieldsNames: string", "Boolean");
    t.add(c, "CreateTableSchema", "TableName: string; Class_ID: Integer; XMLStream: stream; pCallBack: callback; UserID: Integer", "Boolean");
    // Class_ID is var: a value goes in and one comes back, next to FIndex and the stream. The
    // method of this name in TMethodAdmin has no Class_ID and takes a callback instead.
    t.add(c, "GetTableSchema", "TableName: string; var Class_ID: Integer; UserID: Integer; out FIndex: Integer", "stream");
    t.add(c, "MigrateTableData", "TableName: string; Class_ID: Integer; TableStruct: string; pFileData: stream; pCallBack: callback; UserID: Integer", "Boolean");
    t.add(c, "UpdateTableSchema", "TableName: string; Class_ID: Integer; XMLStream: stream; DeletedField: string; FieldNameChange: string; pCallBack: callback; UserID: Integer", "Boolean");
    // With the fourth argument left out the method has no result, so its answer holds no Boolean
    // to test as that of UpdateTableSchema does.
    t.add(c, "Update_TableList_Schema", "TableName: string; SchemaFileName: string; ListFields: string; ParentField: string; Class_ID: Integer");
    t.add(c, "UpgradeImageToArchive", "pTableName: string; Class_ID: Integer; pCallBack: callback", "Boolean");
    t.add(c, "MarkAssignedTaskComplted", "pDoc_id: Integer; PuserID: Integer", "Boolean");
    // Assigning a document and attaching it to a treatment happen on the server, under the
    // folder's rights, rather than by the client writing the rows.
    t.add(c, "DocSetAssignment", "pDoc_id: Integer; pAssignment_Id: Integer; pUser_ID: Integer", "Boolean");
    t.add(c, "DocAttachToTreatment", "pDoc_id: Integer; pTreatment_id: Currency; pUser_ID: Integer", "Boolean");
    // Published for other callers than the client program's proxies.
    t.add(c, "UpdateClassFieldsData", "pFolder_id: Integer; pDoc_id: Integer; pTreatment_id: Currency; sFieldData: string; pUser_ID: Integer", "Boolean");
    t.add(c, "UpdateDocKeywords", "pTreatment_id: Currency; pFolder_id: Integer; pDoc_id: Integer; pKeywords: string; pUser_ID: Integer", "Boolean");
    t.add(c, "UpdateTreatMentKeywords", "pTreatment_id: Currency; pKeywords: string; pUser_ID: Integer", "Boolean");
    // The out parameter stands before the user: position 1 is returned and position 2 is sent.
    // GetFolderProp puts its outs after the user, so the order has to be read from the entry.
    t.add(c, "GetDocKeywords", "pDoc_id: Integer; out pKeywords: string; pUser_ID: Integer", "Boolean");
    t.add(c, "GetTreatmentKeywords", "pTreatmentID: Currency; out pKeywords: string; pUser_ID: Integer", "Boolean");
    // The label window's last printed serial, kept on the server (the larger one wins).
    t.add(c, "StoreLastBarcodeDocSerial", "pSerial: string", "string");
    t.add(c, "GetFolderProp", "pFolder_id: Integer; pUser_ID: Integer; out PDoc_Remark: string; out pDoc_Class_Id: Integer; out pClassName: string; out KeyWords: string; out ClassData: string", "Boolean");
    t.add(c, "ReadGeneralSetting", "Set_Id: Integer; Set_DefaultValue: string", "string");
    t.add(c, "SaveGeneralSetting", "Set_Id: Integer; Set_Name: string; Set_DefaultValue: string");
    t.add(c, "SetMailPassword", "pPassword: string [url]", "Boolean");
    // This entry and its twin in TMethodAdmin are the ones that use SmallInt and Double. PAutoNo
    // is a Double here, while the _4 file methods take a parameter of that name as Integer.
    t.add(c, "UpdateLogUser", "pUser_ID: Integer; op_Security: Integer; op_Table: Integer; pRemarks: string; PTable_ID: SmallInt; PAutoNo: Double");
    t.add(c, "AddCalssFieldsToDocListView", "FieldList_ids: string; SQLWhere: string; out FieldsNames: string", "Boolean");
    // Mail goes out through the server, which keeps the SMTP settings and password. The result
    // is 0 when sent, else the kind of failure (server/mail/smtpsender.h); pError its text.
    // pAttachments: one "size<TAB>name" line per attachment, their bytes one after another in pData.
    t.add(c, "SendMail", "pInboxId: Integer; pTo: string [url]; pCC: string [url]; pBCC: string [url]; pSubject: string [url]; pBody: string [url]; pAttachments: string [url]; pData: stream; out pError: string", "Integer")
        .failsWith(Value::int32(10)) // MailError::Failed
        .errorTextIn(QStringLiteral("pError"));
    // The Code (per-partition number) a new treatment would get now; nothing is reserved, the
    // save takes it again.
    t.add(c, "GenerateTreatmentSerial", "pDept_ID: Currency; pTreat_type_Id: Integer; out pTreatment_id_: Currency", "Boolean");
    // Workflow on the server: one state change per call (pDoc_id 0: the treatment itself), the
    // assignment window's row (pMakeCurrent: also a document's current assignment), and the inbox rows with their read/ignore marks.
    t.add(c, "WorkflowChangeState", "pDoc_id: Integer; pTreatment_id: Currency; pFlow_ID: Integer; pDestStateID: Integer; pInitialStateID: Integer; pDescription: string [url]; pNotify: Boolean; pUser_ID: Integer; out pTransition_Id: Integer", "Boolean");
    // pAssignment_Id is var at position 0: the caller sends a value and finds one in the same
    // place after the save. The title and description are coded url, the list of ids is plain, and
    // the date is an Integer, the kind that Get_ServerDate answers too.
    t.add(c, "DocAssignmentSave", "var pAssignment_Id: Integer; pDoc_id: Integer; pTreatment_id: Currency; pName_title: string [url]; pDescription: string [url]; pClass_ID: Integer; pAssigned_to_IDS: string; pDeadeLine_Date: Integer; pCompleted: Boolean; pMakeCurrent: Boolean; pUser_ID: Integer", "Boolean");
    t.add(c, "WorkflowInboxMark", "pInboxId: Integer; pIgnore: Boolean; pUser_ID: Integer", "Boolean");
    t.add(c, "WorkflowInboxAdd", "pNotify_ID: Integer; pTo_User_ID: Integer", "Integer");
    // The treatment editor's save: row (JSON of the header columns), numbers, state change of the
    // treatment and its documents, Doc_Archived and properties in one transaction.
    t.add(c, "TreatmentSave", "var pTreatment_id: Currency; pFolder_id: Integer; pInitialStateID: Integer; pRow: string [url]; pRemarks: string [url]; pKeyWords: string [url]; pClassData: string [url]; pUser_ID: Integer; out pTreatment_id_: Currency; out ptreatment_Serial: string; out pAssignment_Id: Integer", "Boolean");
    // Custom-field columns of the treatment browser's list (provider "TreatmentList1").
    t.add(c, "AddCalssFieldsEncrToTreatmentListView", "FieldList_ids: string; EncrSQLWhere: string [url*]; out FieldsNames: string", "Boolean");
}

void addDocSecurity(MethodTable &t)
{
    // This class and TUserSecurity share many method names but not their parameters, so the class
    // half of a call's name decides which list applies: OverrideChildrenPremissions takes five
    // parameters here and two there.
    const QString c = QStringLiteral("TdocSecurity");
    // Has to be open before login, since it is a way to get one. Name and password are plain here
    // and coded url in TUserSecurity, so the form to send depends on the class called.
    t.add(c, "Login_User", "pUserName: string; pPassword: string", "Boolean").beforeLogin = true;
    // Takes a name and a password like Login_User but is not flagged beforeLogin, so it serves a
    // session that is already logged in.
    t.add(c, "IsAccountValid", "pUserName: string; pPassword: string", "Boolean");
    t.add(c, "IsUserNameValid", "pUser_Id: Integer; pUserName: string", "Boolean");
    t.add(c, "CanDeleteUser", "User_Id: Integer; IsRoot: Boolean", "Boolean");
    t.add(c, "CLearUserLog", "pUser_Id: Integer; pDateStart: Integer; pDateEnd: Integer", "Boolean");
    // A coding can stand on the result as well: this text comes back coded url, while GetUserInfo
    // below returns a plain string. In TUserSecurity both methods have no result and answer in two
    // out parameters coded url.
    t.add(c, "GetAccountInfo", "pUserName: string [url]", "string [url]");
    t.add(c, "GetUserInfo", "pUserID: Integer", "string");
    t.add(c, "UpdateAccountInfo", "pUser_Id: Integer; pUserPrvillage: string", "Boolean");
    t.add(c, "GetFolderDOCPermisions", "pUser_Id: Integer; pFolder_Id: Integer; PDoc_Id: Integer; Treatment_ID: Currency", "string");
    t.add(c, "UserCanViewFolder", "pUser_Id: Integer; pFolder_Id: Integer; PDoc_Id: Integer; Treatment_ID: Currency", "Boolean");
    // The session user's folder, document and treatment masks in a folder (on one of its
    // documents when PDoc_Id is given), as the server judges them before it acts: so that a
    // command can refuse before it asks the user anything.
    t.add(c, "GetMyFolderDocPerm", "pFolder_Id: Integer; PDoc_Id: Integer; out pFolder_Perm: Integer; out pDoc_Perm: Integer; out pTreat_Perm: Integer", "Boolean");
    // There is no result; the four masks are var, so the caller sends four integers and gets four
    // back. The method of this name in TUserSecurity has pFeatures alone.
    t.add(c, "GetUserMainPerm", "pUser_Id: Integer; var pFeatures: Integer; var pFolder_Perm: Integer; var pDoc_Perm: Integer; var pTreat_Perm: Integer");
    t.add(c, "UpadateNewUserFolderDocPerm", "pUser_Id: Integer", "Boolean");
    t.add(c, "IntilizeUserFolderPerm", "pUser_Id: Integer; pFolder_Id: Integer", "Boolean");
    t.add(c, "InitializeUserDocPerm", "pUser_Id: Integer; pFolder_Id: Integer; PDoc_Id: Integer", "Boolean");
    t.add(c, "EmptyDeletedUserFolderDocPerm", "pUser_Id: Integer", "Boolean");
    t.add(c, "DelUserFolderPermAfetrDeleteFolder", "pUser_Id: Integer; pFolder_Id: Integer", "Boolean");
    t.add(c, "DelUserDocPermAfetrDeleteDoc", "pUser_Id: Integer; pFolder_Id: Integer; PDoc_Id: Integer; Treatment_ID: Currency", "Boolean");
    t.add(c, "UpdateUserFolderDocPerm", "pUser_Id: Integer; pFolder_Id: Integer; PDoc_Id: Integer; Treatment_ID: Currency", "Boolean");
    t.add(c, "CopyUserPermitions", "pSourceUser_ID: Integer; pDestUser_ID: Integer", "Boolean");
    t.add(c, "OverrideChildrenPremissions", "pParent_Id: Integer; pFeatures: Integer; pFolder_Perm: Integer; pDoc_Perm: Integer; PTreat_Perm: Integer", "Boolean");
    t.add(c, "ErrorMessage", "", "string").beforeLogin = true;
}

void addUserSecurity(MethodTable &t)
{
    const QString c = QStringLiteral("TUserSecurity");
    t.add(c, "Login_User", "pUserName: string [url]; pPassword: string [url]", "Boolean").beforeLogin = true;
    t.add(c, "IsAccountValid", "pUserName: string; pPassword: string", "Boolean");
    t.add(c, "GetAccountInfo", "pUserName: string [url]; out UserGrPerm: string [url]; out UserScrPerm: string [url]");
    t.add(c, "GetUserInfo", "pUserID: Integer; out UserGrPerm: string [url]; out UserScrPerm: string [url]");
    t.add(c, "UpdateAccountInfo", "pUser_Id: Integer; pUserPrvillage: string [url]; UserScrPerm: string [url]", "Boolean");
    t.add(c, "IsUserNameValid", "pUser_Id: Integer; pUserName: string", "Boolean");
    t.add(c, "CanDeleteUser", "User_Id: Integer; IsRoot: Boolean", "Boolean");
    t.add(c, "OverrideChildrenPremissions", "pParent_Id: Integer; pFeatures: Integer", "Boolean");
    t.add(c, "GetUserMainPerm", "pUser_Id: Integer; var pFeatures: Integer");
    t.add(c, "CopyUserPermitions", "pSourceUser_ID: Integer; pDestUser_ID: Integer", "Boolean");
    t.add(c, "CLearUserLog", "pUser_Id: Integer; pDateStart: Integer; pDateEnd: Integer", "Boolean");
    // Another way to log in, and so open before login like the two Login_User entries. Its four
    // outs, at positions 2 to 5, come with the same answer as the Boolean, so they need no second
    // call.
    t.add(c, "Login_Employee", "pEmpId: string [url]; pPassword: string [url]; out ISManager: Boolean; out ManagedGroupID: Integer; out Manage_Dept_ID: Currency; out DeprCri: string", "Boolean").beforeLogin = true;
    // SaveFirmInfo takes as inputs, in the same order, the four strings that are outs here. A
    // field added to one belongs in the other at the same position. Neither has a result.
    t.add(c, "GetFirmInfo", "pUserName: string; out FName: string; out FFax: string; out FPhone: string; out FAdress: string");
    t.add(c, "SaveFirmInfo", "pUserName: string; FName: string; FFax: string; FPhone: string; FAdress: string");
    // Ten outs in two runs, at positions 1 to 5 and 6 to 10. SaveVoucherFooter keeps that order,
    // so DebFooter1 is at position 6 in both and a text read here goes back in at its own
    // position.
    t.add(c, "GetVoucherFooter", "pUserName: string; out crFooter1: string; out CrFooter2: string; out CrFooter3: string; out CrFooter4: string; out CrFooter5: string; out DebFooter1: string; out DebFooter2: string; out DebFooter3: string; out DebFooter4: string; out DebFooter5: string");
    t.add(c, "SaveVoucherFooter", "pUserName: string; crFooter1: string; CrFooter2: string; CrFooter3: string; CrFooter4: string; CrFooter5: string; DebFooter1: string; DebFooter2: string; DebFooter3: string; DebFooter4: string; DebFooter5: string");
    t.add(c, "ErrorMessage", "", "string").beforeLogin = true;
}

void addMethodAdmin(MethodTable &t)
{
    const QString c = QStringLiteral("TMethodAdmin");
    t.add(c, "Get_Next_ID", "TableName: string; FieldName: string; Criteria: string", "Integer");
    t.add(c, "ErrorMessage", "", "string").beforeLogin = true;
    t.add(c, "ErrorMessageCode", "", "Integer");
    t.add(c, "GetVersion", "", "string");
    t.add(c, "FreeFileList", "Index: Integer", "Boolean");
    t.add(c, "SetProviderParams", "pProviderName: string; pParams: string", "Boolean");
    t.add(c, "SetProviderSQL", "pProviderName: string; pSQL: string; pParams: string", "Boolean");
    // Coded as in TdocAdmin, although neighbours such as Get_Next_ID and DLookup are plain in this
    // class.
    t.add(c, "SetProviderSQLEncr", "pProviderName: string [scr]; pSQL: string [url]; CRI: string [url*]", "Boolean");
    t.add(c, "RefreshProvider", "pProviderName: string [scr]", "Boolean");
    t.add(c, "CloseProvider", "pProviderName: string", "Boolean");
    // Does without the Class_ID that TdocAdmin's method declares, which moves the stream:
    // XMLStream is at position 1 here and at 2 there, and its chunks have to carry that index.
    t.add(c, "CreateTableSchema", "TableName: string; XMLStream: stream; pCallBack: callback; UserID: Integer", "Boolean");
    t.add(c, "Update_TableList_Schema", "TableName: string; SchemaFileName: string; ListFields: string; ParentField: string");
    t.add(c, "MigrateTableData", "TableName: string; TableStruct: string; pFileData: stream; pCallBack: callback; UserID: Integer", "Boolean");
    t.add(c, "UpgradeImageToArchive", "pTableName: string; pCallBack: callback", "Boolean");
    t.add(c, "GetTableSchema", "TableName: string; pCallBack: callback; UserID: Integer; out FIndex: Integer", "stream");
    t.add(c, "UpdateTableSchema", "TableName: string; XMLStream: stream; DeletedField: string; FieldNameChange: string; pCallBack: callback; UserID: Integer", "Boolean");
    t.add(c, "UpdateLogUser", "pUser_ID: Integer; op_Security: Integer; op_Table: Integer; pRemarks: string; PTable_ID: SmallInt; PAutoNo: Double");
    t.add(c, "DLookup", "TableName: string; FieldName: string; Criteria: string", "string");
    t.add(c, "CheckIfTableExist", "TableName: string", "Boolean");
    t.add(c, "DCount", "TableName: string; Criteria: string", "Integer");
    t.add(c, "DeleteRecord", "TableName: string; Criteria: string", "Boolean");
    // Has a third parameter, ProvName, that the method of this name in TdocAdmin does not declare.
    t.add(c, "DeleteVlaueLists", "pList_id: Integer; pUser_ID: Integer; ProvName: string", "Boolean");
    t.add(c, "GetList", "pList_id: Integer; out List: string", "Boolean");
    t.add(c, "Exec", "Ps: string [url]", "Boolean");
    // The file methods are numbered differently from those with the same parameters in TdocAdmin.
    // This one has the list of DocCopyOutForPreview_4 there; DocCheckIn and DocDelete below match
    // the _4 variants too, DocCheckIn_1 and DocCopyOutForPreview_1 match _3, and the two _2
    // methods match _2. The bare name would lead to TdocAdmin.DocCopyOutForPreview, which takes a
    // folder and a document.
    t.add(c, "DocCopyOutForPreview", "PAutoNo: Integer; pUser_ID: Integer; pTableName: string; pFieldName: string; CheckPath: string; out FIndex: Integer", "stream");
    t.add(c, "DocCheckIn", "PAutoNo: Integer; pUser_ID: Integer; pTableName: string; pFieldName: string; pFileData: stream; pCallBack: callback; ProvName: string", "string");
    t.add(c, "DocDelete", "PAutoNo: Integer; pUser_ID: Integer; pTableName: string; pFieldName: string; pFileData: stream; pCallBack: callback; ProvName: string", "Boolean");
    t.add(c, "DocCheckIn_1", "pUser_ID: Integer; pTableName: string; pFieldName: string; FCRI: string; pFileData: stream; pCallBack: callback; ProvName: string", "string");
    t.add(c, "DocCheckIn_2", "pUser_ID: Integer; pTableName: string [scr]; pFileData: stream; pCallBack: callback", "string");
    t.add(c, "DocCopyOutForPreview_1", "pUser_ID: Integer; pTableName: string [url]; pFieldName: string [url]; FCRI: string [url]; CheckPath: string; out FIndex: Integer", "stream");
    t.add(c, "DocCopyOutForPreview_2", "pUser_ID: Integer; CheckPath: string; out FIndex: Integer", "stream");
    // With no result and no out parameter the answer has no place for a failure, so it is raised
    // as a failed call, as in the provider operations.
    t.add(c, "RepairDB", "pUser_ID: Integer; pCallBack: callback; DropPosted: Boolean").failsAsCallError();
    // Two Booleans come back, the result and ISAccess, and a client must keep them apart.
    t.add(c, "GetConnectionType", "out ISAccess: Boolean", "Boolean");
    t.add(c, "FixAutoEmpty", "TableName: string; pCallBack: callback; UserID: Integer", "Boolean");
}

// Provider operations: a client dataset bound to a named provider opens its rows, sends its
// change log and re-reads them through these. Data packets are opaque bytes here (their format
// belongs to the dataset layer, docs/datapacket.md). Their failures are failed calls: the
// client's dataset raises them.
void addProviderOperations(MethodTable &t, const QString &c)
{
    // The class name is a parameter because two classes get the same nine operations; declared
    // once, the two sets cannot drift apart. The rows come back as one bytes value. Over TCP it
    // has to fit into maxFrameBytes together with the rest of the reply, or the client gets a
    // TooLarge error in its place.
    t.add(c, "Provider_Open", "pProviderName: string", "bytes").failsAsCallError();
    // ErrorCount comes back beside the bytes, so an answer can report errors among the changes
    // without being a failed call.
    t.add(c, "Provider_ApplyUpdates", "pProviderName: string; Delta: bytes; MaxErrors: Integer; out ErrorCount: Integer", "bytes").failsAsCallError();
    t.add(c, "Provider_Refresh", "pProviderName: string", "bytes").failsAsCallError();
    t.add(c, "Provider_Close", "pProviderName: string", "Boolean").failsAsCallError();
    // The same in packets, each dataset on its own instance of the provider (docs/protocol.md, Data packets).
    t.add(c, "Provider_OpenPaged", "pProviderName: string; pOrder: string; out Instance: Integer; out More: Boolean", "bytes").failsAsCallError();
    // Instance is the number that Provider_OpenPaged gave out, and the provider's name is not sent
    // again. More comes back from the open as well, so a reader goes on calling this while it is
    // true. The count, the updates and the close take the same number.
    t.add(c, "Provider_FetchPacket", "Instance: Integer; out More: Boolean", "bytes").failsAsCallError();
    t.add(c, "Provider_RecordCount", "Instance: Integer", "Integer").failsAsCallError();
    t.add(c, "Provider_ApplyPaged", "Instance: Integer; Delta: bytes; MaxErrors: Integer; out ErrorCount: Integer", "bytes").failsAsCallError();
    t.add(c, "Provider_ClosePaged", "Instance: Integer", "Boolean").failsAsCallError();
}

} // namespace

// Gives out one table by reference, made on the first call and kept until the program ends.
// Callers see it as const, so they cannot add entries to it.
const MethodTable &MethodTable::standard()
{
    // A function-local static is initialised once even when several threads make the first call
    // together: the others wait until it is ready. The lambda lets the table be filled step by
    // step and still be const.
    static const MethodTable table = [] {
        MethodTable t;
        addDocAdmin(t);
        addDocSecurity(t);
        addUserSecurity(t);
        addMethodAdmin(t);
        // The operations are appended to classes that are already filled. TdocSecurity and
        // TUserSecurity get none: a call of TUserSecurity.Provider_Open names a known class
        // without such a method and is answered UnknownMethod.
        addProviderOperations(t, QStringLiteral("TdocAdmin"));
        addProviderOperations(t, QStringLiteral("TMethodAdmin"));
        return t;
    }();
    return table;
}
