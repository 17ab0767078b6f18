// The document store's folder methods: add, edit, delete, lock, move, paths, subtree, sizes.
#include "server/store/docstore.h"

#include "core/logfile.h"
#include "core/refusal.h"
#include "db/enginesql.h"
#include "server/frame/tdocadmin.h"
#include "server/security/docvisibility.h"
#include "server/store/docstore_p.h"
#include "server/store/foldercodes.h"
#include "server/store/storagefiles.h"

#include <QDir>
#include <QHash>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace StoreSql;

namespace {

// "|"-separated user ids; empty items are skipped. Throws on an item that is not a number, so
// a bad list is refused before anything is made.
QList<int> userList(const QString &text)
{
    QList<int> ids;
    for (const QString &item : text.split(u'|', Qt::SkipEmptyParts)) {
        bool ok = false;
        // Only wholly empty items are skipped: "3|| 7" gives 3 and 7, while an item of blanks
        // alone trims to nothing, fails the conversion and is refused.
        const int id = item.trimmed().toInt(&ok);
        if (!ok)
            throw AppError(QStringLiteral("'%1' is not a valid integer value").arg(item));
        // Repeats are kept here; FolderAdd drops them when it builds its grantees.
        ids.append(id);
    }
    return ids;
}

// Every (Folder_id, Parent_id) pair, in parent order.
QList<QPair<int, int>> folderPairs(Tx11AdoConnection &conn)
{
    QList<QPair<int, int>> pairs;
    for (const QVariantMap &r :
         rows(conn, QStringLiteral("SELECT Folder_id, Parent_id FROM Folders ORDER BY Parent_id, Folder_id"), {}))
        pairs.append({field(r, QStringLiteral("Folder_id")).toInt(), field(r, QStringLiteral("Parent_id")).toInt()});
    return pairs;
}

// The subtree of id (id first), depth first, each folder once.
QList<int> CollectFolderTree(const QList<QPair<int, int>> &pairs, int id)
{
    // The starting id goes in without a look at the pairs, so an id that has no row still answers
    // itself. With the pairs (2,1), (3,1), (4,2) and id 1 the list becomes 1, 2, 4, 3.
    QList<int> list{id};
    QSet<int> seen{id};
    std::function<void(int)> collect = [&](int parent) {
        for (const auto &p : pairs)
            if (p.second == parent && !seen.contains(p.first)) {
                // Marked before the descent, so parents that form a cycle end the recursion
                // instead of running it without end.
                seen.insert(p.first);
                list.append(p.first);
                collect(p.first);
            }
    };
    collect(id);
    return list;
}

// What FolderMove decides on once the rows are locked.
struct LockedChain
{
    // Speaks of the moved folder, not of the target: a missing target shows as an empty chain for
    // an id other than 0. Test it before oldParent, which is 0 both for a top-level folder and for
    // a missing one.
    bool folderExists = false;
    int oldParent = 0;
    QList<int> chain; // the target and its ancestors, nearest first; empty for the root
};

// Locks the moved folder and the target's ancestor chain, in Folder_id order (so concurrent
// moves wait for each other rather than deadlock), and answers the chain as read under those
// locks: a move committed meanwhile is seen, and no chain it answers can change before the end
// of the transaction. A chain that already holds a cycle ends where it repeats.
LockedChain lockFolderChain(Tx11AdoConnection &conn, int folder, int target)
{
    // Walks upwards from the target: folder 7 under 3 under the top level gives 7, 3. An id joins
    // the chain only after its row was found, so a target without a row gives an empty chain.
    auto readChain = [&] {
        QList<int> chain;
        for (int id = target; id != 0 && !chain.contains(id);) {
            const auto r = rows(conn, QStringLiteral("SELECT Parent_id FROM Folders WHERE Folder_id = ?"), {id});
            if (r.isEmpty())
                break;
            chain.append(id);
            id = field(r.first(), QStringLiteral("Parent_id")).toInt();
        }
        return chain;
    };
    // This first reading holds no locks; it only tells which rows to lock.
    QList<int> chain = readChain();
    // Each round locks the chain last read and reads it again; only when both agree are the locked
    // rows the real chain. If 7, 3 was read and a rival then commits 7 under 5, the second reading
    // gives 7, 5 and the next round locks those. After nine rounds without agreement (0 to 8) the
    // caller gets the conflict text.
    for (int round = 0;; ++round) {
        // The moved folder is in the list from the start, so the IN list is not empty even when
        // the target is the top level and the chain has no ids.
        QStringList ids{QString::number(folder)};
        for (int id : chain)
            ids << QString::number(id);
        // Run for its row locks; the rows it answers are not used.
        rows(conn,
             QStringLiteral("SELECT Folder_id FROM Folders WHERE Folder_id IN (%1) ORDER BY Folder_id").arg(ids.join(u','))
                 + EngineSql::forUpdate(conn.engine()),
             {});
        const QList<int> again = readChain();
        if (again == chain)
            break;
        // Another move changed the chain before this one locked it: lock the new chain too.
        if (round >= 8)
            throw AppError(Tx11AdoConnection::conflictText());
        chain = again;
    }
    LockedChain result;
    result.chain = chain;
    // Read after the lock on this row is held, so the old parent is the one the move really
    // leaves.
    const auto self = rows(conn, QStringLiteral("SELECT Parent_id FROM Folders WHERE Folder_id = ?"), {folder});
    result.folderExists = !self.isEmpty();
    if (result.folderExists)
        result.oldParent = field(self.first(), QStringLiteral("Parent_id")).toInt();
    return result;
}

} // namespace

// Makes the directory first and the rows after it, in one transaction, so no committed row names a
// directory that was never made. Parent 0 is the top level and needs no row. Answers the new
// folder's id; failures leave as exceptions.
int DocStore::FolderAdd(int pParent_id, const QString &pFolderName, const QString &strUserList, int pUser_ID)
{
    errorText().clear();
    const int user = actingUser(pUser_ID);
    // Not empty while a directory may exist that no committed row names; the handler at the end
    // removes it on that sign alone.
    QString dir;
    try {
        if (!permissions(user, pParent_id, 0, 0).folderAdd)
            refuseMissing(&StoreRights::folderAdd, pParent_id);
        const QList<int> users = userList(strUserList);
        if (pParent_id != 0) {
            bool exists = false;
            folderMap(pParent_id, &exists);
            if (!exists)
                throw AppError(QStringLiteral("The folder (%1) does not exist.").arg(pParent_id));
        }
        // The directory takes its name from a fresh UUID, not from the caption: captions may
        // repeat or hold characters a path cannot, and FolderEdit can change one without touching
        // the disk.
        const QString map = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        dir = folderDirectory(StorageRoot(), map);
        // Cleared first, so that a failure which sets no error is not reported with one left by an
        // earlier call; it is copied right after the failure, before building the message can
        // change it.
        errno = 0;
        if (!QDir().mkpath(dir)) {
            const int error = errno;
            throwStorageChangeFault(QStringLiteral("Cannot create the directory %1: %2").arg(dir, QString::fromLocal8Bit(strerror(error))),
                                    error, QFileInfo(dir).path());
        }
        int id = 0;
        {
            WriteTransaction tx(conn());
            // Read again under the archive's lock: a delete committed since the check above wins.
            if (pParent_id != 0
                && rows(conn(), QStringLiteral("SELECT Folder_id FROM Folders WHERE Folder_id = ?"), {pParent_id}).isEmpty())
                throw AppError(QStringLiteral("The folder (%1) does not exist.").arg(pParent_id));
            // An answer that is not a number becomes 0 and is refused along with the other ids
            // below 1.
            id = conn().GetNextID(QStringLiteral("Folders"), QStringLiteral("Folder_id"), QString()).toInt();
            if (id <= 0)
                throw AppError(conn().ErrorMessage());
            // Taken in the same transaction as the insert, so another add waiting for the
            // archive's lock works out its code with this row already there.
            const QString code = NextFolderCode(conn(), pParent_id);
            run(conn(),
                QStringLiteral("INSERT INTO Folders (Folder_id, Parent_id, Caption, Doc_count, Map, Locked, Owner_USer_ID, "
                               "User_id, Folder_Code) VALUES (?, ?, ?, 0, ?, 0, ?, ?, ?)"),
                {id, pParent_id, pFolderName, map, user, user, code});
            // The acting user comes first and each id is granted once: user 4 with the list
            // "7|4|7" gives 4, 7.
            QList<int> grantees{user};
            for (int u : users)
                if (!grantees.contains(u))
                    grantees.append(u);
            for (int u : grantees)
                if (!m_security.InitializeFolderPermissions(u, id))
                    throw AppError(m_security.ErrorText);
            tx.commit();
        }
        // The committed row now names the directory. Without this, a fault while auditing would
        // make the handler below remove the directory of a live folder.
        dir.clear();
        audit(user, StoreAuditOp::AddEditFolder, QStringLiteral("New Folder :") + pFolderName);
        return id;
    } catch (...) {
        // Removes the directory only if it is empty, and its result is ignored, so the first fault
        // is the one the caller sees.
        if (!dir.isEmpty())
            QDir().rmdir(dir);
        throw;
    }
}

// Renames the folder and, when users are given, replaces its permissions. Only the caption changes
// in the row; the directory is found through Map and stays as it is.
bool DocStore::FolderEdit(int pFolder_id, const QString &pFolderName, const QString &strUserList, int pUser_ID)
{
    errorText().clear();
    const int user = actingUser(pUser_ID);
    if (!permissions(user, pFolder_id, 0, 0).folderAdd)
        refuseMissing(&StoreRights::folderAdd, pFolder_id);
    // Parsed before the transaction opens, so a bad list is refused before any permission is
    // deleted.
    const QList<int> users = userList(strUserList);
    WriteTransaction tx(conn());
    // An empty list means "leave the permissions alone", not "remove them all"; a list of bare
    // separators such as "||" counts as empty too.
    if (!users.isEmpty()) {
        if (!m_security.DeleteDocPermissions(user, pFolder_id, 0, 0))
            throw AppError(m_security.ErrorText);
        for (int u : users)
            if (!m_security.InitializeFolderPermissions(u, pFolder_id))
                throw AppError(m_security.ErrorText);
    }
    // No row updated means the folder is gone; the throw comes before the commit.
    if (run(conn(), QStringLiteral("UPDATE Folders SET Caption = ? WHERE Folder_id = ?"), {pFolderName, pFolder_id}) == 0)
        throw AppError(QStringLiteral("The folder (%1) does not exist.").arg(pFolder_id));
    tx.commit();
    audit(user, StoreAuditOp::AddEditFolder, QStringLiteral("Edit Folder Id :") + QString::number(pFolder_id));
    return true;
}

// Deletes an empty folder: its row, its permissions, then its directory, and last the commit. The
// directory step cannot be rolled back, so it comes after every database step that may fail.
bool DocStore::FolderDelete(int pFolder_id, int pUser_ID)
{
    errorText().clear();
    const int user = actingUser(pUser_ID);
    if (!permissions(user, pFolder_id, 0, 0).folderDel)
        refuseMissing(&StoreRights::folderDel, pFolder_id);
    // The emptiness is checked again under the locks below: a move or upload into the folder
    // committed meanwhile keeps it.
    auto refuseUnlessEmpty = [&] {
        if (conn().DCount(QStringLiteral("Doc_Store"), QStringLiteral("Folder_Id=%1").arg(pFolder_id)) >= 1)
            Server::refuse(QStringLiteral("Folder has child documents"));
        if (conn().DCount(QStringLiteral("Folders"), QStringLiteral("Parent_id=%1").arg(pFolder_id)) >= 1)
            Server::refuse(QStringLiteral("المجلد يحتوي على مجلدات فرعية"), QStringLiteral("Folder has sub-folders"));
    };
    // Refuses the plain case before any lock is taken.
    refuseUnlessEmpty();
    bool exists = false;
    const QString map = folderMap(pFolder_id, &exists);
    if (!exists)
        throw AppError(QStringLiteral("The folder (%1) does not exist.").arg(pFolder_id));
    // Without a map of its own the folder has no directory of its own either, and the removal
    // below would aim at the shared storage folder.
    if (map.isEmpty())
        throw AppError(QStringLiteral("The folder (%1) keeps its files in the storage folder itself and cannot be deleted.")
                           .arg(pFolder_id));
    const QString dir = folderDirectory(StorageRoot(), map);
    WriteTransaction tx(conn());
    // Uploads take the folder's row (its count) without the archive's lock: locked here first.
    rows(conn(), QStringLiteral("SELECT Folder_id FROM Folders WHERE Folder_id = ?") + EngineSql::forUpdate(conn().engine()),
         {pFolder_id});
    refuseUnlessEmpty();
    run(conn(), QStringLiteral("DELETE FROM Folders WHERE Folder_id = ?"), {pFolder_id});
    if (!m_security.DeleteFolderPermissions(user, pFolder_id))
        throw AppError(m_security.ErrorText);
    // The directory goes inside the transaction: when it cannot go, nothing changes.
    QDir d(dir);
    // A plain rmdir, not a recursive removal: it fails when files are left, and the deletion is
    // then refused. A directory that is already missing counts as removed. POSIX lets a system
    // report a non-empty directory with either of the two codes tested below.
    if (d.exists() && ::rmdir(QFile::encodeName(dir).constData()) != 0) {
        const int error = errno;
        if (error == ENOTEMPTY || error == EEXIST) {
            AddToLog(QStringLiteral("FolderDelete: the directory %1 is not empty").arg(dir));
            Server::refuse(BiMsg(QStringLiteral("مجلد ملفات هذا المجلد على الخادم ليس فارغا؛ أبلغ مدير النظام"),
                                 QStringLiteral("The folder's directory on the server is not empty; please tell the administrator.")));
        }
        throwStorageChangeFault(QStringLiteral("Cannot remove the directory %1: %2").arg(dir, QString::fromLocal8Bit(strerror(error))),
                                error, QFileInfo(dir).path());
    }
    try {
        tx.commit();
    } catch (...) {
        // The directory was empty when it was removed, so making it again restores all that was
        // lost.
        QDir().mkpath(dir);
        throw;
    }
    audit(user, StoreAuditOp::DeleteFolder, QStringLiteral("Delete Folder Id :") + QString::number(pFolder_id));
    return true;
}

// Locking writes the acting user into User_Id, and unlocking puts the owner back. A folder of user
// 4 locked by user 9 holds 1 and 9, then 0 and 4 after the unlock.
bool DocStore::setFolderLocked(int folderId, int userArgument, bool locked)
{
    errorText().clear();
    const int user = actingUser(userArgument);
    if (!permissions(user, folderId, 0, 0).folderLock)
        refuseMissing(&StoreRights::folderLock, folderId);
    if (locked)
        run(conn(), QStringLiteral("UPDATE Folders SET Locked = 1, User_Id = ? WHERE Folder_Id = ?"), {user, folderId});
    else
        run(conn(), QStringLiteral("UPDATE Folders SET Locked = 0, User_Id = Owner_USer_ID WHERE Folder_Id = ?"), {folderId});
    audit(user, StoreAuditOp::LockFolder, QStringLiteral("lOCK Folder Id :") + QString::number(folderId));
    return true;
}

bool DocStore::FolderLock(int pFolder_id, int pUser_ID)
{
    return setFolderLocked(pFolder_id, pUser_ID, true);
}

bool DocStore::FolderUnlock(int pFolder_id, int pUser_ID)
{
    return setFolderLocked(pFolder_id, pUser_ID, false);
}

bool DocStore::FolderMove(int pFolder_id, int pNewParent_id, int pOldParent, int pUser_ID)
{
    Q_UNUSED(pOldParent) // the folder's parent is read from its row
    errorText().clear();
    const int user = actingUser(pUser_ID);
    if (!permissions(user, pFolder_id, 0, 0).folderMove)
        refuseMissing(&StoreRights::folderMove, pFolder_id);
    // The archive's lock keeps the codes the move renumbers apart from other folder changes;
    // the cycle check reads rows it has locked, so it holds whatever else writes meanwhile.
    const bool moved = retryingWrite(conn(), "folder move", WriteTransaction::Lock::Archive, [&](WriteTransaction &tx) {
        // Read inside the write, so each run of this body judges the parents as they are then and
        // keeps nothing from an earlier run.
        const LockedChain target = lockFolderChain(conn(), pFolder_id, pNewParent_id);
        if (!target.folderExists)
            throw AppError(QStringLiteral("The folder (%1) does not exist.").arg(pFolder_id));
        // An empty chain is right for the top level (0); for another id it means that the target
        // has no row.
        if (pNewParent_id != 0 && target.chain.isEmpty())
            throw AppError(QStringLiteral("The folder (%1) does not exist.").arg(pNewParent_id));
        // The chain starts with the target itself, so one test covers both cases. With 7 under 5
        // under 3, moving 3 into 7 reads 7, 5, 3 and is refused; moving 3 into 3 reads 3 and is
        // refused too.
        if (target.chain.contains(pFolder_id))
            Server::refuse(QStringLiteral("لا يمكن نقل المجلد إلى داخل نفسه أو أحد مجلداته الفرعية"),
                           QStringLiteral("A folder cannot be moved into itself or one of its sub-folders."));
        run(conn(), QStringLiteral("UPDATE Folders SET Parent_id = ? WHERE Folder_id = ?"), {pNewParent_id, pFolder_id});
        // Must follow the update, so that the codes are rebuilt with the folder already under its
        // new parent. The old parent needs its own rebuild only if it is a different one.
        RebuildFolderCodes(conn(), pNewParent_id);
        if (target.oldParent != pNewParent_id)
            RebuildFolderCodes(conn(), target.oldParent);
        tx.commit();
        return true;
    });
    if (!moved)
        return false;
    audit(user, StoreAuditOp::MoveFolder, QStringLiteral("Move Folder ID ") + QString::number(pFolder_id));
    return true;
}

// Reads every folder in one query and walks up from the given one, putting each caption in front:
// "Bills" under "Office" with "/" gives "Office/Bills". A fault is logged, not thrown, and what
// was built so far is answered, which is empty when the query fails.
QString DocStore::FolderFullPath(int pFolder_id, const QString &pDelimiter)
{
    QString result;
    try {
        QHash<int, QPair<int, QString>> folders;
        for (const QVariantMap &r : rows(conn(), QStringLiteral("SELECT Folder_id, Parent_id, Caption FROM Folders"), {}))
            folders.insert(field(r, QStringLiteral("Folder_id")).toInt(),
                           {field(r, QStringLiteral("Parent_id")).toInt(), field(r, QStringLiteral("Caption")).toString()});
        QSet<int> seen;
        int id = pFolder_id;
        // Ends at the top level, at a parent without a row or at a repeated folder. A broken chain
        // therefore gives the path from the break downwards, and an unknown id gives an empty
        // text.
        while (id != 0 && folders.contains(id) && !seen.contains(id)) {
            seen.insert(id);
            const auto &f = folders[id];
            result = result.isEmpty() ? f.second : f.second + pDelimiter + result;
            id = f.first;
        }
    } catch (const std::exception &e) {
        AddToLog(QStringLiteral("FolderFullPath: ") + errorMessage(e));
    }
    return result;
}

// Answers the whole subtree, not just the direct children, with the folder itself first, so the
// text holds at least that one id.
QString DocStore::FolderChildren(int pFolder_id)
{
    QStringList ids;
    for (int id : CollectFolderTree(folderPairs(conn()), pFolder_id))
        ids.append(QString::number(id));
    return ids.join(u',');
}

// Counts the documents directly in this folder, not those of its sub-folders. A folder the user
// may not see gives an empty text, before any size is read.
QString DocStore::FolderTotalDocSize(int pFolder_id, int pUser_ID)
{
    const int user = actingUser(pUser_ID);
    // The size counts only the documents the user may see: a total would tell what is there.
    const DocViewer viewer = docViewerOf(conn(), user);
    if (!folderVisible(conn(), viewer, pFolder_id))
        return QString();
    // The join on Doc_ver takes each document's current version only, so a moved document, whose
    // new version row repeats the size of the old one, counts once. The cast keeps the sum in 64
    // bits: two sizes of 1,073,741,824 already pass the 32-bit limit by one.
    const auto r = rows(conn(),
                        QStringLiteral("SELECT SUM(CAST(Doc_Ver.Doc_size AS BIGINT)) AS total FROM Doc_Store INNER JOIN "
                                       "Doc_Ver ON Doc_Store.Doc_id = Doc_Ver.Doc_id AND Doc_Store.Doc_ver = Doc_Ver.Doc_ver "
                                       "WHERE Doc_Store.Folder_id = ? AND ")
                            + docRowVisibleSql(viewer, QStringLiteral("Doc_Store")),
                        {pFolder_id});
    // A sum over no documents comes back as one row holding null, which converts to 0.
    const double total = r.isEmpty() ? 0.0 : field(r.first(), QStringLiteral("total")).toDouble();
    return storeFileSizeText(total);
}

QString DocStore::FolderAllTotalDocSize(int pFolder_id, int pUser_ID)
{
    Q_UNUSED(pFolder_id)
    Q_UNUSED(pUser_ID)
    return QString();
}
