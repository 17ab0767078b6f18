// A backup taken while people work, on SQLite and PostgreSQL: the real server serves an archive
// while a backup of it runs beside it (as --backup-now from another home does), and between the
// backup's database set and its zip a user uploads, checks in, moves or deletes documents or
// deletes a treatment through the server. The guide's restore (the zip unpacked, the set
// restored) then gives back every document of the set's moment with its content, the work done
// after it set aside, and --verify-storage finds nothing. A second backup is refused while the
// first holds the archive's files. A server killed between a delete's commit and letting go of
// the file keeps it for the running backup when it starts again. The storage check, run while
// documents move or go, reports none of them missing. Files stored without a row (DocCheckIn_2,
// an object-table file no row names) go through a backup and both restores where they were,
// while a stray file is still named and set aside. A server killed during its day's storage check
// leaves a re-run whose zip goes with its set; a zip without a file its set names fails (exit 14).
// A server killed while its pg_dump runs takes the dump with it; a refused --backup-now says that
// it did not run.
#include "appserver/codings.h"
#include "core/inifile.h"
#include "core/scrambler.h"
#include "db/archivelease.h"
#include "db/dbconfig.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "e2e/backuprerun.h"
#include "e2e/serverharness.h"
#include "e2e/uploadcontent.h"
#include "e2e/wireclient.h"
#include "support/testtime.h"
#include "maintenance/archivebackup.h"
#include "maintenance/dailybackup.h"
#include "maintenance/storagecheck.h"
#include "server/host/serverprompt.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

constexpr qint64 kTreatment = 700001;

struct Office : BackupRerunOffice
{
    bool checkIn(int folder, int doc, const QByteArray &plain)
    {
        const CallResult out = call(QStringLiteral("DocCopyOut"), {Value::int32(folder), Value::int32(doc), Value::int32(0),
                                                                   Value::string(QStringLiteral("C:/e2e/out/")), Value()});
        if (!out.ok() || !out.result.device())
            return false;
        out.result.device()->close();
        call(QStringLiteral("FreeFileList"), {out.out(4)});
        return boolean(QStringLiteral("DocCheckIn"),
                       {Value::currency(Currency{}), Value::int32(folder), Value::int32(doc), Value::int32(plainCrc(plain)),
                        Value::int32(qint32(plain.size())), Value::int32(0), Value::stream(packedStream(plain)),
                        Value::string(QStringLiteral("second")), Value::callback([](const QJsonValue &) {})});
    }
    // A file stored without a row: DocCheckIn_2 with the access phrase, or the object-table
    // upload of TMethodAdmin whose caller writes no row. Its name, empty on failure.
    QString storeBare(const QByteArray &bytes, bool objectTable = false)
    {
        auto buffer = std::make_shared<QBuffer>();
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        const Value cb = Value::callback([](const QJsonValue &) {});
        const CallResult r = objectTable
            ? call(QStringLiteral("TMethodAdmin.DocCheckIn"), {Value::int32(0), Value::int32(0), Value::string(QStringLiteral("Pics")),
                                                              Value::string(QStringLiteral("Pic")), Value::stream(buffer), cb,
                                                              Value::string(QString())})
            : call(QStringLiteral("DocCheckIn_2"), {Value::int32(0), Value::string(EncryptStr(QStringLiteral("TarvaneArchiveX20100;"))),
                                                    Value::stream(buffer), cb});
        return r.ok() ? r.result.toString() : QString();
    }
    QByteArray bare(const QString &name)
    {
        const CallResult r = call(QStringLiteral("DocCopyOutForPreview_2"), {Value::int32(0), Value::string(name), Value()});
        if (!r.ok() || !r.result.device())
            return QByteArray();
        const QByteArray bytes = r.result.device()->readAll();
        r.result.device()->close();
        call(QStringLiteral("FreeFileList"), {r.out(2)});
        return bytes;
    }
};

} // namespace

class TestE2EBackup : public QObject
{
    Q_OBJECT
public:
    explicit TestE2EBackup(ServerHarness::Engine engine) : m_engine(engine) {}

private:
    ServerHarness::Engine m_engine;

    static std::unique_ptr<Tx11AdoConnection> openArchive(const ServerHarness &server)
    {
        DbConfig config;
        QString error;
        if (!DbConfig::fromIni(IniFile(server.iniFile()), &config, &error))
            return nullptr;
        auto conn = std::make_unique<Tx11AdoConnection>(config);
        return conn->Open() ? std::move(conn) : nullptr;
    }

private slots:
    void initTestCase()
    {
        setServerHeadless(true);
        if (m_engine == ServerHarness::PostgreSQL && !ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
    }

    void changeDuringBackup_data()
    {
        QTest::addColumn<QString>("change");
        for (const char *change : {"upload", "check-in", "move", "delete", "treatment delete", "move and delete",
                                   "server killed after a delete's commit"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void changeDuringBackup()
    {
        QFETCH(QString, change);
        ServerHarness server(m_engine);
        server.setIniValue(QStringLiteral("Server"), QStringLiteral("ID"), QStringLiteral("peer-a"));
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        Office office;
        QString error;
        QVERIFY2(server.connectClient(office, false, &error), qPrintable(error));
        const int other = office.addFolder(QStringLiteral("other"));
        QVERIFY2(other > 1, qPrintable(office.errorMessage()));
        QVERIFY(server.archiveExec(QStringLiteral("INSERT INTO Doc_TreatmentStore (Treatment_id, Treatment_id_, Dept_id, Emp_id, "
                                                  "Treat_type_Id, Folder_id) VALUES (%1, %1, 0, 0, 1, 1)").arg(kTreatment)));
        // The moment of the backup: three documents, two of them the treatment's.
        QMap<int, QByteArray> moment;
        for (int i = 0; i < 3; ++i) {
            const QByteArray plain = QByteArray("document ") + QByteArray::number(i) + QByteArray(4000 + i, char('a' + i));
            const int doc = office.upload(1, plain, i < 2 ? kTreatment : 0);
            QVERIFY2(doc > 0, qPrintable(office.errorMessage()));
            moment.insert(doc, plain);
        }
        const QList<int> docs = moment.keys();

        QTemporaryDir backups;
        auto conn = openArchive(server);
        QVERIFY(conn);
        ArchiveBackupRun backup(*conn, backups.path(), server.storagePath());
        int lastDate = 0;
        QVERIFY2(backup.takeSet(lastDate, &error), qPrintable(error));
        {
            // Another backup meanwhile (the day's job of a peer, --backup-now of another home)
            // is refused and writes nothing.
            QTemporaryDir second;
            ArchiveBackupRun rival(*conn, second.path(), server.storagePath());
            int rivalDate = 0;
            bool busy = false;
            QVERIFY(!rival.takeSet(rivalDate, &error, &busy));
            QVERIFY(busy);
            QVERIFY2(error.contains(QLatin1String("Another backup of this archive is running")), qPrintable(error));
            QVERIFY(QDir(second.path()).isEmpty());
        }

        // The change, through the server, after the set and before the zip.
        QMap<int, QByteArray> after = moment;
        if (change == QLatin1String("upload")) {
            const QByteArray plain("uploaded during the backup");
            after.insert(office.upload(1, plain), plain);
        } else if (change == QLatin1String("check-in")) {
            const QByteArray plain("checked in during the backup");
            QVERIFY2(office.checkIn(1, docs[2], plain), qPrintable(office.errorMessage()));
            after[docs[2]] = plain;
        } else if (change == QLatin1String("move")) {
            QVERIFY2(office.boolean(QStringLiteral("DocMove"), {Value::int32(docs[2]), Value::int32(1), Value::int32(other), Value::int32(0)}),
                     qPrintable(office.errorMessage()));
        } else if (change == QLatin1String("delete")) {
            QVERIFY2(office.boolean(QStringLiteral("DocDelete"), {Value::int32(docs[2]), Value::int32(1), Value::int32(0)}),
                     qPrintable(office.errorMessage()));
            after.remove(docs[2]);
        } else if (change == QLatin1String("treatment delete")) {
            QVERIFY2(office.boolean(QStringLiteral("TdocAdmin.TreatmentDelete"), {Value::currency(Currency::fromWhole(kTreatment)), Value::int32(0)}),
                     qPrintable(office.errorMessage()));
            after.remove(docs[0]);
            after.remove(docs[1]);
        } else if (change == QLatin1String("move and delete")) {
            QVERIFY2(office.boolean(QStringLiteral("DocMove"), {Value::int32(docs[2]), Value::int32(1), Value::int32(other), Value::int32(0)}),
                     qPrintable(office.errorMessage()));
            QVERIFY2(office.boolean(QStringLiteral("DocDelete"), {Value::int32(docs[2]), Value::int32(other), Value::int32(0)}),
                     qPrintable(office.errorMessage()));
            after.remove(docs[2]);
        } else {
            // What a delete leaves when its server is killed after the commit, before the file
            // is let go of: the rows gone, the file under the server's deleting name. The server
            // starts again while the backup runs: its clean-up keeps the file for the backup.
            const QString map = conn->DLookup(QStringLiteral("Folders"), QStringLiteral("Map"), QStringLiteral("Folder_id = 1")).toString().trimmed();
            const QString name = conn->DLookup(QStringLiteral("Doc_Ver"), QStringLiteral("Doc_map"),
                                               QStringLiteral("Doc_id = %1").arg(docs[2])).toString().trimmed();
            const QDir dir(map.isEmpty() ? server.storagePath() : QDir(server.storagePath()).filePath(map));
            QVERIFY(QFile::rename(dir.filePath(name), dir.filePath(u'.' + name + QStringLiteral("@peer-a.del"))));
            for (const char *table : {"Doc_Ver", "Doc_Store"})
                QVERIFY(server.archiveExec(QStringLiteral("DELETE FROM %1 WHERE Doc_id = %2").arg(QLatin1String(table)).arg(docs[2])));
            office.disconnectFromServer();
            QVERIFY(::kill(pid_t(server.processId()), SIGKILL) == 0);
            QVERIFY(server.waitForExit());
            server.stop();
            QVERIFY2(server.start(), qPrintable(server.errorText()));
            QVERIFY2(server.connectClient(office, false, &error), qPrintable(error));
            after.remove(docs[2]);
        }
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            QCOMPARE(office.content(it.key()), it.value());

        QVERIFY2(backup.zip(true, &error), qPrintable(error));
        QVERIFY2(backup.missingFiles().isEmpty(), qPrintable(backup.missingFiles().join(u'\n')));
        backup.finish();
        // Once the backup gave its hold back, the files it kept are gone.
        const QStringList held = QDir(server.storagePath()).entryList({QStringLiteral(".*.held")}, QDir::Files | QDir::Hidden);
        QVERIFY2(held.isEmpty(), qPrintable(held.join(u' ')));
        conn.reset();

        // The guide's restore: the server stopped, the day's zip unpacked, the set restored.
        office.disconnectFromServer();
        server.stop();
        QProcess unzip;
        unzip.setProcessChannelMode(QProcess::MergedChannels);
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-o"), backup.zipFile(), QStringLiteral("-d"), server.storagePath()});
        QVERIFY(unzip.waitForFinished(60000));
        QVERIFY2(unzip.exitCode() == 0, unzip.readAll().constData());
        QString out;
        const QString month = BackUpRestoreArchive::monthFileName(backups.path(), backup.day());
        QVERIFY2(server.runCommand({QStringLiteral("--restore"), month, QStringLiteral("--set"), QStringLiteral("1")}, &out) == 0,
                 qPrintable(out));
        if (change == QLatin1String("upload") || change == QLatin1String("check-in"))
            QVERIFY2(out.contains(QLatin1String("set aside into")), qPrintable(out));
        QVERIFY2(server.runCommand({QStringLiteral("--verify-storage")}, &out) == 0, qPrintable(out));

        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QVERIFY2(server.connectClient(office, false, &error), qPrintable(error));
        for (auto it = moment.cbegin(); it != moment.cend(); ++it)
            QVERIFY2(office.content(it.key()) == it.value(), qPrintable(QStringLiteral("document %1").arg(it.key())));
        for (int doc : after.keys())
            if (!moment.contains(doc))
                QVERIFY(office.content(doc).isEmpty());
    }

    void checkWhileDocumentsChange_data()
    {
        QTest::addColumn<QString>("change");
        for (const char *change : {"move", "move back and forth", "delete"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void checkWhileDocumentsChange()
    {
        // The check reads the versions' rows a page at a time: a document that moves or goes
        // after its row was read is no finding, its file being where its rows name it now.
        QFETCH(QString, change);
        ServerHarness server(m_engine);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        Office office;
        QString error;
        QVERIFY2(server.connectClient(office, false, &error), qPrintable(error));
        const int other = office.addFolder(QStringLiteral("other"));
        QVERIFY2(other > 1, qPrintable(office.errorMessage()));
        QList<int> docs;
        for (int i = 0; i < 4; ++i) {
            docs << office.upload(1, QByteArray("moving ") + QByteArray(3000 + i, char('k' + i)));
            QVERIFY2(docs.last() > 0, qPrintable(office.errorMessage()));
        }
        auto move = [&](int doc, int from, int to) {
            return office.boolean(QStringLiteral("DocMove"), {Value::int32(doc), Value::int32(from), Value::int32(to), Value::int32(0)});
        };
        auto conn = openArchive(server);
        QVERIFY(conn);
        bool changed = false;
        const StorageCheckReport report = CheckStoredFiles(*conn, server.storagePath(), [&](int done, int) {
            if (done != 1 || changed)
                return;
            changed = true;
            // The rows of every document were read with the first page, the first file only
            // was looked at.
            for (int doc : docs.mid(1)) {
                if (change == QLatin1String("delete")) {
                    QVERIFY2(office.boolean(QStringLiteral("DocDelete"), {Value::int32(doc), Value::int32(1), Value::int32(0)}),
                             qPrintable(office.errorMessage()));
                } else {
                    QVERIFY2(move(doc, 1, other), qPrintable(office.errorMessage()));
                    if (change == QLatin1String("move back and forth")) {
                        QVERIFY2(move(doc, other, 1), qPrintable(office.errorMessage()));
                        QVERIFY2(move(doc, 1, other), qPrintable(office.errorMessage()));
                    }
                }
            }
        });
        QVERIFY(changed);
        QVERIFY2(report.missing.isEmpty(), qPrintable(report.missing.join(u'\n')));
        QVERIFY2(report.damaged.isEmpty(), qPrintable(report.damaged.join(u'\n')));
        QVERIFY2(report.unnamed.isEmpty(), qPrintable(report.unnamed.join(u'\n')));
        // Each moved document's file was read where it lies now, none of the deleted ones.
        QCOMPARE(report.checked, change == QLatin1String("delete") ? 1 : 4);
    }

    void keptFilesThroughRestore_data()
    {
        QTest::addColumn<bool>("emptyFolder");
        QTest::newRow("the guide's restore") << false;
        QTest::newRow("restore into an empty storage folder") << true;
    }

    void keptFilesThroughRestore()
    {
        // Files the server keeps without a row on purpose are no strays: the check does not list
        // them, the backup carries them and a restore leaves them where they are. A stray file
        // is still listed and set aside where it lies; the backup, whose set does not name it,
        // leaves it out, so a restore into an empty storage folder has none to set aside.
        QFETCH(bool, emptyFolder);
        ServerHarness server(m_engine);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        Office office;
        QString error;
        QVERIFY2(server.connectClient(office, false, &error), qPrintable(error));
        const int doc = office.upload(1, QByteArray("a document beside them"));
        QVERIFY2(doc > 0, qPrintable(office.errorMessage()));
        QMap<QString, QByteArray> kept;
        for (bool objectTable : {false, true}) {
            const QByteArray bytes = objectTable ? QByteArray("picture of a row never written") : QByteArray("bare upload");
            const QString name = office.storeBare(bytes, objectTable);
            QVERIFY2(!name.isEmpty(), qPrintable(office.errorMessage()));
            kept.insert(name, bytes);
        }
        const QString stray = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
        {
            QFile f(QDir(server.storagePath()).filePath(stray));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("stray") == 5);
        }
        QString out;
        QCOMPARE(server.runCommand({QStringLiteral("--verify-storage")}, &out), 13);
        QVERIFY2(out.contains(QStringLiteral("UNNAMED ") + QDir(server.storagePath()).filePath(stray)), qPrintable(out));
        for (const QString &name : kept.keys())
            QVERIFY2(!out.contains(name), qPrintable(out));

        QTemporaryDir backups;
        auto conn = openArchive(server);
        QVERIFY(conn);
        QString zip, month;
        {
            ArchiveBackupRun backup(*conn, backups.path(), server.storagePath());
            int lastDate = 0;
            QVERIFY2(backup.takeSet(lastDate, &error), qPrintable(error));
            QVERIFY2(backup.zip(false, &error), qPrintable(error));
            QVERIFY2(backup.missingFiles().isEmpty(), qPrintable(backup.missingFiles().join(u'\n')));
            zip = backup.zipFile();
            month = BackUpRestoreArchive::monthFileName(backups.path(), backup.day());
        }
        conn.reset();
        // Stored after the backup: its caller holds the name, which the restore does not turn back.
        if (!emptyFolder) {
            const QByteArray later("stored after the backup");
            const QString name = office.storeBare(later);
            QVERIFY(!name.isEmpty());
            kept.insert(name, later);
        }

        office.disconnectFromServer();
        server.stop();
        if (emptyFolder) {
            QVERIFY(QDir(server.storagePath()).removeRecursively());
            QVERIFY(QDir().mkpath(server.storagePath()));
        }
        QProcess unzip;
        unzip.setProcessChannelMode(QProcess::MergedChannels);
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-o"), zip, QStringLiteral("-d"), server.storagePath()});
        QVERIFY(unzip.waitForFinished(60000));
        QVERIFY2(unzip.exitCode() == 0, unzip.readAll().constData());
        QVERIFY2(server.runCommand({QStringLiteral("--restore"), month, QStringLiteral("--set"), QStringLiteral("1")}, &out) == 0,
                 qPrintable(out));
        if (emptyFolder)
            QVERIFY2(!out.contains(QLatin1String("set aside")), qPrintable(out));
        else
            QVERIFY2(out.contains(QLatin1String("1 stored files that no restored row names were set aside")), qPrintable(out));
        QVERIFY(!QFileInfo::exists(QDir(server.storagePath()).filePath(stray)));
        QVERIFY2(server.runCommand({QStringLiteral("--verify-storage")}, &out) == 0, qPrintable(out));

        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QVERIFY2(server.connectClient(office, false, &error), qPrintable(error));
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            QVERIFY2(office.bare(it.key()) == it.value(), qPrintable(it.key()));
        QCOMPARE(office.content(doc), QByteArray("a document beside them"));
    }

    void killedDuringTheStorageCheck()
    {
        // The server killed while its day's job checks the stored files, after the zip; the
        // next start's run adds a set, whose zip holds what it names.
        ServerHarness server(m_engine);
        backupRerunAfterFault(
            server, [&] { return ::kill(pid_t(server.processId()), SIGKILL) == 0; }, false);
    }

    void backupNowWithoutAStoredFileExits14()
    {
        // A stored file the set names is gone: --backup-now makes its set and zip but fails
        // (exit code 14), naming the file.
        ServerHarness server(m_engine);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        Office office;
        QString error;
        QVERIFY2(server.connectClient(office, false, &error), qPrintable(error));
        QVERIFY2(office.upload(1, "a document whose file goes") > 0, qPrintable(office.errorMessage()));
        office.disconnectFromServer();
        server.stop();
        QTemporaryDir backups;
        IniFile(server.iniFile()).writeString(QStringLiteral("Backup"), QStringLiteral("BackupPath"), backups.path());
        const QStringList files = QDir(server.storagePath()).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY(QFile::remove(QDir(server.storagePath()).filePath(files.first())));
        QString out;
        QCOMPARE(server.runCommand({QStringLiteral("--backup-now")}, &out), 14);
        QVERIFY2(out.contains(QLatin1String("not complete")) && out.contains(files.first()), qPrintable(out));
    }

    void dumpEndsWithAKilledServer()
    {
        // The server killed while its day's pg_dump runs (held up by a table of the test's own,
        // locked by another transaction): the dump ends with it instead of going on for nobody.
        if (m_engine != ServerHarness::PostgreSQL)
            QSKIP("pg_dump backs up PostgreSQL archives");
        ServerHarness server(m_engine);
        QTemporaryDir backups;
        server.setIniValue(QStringLiteral("Backup"), QStringLiteral("BackupPath"), backups.path());
        server.setIniValue(QStringLiteral("Backup"), QStringLiteral("DoBackup"), QStringLiteral("False"));
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QVERIFY2(server.archiveExec(QStringLiteral("CREATE TABLE e2e_dump_waits (x INTEGER)")), qPrintable(server.errorText()));
        server.stop();
        auto conn = openArchive(server);
        QVERIFY(conn);
        QSqlQuery lock(conn->database());
        QVERIFY(lock.exec(QStringLiteral("BEGIN")));
        QVERIFY(lock.exec(QStringLiteral("LOCK TABLE e2e_dump_waits IN ACCESS EXCLUSIVE MODE")));

        server.setIniValue(QStringLiteral("Backup"), QStringLiteral("DoBackup"), QStringLiteral("True"));
        QVERIFY2(server.launch(), qPrintable(server.errorText()));
        // /proc/PID/stat: "PID (NAME) STATE PARENT ..."
        auto stat = [](const QString &pid) {
            QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!f.open(QIODevice::ReadOnly))
                return QStringList();
            const QString text = QString::fromLatin1(f.readAll());
            const qsizetype close = text.lastIndexOf(u')');
            return QStringList{text.mid(text.indexOf(u'(') + 1, close - text.indexOf(u'(') - 1)}
                + text.mid(close + 2).split(u' ').mid(0, 2);
        };
        const QString parent = QString::number(server.processId());
        QString dump;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QString &pid : QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs)) {
                    const QStringList s = stat(pid);
                    if (s.size() == 3 && s.at(0) == QLatin1String("pg_dump") && s.at(2) == parent)
                        dump = pid;
                }
                return !dump.isEmpty();
            }(),
            scaledMs(60000));
        // Past its start (it has taken the backup's snapshot), waiting for the table.
        auto archive = openArchive(server);
        QVERIFY(archive);
        QTRY_VERIFY_WITH_TIMEOUT(archive->DLookup(QStringLiteral("pg_stat_activity"), QStringLiteral("COUNT(*)"),
                                                  QStringLiteral("application_name = 'pg_dump' AND wait_event_type = 'Lock'"))
                                         .toInt()
                                     == 1,
                                 scaledMs(30000));
        QVERIFY(::kill(pid_t(server.processId()), SIGKILL) == 0);
        QVERIFY(server.waitForExit());
        // Gone, or a zombie nobody has reaped yet: either way it no longer runs.
        QTRY_VERIFY_WITH_TIMEOUT(stat(dump).value(1, QStringLiteral("Z")) == QLatin1String("Z"), scaledMs(10000));
        lock.exec(QStringLiteral("ROLLBACK"));
    }

    void backupNowFromAnotherHome()
    {
        // --backup-now from a second home with the same [Connection], beside the running server:
        // refused with a clear text while another backup holds the archive's files, made once
        // that one has ended.
        ServerHarness server(m_engine);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QTemporaryDir other, backups;
        {
            const IniFile first(server.iniFile());
            IniFile ini(QDir(other.path()).filePath(QStringLiteral("TarvaneServer.ini")));
            for (const QString &key : first.readSection(QStringLiteral("Connection")))
                ini.writeString(QStringLiteral("Connection"), key, first.readString(QStringLiteral("Connection"), key, QString()));
            const QString source = first.readString(QStringLiteral("Connection"), QStringLiteral("Data source"), QString());
            if (m_engine == ServerHarness::SQLite && QDir::isRelativePath(source))
                ini.writeString(QStringLiteral("Connection"), QStringLiteral("Data source"), QDir(server.home()).filePath(source));
            ini.writeString(QStringLiteral("Backup"), QStringLiteral("BackupPath"), backups.path());
        }
        auto backupNow = [&](QString *out) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("TARVANE_HOME"), other.path());
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(ServerHarness::serverProgram(), {QStringLiteral("--backup-now")});
            if (!p.waitForFinished(120000))
                return -1;
            *out = QString::fromUtf8(p.readAll());
            return p.exitCode();
        };
        auto conn = openArchive(server);
        QVERIFY(conn);
        QString out, error;
        {
            QTemporaryDir mine;
            ArchiveBackupRun running(*conn, mine.path(), server.storagePath());
            int lastDate = 0;
            QVERIFY2(running.takeSet(lastDate, &error), qPrintable(error));
            QCOMPARE(backupNow(&out), 14);
            QVERIFY2(out.contains(QLatin1String("The backup did not run: Another backup of this archive is running")),
                     qPrintable(out));
        }
        QCOMPARE(backupNow(&out), 0);
        QVERIFY2(out.contains(QLatin1String("Backup set 1 written to")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("Storage folder zipped into")), qPrintable(out));
    }
};

ENGINES_TEST_MAIN(TestE2EBackup, QCoreApplication)
#include "tst_e2e_backup.moc"
