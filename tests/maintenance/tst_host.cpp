// The maintenance entry points inside the server's start-up (upgrade refusal stops the server,
// an older archive is upgraded, the daily job at start) and the two tray dialogs.
#include "core/errors.h"
#include "core/inifile.h"
#include "core/logfile.h"
#include "core/paths.h"
#include "core/version.h"
#include "data/field.h"
#include "db/archivelease.h"
#include "db/dbconfig.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "maintenance/backupoptions.h"
#include "maintenance/restorewindow.h"
#include "ui/dbaware/tx11adodataset.h"
#include "maintenance/tarvanemaintenance.h"
#include "appserver/appserver.h"
#include "server/context/servercontext.h"
#include "server/host/serverhost.h"
#include "server/host/serverprompt.h"

#include "server/headlesshome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestMaintenanceHost : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(UseHeadlessServerHome(m_home));
    }

    void startUp()
    {
        IniFile ini(ConfigFile());
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const int port = probe.serverPort();
        probe.close();
        ini.writeInteger(QStringLiteral("Port"), QStringLiteral("TCP"), port);
        ini.writeString(QStringLiteral("Port"), QStringLiteral("Address"), QStringLiteral("127.0.0.1"));
        const QString storage = m_home.filePath(QStringLiteral("archives/Main"));
        ini.writeString(QStringLiteral("NewArchive"), QStringLiteral("Archive name"), QStringLiteral("Main"));
        ini.writeString(QStringLiteral("NewArchive"), QStringLiteral("Storage path"), storage);
        ini.writeString(QStringLiteral("NewArchive"), QStringLiteral("Password"), QStringLiteral("pw-123"));
        DbConfig config;
        auto withHost = [&](const std::function<void(ServerHost &, bool)> &body) {
            ServerHost host;
            setServerMaintenance(std::make_unique<TarvaneMaintenance>(host.ini(), RestoreHooks{}, [] {}));
            const bool started = host.start();
            body(host, started);
            host.shutDown();
        };
        // A new archive: the upgrade's check at start finds nothing to change.
        withHost([&](ServerHost &host, bool started) {
            QVERIFY(started);
            QCOMPARE(host.databaseVersion(), QString::fromLatin1(SchemaVersion));
        });
        QString error;
        QVERIFY2(DbConfig::fromIni(IniFile(ConfigFile()), &config, &error), qPrintable(error));
        auto setVersion = [&](const QString &v) {
            Tx11AdoConnection c(config);
            QVERIFY(c.Open());
            c.SaveSetting(1, QStringLiteral("VERSION"), v);
        };

        // A newer version: the server does not serve and the archive stays as it is.
        setVersion(QStringLiteral("1.0.99"));
        withHost([&](ServerHost &host, bool started) {
            QVERIFY(!started);
            QCOMPARE(host.exitCode(), int(ServerExit::SchemaRefused));
        });
        {
            Tx11AdoConnection c(config);
            QVERIFY(c.Open());
            QCOMPARE(c.ReadSetting(1, QVariant()).toString(), QStringLiteral("1.0.99"));
        }

        // An older one is upgraded; with backups on, the day's backup is made at start.
        setVersion(QStringLiteral("1.0.46"));
        const QString backups = m_home.filePath(QStringLiteral("backups"));
        {
            Tx11AdoConnection c(config);
            QVERIFY(c.Open());
            QVERIFY(SettingsStore::WriteOption(c, QStringLiteral("DoBackup"), true, 0, 3));
            QVERIFY(SettingsStore::WriteOption(c, QStringLiteral("BackupPath"), backups, 0, 4));
        }
        withHost([&](ServerHost &host, bool started) {
            QVERIFY(started);
            QCOMPARE(host.databaseVersion(), QStringLiteral("1.0.47"));
        });
        const QDate today = QDate::currentDate();
        QVERIFY(QFile::exists(QDir(backups).filePath(today.toString(QStringLiteral("yyyyMM")) + QStringLiteral(".bak"))));
        QVERIFY(QFile::exists(QDir(backups).filePath(today.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".Zip"))));

        // Two rows of one setting with different values (an archive of an earlier version,
        // without the index): the server does not start, and the rows stay for the
        // administrator to choose; once he removed one, it starts.
        {
            Tx11AdoConnection c(config);
            QVERIFY(c.Open());
            QVERIFY(c.Exec(QStringLiteral("DROP INDEX \"Settings_Name\"")));
            QVERIFY(c.Exec(QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (0, 'BackupPath ', '/tmp/elsewhere/')")));
        }
        withHost([&](ServerHost &host, bool started) {
            QVERIFY(!started);
            QCOMPARE(host.exitCode(), int(ServerExit::SchemaRefused));
        });
        {
            Tx11AdoConnection c(config);
            QVERIFY(c.Open());
            QCOMPARE(c.DCount(QStringLiteral("[Settings]"), QStringLiteral("Upper(Trim([Setting_name])) = 'BACKUPPATH'")), 2);
            QVERIFY(c.Exec(QStringLiteral("DELETE FROM Settings WHERE Setting_id = 0")));
        }
        withHost([&](ServerHost &host, bool started) {
            QVERIFY(started);
            QCOMPARE(host.databaseVersion(), QStringLiteral("1.0.47"));
        });

        // The restore window lists the month's sets; headless its question answers No.
        TRestoreDataBase window(backups, config, RestoreHooks{});
        QCOMPARE(window.cbMonth->currentIndex() + 1, today.month());
        QCOMPARE(window.TextYear->value(), today.year());
        QVERIFY(window.getBackup());
        QCOMPARE(window.dbSets->recordCount(), 1);
        QCOMPARE(window.dbSets->fieldByName(u"Position")->asString(), QStringLiteral("1"));
        // The list is the file's: a delete or an insert ends silently and changes nothing.
        QVERIFY_THROWS_EXCEPTION(EAbort, window.dbSets->deleteRecord());
        QVERIFY_THROWS_EXCEPTION(EAbort, window.dbSets->append());
        QCOMPARE(window.dbSets->recordCount(), 1);
        QVERIFY(!window.restoreCurrent());
        window.TextYear->setValue(2015);
        window.cbMonth->setCurrentIndex(2);
        QCOMPARE(window.fileName(), QDir(backups).filePath(QStringLiteral("201503.bak")));
        QVERIFY(!window.getBackup()); // no such file
        QCOMPARE(window.dbSets->recordCount(), 0);
        QVERIFY(!window.restoreCurrent()); // nothing listed: nothing happens
        window.TextYear->setValue(1300);
        QVERIFY(!window.getBackup());
    }

    void backupSectionAndDayChange()
    {
        // The archive of startUp(); [Backup] switches backups on without the tray, and the job
        // runs again when the day changes while the server runs (the clock is injected).
        IniFile ini(ConfigFile());
        const QString daily = m_home.filePath(QStringLiteral("daily"));
        ini.writeString(QStringLiteral("Backup"), QStringLiteral("DoBackup"), QStringLiteral("True"));
        ini.writeString(QStringLiteral("Backup"), QStringLiteral("BackupPath"), daily);
        ini.writeString(QStringLiteral("Backup"), QStringLiteral("BackupCount"), QStringLiteral("2"));
        QDateTime now(QDate(2030, 1, 31), QTime(23, 59, 0));
        BackUpRestoreArchive::setClock([&now] { return now; });
        const QDir dir(daily);
        {
            ServerHost host;
            setServerMaintenance(std::make_unique<TarvaneMaintenance>(host.ini(), RestoreHooks{}, [] {}));
            QVERIFY(host.start());
            QVERIFY(dir.exists(QStringLiteral("203001.bak")));
            QVERIFY(dir.exists(QStringLiteral("20300131.Zip")));

            now = QDateTime(QDate(2030, 2, 1), QTime(0, 0, 30));
            host.checkDayChange();
            QVERIFY(dir.exists(QStringLiteral("203002.bak")));
            QVERIFY(dir.exists(QStringLiteral("20300201.Zip")));
            host.checkDayChange(); // the same day: nothing more
            QCOMPARE(dir.entryList({QStringLiteral("*.Zip")}, QDir::Files).size(), 2);

            // The host's own timer notices the next day; two backups of each kind are kept.
            host.setDayCheckInterval(20);
            now = QDateTime(QDate(2030, 2, 2), QTime(0, 1, 0));
            QTRY_VERIFY(dir.exists(QStringLiteral("20300202.Zip")));
            QTRY_VERIFY(!dir.exists(QStringLiteral("20300131.Zip")));
            QVERIFY(dir.exists(QStringLiteral("203001.bak")));
            host.shutDown();
        }
        BackUpRestoreArchive::setClock(nullptr);
        DbConfig config;
        QString error;
        QVERIFY2(DbConfig::fromIni(IniFile(ConfigFile()), &config, &error), qPrintable(error));
        Tx11AdoConnection c(config);
        QVERIFY(c.Open());
        QCOMPARE(c.ReadSetting(5, QVariant()).toString(), QStringLiteral("2"));
        QCOMPARE(c.ReadSetting(6, QVariant()).toString(), QStringLiteral("20300202"));
        ini.eraseSection(QStringLiteral("Backup"));
    }

    void failedBackupIsRetriedTheSameDay()
    {
        // The archive of startUp(). The day's zip fails (the storage folder is away): the log
        // names the folder and why, the day is not recorded, and the next day check of the same
        // day makes the backup; later checks of that day do nothing more.
        IniFile ini(ConfigFile());
        const QString daily = m_home.filePath(QStringLiteral("retried"));
        ini.writeString(QStringLiteral("Backup"), QStringLiteral("DoBackup"), QStringLiteral("True"));
        ini.writeString(QStringLiteral("Backup"), QStringLiteral("BackupPath"), daily);
        QDateTime now(QDate(2031, 3, 1), QTime(10, 0));
        BackUpRestoreArchive::setClock([&now] { return now; });
        DbConfig config;
        QString error;
        QVERIFY2(DbConfig::fromIni(IniFile(ConfigFile()), &config, &error), qPrintable(error));
        Tx11AdoConnection c(config);
        QVERIFY(c.Open());
        const QString storage = SettingsStore::ReadOption(c, QStringLiteral("Storage_path"), QString()).toString();
        const QString away = QDir::cleanPath(storage) + QStringLiteral("-away");
        const QDir dir(daily);
        {
            ServerHost host;
            setServerMaintenance(std::make_unique<TarvaneMaintenance>(host.ini(), RestoreHooks{}, [] {}));
            QVERIFY(host.start());
            QVERIFY(dir.exists(QStringLiteral("20310301.Zip")));

            now = QDateTime(QDate(2031, 3, 2), QTime(0, 0, 30));
            QVERIFY(QDir().rename(storage, away));
            host.checkDayChange();
            QVERIFY(!dir.exists(QStringLiteral("20310302.Zip")));
            QCOMPARE(c.ReadSetting(6, QVariant()).toString(), QStringLiteral("20310301"));
            const QString log = QString::fromUtf8(readAll(LogFilename()));
            QVERIFY2(log.contains(QStringLiteral("The storage folder could not be zipped: The storage folder \"%1\" does not exist.")
                                      .arg(storage)),
                     qPrintable(log.right(2000)));

            QVERIFY(QDir().rename(away, storage));
            host.checkDayChange();
            QVERIFY(dir.exists(QStringLiteral("20310302.Zip")));
            QCOMPARE(c.ReadSetting(6, QVariant()).toString(), QStringLiteral("20310302"));
            const auto zips = dir.entryList({QStringLiteral("*.Zip")}, QDir::Files);
            host.checkDayChange();
            QCOMPARE(dir.entryList({QStringLiteral("*.Zip")}, QDir::Files), zips);
            host.shutDown();
        }
        BackUpRestoreArchive::setClock(nullptr);
        ini.eraseSection(QStringLiteral("Backup"));
    }

    void killedBackupSweptWhileServing()
    {
        // The archive of startUp(). A backup killed elsewhere left its temporary zip and its
        // snapshot folder in the backup folder under a hold that is still running: the host's
        // minute check leaves them; once the hold has expired the next check sweeps them,
        // without a restart.
        IniFile ini(ConfigFile());
        const QString daily = m_home.filePath(QStringLiteral("swept"));
        ini.writeString(QStringLiteral("Backup"), QStringLiteral("DoBackup"), QStringLiteral("False"));
        ini.writeString(QStringLiteral("Backup"), QStringLiteral("BackupPath"), daily);
        DbConfig config;
        QString error;
        QVERIFY2(DbConfig::fromIni(IniFile(ConfigFile()), &config, &error), qPrintable(error));
        Tx11AdoConnection c(config);
        QVERIFY(c.Open());
        const QDir dir(daily);
        {
            ServerHost host;
            setServerMaintenance(std::make_unique<TarvaneMaintenance>(host.ini(), RestoreHooks{}, [] {}));
            QVERIFY(host.start());
            QVERIFY(ArchiveLease::take(c, QString::fromLatin1(ArchiveLease::BackupHold), QStringLiteral("backup of elsewhere (1)"), 1500));
            QVERIFY(dir.mkpath(QStringLiteral(".snapshot-Q1w2E3")));
            QVERIFY(QFile(dir.filePath(QStringLiteral("20310301.Zip.part.Ab3xQ9"))).open(QIODevice::WriteOnly));
            host.checkDayChange();
            QCOMPARE(dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
            QTest::qWait(2000);
            host.checkDayChange();
            QCOMPARE(dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
            host.shutDown();
        }
        ini.eraseSection(QStringLiteral("Backup"));
    }

    void departedServersAreLookedAfterWhileServing()
    {
        // The archive of startUp(). The host keeps a lease that says it lives and gives it back
        // at its stop; its minute check (it runs the archive-wide jobs) looks after the servers
        // whose lease has run out: one that left no deletion file is forgotten at once, one whose
        // deletion file is still fresh waits for a later check.
        IniFile ini(ConfigFile());
        ini.writeString(QStringLiteral("Backup"), QStringLiteral("DoBackup"), QStringLiteral("False"));
        DbConfig config;
        QString error;
        QVERIFY2(DbConfig::fromIni(IniFile(ConfigFile()), &config, &error), qPrintable(error));
        Tx11AdoConnection c(config);
        QVERIFY(c.Open());
        const QString storage = QDir::cleanPath(SettingsStore::ReadOption(c, QStringLiteral("Storage_path"), QString()).toString());
        const QString fresh = storage + QStringLiteral("/.0123456789ABCDEF0123456789ABCDEE@peer-fresh.del");
        QVERIFY(QFile(fresh).open(QIODevice::WriteOnly));
        for (const QString &id : {QStringLiteral("peer-gone"), QStringLiteral("peer-fresh")})
            QVERIFY(ArchiveLease::take(c, ArchiveLease::serverLeaseName(id), id, 60000)
                    && ArchiveLease::release(c, ArchiveLease::serverLeaseName(id), id));
        QString self;
        {
            ServerHost host;
            setServerMaintenance(std::make_unique<TarvaneMaintenance>(host.ini(), RestoreHooks{}, [] {}));
            QVERIFY(host.start());
            self = ServerContext::serverId();
            QCOMPARE(ArchiveLease::holder(c, ArchiveLease::serverLeaseName(self)), self);
            host.checkDayChange();
            QCOMPARE(ArchiveLease::departedServers(c), QStringList{QStringLiteral("peer-fresh")});
            QVERIFY(QFile::exists(fresh));
            host.shutDown();
        }
        QCOMPARE(ArchiveLease::holder(c, ArchiveLease::serverLeaseName(self)), QString());
        QVERIFY(ArchiveLease::departedServers(c).contains(self));
        QFile::remove(fresh);
        ini.eraseSection(QStringLiteral("Backup"));
    }

    void startNarrowsTheStorageFolder()
    {
        // The archive of startUp(). An older zip's restore left the storage folder open to every
        // local user; the start narrows it (files 0640, folders 0750), and nothing outside it,
        // also where a link inside points out.
        IniFile ini(ConfigFile());
        ini.writeString(QStringLiteral("Backup"), QStringLiteral("DoBackup"), QStringLiteral("False"));
        DbConfig config;
        QString error;
        QVERIFY2(DbConfig::fromIni(IniFile(ConfigFile()), &config, &error), qPrintable(error));
        QString storage;
        {
            Tx11AdoConnection c(config);
            QVERIFY(c.Open());
            storage = QDir::cleanPath(SettingsStore::ReadOption(c, QStringLiteral("Storage_path"), QString()).toString());
        }
        const QDir root(storage);
        QVERIFY(root.mkpath(QStringLiteral("{5E1F1C2A-0B7D-4C39-9A51-2D6F0E3B7C11}")));
        const QString file = root.filePath(QStringLiteral("{5E1F1C2A-0B7D-4C39-9A51-2D6F0E3B7C11}/0123456789ABCDEF0123456789ABCDEF"));
        const QString outside = m_home.filePath(QStringLiteral("outside.txt"));
        QVERIFY(QFile(file).open(QIODevice::WriteOnly));
        QVERIFY(QFile(outside).open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(outside, root.filePath(QStringLiteral("link-out"))));
        auto modeOf = [](const QString &path) {
            struct stat st = {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        for (const auto &[path, mode] : {std::pair{storage, 0777}, {root.filePath(QStringLiteral("{5E1F1C2A-0B7D-4C39-9A51-2D6F0E3B7C11}")), 0755},
                                         {file, 0666}, {outside, 0666}})
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        {
            ServerHost host;
            setServerMaintenance(std::make_unique<TarvaneMaintenance>(host.ini(), RestoreHooks{}, [] {}));
            QVERIFY(host.start());
            host.shutDown();
        }
        QCOMPARE(modeOf(storage), 0750);
        QCOMPARE(modeOf(root.filePath(QStringLiteral("{5E1F1C2A-0B7D-4C39-9A51-2D6F0E3B7C11}"))), 0750);
        QCOMPARE(modeOf(file), 0640);
        QCOMPARE(modeOf(outside), 0666);
        QFile::remove(root.filePath(QStringLiteral("link-out")));
        QFile::remove(file);
        ini.eraseSection(QStringLiteral("Backup"));
    }

    void backupOptions()
    {
        ServerOptions o;
        o.set(QStringLiteral("DoBackup"), false);
        o.set(QStringLiteral("BackupPath"), QStringLiteral("/srv/backup/"));
        o.set(QStringLiteral("BackupCount"), 3);
        o.set(QStringLiteral("DateFormat"), QStringLiteral("dd/mm/yyyy"));
        o.set(QStringLiteral("TimeFormat"), QStringLiteral("hh_mm"));
        o.set(QStringLiteral("Orignal_File_Name"), false);
        TBackupOptions d(o);
        QVERIFY(!d.pnlBackup->isEnabled());
        QCOMPARE(d.cbDateFormat->currentIndex(), -1); // not among the items
        QCOMPARE(d.cbTimeFormat->currentText(), QStringLiteral("hh_mm"));
        QVERIFY(!d.pnlFormat->isEnabled());
        d.cbEnableFormat->setChecked(true);
        QTest::keyClicks(d.edPrefix, QStringLiteral("a:b?c"));
        QCOMPARE(d.edPrefix->text(), QStringLiteral("abc"));
        QCOMPARE(TBackupOptions::withTrailingSeparator(QStringLiteral("/srv/b")), QStringLiteral("/srv/b/"));
        d.cbDoBackup->setChecked(true);
        QVERIFY(d.pnlBackup->isEnabled());
        const ServerOptions r = d.result();
        QVERIFY(r.flag(QStringLiteral("DoBackup")));
        QCOMPARE(r.text(QStringLiteral("DateFormat")), QString()); // OK stores an empty format
        QCOMPARE(r.text(QStringLiteral("NamePrefix")), QStringLiteral("abc"));
        QCOMPARE(r.integer(QStringLiteral("BackupCount")), 3);
        QVERIFY(r.flag(QStringLiteral("Orignal_File_Name"))); // always part of the name
    }

private:
    QTemporaryDir m_home;
};

QTEST_MAIN(TestMaintenanceHost)
#include "tst_host.moc"
