// Monthly database backups and the restore of a backup set, on SQLite and PostgreSQL.
#include "maintenance/archivebackup.h"

#include "core/childprocess.h"
#include "core/dates.h"
#include "core/language.h"
#include "core/logfile.h"
#include "core/errors.h"
#include "db/archivedatabase.h"
#include "db/settingsstore.h"
#include "db/sqltext.h"
#include "db/tx11adoconnection.h"
#include "maintenance/pagestore.h"
#include "maintenance/progressform.h"
#include "maintenance/schemaupgrade.h"
#include "maintenance/storagecheck.h"
#include "server/host/serverprompt.h"
#include "server/store/namedstoredfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

namespace {

// Holds the replaceable clock in a function-local static. The reference lets setClock assign to it
// and now() read it; an empty function means the system clock.
std::function<QDateTime()> &backupClock()
{
    static std::function<QDateTime()> c;
    return c;
}

// Reaches the raw SQLite connection behind a Qt one. Qt's handle variant contains the pointer
// itself, so constData() points to a sqlite3* and is dereferenced once. The type name is compared
// first because another driver's handle has a different type; the result is then null. The handle
// still belongs to the Qt connection, so callers must not close it.
sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

// Copies the whole database src into dest in one step (a consistent snapshot of the source;
// the destination changes in one transaction, or not at all).
bool sqliteCopy(sqlite3 *dest, sqlite3 *src, QString *error)
{
    // SQLite records a failed init on the destination handle, which is why the message is taken
    // from dest and not from src.
    sqlite3_backup *b = sqlite3_backup_init(dest, "main", src, "main");
    if (!b) {
        *error = QString::fromUtf8(sqlite3_errmsg(dest));
        return false;
    }
    int rc;
    int tries = 0;
    // A step of -1 asks for the remaining pages in one call. Busy and locked are passing states,
    // so they are retried after 50 ms: 200 pauses make about 10 seconds, and the 201st refusal
    // leaves the loop with rc still holding the code.
    while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (++tries > 200)
            break;
        QThread::msleep(50);
    }
    // Finish must run on failure too: it releases the backup object and rolls back an incomplete
    // copy in dest. The callers close dest or go on using it after this.
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) {
        *error = QStringLiteral("SQLite backup: %1").arg(QString::fromUtf8(sqlite3_errstr(rc)));
        return false;
    }
    return true;
}

// pg_dump / pg_restore with an argument list; the password only in the child's environment.
bool runPgTool(const QString &program, const QStringList &args, const DbConfig &config, QString *error)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!config.password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), config.password);
    // The child inherits the server's environment. With an empty password no PGPASSWORD is added,
    // so whatever the environment or the password file offers applies.
    p.setProcessEnvironment(env);
    endWithThisProcess(p); // a killed server's dump stops with it
    p.start(program, args);
    // The 30 seconds limit the start of the program, not its work.
    if (!p.waitForStarted(30000)) {
        *error = QStringLiteral("%1 could not be started: %2").arg(program, p.errorString());
        return false;
    }
    // Closes the child's standard input, so a tool that tries to read from it gets end of file
    // instead of waiting.
    p.closeWriteChannel();
    // No time limit, since a dump or restore lasts as long as the database needs. QProcess buffers
    // the child's output during the wait, so a long error text does not block the child on a full
    // pipe.
    p.waitForFinished(-1);
    const QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    // A crashed process has no meaningful exit code, so the exit status is tested first.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("%1 failed (exit code %2): %3").arg(program).arg(p.exitCode()).arg(err);
        return false;
    }
    return true;
}

// The login arguments shared by pg_dump and pg_restore. With --no-password a tool fails instead of
// prompting where nobody can answer. The database is left to the callers, because a restore goes
// into a different one from the configured one.
QStringList pgLogin(const DbConfig &c)
{
    QStringList a{QStringLiteral("--no-password"), QStringLiteral("-h"), c.host, QStringLiteral("-p"), QString::number(c.port)};
    if (!c.user.isEmpty())
        a << QStringLiteral("-U") << c.user;
    return a;
}

// Works on its by-value copy, so the caller's configuration keeps its database while host, login
// and engine carry over.
DbConfig withDatabase(DbConfig c, const QString &database)
{
    c.database = database;
    return c;
}

// The stored files the set names, read in conn at the set's moment (its snapshot's copy, or the
// transaction whose snapshot the dump takes).
bool readSetFiles(Tx11AdoConnection &conn, SetFiles *files, QString *error)
{
    // Turns the exception of the reader into the false-and-message form that takeSnapshot passes
    // on.
    try {
        *files = NamedStoredFiles::read(conn);
        return true;
    } catch (const AppError &e) {
        *error = QStringLiteral("The backup set's files cannot be listed: %1").arg(e.message());
        return false;
    }
}

bool askReplaceForeign(const QString &fileName)
{
    return serverAskYesNo(BiMsg(QStringLiteral(" يوجد نسخة اخرى بنفس التاريخ تخص قاعدة بيانات اخرىفى نفس المسار سيتم حذفها   "),
                                QStringLiteral("There is another backup file belong to the another database in the same path will be deleted "))
                          + QStringLiteral("\n") + fileName + QStringLiteral("\n")
                          + BiMsg(QStringLiteral("هل انت متأكد ؟"), QStringLiteral("Are you sure?")));
}

// A snapshot made into the folder of the backup file (so that the copy never crosses file
// systems) and removed afterwards.
bool snapshotInto(Tx11AdoConnection &conn, const QString &fileName, const QString &owner, QString *error, SetFiles *files)
{
    // The destructor removes the folder with its contents on each return below, so failures need
    // no cleanup of their own.
    QTemporaryDir dir(QFileInfo(fileName).absolutePath() + QStringLiteral("/.snapshot-XXXXXX"));
    if (!dir.isValid()) {
        *error = QStringLiteral("Cannot make a temporary folder beside \"%1\".").arg(fileName);
        return false;
    }
    const QString snap = dir.filePath(QStringLiteral("snapshot"));
    if (!BackUpRestoreArchive::takeSnapshot(conn, snap, error, files))
        return false;
    BackupSetInfo info;
    info.engine = conn.config().engineName();
    // Taken after the snapshot is complete, so the stamp is the end of the copy or dump, not its
    // start.
    info.finished = BackUpRestoreArchive::now();
    // A PostgreSQL dump goes into the file whole; the page comparison below works on SQLite
    // database files.
    if (conn.engine() != DbEngine::SQLite)
        return BackupFile::appendSet(fileName, owner, info, snap, error);
    // SQLite: only the pages the month's file does not hold yet.
    QList<BackupSetInfo> sets;
    // A file that does not exist yet leaves the list empty, and the new set becomes number 1. A
    // file that exists but cannot be listed ends the backup, because the new set is built against
    // the sets already there.
    if (QFileInfo::exists(fileName) && !BackupFile::listSets(fileName, &sets, error))
        return false;
    const QString payload = dir.filePath(QStringLiteral("pages"));
    info.kind = BackupSetInfo::Paged;
    // Sets are numbered from 1 in file order: with three sets present, the new one is built as
    // number 4.
    if (!PageStore::buildSet(fileName, sets, int(sets.size()) + 1, snap, payload, &info.extra, error))
        return false;
    // The pages have been written to payload, so the full copy can go before the append needs more
    // disk space.
    QFile::remove(snap);
    return BackupFile::appendSet(fileName, owner, info, payload, error);
}

} // namespace

// The clock for set times, file names and date comparisons here. Code that reads the system time
// directly would disagree with a clock installed by setClock.
QDateTime BackUpRestoreArchive::now() { return backupClock() ? backupClock()() : QDateTime::currentDateTime(); }

// Passing an empty function brings back the system clock.
void BackUpRestoreArchive::setClock(std::function<QDateTime()> c) { backupClock() = std::move(c); }

// The day is dropped from the name: 17 May 2024 gives 202405.bak, so the backups of one month
// collect as sets in one file.
QString BackUpRestoreArchive::monthFileName(const QString &folder, const QDate &date)
{
    return QDir(folder).filePath(date.toString(QStringLiteral("yyyyMM")) + QStringLiteral(".bak"));
}

// A folder that happens to bear the backup's name does not count as a backup.
bool BackUpRestoreArchive::BackupFileExists(const QString &fileName)
{
    const QFileInfo fi(fileName);
    return fi.exists() && !fi.isDir();
}

// The identity written into a backup file and compared before adding to it. For SQLite it uses the
// file name without its folder, so moving the archive elsewhere does not make its backups foreign.
QString BackUpRestoreArchive::ownerOf(const DbConfig &config)
{
    return config.engineName() + u':'
           + (config.engine == DbEngine::SQLite ? QFileInfo(config.database).fileName() : config.database);
}

// Writes a consistent copy of the database to target: a database file for SQLite, a custom-format
// dump for PostgreSQL. When files is given, it is filled from the same moment as the copy, so that
// list and data agree; a null files skips that work.
bool BackUpRestoreArchive::takeSnapshot(Tx11AdoConnection &conn, const QString &target, QString *error, SetFiles *files)
{
    // SQLite would open a leftover file instead of starting a new one, so the target is cleared
    // first.
    QFile::remove(target);
    if (conn.engine() == DbEngine::SQLite) {
        sqlite3 *src = sqliteHandle(conn.database());
        if (!src) {
            *error = QStringLiteral("The SQLite connection offers no handle.");
            return false;
        }
        sqlite3 *dest = nullptr;
        if (sqlite3_open_v2(target.toUtf8().constData(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            *error = QString::fromUtf8(sqlite3_errmsg(dest));
            // A failed open can still hand back a handle, which carries the message and has to be
            // closed. Closing null does nothing.
            sqlite3_close(dest);
            return false;
        }
        const bool ok = sqliteCopy(dest, src, error);
        // Closed before the copy is opened again below through a Qt connection.
        sqlite3_close(dest);
        if (!ok || !files)
            return ok;
        // The files are read from the copy: the set's own moment.
        Tx11AdoConnection copy(withDatabase(conn.config(), target));
        if (!copy.Open()) {
            *error = QStringLiteral("The backup set's files cannot be listed: %1").arg(copy.ErrorMessage());
            return false;
        }
        return readSetFiles(copy, files, error);
    }
    const DbConfig &c = conn.config();
    // pg_dump reads a -d value containing an equals sign as a connection string, so the name must
    // pass this check before it becomes an argument.
    if (!validPgName(c.database)) {
        *error = QStringLiteral("Invalid database name \"%1\".").arg(c.database);
        return false;
    }
    // The custom format (-Fc) is one that pg_restore can read; a plain SQL dump would not be.
    QStringList dump = pgLogin(c) << QStringLiteral("-Fc") << QStringLiteral("-f") << target << QStringLiteral("-d") << c.database;
    if (!files)
        return runPgTool(QStringLiteral("pg_dump"), dump, c, error);
    // The dump and the list of files read one snapshot: exported by a transaction of our own,
    // which stays open until both are done.
    Tx11AdoConnection moment(c);
    if (!moment.Open()) {
        *error = moment.ErrorMessage();
        return false;
    }
    QSqlQuery q(moment.database());
    auto failed = [&] {
        *error = QStringLiteral("The backup's snapshot: %1").arg(q.lastError().text());
        return false;
    };
    // Repeatable read keeps one snapshot for the whole transaction. Under the default level each
    // statement would see newer commits, and the file list could differ from the dump.
    if (!q.exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")))
        return failed();
    // The exported identifier can be imported only while this transaction is open, so it must
    // outlast the start of pg_dump.
    if (!q.exec(QStringLiteral("SELECT pg_export_snapshot()")) || !q.next())
        return failed();
    dump << QStringLiteral("--snapshot=") + q.value(0).toString();
    if (!runPgTool(QStringLiteral("pg_dump"), dump, c, error))
        return false;
    // Runs after the dump yet still sees the exported moment: a row committed while pg_dump was
    // working appears neither in the dump nor in the list.
    if (!readSetFiles(moment, files, error))
        return false;
    q.exec(QStringLiteral("COMMIT"));
    return true;
}

// Adds one set to fileName, creating the file if needed. A file owned by another database is
// replaced only after a Yes; refusal returns false with the file untouched.
bool BackUpRestoreArchive::BackupDatabaseToFile(Tx11AdoConnection &conn, const QString &fileName, QString *error,
                                               SetFiles *files)
{
    TProgressBarForm progress(0, 4, QStringLiteral("من فضلك انتظر حتى تتم عملية النسخ الاحتياطى "),
                              QStringLiteral("Please wait until process of backup complete "));
    progress.step(1);
    const QString owner = ownerOf(conn.config());
    QString found;
    QString ignored;
    // Ownership counts as foreign only when it could be read and differs. A file whose owner
    // cannot be read is not deleted here but goes on to snapshotInto.
    if (BackupFileExists(fileName) && BackupFile::readOwner(fileName, &found, &ignored) && found != owner) {
        // Only this case replaces the month's file, and only when the user agrees.
        if (!askReplaceForeign(fileName)) {
            *error = QStringLiteral("\"%1\" belongs to another database (%2); it was kept.").arg(fileName, found);
            return false;
        }
        if (!QFile::remove(fileName)) {
            *error = QStringLiteral("Cannot delete \"%1\".").arg(fileName);
            return false;
        }
    }
    const bool ok = snapshotInto(conn, fileName, owner, error, files);
    progress.step(3);
    if (!ok)
        LogAdd(QStringLiteral("Backup to \"%1\" failed: %2").arg(fileName, *error));
    return ok;
}

// Makes at most one backup a day into the month's file. lastDate is both input and output: it
// holds the day of the last backup and changes only after success, so a failed day is tried again
// on the next call.
bool BackUpRestoreArchive::BackupToMonthlyFile(Tx11AdoConnection &conn, const QString &folder, int &lastDate, QString *error,
                                              SetFiles *files)
{
    const QDate todayDate = now().date();
    const int today = QDateToInt(todayDate);
    const QString fileName = monthFileName(folder, todayDate);
    const bool exists = BackupFileExists(fileName);
    // The file must still be there as well: if it was removed after today's backup, a new one is
    // made. This return leaves files and error as they were.
    if (lastDate == today && exists)
        return true;
    // For example, the last backup was on 3 June and the clock now says 30 May: the file in
    // question is June's, while today's set goes into May's.
    if (lastDate > today) {
        // The clock was set back (or had jumped ahead): the newer month's file goes only on Yes.
        // No (the unattended answer) keeps it, whose sets restore as they are, and the day's
        // backup is made all the same: one jump of the clock never stops the backups.
        const QString future = monthFileName(folder, intToQDate(lastDate));
        if (serverAskYesNo(BiMsg(QStringLiteral("تم تعديل تاريخ النظام .لعمل نسخة إحتياطية جديدة  سيتم حذف النسخ الاحتياطية فى التواريخ المتقدمة "),
                                 QStringLiteral("System date has been changed, To make a new backup every backups with future dates will be deleted"))
                           + QStringLiteral("\n")
                           + BiMsg(QStringLiteral("نعم: تحذف النسخة المؤرخة بعد اليوم. لا: تبقى كما هي، وتعمل نسخة اليوم أيضاً."),
                                   QStringLiteral("Yes deletes the backup dated after today. No keeps it, and today's backup is made all the same."))
                           + QStringLiteral("\n") + BiMsg(QStringLiteral("هل انت متأكد ؟"), QStringLiteral("Are you sure?")))) {
            // A file that is already gone counts as deleted. If the deletion fails, no backup is
            // made and lastDate stays, so the question returns on the next call.
            if (BackupFileExists(future) && !QFile::remove(future)) {
                *error = QStringLiteral("Cannot delete \"%1\".").arg(future);
                return false;
            }
            LogAdd(QStringLiteral("The backup file \"%1\", dated after today, was deleted.").arg(future));
        } else {
            LogAdd(QStringLiteral("The last backup (%1) is dated after today; \"%2\" is kept and today's backup is made.")
                       .arg(lastDate)
                       .arg(future));
        }
    }
    if (!BackupDatabaseToFile(conn, fileName, error, files))
        return false;
    // After a clock change this also lowers lastDate to today, so the next call no longer finds a
    // future date and does not ask again.
    lastDate = today;
    return true;
}

// Deletes the oldest dated files until keepCount remain. With a count of 3 and files 202401 to
// 202405, in May 2024 the first two go. Files of other name patterns are left alone.
bool BackUpRestoreArchive::PurgeOldBackups(int keepCount, const QString &folder, const QString &extension, QString *error)
{
    // The backup just made always stays, whatever the count says.
    keepCount = std::max(1, keepCount);
    const QDate today = now().date();
    // The extension decides the date form: bak files carry six digits (year and month), other
    // extensions eight (with the day).
    const bool monthly = extension.compare(QLatin1String("bak"), Qt::CaseInsensitive) == 0;
    // The anchors demand the whole name, so a name such as 202405-copy.bak does not match. The
    // extension is escaped because it is text, not a pattern.
    const QRegularExpression re(QStringLiteral("^(\\d{%1})\\.%2$").arg(monthly ? 6 : 8).arg(QRegularExpression::escape(extension)),
                                QRegularExpression::CaseInsensitiveOption);
    const QString todayKey = today.toString(monthly ? QStringLiteral("yyyyMM") : QStringLiteral("yyyyMMdd"));
    QStringList names;
    // Hidden and system files are listed too; otherwise they would escape both the count and the
    // deletion.
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const auto m = re.match(name);
        if (!m.hasMatch())
            continue;
        // Digit strings of equal length sort like the dates they stand for, so a text comparison
        // is enough: 202406 is greater than 202405. Counting such a file would push out a genuine
        // older backup.
        if (m.captured(1) > todayKey) {
            LogAdd(QStringLiteral("Backup file \"%1\" is dated after today; it is kept and not counted.").arg(name));
            continue;
        }
        names << name;
    }
    // Oldest first, as the loop below removes from the front. Eight characters cover a full daily
    // date; in a monthly name the first six digits decide before the extension is reached.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.left(8) < b.left(8); });
    while (names.size() > keepCount) {
        const QString path = QDir(folder).filePath(names.takeFirst());
        // The first failure ends the purge; files deleted before it stay deleted.
        if (!QFile::remove(path)) {
            *error = QStringLiteral("Cannot delete \"%1\".").arg(path);
            return false;
        }
        LogAdd(QStringLiteral("Old backup \"%1\" deleted.").arg(path));
    }
    return true;
}

// Runs after the restored data is live and moves stored files that its rows do not name into a
// dated folder beside the backups. Problems come back as text rather than as a failure, because
// the restore itself is already done. The result is empty when nothing was moved and nothing
// failed.
QString BackUpRestoreArchive::setAsideUnnamed(const DbConfig &config, const QString &backupFolder,
                                              const QList<QVariantMap> &keptBefore)
{
    Tx11AdoConnection conn(config);
    if (!conn.Open())
        return QStringLiteral("The files no restored row names were not set aside: %1").arg(conn.ErrorMessage());
    // The connection opened above reads the restored database, so this is the storage path of the
    // restored settings.
    const QString storage = SettingsStore::ReadOption(conn, QStringLiteral("Storage_path"), QString()).toString();
    if (storage.trimmed().isEmpty() || !QFileInfo(storage).isDir())
        return QStringLiteral("The files no restored row names were not set aside: the storage folder \"%1\" does not exist.")
            .arg(storage);
    // The time goes down to the second, as in SetAside-20240517-093005, to keep the files of
    // separate restores apart.
    const QString aside = QDir(backupFolder).filePath(QStringLiteral("SetAside-") + now().toString(QStringLiteral("yyyyMMdd-hhmmss")));
    SetAsideReport report;
    try {
        // The records kept before the restore are matched first; the set this returns is what
        // exempts files from being moved.
        const QSet<QString> keep = keepRecordsAfterRestore(conn, storage, keptBefore);
        report = SetAsideUnnamedFiles(conn, storage, aside, keep);
    } catch (const AppError &e) {
        return QStringLiteral("The files no restored row names were not set aside: %1").arg(e.message());
    }
    QString text;
    if (report.moved > 0)
        text = QStringLiteral("%1 stored files that no restored row names were set aside into %2.").arg(report.moved).arg(report.folder);
    if (!report.failed.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(" "))
                + QStringLiteral("%1 could not be set aside (the log lists them).").arg(report.failed.size());
    if (!text.isEmpty())
        LogAdd(text);
    return text;
}

// Replaces the configured database with set number position, counted from 1. The set is unpacked
// and checked as a separate database first, and serving stops only after that. resumeServing is
// called here only when a later step fails; after success, resuming is left to the caller.
bool BackUpRestoreArchive::RestoreDatabaseFromFile(const DbConfig &config, const QString &fileName, int position,
                                                   const RestoreHooks &hooks, QString *error, QString *note)
{
    QList<BackupSetInfo> sets;
    if (!BackupFile::listSets(fileName, &sets, error))
        return false;
    if (position < 1 || position > sets.size()) {
        *error = QStringLiteral("\"%1\" has no backup set %2.").arg(fileName).arg(position);
        return false;
    }
    const BackupSetInfo set = sets.at(position - 1);
    // A SQLite set is a database file and a PostgreSQL set a dump, so neither can be restored on
    // the other engine.
    if (set.engine != config.engineName()) {
        *error = QStringLiteral("The set was made on %1, the archive runs on %2.").arg(set.engine, config.engineName());
        return false;
    }
    // Files kept without a row stay kept, also those stored after the set's moment.
    QList<QVariantMap> kept;
    // Must be read now, since the restore replaces the rows. An archive that cannot be opened
    // leaves the list empty and does not prevent its own restore.
    if (Tx11AdoConnection before(config); before.Open())
        kept = keptFileRecords(before);
    QString owner, ignored;
    // A different owner is logged but does not stop the restore.
    if (BackupFile::readOwner(fileName, &owner, &ignored) && owner != ownerOf(config))
        LogAdd(QStringLiteral("Restoring \"%1\", which belongs to %2, into %3.").arg(fileName, owner, ownerOf(config)));

    TProgressBarForm progress(0, 4, QStringLiteral("من فضلك الانتظار حتى تتم عملية استرجاع البيانات  "),
                              QStringLiteral("Please wait until process of restore complete "));
    const QString workRoot = config.engine == DbEngine::SQLite ? QFileInfo(config.database).absolutePath()
                                                               : QFileInfo(fileName).absolutePath();
    QTemporaryDir work(workRoot + QStringLiteral("/.restore-XXXXXX"));
    if (!work.isValid()) {
        *error = QStringLiteral("Cannot make a temporary folder in \"%1\".").arg(workRoot);
        return false;
    }
    const QString payload = work.filePath(QStringLiteral("set"));
    // A paged set holds just the pages that were new to the file when it was made, so rebuilding
    // it needs the list of the other sets; other sets are extracted on their own.
    if (set.kind == BackupSetInfo::Paged ? !PageStore::restoreSet(fileName, sets, set, payload, error)
                                         : !BackupFile::extractSet(fileName, set, payload, error))
        return false;
    progress.step(1);

    // The set becomes a database of its own, which must be a sound archive of a known version
    // before anything of the live archive is touched.
    auto checkArchive = [&](const DbConfig &fresh) {
        Tx11AdoConnection c(fresh);
        if (!c.Open() || !ArchiveDatabase::isArchive(c)) {
            *error = QStringLiteral("The backup set does not hold an archive: %1").arg(c.ErrorMessage());
            return false;
        }
        // Only whether the version can be parsed matters here; the number itself is not used.
        int minor = 0;
        if (!SchemaUpgrade::parseVersion(c.ReadSetting(1, QVariant()).toString(), &minor)) {
            *error = QStringLiteral("The backup set holds an archive of an unknown version.");
            return false;
        }
        if (fresh.engine == DbEngine::SQLite) {
            // SQLite answers with the single row "ok" when the file is sound; otherwise the first
            // row already describes a problem.
            auto q = c.OpenRecordSet(QStringLiteral("PRAGMA integrity_check"));
            if (!q || !q->next() || q->value(0).toString() != QLatin1String("ok")) {
                *error = QStringLiteral("The backup set is damaged.");
                return false;
            }
        }
        return true;
    };

    if (config.engine == DbEngine::SQLite) {
        // The unpacked payload is itself a SQLite database, so it can be opened for the check
        // where it lies.
        if (!checkArchive(withDatabase(config, payload)))
            return false;
        progress.step(1);
        if (hooks.stopServing)
            hooks.stopServing();
        bool ok = false;
        {
            // The inner block ends this connection before serving resumes or setAsideUnnamed opens
            // its own.
            Tx11AdoConnection live(config);
            sqlite3 *src = nullptr;
            if (!live.Open()) {
                *error = live.ErrorMessage();
            } else if (sqlite3_open_v2(payload.toUtf8().constData(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
                *error = QString::fromUtf8(sqlite3_errmsg(src));
            } else if (sqlite3 *dest = sqliteHandle(live.database())) {
                // Into the live file through its own connection: the write-ahead log beside it
                // stays consistent with what readers see.
                ok = sqliteCopy(dest, src, error);
            }
            // Reached from each branch above; src is still null when the live database did not
            // open, and closing null does nothing.
            sqlite3_close(src);
        }
        progress.step(2);
        // A failed copy is rolled back, so the live database still has its former content and can
        // be served again.
        if (!ok && hooks.resumeServing)
            hooks.resumeServing();
        if (ok) {
            const QString aside = setAsideUnnamed(config, QFileInfo(fileName).absolutePath(), kept);
            if (note)
                *note = aside;
        }
        return ok;
    }

    // PostgreSQL: restore into a new database, then swap the names.
    if (!validPgName(config.database)) {
        *error = QStringLiteral("Invalid database name \"%1\".").arg(config.database);
        return false;
    }
    const QString stamp = now().toString(QStringLiteral("yyyyMMddhhmmss"));
    // 40 characters of the name, 9 of "_restore_" and 14 of the stamp make 63, the longest name
    // PostgreSQL keeps.
    const QString fresh = (config.database.left(40) + QStringLiteral("_restore_") + stamp).toLower();
    const QString old = (config.database.left(40) + QStringLiteral("_replaced_") + stamp).toLower();
    // PostgreSQL does not rename or drop the database a session is connected to, so these commands
    // run from the postgres database.
    Tx11AdoConnection admin(withDatabase(config, QStringLiteral("postgres")));
    if (!admin.Open()) {
        *error = admin.ErrorMessage();
        return false;
    }
    // FORCE ends sessions still connected to the new database, and IF EXISTS lets this run even
    // when the creation failed.
    auto dropFresh = [&] { admin.Exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(fresh)); };
    // template0 permits an encoding different from the server's default and brings no local
    // additions. The search path is stored with the database, so later sessions get it, and it
    // survives the rename.
    if (!admin.Exec(QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE template0 ENCODING 'UTF8'").arg(fresh))
        || !admin.Exec(QStringLiteral("ALTER DATABASE \"%1\" SET search_path = tarvane, pg_catalog, public").arg(fresh))) {
        *error = admin.ErrorMessage();
        // The message is copied before this call, because dropFresh runs another command on the
        // same connection.
        dropFresh();
        return false;
    }
    // --no-owner and --no-privileges let the restore work where the roles of the original server
    // do not exist; the objects then belong to the login used here. --exit-on-error stops at the
    // first problem instead of carrying on with a partial archive.
    if (!runPgTool(QStringLiteral("pg_restore"),
                   pgLogin(config) << QStringLiteral("--no-owner") << QStringLiteral("--no-privileges")
                                   << QStringLiteral("--exit-on-error") << QStringLiteral("-d") << fresh << payload,
                   config, error)
        || !checkArchive(withDatabase(config, fresh))) {
        dropFresh();
        return false;
    }
    progress.step(1);
    // Users were served during the long restore; the interruption covers little more than the two
    // renames.
    if (hooks.stopServing)
        hooks.stopServing();
    const QString live = config.database;
    auto allow = [&](bool on) {
        admin.Exec(QStringLiteral("ALTER DATABASE \"%1\" ALLOW_CONNECTIONS %2").arg(live, on ? QStringLiteral("true") : QStringLiteral("false")));
    };
    // New connections are barred before the existing ones are ended; in the other order a client
    // could reconnect in between and block the rename. The setting belongs to the database, not to
    // its name, so it moves away with the old one and the restored database accepts connections.
    allow(false);
    admin.Exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1' AND pid <> pg_backend_pid()").arg(live));
    // On failure the live database still has its name, so opening it again and dropping the new
    // one restores the former state.
    if (!admin.Exec(QStringLiteral("ALTER DATABASE \"%1\" RENAME TO \"%2\"").arg(live, old))) {
        *error = admin.ErrorMessage();
        allow(true);
        dropFresh();
        if (hooks.resumeServing)
            hooks.resumeServing();
        return false;
    }
    if (!admin.Exec(QStringLiteral("ALTER DATABASE \"%1\" RENAME TO \"%2\"").arg(fresh, live))) {
        *error = admin.ErrorMessage();
        // The old database must get its name back before allow(true), which addresses it by the
        // live name.
        admin.Exec(QStringLiteral("ALTER DATABASE \"%1\" RENAME TO \"%2\"").arg(old, live));
        allow(true);
        dropFresh();
        if (hooks.resumeServing)
            hooks.resumeServing();
        return false;
    }
    // Dropped only once the restored database bears the live name; until then it is the way back.
    admin.Exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(old));
    progress.step(2);
    // config now leads to the restored database, because the names have been swapped.
    const QString aside = setAsideUnnamed(config, QFileInfo(fileName).absolutePath(), kept);
    if (note)
        *note = aside;
    return true;
}
