// The storage folder on disk: names of stored files and folder directories (validated before
// they become paths), crash-safe writing of stored files (a temporary name beside the final
// one, flushed, then renamed), and the start-up clean-up of what interrupted writes left.
#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;
class Tx11AdoConnection;

// 32 upper-case hexadecimal digits: the 16 bytes of a new GUID in their order in memory.
QString NewFileName();
// A stored file's name: exactly 32 hexadecimal digits.
bool isStoredFileName(const QString &name);
// A folder's directory name: empty (the root folder) or a GUID in braces.
bool isFolderMapName(const QString &map);
// The directories a sweep of the storage folder walks, as folder maps: "" (the storage folder's
// own files) first, then every folder directory on disk.
QStringList storageDirMaps(const QString &root);

// The storage folder of the running server, ending with '/'. Throws AppError when none is set.
QString StorageRoot();
// root + map (+ '/'), after checking map; throws AppError on a name that is not a folder's.
QString folderDirectory(const QString &root, const QString &map);
// root + map + '/' + docMap, after checking both names; throws AppError otherwise.
QString storedFilePath(const QString &root, const QString &map, const QString &docMap);

// Names of the write-ahead companions of a stored file in the same directory. Each carries
// "@ID", the server id (ServerContext::serverId(); no tag where none is set), so the servers
// sharing the storage folder tell their own staging files from a peer's.
QString pendingPath(const QString &finalPath); // ".NAME@ID.part": being written, or waiting for its rows
QString deletingPath(const QString &finalPath); // ".NAME@ID.del": waiting for its rows to go
// ".NAME@ID.TAG.held": a file a delete or move let go of while the backup holder runs
// (releaseStoredFile); TAG, 16 hexadecimal digits, names the holder (heldTag).
QString heldPath(const QString &finalPath, const QString &holder);
QString heldTag(const QString &holder);
// ".NAME@ID.TOKEN.part": a pending name of one call alone (TOKEN 16 random hexadecimal digits),
// so calls staging the same stored file at once never take or remove each other's.
QString ownPendingPath(const QString &finalPath);

// A staging file nobody touched for this long is abandoned: no write keeps one that long (its
// file is written and flushed before its transaction begins; the transaction's statements are
// short, a client statement's limit is 30 s by default and SQLite waits 10 s for a writer), so
// an hour leaves a wide margin for a slow disk or a long wait for the archive's write lock.
constexpr qint64 AbandonedStagingSeconds = 3600;

// Progress of an upload: the byte count of each 16,384-byte block after the first, then 0.
using BlockProgress = std::function<void(qint64)>;
constexpr qint64 StoreBlockSize = 16384;

// Writes source (from its current position) to pendingPath(finalPath) in blocks, reporting
// progress, and flushes it to disk. Throws AppError (and removes the pending file) on failure.
void writePendingFile(QIODevice &source, const QString &finalPath, const BlockProgress &progress);
// Reports the blocks of an upload of size bytes that reached the disk by other means.
void reportBlocks(qint64 size, const BlockProgress &progress);
// Flushes an existing file (and nothing else) to disk; false on failure.
bool SyncFile(const QString &path, QString *error = nullptr);
// Flushes a directory entry change (a rename) to disk.
void syncDirectory(const QString &dir);
// A failed change of the storage folder (errorCode: errno of the failing call in dir): the
// system's text with its paths goes to the log, the user gets changeFaultText without a path.
[[noreturn]] void throwStorageChangeFault(const QString &logText, int errorCode, const QString &dir);
// Renames the pending file to its final name; throws on failure.
void publishPendingFile(const QString &finalPath);

// A document's file is renamed from its pending name to its final one only after its rows are
// committed, so for a moment a row that another session already reads names a file that still
// lies under a pending name of its writer (".NAME@ID.part", ".NAME@ID.TOKEN.part", or an
// untagged one of an older version). The functions below find it under any of them. A file
// goes from pending to final once, so the final name looked at again after the pending ones
// closes the gap between the two looks.

// The pending names of finalPath that exist in its directory now.
QStringList pendingNamesOf(const QString &finalPath);
// True when the stored file exists under its final name or a pending one.
bool storedFileExists(const QString &finalPath);
// The name the stored file has now: the final one, else a pending one, else the final one.
QString storedFileNow(const QString &finalPath);
// Hard-links the stored file, under whichever name it has, to `to`; false with errno set.
bool linkStoredFile(const QString &finalPath, const QString &to);
// Renames the stored file to `to` from its final name or from every pending name, so a write
// whose rename follows its commit finds nothing left to publish (publishCommittedFile).
enum class StoredFileTake { Taken, Absent, Failed };
StoredFileTake takeStoredFile(const QString &finalPath, const QString &to, int *error);
// After the commit of the rows that name it: renames the pending file to its final name. A
// pending file that is gone was taken by a delete or move that followed the commit
// (takeStoredFile): nothing is left to do. Other failures throw as publishPendingFile does.
void publishCommittedFile(const QString &finalPath);
// After the commit that let go of a stored file (staged: where the change put it, finalPath:
// the name the file had): removes it, or, while a backup holds the archive's files
// (ArchiveLease::BackupHold, asked on conn after the commit), keeps it as heldPath for that
// backup's zip. The holder is asked again after the rename: when that backup ended meanwhile
// (and may have swept before the rename) the file goes; a backup begun since then took its set
// after the commit and does not name the file.
// True when the file was kept for a backup.
bool releaseStoredFile(Tx11AdoConnection &conn, const QString &staged, const QString &finalPath);
// Every name the stored file finalPath has now in its directory: the final one, then its
// pending, deleting and held names (all hold the same content: a stored name is written once).
QStringList storedFileNames(const QString &finalPath);
// Removes the held files below root: those of holder (the backup that has just ended), and,
// while no backup holds the archive's files, any other that was held a while before the sweep
// asked (what a killed backup left; a backup starting meanwhile keeps its own). The number
// removed.
int sweepHeldFiles(Tx11AdoConnection &conn, const QString &root, const QString &holder = QString());
// rename(2) of two paths; false with errno set on failure.
bool renameFile(const QString &from, const QString &to);
// Removes a file if it exists; true when it is gone.
bool removeIfExists(const QString &path);

// At start: every ".NAME.part" whose rows were committed becomes NAME, the others go; every
// ".NAME.del" whose rows are still there becomes NAME again, the others go, as a committed
// change lets go of a file (releaseStoredFile): while a backup holds the archive's files, a
// peer's backup among them, what goes is kept as a held file for it. Only staging files
// that are provably abandoned are handled: those named by this server (its earlier run), and
// any (a peer's, or an untagged one of an older version) untouched for AbandonedStagingSeconds
// before now; a peer's fresh staging file is its running write's. Answers the number of
// leftovers handled (logged).
int cleanInterruptedWrites(Tx11AdoConnection &conn, const QString &root,
                           const QDateTime &now = QDateTime::currentDateTimeUtc());
// Settles one staging file `name` of the directory dirPath (the folder directory map, empty for
// the root) for the stored file `stored`, as the start-up clean-up does: renamed to its final
// name when the archive as committed names it (NamedStoredFiles) and it is not there, else let
// go of (releaseStoredFile).
// False when the database cannot tell (the file is left as it is).
bool settleStagingFile(Tx11AdoConnection &conn, const QString &dirPath, const QString &map, const QString &stored,
                       const QString &name);
// Removes upload spool files ("tarvane-upload-*") a killed server left in a folder.
int removeUploadSpools(const QString &dir);
// What the server runs once the archive's options are loaded, before it serves: the two above,
// on the storage folder and on the program's Temp folder, and the sweep of held files.
void storeStartUp(Tx11AdoConnection &conn);

// The access phrase that proves an upload of object-table files comes from the system's own
// programs (DocCheckIn_2 of TdocAdmin and of TMethodAdmin): the setting "CheckIn_Access_Phrase",
// created with its initial value when missing.
QString fileAccessPhrase(Tx11AdoConnection &conn);
