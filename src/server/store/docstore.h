// The document store of TdocAdmin: uploads, folders, copy-out and preview, check-in, undo
// check-out, locks, moving and deleting documents and treatments. Kept per session as a
// resource beside TdocAdmin; every method answers as TdocAdmin's methods do (False, 0, empty or
// no stream, with the text in TdocAdmin::ErrorText).
//
// Rules of the whole store: a document's folder is read from its row, never taken from the
// client; changes of several rows and files happen all together or not at all; the acting
// user is the session user; locks and check-outs of other users are enforced here.
#pragma once

#include "appserver/serviceregistry.h"
#include "server/security/folderdocsecurity.h"
#include "server/store/storagefiles.h"
#include "server/store/storedcontent.h"
#include "server/store/storerights.h"

#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class TdocAdmin;

// An uploaded stream as a method receives it.
struct StoreUpload
{
    QIODevice *device = nullptr;
    // Moves the spooled upload to a path (a rename on the same file system); may be empty.
    std::function<bool(const QString &path, QString *error)> moveTo;
    qint64 size = 0;
    BlockProgress progress;
};

class DocStore : public ServiceObject
{
public:
    // The session's store, made on first use; bound to the session's TdocAdmin.
    static DocStore &of(TdocAdmin &admin);

    ~DocStore() override;

    // Effective permissions found by the last check of a method.
    const TzSecUserInfo &PermissionInfo() const { return *m_permissionInfo; }

    // Upload and storage.
    bool DocExists(int pDoc_CRC, QString &FileName, int &pDoc_id, QString &pPath, int PuserID);
    int DocAddNew(const QString &pDocName, const QString &pDocPath, Currency treatment_ID, int pFolder_id, int pDocSize,
                  int pDocCRC, int pUser_ID, StoreUpload &pFileData);

    // Folders.
    int FolderAdd(int pParent_id, const QString &pFolderName, const QString &strUserList, int pUser_ID);
    bool FolderEdit(int pFolder_id, const QString &pFolderName, const QString &strUserList, int pUser_ID);
    bool FolderDelete(int pFolder_id, int pUser_ID);
    bool FolderLock(int pFolder_id, int pUser_ID);
    bool FolderUnlock(int pFolder_id, int pUser_ID);
    bool FolderMove(int pFolder_id, int pNewParent_id, int pOldParent, int pUser_ID);
    QString FolderFullPath(int pFolder_id, const QString &pDelimiter);
    QString FolderChildren(int pFolder_id);
    QString FolderTotalDocSize(int pFolder_id, int pUser_ID);
    QString FolderAllTotalDocSize(int pFolder_id, int pUser_ID);

    // Copy-out and preview: the open stored file (entered in FileList at *FIndex) or nullptr.
    std::shared_ptr<QFile> DocCopyOut(int pFolder_id, int pDoc_id, int pUser_ID, const QString &CheckPath, int &FIndex);
    std::shared_ptr<QFile> DocCopyOutForPreview(int pFolder_id, int pDoc_id, int pUser_ID, const QString &CheckPath,
                                                int &FIndex);
    std::shared_ptr<QFile> DocCopyOutForPreview_2(int pUser_ID, const QString &CheckPath, int &FIndex);
    std::shared_ptr<QFile> DocCopyOutForPreview_3(int pUser_ID, const QString &pTableName, const QString &pFieldName,
                                                  const QString &FCRI, const QString &CheckPath, int &FIndex);
    std::shared_ptr<QFile> DocCopyOutForPreview_4(int PAutoNo, int pUser_ID, const QString &pTableName,
                                                  const QString &pFieldName, const QString &CheckPath, int &FIndex);

    // Check-in, undo check-out, locks.
    bool DocCheckIn(Currency treatment_ID, int pFolder_id, int pDoc_id, int pDocCRC, int pDocSize, int pUser_ID,
                    StoreUpload &pFileData, const QString &pRemark);
    QString DocCheckIn_2(int pUser_ID, const QString &pTableName, StoreUpload &pFileData);
    QString DocCheckIn_3(int pUser_ID, const QString &pTableName, const QString &pFieldName, const QString &FCRI,
                         StoreUpload &pFileData, const QString &ProvName);
    QString DocCheckIn_4(int PAutoNo, int pUser_ID, const QString &pTableName, const QString &pFieldName,
                         StoreUpload &pFileData, const QString &ProvName);
    bool DocUndoCheckout(int pFolder_id, int pDoc_id, int pUser_ID);
    bool DocLock(int pFolder_id, int pDoc_id, int pUser_ID);
    bool DocUnLock(int pFolder_id, int pDoc_id, int pUser_ID);

    // Move and delete.
    bool DocMove(int pDoc_id, int POldFolder_ID, int PNewFolder_Id, int pUser_ID);
    bool DocDelete(int pDoc_id, int pFolder_id, int pUser_ID);
    bool DocDelete_4(int PAutoNo, int pUser_ID, const QString &pTableName, const QString &pFieldName,
                     const QString &ProvName);

    // Treatments: every document of the treatment, then its own rows, all or nothing.
    bool TreatmentLock(Currency pTreatment_id, int pUser_ID);
    bool TreatmentUnLock(Currency pTreatment_id, int pUser_ID);
    bool TreatmentMove(Currency pTreatmentID, int POldFolder_ID, int PNewFolder_Id, int pUser_ID);
    bool TreatmentDelete(Currency pTreatmentID, int pUser_ID);

    // Registers the methods above as methods of TdocAdmin.
    static void registerWith(ServiceRegistry &registry);

    // The document's state as the store checks it.
    struct DocRow
    {
        int docId = 0;
        int folderId = 0;
        int version = 0;
        int locked = 0;
        int status = 0;
        int userId = 0;
        QString name;
    };

private:
    explicit DocStore(TdocAdmin &admin);

    struct MovePlan;
    struct DeletePlan;

    // A version's stored file and what its row records of the content.
    struct VersionFile
    {
        QString path;
        quint32 crc = 0;
        qint64 size = 0;
        bool crcChecked = false; // the server checked the CRC when the file arrived
        QString soundStamp;      // the file's identity when last found sound (soundStampOf)
        int folderId = 0, docId = 0, docVer = 0;
    };

    Tx11AdoConnection &conn();
    QString &errorText();
    // The session user when argument is 0 or names him; refused otherwise.
    int actingUser(int argument);
    // Throws the no-permission refusal (core/refusal.h).
    [[noreturn]] void refuse();
    // Throws it naming the right missing in folder (missingStoreRightText).
    [[noreturn]] void refuseMissing(bool StoreRights::*right, int folder);
    StoreRights permissions(int user, int folder, int doc, qint64 treatment);
    // The document's row (lockRow: inside a writing transaction, locked until its end).
    std::optional<DocRow> document(int docId, bool lockRow = false);
    // The document when user holds right on it (the treatment as a whole id); refused when
    // not. The rights are checked first; a missing document then throws.
    DocRow permittedDocument(int user, int docId, bool StoreRights::*right, qint64 treatment = 0);
    // A document whose content the user may have: the check-out right and the visibility rule
    // (docvisibility.h); refused otherwise.
    DocRow visibleDocument(int user, int docId);
    QString folderMap(int folderId, bool *exists = nullptr);
    // Refuses when another user holds the document (locked or checked out); false otherwise.
    bool heldByOther(const DocRow &doc, int user);
    void refreshDocProviders();
    void audit(int user, StoreAuditOp op, const QString &remark);
    void stageUpload(StoreUpload &upload, const QString &finalPath);
    // The content of a staged upload when it is what the client declared; refused (logged)
    // otherwise.
    std::optional<StoredContent> checkedUpload(const QString &pending, int declaredCrc, int declaredSize);
    // Opens a stored file and enters it in FileList. With a version given, the file is decoded
    // and checked against its row first: a damaged one is refused (logged and audited) before a
    // byte of it is handed out.
    std::shared_ptr<QFile> handOut(const QString &path, int docId, int recNo, int user, int &FIndex,
                                   const VersionFile *version = nullptr);
    bool soundStoredFile(QFile &file, const VersionFile &version, int docId, int user);
    QList<int> treatmentDocuments(Currency treatment, QList<DocRow> *rows);
    // Refuses a document for the treatment unless the treatment exists and is filed in folder
    // (lockRow: inside a writing transaction, its rows locked until its end).
    void requireTreatmentFolder(Currency treatment, int folder, bool lockRow);
    // After a move's planning or staging failed: once the writers before it have ended, throws
    // what another change did to the rows it planned (the treatment or a document gone, a
    // document moved or changed); returns when they stand as planned (the fault stands then).
    void refuseChangedPlan(const Currency *treatment, const QList<int> &docIds, const QList<DocRow> &planned);
    // The treatment's own row under user's right in its folder (and, for a move, in the target
    // folder); refused otherwise (no right, missing, locked by another user).
    bool treatmentPermitted(Currency treatment, int user, bool StoreRights::*right, int targetFolder = 0,
                            bool heldCounts = true);
    // Where the document's current version is stored and what its row records; throws when its
    // row is missing.
    VersionFile currentVersion(const DocRow &doc);
    // A file of the storage folder named by the client (an object-table file's name). A name
    // that a document's version names is that document's content, handed out as
    // DocCopyOutForPreview hands it out: to a user who may see the document and check it out,
    // checked against its row and audited; refused otherwise. Other names are handed out as
    // they are. Null when the file is missing (logMissing: noted in the log).
    std::shared_ptr<QFile> handOutNamedFile(const QString &name, int userArgument, int recNo, int &FIndex,
                                            bool logMissing);

    // One attempt of TreatmentMove and TreatmentDelete on the documents the treatment has now.
    bool moveTreatment(Currency treatment, int newFolder, int user);
    bool deleteTreatment(Currency treatment, int user);

    // The lock and unlock methods differ only in the state they set.
    bool setFolderLocked(int folderId, int userArgument, bool locked);
    bool setDocLocked(int docId, int userArgument, bool locked);
    bool setTreatmentLocked(Currency treatment, int userArgument, bool locked);

    // The steps of a document move or delete; plan* checks (false with ErrorText), *Rows runs
    // inside the caller's writing transaction (throws), the file steps around it.
    bool planMove(int docId, int newFolder, int user, MovePlan &plan);
    void stageMoveFile(MovePlan &plan);
    void moveRows(const MovePlan &plan);
    void retireMovedFiles(MovePlan &plan);
    void finishMove(const MovePlan &plan, bool committed);
    bool planDelete(int docId, int user, DeletePlan &plan);
    void lockDeletedVersions(DeletePlan &plan);
    // Notes durably that a version's stored file was found sound (its stamp in the row).
    void rememberSound(const VersionFile &version, const QString &stamp);
    void stageDeleteFiles(DeletePlan &plan);
    void deleteRows(const DeletePlan &plan);
    void finishDelete(const DeletePlan &plan, bool committed);

    TdocAdmin *m_admin;
    TFolderDocSecurity m_security;
    std::unique_ptr<TzSecUserInfo> m_permissionInfo;
};

// A table or column name received by a file method: an identifier of the archive's schema
// (checked against the database) answered quoted as [name]; throws AppError otherwise.
QString checkedTableName(Tx11AdoConnection &conn, const QString &table);
QString checkedFieldName(Tx11AdoConnection &conn, const QString &table, const QString &field);
