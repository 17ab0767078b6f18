// Monthly backups on simulated days, listing and restoring a set, retention, the storage zip
// and the daily job, with failures made on purpose, on SQLite and PostgreSQL.
#include "core/inifile.h"
#include "core/logfile.h"
#include "core/paths.h"
#include "db/archivelease.h"
#include "db/dbfixture.h"
#include "db/settingsstore.h"
#include "maintenance/archivebackup.h"
#include "maintenance/backupfile.h"
#include "maintenance/dailybackup.h"
#include "maintenance/pagestore.h"
#include "server/context/servercontext.h"
#include "server/host/serverprompt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

void setDay(int y, int m, int d)
{
    BackUpRestoreArchive::setClock([=] { return QDateTime(QDate(y, m, d), QTime(10, 0)); });
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A fresh test archive gets the version row that the wizard writes.
void setCurrentVersion(Tx11AdoConnection &c) { c.SaveSetting(1, QStringLiteral("VERSION"), QStringLiteral("1.0.47")); }

// An archive of the current version whose daily backup is on, into backupPath, of storagePath,
// under a server ini with a configured connection.
bool readyForBackups(Tx11AdoConnection &c, IniFile &ini, const QString &backupPath, const QString &storagePath)
{
    setCurrentVersion(c);
    ini.writeString("Connection", "Host", "local");
    return SettingsStore::WriteOption(c, "DoBackup", true, 0, 3) && SettingsStore::WriteOption(c, "BackupPath", backupPath, 0, 4)
           && SettingsStore::WriteOption(c, "Storage_path", storagePath, 0, 2);
}

void addFolder(Tx11AdoConnection &c, int id)
{
    QVERIFY(c.execBound(QStringLiteral("Insert Into [Folders] ([Folder_id], [Parent_id], [Caption]) Values (?, 0, 'f')"), {id}));
}

const QString kMap = QStringLiteral("{5E1F1C2A-0B7D-4C39-9A51-2D6F0E3B7C11}");

// Folder 7 with its directory in storage and a version row naming NAME there; the path.
QString namedFile(Tx11AdoConnection &c, const QString &storage, const QString &name)
{
    c.execBound("Insert Into [Folders] ([Folder_id], [Parent_id], [Caption], [Map]) Values (7, 0, 'f', ?)", {kMap});
    c.execBound("Insert Into [Doc_Ver] ([Folder_ID], [Doc_id], [Doc_ver], [Doc_map], [User_id]) Values (7, 1, 1, ?, 0)", {name});
    QDir(storage).mkdir(kMap);
    return QDir::cleanPath(QDir(storage).filePath(kMap + u'/' + name));
}

// Writes content to the pipe at path once its reader has opened it (false after timeoutMs).
bool feedPipe(const QString &path, const QByteArray &content, int timeoutMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
            ::close(fd);
            return ok;
        }
        QThread::msleep(10);
    }
    return false;
}

QByteArray zipEntry(const QString &zipFile, const QString &name)
{
    zip_t *z = zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY, nullptr);
    if (!z)
        return "(no zip)";
    QByteArray out = "(no entry)";
    if (zip_file_t *f = zip_fopen(z, name.toUtf8().constData(), 0)) {
        out.clear();
        char buf[4096];
        zip_int64_t n;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0)
            out.append(buf, qsizetype(n));
        zip_fclose(f);
    }
    zip_close(z);
    return out;
}

} // namespace

class TestBackup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { setServerHeadless(true); }
    void cleanup() { BackUpRestoreArchive::setClock({}); }

    void monthlySetsAndRestore_data() { addEngineRows(); }
    void monthlySetsAndRestore()
    {
        TEST_ARCHIVE(a);
        QTemporaryDir dir;
        Tx11AdoConnection &c = a.conn();
        setCurrentVersion(c);
        int last = 0;
        QString error;
        addFolder(c, 1);
        setDay(2026, 3, 1);
        QVERIFY2(BackUpRestoreArchive::BackupToMonthlyFile(c, dir.path(), last, &error), qPrintable(error));
        QCOMPARE(last, 20260301);
        addFolder(c, 2);
        setDay(2026, 3, 2);
        QVERIFY(BackUpRestoreArchive::BackupToMonthlyFile(c, dir.path(), last, &error));
        // The same day again: nothing more.
        QVERIFY(BackUpRestoreArchive::BackupToMonthlyFile(c, dir.path(), last, &error));
        addFolder(c, 3);
        setDay(2026, 4, 1);
        QVERIFY(BackUpRestoreArchive::BackupToMonthlyFile(c, dir.path(), last, &error));
        QList<BackupSetInfo> march, april;
        QVERIFY(BackupFile::listSets(dir.filePath("202603.bak"), &march, &error));
        QVERIFY(BackupFile::listSets(dir.filePath("202604.bak"), &april, &error));
        QCOMPARE(march.size(), 2);
        QCOMPARE(april.size(), 1);
        QCOMPARE(march[1].position, 2);
        QCOMPARE(march[1].finished.date(), QDate(2026, 3, 2));

        // A clock set back: headless, the newer month's file stays and the day's backup is made,
        // as the question (logged when headless) says No does.
        setDay(2026, 3, 5);
        LogFlushRepeats(true); // the other engine's row asked the same within the minute
        QFile::remove(LogFilename());
        QVERIFY2(BackUpRestoreArchive::BackupToMonthlyFile(c, dir.path(), last, &error), qPrintable(error));
        QCOMPARE(last, 20260305);
        {
            QFile log(LogFilename());
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY(QString::fromUtf8(log.readAll()).contains(QStringLiteral("No keeps it, and today's backup is made all the same.")));
        }
        QVERIFY(BackupFile::listSets(dir.filePath("202604.bak"), &april, &error));
        QCOMPARE(april.size(), 1);
        QVERIFY(BackupFile::listSets(dir.filePath("202603.bak"), &march, &error));
        QCOMPARE(march.size(), 3);

        // Restore set 1 of March: only folder 1 comes back, also while a connection of the
        // server is still open (it is ended on PostgreSQL, sees the restored file on SQLite).
        addFolder(c, 4);
        int stopped = 0, resumed = 0;
        RestoreHooks hooks{[&] { ++stopped; }, [&] { ++resumed; }};
        QVERIFY2(BackUpRestoreArchive::RestoreDatabaseFromFile(a.config(), dir.filePath("202603.bak"), 1, hooks, &error),
                 qPrintable(error));
        QCOMPARE(stopped, 1);
        QCOMPARE(resumed, 0);
        Tx11AdoConnection after(a.config());
        QVERIFY(after.Open());
        QCOMPARE(after.DCount("Folders", ""), 1);
        QCOMPARE(after.DCount("Folders", "Folder_id = 1"), 1);
    }

    // A backup error keeps the month's file; a file of another archive is kept (headless No);
    // a damaged set is not restored and the archive stays as it was.
    // SQLite sets hold only the pages the month's file lacks; each set, the older ones too,
    // rebuilds the database byte for byte; a page damaged in an earlier set is caught by the
    // checksum; a file of whole snapshots (earlier releases) still restores.
    void pagedSetsRestoreByteIdentical_data()
    {
        QTest::addColumn<int>("engine");
        QTest::newRow("sqlite") << int(DbEngine::SQLite);
    }
    void pagedSetsRestoreByteIdentical()
    {
        TEST_ARCHIVE(a);
        QTemporaryDir dir;
        QString error;
        Tx11AdoConnection &c = a.conn();
        setCurrentVersion(c);
        addFolder(c, 1);
        setDay(2026, 7, 1);
        const QString file = BackUpRestoreArchive::monthFileName(dir.path(), QDate(2026, 7, 1));
        QList<QByteArray> snapshots;
        for (int day = 1; day <= 3; ++day) {
            if (day > 1)
                addFolder(c, day);
            QVERIFY2(BackUpRestoreArchive::BackupDatabaseToFile(c, file, &error), qPrintable(error));
            const QString snap = dir.filePath(QStringLiteral("snap%1").arg(day));
            QVERIFY2(BackUpRestoreArchive::takeSnapshot(c, snap, &error), qPrintable(error));
            snapshots << bytesOf(snap);
        }
        QList<BackupSetInfo> sets;
        QVERIFY(BackupFile::listSets(file, &sets, &error));
        QCOMPARE(sets.size(), 3);
        QCOMPARE(sets[0].kindText(), QStringLiteral("Full"));
        QVERIFY(!sets[0].differential());
        for (int i = 1; i < 3; ++i) {
            QVERIFY(sets[i].differential());
            QCOMPARE(sets[i].kindText(), QStringLiteral("Differential"));
            QVERIFY(sets[i].newPages * 2 < sets[i].pages);
        }
        QVERIFY(QFileInfo(file).size() < 2 * snapshots[0].size());
        for (int i = 2; i >= 0; --i) {
            const QString rebuilt = dir.filePath(QStringLiteral("rebuilt%1").arg(i));
            QVERIFY2(PageStore::restoreSet(file, sets, sets[i], rebuilt, &error), qPrintable(error));
            QVERIFY(bytesOf(rebuilt) == snapshots[i]);
        }

        // Restoring an older set of the month through the archive's own path.
        QVERIFY2(BackUpRestoreArchive::RestoreDatabaseFromFile(a.config(), file, 2, RestoreHooks{}, &error),
                 qPrintable(error));
        {
            Tx11AdoConnection after(a.config());
            QVERIFY(after.Open());
            QCOMPARE(after.DCount("Folders", "Folder_id >= 1 AND Folder_id <= 3"), 2);
        }

        // Every page of set 1 damaged: the sets that take pages from it are refused.
        QByteArray data = bytesOf(file);
        for (qint64 i = sets[0].payloadSize / 2; i < sets[0].payloadSize - 64; i += 512)
            data[sets[0].payloadOffset + i] = char(data[sets[0].payloadOffset + i] ^ 0x5a);
        const QString damaged = dir.filePath(QStringLiteral("202608.bak"));
        QFile d(damaged);
        QVERIFY(d.open(QIODevice::WriteOnly));
        d.write(data);
        d.close();
        QVERIFY(!PageStore::restoreSet(damaged, sets, sets[2], dir.filePath(QStringLiteral("bad")), &error));
        QVERIFY(error.contains(QStringLiteral("checksum")));

        // A month's file of whole snapshots.
        const QString old = dir.filePath(QStringLiteral("202606.bak"));
        BackupSetInfo whole;
        whole.engine = a.config().engineName();
        whole.finished = QDateTime(QDate(2026, 6, 30), QTime(12, 0));
        QVERIFY(BackupFile::appendSet(old, BackUpRestoreArchive::ownerOf(a.config()), whole, dir.filePath("snap1"), &error));
        QVERIFY2(BackUpRestoreArchive::RestoreDatabaseFromFile(a.config(), old, 1, RestoreHooks{}, &error), qPrintable(error));
        Tx11AdoConnection after(a.config());
        QVERIFY(after.Open());
        QCOMPARE(after.DCount("Folders", "Folder_id >= 1 AND Folder_id <= 3"), 1);
    }

    void failuresLoseNothing_data() { addEngineRows(); }
    void failuresLoseNothing()
    {
        TEST_ARCHIVE(a);
        QTemporaryDir dir;
        QString error;
        setCurrentVersion(a.conn());
        addFolder(a.conn(), 1);
        setDay(2026, 5, 1);
        const QString file = BackUpRestoreArchive::monthFileName(dir.path(), QDate(2026, 5, 1));
        QVERIFY(BackUpRestoreArchive::BackupDatabaseToFile(a.conn(), file, &error));
        const QByteArray before = bytesOf(file);

        DbConfig wrong = a.config();
        wrong.database += QStringLiteral("_missing");
        Tx11AdoConnection other(wrong); // never opened: its snapshot fails
        QVERIFY(!BackUpRestoreArchive::BackupDatabaseToFile(other, file, &error));
        QCOMPARE(bytesOf(file), before);

        // A file that belongs to another database is kept when the answer is No.
        const QString foreign = dir.filePath("202606.bak");
        QFile::copy(file, foreign);
        QByteArray data = bytesOf(foreign);
        const int at = data.indexOf(BackUpRestoreArchive::ownerOf(a.config()).toUtf8());
        QVERIFY(at > 0);
        data[at] = 'X';
        QFile f(foreign);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
        f.close();
        QVERIFY(!BackUpRestoreArchive::BackupDatabaseToFile(a.conn(), foreign, &error));
        QCOMPARE(bytesOf(foreign), data);

        // A damaged set: the archive is untouched and serving was never stopped.
        QList<BackupSetInfo> sets;
        QVERIFY(BackupFile::listSets(file, &sets, &error));
        QByteArray damaged = bytesOf(file);
        for (qint64 i = sets[0].payloadOffset; i < sets[0].payloadOffset + std::min<qint64>(4096, sets[0].payloadSize); ++i)
            damaged[i] = char(0x5a);
        QFile g(file);
        QVERIFY(g.open(QIODevice::WriteOnly));
        g.write(damaged);
        g.close();
        addFolder(a.conn(), 2);
        int stopped = 0;
        RestoreHooks hooks{[&] { ++stopped; }, [] {}};
        QVERIFY(!BackUpRestoreArchive::RestoreDatabaseFromFile(a.config(), file, 1, hooks, &error));
        QCOMPARE(stopped, 0);
        QCOMPARE(a.conn().DCount("Folders", ""), 2);
    }

    void purge()
    {
        QTemporaryDir dir;
        setDay(2014, 3, 20);
        for (const char *n : {"201401.bak", "201402.BAK", "201403.bak", "209912.bak", "notes.bak",
                              "20140301.zip", "20140302.Zip", "20140303.ZIP", "20991231.zip"})
            QFile(dir.filePath(QLatin1String(n))).open(QIODevice::WriteOnly);
        QString error;
        QVERIFY(BackUpRestoreArchive::PurgeOldBackups(2, dir.path(), "bak", &error));
        QVERIFY(BackUpRestoreArchive::PurgeOldBackups(2, dir.path(), "zip", &error));
        QStringList left = QDir(dir.path()).entryList(QDir::Files);
        left.sort();
        QCOMPARE(left, QStringList({"201402.BAK", "201403.bak", "20140302.Zip", "20140303.ZIP", "209912.bak",
                                    "20991231.zip", "notes.bak"}));
    }

    void zipAndDailyJob_data() { addEngineRows(); }
    void zipAndDailyJob()
    {
        TEST_ARCHIVE(a);
        QTemporaryDir storage, backups;
        QDir(storage.path()).mkpath("1/2");
        QFile doc(storage.filePath("1/2/doc.bin"));
        QVERIFY(doc.open(QIODevice::WriteOnly));
        doc.write("content");
        doc.close();
        QVERIFY(::chmod(QFile::encodeName(doc.fileName()).constData(), 0666) == 0);
        QVERIFY(::chmod(QFile::encodeName(storage.filePath("1")).constData(), 0777) == 0);
        Tx11AdoConnection &c = a.conn();
        QVERIFY(SettingsStore::WriteOption(c, "DoBackup", true, 0, 3));
        QVERIFY(SettingsStore::WriteOption(c, "BackupPath", backups.path(), 0, 4));
        QVERIFY(SettingsStore::WriteOption(c, "BackupCount", 1, 0, 5));
        QVERIFY(SettingsStore::WriteOption(c, "Storage_path", storage.path() + "/missing", 0, 2));
        QTemporaryDir home;
        IniFile ini(home.filePath("server.ini"));
        ini.writeString("Connection", "Host", "***");
        setDay(2026, 7, 1);
        QCOMPARE(RunDailyBackup(c, ini), DailyBackupOutcome::NoArchiveConfigured);
        ini.writeString("Connection", "Host", "local");
        QFile(QDir(backups.path()).filePath("20260630.zip")).open(QIODevice::WriteOnly);

        // The zip fails (no storage folder): the day is not recorded, the older zip stays.
        QCOMPARE(RunDailyBackup(c, ini), DailyBackupOutcome::ZipFailed);
        QCOMPARE(SettingsStore::ReadOption(c, "BackupLastDate", 0).toInt(), 0);
        QVERIFY(QFile::exists(QDir(backups.path()).filePath("20260630.zip")));
        QVERIFY(!QFile::exists(QDir(backups.path()).filePath("20260701.Zip.part")));

        QVERIFY(SettingsStore::WriteOption(c, "Storage_path", storage.path(), 0, 2));
        QCOMPARE(RunDailyBackup(c, ini), DailyBackupOutcome::Done);
        QCOMPARE(SettingsStore::ReadOption(c, "BackupLastDate", 0).toInt(), 20260701);
        QVERIFY(QFile::exists(QDir(backups.path()).filePath("20260701.Zip")));
        {
            // Paths inside the zip are relative to the storage folder; each entry, its folders
            // too, carries a mode closed to others (the file on disk was open to all), which
            // unzip gives what it unpacks whatever its umask.
            zip_t *z = zip_open(QDir(backups.path()).filePath("20260701.Zip").toUtf8().constData(), ZIP_RDONLY, nullptr);
            QVERIFY(z);
            QCOMPARE(zip_get_num_entries(z, 0), zip_int64_t(3));
            const struct
            {
                const char *name;
                zip_uint32_t mode;
            } entries[] = {{"1/", 040750}, {"1/2/", 040750}, {"1/2/doc.bin", 0100640}};
            for (const auto &e : entries) {
                const zip_int64_t i = zip_name_locate(z, e.name, 0);
                QVERIFY2(i >= 0, e.name);
                zip_uint8_t system = 0;
                zip_uint32_t attributes = 0;
                QVERIFY(zip_file_get_external_attributes(z, zip_uint64_t(i), 0, &system, &attributes) == 0);
                QCOMPARE(int(system), ZIP_OPSYS_UNIX);
                QCOMPARE(attributes >> 16, e.mode);
            }
            zip_close(z);
            QTemporaryDir out;
            QProcess unzip;
            unzip.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("umask 0; unzip -q -o \"$0\" -d \"$1\""),
                                               QDir(backups.path()).filePath("20260701.Zip"), out.filePath("s")});
            QVERIFY(unzip.waitForFinished(30000));
            QCOMPARE(unzip.exitCode(), 0);
            for (const auto &[name, mode] : {std::pair{"s/1", 0750}, {"s/1/2", 0750}, {"s/1/2/doc.bin", 0640}}) {
                struct stat st = {};
                QVERIFY(::stat(QFile::encodeName(out.filePath(QLatin1String(name))).constData(), &st) == 0);
                QCOMPARE(int(st.st_mode & 07777), mode);
            }
        }
        QVERIFY(!QFile::exists(QDir(backups.path()).filePath("20260630.zip")));
        QCOMPARE(RunDailyBackup(c, ini), DailyBackupOutcome::AlreadyDone);
        // The day's check reports a stored file that no row names, and leaves it.
        const QString unnamed = QDir::cleanPath(storage.filePath("0123456789ABCDEF0123456789ABCDEF"));
        QFile(unnamed).open(QIODevice::WriteOnly);
        setDay(2026, 8, 1);
        QCOMPARE(RunDailyBackup(c, ini), DailyBackupOutcome::Done);
        QVERIFY(QFile::exists(unnamed));
        QVERIFY(bytesOf(LogFilename()).contains(("Storage check: UNNAMED " + unnamed).toUtf8()));
        QStringList left = QDir(backups.path()).entryList(QDir::Files);
        left.sort();
        QCOMPARE(left, QStringList({"202608.bak", "20260801.Zip"}));
    }

    void fileGoneBeforeTheZipReadsIt_data() { addEngineRows(); }
    void fileGoneBeforeTheZipReadsIt()
    {
        // libzip reads its files when the archive is written. The first file of a folder's
        // directory is a pipe that a version row names, whose reader waits for a writer: the
        // test's writer removes the next file (which no row names) before it lets the zip go on.
        // The zip is made without that file and the log names it; the day is recorded.
        TEST_ARCHIVE(a);
        QTemporaryDir storage, backups;
        Tx11AdoConnection &c = a.conn();
        QTemporaryDir home;
        IniFile ini(home.filePath("server.ini"));
        QVERIFY(readyForBackups(c, ini, backups.path(), storage.path()));
        const QString map = "{5E1F1C2A-0B7D-4C39-9A51-2D6F0E3B7C11}";
        QVERIFY(c.execBound("Insert Into [Folders] ([Folder_id], [Parent_id], [Caption], [Map]) Values (7, 0, 'f', ?)", {map}));
        QVERIFY(c.execBound("Insert Into [Doc_Ver] ([Folder_ID], [Doc_id], [Doc_ver], [Doc_map], [User_id]) "
                            "Values (7, 1, 1, '00000000000000000000000000000001', 0)", {}));
        QVERIFY(QDir(storage.path()).mkdir(map));
        const QString pipe = storage.filePath(map + "/00000000000000000000000000000001");
        const QString gone = storage.filePath(map + "/notes.txt");
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        QVERIFY(QFile(gone).open(QIODevice::WriteOnly));
        std::atomic<int> opened{0};
        std::atomic<bool> done{false};
        std::thread writer([&] {
            // Whenever the zip waits on the pipe it goes on at once; the first time the file
            // goes meanwhile.
            while (!done) {
                const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    if (opened++ == 0)
                        QFile::remove(gone);
                    ::close(fd);
                }
                QThread::msleep(10);
            }
        });
        setDay(2026, 12, 17);
        const DailyBackupOutcome outcome = RunDailyBackup(c, ini);
        done = true;
        writer.join();
        QCOMPARE(outcome, DailyBackupOutcome::Done);
        QVERIFY(opened >= 1);
        QCOMPARE(SettingsStore::ReadOption(c, "BackupLastDate", 0).toInt(), 20261217);
        zip_t *z = zip_open(QDir(backups.path()).filePath("20261217.Zip").toUtf8().constData(), ZIP_RDONLY, nullptr);
        QVERIFY(z);
        QVERIFY(zip_name_locate(z, (map + "/notes.txt").toUtf8().constData(), 0) < 0);
        QVERIFY(zip_name_locate(z, (map + "/00000000000000000000000000000001").toUtf8().constData(), 0) >= 0);
        zip_close(z);
        const QByteArray log = bytesOf(LogFilename());
        QVERIFY(log.contains(("Backup zip: \"" + QDir::cleanPath(gone) + "\" vanished before the zip read it").toUtf8()));
        QVERIFY(!log.contains("Can't open file"));
    }

    void clockJumpsNeverStopTheBackups_data() { addEngineRows(); }
    void clockJumpsNeverStopTheBackups()
    {
        TEST_ARCHIVE(a);
        QTemporaryDir storage, backups;
        Tx11AdoConnection &c = a.conn();
        QTemporaryDir home;
        IniFile ini(home.filePath("server.ini"));
        QVERIFY(readyForBackups(c, ini, backups.path(), storage.path()));
        QVERIFY(SettingsStore::WriteOption(c, "BackupCount", 5, 0, 5));
        const QDir dir(backups.path());
        auto setsOf = [&](const char *name) {
            QList<BackupSetInfo> sets;
            QString error;
            return BackupFile::listSets(dir.filePath(QLatin1String(name)), &sets, &error) ? sets.size() : -1;
        };

        // The clock jumps two days ahead and back, within the month and across a month's end:
        // each day of the real date gets its backup (unattended: the newer file stays, whole).
        setDay(2026, 12, 18);
        QCOMPARE(RunDailyBackup(c, ini), DailyBackupOutcome::Done);
        setDay(2026, 12, 16);
        QCOMPARE(RunDailyBackup(c, ini), DailyBackupOutcome::Done);
        QCOMPARE(SettingsStore::ReadOption(c, "BackupLastDate", 0).toInt(), 20261216);
        QCOMPARE(setsOf("202612.bak"), 2);
        setDay(2027, 1, 2);
        QCOMPARE(RunDailyBackup(c, ini), DailyBackupOutcome::Done);
        setDay(2026, 12, 17);
        QCOMPARE(RunDailyBackup(c, ini), DailyBackupOutcome::Done);
        QCOMPARE(SettingsStore::ReadOption(c, "BackupLastDate", 0).toInt(), 20261217);
        QCOMPARE(setsOf("202612.bak"), 3);
        QCOMPARE(setsOf("202701.bak"), 1);
        for (const char *zip : {"20261216.Zip", "20261217.Zip", "20261218.Zip", "20270102.Zip"})
            QVERIFY2(dir.exists(QLatin1String(zip)), zip);
        setDay(2026, 12, 18);
        QCOMPARE(RunDailyBackup(c, ini), DailyBackupOutcome::Done);
        QCOMPARE(setsOf("202612.bak"), 4);
    }

    void rerunAfterAFaultMakesTheZipAnew_data() { addEngineRows(); }
    void rerunAfterAFaultMakesTheZipAnew()
    {
        // A run of the day ended after its set and zip (killed during the storage check, the
        // database restarted): the day is not recorded. The re-run adds a set, whose zip must
        // hold the files it names, also one stored since the first run.
        TEST_ARCHIVE(a);
        QTemporaryDir storage, backups, home;
        Tx11AdoConnection &c = a.conn();
        IniFile ini(home.filePath("server.ini"));
        QVERIFY(readyForBackups(c, ini, backups.path(), storage.path()));
        const QString first = namedFile(c, storage.path(), "00000000000000000000000000000001");
        QVERIFY(QFile(first).open(QIODevice::WriteOnly));
        setDay(2026, 12, 17);
        QString error;
        {
            ArchiveBackupRun interrupted(c, backups.path(), storage.path());
            int lastDate = 0;
            QVERIFY2(interrupted.takeSet(lastDate, &error), qPrintable(error));
            QVERIFY2(interrupted.zip(true, &error), qPrintable(error));
        }
        QCOMPARE(SettingsStore::ReadOption(c, "BackupLastDate", 0).toInt(), 0);
        QVERIFY(c.execBound("Insert Into [Doc_Ver] ([Folder_ID], [Doc_id], [Doc_ver], [Doc_map], [User_id]) "
                            "Values (7, 2, 1, '00000000000000000000000000000002', 0)", {}));
        QFile second(QDir(storage.path()).filePath(kMap + "/00000000000000000000000000000002"));
        QVERIFY(second.open(QIODevice::WriteOnly));
        second.write("stored after the first set");
        second.close();
        QCOMPARE(RunDailyBackup(c, ini), DailyBackupOutcome::Done);
        QCOMPARE(zipEntry(QDir(backups.path()).filePath("20261217.Zip"), kMap + "/00000000000000000000000000000002"),
                 QByteArray("stored after the first set"));
    }

    void incompleteZipIsAFailedBackup_data() { addEngineRows(); }
    void incompleteZipIsAFailedBackup()
    {
        // A file the set names is nowhere: the zip is made without it, but the backup is not
        // complete: on demand it fails naming the file; the day's job leaves the day unrecorded
        // (tried again) until the file is back.
        TEST_ARCHIVE(a);
        QTemporaryDir storage, backups, home;
        Tx11AdoConnection &c = a.conn();
        IniFile ini(home.filePath("server.ini"));
        QVERIFY(readyForBackups(c, ini, backups.path(), storage.path()));
        const QString lost = namedFile(c, storage.path(), "00000000000000000000000000000001");
        setDay(2026, 12, 17);
        QStringList made;
        QString error;
        QCOMPARE(RunBackupNow(c, ini, &made, &error), DailyBackupOutcome::Incomplete);
        QVERIFY2(error.contains(QStringLiteral("not complete")) && error.contains(lost), qPrintable(error));
        QCOMPARE(RunDailyBackup(c, ini), DailyBackupOutcome::Incomplete);
        QVERIFY(!dayIsSettled(DailyBackupOutcome::Incomplete));
        QCOMPARE(SettingsStore::ReadOption(c, "BackupLastDate", 0).toInt(), 0);
        QVERIFY(QFile(lost).open(QIODevice::WriteOnly));
        QCOMPARE(RunDailyBackup(c, ini), DailyBackupOutcome::Done);
        QCOMPARE(SettingsStore::ReadOption(c, "BackupLastDate", 0).toInt(), 20261217);
    }

    void zipHoldsWhatTheSetNames_data()
    {
        // The zip takes a stored file when its set names it (a version's, a kept file's, an
        // object row's) and only then, wherever the file lies.
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("entry"); // the file's path in the zip
        QTest::addColumn<bool>("inZip");
        QTest::addColumn<int>("outcome");
        const QString name = QStringLiteral("00000000000000000000000000000001");
        const struct
        {
            const char *row;
            const char *kind;
            QString entry;
            bool inZip;
            DailyBackupOutcome outcome;
        } cases[] = {
            {"stray in the storage folder itself", "stray", name, false, DailyBackupOutcome::Done},
            {"object row's file without a record", "object row", name, true, DailyBackupOutcome::Done},
            {"version of a folder that is gone, its file missing", "orphan version", name, false, DailyBackupOutcome::Incomplete},
            {"folder map outside the storage folder", "outside map", "../outside/" + name, false, DailyBackupOutcome::Done},
        };
        for (const auto &[engineName, engine] : {std::pair{"sqlite", DbEngine::SQLite}, {"postgresql", DbEngine::PostgreSQL}})
            for (const auto &c : cases)
                QTest::addRow("%s: %s", engineName, c.row) << int(engine) << QString::fromLatin1(c.kind) << c.entry << c.inZip
                                                         << int(c.outcome);
    }
    void zipHoldsWhatTheSetNames()
    {
        TEST_ARCHIVE(a);
        QFETCH(QString, kind);
        QFETCH(QString, entry);
        QFETCH(bool, inZip);
        QFETCH(int, outcome);
        QTemporaryDir top, backups, home;
        const QString storage = top.filePath("storage");
        QVERIFY(QDir().mkpath(storage) && QDir().mkpath(top.filePath("outside")));
        Tx11AdoConnection &c = a.conn();
        IniFile ini(home.filePath("server.ini"));
        QVERIFY(readyForBackups(c, ini, backups.path(), storage));
        const QString name = QFileInfo(entry).fileName();
        if (kind == QLatin1String("object row")) {
            QVERIFY(c.Exec(QStringLiteral("CREATE TABLE Pictures (AutoNo int, Photo_1 varchar(2048))")));
            QVERIFY(c.execBound(QStringLiteral("INSERT INTO Table_List (Table_id, Table_Name) VALUES (7, 'Pictures')"), {}));
            QVERIFY(c.execBound(QStringLiteral("INSERT INTO Pictures (AutoNo, Photo_1) VALUES (1, ?)"), {name}));
        } else if (kind == QLatin1String("orphan version")) {
            QVERIFY(c.execBound("Insert Into [Doc_Ver] ([Folder_ID], [Doc_id], [Doc_ver], [Doc_map], [User_id]) Values (99, 1, 1, ?, 0)",
                                {name}));
        } else if (kind == QLatin1String("outside map")) {
            QVERIFY(c.execBound("Insert Into [Folders] ([Folder_id], [Parent_id], [Caption], [Map]) Values (7, 0, 'f', '../outside')", {}));
            QVERIFY(c.execBound("Insert Into [Doc_Ver] ([Folder_ID], [Doc_id], [Doc_ver], [Doc_map], [User_id]) Values (7, 1, 1, ?, 0)",
                                {name}));
        }
        if (kind != QLatin1String("orphan version")) {
            QFile f(QDir(storage).filePath(entry));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("content") == 7);
        }
        setDay(2026, 12, 17);
        QCOMPARE(int(RunDailyBackup(c, ini)), outcome);
        QCOMPARE(zipEntry(QDir(backups.path()).filePath("20261217.Zip"), entry), inZip ? QByteArray("content") : QByteArray("(no entry)"));
    }

    void secondBackupLeavesTheRunningOneWhole_data() { addEngineRows(); }
    void secondBackupLeavesTheRunningOneWhole()
    {
        // The running backup's zip waits on a stored file that is a pipe (its content comes when
        // the test writes it). Meanwhile the day's job and a backup on demand start beside it:
        // both are refused and remove nothing of it; it then finishes its zip whole.
        TEST_ARCHIVE(a);
        QTemporaryDir storage, backups, home;
        Tx11AdoConnection &c = a.conn();
        IniFile ini(home.filePath("server.ini"));
        QVERIFY(readyForBackups(c, ini, backups.path(), storage.path()));
        const QString pipe = namedFile(c, storage.path(), "00000000000000000000000000000001");
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        setDay(2026, 12, 17);
        std::atomic<bool> setTaken{false};
        bool zipped = false;
        QString runError;
        std::unique_ptr<QThread> running(QThread::create([&] {
            Tx11AdoConnection own(a.config());
            if (own.Open()) {
                ArchiveBackupRun backup(own, backups.path(), storage.path());
                int lastDate = 0;
                if (backup.takeSet(lastDate, &runError)) {
                    setTaken = true;
                    zipped = backup.zip(true, &runError);
                }
            } else {
                runError = own.ErrorMessage();
            }
            setTaken = true;
        }));
        running->start();
        // A failed check still lets the running backup end before the function returns.
        const std::unique_ptr<QThread, std::function<void(QThread *)>> ends(running.get(), [&](QThread *t) {
            if (!t->isFinished())
                feedPipe(pipe, "the pipe's content", 5000);
            t->wait(60000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(setTaken, 60000);
        QVERIFY2(runError.isEmpty(), qPrintable(runError));
        // libzip's temporary file: the zip is being written, waiting on the pipe.
        const QDir dir(backups.path());
        QTRY_VERIFY_WITH_TIMEOUT(!dir.entryList({"20261217.Zip.part.*"}, QDir::Files | QDir::Hidden).isEmpty(), 60000);
        const QStringList writing = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(RunDailyBackup(c, ini), DailyBackupOutcome::Busy);
        QStringList made;
        QString error;
        QCOMPARE(RunBackupNow(c, ini, &made, &error), DailyBackupOutcome::Busy);
        QCOMPARE(dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), writing);
        QVERIFY(feedPipe(pipe, "the pipe's content"));
        QVERIFY(running->wait(60000));
        QVERIFY2(zipped, qPrintable(runError));
        QCOMPARE(zipEntry(dir.filePath("20261217.Zip"), kMap + "/00000000000000000000000000000001"),
                 QByteArray("the pipe's content"));
    }

    void abandonedBackupSwept_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<bool>("ownAtStart"); // the holder is this server's own earlier run
        for (const auto &[engine, name] : {std::pair{DbEngine::SQLite, "sqlite"}, {DbEngine::PostgreSQL, "postgresql"}}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, hold expired").arg(QLatin1String(name)))) << int(engine) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, own hold at start").arg(QLatin1String(name)))) << int(engine) << true;
        }
    }
    void abandonedBackupSwept()
    {
        // What a killed backup left: a file held for it in a folder's directory, libzip's and
        // our temporary files and a snapshot folder in the backup folder. Kept while its hold
        // runs, swept once it has ended (or, at this server's start, at once when the hold is
        // this server's own earlier run's); files that are no backup's stay.
        QFETCH(bool, ownAtStart);
        TEST_ARCHIVE(a);
        QTemporaryDir storage, backups, home;
        Tx11AdoConnection &c = a.conn();
        IniFile ini(home.filePath("server.ini"));
        QVERIFY(readyForBackups(c, ini, backups.path(), storage.path()));
        namedFile(c, storage.path(), "00000000000000000000000000000001");
        const QString self = QStringLiteral("srv-sweep");
        ServerContext::setServerId(self);
        const QString holder = QStringLiteral("backup of %1 (0badcafe)").arg(ownAtStart ? self : QStringLiteral("gone"));
        QVERIFY(ArchiveLease::take(c, ArchiveLease::BackupHold, holder, ownAtStart ? 600000 : 1500));
        const QDir dir(backups.path()), folder(QDir(storage.path()).filePath(kMap));
        const QString held = ".00000000000000000000000000000002@gone.0123456789abcdef.held";
        for (const char *n : {"20261217.Zip.part.Ab3xQ9", "20261217.Zip.part", "202701.bak.part", "notes.part.txt"})
            QVERIFY(QFile(dir.filePath(QLatin1String(n))).open(QIODevice::WriteOnly));
        QVERIFY(dir.mkpath(".snapshot-Xy12Zq"));
        QVERIFY(QFile(dir.filePath(".snapshot-Xy12Zq/snapshot")).open(QIODevice::WriteOnly));
        QVERIFY(QFile(folder.filePath(held)).open(QIODevice::WriteOnly));
        const auto everything = [](const QDir &d) {
            QStringList l = d.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            l.sort();
            return l;
        };
        const QStringList before = everything(dir);
        QVERIFY(!SweepAbandonedBackup(c, false, true));
        QCOMPARE(everything(dir), before);
        QVERIFY(folder.exists(held));
        QTest::qWait(2500); // the hold expires; the held file is older than the sweep's margin
        QVERIFY(ownAtStart || !ArchiveLease::running(c, ArchiveLease::BackupHold));
        QVERIFY(SweepAbandonedBackup(c, ownAtStart, true));
        ServerContext::setServerId(QString());
        QCOMPARE(everything(dir), QStringList({"notes.part.txt"}));
        QVERIFY(!folder.exists(held));
        QVERIFY(!ArchiveLease::running(c, ArchiveLease::BackupHold));
    }
};

QTEST_MAIN(TestBackup)
#include "tst_backup.moc"
