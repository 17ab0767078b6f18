// The document store: common checks, upload, copy-out and preview, check-in, locks.
#include "server/store/docstore.h"

#include "appserver/session.h"
#include "core/commontypes.h"
#include "core/compressor.h"
#include "core/logfile.h"
#include "core/refusal.h"
#include "core/treatmentrefusal.h"
#include "core/writefault.h"
#include "db/auditlog.h"
#include "db/clientsqlpolicy.h"
#include "db/enginesql.h"
#include "db/settingsstore.h"
#include "server/context/servercontext.h"
#include "server/frame/tdocadmin.h"
#include "server/security/docvisibility.h"
#include "server/store/docstore_p.h"
#include "server/store/namedstoredfiles.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>

#include <sys/stat.h>

#include <utility>

using namespace StoreSql;

namespace {
// The session keeps its store under this key. of() both looks it up and sets it with the key, and
// its static_cast relies on nothing but a DocStore lying there.
const QString kResource = QStringLiteral("DocStore");
} // namespace

// Gives the session its one store. The first call creates it and hands its ownership to the
// session as a resource; later calls find the same object, so what its members hold lasts from one
// request to the next.
DocStore &DocStore::of(TdocAdmin &admin)
{
    auto *store = static_cast<DocStore *>(admin.session().resource(kResource));
    if (!store) {
        store = new DocStore(admin);
        admin.session().setResource(kResource, std::unique_ptr<ServiceObject>(store));
    }
    // Set again on every call, for a found store as well as a new one: conn(), errorText() and the
    // session are all reached through m_admin, and a store found in the session would otherwise
    // still point to the admin object of an earlier call.
    store->m_admin = &admin;
    return *store;
}

// m_security gets a function and not a connection, so it asks conn() at the time of use and
// follows m_admin when of() points the store to another admin object.
DocStore::DocStore(TdocAdmin &admin)
    : m_admin(&admin), m_security([this]() -> Tx11AdoConnection & { return conn(); }),
      m_permissionInfo(std::make_unique<TzSecUserInfo>())
{
}

DocStore::~DocStore() = default;

Tx11AdoConnection &DocStore::conn() { return m_admin->conn(); }

QString &DocStore::errorText() { return m_admin->ErrorText; }

// The number sent by the client is only compared, never used as the identity. In a session of user
// 7 the arguments 0 and 7 both give 7, while 8 is refused, as is any argument without a login.
int DocStore::actingUser(int argument)
{
    // The acting user is the session's own (0 stands for it).
    const Session &session = m_admin->session();
    if (!session.isLoggedIn() || (argument != 0 && argument != session.userId()))
        refuse();
    return session.userId();
}

void DocStore::refuse()
{
    Server::refuse(noPermissionText());
}

void DocStore::refuseMissing(bool StoreRights::*right, int folder)
{
    Server::refuse(missingStoreRightText(right, folder));
}

// The treatment is a whole number here, not the scaled value of a Currency. A folder, document or
// treatment of 0 is passed when the caller has none, as for a new upload.
StoreRights DocStore::permissions(int user, int folder, int doc, qint64 treatment)
{
    return effectiveStoreRights(m_security, user, folder, doc, treatment, m_permissionInfo.get());
}

// The right is tested before a missing document is reported, with folder 0 standing in for the
// unknown one. A caller without the right therefore gets the refusal and not the text that the
// number does not exist.
DocStore::DocRow DocStore::permittedDocument(int user, int docId, bool StoreRights::*right, qint64 treatment)
{
    const auto doc = document(docId);
    if (!(permissions(user, doc ? doc->folderId : 0, docId, treatment).*right))
        refuseMissing(right, doc ? doc->folderId : 0);
    if (!doc)
        throw AppError(notFoundText(QString::number(docId)));
    return *doc;
}

// Needs two things: the docCheck right and the document's visibility to this viewer. Copy-out and
// preview both come through here, so a preview asks for the same right as a copy-out.
DocStore::DocRow DocStore::visibleDocument(int user, int docId)
{
    DocRow doc = permittedDocument(user, docId, &StoreRights::docCheck);
    if (!docVisible(conn(), docViewerOf(conn(), user), docId))
        refuse();
    return doc;
}

// A missing row is an empty result and not an error, so each caller chooses its own answer. A row
// lock taken with lockRow ends with the transaction around it, so it protects nothing outside one.
std::optional<DocStore::DocRow> DocStore::document(int docId, bool lockRow)
{
    const auto r = rows(conn(),
                        QStringLiteral("SELECT Doc_id, Folder_id, Doc_ver, Locked, Status_id, User_id, Doc_name "
                                       "FROM Doc_Store WHERE Doc_id = ?")
                            + (lockRow ? EngineSql::forUpdate(conn().engine()) : QString()),
                        {docId});
    if (r.isEmpty())
        return std::nullopt;
    const QVariantMap &m = r.first();
    DocRow d;
    d.docId = docId;
    d.folderId = field(m, QStringLiteral("Folder_id")).toInt();
    d.version = field(m, QStringLiteral("Doc_ver")).toInt();
    d.locked = field(m, QStringLiteral("Locked")).toInt();
    d.status = field(m, QStringLiteral("Status_id")).toInt();
    d.userId = field(m, QStringLiteral("User_id")).toInt();
    d.name = field(m, QStringLiteral("Doc_name")).toString();
    return d;
}

// The directory name becomes part of a file path, so it is checked before it is returned. An empty
// name can belong to a folder kept in the storage folder itself, so the returned string cannot
// tell such a folder from a missing row; exists does.
QString DocStore::folderMap(int folderId, bool *exists)
{
    const auto r = rows(conn(), QStringLiteral("SELECT Map FROM Folders WHERE Folder_id = ?"), {folderId});
    if (exists)
        *exists = !r.isEmpty();
    const QString map = r.isEmpty() ? QString() : field(r.first(), QStringLiteral("Map")).toString().trimmed();
    if (!isFolderMapName(map))
        throw AppError(QStringLiteral("The folder's directory name \"%1\" is not valid.").arg(map));
    return map;
}

// A conflict leaves as a refusal with its own text, the lock being tested before the check-out. A
// document that names another user but is neither locked nor checked out passes: with User_id 5,
// Locked 0 and Status_id 0, user 7 may go on.
bool DocStore::heldByOther(const DocRow &doc, int user)
{
    if (doc.userId == user || doc.userId == 0)
        return false;
    if (doc.locked == 1)
        Server::refuse(QStringLiteral("المستند مقفل من قبل مستخدم آخر"),
                       QStringLiteral("The document is locked by another user."));
    if (doc.status == 1)
        Server::refuse(QStringLiteral("المستند مُخرج من قبل مستخدم آخر"),
                       QStringLiteral("The document is checked out by another user."));
    return false;
}

// Runs after the data has been changed, so a failing refresh is only logged: passing it on would
// report a finished change as failed.
void DocStore::refreshDocProviders()
{
    try {
        m_admin->Provs.Refresh(QStringLiteral("Doc_Store"));
        m_admin->Provs.Refresh(QStringLiteral("Doc_Ver"));
    } catch (const std::exception &e) {
        AddToLog(QStringLiteral("Refresh: ") + errorMessage(e));
    }
}

// Exactly one of the two code arguments is filled and the other is 0. The four folder operations
// use the first, every other operation the second; a new folder operation has to be added to this
// test or it is logged as a document's.
void DocStore::audit(int user, StoreAuditOp op, const QString &remark)
{
    const bool folderOp = op == StoreAuditOp::AddEditFolder || op == StoreAuditOp::DeleteFolder
                          || op == StoreAuditOp::MoveFolder || op == StoreAuditOp::LockFolder;
    const int code = storeAuditCode(op);
    AddSecLogFolderDoc(conn(), user, 0, folderOp ? code : 0, folderOp ? 0 : code, remark);
}

// Whichever way is taken, the upload ends at pendingPath(finalPath) and the final name is not
// touched. The caller then owns the pending file: it checks it, publishes it or removes it.
void DocStore::stageUpload(StoreUpload &upload, const QString &finalPath)
{
    if (!upload.device)
        throw AppError(QStringLiteral("No file was sent."));
    // A spooled upload on the storage's file system is renamed into place rather than copied.
    if (upload.moveTo) {
        // Only a device backed by a file has a name that can be renamed. Any other device drops
        // through to the copy at the end.
        if (auto *file = qobject_cast<QFileDevice *>(upload.device)) {
            struct stat a {}, b {};
            const QString dir = QFileInfo(finalPath).path();
            // A rename cannot cross file systems, so the device numbers are compared first. The
            // target's directory is asked because the target file does not exist yet. If either
            // stat fails, the upload is copied instead.
            if (::stat(QFile::encodeName(file->fileName()).constData(), &a) == 0
                && ::stat(QFile::encodeName(dir).constData(), &b) == 0 && a.st_dev == b.st_dev) {
                const QString pending = pendingPath(finalPath);
                QString error;
                // A rename alone does not force the content to disk. It is synced here because the
                // database rows written later will name this file and must not outlive its bytes
                // after a crash.
                if (!upload.moveTo(pending, &error) || !SyncFile(pending, &error)) {
                    // Read before anything else, since removing the file and writing the log can
                    // both change errno, and the text for the user is chosen from it.
                    const int code = errno;
                    QFile::remove(pending);
                    AddToLog(error);
                    throw AppError(writeFaultText(classifyWriteFault(code, dir)));
                }
                // A rename moves no blocks one by one, so the whole size is reported at once for
                // the progress display.
                reportBlocks(upload.size, upload.progress);
                return;
            }
        }
    }
    writePendingFile(*upload.device, finalPath, upload.progress);
}

// Checks the staged file itself and not the incoming stream, so what was checked is what gets
// stored. The user gets a general text for the kind of mismatch, while the exact numbers go to the
// log. On success the result carries the measured size and the stamp for the version row.
std::optional<StoredContent> DocStore::checkedUpload(const QString &pending, int declaredCrc, int declaredSize)
{
    QFile file(pending);
    if (!file.open(QIODevice::ReadOnly)) {
        AddToLog(QStringLiteral("Cannot read the upload %1 back: %2").arg(pending, file.errorString()));
        throw AppError(writeFaultText(WriteFault::Other));
    }
    QString why;
    // The block heads tell the plain size without inflating: blocks that would expand past the
    // declared size are refused before any is decoded.
    const qint64 claimed = BlockStreamPlainSize(file);
    std::optional<StoredContent> content;
    if (claimed < 0)
        why = QStringLiteral("its block heads do not make a whole block stream");
    else if (!declaredSizeMatches(declaredSize, claimed))
        content = StoredContent{quint32(declaredCrc), claimed, {}}; // refused below by its size
    else if (file.seek(0))
        content = decodeStoredContent(file, &why);
    QString text;
    if (!content) {
        text = uploadNotBlockStreamText();
    } else if (content->crc != quint32(declaredCrc)) {
        text = uploadCrcMismatchText();
        // The computed CRC is logged as a signed number because the client declares it as one. A
        // CRC of 4294967295 is written as -1 and can be compared with the declared value by eye.
        why = QStringLiteral("its content has the CRC %1, the client declared %2").arg(qint32(content->crc)).arg(declaredCrc);
    } else if (!declaredSizeMatches(declaredSize, content->size)) {
        text = uploadSizeMismatchText();
        why = QStringLiteral("its content has %1 bytes, the client declared %2").arg(content->size).arg(declaredSize);
    }
    if (text.isEmpty()) {
        // Found sound by its own check: its identity goes into its row, so no hand-out decodes
        // it again while it stays unchanged (a rename into place keeps it).
        content->stamp = soundStampOf(file.handle());
        return content;
    }
    AddToLog(QStringLiteral("Upload refused (user %1): %2").arg(m_admin->session().userId()).arg(why));
    Server::refuse(text);
}

// Tries the cheapest proof first: the stamp kept in the version row, then what was remembered for
// this file, and a full decode last. Both shortcuts need a row whose CRC the server has checked. A
// damaged file ends in a log line, an audit entry and a refusal.
bool DocStore::soundStoredFile(QFile &file, const VersionFile &version, int docId, int user)
{
    // Found sound before and unchanged since: not decoded again (a large file costs seconds).
    const QString stamp = soundStampOf(file.handle());
    // The test for an empty stamp is needed because both sides can be empty: a file without a
    // stamp would otherwise match a row that has none and pass unread.
    if (version.crcChecked && !stamp.isEmpty() && stamp == version.soundStamp)
        return true;
    // Covers a row whose stamp is missing or no longer matches, for instance because rememberSound
    // could not write it: a file that was decoded and remembered with this CRC and size is not
    // decoded again.
    if (version.crcChecked && verifiedBefore(file.handle(), version.crc, version.size))
        return true;
    QString why;
    const auto content = decodeStoredContent(file, &why);
    // For a checked row a difference in CRC or size means damage, and filling why blocks the
    // success branch below even though the blocks decoded. For an unchecked row a different CRC is
    // only logged and why stays empty, so the file still goes out.
    if (content && version.crcChecked && (content->crc != version.crc || content->size != version.size)) {
        why = QStringLiteral("its content has the CRC %1 and %2 bytes, its row records %3 and %4")
                  .arg(qint32(content->crc)).arg(content->size).arg(qint32(version.crc)).arg(version.size);
    } else if (content && content->crc != version.crc) {
        // Rows written before the server checked uploads carry the client's word: a sound block
        // stream (its blocks carry checksums of their own) is handed out, the difference noted.
        AddToLog(QStringLiteral("Stored file %1 of document %2: its CRC %3 differs from the unchecked CRC %4 of its row")
                     .arg(version.path).arg(docId).arg(qint32(content->crc)).arg(qint32(version.crc)));
    }
    // Decoding has moved the read position, so the file is rewound before it is handed out;
    // without that the reader would start at the end.
    if (content && why.isEmpty() && file.seek(0)) {
        // Only a match with a checked row is remembered. A file with an unchecked row is decoded
        // on each hand-out, because its recorded CRC proves nothing.
        if (version.crcChecked) {
            rememberVerified(file.handle(), version.crc, version.size);
            rememberSound(version, stamp);
        }
        return true;
    }
    // Nothing has been noted when the content was good but the rewind failed, so the device's own
    // error is logged.
    if (why.isEmpty())
        why = file.errorString();
    AddToLog(QStringLiteral("Damaged stored file %1 of document %2 refused: %3").arg(version.path).arg(docId).arg(why));
    audit(user, StoreAuditOp::CheckDoc, QStringLiteral("Damaged stored file Doc ID:") + QString::number(docId));
    Server::refuse(damagedStoredFileText());
}

// Writes only when there is something new to say: not for an empty stamp, not for one the row
// already holds, and not without a document number, since then there is no version row to update.
void DocStore::rememberSound(const VersionFile &version, const QString &stamp)
{
    // Durable, so a restart does not decode the file again; a failure only costs a decode later.
    if (stamp.isEmpty() || stamp == version.soundStamp || version.docId <= 0)
        return;
    try {
        run(conn(), QStringLiteral("UPDATE Doc_Ver SET Sound_Stamp = ? WHERE Folder_ID = ? AND Doc_id = ? AND Doc_ver = ?"),
            {stamp, version.folderId, version.docId, version.docVer});
    } catch (const std::exception &e) {
        AddToLog(QStringLiteral("Cannot note that the stored file %1 is sound: %2").arg(version.path, errorMessage(e)));
    }
}

// The common last step of every copy-out and preview: open, check the content if a version is
// given, and enter the stream in the admin's file list. FIndex receives its place there and is set
// only on success. The list entry and the caller share the QFile, which closes when the last of
// them lets go.
std::shared_ptr<QFile> DocStore::handOut(const QString &path, int docId, int recNo, int user, int &FIndex,
                                         const VersionFile *version)
{
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        // A document's file that is gone is told apart from one that exists but cannot be opened.
        // The first is audited and reported as damaged; the second, such as a permission problem,
        // is logged and reported as a read failure of the server.
        if (version && !QFileInfo::exists(path)) {
            AddToLog(QStringLiteral("The stored file %1 of document %2 is missing").arg(path).arg(docId));
            audit(user, StoreAuditOp::CheckDoc, QStringLiteral("Missing stored file Doc ID:") + QString::number(docId));
            Server::refuse(damagedStoredFileText());
        }
        AddToLog(QStringLiteral("Cannot open the stored file %1 of document %2: %3").arg(path).arg(docId).arg(file->errorString()));
        throw AppError(BiMsg(QStringLiteral("تعذر على الخادم قراءة الملف المخزن لهذا المستند؛ أبلغ مدير النظام"),
                             QStringLiteral("The server could not read the stored file of this document; please tell the "
                                            "administrator.")));
    }
    if (version && !soundStoredFile(*file, *version, docId, user))
        return nullptr;
    TFileList entry;
    entry.docId = docId;
    entry.recNo = recNo;
    entry.userId = user;
    entry.stream = file;
    FIndex = m_admin->addFile(entry);
    return file;
}

// ---- Upload and storage -------------------------------------------------------------------

bool DocStore::DocExists(int pDoc_CRC, QString &FileName, int &pDoc_id, QString &pPath, int PuserID)
{
    // The outputs depend on the answer. On true, pPath tells where the duplicate lies, or just
    // that one exists, and pDoc_id is its number or 0. On false both keep these cleared values and
    // FileName is replaced by the composed stored name.
    pPath.clear();
    pDoc_id = 0;
    const Session &session = m_admin->session();
    // Compares the CRC alone, over every version of every document and not just the current ones.
    // The order makes the answer stable: if documents 12 and 40 both match, 12 is the one looked
    // at.
    const auto r = rows(conn(), QStringLiteral("SELECT Doc_id FROM Doc_Ver WHERE Doc_CRC = ? ORDER BY Doc_id"),
                        {pDoc_CRC});
    const int found = r.isEmpty() ? 0 : field(r.first(), QStringLiteral("Doc_id")).toInt();
    if (found > 0) {
        const auto f = rows(conn(), QStringLiteral("SELECT Folder_id FROM Doc_Store WHERE Doc_id = ?"), {found});
        const int folder = f.isEmpty() ? 0 : field(f.first(), QStringLiteral("Folder_id")).toInt();
        // The duplicate's place is told only to a user who may see its folder.
        if (session.isLoggedIn() && folderVisible(conn(), docViewerOf(conn(), session.userId()), folder)) {
            pDoc_id = found;
            pPath = FolderFullPath(folder, QStringLiteral("\\"));
        } else {
            pPath = BiMsg(QStringLiteral("محفوظ مسبقا"), QStringLiteral("already stored"));
        }
        return true;
    }
    // Read afresh: naming options saved by any session or statement count from this call on.
    SettingsStore *store = ServerContext::settings();
    // Without a settings store the name is composed with default options, so the call still gives
    // an answer.
    if (store)
        store->ReadServerOptions(conn());
    const ServerOptions options = store ? store->options() : ServerOptions();
    FileName = ComposeStoredFileName(options, FileName, QString::number(PuserID));
    return false;
}

// Called twice for one upload. Without the lock it saves staging a file that is bound to be
// refused, but its answer may be out of date a moment later. With the lock, inside the
// transaction, the row cannot change before the commit.
void DocStore::requireTreatmentFolder(Currency treatment, int folder, bool lockRow)
{
    const auto r = rows(conn(),
                        QStringLiteral("SELECT Folder_id FROM Doc_TreatmentStore WHERE Treatment_id = ?")
                            + (lockRow ? EngineSql::forUpdate(conn().engine()) : QString()),
                        {treatmentValue(treatment)});
    if (r.isEmpty())
        Server::refuseTreatmentGone();
    const int own = field(r.first(), QStringLiteral("Folder_id")).toInt();
    if (own != folder)
        Server::refuse(QStringLiteral("مستندات المعاملة تضاف في مجلدها (%1)").arg(own),
                       QStringLiteral("A treatment's documents are added into its own folder (%1).").arg(own));
}

// Works in an order that keeps rows and files together: cheap checks, staging, content check, all
// rows in one transaction, and only then the rename to the final name. Before the commit a failure
// removes the pending file; after it the file must stay, because rows name it.
int DocStore::DocAddNew(const QString &pDocName, const QString &pDocPath, Currency treatment_ID, int pFolder_id,
                        int pDocSize, int pDocCRC, int pUser_ID, StoreUpload &pFileData)
{
    const int user = actingUser(pUser_ID);
    // Declared outside the try so the handler can see it. A path in it means the pending file is
    // still this call's to remove, and an empty one means there is nothing to clean up. It is set
    // before staging starts, so a half-written file is removed too.
    QString finalPath;
    try {
        // Document and treatment are 0 because the right to add belongs to the folder; the
        // document has no number yet.
        if (!permissions(user, pFolder_id, 0, 0).docAdd)
            refuseMissing(&StoreRights::docAdd, pFolder_id);
        // Counts UTF-16 units, as QString does: 256 pass and 257 are refused.
        if (pDocName.size() > 256)
            Server::refuse(QStringLiteral(" Length of file name Exceed 256 charachter."));
        bool exists = false;
        const QString map = folderMap(pFolder_id, &exists);
        if (!exists)
            throw AppError(QStringLiteral("The folder (%1) does not exist.").arg(pFolder_id));
        // Before the upload is taken; the write checks again with the treatment's row locked.
        if (treatment_ID.scaled != 0)
            requireTreatmentFolder(treatment_ID, pFolder_id, false);
        const QString root = StorageRoot();
        // The file gets a generated name and the user's name goes only into Doc_name, so nothing
        // typed by the user reaches the file system. Doc_map keeps the generated name, from which
        // currentVersion builds the path again.
        const QString name = NewFileName();
        finalPath = storedFilePath(root, map, name);
        stageUpload(pFileData, finalPath);
        const auto content = checkedUpload(pendingPath(finalPath), pDocCRC, pDocSize);
        if (!content) {
            QFile::remove(pendingPath(finalPath));
            return 0;
        }

        // Only the part after the last dot counts, so "plan.tar.gz" is looked up as "gz". An
        // extension without a row in File_Type gives type 0 and does not stop the upload.
        const QString ext = QFileInfo(pDocName).suffix();
        const auto type = rows(conn(), QStringLiteral("SELECT Type_id FROM File_Type WHERE File_ext = ?"), {ext});
        const int typeId = type.isEmpty() ? 0 : field(type.first(), QStringLiteral("Type_id")).toInt();
        const auto cls = rows(conn(), QStringLiteral("SELECT Class_ID FROM Folders WHERE Folder_id = ?"), {pFolder_id});
        const int classId = cls.isEmpty() ? 0 : field(cls.first(), QStringLiteral("Class_ID")).toInt();

        // Row locks only: concurrent uploads meet on their folder's row alone.
        const int id = retryingWrite(conn(), "upload", WriteTransaction::Lock::Rows, [&](WriteTransaction &tx) {
            // The treatment's row before any other, as its move and delete take them: its
            // delete waits for the upload (and then takes the new document too), or the upload
            // finds the treatment gone.
            if (treatment_ID.scaled != 0)
                requireTreatmentFolder(treatment_ID, pFolder_id, true);
            // The folder's row next: a delete of the folder waits for the upload, or the upload
            // finds the folder gone.
            if (run(conn(), QStringLiteral("UPDATE Folders SET Doc_count = Doc_count + 1 WHERE Folder_id = ?"), {pFolder_id})
                == 0)
                throw AppError(QStringLiteral("The folder (%1) does not exist.").arg(pFolder_id));
            // Drawn inside the transaction body, so an attempt that is run again takes a new
            // number and does not reuse that of a failed one. Zero or less means that no number
            // could be had, and the connection holds the reason.
            const int newId = conn().GetNextID(QStringLiteral("Doc_Store"), QStringLiteral("Doc_id"), QString()).toInt();
            if (newId <= 0)
                throw AppError(conn().ErrorMessage());
            run(conn(),
                QStringLiteral("INSERT INTO Doc_Store (Treatment_id, Doc_id, Doc_type, Doc_name, Folder_id, Doc_path, "
                               "Owner_USer_ID, User_id, Class_ID, Parent_Class_ID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {treatmentValue(treatment_ID), newId, typeId, pDocName, pFolder_id, pDocPath, user, user, classId, classId});
            // The first version has the number 0. The size is the measured one, and the CRC was
            // found equal to the content's, which is why Crc_Checked may be 1: later hand-outs
            // rely on that flag to skip decoding and to treat a difference as damage.
            run(conn(),
                QStringLiteral("INSERT INTO Doc_Ver (Treatment_id, Folder_Id, Doc_id, Doc_ver, Date_in, Doc_map, Doc_size, "
                               "Doc_CRC, User_id, Time_in, Crc_Checked, Sound_Stamp) VALUES (?, ?, ?, 0, ?, ?, ?, ?, ?, ?, 1, ?)"),
                {treatmentValue(treatment_ID), pFolder_id, newId, todayInt(), name, content->size, pDocCRC, user, nowHhmm(),
                 content->stamp});
            // A document added to a treatment is in the treatment's workflow state at once.
            if (treatment_ID.scaled > 0)
                run(conn(),
                    QStringLiteral("UPDATE Doc_Store SET Flow_ID = T.Flow_ID, State_ID = T.State_ID, State = T.State, "
                                   "Current_Assignment_Id = T.Current_Assignment_Id FROM (SELECT Flow_ID, State_ID, State, "
                                   "Current_Assignment_Id FROM Doc_TreatmentStore WHERE Treatment_id = ?) AS T "
                                   "WHERE Doc_Store.Doc_id = ?"),
                    {treatmentValue(treatment_ID), newId});
            tx.commit();
            return newId;
        });
        // The rows are durable; a crash before this rename, or a rename that fails, is completed
        // by the next start: the pending file is no longer this call's to remove.
        publishCommittedFile(std::exchange(finalPath, QString()));
        QString remark = QStringLiteral("New Doc :") + pDocName;
        if (treatment_ID.scaled > 0)
            remark += QStringLiteral(" Treatment_ID:") + treatment_ID.toString();
        audit(user, StoreAuditOp::AddDoc, remark);
        refreshDocProviders();
        return id;
    } catch (...) {
        // Empty once the rows are committed, so an error in the rename, the audit or the refresh
        // does not delete a file that a version row already names.
        if (!finalPath.isEmpty())
            QFile::remove(pendingPath(finalPath));
        throw;
    }
}

// ---- Copy-out and preview -----------------------------------------------------------------

DocStore::VersionFile DocStore::currentVersion(const DocRow &doc)
{
    // The current version is the one whose number Doc_Store holds. A document without that version
    // row is reported as not found, since there is no file to give.
    const auto ver = rows(conn(),
                          QStringLiteral("SELECT Folder_ID, Doc_map, Doc_CRC, Doc_size, Crc_Checked, Sound_Stamp FROM Doc_Ver "
                                         "WHERE Doc_id = ? AND Doc_ver = ?"),
                          {doc.docId, doc.version});
    if (ver.isEmpty())
        throw AppError(notFoundText(QString::number(doc.docId)));
    const QVariantMap &v = ver.first();
    VersionFile f;
    // The directory comes from the version row's own folder and not from the document's, because
    // that row describes where this file was put.
    f.path = storedFilePath(StorageRoot(), folderMap(field(v, QStringLiteral("Folder_ID")).toInt()),
                            field(v, QStringLiteral("Doc_map")).toString().trimmed());
    // The CRC is stored as a signed number. Going through a 64-bit value, a stored -1 becomes
    // 4294967295 and equals the unsigned CRC computed from the file; compared without the
    // conversion it would look like damage.
    f.crc = quint32(field(v, QStringLiteral("Doc_CRC")).toLongLong());
    f.size = field(v, QStringLiteral("Doc_size")).toLongLong();
    f.crcChecked = field(v, QStringLiteral("Crc_Checked")).toInt() != 0;
    f.soundStamp = field(v, QStringLiteral("Sound_Stamp")).toString().trimmed();
    f.folderId = field(v, QStringLiteral("Folder_ID")).toInt();
    // Together with the folder these two identify the version row, so that rememberSound can write
    // a new stamp to it.
    f.docId = doc.docId;
    f.docVer = doc.version;
    return f;
}

std::shared_ptr<QFile> DocStore::DocCopyOut(int pFolder_id, int pDoc_id, int pUser_ID, const QString &CheckPath,
                                            int &FIndex)
{
    Q_UNUSED(pFolder_id) // the document's own folder decides
    const int user = actingUser(pUser_ID);
    // Kept outside the try so the handler can tell whether a stream was already entered in the
    // file list and has to be released.
    std::shared_ptr<QFile> file;
    try {
        const DocRow doc = visibleDocument(user, pDoc_id);
        const VersionFile version = currentVersion(doc);
        file = handOut(version.path, pDoc_id, 0, user, FIndex, &version);
        if (!file)
            return nullptr;
        // Marks the document as checked out to this user, which is what heldByOther reads later:
        // after user 7 copies it out, a check-in by user 9 is refused. It comes after the
        // hand-out, so a missing or damaged file does not leave the document marked.
        run(conn(),
            QStringLiteral("UPDATE Doc_Store SET Status_ID = 1, Status_Date = ?, User_Id = ?, Doc_Path = ? WHERE Doc_id = ?"),
            {todayInt(), user, CheckPath, pDoc_id});
        audit(user, StoreAuditOp::CheckDoc, QStringLiteral("Copy out  Doc ID:") + QString::number(pDoc_id));
        refreshDocProviders();
        return file;
    } catch (...) {
        if (file) // the row was not marked: the stream is not handed out
            m_admin->FreeFileList(FIndex);
        throw;
    }
}

std::shared_ptr<QFile> DocStore::DocCopyOutForPreview(int pFolder_id, int pDoc_id, int pUser_ID, const QString &CheckPath,
                                                      int &FIndex)
{
    Q_UNUSED(pFolder_id)
    Q_UNUSED(CheckPath)
    const int user = actingUser(pUser_ID);
    // Follows the same path as DocCopyOut but writes nothing to Doc_Store: a preview does not
    // check the document out, and nobody else's check-in is held up by it.
    const DocRow doc = visibleDocument(user, pDoc_id);
    const VersionFile version = currentVersion(doc);
    auto file = handOut(version.path, pDoc_id, 0, user, FIndex, &version);
    if (!file)
        return nullptr;
    audit(user, StoreAuditOp::CheckDoc, QStringLiteral("Copy out for preview Doc ID:") + QString::number(pDoc_id));
    refreshDocProviders();
    return file;
}

std::shared_ptr<QFile> DocStore::handOutNamedFile(const QString &name, int userArgument, int recNo, int &FIndex,
                                                  bool logMissing)
{
    const QString path = storedFilePath(StorageRoot(), QString(), name);
    // The root folder keeps its documents' files where object-table files lie: a name that a
    // version names is a document's, whatever row or method the client names it through.
    const auto versions = rows(conn(),
                               QStringLiteral("SELECT V.Doc_id, V.Doc_ver, V.Folder_ID, V.Doc_CRC, V.Doc_size, V.Crc_Checked, "
                                              "V.Sound_Stamp, F.Map FROM Doc_Ver V LEFT JOIN Folders F ON F.Folder_id = "
                                              "V.Folder_ID WHERE V.Doc_map = ? ORDER BY V.Doc_id, V.Doc_ver"),
                               {name});
    // Noted here but not reported yet: for a document's file the rights are checked first.
    const bool exists = QFileInfo::exists(path);
    const auto missing = [&] {
        if (logMissing)
            AddToLog(QStringLiteral("DocCopyOutForPreview:File not found ") + name);
        return std::shared_ptr<QFile>();
    };
    // No version row names this file, so there is no CRC or size to check it against. It is handed
    // out without a version and entered under document 0.
    if (versions.isEmpty())
        return exists ? handOut(path, 0, recNo, userArgument, FIndex) : missing();
    // One name can occur in version rows of several documents. Every one of them has to be visible
    // to the user; a single hidden one refuses the whole request.
    const int user = actingUser(userArgument);
    QList<int> docs;
    std::optional<VersionFile> version;
    for (const QVariantMap &v : versions) {
        const int docId = field(v, QStringLiteral("Doc_id")).toInt();
        // A document is checked once, however many of its versions carry the name. Rows for
        // document 5 versions 0 and 1 and document 8 version 0 give the list 5, 8, and so two
        // checks here and two audit entries at the end.
        if (!docs.contains(docId)) {
            visibleDocument(user, docId);
            docs.append(docId);
        }
        // The row whose file this is (a folder kept in the storage folder itself) is what the
        // content is checked against.
        if (!version && field(v, QStringLiteral("Map")).toString().trimmed().isEmpty()) {
            // The rows are ordered by document and version, and the first with an empty directory
            // name is taken. A row with a directory name describes a file elsewhere, whose CRC and
            // size must not be held against this one.
            VersionFile f;
            f.path = path;
            f.crc = quint32(field(v, QStringLiteral("Doc_CRC")).toLongLong());
            f.size = field(v, QStringLiteral("Doc_size")).toLongLong();
            f.crcChecked = field(v, QStringLiteral("Crc_Checked")).toInt() != 0;
            f.soundStamp = field(v, QStringLiteral("Sound_Stamp")).toString().trimmed();
            f.folderId = field(v, QStringLiteral("Folder_ID")).toInt();
            f.docId = docId;
            f.docVer = field(v, QStringLiteral("Doc_ver")).toInt();
            version = f;
        }
    }
    // Only after the visibility checks, so a user who may not see the document is refused and does
    // not learn whether its file is there.
    if (!exists)
        return missing();
    // If no row describes a file in the storage folder itself, the content goes unchecked and the
    // entry carries the first document's number. The list cannot be empty here, since there was at
    // least one row and each one either added its document or found it there.
    auto file = handOut(path, version ? version->docId : docs.first(), recNo, user, FIndex, version ? &*version : nullptr);
    if (!file)
        return nullptr;
    for (const int docId : std::as_const(docs))
        audit(user, StoreAuditOp::CheckDoc, QStringLiteral("Copy out for preview Doc ID:") + QString::number(docId));
    return file;
}

// CheckPath is a stored file's name, not a directory path. It is passed on as it is, and
// handOutNamedFile decides whether it belongs to a document and which checks apply. An empty name
// gives a null stream and no error.
std::shared_ptr<QFile> DocStore::DocCopyOutForPreview_2(int pUser_ID, const QString &CheckPath, int &FIndex)
{
    if (CheckPath.isEmpty())
        return nullptr;
    return handOutNamedFile(CheckPath, pUser_ID, 0, FIndex, false);
}

std::shared_ptr<QFile> DocStore::DocCopyOutForPreview_3(int pUser_ID, const QString &pTableName, const QString &pFieldName,
                                                        const QString &FCRI, const QString &CheckPath, int &FIndex)
{
    Q_UNUSED(pFieldName)
    if (CheckPath.isEmpty())
        return nullptr;
    storedFilePath(StorageRoot(), QString(), CheckPath); // a name that is no stored name is refused first
    // A table name cannot be bound as a parameter and has to be written into the statement's text,
    // so it is checked and bracketed first.
    const QString table = checkedTableName(conn(), pTableName);
    // The criteria come from the client: they run as the session's client SQL.
    // One row tells: the criteria may match many, which are not held.
    bool found = false;
    // A statement that fails and one that matches no row end the same way, in the not-found error.
    if (!conn().readAsClient(QStringLiteral("SELECT * FROM %1 WHERE %2").arg(table, FCRI), *m_admin->policy(),
                             [&found](QSqlQuery &q, const QSqlRecord &) { found = q.next(); })
        || !found)
        throw AppError(notFoundText(FCRI));
    return handOutNamedFile(CheckPath, pUser_ID, 0, FIndex, false);
}

std::shared_ptr<QFile> DocStore::DocCopyOutForPreview_4(int PAutoNo, int pUser_ID, const QString &pTableName,
                                                        const QString &pFieldName, const QString &CheckPath, int &FIndex)
{
    Q_UNUSED(pFieldName)
    if (CheckPath.isEmpty())
        return nullptr;
    storedFilePath(StorageRoot(), QString(), CheckPath); // a name that is no stored name is refused first
    const QString table = checkedTableName(conn(), pTableName);
    // The number is an int and can only add digits to the text, so it needs no check of its own,
    // unlike the table name.
    auto q = conn().openAsClient(QStringLiteral("SELECT * FROM %1 WHERE AutoNo = %2").arg(table).arg(PAutoNo),
                                 *m_admin->policy());
    if (!q || !q->next())
        throw AppError(notFoundText(QString::number(PAutoNo)));
    // Ends the query before handOutNamedFile runs its own statements on the same connection; only
    // the existence of the row mattered.
    q.reset();
    // The row's number travels into the file list entry. Unlike the other named previews, this one
    // also logs a missing file.
    return handOutNamedFile(CheckPath, pUser_ID, PAutoNo, FIndex, true);
}

// ---- Check-in, undo check-out, locks ------------------------------------------------------

bool DocStore::DocCheckIn(Currency treatment_ID, int pFolder_id, int pDoc_id, int pDocCRC, int pDocSize, int pUser_ID,
                          StoreUpload &pFileData, const QString &pRemark)
{
    Q_UNUSED(pFolder_id) // the new version goes to the document's own folder
    const int user = actingUser(pUser_ID);
    QString finalPath;
    try {
        // A Currency holds its value times 10000, while permissions() takes a whole number:
        // treatment 25 is held as 250000 and passed as 25.
        const DocRow doc = permittedDocument(user, pDoc_id, &StoreRights::docCheck, treatment_ID.scaled / 10000);
        // Tested before the upload is staged, so a file that cannot be checked in is not stored
        // and decoded first.
        if (heldByOther(doc, user))
            return false;
        // Looks at all versions of the document, so content equal to an older version is refused
        // as well as content equal to the current one.
        const auto same = rows(conn(), QStringLiteral("SELECT COUNT(*) AS n FROM Doc_Ver WHERE Doc_Id = ? AND Doc_CRC = ?"),
                               {pDoc_id, pDocCRC});
        if (!same.isEmpty() && field(same.first(), QStringLiteral("n")).toInt() > 0)
            Server::refuse(QStringLiteral("The file has no change.If there is no change please UndoCheckout"));
        const QString name = NewFileName();
        // Uses the folder read at the start. The transaction compares it again, because the file
        // now lies in that folder's directory.
        finalPath = storedFilePath(StorageRoot(), folderMap(doc.folderId), name);
        stageUpload(pFileData, finalPath);
        const auto content = checkedUpload(pendingPath(finalPath), pDocCRC, pDocSize);
        if (!content) {
            QFile::remove(pendingPath(finalPath));
            return false;
        }
        // Row locks only: the document's row orders check-ins of one document.
        retryingWrite(conn(), "check-in", WriteTransaction::Lock::Rows, [&](WriteTransaction &tx) {
            // A delete that committed since the document was read leaves nothing to check in to:
            // no version row may outlive its document (the staged file goes with the refusal).
            // A move took the document out of the folder whose directory holds the staged file.
            const auto locked = rows(conn(),
                                     QStringLiteral("SELECT Folder_id FROM Doc_Store WHERE Doc_ID = ?")
                                         + EngineSql::forUpdate(conn().engine()),
                                     {pDoc_id});
            if (locked.isEmpty())
                throw AppError(notFoundText(QString::number(pDoc_id)));
            // Example: the file was staged in the directory of folder 3 and the document has since
            // moved to folder 4. A version row for either folder would then be wrong, so the
            // check-in fails and the handler removes the staged file.
            if (field(locked.first(), QStringLiteral("Folder_id")).toInt() != doc.folderId)
                throw AppError(QStringLiteral("The document (%1) was changed by another user.").arg(pDoc_id));
            // Taken while the document's row is locked, so two check-ins of one document cannot
            // draw the same version number. The condition limits the numbering to this document.
            const int version =
                conn().GetNextID(QStringLiteral("Doc_Ver"), QStringLiteral("Doc_Ver"), QStringLiteral("Doc_Id=%1").arg(pDoc_id))
                    .toInt();
            if (version <= 0)
                throw AppError(conn().ErrorMessage());
            run(conn(),
                QStringLiteral("INSERT INTO Doc_Ver (Treatment_id, Folder_ID, Doc_id, Doc_ver, Date_in, Doc_map, Doc_size, "
                               "Doc_CRC, User_id, Remarks, Time_in, Crc_Checked, Sound_Stamp) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?)"),
                {treatmentValue(treatment_ID), doc.folderId, pDoc_id, version, todayInt(), name, content->size, pDocCRC, user,
                 pRemark, nowHhmm(), content->stamp});
            // In the same transaction as the version row, so the document never points to a
            // version that does not exist. It makes the new version current and ends the check-out
            // in one step; User_id stays as it was.
            run(conn(), QStringLiteral("UPDATE Doc_Store SET Status_Id = 0, Status_date = ?, Doc_ver = ? WHERE Doc_ID = ?"),
                {todayInt(), version, pDoc_id});
            tx.commit();
        });
        // Committed: a failed rename is completed by the next start, the file stays.
        publishCommittedFile(std::exchange(finalPath, QString()));
        refreshDocProviders();
        audit(user, StoreAuditOp::CheckDoc, QStringLiteral("Check in Doc Id:") + QString::number(pDoc_id));
        return true;
    } catch (...) {
        if (!finalPath.isEmpty())
            QFile::remove(pendingPath(finalPath));
        throw;
    }
}

namespace {

// Stores an object-table upload directly in the storage folder; answers its name. Its record
// as a kept file (recordKeptFile) is the caller's.
QString storeObjectFile(DocStore &store, StoreUpload &upload, const std::function<void(StoreUpload &, const QString &)> &stage)
{
    Q_UNUSED(store)
    const QString name = NewFileName();
    // The empty directory name puts the file straight into the storage folder. handOutNamedFile
    // builds its path the same way, so the returned name is all that is needed to find the file
    // again.
    const QString finalPath = storedFilePath(StorageRoot(), QString(), name);
    try {
        stage(upload, finalPath);
        // Published at once, unlike a document's file, because no row names it yet that would have
        // to be committed first.
        publishPendingFile(finalPath);
    } catch (...) {
        QFile::remove(pendingPath(finalPath));
        throw;
    }
    return name;
}

// An object-table file no row names yet (or ever): recorded once it lies under its final name,
// so a crash leaves at most a stray file, never a record without its file. A file whose record
// cannot be written goes again and the upload fails: the caller never holds an unknown name.
QString keepObjectFile(Tx11AdoConnection &conn, const QString &name, const char *storedBy, int userId)
{
    try {
        recordKeptFile(conn, name, QLatin1String(storedBy), userId);
    } catch (...) {
        QFile::remove(storedFilePath(StorageRoot(), QString(), name));
        throw;
    }
    return name;
}

} // namespace

// pTableName is used as an access phrase here and not as a table: it has to equal the configured
// one exactly, and the test comes before the upload is taken. No table row is written; the file is
// recorded as kept and the caller gets its name.
QString DocStore::DocCheckIn_2(int pUser_ID, const QString &pTableName, StoreUpload &pFileData)
{
    Q_UNUSED(pUser_ID)
    if (pTableName != fileAccessPhrase(conn()))
        Server::refuse(QStringLiteral("Incorrect Login"));
    const QString name = storeObjectFile(*this, pFileData, [this](StoreUpload &u, const QString &p) { stageUpload(u, p); });
    return keepObjectFile(conn(), name, "DocCheckIn_2", m_admin->session().userId());
}

QString DocStore::DocCheckIn_3(int pUser_ID, const QString &pTableName, const QString &pFieldName, const QString &FCRI,
                               StoreUpload &pFileData, const QString &ProvName)
{
    Q_UNUSED(pUser_ID)
    QString name;
    // Separates two kinds of failure. Before the commit no row names the file and it is removed;
    // after it, for instance when the refresh fails, the rows already hold the name and the file
    // has to stay.
    bool committed = false;
    try {
        if (pTableName.isEmpty())
            Server::refuse(QStringLiteral("Incorrect Table Name"));
        const QString table = checkedTableName(conn(), pTableName);
        // Gets the table name as the client sent it and not the result above, whose brackets would
        // keep the column lookup from finding the table.
        const QString column = checkedFieldName(conn(), pTableName, pFieldName);
        name = storeObjectFile(*this, pFileData, [this](StoreUpload &u, const QString &p) { stageUpload(u, p); });
        {
            // The rows and the record together: the file stays kept when its rows are cleared.
            WriteTransaction tx(conn(), WriteTransaction::Throw, WriteTransaction::Begin, "object file");
            // The name is 32 hexadecimal digits; the criteria are the client's and run as its SQL.
            const QString sql = QStringLiteral("UPDATE %1 SET %2 = '%3' WHERE %4").arg(table, column, name, FCRI);
            if (!conn().execAsClient(sql, *m_admin->policy()))
                throw AppError(conn().ErrorMessage());
            recordKeptFile(conn(), name, QStringLiteral("DocCheckIn_3"), m_admin->session().userId());
            tx.commit();
        }
        committed = true;
        m_admin->refreshAfterChange(ProvName);
        return name;
    } catch (...) {
        // The final path is removed and not the pending one: once storeObjectFile has returned a
        // name, the file has been published. While the name is empty, storeObjectFile has done its
        // own cleaning up.
        if (!name.isEmpty() && !committed) // the row was not changed: its file goes again
            QFile::remove(storedFilePath(StorageRoot(), QString(), name));
        throw;
    }
}

// Stores the file, records it as kept and returns its name. It changes no row itself: the table,
// field and row number are ignored, so putting the name into a row is left to the caller.
QString DocStore::DocCheckIn_4(int PAutoNo, int pUser_ID, const QString &pTableName, const QString &pFieldName,
                               StoreUpload &pFileData, const QString &ProvName)
{
    Q_UNUSED(PAutoNo)
    Q_UNUSED(pUser_ID)
    Q_UNUSED(pTableName)
    Q_UNUSED(pFieldName)
    const QString name = storeObjectFile(*this, pFileData, [this](StoreUpload &u, const QString &p) { stageUpload(u, p); });
    // The result is the name passed in and can be dropped. What counts is the exception when the
    // record cannot be written, which also takes the file away again.
    keepObjectFile(conn(), name, "DocCheckIn_4", m_admin->session().userId());
    m_admin->refreshAfterChange(ProvName);
    return name;
}

// Needs the docUndo right, not docCheck. It only resets the status and its date: no version is
// added, no stored file changes, and User_id is left alone.
bool DocStore::DocUndoCheckout(int pFolder_id, int pDoc_id, int pUser_ID)
{
    Q_UNUSED(pFolder_id)
    const int user = actingUser(pUser_ID);
    const DocRow doc = permittedDocument(user, pDoc_id, &StoreRights::docUndo);
    run(conn(), QStringLiteral("UPDATE Doc_Store SET Status_Id = 0, Status_date = ? WHERE Doc_ID = ?"),
        {todayInt(), pDoc_id});
    refreshDocProviders();
    audit(user, StoreAuditOp::UndoDoc, QStringLiteral("Undo check out Doc Id :") + QString::number(pDoc_id));
    return true;
}

// Locking puts the acting user into User_Id, which heldByOther compares, and unlocking gives it
// back to the owner. With owner 3 and a lock by user 7, a check-in by user 3 is refused; after the
// unlock User_Id is 3 again and Locked is 0.
bool DocStore::setDocLocked(int docId, int userArgument, bool locked)
{
    // Cleared first, so that a call that succeeds does not leave the message of an earlier failure
    // behind.
    errorText().clear();
    const int user = actingUser(userArgument);
    const DocRow doc = permittedDocument(user, docId, &StoreRights::docLock);
    if (locked)
        run(conn(), QStringLiteral("UPDATE Doc_Store SET Locked = 1, User_Id = ? WHERE Doc_ID = ?"), {user, docId});
    else
        run(conn(), QStringLiteral("UPDATE Doc_Store SET Locked = 0, User_Id = Owner_USer_ID WHERE Doc_Id = ?"), {docId});
    audit(user, StoreAuditOp::LockDoc,
          (locked ? QStringLiteral("Lock Doc ID :") : QStringLiteral("Unlock Doc ID :")) + QString::number(docId));
    return true;
}

bool DocStore::DocLock(int pFolder_id, int pDoc_id, int pUser_ID)
{
    Q_UNUSED(pFolder_id)
    return setDocLocked(pDoc_id, pUser_ID, true);
}

bool DocStore::DocUnLock(int pFolder_id, int pDoc_id, int pUser_ID)
{
    Q_UNUSED(pFolder_id)
    return setDocLocked(pDoc_id, pUser_ID, false);
}

// ---- Names received by file methods -------------------------------------------------------

QString checkedTableName(Tx11AdoConnection &conn, const QString &table)
{
    // Allows a letter or underscore followed by up to 127 letters, digits or underscores, 128
    // characters in all. "Letters_2" passes; "dbo.Letters" and "Letters x" do not. Static, so the
    // pattern is built only once.
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,127}$"));
    const QString t = table.trimmed();
    // The form is tested first, so only a plain name reaches the database lookup. A table for
    // which no columns are found counts as unknown.
    if (!ident.match(t).hasMatch() || conn.fieldNames(t).isEmpty())
        throw AppError(QStringLiteral("\"%1\" is not a table of the archive.").arg(table));
    // The brackets let a name that is also an SQL keyword stand in a statement. The pattern admits
    // no bracket, so the name cannot close them early.
    return u'[' + t + u']';
}

// Finds the column without regard to case and returns the database's own spelling in brackets, not
// the client's: "serial" finds a column Serial and gives [Serial]. Since only a name from the
// table's list is returned, no pattern is needed here.
QString checkedFieldName(Tx11AdoConnection &conn, const QString &table, const QString &field)
{
    const QString f = field.trimmed();
    for (const QString &name : conn.fieldNames(table.trimmed()))
        if (name.compare(f, Qt::CaseInsensitive) == 0)
            return u'[' + name + u']';
    throw AppError(QStringLiteral("\"%1\" is not a column of %2.").arg(field, table));
}
