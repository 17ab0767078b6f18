// Binds TdocAdmin's generic methods and provider operations to the method table.
#include "appserver/call.h"
#include "appserver/codings.h"
#include "core/errors.h"
#include "core/logfile.h"
#include "server/frame/barcodeserial.h"
#include "server/frame/tdocadmin.h"

namespace {

// The string arguments of a call, decoded, by the table's parameter names.
struct DecodedArgs
{
    // Valid only while the call runs: args refers to it and is handed to the body directly.
    const Call &k;
    // One entry per argument, in the table's order.
    QStringList list;
    QString operator()(const char *name) const { return list.at(k.param(name, ValueKind::String)); }
};

// Decodes the coded arguments before the body runs.
template <typename F>
void decoded(Call &k, F &&body)
{
    DecodedArgs args{k, {}};
    // Arguments of other kinds leave an empty entry to keep the positions: for string, integer,
    // string the list holds a text, "", a text, and the third parameter is still found at index 2.
    for (int i = 0; i < k.argCount(); ++i)
        args.list.append(k.decl().params[i].kind == ValueKind::String ? decodedArg(k, i) : QString());
    body(args);
}

} // namespace

// Each handler reads its arguments by the parameter names of the method table, calls the object's
// method and sets the result. A name here must therefore match the table's, and so must the kind
// asked for.
void TdocAdmin::registerWith(ServiceRegistry &registry)
{
    const QString c = QStringLiteral("TdocAdmin");
    registry.registerClass<TdocAdmin>(c);
    // Captures the registry and class name by reference, so it serves only during this
    // registration; the handlers themselves capture nothing and can outlive it.
    auto on = [&](const char *method, std::function<void(TdocAdmin &, Call &)> handler) {
        registry.registerMethod<TdocAdmin>(c, QString::fromLatin1(method), std::move(handler));
    };
    on("Get_Next_ID", [](TdocAdmin &o, Call &k) {
        // The body runs before decoded returns, so capturing the call and the object by reference
        // holds.
        decoded(k, [&](const DecodedArgs &a) { k.setResult(Value::int32(o.Get_Next_ID(a("TableName"), a("FieldName"), a("Criteria")))); });
    });
    // The serial is taken as sent, not decoded. A failure answers "" and leaves its reason in the
    // object's ErrorText.
    on("StoreLastBarcodeDocSerial", [](TdocAdmin &o, Call &k) {
        k.setResult(Value::string(StoreLastBarcodeDocSerial(o.conn(), k.string("pSerial"), &o.ErrorText)));
    });
    on("Get_ServerDate", [](TdocAdmin &o, Call &k) { k.setResult(Value::int32(o.Get_ServerDate())); });
    on("Get_ServerTime", [](TdocAdmin &o, Call &k) { k.setResult(Value::int32(o.Get_ServerTime())); });
    on("DLookup", [](TdocAdmin &o, Call &k) {
        decoded(k, [&](const DecodedArgs &a) { k.setResult(Value::string(o.DLookup(a("TableName"), a("FieldName"), a("Criteria")))); });
    });
    on("DCount", [](TdocAdmin &o, Call &k) {
        decoded(k, [&](const DecodedArgs &a) { k.setResult(Value::int32(o.DCount(a("TableName"), a("Criteria")))); });
    });
    on("DSum", [](TdocAdmin &o, Call &k) {
        // DSum answers an already scaled number, which fromScaled takes over as it is; passing it
        // as a plain amount would scale it twice.
        decoded(k, [&](const DecodedArgs &a) { k.setResult(Value::currency(Currency::fromScaled(o.DSum(a("TableName"), a("FieldName"), a("Criteria"))))); });
    });
    on("Exec", [](TdocAdmin &o, Call &k) {
        decoded(k, [&](const DecodedArgs &a) { k.setResult(Value::boolean(o.Exec(a("Ps")))); });
    });
    on("DeleteRecord", [](TdocAdmin &o, Call &k) {
        decoded(k, [&](const DecodedArgs &a) { k.setResult(Value::boolean(o.DeleteRecord(a("TableName"), a("Criteria")))); });
    });
    on("ErrorMessage", [](TdocAdmin &o, Call &k) { k.setResult(Value::string(o.ErrorMessage())); });
    on("ErrorMessageCode", [](TdocAdmin &o, Call &k) { k.setResult(Value::int32(o.ErrorMessageCode())); });
    on("FreeFileList", [](TdocAdmin &o, Call &k) { k.setResult(Value::boolean(o.FreeFileList(k.int32("Index")))); });
    on("GetVersion", [](TdocAdmin &o, Call &k) { k.setResult(Value::string(o.GetVersion())); });
    on("SetProviderParams", [](TdocAdmin &o, Call &k) {
        decoded(k, [&](const DecodedArgs &a) { k.setResult(Value::boolean(o.SetProviderParams(a("pProviderName"), a("pParams")))); });
    });
    // Decoded here just like SetProviderParams; what sets the two apart is left to the object's
    // methods.
    on("SetProviderEncrParams", [](TdocAdmin &o, Call &k) {
        decoded(k, [&](const DecodedArgs &a) { k.setResult(Value::boolean(o.SetProviderEncrParams(a("pProviderName"), a("pParams")))); });
    });
    on("SetProviderSQL", [](TdocAdmin &o, Call &k) {
        decoded(k, [&](const DecodedArgs &a) { k.setResult(Value::boolean(o.SetProviderSQL(a("pProviderName"), a("pSQL"), a("pParams")))); });
    });
    on("SetProviderSQLEncr", [](TdocAdmin &o, Call &k) {
        decoded(k, [&](const DecodedArgs &a) { k.setResult(Value::boolean(o.SetProviderSQLEncr(a("pProviderName"), a("pSQL"), a("Cri")))); });
    });
    on("RefreshProvider", [](TdocAdmin &o, Call &k) {
        decoded(k, [&](const DecodedArgs &a) { k.setResult(Value::boolean(o.RefreshProvider(a("pProviderName")))); });
    });
    on("CloseProvider", [](TdocAdmin &o, Call &k) {
        decoded(k, [&](const DecodedArgs &a) { k.setResult(Value::boolean(o.CloseProvider(a("pProviderName")))); });
    });
    // From here the provider's name is read with k.string, as sent, whereas the Set, Refresh and
    // Close methods above decode theirs.
    on("Provider_Open", [](TdocAdmin &o, Call &k) { k.setResult(Value::bytes(o.Provider_Open(k.string("pProviderName")))); });
    on("Provider_ApplyUpdates", [](TdocAdmin &o, Call &k) {
        int errors = 0;
        // Kept in a local because the call also fills errors, which must be known before
        // ErrorCount is set.
        const QByteArray answer = o.Provider_ApplyUpdates(k.string("pProviderName"), k.bytes("Delta"), k.int32("MaxErrors"), &errors);
        k.setOut("ErrorCount", Value::int32(errors));
        k.setResult(Value::bytes(answer));
    });
    on("Provider_Refresh", [](TdocAdmin &o, Call &k) { k.setResult(Value::bytes(o.Provider_Refresh(k.string("pProviderName")))); });
    on("Provider_Close", [](TdocAdmin &o, Call &k) { k.setResult(Value::boolean(o.Provider_Close(k.string("pProviderName")))); });
    // The paged methods go through the same binder, so they are registered for the same class.
    bindPagedProviderMethods(on);
}

// Provider_OpenPaged takes a provider's name and an order and hands out an instance number;
// fetching, counting, applying and closing then take that number instead of the name.
void TdocAdmin::bindPagedProviderMethods(const Binder &on)
{
    on("Provider_OpenPaged", [](TdocAdmin &o, Call &k) {
        int instance = 0;
        // Starts false, so an open that leaves it untouched tells the client there is nothing
        // further to fetch.
        bool more = false;
        const QByteArray packet = o.Provider_OpenPaged(k.string("pProviderName"), k.string("pOrder"), &instance, &more);
        k.setOut("Instance", Value::int32(instance));
        k.setOut("More", Value::boolean(more));
        k.setResult(Value::bytes(packet));
    });
    // Carries only the instance: the position in the list is not among the arguments, so the
    // server's side has to keep it between calls.
    on("Provider_FetchPacket", [](TdocAdmin &o, Call &k) {
        bool more = false;
        const QByteArray packet = o.Provider_FetchPacket(k.int32("Instance"), &more);
        k.setOut("More", Value::boolean(more));
        k.setResult(Value::bytes(packet));
    });
    on("Provider_RecordCount", [](TdocAdmin &o, Call &k) { k.setResult(Value::int32(o.Provider_RecordCount(k.int32("Instance")))); });
    // The counterpart of Provider_ApplyUpdates for an open instance, with the same two answers:
    // the packet as result and ErrorCount beside it.
    on("Provider_ApplyPaged", [](TdocAdmin &o, Call &k) {
        int errors = 0;
        const QByteArray answer = o.Provider_ApplyPaged(k.int32("Instance"), k.bytes("Delta"), k.int32("MaxErrors"), &errors);
        k.setOut("ErrorCount", Value::int32(errors));
        k.setResult(Value::bytes(answer));
    });
    on("Provider_ClosePaged", [](TdocAdmin &o, Call &k) { k.setResult(Value::boolean(o.Provider_ClosePaged(k.int32("Instance")))); });
}
