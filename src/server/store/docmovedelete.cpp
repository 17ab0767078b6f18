// The document store's moves and deletions of documents, object-table rows and treatments.
// Each runs its row steps in one writing transaction; the file steps are staged before it
// (a hard link under a pending name, or a rename to a deleting name) and completed or undone
// after it, so the rows and files change together.
#include "server/store/docstore.h"

#include "core/logfile.h"
#include "core/refusal.h"
#include "core/treatmentrefusal.h"
#include "db/assignmentusers.h"
#include "db/enginesql.h"
#include "server/frame/tdocadmin.h"
#include "server/store/docstore_p.h"
#include "server/store/namedstoredfiles.h"
#include "server/store/storagefiles.h"
#include "server/store/storedcontent.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSqlRecord>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

using namespace StoreSql;

struct DocStore::MovePlan
{
    // One stored file of the document (the versions sharing a Doc_map share it).
    struct File
    {
        QString source;       // an existing name to link from; empty when it is in place already
        QStringList oldPaths; // every existing name outside the new folder
        QString newPath;
        QString pending;      // this call's own pending name in the new directory
        bool staged = false;
        QStringList retired;  // old names moved to their deleting name
    };
    DocRow doc;
    int newFolder = 0;
    int user = 0;
    QVariantMap current; // the current Doc_Ver row
    QList<File> files;
};

struct DocStore::DeletePlan
{
    DocRow doc;
    int user = 0;
    QStringList files;   // stored files of every version, each once
    QStringList renamed; // those moved to their deleting name
};

namespace {

const char *const kFolderTables[] = {"Keywords", "SecFolderDoc", "Doc_Assignent", "DocumentTransitionHistory",
                                     "WorkflowInbox", "WorkflowProcessInstance"};
const char *const kDocTables[] = {"Doc_ver", "VelmoraInfo", "Doc_Store", "Keywords", "Doc_RelationShips", "SecFolderDoc",
                                  "Doc_Assignent", "DocumentTransitionHistory", "WorkflowInbox", "WorkflowProcessInstance"};

using Server::refuseTreatmentGone;

[[noreturn]] void refuseTreatmentHeld()
{
    Server::refuse(Server::treatmentHeldText());
}

// A document was attached to or added into the treatment after its move or delete was planned:
// the plan is made again, so no document stays behind with the treatment gone or elsewhere.
struct TreatmentDocumentsChanged
{
};
constexpr int kTreatmentPlanAttempts = 5;

// Inside the caller's transaction, after its treatment row was written (and so locked): throws
// TreatmentDocumentsChanged when the treatment's documents are no longer those planned.
void requirePlannedDocuments(Tx11AdoConnection &conn, Currency treatment, QList<int> planned)
{
    QList<int> now;
    for (const QVariantMap &r : rows(conn, QStringLiteral("SELECT Doc_id FROM Doc_Store WHERE Treatment_id = ? ORDER BY Doc_id"),
                                     {treatmentValue(treatment)}))
        now.append(field(r, QStringLiteral("Doc_id")).toInt());
    std::sort(planned.begin(), planned.end());
    if (now != planned)
        throw TreatmentDocumentsChanged{};
}

// Runs one planned attempt of a treatment's move or delete, planning again while documents
// join the treatment meanwhile.
template <typename Attempt>
bool withFreshPlans(Attempt attempt)
{
    for (int n = 1;; ++n) {
        try {
            return attempt();
        } catch (const TreatmentDocumentsChanged &) {
            if (n >= kTreatmentPlanAttempts)
                throw AppError(Tx11AdoConnection::conflictText());
        }
    }
}

// Writes a treatment's own row inside the caller's transaction, which makes that row the one
// that decides between rival calls: the checks before the transaction may be overtaken by a
// rival's lock or delete, and a write that finds no row it may take is refused (as a treatment
// gone, or held by another user) instead of answering True. `statement` ends in its WHERE
// clause on Treatment_id; `honourLock` leaves a row another user locked untouched.
void writeTreatmentRow(Tx11AdoConnection &conn, const QString &statement, QVariantList values, Currency treatment,
                       int user, bool honourLock)
{
    QString sql = statement;
    values.append(treatmentValue(treatment));
    if (honourLock) {
        sql += QStringLiteral(" AND NOT (COALESCE(Locked, 0) = 1 AND COALESCE(User_Id, 0) NOT IN (0, ?))");
        values.append(user);
    }
    if (run(conn, sql, values) > 0)
        return;
    if (!honourLock
        || rows(conn, QStringLiteral("SELECT 1 FROM Doc_TreatmentStore WHERE Treatment_id = ?"),
                {treatmentValue(treatment)})
               .isEmpty())
        refuseTreatmentGone();
    refuseTreatmentHeld();
}

} // namespace

// ---- Move -----------------------------------------------------------------------------------

bool DocStore::planMove(int docId, int newFolder, int user, MovePlan &plan)
{
    const DocRow doc = permittedDocument(user, docId, &StoreRights::docMove);
    if (heldByOther(doc, user))
        return false;
    bool exists = false;
    const QString newMap = folderMap(newFolder, &exists);
    if (!exists)
        throw AppError(QStringLiteral("The folder (%1) does not exist.").arg(newFolder));
    if (newFolder == doc.folderId)
        throw AppError(QStringLiteral("The document (%1) is already in this folder.").arg(docId));
    const auto ver = rows(conn(), QStringLiteral("SELECT * FROM Doc_Ver WHERE Doc_id = ? AND Doc_ver = ?"), {docId, doc.version});
    if (ver.isEmpty())
        throw AppError(notFoundText(QString::number(docId)));
    plan.doc = doc;
    plan.newFolder = newFolder;
    plan.user = user;
    plan.current = ver.first();
    const QString currentMap = field(plan.current, QStringLiteral("Doc_map")).toString().trimmed();
    const QString root = StorageRoot();

    // Every version goes with the document, so each row keeps naming the folder its file is in.
    // Versions sharing a stored name (a move's row and the one it copied) share one file.
    QHash<int, QString> maps;
    auto mapOf = [&](int folder) {
        if (!maps.contains(folder))
            maps.insert(folder, folderMap(folder));
        return maps.value(folder);
    };
    QMap<QString, QStringList> pathsByName;
    for (const QVariantMap &v : rows(conn(), QStringLiteral("SELECT Folder_ID, Doc_map FROM Doc_Ver WHERE Doc_id = ?"), {docId})) {
        const QString name = field(v, QStringLiteral("Doc_map")).toString().trimmed();
        const QString path = storedFilePath(root, mapOf(field(v, QStringLiteral("Folder_ID")).toInt()), name);
        if (!pathsByName[name].contains(path))
            pathsByName[name].append(path);
    }
    for (auto it = pathsByName.cbegin(); it != pathsByName.cend(); ++it) {
        MovePlan::File f;
        f.newPath = storedFilePath(root, newMap, it.key());
        // A version committed a moment ago may still wait under its pending name.
        for (const QString &path : it.value())
            if (path != f.newPath && storedFileExists(path))
                f.oldPaths.append(path);
        const bool inPlace = QFileInfo::exists(f.newPath);
        if (!inPlace && f.oldPaths.isEmpty()) {
            if (it.key() == currentMap) {
                AddToLog(QStringLiteral("DocMove: the stored file %1 of document %2 is missing").arg(it.value().first()).arg(docId));
                Server::refuse(damagedStoredFileText());
            }
            LogAdd(QStringLiteral("DocMove: the stored file %1 of an earlier version of document %2 is missing")
                       .arg(it.value().first()).arg(docId));
            continue;
        }
        if (!inPlace)
            f.source = f.oldPaths.first();
        plan.files.append(f);
    }
    return true;
}

void DocStore::stageMoveFile(MovePlan &plan)
{
    // Each file appears in the new directory under a pending name of this call's own; the old
    // names stay until the rows are written. Another session moving the same document at once
    // stages under its own name, and whichever loses removes only what it made.
    for (MovePlan::File &f : plan.files) {
        if (f.source.isEmpty())
            continue;
        f.pending = ownPendingPath(f.newPath);
        const QString dir = QFileInfo(f.newPath).path();
        QDir().mkpath(dir);
        if (!linkStoredFile(f.source, f.pending)) {
            // Without hard links: a copy, flushed. A name that exists is not this call's to remove.
            const int error = errno;
            const bool taken = error == EEXIST;
            if (taken || !QFile::copy(storedFileNow(f.source), f.pending) || !SyncFile(f.pending)) {
                if (!taken)
                    QFile::remove(f.pending);
                throwStorageChangeFault(QStringLiteral("Cannot move the stored file %1 to %2: %3")
                                            .arg(f.source, f.newPath, QString::fromLocal8Bit(strerror(error))),
                                        error, dir);
            }
        }
        f.staged = true;
        syncDirectory(QFileInfo(f.newPath).path());
    }
}

void DocStore::moveRows(const MovePlan &plan)
{
    const int docId = plan.doc.docId;
    const int oldFolder = plan.doc.folderId;
    const int version = plan.doc.version + 1;
    // The row as planned, or another session changed it meanwhile.
    if (run(conn(), QStringLiteral("UPDATE Doc_Store SET Folder_ID = ?, Doc_ver = ? WHERE Doc_ID = ? AND Folder_ID = ? AND Doc_ver = ?"),
            {plan.newFolder, version, docId, oldFolder, plan.doc.version}) != 1)
        throw AppError(QStringLiteral("The document (%1) was changed by another user.").arg(docId));
    run(conn(), QStringLiteral("UPDATE Folders SET Doc_count = Doc_count + 1 WHERE Folder_id = ?"), {plan.newFolder});
    run(conn(), QStringLiteral("UPDATE Folders SET Doc_count = Doc_count - 1 WHERE Folder_id = ?"), {oldFolder});
    // The earlier versions' rows follow their files into the new folder.
    run(conn(), QStringLiteral("UPDATE Doc_Ver SET Folder_ID = ? WHERE Doc_id = ?"), {plan.newFolder, docId});
    const QVariantMap &c = plan.current;
    run(conn(),
        QStringLiteral("INSERT INTO Doc_Ver (Treatment_id, Folder_ID, Doc_id, Doc_ver, Date_in, Doc_map, Doc_size, Doc_CRC, "
                       "Remarks, User_id, Time_In, Crc_Checked, Sound_Stamp) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'Doc Move', ?, ?, ?, ?)"),
        {field(c, QStringLiteral("Treatment_id")), plan.newFolder, docId, version, todayInt(),
         field(c, QStringLiteral("Doc_map")), field(c, QStringLiteral("Doc_size")), field(c, QStringLiteral("Doc_CRC")),
         plan.user, nowHhmm(), field(c, QStringLiteral("Crc_Checked")), field(c, QStringLiteral("Sound_Stamp"))});
    for (const char *table : kFolderTables) {
        // Not every per-document table keeps a folder column.
        const QStringList columns = conn().fieldNames(QLatin1String(table));
        if (!columns.contains(QStringLiteral("Folder_id"), Qt::CaseInsensitive))
            continue;
        run(conn(), QStringLiteral("UPDATE %1 SET Folder_ID = ? WHERE Doc_id = ?").arg(QLatin1String(table)),
            {plan.newFolder, docId});
    }
    if (!m_security.MoveDocPermissions(plan.user, oldFolder, plan.newFolder, docId))
        throw AppError(m_security.ErrorText);
}

void DocStore::retireMovedFiles(MovePlan &plan)
{
    // Inside the transaction: the old names become deleting names, so a crash either way leaves
    // each file under the name its committed rows give it (see cleanInterruptedWrites).
    // A file still under a committed writer's pending name is taken from there, so that writer
    // never publishes it into a folder the document left.
    for (MovePlan::File &f : plan.files)
        for (const QString &old : f.oldPaths) {
            int error = 0;
            const StoredFileTake took = takeStoredFile(old, deletingPath(old), &error);
            if (took == StoredFileTake::Failed)
                throwStorageChangeFault(QStringLiteral("Cannot move the stored file %1: %2").arg(old, QString::fromLocal8Bit(strerror(error))),
                                        error, QFileInfo(old).path());
            if (took == StoredFileTake::Taken)
                f.retired.append(old);
        }
}

void DocStore::finishMove(const MovePlan &plan, bool committed)
{
    for (const MovePlan::File &f : plan.files) {
        const QString &pending = f.pending;
        if (!committed) {
            if (f.staged)
                QFile::remove(pending);
            for (const QString &old : f.retired)
                renameFile(deletingPath(old), old);
            continue;
        }
        if (f.staged) {
            // A delete or move that followed the commit may have taken the pending name already.
            if (!renameFile(pending, f.newPath))
                LogAdd(errno == ENOENT
                           ? QStringLiteral("DocMove: %1 was taken by a change that followed the move").arg(pending)
                           : QStringLiteral("DocMove: %1 stays under its pending name until the next start").arg(pending));
            syncDirectory(QFileInfo(f.newPath).path());
        }
        for (const QString &old : f.retired)
            releaseStoredFile(conn(), deletingPath(old), old);
    }
}

void DocStore::refuseChangedPlan(const Currency *treatment, const QList<int> &docIds, const QList<DocRow> &planned)
{
    // A delete or move that ran meanwhile may have taken the files the plan named: the caller
    // is told the change, not a damaged or unmovable file. Its transaction is awaited first.
    enum { Stands, TreatmentGone, DocGone, DocChanged } found = Stands;
    int docId = 0;
    try {
        WriteTransaction tx(conn());
        if (treatment
            && BoundSql::value(conn(), QStringLiteral("SELECT COUNT(*) FROM Doc_TreatmentStore WHERE Treatment_id = ?"),
                     {treatmentValue(*treatment)})
                       .toInt()
                   == 0)
            found = TreatmentGone;
        for (qsizetype i = 0; i < docIds.size() && found == Stands; ++i) {
            docId = docIds.at(i);
            const auto now = document(docId);
            if (!now)
                found = DocGone;
            for (const DocRow &d : planned)
                if (now && d.docId == docId && (now->folderId != d.folderId || now->version != d.version))
                    found = DocChanged;
        }
        tx.commit();
    } catch (const std::exception &) {
        return; // the database fails too: the first fault is the one to tell
    }
    switch (found) {
    case Stands:
        return;
    case TreatmentGone:
        refuseTreatmentGone();
    case DocGone:
        throw AppError(notFoundText(QString::number(docId)));
    case DocChanged:
        throw AppError(QStringLiteral("The document (%1) was changed by another user.").arg(docId));
    }
}

bool DocStore::DocMove(int pDoc_id, int POldFolder_ID, int PNewFolder_Id, int pUser_ID)
{
    Q_UNUSED(POldFolder_ID) // the document's folder is read from its row
    const int user = actingUser(pUser_ID);
    MovePlan plan;
    try {
        try {
            if (!planMove(pDoc_id, PNewFolder_Id, user, plan))
                return false;
            stageMoveFile(plan);
        } catch (...) {
            finishMove(plan, false);
            plan.files.clear();
            refuseChangedPlan(nullptr, {pDoc_id}, plan.doc.docId ? QList<DocRow>{plan.doc} : QList<DocRow>{});
            throw;
        }
        {
            WriteTransaction tx(conn());
            moveRows(plan);
            retireMovedFiles(plan);
            tx.commit();
        }
        finishMove(plan, true);
        refreshDocProviders();
        audit(user, StoreAuditOp::MoveDoc, QStringLiteral("Move Doc Doc ID :") + QString::number(pDoc_id));
        return true;
    } catch (...) {
        finishMove(plan, false);
        throw;
    }
}

// ---- Delete ---------------------------------------------------------------------------------

bool DocStore::planDelete(int docId, int user, DeletePlan &plan)
{
    const DocRow doc = permittedDocument(user, docId, &StoreRights::docDel);
    if (heldByOther(doc, user))
        return false;
    plan.doc = doc;
    plan.user = user;
    return true;
}

void DocStore::lockDeletedVersions(DeletePlan &plan)
{
    // Inside the transaction, the document's row locked first: a check-in that committed a
    // version meanwhile has its file named here, and one still running waits and then finds
    // the document gone. The folder counted and checked is the one read here: a move that
    // committed since the plan took the document elsewhere.
    const int docId = plan.doc.docId;
    const auto now = document(docId, true);
    if (!now)
        throw AppError(notFoundText(QString::number(docId)));
    if (now->folderId != plan.doc.folderId && !permissions(plan.user, now->folderId, docId, 0).docDel)
        refuseMissing(&StoreRights::docDel, now->folderId);
    heldByOther(*now, plan.user);
    plan.doc = *now;
    const auto versions = rows(conn(), QStringLiteral("SELECT Folder_ID, Doc_map FROM Doc_Ver WHERE Doc_id = ?"), {docId});
    if (versions.isEmpty())
        throw AppError(notFoundText(QString::number(docId)));
    const QString root = StorageRoot();
    // Each version's file lies in the folder its row names (a move's row shares the file).
    plan.files.clear();
    for (const QVariantMap &v : versions) {
        const QString path = storedFilePath(root, folderMap(field(v, QStringLiteral("Folder_ID")).toInt()),
                                            field(v, QStringLiteral("Doc_map")).toString().trimmed());
        if (!plan.files.contains(path))
            plan.files.append(path);
    }
}

void DocStore::stageDeleteFiles(DeletePlan &plan)
{
    // A version committed a moment ago may still wait under its writer's pending name: it is
    // taken from there, and the writer's rename then finds nothing to publish.
    for (const QString &path : plan.files) {
        int error = 0;
        switch (takeStoredFile(path, deletingPath(path), &error)) {
        case StoredFileTake::Taken:
            plan.renamed.append(path);
            break;
        case StoredFileTake::Absent:
            break;
        case StoredFileTake::Failed:
            throwStorageChangeFault(QStringLiteral("Cannot delete the stored file %1: %2").arg(path, QString::fromLocal8Bit(strerror(error))),
                                    error, QFileInfo(path).path());
        }
    }
}

void DocStore::deleteRows(const DeletePlan &plan)
{
    AssignmentUsers::forget(conn(), QStringLiteral("SELECT Assignment_Id FROM Doc_Assignent WHERE Doc_id = ?"),
                            {plan.doc.docId});
    for (const char *table : kDocTables)
        run(conn(), QStringLiteral("DELETE FROM %1 WHERE Doc_id = ?").arg(QLatin1String(table)), {plan.doc.docId});
    run(conn(), QStringLiteral("UPDATE Folders SET Doc_count = Doc_count - 1 WHERE Folder_id = ?"), {plan.doc.folderId});
}

void DocStore::finishDelete(const DeletePlan &plan, bool committed)
{
    for (const QString &path : plan.renamed) {
        if (committed)
            releaseStoredFile(conn(), deletingPath(path), path);
        else
            renameFile(deletingPath(path), path);
    }
}

bool DocStore::DocDelete(int pDoc_id, int pFolder_id, int pUser_ID)
{
    Q_UNUSED(pFolder_id) // the document's folder is read from its row
    const int user = actingUser(pUser_ID);
    DeletePlan plan;
    try {
        if (!planDelete(pDoc_id, user, plan))
            return false;
        {
            WriteTransaction tx(conn());
            lockDeletedVersions(plan);
            deleteRows(plan);
            stageDeleteFiles(plan);
            tx.commit();
        }
        finishDelete(plan, true);
        refreshDocProviders();
        audit(user, StoreAuditOp::DeleteDoc, QStringLiteral("Delete doc ID :") + QString::number(pDoc_id));
        return true;
    } catch (...) {
        finishDelete(plan, false);
        throw;
    }
}

bool DocStore::DocDelete_4(int PAutoNo, int pUser_ID, const QString &pTableName, const QString &pFieldName,
                           const QString &ProvName)
{
    Q_UNUSED(pUser_ID)
    const QString table = checkedTableName(conn(), pTableName);
    const QString root = StorageRoot();
    QStringList files;
    auto q = conn().openAsClient(QStringLiteral("SELECT * FROM %1 WHERE AutoNo = %2").arg(table).arg(PAutoNo),
                                 *m_admin->policy());
    if (!q)
        throw AppError(conn().ErrorMessage());
    if (q->next()) {
        // The row's file column (the one the other object-table methods name) holds the name.
        const QSqlRecord rec = q->record();
        for (int i = 0; i < rec.count(); ++i)
            if (rec.fieldName(i).compare(pFieldName.trimmed(), Qt::CaseInsensitive) == 0
                && isStoredFileName(q->value(i).toString().trimmed()))
                files.append(q->value(i).toString().trimmed());
    }
    q.reset();
    // A name that a document's version names is that document's file, whatever a row of the
    // client's says: it goes only with the document (DocDelete, under the delete right).
    for (qsizetype i = files.size() - 1; i >= 0; --i)
        if (!rows(conn(), QStringLiteral("SELECT Doc_id FROM Doc_Ver WHERE Doc_map = ?"), {files[i]}).isEmpty())
            files.removeAt(i);
    // The row goes first: a file without its row is never read, a row without its file would be.
    // The files' records as kept files go with it.
    {
        WriteTransaction tx(conn(), WriteTransaction::Throw, WriteTransaction::Begin, "object row delete");
        if (!conn().execAsClient(QStringLiteral("DELETE FROM %1 WHERE AutoNo = %2").arg(table).arg(PAutoNo), *m_admin->policy()))
            throw AppError(conn().ErrorMessage());
        for (const QString &name : std::as_const(files))
            forgetKeptFile(conn(), name);
        tx.commit();
    }
    for (const QString &name : std::as_const(files)) {
        const QString f = storedFilePath(root, QString(), name);
        releaseStoredFile(conn(), f, f);
    }
    m_admin->refreshAfterChange(ProvName);
    return true;
}

// ---- Treatments -----------------------------------------------------------------------------

QList<int> DocStore::treatmentDocuments(Currency treatment, QList<DocRow> *docRows)
{
    QList<int> ids;
    for (const QVariantMap &r : rows(conn(), QStringLiteral("SELECT Doc_id FROM Doc_Store WHERE Treatment_id = ? ORDER BY Doc_id"),
                                     {treatmentValue(treatment)})) {
        const int id = field(r, QStringLiteral("Doc_id")).toInt();
        ids.append(id);
        if (docRows)
            if (const auto d = document(id))
                docRows->append(*d);
    }
    return ids;
}

bool DocStore::treatmentPermitted(Currency treatment, int user, bool StoreRights::*right, int targetFolder,
                                  bool heldCounts)
{
    // A treatment without documents is still checked: its own row carries folder and lock. The
    // rights are the document rights of that folder, as for the treatment's documents.
    const auto found = rows(conn(), QStringLiteral("SELECT Folder_id, Locked, User_id FROM Doc_TreatmentStore WHERE Treatment_id = ?"),
                            {treatmentValue(treatment)});
    if (found.isEmpty())
        refuseTreatmentGone();
    const QVariantMap &t = found.first();
    const int folder = field(t, QStringLiteral("Folder_id")).toInt();
    if (!(permissions(user, folder, 0, 0).*right))
        refuseMissing(right, folder);
    if (targetFolder > 0 && !(permissions(user, targetFolder, 0, 0).*right))
        refuseMissing(right, targetFolder);
    const int holder = field(t, QStringLiteral("User_id")).toInt();
    if (heldCounts && field(t, QStringLiteral("Locked")).toInt() == 1 && holder != 0 && holder != user)
        refuseTreatmentHeld();
    return true;
}

// Locks or unlocks every document of a treatment and its own rows, when the user may lock
// every one of them.
bool DocStore::setTreatmentLocked(Currency treatment, int userArgument, bool locked)
{
    const int user = actingUser(userArgument);
    if (!treatmentPermitted(treatment, user, &StoreRights::docLock, 0, locked))
        return false;
    QList<DocRow> docs;
    treatmentDocuments(treatment, &docs);
    for (const DocRow &d : docs)
        if (!permissions(user, d.folderId, d.docId, 0).docLock)
            refuseMissing(&StoreRights::docLock, d.folderId);
    WriteTransaction tx(conn());
    if (locked) {
        writeTreatmentRow(
            conn(), QStringLiteral("UPDATE Doc_TreatmentStore SET Locked = 1, User_Id = ? WHERE Treatment_id = ?"),
            {user}, treatment, user, true);
        for (const DocRow &d : docs)
            run(conn(), QStringLiteral("UPDATE Doc_Store SET Locked = 1, User_Id = ? WHERE Doc_ID = ?"),
                {user, d.docId});
    } else {
        writeTreatmentRow(
            conn(),
            QStringLiteral("UPDATE Doc_TreatmentStore SET Locked = 0, User_Id = Owner_USer_ID WHERE Treatment_id = ?"),
            {}, treatment, user, false);
        for (const DocRow &d : docs)
            run(conn(), QStringLiteral("UPDATE Doc_Store SET Locked = 0, User_Id = Owner_USer_ID WHERE Doc_ID = ?"),
                {d.docId});
    }
    tx.commit();
    const QString remark = locked ? QStringLiteral("Lock Doc ID :") : QStringLiteral("Unlock Doc ID :");
    for (const DocRow &d : docs)
        audit(user, StoreAuditOp::LockDoc, remark + QString::number(d.docId));
    return true;
}

bool DocStore::TreatmentLock(Currency pTreatment_id, int pUser_ID)
{
    return setTreatmentLocked(pTreatment_id, pUser_ID, true);
}

bool DocStore::TreatmentUnLock(Currency pTreatment_id, int pUser_ID)
{
    return setTreatmentLocked(pTreatment_id, pUser_ID, false);
}

bool DocStore::TreatmentMove(Currency pTreatmentID, int POldFolder_ID, int PNewFolder_Id, int pUser_ID)
{
    Q_UNUSED(POldFolder_ID) // each document's folder is read from its row
    const int user = actingUser(pUser_ID);
    return withFreshPlans([&] { return moveTreatment(pTreatmentID, PNewFolder_Id, user); });
}

bool DocStore::moveTreatment(Currency pTreatmentID, int PNewFolder_Id, int user)
{
    if (!treatmentPermitted(pTreatmentID, user, &StoreRights::docMove, PNewFolder_Id))
        return false;
    QList<MovePlan> plans;
    try {
        QList<int> ids;
        try {
            ids = treatmentDocuments(pTreatmentID, nullptr);
            for (int id : std::as_const(ids)) {
                const auto d = document(id);
                if (d && d->folderId == PNewFolder_Id)
                    continue; // already there
                MovePlan plan;
                if (!planMove(id, PNewFolder_Id, user, plan))
                    return false; // nothing has changed yet
                plans.append(plan);
            }
            for (MovePlan &plan : plans)
                stageMoveFile(plan);
        } catch (...) {
            QList<DocRow> planned;
            for (const MovePlan &plan : std::as_const(plans)) {
                finishMove(plan, false);
                planned.append(plan.doc);
            }
            plans.clear();
            refuseChangedPlan(&pTreatmentID, ids, planned);
            throw;
        }
        {
            // The treatment's rows first: a delete or another user's lock that committed after the
            // checks above leaves the move nothing to move.
            WriteTransaction tx(conn());
            writeTreatmentRow(conn(),
                              QStringLiteral("UPDATE Doc_TreatmentStore SET Folder_id = ? WHERE Treatment_id = ?"),
                              {PNewFolder_Id}, pTreatmentID, user, true);
            requirePlannedDocuments(conn(), pTreatmentID, ids);
            for (const MovePlan &plan : plans)
                moveRows(plan);
            for (MovePlan &plan : plans)
                retireMovedFiles(plan);
            tx.commit();
        }
        for (const MovePlan &plan : plans) {
            finishMove(plan, true);
            audit(user, StoreAuditOp::MoveDoc, QStringLiteral("Move Doc Doc ID :") + QString::number(plan.doc.docId));
        }
        refreshDocProviders();
        return true;
    } catch (...) {
        for (const MovePlan &plan : plans)
            finishMove(plan, false);
        throw;
    }
}

bool DocStore::TreatmentDelete(Currency pTreatmentID, int pUser_ID)
{
    const int user = actingUser(pUser_ID);
    return withFreshPlans([&] { return deleteTreatment(pTreatmentID, user); });
}

bool DocStore::deleteTreatment(Currency pTreatmentID, int user)
{
    if (!treatmentPermitted(pTreatmentID, user, &StoreRights::docDel))
        return false;
    QList<DeletePlan> plans;
    QList<int> ids;
    try {
        ids = treatmentDocuments(pTreatmentID, nullptr);
        for (int id : std::as_const(ids)) {
            DeletePlan plan;
            try {
                if (!planDelete(id, user, plan))
                    return false; // a refused document keeps the whole treatment
            } catch (const AppError &) {
                // A lock or delete of the whole treatment that committed meanwhile is told as
                // the treatment's, not as one of its documents'.
                treatmentPermitted(pTreatmentID, user, &StoreRights::docDel);
                throw;
            }
            plans.append(plan);
        }
        {
            // As in the move: another delete or lock that committed meanwhile leaves nothing to delete.
            WriteTransaction tx(conn());
            writeTreatmentRow(conn(), QStringLiteral("DELETE FROM Doc_TreatmentStore WHERE Treatment_id = ?"), {},
                              pTreatmentID, user, true);
            requirePlannedDocuments(conn(), pTreatmentID, ids);
            for (DeletePlan &plan : plans) {
                lockDeletedVersions(plan);
                deleteRows(plan);
            }
            for (DeletePlan &plan : plans)
                stageDeleteFiles(plan);
            tx.commit();
        }
        for (const DeletePlan &plan : plans) {
            finishDelete(plan, true);
            audit(user, StoreAuditOp::DeleteDoc, QStringLiteral("Delete doc ID :") + QString::number(plan.doc.docId));
        }
        refreshDocProviders();
        return true;
    } catch (...) {
        for (const DeletePlan &plan : plans)
            finishDelete(plan, false);
        throw;
    }
}
