// "Which stored files does this archive name?", answered once: the backup set, its zip, the
// storage check and the restore's setting aside all ask here, so they cannot drift apart. Also the
// only code that reads or writes the records of files kept without a row (Kept_Files).
//
// A stored file is named by
// - a version row: its file in the directory of the row's folder (the storage folder itself for
//   the root folder, and for a folder whose row is gone, where the store looks for it);
// - a Kept_Files record: an object-table file the server keeps on purpose, in the storage folder
//   itself (docs/store.md, "Files kept without a row");
// - a text column of an object table's row (Table_List) holding its name: a file of the storage
//   folder itself stored before the server recorded kept files.
// The first two are promises that the file exists (one missing is a fault); the third is not: a
// row may hold any text, so it names a file only when one lies there.
//
// Paths are relative to the storage folder: "NAME" in the storage folder itself, "{MAP}/NAME" in
// a folder's directory. Names of the storage folder itself compare without regard to case (the
// kept files' records are upper-case); a row whose folder map or file name is not valid names
// nothing (the storage check reports the row).
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

class Tx11AdoConnection;

class NamedStoredFiles
{
public:
    NamedStoredFiles() = default;

    // Everything the archive on conn names. The caller chooses the moment: conn on a snapshot
    // (a backup's SQLite copy) or holding a transaction open (PostgreSQL, REPEATABLE READ) reads
    // one moment; a working connection reads each statement's own. Object tables' rows are
    // asked about rootFiles alone when given (names of the storage folder itself listed before),
    // else about every name they hold. Throws AppError when a statement fails.
    static NamedStoredFiles read(Tx11AdoConnection &conn, const QSet<QString> *rootFiles = nullptr);

    // The paths among paths that the archive names now, each asked anew: what a change since a
    // read() named (a row written after it). Throws AppError when a statement fails.
    static QSet<QString> namedNow(Tx11AdoConnection &conn, const QSet<QString> &paths);

    // The relative path of file name in the directory of the folder with map; empty when either
    // is no valid name.
    static QString pathOf(const QString &map, const QString &name);
    // True for a path in the storage folder itself.
    static bool inRoot(const QString &path) { return !path.contains(u'/'); }

    // Does the archive name the file at path?
    bool names(const QString &path) const;
    // Is a file at path promised (a version's or a kept file's), so that its absence is a fault?
    bool promises(const QString &path) const;
    // Every promised file, as its row or record gives it.
    const QSet<QString> &promised() const { return m_promised; }
    // The key path is matched by (names of the storage folder itself upper-case).
    static QString key(const QString &path);

private:
    void addPromised(const QString &path);

    QSet<QString> m_promised;     // paths as the rows give them
    QSet<QString> m_promisedKeys; // key() of each
    QSet<QString> m_rowNamedKeys; // key() of files of the storage folder itself an object row names
};

// Kept_Files, the files the server keeps on purpose without a row that names them: object-table
// files (a DocCheckIn_2 upload names no row at all; a picture whose row was cleared or deleted
// keeps its file). Each is recorded once it lies under its final name, so a crash leaves at most a file without its
// record, never a record without its file. recordKeptFile and forgetKeptFile throw AppError
// when the record cannot be written.
void recordKeptFile(Tx11AdoConnection &conn, const QString &name, const QString &storedBy, int userId);
void forgetKeptFile(Tx11AdoConnection &conn, const QString &name);
// The records (File_name, Stored_by, User_id, Date_in, Time_in) as they are now; empty when the
// archive has no such table (one of an older version, not yet upgraded) or they cannot be read.
QList<QVariantMap> keptFileRecords(Tx11AdoConnection &conn);
// After a restore: files kept on purpose stay kept, also those stored after the backup's moment
// (their names are held by programs the restore did not turn back). Each record of keptBefore
// (read before the restore) whose file lies in storageRoot and that the restored archive on conn
// lacks is written into it; answers the upper-case names of such files (also when the restored
// archive, of an older version, has no table for them yet: they are then only left in place).
QSet<QString> keepRecordsAfterRestore(Tx11AdoConnection &conn, const QString &storageRoot,
                                      const QList<QVariantMap> &keptBefore);
