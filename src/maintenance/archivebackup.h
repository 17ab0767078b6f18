// Backing up the archive database into one backup file per month and restoring it from a set
// of such a file. SQLite sets are snapshots taken with the online backup API and stored by page
// content (each set adds only the pages the file lacks); PostgreSQL sets are full pg_dump archives.
#pragma once

#include "db/dbconfig.h"
#include "maintenance/backupfile.h"
#include "server/store/namedstoredfiles.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>

class Tx11AdoConnection;

// The stored files a backup set names (NamedStoredFiles), read at the set's own moment.
using SetFiles = NamedStoredFiles;

// What a restore needs of the running server: stop every session's work and close their
// connections before the archive is replaced, and take up serving again when it was not.
struct RestoreHooks
{
    std::function<void()> stopServing;
    std::function<void()> resumeServing;
};

class BackUpRestoreArchive
{
public:
    // The clock of the backups (tests put another "now" in place).
    static QDateTime now();
    static void setClock(std::function<QDateTime()> clock);

    // Folder + YYYYMM + ".bak".
    static QString monthFileName(const QString &folder, const QDate &date);
    static bool BackupFileExists(const QString &fileName);
    // "engine:database": the archive a backup file belongs to.
    static QString ownerOf(const DbConfig &config);

    // Appends a set to fileName (made when missing). When the file belongs to another archive
    // the user is asked whether to replace it (headless: no); any other failure keeps the file.
    // files (when given) receives the stored files the set names.
    static bool BackupDatabaseToFile(Tx11AdoConnection &conn, const QString &fileName, QString *error,
                                     SetFiles *files = nullptr);

    // The month's backup unless today's is made: lastDate (yyyymmdd, 0 for none) becomes today
    // on success. A lastDate after today (the clock was set back) asks before the backup of
    // lastDate's month is deleted.
    static bool BackupToMonthlyFile(Tx11AdoConnection &conn, const QString &folder, int &lastDate, QString *error,
                                    SetFiles *files = nullptr);

    // Keeps the keepCount newest date-named files of the kind ("bak": YYYYMM.bak, "zip":
    // YYYYMMDD.zip, any letter case); names dated after today are neither counted nor deleted.
    static bool PurgeOldBackups(int keepCount, const QString &folder, const QString &extension, QString *error);

    // Restores the set at position of fileName into the archive of config: the set is made into
    // a fresh database and checked first, then the server stops serving and the archive is
    // replaced. False leaves the archive as it was (and the server serving). After success the
    // stored files that no restored row names (the work done after the backup) are set aside
    // into the folder of fileName, "SetAside-YYYYMMDD-hhmmss" (SetAsideUnnamedFiles); *note
    // says what was set aside (empty: nothing).
    static bool RestoreDatabaseFromFile(const DbConfig &config, const QString &fileName, int position,
                                        const RestoreHooks &hooks, QString *error, QString *note = nullptr);
    // That step alone on the archive of config (the restore runs it); the text for the user.
    // Files kept without a row stay, those keptBefore records too (KeepRecordsAfterRestore).
    static QString setAsideUnnamed(const DbConfig &config, const QString &backupFolder,
                                   const QList<QVariantMap> &keptBefore = {});

    // The engine's snapshot of the archive on conn written to target; files (when given)
    // receives the stored files it names, read from the same snapshot.
    static bool takeSnapshot(Tx11AdoConnection &conn, const QString &target, QString *error, SetFiles *files = nullptr);
};
