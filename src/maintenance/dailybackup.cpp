// The daily backup job and the zip of the storage folder (libzip).
#include "maintenance/dailybackup.h"

#include "core/dates.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "core/logactivity.h"
#include "core/logfile.h"
#include "db/archivelease.h"
#include "db/dbconfig.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "maintenance/archivebackup.h"
#include "maintenance/progressform.h"
#include "maintenance/storagecheck.h"
#include "server/context/servercontext.h"
#include "server/host/jobslease.h"
#include "server/host/serverprompt.h"
#include "server/store/storagefiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <vector>

#include <sys/stat.h>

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

// One file of the zip. libzip reads its sources only when the archive is closed, so the file is
// looked up then: a stored file under whichever name it has at that moment.
struct ZipSourceFile
{
    QString rel;         // its name in the zip
    QString path;        // where it lay when listed (a stored file: its final name)
    bool stored = false; // a stored file's name: its pending, deleting and held names count too
    bool named = false;  // named by the backup set
    QFile file;
    bool vanished = false;
    QString failure;
    zip_error_t error;

    ZipSourceFile() { zip_error_init(&error); }
    ~ZipSourceFile() { zip_error_fini(&error); }
    ZipSourceFile(const ZipSourceFile &) = delete;
    ZipSourceFile &operator=(const ZipSourceFile &) = delete;
};

QString currentPath(const ZipSourceFile &f)
{
    if (!f.stored)
        return QFileInfo::exists(f.path) ? f.path : QString();
    const QStringList names = storedFileNames(f.path);
    return names.isEmpty() ? QString() : names.first();
}

zip_int64_t vanished(ZipSourceFile &f)
{
    f.vanished = true;
    zip_error_set(&f.error, ZIP_ER_OPEN, ENOENT);
    return -1;
}

zip_int64_t readSourceFile(void *state, void *data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto &f = *static_cast<ZipSourceFile *>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        // A change may rename the file between the look and the open: look again.
        for (int look = 0; look < 3; ++look) {
            const QString now = currentPath(f);
            if (now.isEmpty())
                break;
            f.file.setFileName(now);
            if (f.file.open(QIODevice::ReadOnly))
                return 0;
            if (QFileInfo::exists(now)) {
                f.failure = f.file.errorString();
                zip_error_set(&f.error, ZIP_ER_OPEN, EIO);
                return -1;
            }
        }
        return vanished(f);
    case ZIP_SOURCE_READ: {
        const qint64 n = f.file.read(static_cast<char *>(data), qint64(len));
        if (n < 0) {
            f.failure = f.file.errorString();
            zip_error_set(&f.error, ZIP_ER_READ, EIO);
            return -1;
        }
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        f.file.close();
        return 0;
    case ZIP_SOURCE_STAT: {
        const QString now = currentPath(f);
        if (now.isEmpty())
            return vanished(f);
        auto *st = static_cast<zip_stat_t *>(data);
        zip_stat_init(st);
        struct stat info = {};
        if (::stat(QFile::encodeName(now).constData(), &info) != 0)
            return vanished(f);
        st->mtime = info.st_mtime;
        st->valid |= ZIP_STAT_MTIME;
        // Only a regular file's size is known before it is read.
        if (S_ISREG(info.st_mode)) {
            st->size = zip_uint64_t(info.st_size);
            st->valid |= ZIP_STAT_SIZE;
        }
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&f.error, data, len);
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&f.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

using ZipFiles = std::vector<std::unique_ptr<ZipSourceFile>>;

// What the zip holds: the stored files the set names (NamedStoredFiles), each found under any of
// its names, and every file below the storage folder that is no stored file's (another name, or
// outside the folders' directories) as it is. Stored files the set does not name (written after
// its moment, or left over: the storage check lists those) and the store's staging names stay
// out. A file the set promises that is nowhere is *missing.
ZipFiles listZipFiles(const QString &storage, const SetFiles &set, QStringList *missing)
{
    static const QRegularExpression staging(QStringLiteral("^\\.[0-9A-Fa-f]{32}(?:@[A-Za-z0-9_-]{1,40})?(?:\\.[0-9a-f]{16})?\\.(?:part|del|held)$"));
    const QDir base(storage);
    ZipFiles files;
    QSet<QString> listed; // NamedStoredFiles::key() of the stored files added
    int leftOut = 0;
    auto add = [&](const QString &rel, bool stored, bool promised) {
        auto f = std::make_unique<ZipSourceFile>();
        f->rel = rel;
        f->path = base.filePath(rel);
        f->stored = stored;
        f->named = promised;
        files.push_back(std::move(f));
        if (stored)
            listed.insert(NamedStoredFiles::key(rel));
    };
    QDirIterator it(storage, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = base.relativeFilePath(it.next());
        const qsizetype slash = rel.lastIndexOf(u'/');
        const QString dir = slash < 0 ? QString() : rel.left(slash);
        const QString name = rel.mid(slash + 1);
        const bool storeDir = dir.isEmpty() || (!dir.contains(u'/') && isFolderMapName(dir));
        if (!storeDir) {
            add(rel, false, false);
        } else if (staging.match(name).hasMatch()) {
            continue; // a change in progress: the set's files are found under these names below
        } else if (!isStoredFileName(name)) {
            add(rel, false, false);
        } else if (set.names(rel)) {
            add(rel, true, set.promises(rel));
        } else {
            ++leftOut;
        }
    }
    for (const QString &rel : set.promised()) {
        if (listed.contains(NamedStoredFiles::key(rel)))
            continue;
        if (storedFileNames(base.filePath(rel)).isEmpty()) {
            missing->append(base.filePath(rel));
            continue;
        }
        add(rel, true, true);
    }
    if (leftOut)
        LogAdd(QStringLiteral("Backup zip: %1 stored files that the backup set does not name were left out (written "
                              "after the set was taken, or listed by the storage check).")
                   .arg(leftOut));
    std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a->rel < b->rel; });
    return files;
}

// An archive without entries: libzip writes no file for it, so the end-of-central-directory
// record alone.
bool writeEmptyZip(const QString &temp, QString *error)
{
    QFile empty(temp);
    static const char eocd[22] = {'P', 'K', 5, 6};
    if (!empty.open(QIODevice::WriteOnly) || empty.write(eocd, sizeof eocd) != qint64(sizeof eocd) || !empty.flush()) {
        *error = QStringLiteral("Cannot write \"%1\".").arg(temp);
        QFile::remove(temp);
        return false;
    }
    return true;
}

// The modes the zip gives its entries, whatever mode a file has on disk (an older restore left
// some open): unzip restores files and folders with the modes their entries carry, whatever
// its umask, so these are what a restore on any machine gives.
constexpr zip_uint32_t kEntryFileMode = S_IFREG | 0640;
constexpr zip_uint32_t kEntryFolderMode = S_IFDIR | 0750;

bool setEntryMode(zip_t *za, zip_int64_t index, zip_uint32_t mode)
{
    return index >= 0 && zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16) == 0;
}

enum class ZipWrite { Written, Vanished, Failed };

// One attempt at writing files into temp; Vanished when a file was gone when its turn came.
ZipWrite writeZip(const ZipFiles &files, const QString &temp, QString *error)
{
    QFile::remove(temp);
    if (files.empty())
        return writeEmptyZip(temp, error) ? ZipWrite::Written : ZipWrite::Failed;
    int zerr = 0;
    zip_t *za = zip_open(temp.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    if (!za) {
        zip_error_t e;
        zip_error_init_with_code(&e, zerr);
        *error = QStringLiteral("Cannot create \"%1\": %2").arg(temp, QString::fromUtf8(zip_error_strerror(&e)));
        zip_error_fini(&e);
        return ZipWrite::Failed;
    }
    auto failed = [&](const QString &rel) {
        *error = QStringLiteral("Cannot add \"%1\" to the zip: %2").arg(rel, QString::fromUtf8(zip_strerror(za)));
        zip_discard(za);
        QFile::remove(temp);
        return ZipWrite::Failed;
    };
    // Each folder of an entry has an entry of its own, so that unzip gives it its closed mode.
    QStringList folders;
    for (const auto &f : files)
        for (qsizetype slash = f->rel.indexOf(u'/'); slash > 0; slash = f->rel.indexOf(u'/', slash + 1))
            folders.append(f->rel.left(slash + 1));
    folders.removeDuplicates();
    folders.sort();
    for (const QString &folder : std::as_const(folders))
        if (!setEntryMode(za, zip_dir_add(za, folder.toUtf8().constData(), ZIP_FL_ENC_UTF_8), kEntryFolderMode))
            return failed(folder);
    for (const auto &f : files) {
        zip_source_t *src = zip_source_function(za, readSourceFile, f.get());
        const zip_int64_t index = src ? zip_file_add(za, f->rel.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        if (index < 0 && src)
            zip_source_free(src);
        if (!setEntryMode(za, index, kEntryFileMode))
            return failed(f->rel);
    }
    TProgressBarForm progress(0, 100, QStringLiteral("جاري عمل النسخة الإحتياطية برجاء الإنتظار........"),
                              QStringLiteral("Please wait until backup finished...... "));
    zip_register_progress_callback_with_state(za, 0.05, zipProgress, nullptr, &progress);
    if (zip_close(za) == 0)
        return ZipWrite::Written;
    const QString zipText = QString::fromUtf8(zip_strerror(za));
    zip_discard(za);
    QFile::remove(temp);
    for (const auto &f : files) {
        if (f->vanished)
            return ZipWrite::Vanished;
        if (!f->failure.isEmpty()) {
            *error = QStringLiteral("Cannot read \"%1\" for the zip: %2").arg(f->path, f->failure);
            return ZipWrite::Failed;
        }
    }
    *error = QStringLiteral("Cannot write \"%1\": %2").arg(temp, zipText);
    return ZipWrite::Failed;
}

// The zip of files in temp. A file gone before its turn is left out and the zip made again;
// missing lists the gone files the set names.
bool writeStorageZip(ZipFiles files, const QString &temp, QStringList *missing, QString *error)
{
    for (;;) {
        switch (writeZip(files, temp, error)) {
        case ZipWrite::Written:
            return true;
        case ZipWrite::Failed:
            return false;
        case ZipWrite::Vanished:
            break;
        }
        ZipFiles kept;
        for (auto &f : files) {
            if (!f->vanished) {
                kept.push_back(std::move(f));
                continue;
            }
            if (f->named) {
                missing->append(f->path);
                LogAdd(QStringLiteral("Backup zip: \"%1\", which the backup set names, is missing (No such file or "
                                      "directory); the zip is made without it.").arg(f->path));
            } else {
                LogAdd(QStringLiteral("Backup zip: \"%1\" vanished before the zip read it (No such file or directory); "
                                      "no version row or kept file's record of the backup set names it, so it is left out.").arg(f->path));
            }
        }
        files = std::move(kept);
        for (auto &f : files) {
            f->failure.clear();
            zip_error_fini(&f->error);
            zip_error_init(&f->error);
        }
    }
}

bool zipInto(const QString &storageFolder, const QString &target, bool replace, const SetFiles &set,
             QStringList *missing, QString *error)
{
    if (!replace && QFileInfo::exists(target))
        return true;
    if (storageFolder.isEmpty() || !QDir(storageFolder).exists()) {
        *error = QStringLiteral("The storage folder \"%1\" does not exist.").arg(storageFolder);
        return false;
    }
    const QString temp = target + QStringLiteral(".part");
    ZipFiles files = listZipFiles(storageFolder, set, missing);
    for (const QString &path : std::as_const(*missing))
        LogAdd(QStringLiteral("Backup zip: \"%1\", which the backup set names, is missing (No such file or directory); "
                              "the zip is made without it.").arg(path));
    return writeStorageZip(std::move(files), temp, missing, error);
}

QString dayZipName(const QString &backupFolder, const QDate &day)
{
    return QDir(backupFolder).filePath(day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".Zip"));
}

// What an interrupted backup leaves in the backup folder: our own "NAME.part" and libzip's
// temporary file beside it, "NAME.part.XXXXXX", and (SQLite) the snapshot folder
// ".snapshot-XXXXXX". Only the holder of the backup hold may look: a running backup's are its own.
QFileInfoList backupLeftovers(const QString &folder)
{
    static const QRegularExpression leftover(QStringLiteral("\\.part(\\.[A-Za-z0-9]{6})?$"));
    const QDir dir(folder);
    QFileInfoList out;
    for (const QFileInfo &fi : dir.entryInfoList({QStringLiteral("*.part"), QStringLiteral("*.part.*")}, QDir::Files | QDir::Hidden))
        if (leftover.match(fi.fileName()).hasMatch())
            out.append(fi);
    out += dir.entryInfoList({QStringLiteral(".snapshot-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    return out;
}

int removeBackupLeftovers(const QString &folder)
{
    int removed = 0;
    for (const QFileInfo &fi : backupLeftovers(folder)) {
        LogAdd(QStringLiteral("Backup: the leftover \"%1\" of an interrupted backup is removed.").arg(fi.fileName()));
        if (fi.isDir() ? QDir(fi.absoluteFilePath()).removeRecursively() : QFile::remove(fi.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

// A holder's name tells a peer's log who holds the files: this server, or a program run from
// the command line (no server id there); each holder is one of its own.
QString holderName(const QString &what)
{
    const QString who = ServerContext::serverId().isEmpty()
                            ? QStringLiteral("%1 pid %2").arg(QSysInfo::machineHostName()).arg(QCoreApplication::applicationPid())
                            : ServerContext::serverId();
    return QStringLiteral("%1 of %2 (%3)").arg(what, who).arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
}

} // namespace

ArchiveBackupRun::ArchiveBackupRun(Tx11AdoConnection &conn, const QString &backupFolder, const QString &storageFolder)
    : m_conn(conn), m_backupFolder(backupFolder), m_storage(storageFolder), m_day(BackUpRestoreArchive::now().date())
{
}

ArchiveBackupRun::~ArchiveBackupRun() { finish(); }

QString ArchiveBackupRun::zipFile() const { return dayZipName(m_backupFolder, m_day); }

bool ArchiveBackupRun::takeSet(int &lastDate, QString *error, bool *busy)
{
    if (busy)
        *busy = false;
    m_holder = holderName(QStringLiteral("backup"));
    m_hold = std::make_unique<JobsLease>(m_conn.config(), m_holder, JobsLease::DefaultTtlMs, QLatin1String(ArchiveLease::BackupHold));
    m_hold->start();
    if (!m_hold->held()) {
        m_hold.reset();
        const QString other = ArchiveLease::holder(m_conn, QLatin1String(ArchiveLease::BackupHold));
        if (busy)
            *busy = true;
        *error = other.isEmpty() ? QStringLiteral("The archive's files cannot be held for the backup (the database did not answer).")
                                 : QStringLiteral("Another backup of this archive is running (%1); try again when it has finished.").arg(other);
        return false;
    }
    removeBackupLeftovers(m_backupFolder);
    SetFiles files;
    if (!BackUpRestoreArchive::BackupToMonthlyFile(m_conn, m_backupFolder, lastDate, error, &files))
        return false;
    m_files = std::move(files);
    return true;
}

bool ArchiveBackupRun::zip(bool replace, QString *error)
{
    const QString target = zipFile();
    const QString temp = target + QStringLiteral(".part");
    m_missing.clear();
    if (!m_files) {
        *error = QStringLiteral("No backup set was taken for the zip of \"%1\".").arg(target);
        return false;
    }
    if (!zipInto(m_storage, target, replace, *m_files, &m_missing, error))
        return false;
    if (!QFileInfo::exists(temp))
        return true; // the day's zip was there already
    // A hold that could have run out lets a delete remove a file before the zip read it.
    if (m_hold && (m_hold->lapsed() || !m_hold->held())) {
        QFile::remove(temp);
        *error = QStringLiteral("The backup's hold on the archive's files could not be renewed; the zip may lack files "
                                "and is made again.");
        return false;
    }
    if (!putInPlace(temp, target, error))
        return false;
    LogAdd(QStringLiteral("Storage folder zipped into \"%1\".").arg(target));
    return true;
}

void ArchiveBackupRun::finish()
{
    if (!m_hold)
        return;
    m_hold.reset(); // given back
    if (!m_storage.trimmed().isEmpty() && QFileInfo(m_storage).isDir())
        sweepHeldFiles(m_conn, QDir(m_storage).absolutePath() + u'/', m_holder);
}

namespace {

enum class Run { Daily, OnDemand };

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
    const QString storage = o.text(QStringLiteral("Storage_path"));
    ArchiveBackupRun backup(conn, folder, storage);
    bool busy = false;
    if (!backup.takeSet(lastDate, &error, &busy)) {
        // The day's job tries again at a later check; a backup on demand has ended here.
        const QString why = !busy           ? QStringLiteral("The database backup failed: ")
            : onDemand                      ? QStringLiteral("The backup did not run: ")
                                            : QStringLiteral("The backup waits: ");
        report(why + error);
        return busy ? DailyBackupOutcome::Busy : DailyBackupOutcome::BackupFailed;
    }
    if (made)
        made->append(BackUpRestoreArchive::monthFileName(folder, backup.day()));
    // The zip is made anew whenever a set was added: a run of the same day that ended after its
    // zip (killed during the storage check, the database restarted) left a zip of its own set,
    // which lacks what the new set names. A failed zip records nothing and purges nothing: the
    // next day check makes it again.
    if (!backup.zip(true, &error)) {
        report(QStringLiteral("The storage folder could not be zipped: ") + error);
        return DailyBackupOutcome::ZipFailed;
    }
    backup.finish();
    if (const QStringList &missing = backup.missingFiles(); !missing.isEmpty()) {
        // Not a complete backup: the day is not recorded, so the job runs again.
        constexpr qsizetype named = 10;
        QString text = QStringLiteral("The backup is not complete: the zip \"%1\" lacks %2 stored files that its set names: %3")
                           .arg(backup.zipFile())
                           .arg(missing.size())
                           .arg(missing.mid(0, named).join(QStringLiteral(", ")));
        if (missing.size() > named)
            text += QStringLiteral(" and %1 more").arg(missing.size() - named);
        report(text + QStringLiteral(" (the log lists them, \"Backup zip:\"). Restore them from an earlier backup."));
        return DailyBackupOutcome::Incomplete;
    }
    // Every stored file is read and checked against its row, so damage is reported within a day.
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
    if (!SettingsStore::WriteOption(conn, QStringLiteral("BackupLastDate"), lastDate, 0, 6)) {
        report(QStringLiteral("The date of the backup could not be stored: ") + conn.ErrorMessage());
        return DailyBackupOutcome::BackupFailed;
    }
    if (made)
        made->append(backup.zipFile());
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

bool SweepAbandonedBackup(Tx11AdoConnection &conn, bool atStart, bool scanStorage)
{
    const QString hold = QLatin1String(ArchiveLease::BackupHold);
    const QString self = ServerContext::serverId();
    if (atStart && !self.isEmpty()) {
        const QString holder = ArchiveLease::holder(conn, hold);
        if (holder.startsWith(QStringLiteral("backup of %1 (").arg(self)) && ArchiveLease::release(conn, hold, holder))
            LogAdd(QStringLiteral("Backup: the hold of this server's backup that its earlier run left (%1) is given back.").arg(holder));
    }
    if (ArchiveLease::running(conn, hold))
        return false;
    if (scanStorage) {
        const QString storage = SettingsStore::ReadOption(conn, QStringLiteral("Storage_path"), QString()).toString();
        if (!storage.trimmed().isEmpty() && QFileInfo(storage).isDir())
            sweepHeldFiles(conn, QDir(storage).absolutePath() + u'/');
    }
    const QString folder = SettingsStore::ReadOption(conn, QStringLiteral("BackupPath"), QString()).toString();
    if (folder.trimmed().isEmpty() || backupLeftovers(folder).isEmpty())
        return true;
    // A hold of the sweep's own: a backup starting now waits for it instead of losing its files.
    const QString sweeper = holderName(QStringLiteral("clean-up"));
    if (!ArchiveLease::take(conn, hold, sweeper, JobsLease::DefaultTtlMs))
        return false;
    removeBackupLeftovers(folder);
    ArchiveLease::release(conn, hold, sweeper);
    return true;
}

DailyBackupOutcome RunDailyBackup(Tx11AdoConnection &conn, const IniFile &ini)
{
    return runBackup(conn, ini, Run::Daily, nullptr, serverShowError);
}

DailyBackupOutcome RunBackupNow(Tx11AdoConnection &conn, const IniFile &ini, QStringList *made, QString *error)
{
    const LogActivity activity(QStringLiteral("making a backup on demand"));
    return runBackup(conn, ini, Run::OnDemand, made, [error](const QString &text) {
        LogAdd(text);
        if (error)
            *error += (error->isEmpty() ? QString() : QStringLiteral("\n")) + text;
    });
}
