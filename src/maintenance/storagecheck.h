// The check of the storage folder: every stored file a version row names is read, decoded and
// compared with what its row records, so damage is found by the daily job (or on demand with
// the server's --verify-storage) instead of when a user opens the document; and every stored
// file that no row names is listed (never removed: docs/store.md says what to do with it).
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class IniFile;
class Tx11AdoConnection;

struct StorageCheckReport
{
    int checked = 0;       // stored files read (versions sharing a file count once; missing ones do not count)
    QStringList damaged;   // "document d version v: path: why"
    // "document d version v: path": its row, read again at the end, still names a file that is
    // nowhere (a document moved or deleted during the check is no finding).
    QStringList missing;
    // Rows written before the server checked uploads whose CRC differs from a sound file: the
    // client's declared value, not damage.
    QStringList unchecked;
    // Paths of files with a stored file's name that the archive does not name (no version row,
    // kept file's record or object-table row: NamedStoredFiles). Staging files are the start's
    // business.
    QStringList unnamed;

    bool sound() const { return damaged.isEmpty() && missing.isEmpty(); }
};

// Checks every stored file of the archive on conn below storageRoot; progress(done, total)
// per file when given. Writes the findings to the log (one line each, then a summary line).
StorageCheckReport CheckStoredFiles(Tx11AdoConnection &conn, const QString &storageRoot,
                                    const std::function<void(int done, int total)> &progress = {});

// The files with a stored file's name that the archive does not name (NamedStoredFiles,
// server/store/namedstoredfiles.h), found as the check finds them but without reading any stored
// file; sorted paths.
QStringList ListUnnamedFiles(Tx11AdoConnection &conn, const QString &storageRoot);

struct SetAsideReport
{
    QString folder;     // where they went (empty when there was nothing to set aside)
    int moved = 0;
    QStringList failed; // "path: why" of those left in place
};

// Moves every file ListUnnamedFiles lists out of the storage folder into asideFolder (made when
// needed), keeping its path below the storage folder: what a restore leaves of the work done
// after the backup. Files kept without a row on purpose (Kept_Files, and the names of keep in
// the storage folder itself: keepRecordsAfterRestore) stay. Nothing is deleted: a move across
// file systems copies, flushes and only then removes the original.
SetAsideReport SetAsideUnnamedFiles(Tx11AdoConnection &conn, const QString &storageRoot, const QString &asideFolder,
                                    const QSet<QString> &keep = {});

// The server's --verify-storage: checks the archive named in the ini's [Connection] (a running
// server may go on serving meanwhile) and prints the findings on standard output. The program's
// exit code: 0 when every stored file is sound and named, StorageDamaged when one is damaged or
// missing, else StorageUnnamed when files no row names were found.
int verifyStorageCommand(IniFile &ini);
