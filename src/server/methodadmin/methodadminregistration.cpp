// Binds TMethodAdmin's methods and TdocAdmin's object-table methods to the method table. DDL and
// maintenance need the session user's CanEditPerm; an argument naming the acting user must be
// the session user (0 stands for him).
#include "appserver/call.h"
#include "appserver/codings.h"
#include "appserver/session.h"
#include "core/errors.h"
#include "core/logfile.h"
#include "server/methodadmin/tmethodadmin.h"
#include "server/store/docstore.h"
#include "server/store/storecallargs.h"

#include <QJsonValue>

using StoreCallArgs::streamResult;
using StoreCallArgs::uploadOf;

namespace {

// Looks the callback parameter up once and keeps its index for the steps that follow. The returned
// function holds k by reference, so it must not outlive the call; the handlers below pass it to a
// service that lives inside that call.
ObjectTableService::Progress progressOf(Call &k, const char *name)
{
    const int i = k.param(name, ValueKind::Callback);
    return [&k, i](qint64 n) { k.callback(i, n); };
}

// The text counterpart of progressOf: the text goes out as a JSON string, not as a number. It too
// holds k by reference, so RepairDB and FixAutoEmpty may use it while they run but must not store
// it.
TMethodAdmin::Report reportOf(Call &k, const char *name)
{
    const int i = k.param(name, ValueKind::Callback);
    return [&k, i](const QString &text) { k.callback(i, QJsonValue(text)); };
}

// The object-table service on the instance's connection.
template <typename F>
auto withService(TdocAdmin &o, ObjectTableService::Flavour flavour, int userId, F &&f)
{
    // The service is a local object, gone when f returns, so f must hand back a value and no
    // pointer or reference into the service.
    ObjectTableService service(o.conn(), flavour, userId);
    return f(service);
}

// GetTableSchema's design file (none when path is empty or unreadable) as the result, its
// index in the file list as out parameter FIndex.
void schemaFileResult(TdocAdmin &o, Call &k, int user, const QString &path)
{
    // Neither of the two early returns refuses or leaves a message: the result and FIndex simply
    // stay unset.
    if (path.isEmpty())
        return;
    // A shared_ptr because the same open file goes to two places, the instance's file list and the
    // result stream.
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return;
    // Set after the open has succeeded, so the caller does not get an index for a file that could
    // not be read. The entry also records the acting user.
    k.setOut("FIndex", Value::int32(o.addFile(TFileList{0, 0, user, file})));
    k.setResult(Value::stream(file));
}

} // namespace

// Fills the registry with one small handler per client method. A typical handler reads its
// arguments from the Call by name, runs a method of the instance, of an ObjectTableService or of
// the DocStore bound to it, and answers with setResult or setOut. The quoted names are what gets
// registered and read, so they must keep their exact spelling even where the C++ method behind
// them is called something else.
void TMethodAdmin::registerWith(ServiceRegistry &registry)
{
    using F = ObjectTableService::Flavour;
    const QString c = QStringLiteral("TMethodAdmin");
    registry.registerClass<TMethodAdmin>(c);
    // Captures c and registry by reference, which holds because on is used only while this
    // function runs. The handlers themselves are kept by the registry, so they must not capture
    // locals by reference.
    auto on = [&](const char *method, std::function<void(TMethodAdmin &, Call &)> handler) {
        registry.registerMethod<TMethodAdmin>(c, QString::fromLatin1(method), std::move(handler));
    };
    // The frame's generic methods (plain arguments here).
    on("Get_Next_ID", [](TMethodAdmin &o, Call &k) { k.setResult(Value::int32(o.Get_Next_ID(k.string("TableName"), k.string("FieldName"), k.string("Criteria")))); });
    on("ErrorMessage", [](TMethodAdmin &o, Call &k) { k.setResult(Value::string(o.ErrorMessage())); });
    on("ErrorMessageCode", [](TMethodAdmin &o, Call &k) { k.setResult(Value::int32(o.ErrorMessageCode())); });
    on("GetVersion", [](TMethodAdmin &o, Call &k) { k.setResult(Value::string(o.GetVersion())); });
    on("FreeFileList", [](TMethodAdmin &o, Call &k) { k.setResult(Value::boolean(o.FreeFileList(k.int32("Index")))); });
    on("SetProviderParams", [](TMethodAdmin &o, Call &k) { k.setResult(Value::boolean(o.SetProviderParams(k.string("pProviderName"), k.string("pParams")))); });
    on("SetProviderSQL", [](TMethodAdmin &o, Call &k) { k.setResult(Value::boolean(o.SetProviderSQL(k.string("pProviderName"), k.string("pSQL"), k.string("pParams")))); });
    // These arguments go through decodedArg, as do those of RefreshProvider and Exec, while
    // SetProviderSQL above takes its arguments as plain strings. The client has to encode them
    // accordingly.
    on("SetProviderSQLEncr", [](TMethodAdmin &o, Call &k) {
        k.setResult(Value::boolean(o.SetProviderSQLEncr(decodedArg(k, "pProviderName"), decodedArg(k, "pSQL"), decodedArg(k, "CRI"))));
    });
    on("RefreshProvider", [](TMethodAdmin &o, Call &k) { k.setResult(Value::boolean(o.RefreshProvider(decodedArg(k, "pProviderName")))); });
    on("CloseProvider", [](TMethodAdmin &o, Call &k) { k.setResult(Value::boolean(o.CloseProvider(k.string("pProviderName")))); });
    on("DLookup", [](TMethodAdmin &o, Call &k) { k.setResult(Value::string(o.DLookup(k.string("TableName"), k.string("FieldName"), k.string("Criteria")))); });
    on("DCount", [](TMethodAdmin &o, Call &k) { k.setResult(Value::int32(o.DCount(k.string("TableName"), k.string("Criteria")))); });
    on("DeleteRecord", [](TMethodAdmin &o, Call &k) { k.setResult(Value::boolean(o.DeleteRecord(k.string("TableName"), k.string("Criteria")))); });
    on("Exec", [](TMethodAdmin &o, Call &k) { k.setResult(Value::boolean(o.Exec(decodedArg(k, "Ps")))); });
    on("CheckIfTableExist", [](TMethodAdmin &o, Call &k) { k.setResult(Value::boolean(o.CheckIfTableExist(k.string("TableName")))); });
    on("GetList", [](TMethodAdmin &o, Call &k) {
        QString list;
        // GetList must run first, since it fills list; the out parameter is then set whatever the
        // result is.
        k.setResult(Value::boolean(o.GetList(k.int32("pList_id"), &list)));
        k.setOut("List", Value::string(list));
    });
    on("DeleteVlaueLists", [](TMethodAdmin &o, Call &k) {
        // pUser_ID is read only to check the caller, as the delete itself takes no user.
        // CanEditPerm is not asked for here: the deletes run under the session's own SQL policy.
        if (ActingUser(o, k.int32("pUser_ID")) < 0)
            return k.setResult(Value::boolean(false));
        k.setResult(Value::boolean(o.DeleteVlaueLists(k.int32("pList_id"), k.string("ProvName"))));
    });
    // Records nothing: the data-entry screen's audit rows are written by the server itself.
    on("UpdateLogUser", [](TMethodAdmin &, Call &) {});
    for (const char *op : {"Provider_Open", "Provider_Refresh", "Provider_Close"}) {
        const QString name = QString::fromLatin1(op);
        // The three operations share one handler body that branches on name. name is captured by
        // value because the loop variable is gone by the time a call arrives. Open and refresh
        // answer with bytes, close with a boolean.
        on(op, [name](TMethodAdmin &o, Call &k) {
            if (name == u"Provider_Open")
                k.setResult(Value::bytes(o.Provider_Open(k.string("pProviderName"))));
            else if (name == u"Provider_Refresh")
                k.setResult(Value::bytes(o.Provider_Refresh(k.string("pProviderName"))));
            else
                k.setResult(Value::boolean(o.Provider_Close(k.string("pProviderName"))));
        });
    }
    on("Provider_ApplyUpdates", [](TMethodAdmin &o, Call &k) {
        int errors = 0;
        // The answer is kept in a variable so that errors is filled before ErrorCount is set from
        // it.
        const QByteArray answer = o.Provider_ApplyUpdates(k.string("pProviderName"), k.bytes("Delta"), k.int32("MaxErrors"), &errors);
        k.setOut("ErrorCount", Value::int32(errors));
        k.setResult(Value::bytes(answer));
    });
    // The frame hands its paged-provider handlers, written for TdocAdmin, to this adapter, which
    // registers them under TMethodAdmin. Passing o on works because TMethodAdmin derives from
    // TdocAdmin; handler is copied into the new lambda, which is kept beyond this call.
    TdocAdmin::bindPagedProviderMethods([&](const char *method, std::function<void(TdocAdmin &, Call &)> handler) {
        on(method, [handler](TMethodAdmin &o, Call &k) { handler(o, k); });
    });

    // Object tables (no class ids, no audit rows).
    on("CreateTableSchema", [](TMethodAdmin &o, Call &k) {
        if (!mayAdminister(o))
            return k.setResult(Value::boolean(false));
        // There is no user argument here, so the service works as the session user, and class id 0
        // is passed since this method has no Class_ID parameter.
        k.setResult(Value::boolean(withService(o, F::MethodAdmin, o.session().userId(), [&](ObjectTableService &s) {
            return s.CreateTableSchema(k.string("TableName"), 0, k.stream("XMLStream"), progressOf(k, "pCallBack"));
        })));
    });
    on("Update_TableList_Schema", [](TMethodAdmin &o, Call &k) {
        // This method sets no result: a caller without the right gets the exception from
        // mayAdminister, and what the service returns is dropped.
        if (!mayAdminister(o))
            return;
        withService(o, F::MethodAdmin, o.session().userId(), [&](ObjectTableService &s) {
            return s.Update_TableList_Schema(k.string("TableName"), k.string("SchemaFileName"), k.string("ListFields"), k.string("ParentField"), 0);
        });
    });
    on("MigrateTableData", [](TMethodAdmin &o, Call &k) {
        // The acting user is settled first, then the right, and both before the service is built,
        // so a refused call changes no table.
        const int user = ActingUser(o, k.int32("UserID"));
        if (user < 0 || !mayAdminister(o))
            return k.setResult(Value::boolean(false));
        k.setResult(Value::boolean(withService(o, F::MethodAdmin, user, [&](ObjectTableService &s) {
            return s.MigrateTableData(k.string("TableName"), 0, k.string("TableStruct"), k.stream("pFileData"), progressOf(k, "pCallBack"));
        })));
    });
    on("UpgradeImageToArchive", [](TMethodAdmin &o, Call &k) {
        if (!mayAdminister(o))
            return k.setResult(Value::boolean(false));
        k.setResult(Value::boolean(withService(o, F::MethodAdmin, o.session().userId(), [&](ObjectTableService &s) {
            return s.UpgradeImageToArchive(k.string("pTableName"), 0, progressOf(k, "pCallBack"));
        })));
    });
    on("GetTableSchema", [](TMethodAdmin &o, Call &k) {
        const int user = ActingUser(o, k.int32("UserID"));
        if (user < 0)
            return;
        // Reading a design asks for a valid acting user but not for the administration right.
        // nullptr says that no class id is wanted; TdocAdmin's method of this name passes a
        // variable and returns it as Class_ID.
        const QString path = withService(o, F::MethodAdmin, user, [&](ObjectTableService &s) { return s.GetTableSchema(k.string("TableName"), nullptr); });
        schemaFileResult(o, k, user, path);
    });
    on("UpdateTableSchema", [](TMethodAdmin &o, Call &k) {
        // ActingUser serves purely as a check here; the service is given the session's user id,
        // which is the one user that ActingUser lets through.
        if (ActingUser(o, k.int32("UserID")) < 0 || !mayAdminister(o))
            return k.setResult(Value::boolean(false));
        k.setResult(Value::boolean(withService(o, F::MethodAdmin, o.session().userId(), [&](ObjectTableService &s) {
            return s.UpdateTableSchema(k.string("TableName"), 0, k.stream("XMLStream"), k.string("DeletedField"), k.string("FieldNameChange"), progressOf(k, "pCallBack"));
        })));
    });

    // Files of object-table rows: the document store's routines, bound to this instance (its
    // ErrorText and FileList).
    on("DocCheckIn", [](TMethodAdmin &o, Call &k) {
        // The registered name and the store's method name differ in their number: DocCheckIn goes
        // to DocCheckIn_4, which is given PAutoNo, and DocCheckIn_1 goes to DocCheckIn_3, which is
        // given the criteria FCRI instead. Match them by their parameters, not by the suffix.
        const int user = ActingUser(o, k.int32("pUser_ID"));
        if (user < 0)
            return k.setResult(Value::string(QString()));
        StoreUpload u = uploadOf(k, "pFileData", "pCallBack");
        k.setResult(Value::string(DocStore::of(o).DocCheckIn_4(k.int32("PAutoNo"), user, k.string("pTableName"), k.string("pFieldName"), u, k.string("ProvName"))));
    });
    on("DocCheckIn_1", [](TMethodAdmin &o, Call &k) {
        const int user = ActingUser(o, k.int32("pUser_ID"));
        if (user < 0)
            return k.setResult(Value::string(QString()));
        StoreUpload u = uploadOf(k, "pFileData", "pCallBack");
        k.setResult(Value::string(DocStore::of(o).DocCheckIn_3(user, k.string("pTableName"), k.string("pFieldName"), k.string("FCRI"), u, k.string("ProvName"))));
    });
    on("DocCheckIn_2", [](TMethodAdmin &o, Call &k) {
        QString phrase;
        try {
            phrase = decodedArg(k, "pTableName");
        } catch (const std::exception &) {
            // an undecodable phrase is a wrong one
        }
        StoreUpload u = uploadOf(k, "pFileData", "pCallBack");
        k.setResult(Value::string(DocStore::of(o).DocCheckIn_2(k.int32("pUser_ID"), phrase, u)));
    });
    on("DocCopyOutForPreview", [](TMethodAdmin &o, Call &k) {
        const int user = ActingUser(o, k.int32("pUser_ID"));
        int index = -1;
        streamResult(k, user < 0 ? nullptr : DocStore::of(o).DocCopyOutForPreview_4(k.int32("PAutoNo"), user, k.string("pTableName"), k.string("pFieldName"), k.string("CheckPath"), index),
                     "FIndex", index);
    });
    on("DocCopyOutForPreview_1", [](TMethodAdmin &o, Call &k) {
        const int user = ActingUser(o, k.int32("pUser_ID"));
        int index = -1;
        std::shared_ptr<QFile> file;
        // The copy is made in a statement of its own, so index is filled before streamResult reads
        // it. Table, field and criteria are decoded here, while CheckPath is taken as it comes.
        if (user >= 0)
            file = DocStore::of(o).DocCopyOutForPreview_3(user, decodedArg(k, "pTableName"), decodedArg(k, "pFieldName"), decodedArg(k, "FCRI"), k.string("CheckPath"), index);
        streamResult(k, file, "FIndex", index);
    });
    on("DocCopyOutForPreview_2", [](TMethodAdmin &o, Call &k) {
        const int user = ActingUser(o, k.int32("pUser_ID"));
        int index = -1;
        streamResult(k, user < 0 ? nullptr : DocStore::of(o).DocCopyOutForPreview_2(user, k.string("CheckPath"), index), "FIndex", index);
    });
    on("DocDelete", [](TMethodAdmin &o, Call &k) {
        const int user = ActingUser(o, k.int32("pUser_ID"));
        if (user < 0)
            return k.setResult(Value::boolean(false));
        // Deletes by row number, so it goes to the store's _4 method like the check-in and the
        // copy-out that take PAutoNo.
        k.setResult(Value::boolean(DocStore::of(o).DocDelete_4(k.int32("PAutoNo"), user, k.string("pTableName"), k.string("pFieldName"), k.string("ProvName"))));
    });

    // Maintenance.
    on("RepairDB", [](TMethodAdmin &o, Call &k) {
        // RepairDB sets no result, so a caller learns of a failure through an exception. The
        // checks come before reportOf, so a refused call sends no callback.
        if (ActingUser(o, k.int32("pUser_ID")) < 0 || !mayAdminister(o))
            throw AppError(o.ErrorText);
        o.RepairDB(k.boolean("DropPosted"), reportOf(k, "pCallBack"));
    });
    // Answers fixed values without looking at the connection: ISAccess is false whichever engine
    // is in use.
    on("GetConnectionType", [](TMethodAdmin &, Call &k) {
        k.setOut("ISAccess", Value::boolean(false));
        k.setResult(Value::boolean(true));
    });
    on("FixAutoEmpty", [](TMethodAdmin &o, Call &k) {
        // UserID is checked but not passed on, as FixAutoEmpty takes no user.
        if (ActingUser(o, k.int32("UserID")) < 0 || !mayAdminister(o))
            return k.setResult(Value::boolean(false));
        k.setResult(Value::boolean(o.FixAutoEmpty(k.string("TableName"), reportOf(k, "pCallBack"))));
    });
}

namespace {

// Gives TdocAdmin object-table methods of the same names as TMethodAdmin's, but with the flavour
// DocAdmin and with Class_ID taken from the call or returned to it. The two sets are separate
// handlers, so a change to one does not reach its twin and may have to be made in both. Only
// methods are registered here, not the class.
void registerDocAdminObjectTables(ServiceRegistry &registry)
{
    using F = ObjectTableService::Flavour;
    const QString c = QStringLiteral("TdocAdmin");
    auto on = [&](const char *method, std::function<void(TdocAdmin &, Call &)> handler) {
        registry.registerMethod<TdocAdmin>(c, QString::fromLatin1(method), std::move(handler));
    };
    on("CreateTableSchema", [](TdocAdmin &o, Call &k) {
        // Unlike the TMethodAdmin method of this name, this one has a UserID argument, and the
        // service works as the user it resolves to.
        const int user = ActingUser(o, k.int32("UserID"));
        if (user < 0 || !mayAdminister(o))
            return k.setResult(Value::boolean(false));
        k.setResult(Value::boolean(withService(o, F::DocAdmin, user, [&](ObjectTableService &s) {
            return s.CreateTableSchema(k.string("TableName"), k.int32("Class_ID"), k.stream("XMLStream"), progressOf(k, "pCallBack"));
        })));
    });
    on("GetTableSchema", [](TdocAdmin &o, Call &k) {
        const int user = ActingUser(o, k.int32("UserID"));
        if (user < 0)
            return;
        // Starts at 0 and is sent as Class_ID before the file is looked at, so the caller gets a
        // class id even when no design file can be sent.
        int classId = 0;
        const QString path = withService(o, F::DocAdmin, user, [&](ObjectTableService &s) { return s.GetTableSchema(k.string("TableName"), &classId); });
        k.setOut("Class_ID", Value::int32(classId));
        schemaFileResult(o, k, user, path);
    });
    on("MigrateTableData", [](TdocAdmin &o, Call &k) {
        const int user = ActingUser(o, k.int32("UserID"));
        if (user < 0 || !mayAdminister(o))
            return k.setResult(Value::boolean(false));
        k.setResult(Value::boolean(withService(o, F::DocAdmin, user, [&](ObjectTableService &s) {
            return s.MigrateTableData(k.string("TableName"), k.int32("Class_ID"), k.string("TableStruct"), k.stream("pFileData"), progressOf(k, "pCallBack"));
        })));
    });
    on("UpdateTableSchema", [](TdocAdmin &o, Call &k) {
        const int user = ActingUser(o, k.int32("UserID"));
        if (user < 0 || !mayAdminister(o))
            return k.setResult(Value::boolean(false));
        k.setResult(Value::boolean(withService(o, F::DocAdmin, user, [&](ObjectTableService &s) {
            return s.UpdateTableSchema(k.string("TableName"), k.int32("Class_ID"), k.stream("XMLStream"), k.string("DeletedField"), k.string("FieldNameChange"), progressOf(k, "pCallBack"));
        })));
    });
    on("Update_TableList_Schema", [](TdocAdmin &o, Call &k) {
        if (!mayAdminister(o))
            return;
        // Neither this method nor UpgradeImageToArchive has a UserID parameter, so both work as
        // the session user.
        withService(o, F::DocAdmin, o.session().userId(), [&](ObjectTableService &s) {
            return s.Update_TableList_Schema(k.string("TableName"), k.string("SchemaFileName"), k.string("ListFields"), k.string("ParentField"), k.int32("Class_ID"));
        });
    });
    on("UpgradeImageToArchive", [](TdocAdmin &o, Call &k) {
        if (!mayAdminister(o))
            return k.setResult(Value::boolean(false));
        k.setResult(Value::boolean(withService(o, F::DocAdmin, o.session().userId(), [&](ObjectTableService &s) {
            return s.UpgradeImageToArchive(k.string("pTableName"), k.int32("Class_ID"), progressOf(k, "pCallBack"));
        })));
    });
}

} // namespace

void RegisterObjectTableServices(ServiceRegistry &registry)
{
    // Both calls add to the same registry; method names that occur in both are told apart by the
    // class name they are registered with.
    registerDocAdminObjectTables(registry);
    TMethodAdmin::registerWith(registry);
}
