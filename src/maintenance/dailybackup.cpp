// The daily backup job and the zip of the storage folder (libzip).
#include "maintenance/dailybackup.h"

#include "core/dates.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "core/logfile.h"
#include "db/dbconfig.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "maintenance/archivebackup.h"
#include "maintenance/progressform.h"
#include "maintenance/storagecheck.h"
#include "server/context/servercontext.h"
#include "server/host/serverprompt.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <zip.h>

#include <cstdio>
#include <functional>

namespace {

void zipProgress(zip_t *, double done, void *state)
{
    static_cast<TProgressBarForm *>(state)->setPosition(int(done * 100));
}

// The finished temporary file takes the target's name in one step (rename(2) replaces a file
// there: the day's earlier zip when a backup is taken again).
bool putInPlace(const QString &temp, const QString &target, QString *error)
{
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    QFile::remove(temp);
    *error = QStringLiteral("Cannot rename \"%1\" to \"%2\".").arg(temp, target);
    return false;
}

enum class Run { Daily, OnDemand };

DailyBackupOutcome runBackup(Tx11AdoConnection &conn, const IniFile &ini, Run run, QStringList *made,
                             const std::function<void(const QString &)> &report);

} // namespace

bool ZipStorageFolder(const QString &storageFolder, const QString &backupFolder, QString *error, bool replace)
{
    const QString name = BackUpRestoreArchive::now().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".Zip");
    const QString target = QDir(backupFolder).filePath(name);
    if (!replace && QFileInfo::exists(target))
        return true;
    const QDir base(storageFolder);
    if (storageFolder.isEmpty() || !base.exists()) {
        *error = QStringLiteral("The storage folder \"%1\" does not exist.").arg(storageFolder);
        return false;
    }
    const QString temp = target + QStringLiteral(".part");
    QFile::remove(temp);
    int zerr = 0;
    zip_t *za = zip_open(temp.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    if (!za) {
        zip_error_t e;
        zip_error_init_with_code(&e, zerr);
        *error = QStringLiteral("Cannot create \"%1\": %2").arg(temp, QString::fromUtf8(zip_error_strerror(&e)));
        zip_error_fini(&e);
        return false;
    }
    auto fail = [&](const QString &text) {
        *error = text;
        zip_discard(za);
        QFile::remove(temp);
        return false;
    };
    QDirIterator it(storageFolder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    int added = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = base.relativeFilePath(path);
        zip_source_t *src = zip_source_file(za, path.toUtf8().constData(), 0, -1);
        if (!src)
            return fail(QStringLiteral("Cannot read \"%1\": %2").arg(path, QString::fromUtf8(zip_strerror(za))));
        if (zip_file_add(za, rel.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            return fail(QStringLiteral("Cannot add \"%1\": %2").arg(rel, QString::fromUtf8(zip_strerror(za))));
        }
        ++added;
    }
    if (added == 0) {
        // libzip writes no file for an archive without entries; an empty storage folder still
        // gets the day's (empty) zip: the end-of-central-directory record alone.
        zip_discard(za);
        QFile empty(temp);
        static const char eocd[22] = {'P', 'K', 5, 6};
        if (!empty.open(QIODevice::WriteOnly) || empty.write(eocd, sizeof eocd) != qint64(sizeof eocd) || !empty.flush()) {
            *error = QStringLiteral("Cannot write \"%1\".").arg(temp);
            QFile::remove(temp);
            return false;
        }
        empty.close();
        return putInPlace(temp, target, error);
    }
    TProgressBarForm progress(0, 100, QStringLiteral("جاري عمل النسخة الإحتياطية برجاء الإنتظار........"),
                              QStringLiteral("Please wait until backup finished...... "));
    zip_register_progress_callback_with_state(za, 0.05, zipProgress, nullptr, &progress);
    if (zip_close(za) != 0)
        return fail(QStringLiteral("Cannot write \"%1\": %2").arg(temp, QString::fromUtf8(zip_strerror(za))));
    if (!putInPlace(temp, target, error))
        return false;
    LogAdd(QStringLiteral("Storage folder zipped into \"%1\".").arg(target));
    return true;
}

namespace {

DailyBackupOutcome runBackup(Tx11AdoConnection &conn, const IniFile &ini, Run run, QStringList *made,
                             const std::function<void(const QString &)> &report)
{
    SettingsStore own;
    SettingsStore *store = ServerContext::settings() ? ServerContext::settings() : &own;
    store->ReadServerOptions(conn);
    const ServerOptions o = store->options();
    const bool onDemand = run == Run::OnDemand;
    if (!onDemand && !o.flag(QStringLiteral("DoBackup")))
        return DailyBackupOutcome::Off;
    const QString folder = o.text(QStringLiteral("BackupPath"));
    if (folder.trimmed().isEmpty() || !QDir().mkpath(folder)) {
        report(QStringLiteral("The backup folder \"%1\" cannot be made; no backup was made.").arg(folder));
        return DailyBackupOutcome::BackupFailed;
    }
    // Leftovers of a backup or zip that was interrupted (the program ended while writing): our
    // own "NAME.part" and libzip's temporary file beside it, "NAME.part.XXXXXX".
    const QDir backupDir(folder);
    static const QRegularExpression leftover(QStringLiteral("\\.part(\\.[A-Za-z0-9]{6})?$"));
    for (const QFileInfo &fi : backupDir.entryInfoList({QStringLiteral("*.part"), QStringLiteral("*.part.*")}, QDir::Files | QDir::Hidden))
        if (leftover.match(fi.fileName()).hasMatch()) {
            LogAdd(QStringLiteral("Backup: the leftover \"%1\" of an interrupted backup is removed.").arg(fi.fileName()));
            QFile::remove(fi.absoluteFilePath());
        }
    for (const QFileInfo &fi : backupDir.entryInfoList({QStringLiteral(".snapshot-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        QDir(fi.absoluteFilePath()).removeRecursively();

    const int today = QDateToInt(BackUpRestoreArchive::now().date());
    int lastDate = o.integer(QStringLiteral("BackupLastDate"));
    if (lastDate == today && !onDemand)
        return DailyBackupOutcome::AlreadyDone;
    const QString host = ini.readString(QStringLiteral("Connection"), QStringLiteral("Host"), QLatin1String(DbConfig::NoArchiveHost));
    if (host.trimmed().isEmpty() || host == QLatin1String(DbConfig::NoArchiveHost))
        return DailyBackupOutcome::NoArchiveConfigured;

    QString error;
    // On demand a day already backed up gets one more set: the month's file takes it as it takes
    // the next day's.
    if (onDemand && lastDate == today)
        lastDate = 0;
    if (!BackUpRestoreArchive::BackupToMonthlyFile(conn, folder, lastDate, &error)) {
        report(QStringLiteral("The database backup failed: ") + error);
        return DailyBackupOutcome::BackupFailed;
    }
    // Every stored file is read for the zip: each is checked against its row first, so damage
    // is reported within a day (the zip then reads the files from the cache).
    const QString storage = o.text(QStringLiteral("Storage_path"));
    if (!storage.trimmed().isEmpty() && QFileInfo(storage).isDir()) {
        try {
            const StorageCheckReport check = CheckStoredFiles(conn, storage);
            if (!check.sound())
                report(QStringLiteral("The storage check found %1 damaged and %2 missing stored files; the log "
                                      "lists them (\"Storage check:\"). Restore them from a backup.")
                           .arg(check.damaged.size())
                           .arg(check.missing.size()));
            else if (!check.unnamed.isEmpty())
                report(QStringLiteral("The storage check found %1 stored files that no row names; the log lists "
                                      "them (\"Storage check: UNNAMED\"). They were left as they are.")
                           .arg(check.unnamed.size()));
        } catch (const AppError &e) {
            LogAdd(QStringLiteral("Storage check: not finished: ") + e.message());
        }
    }
    // A failed zip records nothing and purges nothing: the next start makes it again.
    if (made)
        made->append(BackUpRestoreArchive::monthFileName(folder, BackUpRestoreArchive::now().date()));
    if (!ZipStorageFolder(o.text(QStringLiteral("Storage_path")), folder, &error, onDemand)) {
        report(QStringLiteral("The storage folder could not be zipped: ") + error);
        return DailyBackupOutcome::ZipFailed;
    }
    if (!SettingsStore::WriteOption(conn, QStringLiteral("BackupLastDate"), lastDate, 0, 6)) {
        report(QStringLiteral("The date of the backup could not be stored: ") + conn.ErrorMessage());
        return DailyBackupOutcome::BackupFailed;
    }
    if (made)
        made->append(backupDir.filePath(BackUpRestoreArchive::now().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".Zip")));
    ServerOptions updated = store->options();
    updated.set(QStringLiteral("BackupLastDate"), lastDate);
    store->setOptions(updated);
    const int keep = o.integer(QStringLiteral("BackupCount"));
    for (const char *ext : {"bak", "zip"})
        if (!BackUpRestoreArchive::PurgeOldBackups(keep, folder, QLatin1String(ext), &error))
            report(error);
    LogAdd((onDemand ? QStringLiteral("Backup on demand done into \"%1\".") : QStringLiteral("Daily backup done into \"%1\"."))
               .arg(folder));
    return DailyBackupOutcome::Done;
}

} // namespace

DailyBackupOutcome RunDailyBackup(Tx11AdoConnection &conn, const IniFile &ini)
{
    return runBackup(conn, ini, Run::Daily, nullptr, serverShowError);
}

DailyBackupOutcome RunBackupNow(Tx11AdoConnection &conn, const IniFile &ini, QStringList *made, QString *error)
{
    return runBackup(conn, ini, Run::OnDemand, made, [error](const QString &text) {
        LogAdd(text);
        if (error)
            *error += (error->isEmpty() ? QString() : QStringLiteral("\n")) + text;
    });
}
