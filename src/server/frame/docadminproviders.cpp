// The designed named providers of TdocAdmin. The client's screens address them by these names.
#include "server/frame/docadminproviders.h"

#include "server/frame/tx11providerlist.h"

namespace {
// The lists' join with the folders' permission rows, which repeats each document once per row
// of its folder and lists only documents of folders that have such rows; as a test of its own.
const QString kPermissionRowsJoin = QStringLiteral("inner join [SecFolderDoc] on (Doc_Store.folder_Id= [SecFolderDoc].Folder_Id)");

// versionFolder: the list joins the current version in the document's folder only.
ProviderDocumentRows::Narrowing permissionRowsNarrowing(bool versionFolder)
{
    return {kPermissionRowsJoin,
            QStringLiteral("SecFolderDoc"),
            QStringLiteral("EXISTS (SELECT 1 FROM SecFolderDoc NF WHERE NF.Folder_Id = Doc_Store.folder_Id)"),
            QStringLiteral("Doc_Store"),
            QStringLiteral("EXISTS (SELECT 1 FROM Doc_Ver NV INNER JOIN secUsers NU ON NU.User_id = NV.User_id WHERE "
                           "NV.Doc_id = Doc_Store.Doc_id AND NV.Doc_ver = Doc_Store.Doc_ver%1)")
                .arg(versionFolder ? QStringLiteral(" AND NV.folder_Id = Doc_Store.folder_Id") : QString()),
            {QStringLiteral("Doc_Ver"), QStringLiteral("secUsers"), QStringLiteral("Sec1"), QStringLiteral("Folders"),
             QStringLiteral("Classes")},
            // The version in the document's own folder: every version moves with its document.
            versionFolder ? QStringLiteral(" and Doc_Store.folder_Id = Doc_Ver.folder_Id") : QString(),
            QStringLiteral("Doc_Ver"),
            QStringLiteral("Doc_Store.Doc_id = Doc_Ver.Doc_id AND Doc_Store.Doc_ver = Doc_Ver.Doc_ver%1")
                .arg(versionFolder ? QStringLiteral(" AND Doc_Store.folder_Id = Doc_Ver.folder_Id") : QString()),
            QStringLiteral("EXISTS (SELECT 1 FROM secUsers NU WHERE NU.User_id = Doc_Ver.User_id)")};
}
} // namespace

QString DocListTables()
{
    return QStringLiteral(
        "((( ( Doc_Store INNER JOIN Doc_Ver ON Doc_Store.Doc_id = Doc_Ver.Doc_id AND Doc_Store.Doc_ver = "
        "Doc_Ver.Doc_ver inner JOIN secUsers ON Doc_Ver.User_id = secUsers.User_id ) inner join [SecFolderDoc] on "
        "(Doc_Store.folder_Id= [SecFolderDoc].Folder_Id) )LEFT OUTER JOIN secUsers as Sec1 ON Doc_Store.User_id = "
        "Sec1.User_id )left join [Folders] on ([Doc_Store].Folder_Id= Folders.Folder_ID)) left join [Classes] on "
        "(Doc_Store.Class_ID=[Classes].Class_Id)");
}

QString TreatmentListTables()
{
    return QStringLiteral(
        "((((((((((((((((Doc_TreatmentStore left join [Folders] on (Doc_TreatmentStore.Folder_Id = Folders.Folder_ID)) "
        "left join [Classes] on (Doc_TreatmentStore.Class_ID = [Classes].Class_Id)) "
        "left join department on (Doc_TreatmentStore.Dept_ID = department.Dept_id)) "
        "left join workflow on (Doc_TreatmentStore.Flow_ID = workflow.flow_ID)) "
        "left join States on (Doc_TreatmentStore.State_ID = States.state_ID)) "
        "left join Treat_type on (Doc_TreatmentStore.Treat_type_Id = Treat_type.Type_ID)) "
        "left join Treat_Entity e1 on (Doc_TreatmentStore.Init_Entity = e1.Entity_ID)) "
        "left join Treat_Entity e2 on (Doc_TreatmentStore.Receipt_Entity = e2.Entity_ID)) "
        "left join Treat_Entity e3 on (Doc_TreatmentStore.To_Entity = e3.Entity_ID)) "
        "left join Treat_Entity e4 on (Doc_TreatmentStore.From_Entity = e4.Entity_ID)) "
        "left join Treat_Source_type on (Doc_TreatmentStore.Treat_Source_type_ID = Treat_Source_type.Treat_Source_type_ID)) "
        "left join Treat_priority_level on (Doc_TreatmentStore.priority_level_Id = Treat_priority_level.priority_level_ID)) "
        "left join Treat_Direction on (Doc_TreatmentStore.Treat_Direction_ID = Treat_Direction.Treat_Direction_ID)) "
        "left join Treat_File_OF_Saved on (Doc_TreatmentStore.File_OF_Saved = Treat_File_OF_Saved.File_OF_Saved_ID)) "
        "left join secUsers SecOwner on (Doc_TreatmentStore.Owner_USer_ID = SecOwner.User_id)) "
        "left join secUsers SecMod on (Doc_TreatmentStore.Last_Mod_User_id = SecMod.User_id))");
}

// A treatment's department in each language, each falling back to the other name when empty:
// the lists show the one of the interface's language.
#define DEPARTMENT_NAMES                                                                                                \
    "coalesce(nullif(department.Name_a, ''), department.Name_e) as DepartmentA, "                                      \
    "coalesce(nullif(department.Name_e, ''), department.Name_a) as DepartmentE"

namespace {
const QString kAssignedTreatmentTables = QStringLiteral(
    "Doc_TreatmentStore inner join Doc_Assignent on (Doc_TreatmentStore.Current_Assignment_Id = Doc_Assignent.Assignment_Id)");

// The treatment's own columns that the browser shows or its commands read (not the whole row:
// a folder's first packet holds thousands of rows).
const char kTreatmentListColumns[] =
    "SELECT Doc_TreatmentStore.Treatment_id, Doc_TreatmentStore.Treatment_id_, Doc_TreatmentStore.Dept_id, "
    "Doc_TreatmentStore.Emp_id, Doc_TreatmentStore.Folder_id, Doc_TreatmentStore.treatment_Serial, "
    "Doc_TreatmentStore.Treatment_Name, Doc_TreatmentStore.Treatment_Date, Doc_TreatmentStore.Treat_type_Id, "
    "Doc_TreatmentStore.Class_id, Doc_TreatmentStore.Status_id, Doc_TreatmentStore.Status_date, "
    "Doc_TreatmentStore.Locked, Doc_TreatmentStore.User_id, Doc_TreatmentStore.Owner_USer_ID, "
    "Doc_TreatmentStore.Flow_ID, Doc_TreatmentStore.Current_Assignment_Id, Doc_TreatmentStore.State, "
    "Doc_TreatmentStore.State_ID, Doc_TreatmentStore.Remarks, SecOwner.User_name as OwnerUserName, SecMod.User_name as ModUserName, "
    "[Folders].[Parent_id], [Folders].[Caption], [Classes].[Class_name], " DEPARTMENT_NAMES ", "
    "workflow.FlowName, States.State_name, Treat_type.type_Name, e1.Entity_Name as Init_EntityName, "
    "e2.Entity_Name as Receipt_EntityName, e3.Entity_Name as To_EntityName, e4.Entity_Name as From_EntityName, "
    "Treat_Source_type.Treat_Source_type_Name, Treat_priority_level.priority_level_Name, "
    "Treat_Direction.Treat_Direction_Name, Treat_File_OF_Saved.File_OF_Saved_Name";

// The treatment search's rows: each treatment with the names of its folder, class, department,
// workflow, state (joined on State_ID) and lookup values. The client's condition may test the
// keywords, the folder's permission rows and (filterJoins) more: it narrows the ids in a
// subquery, so each treatment is listed once without sorting the wide rows for DISTINCT.
// The tables a treatment search's condition may test.
const QString kKeywordsJoin = QStringLiteral("left join Keywords on (Doc_TreatmentStore.Treatment_id = Keywords.Treatment_id) ");

// The folders' permission rows: a treatment once per row of its folder (see treatmentsearchkeys.h).
const QString kTreatmentPermissionRowsJoin =
    QStringLiteral("inner join SecFolderDoc on (Doc_TreatmentStore.folder_Id = SecFolderDoc.Folder_Id) ");

QString treatmentFilterTables(const QString &filterJoins)
{
    return QStringLiteral("Doc_TreatmentStore ") + kKeywordsJoin + kTreatmentPermissionRowsJoin + filterJoins;
}

const QString kTreatmentSearchColumns = QStringLiteral(
    "Select [Doc_TreatmentStore].*, [Folders].[Caption], [Classes].[Class_name], "
    DEPARTMENT_NAMES ", workflow.FlowName, States.State_name, Treat_type.type_Name, "
    "e1.Entity_Name as Init_EntityName, e2.Entity_Name as Receipt_EntityName, e3.Entity_Name as "
    "To_EntityName, e4.Entity_Name as From_EntityName, Treat_Source_type.Treat_Source_type_Name, "
    "Treat_priority_level.priority_level_Name, Treat_Direction.Treat_Direction_Name, "
    "Treat_File_OF_Saved.File_OF_Saved_Name From ");

QString treatmentSearchSql(const QString &filterJoins)
{
    return kTreatmentSearchColumns + TreatmentListTables()
        + QStringLiteral(" Where Doc_TreatmentStore.Treatment_id in (Select Doc_TreatmentStore.Treatment_id From ")
        + treatmentFilterTables(filterJoins) + QStringLiteral(" :P1)");
}

// A page of the treatment search: its rows by the keys the search found first.
QString treatmentSearchPageSql()
{
    return kTreatmentSearchColumns + TreatmentListTables() + QStringLiteral(" WHERE ");
}

} // namespace

void addDocAdminProviders(Tx11ProviderList &list)
{
    // "1=1" in place of a bare "1" as the default WHERE condition: PostgreSQL wants a Boolean.
    const QString where = QStringLiteral("1=1");
    list.add(QStringLiteral("Folders"), QStringLiteral("Select * From Folders ORDER BY parent_ID, [Folder_id]"));
    using Form = ProviderDocumentRows::Form;
    // The lists of documents show only the documents the session user may see.
    const auto documents = [](Form form, int macro, const char *docId, bool keepEmpty = false, bool keyset = false,
                              int repeatsCondition = 0) {
        return ProviderDocumentRows{form, macro, QString::fromLatin1(docId), keepEmpty, keyset, repeatsCondition, QString(), QString(), {}, QString(), {}, false, QString(), {}};
    };
    // Every column but the stored file's name, which client SQL never reads.
    list.add(QStringLiteral("Doc_Ver"), QStringLiteral("Select Folder_ID, Doc_id, Treatment_id, Dept_id, Emp_id, Doc_ver, Date_in, "
                                                       "Time_In, Doc_size, Doc_CRC, Remarks, User_id, Crc_Checked, Sound_Stamp "
                                                       "From Doc_ver"))
        .setDocumentRows(documents(Form::None, 0, "Doc_ver.Doc_id"));
    list.add(QStringLiteral("Doc_Store"), QStringLiteral("Select * From Doc_Store Where Folder_id = :P1"), QStringLiteral("1"))
        .setDocumentRows(documents(Form::Operand, 1, "Doc_Store.Doc_id"));
    const QString docListFrom = QStringLiteral(
        "((( ( Doc_Store INNER JOIN Doc_Ver ON (Doc_Store.Doc_id = Doc_Ver.Doc_id AND Doc_Store.Doc_ver = Doc_Ver.Doc_ver "
        "and Doc_Store.folder_Id = Doc_Ver.folder_Id ) inner JOIN secUsers ON Doc_Ver.User_id = secUsers.User_id ) inner "
        "join [SecFolderDoc] on (Doc_Store.folder_Id= [SecFolderDoc].Folder_Id) )LEFT OUTER JOIN secUsers as Sec1 ON "
        "Doc_Store.User_id = Sec1.User_id )left join [Folders] on ([Doc_Store].Folder_Id= Folders.Folder_ID)) left join "
        "[Classes] on (Doc_Store.Class_ID=[Classes].Class_Id)");
    const QString docList = QStringLiteral(
                 "SELECT distinct Doc_Store.Doc_id,Doc_Store.Treatment_id,Doc_Store.Doc_type,Doc_Store.Doc_name,"
                 "Doc_Store.Folder_id,Doc_Store.Dept_id,Doc_Store.Emp_id,Doc_Store.Class_id,Doc_Store.Parent_Class_ID,"
                 "Doc_Store.Remarks,Doc_Store.Shortcut,Doc_Store.Link_id,Doc_Store.Status_id,Doc_Store.Status_date,"
                 "Doc_Store.Doc_path,Doc_Store.Locked,Doc_Store.User_id,Doc_Store.Doc_ver,Doc_Store.Flow_ID,"
                 "Doc_Store.Doc_Archived,Doc_Store.Owner_USer_ID,Doc_Store.Current_Assignment_Id,Doc_Store.State,"
                 "Doc_Store.State_ID, Doc_Ver.Doc_size, secUsers.User_name,Sec1.User_name as lockUserName ,"
                 "[Folders].[Caption], [Classes].[Class_name],[Folders].[Parent_id] FROM ")
        + docListFrom + QStringLiteral(" WHERE :P1");
    ProviderDocumentRows docListRows = documents(Form::Condition, 1, "Doc_Store.Doc_id", false, true);
    docListRows.keyAlso = QStringList{QStringLiteral("Doc_Ver.Doc_id")};
    docListRows.countFrom = docListFrom; // one row per document
    docListRows.narrowing = permissionRowsNarrowing(true);
    // The page's keys first, from Doc_Store's index in the list's order.
    docListRows.keysFirst = true;
    docListRows.folderCounted = ProviderDocumentRows::FolderCounted::VersionInFolder;
    list.add(QStringLiteral("DocList"), docList, where).setDocumentRows(docListRows);
    // The same list for the assigned-documents window, which fills its own condition: the
    // page's keys first over the list's tables, then its rows by those keys.
    ProviderDocumentRows assignedRows = docListRows;
    assignedRows.countFrom = docList.mid(docList.indexOf(QLatin1String(" FROM ")) + 6);
    assignedRows.countFrom.chop(QStringLiteral(" WHERE :P1").size());
    assignedRows.keysFirst = true;
    // Its keys by the version's size do not walk Doc_Ver's size index: the assignee test keeps
    // about one document in a hundred (PostgreSQL expects one in twenty), so a packet would read
    // most of the index; the join of the list's tables finds the few and sorts them.
    assignedRows.narrowing.first.clear();
    assignedRows.assignedKeys = true;
    assignedRows.folderCounted = ProviderDocumentRows::FolderCounted::No;
    list.add(QStringLiteral("DocList3"), docList, where).setDocumentRows(assignedRows);
    list.add(QStringLiteral("Doc_Classes"), QStringLiteral("Select * From Classes Order By Class_name"));
    list.add(QStringLiteral("Value_Lists"), QStringLiteral("Select * from ValueLists"));
    list.add(QStringLiteral("Value_ListD"), QStringLiteral("Select * From ValueListsD where List_id = :P1"), QStringLiteral("1"));
    list.add(QStringLiteral("Class_Fields"), QStringLiteral("Select * From [ClassFields] where [ClassFields].[Class_id] = :P1"));
    list.add(QStringLiteral("Custom_Fields"), QStringLiteral("Select * From CustomFields"));
    list.add(QStringLiteral("Keywords"), QStringLiteral("select * from Keywords where Doc_id = :P1"));
    list.add(QStringLiteral("ClassData"),
             QStringLiteral("select ClassFields.Field_id ,ClassFields.Class_id ,[ClassFields].[Allow_Inhirit], "
                            "CustomFields.Field_name,CustomFields.Data_type,CustomFields.List_id, CustomFields.Duplicate "
                            "from ClassFields inner join CustomFields on (ClassFields.Field_id=CustomFields.Field_id) "
                            "WHERE ClassFields.Class_id :P1"));
    const QString searchColumns = QStringLiteral(
        "[Doc_Store].[Doc_id], [Doc_Store].[Doc_type] , [Doc_Store].[Doc_name] , "
        "[Doc_Store].[Class_id] , [Doc_Store].[Folder_id] , [Doc_Store].[Remarks] , [Doc_Store].[Status_id] , "
        "[Doc_Store].[Status_date] , [Doc_Store].[Doc_path] , [Doc_Store].[Locked] , [Doc_Store].[User_id] , "
        "[Doc_Store].[Doc_ver] , [Doc_Store].[Link_id] , [Doc_Store].[Shortcut],[Folders].[Caption], "
        "[Classes].[Class_name] From ( (( [Doc_Store] left join [Folders] on ([Doc_Store].Folder_Id= "
        "Folders.Folder_ID) ) left join [Classes] on (Doc_Store.Class_ID=[Classes].Class_Id) )");
    const QString searchPermissionRows = QStringLiteral("inner join [SecFolderDoc] on (Doc_Store.folder_Id= [SecFolderDoc].Folder_Id)");
    const QString searchKeywords = QStringLiteral("left join [Keywords] on ([Doc_Store].[Doc_id]=[Keywords].doc_ID)");
    list.add(QStringLiteral("Doc_Search"),
             QStringLiteral("Select distinct ") + searchColumns + searchPermissionRows + QStringLiteral(" ) ")
                 + searchKeywords + QStringLiteral(" :P1"),
             QStringLiteral("Where 1=1"))
        .setDocumentRows([&] {
            ProviderDocumentRows rows = documents(Form::WhereClause, 1, "Doc_Store.Doc_id", false, true);
            // The search tests keywords with a subquery of its own; a condition of an older
            // client that names the joined column keeps the join.
            rows.joinsIfNamed = {{searchKeywords, QStringLiteral("Keywords")}};
            // Each packet's keys from the documents and the tables the condition tests (the
            // permission rows as a test where the condition tests them by a subquery of its
            // own), then the page's rows by those keys.
            rows.countFrom = QStringLiteral("Doc_Store ") + searchPermissionRows + u' ' + searchKeywords;
            rows.narrowing.join = searchPermissionRows;
            rows.narrowing.table = QStringLiteral("SecFolderDoc");
            rows.narrowing.test = QStringLiteral("EXISTS (SELECT 1 FROM SecFolderDoc NF WHERE NF.Folder_Id = Doc_Store.folder_Id)");
            rows.keysFirst = true;
            rows.keyListsFirst = true;
            rows.pageSql = QStringLiteral("Select ") + searchColumns + QStringLiteral(") WHERE ");
            return rows;
        }());
    list.add(QStringLiteral("SecUser"), QStringLiteral("Select * From secUsers :P1"), QStringLiteral("Where 1=1"));
    list.add(QStringLiteral("Doc_His"),
             QStringLiteral(
                 "Select [Doc_Ver].[Doc_id] , [Doc_Ver].[Doc_ver] , [Doc_Ver].[Date_in] , [Doc_Ver].[Doc_size] , [Doc_Ver].[Doc_CRC] , [Doc_Ver].[Remarks] ,[Doc_Ver].[Folder_ID] as "
                 "VerFolder_ID,[Doc_Ver].Time_In , [Doc_Ver].[User_id], [Doc_Store].[Doc_type] , [Doc_Store].[Doc_name] "
                 ", [Doc_Store].[Folder_id] , [Doc_Store].[Class_id] , [Doc_Store].[Shortcut] , [Doc_Store].[Link_id] , "
                 "[Doc_Store].[Remarks] as GenRemark, [Doc_Store].[Status_id] , [Doc_Store].[Status_date] , "
                 "[Doc_Store].[Doc_path] , [Doc_Store].[Locked] , [Doc_Store].[Doc_ver] as CurrentVer, "
                 "[Classes].[Class_name],[secUsers].[User_name],[F].[Caption],[F1].[Caption] As VerCaption From ((( ( "
                 "[Doc_Ver] inner join Doc_Store on (Doc_ver.Doc_Id=Doc_Store.Doc_ID) )left join Classes on ( "
                 "Doc_Store.Class_ID=Classes.Class_ID ) ) left join [secUsers] on ( [Doc_Ver].[User_id]="
                 "secUsers.User_ID ) )Left join Folders As F on (Doc_store.Folder_Id=F.Folder_ID) )Left join Folders As "
                 "F1 on (Doc_Ver.Folder_Id=F1.Folder_ID) Where :P1"),
             where)
        .setDocumentRows(documents(Form::Condition, 1, "Doc_Ver.Doc_id"));
    list.add(QStringLiteral("User_log"),
             QStringLiteral("Select [secLog].[Log_date] , [secLog].[Log_time] , [secLog].[User_id] , "
                            "[secLog].[Op_security] , [secLog].[Op_folder] , [secLog].[Op_doc] , [secLog].[OP_Remarks] "
                            ",[secUsers].[User_name] From [secLog] inner join secUsers on ( "
                            "SecLog.User_Id=secUsers.User_ID) :P1"),
             QStringLiteral("Where 1=1"));
    list.add(QStringLiteral("SecFolderDoc"),
             QStringLiteral("Select [SecFolderDoc].[User_id] ,[secUsers].[User_name], [SecFolderDoc].[Folder_ID] , "
                            "[SecFolderDoc].[Doc_ID] , [SecFolderDoc].[Folder_perm] , [SecFolderDoc].[Doc_perm] From "
                            "[SecFolderDoc] inner join [secUsers] on ([SecFolderDoc].[User_id]=[secUsers].[User_id]) "
                            "where :P1"),
             where);
    list.add(QStringLiteral("FolderDetails"),
             QStringLiteral(
                 "SELECT distinct [Doc_Store].[Doc_id] , [Doc_Store].[Doc_type] , [Doc_Store].[Doc_name] , "
                 "[Folders].[Folder_id] , [Doc_Store].[Class_id] , [Doc_Store].[Remarks] , [Doc_Store].[Shortcut] , "
                 "[Doc_Store].[Link_id] , [Doc_Store].[Status_id] , [Doc_Store].[Status_date] , [Doc_Store].[Doc_path] "
                 ", [Doc_Store].[Locked] , [Doc_Store].[User_id] , [Doc_Store].[Doc_ver] , Doc_Ver.Doc_size, "
                 "secUsers.User_name,Sec1.User_name as lockUserName ,[Folders].[Caption], "
                 "[Classes].[Class_name],[Folders].[Parent_id],[Folders].[Folder_Code] FROM ((( ( [Folders] left join "
                 "Doc_Store on ([Folders].Folder_Id= Doc_Store.Folder_ID)) left JOIN Doc_Ver ON Doc_Store.Doc_id = "
                 "Doc_Ver.Doc_id AND Doc_Store.Doc_ver = Doc_Ver.Doc_ver left JOIN secUsers ON Doc_Ver.User_id = "
                 "secUsers.User_id ) left join [SecFolderDoc] on (Folders.folder_Id= [SecFolderDoc].Folder_Id) )LEFT "
                 "OUTER JOIN secUsers as Sec1 ON Doc_Store.User_id = Sec1.User_id ) left join [Classes] on "
                 "(Doc_Store.Class_ID=[Classes].Class_Id) WHERE :P1"),
             where)
        .setDocumentRows(documents(Form::Condition, 1, "Doc_Store.Doc_id", true));
    list.add(QStringLiteral("Doc_Relationship"),
             QStringLiteral(
                 "select [Doc_RelationShips].[Rel_Doc_ID],[Doc_Store].[Status_id], "
                 "[Doc_Store].[Doc_type],[Doc_Store].[Locked], [Doc_Store].Treatment_ID, [File_Type].[File_ext] , "
                 "[File_Type].[Description],[Doc_Store].[Doc_path] , [Doc_Store].[Doc_name] , [Doc_Store].[Folder_id] "
                 ", [Doc_Ver].[Doc_size] from ((Doc_RelationShips inner join [Doc_Store] on "
                 "(Doc_RelationShips.Rel_Doc_ID=Doc_Store.Doc_Id) )inner join [File_Type] on ([Doc_Store].[Doc_type] "
                 "=[File_Type].[Type_id]))inner join [Doc_Ver] on ([Doc_Store].Doc_ID= [Doc_Ver].[Doc_id]) :P1"),
             QStringLiteral("Where 1=1"))
        .setDocumentRows(documents(Form::WhereClause, 1, "Doc_Store.Doc_Id"));
    list.add(QStringLiteral("DocList1"),
             QStringLiteral(
                 "SELECT distinct Doc_Store.*, Doc_Ver.Doc_size, secUsers.User_name,Sec1.User_name as lockUserName "
                 ",[Folders].[Caption], [Classes].[Class_name],[Folders].[Parent_id],:P1 FROM ( ")
                 + DocListTables()
                 + QStringLiteral(" ) left join ( :P2 ) Ty on (Doc_Store.Doc_id =Ty.Doc_id ) Where :P3"))
        .setDocumentRows([&] {
            ProviderDocumentRows rows = documents(Form::Condition, 3, "Doc_Store.Doc_id", false, true, 2);
            rows.countFrom = DocListTables();
            rows.narrowing = permissionRowsNarrowing(false);
            rows.keyAlso = QStringList{QStringLiteral("Doc_Ver.Doc_id")};
            rows.folderCounted = ProviderDocumentRows::FolderCounted::VersionAnywhere;
            return rows;
        }());
    // The treatment search and the late treatments: the client sends the WHERE text; the rows are
    // narrowed to the treatments the session user may see.
    const QString lateJoin = QStringLiteral(
        "left join Doc_Assignent on (Doc_TreatmentStore.Current_Assignment_Id = Doc_Assignent.Assignment_Id)");
    for (const QString &joins : {QString(), lateJoin}) {
        ProviderDocumentRows rows{Form::WhereClause, 1, QStringLiteral("Doc_TreatmentStore.Treatment_id"), false, true, 0,
                                  treatmentFilterTables(joins), QStringLiteral("Doc_TreatmentStore"), {}, QString(), {}, false, QString(), {}};
        // The keywords only narrow the ids when the condition tests them.
        rows.joinsIfNamed = {{kKeywordsJoin, QStringLiteral("Keywords")}};
        // A condition that does not test the permission rows reads them as a test.
        rows.narrowing.join = kTreatmentPermissionRowsJoin;
        rows.narrowing.table = QStringLiteral("SecFolderDoc");
        rows.narrowing.test =
            QStringLiteral("EXISTS (SELECT 1 FROM SecFolderDoc NF WHERE NF.Folder_Id = Doc_TreatmentStore.folder_Id)");
        // Each packet's keys come from the search alone; the wide rows are then read by them.
        rows.keysFirst = true;
        rows.pageSql = treatmentSearchPageSql();
        list.add(joins.isEmpty() ? QStringLiteral("Treatment_Searchdb") : QStringLiteral("Treatment_Latedb"),
                 treatmentSearchSql(joins), QStringLiteral("Where 1=1"))
            .setDocumentRows(rows);
    }
    // The treatment browser's list, read in packets by the treatment's key and narrowed to the
    // treatments the session user may see; "TreatmentList1" adds the custom-field columns
    // (:P1 the select list, each value looked up per row; :P2 a derived table joined as Ty,
    // empty; set by AddCalssFieldsEncrToTreatmentListView) before the condition (:P3).
    const auto treatments = [&documents](int macro) {
        ProviderDocumentRows rows = documents(Form::Condition, macro, "Doc_TreatmentStore.Treatment_id", false, true);
        rows.treatmentAlias = QStringLiteral("Doc_TreatmentStore");
        rows.countFrom = QStringLiteral("Doc_TreatmentStore");
        return rows;
    };
    list.add(QStringLiteral("TreatmentList"),
             QString::fromLatin1(kTreatmentListColumns) + QStringLiteral(" FROM ") + TreatmentListTables()
                 + QStringLiteral(" WHERE :P1"),
             QStringLiteral("1=0")) // a refused condition lists nothing rather than every folder
        .setDocumentRows(treatments(1));
    // The assigned-treatments work list: the treatments whose current assignment names the
    // session user or his group (the server writes that test), read in packets by the key.
    list.add(QStringLiteral("Doc_Treatment_Assigned"),
             QStringLiteral("SELECT Doc_TreatmentStore.* FROM ") + kAssignedTreatmentTables + QStringLiteral(" WHERE :P1"), where)
        .setDocumentRows([&] {
            ProviderDocumentRows rows = treatments(1);
            rows.countFrom = kAssignedTreatmentTables;
            rows.assignmentColumn = QStringLiteral("Doc_Assignent.Assignment_Id");
            rows.keysFirst = true;
            rows.assignedKeys = true;
            return rows;
        }());
    list.add(QStringLiteral("TreatmentList1"),
             QString::fromLatin1(kTreatmentListColumns) + QStringLiteral(", :P1 FROM ( ") + TreatmentListTables()
                 + QStringLiteral(" ) left join ( :P2 ) Ty on (Doc_TreatmentStore.Treatment_id = Ty.Treatment_id) WHERE :P3"))
        .setDocumentRows(treatments(3));
}
