// Binds TdocAdmin's generic methods and provider operations to the method table.
#include "appserver/call.h"
#include "server/frame/tdocadmin.h"

void TdocAdmin::registerWith(ServiceRegistry &registry)
{
    const QString c = QStringLiteral("TdocAdmin");
    registry.registerClass<TdocAdmin>(c);
    auto on = [&](const char *method, std::function<void(TdocAdmin &, Call &)> handler) {
        registry.registerMethod<TdocAdmin>(c, QString::fromLatin1(method), std::move(handler));
    };
    on("Get_Next_ID", [](TdocAdmin &o, Call &k) {
        k.setResult(Value::int32(o.Get_Next_ID(k.string(0), k.string(1), k.string(2))));
    });
    on("Get_ServerDate", [](TdocAdmin &o, Call &k) { k.setResult(Value::int32(o.Get_ServerDate())); });
    on("Get_ServerTime", [](TdocAdmin &o, Call &k) { k.setResult(Value::int32(o.Get_ServerTime())); });
    on("DLookup", [](TdocAdmin &o, Call &k) {
        k.setResult(Value::string(o.DLookup(k.string(0), k.string(1), k.string(2))));
    });
    on("DCount", [](TdocAdmin &o, Call &k) { k.setResult(Value::int32(o.DCount(k.string(0), k.string(1)))); });
    on("DSum", [](TdocAdmin &o, Call &k) {
        k.setResult(Value::currency(Currency::fromScaled(o.DSum(k.string(0), k.string(1), k.string(2)))));
    });
    on("Exec", [](TdocAdmin &o, Call &k) { k.setResult(Value::boolean(o.Exec(k.string(0)))); });
    on("DeleteRecord", [](TdocAdmin &o, Call &k) {
        k.setResult(Value::boolean(o.DeleteRecord(k.string(0), k.string(1))));
    });
    on("ErrorMessage", [](TdocAdmin &o, Call &k) { k.setResult(Value::string(o.ErrorMessage())); });
    on("ErrorMessageCode", [](TdocAdmin &o, Call &k) { k.setResult(Value::int32(o.ErrorMessageCode())); });
    on("FreeFileList", [](TdocAdmin &o, Call &k) { k.setResult(Value::boolean(o.FreeFileList(k.int32(0)))); });
    on("GetVersion", [](TdocAdmin &o, Call &k) { k.setResult(Value::string(o.GetVersion())); });
    on("SetProviderParams", [](TdocAdmin &o, Call &k) {
        k.setResult(Value::boolean(o.SetProviderParams(k.string(0), k.string(1))));
    });
    on("SetProviderEncrParams", [](TdocAdmin &o, Call &k) {
        k.setResult(Value::boolean(o.SetProviderEncrParams(k.string(0), k.string(1))));
    });
    on("SetProviderSQL", [](TdocAdmin &o, Call &k) {
        k.setResult(Value::boolean(o.SetProviderSQL(k.string(0), k.string(1), k.string(2))));
    });
    on("SetProviderSQLEncr", [](TdocAdmin &o, Call &k) {
        k.setResult(Value::boolean(o.SetProviderSQLEncr(k.string(0), k.string(1), k.string(2))));
    });
    on("RefreshProvider", [](TdocAdmin &o, Call &k) { k.setResult(Value::boolean(o.RefreshProvider(k.string(0)))); });
    on("CloseProvider", [](TdocAdmin &o, Call &k) { k.setResult(Value::boolean(o.CloseProvider(k.string(0)))); });
    on("Provider_Open", [](TdocAdmin &o, Call &k) { k.setResult(Value::bytes(o.Provider_Open(k.string(0)))); });
    on("Provider_ApplyUpdates", [](TdocAdmin &o, Call &k) {
        int errors = 0;
        const QByteArray answer = o.Provider_ApplyUpdates(k.string(0), k.bytes(1), k.int32(2), &errors);
        k.setOut(3, Value::int32(errors));
        k.setResult(Value::bytes(answer));
    });
    on("Provider_Refresh", [](TdocAdmin &o, Call &k) { k.setResult(Value::bytes(o.Provider_Refresh(k.string(0)))); });
    on("Provider_Close", [](TdocAdmin &o, Call &k) { k.setResult(Value::boolean(o.Provider_Close(k.string(0)))); });
}
