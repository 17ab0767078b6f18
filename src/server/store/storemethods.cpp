// Binds the document store's methods to TdocAdmin's entries of the method table.
#include "appserver/call.h"
#include "appserver/codings.h"
#include "core/errors.h"
#include "core/logfile.h"
#include "server/frame/tdocadmin.h"
#include "server/store/docstore.h"
#include "server/store/storecallargs.h"

using StoreCallArgs::streamResult;
using StoreCallArgs::uploadOf;

namespace {

QString arg(Call &k, int i)
{
    return decodedArg(k, i);
}

} // namespace

void DocStore::registerWith(ServiceRegistry &registry)
{
    const QString c = QStringLiteral("TdocAdmin");
    auto on = [&](const char *method, std::function<void(DocStore &, TdocAdmin &, Call &)> handler) {
        registry.registerMethod<TdocAdmin>(c, QString::fromLatin1(method), [h = std::move(handler)](TdocAdmin &o, Call &k) {
            DocStore &store = DocStore::of(o);
            try {
                h(store, o, k);
            } catch (const std::exception &e) { // a coding that does not decode
                o.ErrorText = errorMessage(e);
                AddToLog(k.decl().qualifiedName() + QStringLiteral(": ") + o.ErrorText);
                const ValueKind kind = k.decl().result;
                k.setResult(kind == ValueKind::Boolean ? Value::boolean(false)
                            : kind == ValueKind::Int32 ? Value::int32(0)
                            : kind == ValueKind::Stream ? Value::stream(nullptr)
                                                        : Value::string(QString()));
            }
        });
    };

    // Upload and storage.
    on("DocExists", [](DocStore &s, TdocAdmin &, Call &k) {
        QString name = k.string(1);
        int docId = 0;
        QString path;
        const bool found = s.DocExists(k.int32(0), name, docId, path, k.int32(4));
        k.setOut(1, Value::string(name));
        k.setOut(2, Value::int32(docId));
        k.setOut(3, Value::string(path));
        k.setResult(Value::boolean(found));
    });
    on("DocAddNew", [](DocStore &s, TdocAdmin &, Call &k) {
        StoreUpload u = uploadOf(k, 7, 8);
        k.setResult(Value::int32(s.DocAddNew(k.string(0), k.string(1), k.currency(2), k.int32(3), k.int32(4), k.int32(5),
                                             k.int32(6), u)));
    });

    // Folders.
    on("FolderAdd", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::int32(s.FolderAdd(k.int32(0), k.string(1), k.string(2), k.int32(3))));
    });
    on("FolderEdit", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.FolderEdit(k.int32(0), k.string(1), k.string(2), k.int32(3))));
    });
    on("FolderMove", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.FolderMove(k.int32(0), k.int32(1), k.int32(2), k.int32(3))));
    });
    on("FolderDelete", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.FolderDelete(k.int32(0), k.int32(1))));
    });
    on("FolderLock", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.FolderLock(k.int32(0), k.int32(1))));
    });
    on("FolderUnlock", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.FolderUnlock(k.int32(0), k.int32(1))));
    });
    on("FolderFullPath", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::string(s.FolderFullPath(k.int32(0), k.string(1))));
    });
    on("FolderChildren", [](DocStore &s, TdocAdmin &, Call &k) { k.setResult(Value::string(s.FolderChildren(k.int32(0)))); });
    on("FolderTotalDocSize", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::string(s.FolderTotalDocSize(k.int32(0), k.int32(1))));
    });
    on("FolderAllTotalDocSize", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::string(s.FolderAllTotalDocSize(k.int32(0), k.int32(1))));
    });

    // Copy-out and preview.
    on("DocCopyOut", [](DocStore &s, TdocAdmin &, Call &k) {
        int fi = -1;
        const auto f = s.DocCopyOut(k.int32(0), k.int32(1), k.int32(2), k.string(3), fi);
        streamResult(k, f, 4, fi);
    });
    on("DocCopyOutForPreview", [](DocStore &s, TdocAdmin &, Call &k) {
        int fi = -1;
        const auto f = s.DocCopyOutForPreview(k.int32(0), k.int32(1), k.int32(2), k.string(3), fi);
        streamResult(k, f, 4, fi);
    });
    on("DocCopyOutForPreview_2", [](DocStore &s, TdocAdmin &, Call &k) {
        int fi = -1;
        const auto f = s.DocCopyOutForPreview_2(k.int32(0), k.string(1), fi);
        streamResult(k, f, 2, fi);
    });
    on("DocCopyOutForPreview_3", [](DocStore &s, TdocAdmin &, Call &k) {
        int fi = -1;
        const auto f = s.DocCopyOutForPreview_3(k.int32(0), arg(k, 1), arg(k, 2), arg(k, 3), k.string(4), fi);
        streamResult(k, f, 5, fi);
    });
    on("DocCopyOutForPreview_4", [](DocStore &s, TdocAdmin &, Call &k) {
        int fi = -1;
        const auto f = s.DocCopyOutForPreview_4(k.int32(0), k.int32(1), k.string(2), k.string(3), k.string(4), fi);
        streamResult(k, f, 5, fi);
    });

    // Check-in, undo check-out, locks.
    on("DocCheckIn", [](DocStore &s, TdocAdmin &, Call &k) {
        StoreUpload u = uploadOf(k, 6, 8);
        k.setResult(Value::boolean(s.DocCheckIn(k.currency(0), k.int32(1), k.int32(2), k.int32(3), k.int32(4), k.int32(5), u,
                                                k.string(7))));
    });
    on("DocCheckIn_2", [](DocStore &s, TdocAdmin &, Call &k) {
        StoreUpload u = uploadOf(k, 2, 3);
        k.setResult(Value::string(s.DocCheckIn_2(k.int32(0), arg(k, 1), u)));
    });
    on("DocCheckIn_3", [](DocStore &s, TdocAdmin &, Call &k) {
        StoreUpload u = uploadOf(k, 4, 5);
        k.setResult(Value::string(s.DocCheckIn_3(k.int32(0), k.string(1), k.string(2), k.string(3), u, k.string(6))));
    });
    on("DocCheckIn_4", [](DocStore &s, TdocAdmin &, Call &k) {
        StoreUpload u = uploadOf(k, 4, 5);
        k.setResult(Value::string(s.DocCheckIn_4(k.int32(0), k.int32(1), k.string(2), k.string(3), u, k.string(6))));
    });
    on("DocUndoCheckout", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.DocUndoCheckout(k.int32(0), k.int32(1), k.int32(2))));
    });
    on("DocLock", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.DocLock(k.int32(0), k.int32(1), k.int32(2))));
    });
    on("DocUnLock", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.DocUnLock(k.int32(0), k.int32(1), k.int32(2))));
    });

    // Move and delete.
    on("DocMove", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.DocMove(k.int32(0), k.int32(1), k.int32(2), k.int32(3))));
    });
    on("DocDelete", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.DocDelete(k.int32(0), k.int32(1), k.int32(2))));
    });
    on("DocDelete_4", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.DocDelete_4(k.int32(0), k.int32(1), k.string(2), k.string(3), k.string(6))));
    });

    // Treatments.
    on("TreatmentLock", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.TreatmentLock(k.currency(0), k.int32(1))));
    });
    on("TreatmentUnLock", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.TreatmentUnLock(k.currency(0), k.int32(1))));
    });
    on("TreatmentMove", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.TreatmentMove(k.currency(0), k.int32(1), k.int32(2), k.int32(3))));
    });
    on("TreatmentDelete", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.TreatmentDelete(k.currency(0), k.int32(1))));
    });
}
