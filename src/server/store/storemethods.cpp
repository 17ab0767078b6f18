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

// For the entries whose text arguments go through decodedArg: DocCopyOutForPreview_3 and
// DocCheckIn_2. The other handlers read theirs with k.string, so the two readers are not
// interchangeable.
QString arg(Call &k, const char *name)
{
    return decodedArg(k, name);
}

} // namespace

// Only stores handlers; no store method runs until a call arrives. Each handler reads its
// arguments by name, calls one DocStore method and sets the result. The C++ compiler checks
// neither the name strings nor the order of arguments of equal type, so compare both with the
// DocStore declaration when changing a line.
void DocStore::registerWith(ServiceRegistry &registry)
{
    const QString c = QStringLiteral("TdocAdmin");
    // The handler is moved into the registered lambda because it must outlive this function. The
    // DocStore is looked up from the TdocAdmin object at every call, so no store is bound at
    // registration.
    auto on = [&](const char *method, std::function<void(DocStore &, TdocAdmin &, Call &)> handler) {
        registry.registerMethod<TdocAdmin>(c, QString::fromLatin1(method), [h = std::move(handler)](TdocAdmin &o, Call &k) {
            h(DocStore::of(o), o, k);
        });
    };

    // Upload and storage.
    on("DocExists", [](DocStore &s, TdocAdmin &, Call &k) {
        // FileName travels both ways: the local copy is passed by reference and sent back below
        // with whatever DocExists left in it.
        QString name = k.string("FileName");
        int docId = 0;
        QString path;
        const bool found = s.DocExists(k.int32("pDoc_CRC"), name, docId, path, k.int32("PuserID"));
        // The out parameters are set whether or not the document was found; pDoc_id stays 0 and
        // pPath empty unless DocExists changed them.
        k.setOut("FileName", Value::string(name));
        k.setOut("pDoc_id", Value::int32(docId));
        k.setOut("pPath", Value::string(path));
        k.setResult(Value::boolean(found));
    });
    on("DocAddNew", [](DocStore &s, TdocAdmin &, Call &k) {
        // The upload's callbacks hold k by reference, so u must not be kept beyond this handler.
        StoreUpload u = uploadOf(k, "pFileData", "pCallBack");
        // Here the size goes before the CRC, while DocCheckIn takes the CRC first; both are int32,
        // so a swap would compile. The treatment id is read as currency, as in every handler that
        // takes one.
        k.setResult(Value::int32(s.DocAddNew(k.string("pDocName"), k.string("pDocPath"), k.currency("treatment_ID"), k.int32("pFolder_id"), k.int32("pDocSize"), k.int32("pDocCRC"),
                                             k.int32("pUser_ID"), u)));
    });

    // Folders.
    on("FolderAdd", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::int32(s.FolderAdd(k.int32("pParent_id"), k.string("pFolderName"), k.string("strUserList"), k.int32("pUser_ID"))));
    });
    on("FolderEdit", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.FolderEdit(k.int32("pFolder_id"), k.string("pFolderName"), k.string("strUserList"), k.int32("pUser_ID"))));
    });
    on("FolderMove", [](DocStore &s, TdocAdmin &, Call &k) {
        // The new parent goes before the old one, the reverse of DocMove and TreatmentMove.
        k.setResult(Value::boolean(s.FolderMove(k.int32("pFolder_id"), k.int32("pNewParent_id"), k.int32("pOldParent"), k.int32("pUser_ID"))));
    });
    on("FolderDelete", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.FolderDelete(k.int32("pFolder_id"), k.int32("pUser_ID"))));
    });
    on("FolderLock", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.FolderLock(k.int32("pFolder_id"), k.int32("pUser_ID"))));
    });
    on("FolderUnlock", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.FolderUnlock(k.int32("pFolder_id"), k.int32("pUser_ID"))));
    });
    on("FolderFullPath", [](DocStore &s, TdocAdmin &, Call &k) {
        // No user id is passed here or in FolderChildren, so neither store method learns from its
        // arguments who asks.
        k.setResult(Value::string(s.FolderFullPath(k.int32("pFolder_id"), k.string("pDelimiter"))));
    });
    on("FolderChildren", [](DocStore &s, TdocAdmin &, Call &k) { k.setResult(Value::string(s.FolderChildren(k.int32("pFolder_id")))); });
    on("FolderTotalDocSize", [](DocStore &s, TdocAdmin &, Call &k) {
        // The total is sent as text, so the range of an int32 does not limit it here.
        k.setResult(Value::string(s.FolderTotalDocSize(k.int32("pFolder_id"), k.int32("pUser_ID"))));
    });
    on("FolderAllTotalDocSize", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::string(s.FolderAllTotalDocSize(k.int32("pFolder_id"), k.int32("pUser_ID"))));
    });

    // Copy-out and preview.
    on("DocCopyOut", [](DocStore &s, TdocAdmin &, Call &k) {
        // The store method sets fi by reference. The stream is taken in a statement of its own, so
        // fi has its final value when streamResult reads it; without a file, FIndex is not set at
        // all and the -1 is not sent.
        int fi = -1;
        const auto f = s.DocCopyOut(k.int32("pFolder_id"), k.int32("pDoc_id"), k.int32("pUser_ID"), k.string("CheckPath"), fi);
        streamResult(k, f, "FIndex", fi);
    });
    on("DocCopyOutForPreview", [](DocStore &s, TdocAdmin &, Call &k) {
        int fi = -1;
        const auto f = s.DocCopyOutForPreview(k.int32("pFolder_id"), k.int32("pDoc_id"), k.int32("pUser_ID"), k.string("CheckPath"), fi);
        streamResult(k, f, "FIndex", fi);
    });
    on("DocCopyOutForPreview_2", [](DocStore &s, TdocAdmin &, Call &k) {
        int fi = -1;
        // Takes no folder, document or table argument, just the user and CheckPath.
        const auto f = s.DocCopyOutForPreview_2(k.int32("pUser_ID"), k.string("CheckPath"), fi);
        streamResult(k, f, "FIndex", fi);
    });
    on("DocCopyOutForPreview_3", [](DocStore &s, TdocAdmin &, Call &k) {
        int fi = -1;
        // Table, field and FCRI go through decodedArg, but CheckPath is read with k.string.
        const auto f = s.DocCopyOutForPreview_3(k.int32("pUser_ID"), arg(k, "pTableName"), arg(k, "pFieldName"), arg(k, "FCRI"), k.string("CheckPath"), fi);
        streamResult(k, f, "FIndex", fi);
    });
    on("DocCopyOutForPreview_4", [](DocStore &s, TdocAdmin &, Call &k) {
        int fi = -1;
        // PAutoNo takes the place of FCRI in the variant above and comes first, before the user
        // id; table and field are read with k.string here.
        const auto f = s.DocCopyOutForPreview_4(k.int32("PAutoNo"), k.int32("pUser_ID"), k.string("pTableName"), k.string("pFieldName"), k.string("CheckPath"), fi);
        streamResult(k, f, "FIndex", fi);
    });

    // Check-in, undo check-out, locks.
    on("DocCheckIn", [](DocStore &s, TdocAdmin &, Call &k) {
        StoreUpload u = uploadOf(k, "pFileData", "pCallBack");
        // The CRC goes before the size, the reverse of DocAddNew.
        k.setResult(Value::boolean(s.DocCheckIn(k.currency("treatment_ID"), k.int32("pFolder_id"), k.int32("pDoc_id"), k.int32("pDocCRC"), k.int32("pDocSize"), k.int32("pUser_ID"), u,
                                                k.string("pRemark"))));
    });
    // The numbered check-ins answer a string where DocCheckIn answers a boolean. This one reads
    // its table name through decodedArg and passes no field or row argument.
    on("DocCheckIn_2", [](DocStore &s, TdocAdmin &, Call &k) {
        StoreUpload u = uploadOf(k, "pFileData", "pCallBack");
        k.setResult(Value::string(s.DocCheckIn_2(k.int32("pUser_ID"), arg(k, "pTableName"), u)));
    });
    on("DocCheckIn_3", [](DocStore &s, TdocAdmin &, Call &k) {
        StoreUpload u = uploadOf(k, "pFileData", "pCallBack");
        // The upload stands between FCRI and ProvName in the argument list; DocCheckIn_4 keeps
        // that place but takes PAutoNo first instead of FCRI.
        k.setResult(Value::string(s.DocCheckIn_3(k.int32("pUser_ID"), k.string("pTableName"), k.string("pFieldName"), k.string("FCRI"), u, k.string("ProvName"))));
    });
    on("DocCheckIn_4", [](DocStore &s, TdocAdmin &, Call &k) {
        StoreUpload u = uploadOf(k, "pFileData", "pCallBack");
        k.setResult(Value::string(s.DocCheckIn_4(k.int32("PAutoNo"), k.int32("pUser_ID"), k.string("pTableName"), k.string("pFieldName"), u, k.string("ProvName"))));
    });
    on("DocUndoCheckout", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.DocUndoCheckout(k.int32("pFolder_id"), k.int32("pDoc_id"), k.int32("pUser_ID"))));
    });
    on("DocLock", [](DocStore &s, TdocAdmin &, Call &k) {
        // The lock, unlock and undo methods take the folder before the document, whereas DocMove
        // and DocDelete take the document first.
        k.setResult(Value::boolean(s.DocLock(k.int32("pFolder_id"), k.int32("pDoc_id"), k.int32("pUser_ID"))));
    });
    on("DocUnLock", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.DocUnLock(k.int32("pFolder_id"), k.int32("pDoc_id"), k.int32("pUser_ID"))));
    });

    // Move and delete.
    on("DocMove", [](DocStore &s, TdocAdmin &, Call &k) {
        // Document, old folder, new folder: three int32 values in a row, so a wrong order would go
        // unnoticed by the compiler.
        k.setResult(Value::boolean(s.DocMove(k.int32("pDoc_id"), k.int32("POldFolder_ID"), k.int32("PNewFolder_Id"), k.int32("pUser_ID"))));
    });
    on("DocDelete", [](DocStore &s, TdocAdmin &, Call &k) {
        // The document goes before the folder here, unlike in DocLock.
        k.setResult(Value::boolean(s.DocDelete(k.int32("pDoc_id"), k.int32("pFolder_id"), k.int32("pUser_ID"))));
    });
    on("DocDelete_4", [](DocStore &s, TdocAdmin &, Call &k) {
        // Addresses its target with the same PAutoNo, table, field and ProvName arguments as
        // DocCheckIn_4.
        k.setResult(Value::boolean(s.DocDelete_4(k.int32("PAutoNo"), k.int32("pUser_ID"), k.string("pTableName"), k.string("pFieldName"), k.string("ProvName"))));
    });

    // Treatments.
    on("TreatmentLock", [](DocStore &s, TdocAdmin &, Call &k) {
        // The treatment id has three spellings: pTreatment_id for the locks, pTreatmentID for move
        // and delete, treatment_ID for the uploads. Copying a line from one group to another needs
        // the name changed too.
        k.setResult(Value::boolean(s.TreatmentLock(k.currency("pTreatment_id"), k.int32("pUser_ID"))));
    });
    on("TreatmentUnLock", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.TreatmentUnLock(k.currency("pTreatment_id"), k.int32("pUser_ID"))));
    });
    on("TreatmentMove", [](DocStore &s, TdocAdmin &, Call &k) {
        // Old folder before new, as in DocMove; only the id differs in type, being currency.
        k.setResult(Value::boolean(s.TreatmentMove(k.currency("pTreatmentID"), k.int32("POldFolder_ID"), k.int32("PNewFolder_Id"), k.int32("pUser_ID"))));
    });
    on("TreatmentDelete", [](DocStore &s, TdocAdmin &, Call &k) {
        k.setResult(Value::boolean(s.TreatmentDelete(k.currency("pTreatmentID"), k.int32("pUser_ID"))));
    });
}
