// Binds TdocAdmin's generic methods and provider operations to the method table.
#include "appserver/call.h"
#include "appserver/codings.h"
#include "core/errors.h"
#include "core/logfile.h"
#include "server/frame/tdocadmin.h"

namespace {

// Decodes the coded arguments first; a decoding failure is logged and answered with the
// method's empty result, as every method of the class answers its own failures.
template <typename F>
void decoded(Call &k, const Value &fallback, F &&body)
{
    QStringList args;
    try {
        for (int i = 0; i < k.argCount(); ++i)
            args.append(k.decl().params[i].kind == ValueKind::String ? decodedArg(k, i) : QString());
    } catch (const std::exception &e) {
        AddToLog(k.decl().qualifiedName() + QStringLiteral(": ") + errorMessage(e));
        k.setResult(fallback);
        return;
    }
    body(args);
}

} // namespace

void TdocAdmin::registerWith(ServiceRegistry &registry)
{
    const QString c = QStringLiteral("TdocAdmin");
    registry.registerClass<TdocAdmin>(c);
    auto on = [&](const char *method, std::function<void(TdocAdmin &, Call &)> handler) {
        registry.registerMethod<TdocAdmin>(c, QString::fromLatin1(method), std::move(handler));
    };
    on("Get_Next_ID", [](TdocAdmin &o, Call &k) {
        decoded(k, Value::int32(0), [&](const QStringList &a) { k.setResult(Value::int32(o.Get_Next_ID(a[0], a[1], a[2]))); });
    });
    on("Get_ServerDate", [](TdocAdmin &o, Call &k) { k.setResult(Value::int32(o.Get_ServerDate())); });
    on("Get_ServerTime", [](TdocAdmin &o, Call &k) { k.setResult(Value::int32(o.Get_ServerTime())); });
    on("DLookup", [](TdocAdmin &o, Call &k) {
        decoded(k, Value::string(QString()), [&](const QStringList &a) { k.setResult(Value::string(o.DLookup(a[0], a[1], a[2]))); });
    });
    on("DCount", [](TdocAdmin &o, Call &k) {
        decoded(k, Value::int32(0), [&](const QStringList &a) { k.setResult(Value::int32(o.DCount(a[0], a[1]))); });
    });
    on("DSum", [](TdocAdmin &o, Call &k) {
        decoded(k, Value::currency(Currency{}), [&](const QStringList &a) { k.setResult(Value::currency(Currency::fromScaled(o.DSum(a[0], a[1], a[2])))); });
    });
    on("Exec", [](TdocAdmin &o, Call &k) {
        decoded(k, Value::boolean(false), [&](const QStringList &a) { k.setResult(Value::boolean(o.Exec(a[0]))); });
    });
    on("DeleteRecord", [](TdocAdmin &o, Call &k) {
        decoded(k, Value::boolean(false), [&](const QStringList &a) { k.setResult(Value::boolean(o.DeleteRecord(a[0], a[1]))); });
    });
    on("ErrorMessage", [](TdocAdmin &o, Call &k) { k.setResult(Value::string(o.ErrorMessage())); });
    on("ErrorMessageCode", [](TdocAdmin &o, Call &k) { k.setResult(Value::int32(o.ErrorMessageCode())); });
    on("FreeFileList", [](TdocAdmin &o, Call &k) { k.setResult(Value::boolean(o.FreeFileList(k.int32(0)))); });
    on("GetVersion", [](TdocAdmin &o, Call &k) { k.setResult(Value::string(o.GetVersion())); });
    on("SetProviderParams", [](TdocAdmin &o, Call &k) {
        decoded(k, Value::boolean(false), [&](const QStringList &a) { k.setResult(Value::boolean(o.SetProviderParams(a[0], a[1]))); });
    });
    on("SetProviderEncrParams", [](TdocAdmin &o, Call &k) {
        decoded(k, Value::boolean(false), [&](const QStringList &a) { k.setResult(Value::boolean(o.SetProviderEncrParams(a[0], a[1]))); });
    });
    on("SetProviderSQL", [](TdocAdmin &o, Call &k) {
        decoded(k, Value::boolean(false), [&](const QStringList &a) { k.setResult(Value::boolean(o.SetProviderSQL(a[0], a[1], a[2]))); });
    });
    on("SetProviderSQLEncr", [](TdocAdmin &o, Call &k) {
        decoded(k, Value::boolean(false), [&](const QStringList &a) { k.setResult(Value::boolean(o.SetProviderSQLEncr(a[0], a[1], a[2]))); });
    });
    on("RefreshProvider", [](TdocAdmin &o, Call &k) {
        decoded(k, Value::boolean(false), [&](const QStringList &a) { k.setResult(Value::boolean(o.RefreshProvider(a[0]))); });
    });
    on("CloseProvider", [](TdocAdmin &o, Call &k) {
        decoded(k, Value::boolean(false), [&](const QStringList &a) { k.setResult(Value::boolean(o.CloseProvider(a[0]))); });
    });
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
