// Tests of the server host's start-up pieces: ports, new-archive answers and creation,
// the connection section, the least maintenance, password hashes and the tray fall-back.
#include "core/inifile.h"
#include "core/language.h"
#include "core/paths.h"
#include "core/scrambler.h"
#include "core/version.h"
#include "db/archivedatabase.h"
#include "db/tx11adoconnection.h"
#include "appserver/appserver.h"
#include "appserver/rpcclient.h"
#include "e2e/wireclient.h"
#include "server/context/servercontext.h"
#include "server/host/adminarchiveanswers.h"
#include "server/host/archivewizard.h"
#include "server/host/maintenancehooks.h"
#include "server/host/serverhost.h"
#include "server/host/servermainform.h"
#include "server/host/newarchive.h"
#include "server/host/serverports.h"
#include "server/host/serverprompt.h"
#include "server/host/serverfilemodes.h"

#include "server/headlesshome.h"
#include "server/host/tx11systemtray.h"
#include "server/security/passwordhash.h"
#include "ui/about/appabout.h"
#include "ui/tx11choice.h"
#include "ui/tx11edits.h"
#include "ui/tx11pagecontrol.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSqlQuery>
#include <QPointer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Forms a reviewer may want to see go to TARVANE_TEST_OUTPUT.
void saveScreenshot(QWidget *w, const QString &name)
{
    // An unset variable and a folder that cannot be made both end here without a failure, so the
    // pictures are an extra and no test result depends on them.
    const QString dir = qEnvironmentVariable("TARVANE_TEST_OUTPUT");
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return;
    // The widget may never have been shown, so it has to take its layout's size before grab()
    // renders it.
    w->adjustSize();
    w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// The base that the tests spoil one field at a time. With the default name the storage folder is
// root/store/Archive1, which is only named here and not made. Host and login stay unset, so the
// PostgreSQL tests add them with answersOnPostgres().
NewArchiveAnswers goodAnswers(const QString &root, const QString &name = QStringLiteral("Archive1"))
{
    NewArchiveAnswers a;
    a.engine = ArchiveEngine::SQLite;
    a.archiveName = name;
    a.storagePath = root + QStringLiteral("/store/") + name;
    a.adminGroup = QStringLiteral("Administrators الإدارة");
    a.userName = QStringLiteral("Admin");
    // Both fields must agree or the answers are refused. The quote, semicolon and double quote are
    // there so that a password pasted unescaped into SQL text would show up as a failed creation
    // or a failed verification.
    a.password = a.password2 = QStringLiteral("s3cret;'\"");
    return a;
}

// Gives the first column of the first row. A failed query and a query without rows both give an
// invalid QVariant, which reads as an empty string or as 0, so compare with a real value wherever
// a row must exist.
QVariant scalar(Tx11AdoConnection &conn, const QString &sql)
{
    auto q = conn.OpenRecordSet(sql);
    return q && q->next() ? q->value(0) : QVariant();
}

} // namespace

// QtTest runs the slots in the order they are declared, and they share state: the home folder with
// the server's ini, the global ports and the program language. A test that changes the language
// must put it back before a check can fail, since a failing QVERIFY or QCOMPARE returns from the
// slot at once.
class TestServerHost : public QObject
{
    Q_OBJECT

    // Neither the PostgreSQL database nor the SQLite file of a refused archive is left behind.
    static bool noArchiveDatabase(const DbConfig &c, bool postgres)
    {
        // For SQLite the database field is the path of the file itself, so a plain existence check
        // is enough.
        if (!postgres)
            return !QFileInfo::exists(c.database);
        // The question goes to the "postgres" database, because the archive's own database should
        // not exist and could not be connected to.
        Tx11AdoConnection admin(DbConfig{DbEngine::PostgreSQL, QStringLiteral("postgres"), c.host, c.port, c.user, QString()});
        // A server that cannot be reached gives false, so a lost connection fails the test instead
        // of passing as "no database left".
        return admin.Open()
               && admin.DCount(QStringLiteral("pg_database"), QStringLiteral("datname = '%1'").arg(c.database)) == 0;
    }

private slots:
    // QtTest calls this slot before the tests and runs none of them if it fails, so the ini files,
    // ids and archives below go to the temporary home.
    void initTestCase()
    {
        QVERIFY(UseHeadlessServerHome(m_home));
    }

    // The two port columns count only in rows with ok set. In the refused rows their zeros are
    // fillers that portTexts() does not read.
    void portTexts_data()
    {
        QTest::addColumn<QString>("tcp");
        QTest::addColumn<QString>("http");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("tcpPort");
        QTest::addColumn<int>("httpPort");
        QTest::newRow("defaults") << "2010" << "8080" << true << 2010 << 8080;
        // The two ports differ in their rules: HTTP may be empty or 0, which both mean port 0 and
        // no HTTP transport, while the same texts for TCP are refused.
        QTest::newRow("http empty is off") << "2010" << "" << true << 2010 << 0;
        QTest::newRow("http 0 is off") << "2010" << "0" << true << 2010 << 0;
        QTest::newRow("blank tcp") << "  " << "8080" << false << 0 << 0;
        QTest::newRow("tcp 0") << "0" << "8080" << false << 0 << 0;
        QTest::newRow("tcp too big") << "65536" << "8080" << false << 0 << 0;
        QTest::newRow("tcp negative") << "-5" << "8080" << false << 0 << 0;
        QTest::newRow("http too big") << "2010" << "70000" << false << 0 << 0;
        QTest::newRow("tcp not a number") << "20a" << "8080" << false << 0 << 0;
        // Both ends of the range are accepted, 1 and 65535. The row with 65536 above shows the
        // first number that is too large.
        QTest::newRow("limits") << "65535" << "1" << true << 65535 << 1;
    }

    void portTexts()
    {
        QFETCH(QString, tcp);
        QFETCH(QString, http);
        QFETCH(bool, ok);
        // No row expects -1, so an accepted pair whose port was never written through the pointer
        // fails the comparison.
        int t = -1, h = -1;
        const QString error = validatePortTexts(tcp, http, &t, &h);
        QCOMPARE(error.isEmpty(), ok);
        // After a refusal only the error text is checked. What t and h then hold is not part of
        // what this test promises.
        if (ok) {
            QFETCH(int, tcpPort);
            QFETCH(int, httpPort);
            QCOMPARE(t, tcpPort);
            QCOMPARE(h, httpPort);
        }
    }

    void readServerPorts()
    {
        // No other test uses this file name, so the section is really missing at the first read.
        IniFile ini(m_home.filePath(QStringLiteral("ports.ini")));
        // Headless without a TCP port the program must end without starting anything.
        QVERIFY(!ReadServerPorts(ini));
        // ReadServerPorts() hands its result over in the globals TCPPort and HTTPPort, which are
        // checked next.
        ini.writeInteger(QStringLiteral("Port"), QStringLiteral("TCP"), 2099);
        QVERIFY(ReadServerPorts(ini));
        QCOMPARE(TCPPort, 2099);
        QCOMPARE(HTTPPort, 0); // missing HTTP: the HTTP transport stays off
        // 70000 is above 65535. A number in the ini is held to the same range as a text typed into
        // the dialog, and a bad one counts as no port.
        ini.writeInteger(QStringLiteral("Port"), QStringLiteral("TCP"), 70000);
        QVERIFY(!ReadServerPorts(ini));
    }

    void serverIds()
    {
        // Without [Server] ID: made once, kept in the home, the same at the next start.
        IniFile ini(m_home.filePath(QStringLiteral("serverid.ini")));
        // The kept id is removed first, so the first call has to make one, and the second call
        // then proves that it was stored.
        QFile::remove(ProgPath() + AppName() + QStringLiteral(".id"));
        QString error;
        const QString made = loadServerId(ini, &error);
        QVERIFY2(ServerContext::isServerId(made), qPrintable(made));
        QCOMPARE(loadServerId(ini, &error), made);
        // A configured id wins; one that could not name a staging file is refused.
        ini.writeString(QStringLiteral("Server"), QStringLiteral("ID"), QStringLiteral("archive-2"));
        QCOMPARE(loadServerId(ini, &error), QStringLiteral("archive-2"));
        // A dot, a slash, a space and a length of 41 are each refused, while the hyphen in
        // "archive-2" above is allowed.
        for (const QString &bad : QStringList{"a.b", "../x", "two words", QString(41, u'x')}) {
            ini.writeString(QStringLiteral("Server"), QStringLiteral("ID"), bad);
            // Cleared in each round, so the message checked below comes from this id and not from
            // the one before it.
            error.clear();
            QVERIFY2(loadServerId(ini, &error).isEmpty(), qPrintable(bad));
            QVERIFY(error.contains(QLatin1String("[Server] ID")));
        }
    }

    void portDialogSavesValidPorts()
    {
        IniFile ini(m_home.filePath(QStringLiteral("dialog.ini")));
        TSettingPort dialog(ini);
        saveScreenshot(&dialog, QStringLiteral("server-port-dialog"));
        // The ini file does not exist yet, so the dialog offers its own defaults, 2010 and 8080.
        QCOMPARE(dialog.xTCP->text(), QStringLiteral("2010"));
        QCOMPARE(dialog.xHTTP->text(), QStringLiteral("8080"));
        dialog.xTCP->setText(QStringLiteral("0"));
        // A refused pair must leave the ini untouched. Otherwise the next start would read a port
        // that the dialog itself had turned down.
        QVERIFY(!dialog.accept_ports());
        QVERIFY(!ini.valueExists(QStringLiteral("Port"), QStringLiteral("TCP")));
        dialog.xTCP->setText(QStringLiteral("3010"));
        dialog.xHTTP->clear();
        QVERIFY(dialog.accept_ports());
        QCOMPARE(ini.readInteger(QStringLiteral("Port"), QStringLiteral("TCP"), 0), 3010);
        // The default of -1 tells a written 0 from a missing key: a cleared HTTP field is saved as
        // an explicit 0.
        QCOMPARE(ini.readInteger(QStringLiteral("Port"), QStringLiteral("HTTP"), -1), 0);
        // Accepting also sets the globals, so the ports apply in the running program without
        // reading the ini again.
        QCOMPARE(TCPPort, 3010);
        QCOMPARE(HTTPPort, 0);
    }

    // Each change is either "key=value", which overwrites one good answer, or a bare word that
    // answerChecks() turns into a situation on disk or another engine. The message is a part of
    // the expected error, and an empty one means that the answers must pass.
    void answerChecks_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("field");
        const int name = int(ArchiveField::ArchiveName), path = int(ArchiveField::StoragePath);
        QTest::newRow("good") << "" << "" << int(ArchiveField::None);
        // Nothing after the "=" sets the field to an empty text, which is how the "no ..." rows
        // work.
        QTest::newRow("no name") << "name=" << archiveWizardMessage(1) << name;
        QTest::newRow("no path") << "path=" << archiveWizardMessage(2) << path;
        QTest::newRow("no group") << "group=" << archiveWizardMessage(3) << int(ArchiveField::AdminGroup);
        QTest::newRow("no user") << "user=" << archiveWizardMessage(4) << int(ArchiveField::UserName);
        QTest::newRow("no password") << "password=" << archiveWizardMessage(5) << int(ArchiveField::Password);
        QTest::newRow("mismatch") << "password2=other" << archiveWizardMessage(6) << int(ArchiveField::Password);
        QTest::newRow("quote in name") << "name=a'b" << "cannot be used" << name;
        QTest::newRow("slash in name") << "name=a/b" << "cannot be used" << name;
        QTest::newRow("dots in name") << "name=.." << "cannot be used" << name;
        QTest::newRow("digit first") << "name=1abc" << "cannot be used" << name;
        QTest::newRow("relative path") << "path=rel/store" << "absolute" << path;
        QTest::newRow("dotdot path") << "path=/tmp/a/../b" << "\"..\"" << path;
        // Stored with a closing "/" in a 128-character option.
        QTest::newRow("longest path") << "path=/" + QString(126, u'p') << "" << int(ArchiveField::None);
        // A slash and 127 letters make 128 characters, and the closing "/" makes 129, one more
        // than the option holds. The row before it ends at exactly 128.
        QTest::newRow("path too long") << "path=/" + QString(127, u'p') << "too long" << path;
        QTest::newRow("non-empty folder") << "nonempty" << archiveWizardMessage(7) << path;
        // A storage folder that is already there is no obstacle as long as nothing lies in it. The
        // single file "x" makes the difference to the row above.
        QTest::newRow("empty folder accepted") << "emptyfolder" << "" << int(ArchiveField::None);
        QTest::newRow("long group") << "group=" + QString(51, u'g') << "at most 50" << int(ArchiveField::AdminGroup);
        QTest::newRow("no PostgreSQL host") << "postgres" << "PostgreSQL server" << int(ArchiveField::Host);
        QTest::newRow("database exists") << "dbexists" << "already exists" << name;
    }

    void answerChecks()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        QFETCH(int, field);
        QTemporaryDir root;
        NewArchiveAnswers a = goodAnswers(root.path());
        // The key is what stands before the first "=", and the value is everything after it.
        // "path=/tmp/a/../b" gives "path" and "/tmp/a/../b", and a bare word such as "nonempty"
        // gives itself and an empty value.
        const QString key = change.section(u'=', 0, 0), value = change.section(u'=', 1);
        if (key == u"name") a.archiveName = value;
        if (key == u"path") a.storagePath = value;
        if (key == u"group") a.adminGroup = value;
        if (key == u"user") a.userName = value;
        // Both fields are changed together, so the "no password" row meets the check for an empty
        // password and not the one for two different passwords.
        if (key == u"password") a.password = a.password2 = value;
        if (key == u"password2") a.password2 = value;
        if (key == u"postgres")
            a.engine = ArchiveEngine::PostgreSQL;
        if (key == u"dbexists") {
            // Only the parent folder is made, because the database file lies there, beside the
            // storage folder. The storage folder itself stays missing, so the file alone causes
            // the refusal.
            QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("store"))));
            // Opening for writing creates an empty file. Its mere existence must be enough for a
            // refusal, even though it holds no archive.
            QFile f(embeddedArchiveFile(a.storagePath, a.archiveName));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        if (key == u"nonempty" || key == u"emptyfolder") {
            QVERIFY(QDir().mkpath(a.storagePath));
            if (key == u"nonempty") {
                QFile f(a.storagePath + QStringLiteral("/x"));
                QVERIFY(f.open(QIODevice::WriteOnly));
            }
        }
        // The field tells the caller which input is at fault. It must stay or become None when the
        // answers are accepted.
        ArchiveField got = ArchiveField::None;
        const QString error = checkNewArchiveAnswers(a, &got);
        if (message.isEmpty())
            QVERIFY2(error.isEmpty(), qPrintable(error));
        else
            QVERIFY2(error.contains(message), qPrintable(error));
        QCOMPARE(int(got), field);
        // A server that speaks Arabic answers every check in Arabic.
        setProgramLanguage(Arabic);
        // The same answers are checked again in Arabic. English is put back before any comparison,
        // because a failing one leaves the slot and would carry Arabic into the later tests.
        const QString arabic = checkNewArchiveAnswers(a, &got);
        setProgramLanguage(English);
        QCOMPARE(arabic.isEmpty(), error.isEmpty());
        const auto isArabic = [](QChar c) { return c.script() == QChar::Script_Arabic; };
        // One Arabic letter is enough, so a message may still quote a path or a name in Latin
        // letters.
        QVERIFY2(arabic.isEmpty() || std::any_of(arabic.begin(), arabic.end(), isArabic), qPrintable(arabic));
        QCOMPARE(int(got), field);
    }

    void createArchive_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<bool>("arabic");
        QTest::newRow("SQLite") << false << false;
        QTest::newRow("SQLite, Arabic archive") << false << true;
        // The PostgreSQL rows need a server to connect to, so they exist only when the environment
        // names one. The SQLite rows run everywhere.
        if (!qEnvironmentVariableIsEmpty("TARVANE_TEST_PG")) {
            QTest::newRow("PostgreSQL") << true << false;
            QTest::newRow("PostgreSQL, Arabic archive") << true << true;
        }
    }

    void createArchive()
    {
        QFETCH(bool, postgres);
        QFETCH(bool, arabic);
        QTemporaryDir root;
        // The process id keeps two runs on the same PostgreSQL server from making archives of one
        // name.
        NewArchiveAnswers a = goodAnswers(root.path(), QStringLiteral("hostTest%1").arg(QCoreApplication::applicationPid()));
        a.language = arabic ? Arabic : English;
        if (postgres)
            answersOnPostgres(a, qEnvironmentVariable("TARVANE_TEST_PG"));
        DbConfig config;
        QString error;
        QVERIFY2(CreateArchive(a, &config, &error), qPrintable(error));
        // A failing check returns early, so the drop hangs on a guard. The guard is declared
        // before the connection and therefore runs after the connection is destroyed, which
        // matters because PostgreSQL does not drop a database that is still in use.
        auto cleanup = qScopeGuard([&] { QString e; ArchiveDatabase::drop(config, &e); });
        QVERIFY(QFileInfo(a.storagePath).isDir());
        // Each engine is asked through the function that finds existing archives: PostgreSQL for
        // the databases of the server, SQLite for the files in the storage folder's parent, where
        // this archive must be the only one.
        if (postgres)
            QVERIFY(ListServerDatabases(a.host, a.login, QString(), &error).contains(config.database));
        else
            QCOMPARE(listEmbeddedArchives(QFileInfo(a.storagePath).absolutePath()),
                     QStringList{embeddedArchiveFile(a.storagePath, a.archiveName)});

        Tx11AdoConnection conn(config);
        QVERIFY(conn.Open());
        QVERIFY(checkArchiveStructure(conn).isEmpty());
        // Groups and users share the table secUsers. Row 1 is the group from the answers, and row
        // 2 is the first user, tied to it by Parent_id 1.
        QCOMPARE(scalar(conn, QStringLiteral("Select User_name From secUsers Where User_id = 1")).toString(), a.adminGroup);
        QCOMPARE(scalar(conn, QStringLiteral("Select Parent_id From secUsers Where User_id = 2")).toInt(), 1);
        QCOMPARE(scalar(conn, QStringLiteral("Select Folder_Code From Folders Where Folder_id = 1")).toString(), QStringLiteral("0 . 1"));
        QCOMPARE(scalar(conn, QStringLiteral("Select Count(*) From SecFolderDoc Where Folder_ID = 1")).toInt(), 2);
        // The first department, named in both languages, so the first treatment can be saved.
        QCOMPARE(scalar(conn, QStringLiteral("Select Count(*) From department")).toInt(), 1);
        // Name_e stays English in the Arabic rows too, since the department carries a name for
        // each language in its own column.
        QCOMPARE(scalar(conn, QStringLiteral("Select Name_e From department Where Dept_id = 1")).toString(),
                 QStringLiteral("General administration"));
        QVERIFY(!scalar(conn, QStringLiteral("Select Name_a From department Where Dept_id = 1")).toString().isEmpty());
        // The first user works in it: his new treatments take it.
        QCOMPARE(scalar(conn, QStringLiteral("Select Dept_ID From secUsers Where User_id = 2")).toDouble(), 1.0);
        // The other seed rows are named in the archive's language, whatever the server speaks.
        const struct { const char *sql, *arabic, *english; } seeds[] = {
            {"Select State_name From States Where state_ID = 2", "بانتظار الموافقة", "Awaiting approval"},
            {"Select priority_level_Name From Treat_priority_level Where priority_level_ID = 0", "عادى", "Normal"},
            {"Select Class_name From Classes Where Class_id = 6", "وثيقة", "Document"},
            {"Select Field_name From CustomFields Where Field_id = 11", "الاسم الأول", "First_Name"},
            {"Select List_name From ValueLists Where List_id = 1", "الدول", "Country"},
            {"Select Row_data From ValueListsD Where List_id = 8 and Row_id = 2", "لم يتم التصوير", "Not scanned"},
            {"Select Description From File_Type Where File_ext = 'pdf'", "مستند Adobe Acrobat", "Adobe Acrobat Document"},
            {"Select Rel_Name From RelationShips_Type Where Rel_id = 1", "ربط", "Link"}};
        // The program language is English in both kinds of row, so Arabic texts here can only come
        // from the language in the answers.
        for (const auto &seed : seeds)
            QCOMPARE(scalar(conn, QString::fromLatin1(seed.sql)).toString(),
                     QString::fromUtf8(arabic ? seed.arabic : seed.english));
        // No password in the clear anywhere: only a salted hash that verifies.
        QVERIFY(scalar(conn, QStringLiteral("Select User_pass From secUsers Where User_id = 2")).toString().isEmpty());
        const QString hash = scalar(conn, QStringLiteral("Select Hash From secCredentials Where User_id = 2 and Kind = 1")).toString();
        QVERIFY(hash.startsWith(QLatin1String("$argon2id$")));
        // The password with its quote and semicolon must verify as it was typed, which shows that
        // it reached the hash unchanged.
        QVERIFY(verifyPassword(hash, a.password));
        QCOMPARE(scalar(conn, QStringLiteral("Select Setting_value From Settings Where Setting_id = 1")).toString(),
                 QString::fromLatin1(SchemaVersion));
        // The option holds the path with a closing "/" that the answers did not have. This extra
        // character is why the length check counts one more than the typed path.
        QCOMPARE(scalar(conn, QStringLiteral("Select Setting_value From Settings Where Setting_id = 2")).toString(),
                 a.storagePath + u'/');
        QString stop;
        // Equal versions let the start go on. The pair of calls, before and after the setting is
        // changed, shows that the stored version alone decides.
        QVERIFY(MinimalServerMaintenance().RunDatabaseUpgrade(conn, &stop));

        // Another version stops the server with a clear message.
        conn.SaveSetting(1, QStringLiteral("Version"), QStringLiteral("1.0.40"));
        QVERIFY(!MinimalServerMaintenance().RunDatabaseUpgrade(conn, &stop));
        QVERIFY2(stop.contains(QLatin1String("1.0.40")) && stop.contains(QLatin1String("1.0.47")), qPrintable(stop));
        // Closed before the second attempt, so a refusal there comes from the existing archive and
        // not from a connection held by this test.
        conn.Close();

        // The same answers again: the archive exists, nothing is overwritten.
        DbConfig again;
        // The second call gets a config of its own, because the guard still needs the first one to
        // drop the archive.
        QVERIFY(!CreateArchive(a, &again, &error));
    }

    void failedCreationLeavesNothing_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        if (!qEnvironmentVariableIsEmpty("TARVANE_TEST_PG"))
            QTest::newRow("PostgreSQL") << true;
    }

    void failedCreationLeavesNothing()
    {
        QFETCH(bool, postgres);
        QTemporaryDir root;
        // A group and a user of one name break the unique user names after the schema was made.
        NewArchiveAnswers a = goodAnswers(root.path(), QStringLiteral("halfMade%1").arg(QCoreApplication::applicationPid()));
        // The checks on single answers do not catch this, so the creation gets far enough to have
        // something to undo.
        a.userName = a.adminGroup;
        if (postgres)
            answersOnPostgres(a, qEnvironmentVariable("TARVANE_TEST_PG"));
        DbConfig config;
        QString error;
        QVERIFY(!CreateArchive(a, &config, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFileInfo::exists(a.storagePath));
        // The place to look is worked out from the answers, so the check does not rely on what the
        // failed call left in config.
        QVERIFY(noArchiveDatabase(newArchiveDbConfig(a), postgres));
        // A retry with good answers succeeds in the same place.
        a.userName = QStringLiteral("Admin");
        // An existing database or a folder with files in it would be refused, so success here is a
        // second proof that the first attempt was undone completely.
        QVERIFY2(CreateArchive(a, &config, &error), qPrintable(error));
        QString e;
        ArchiveDatabase::drop(config, &e);
    }

    // The rows are those of createArchive(). Only the postgres column is fetched below, as the
    // language plays no part in the length check.
    void tooLongStoragePathMakesNothing_data() { createArchive_data(); }

    void tooLongStoragePathMakesNothing()
    {
        QFETCH(bool, postgres);
        QTemporaryDir root;
        NewArchiveAnswers a = goodAnswers(root.path(), QStringLiteral("longPath%1").arg(QCoreApplication::applicationPid()));
        // The 130 letters alone pass the limit of 128, however short the temporary folder's path
        // is. A file system would usually take such a name, so the refusal has to come from the
        // check.
        a.storagePath = root.path() + u'/' + QString(130, u's');
        if (postgres)
            answersOnPostgres(a, qEnvironmentVariable("TARVANE_TEST_PG"));
        DbConfig config;
        QString error;
        const bool made = CreateArchive(a, &config, &error);
        // The guard is set before the result is checked, so an archive that was made against
        // expectation is dropped as well. It does nothing when the creation was refused, because
        // config then names no archive to drop.
        auto cleanup = qScopeGuard([&] { QString e; if (made) ArchiveDatabase::drop(config, &e); });
        QVERIFY(!made);
        QVERIFY2(error.contains(QLatin1String("too long")), qPrintable(error));
        QVERIFY(!QFileInfo::exists(a.storagePath));
        QVERIFY(noArchiveDatabase(newArchiveDbConfig(a), postgres));
    }

    void connectionSection()
    {
        IniFile ini(m_home.filePath(QStringLiteral("conn.ini")));
        DbConfig c;
        QString error;
        // An empty ini gives false, which is how the caller learns that no archive has been
        // attached yet.
        QVERIFY(!readConnectionSection(ini, &c, &error)); // nothing configured
        c.engine = DbEngine::PostgreSQL;
        c.host = QStringLiteral("db.example");
        c.port = 5433;
        c.database = QStringLiteral("arch");
        c.user = QStringLiteral("tarvane");
        c.password = QStringLiteral("pw;x");
        writeConnectionSection(ini, c);
        // The stored text must differ from the password, and reading it back below must still give
        // the original with its semicolon.
        QVERIFY(ini.readString(QStringLiteral("Connection"), QStringLiteral("Password")) != c.password);
        // The section holds a password, so after writing neither the group nor others may read the
        // file.
        QCOMPARE(QFile::permissions(ini.fileName()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        // A fresh config is read into, so each value compared below must have come from the ini.
        DbConfig back;
        QVERIFY2(readConnectionSection(ini, &back, &error), qPrintable(error));
        QCOMPARE(back.host, c.host);
        QCOMPARE(back.port, c.port);
        QCOMPARE(back.database, c.database);
        QCOMPARE(back.user, c.user);
        QCOMPARE(back.password, c.password);
    }

    void newArchiveSection()
    {
        IniFile ini(m_home.filePath(QStringLiteral("na.ini")));
        NewArchiveAnswers a;
        QVERIFY(!readNewArchiveSection(ini, &a));
        // Only three keys are written. The other answers are not needed for the section to count
        // as present.
        ini.writeString(QStringLiteral("NewArchive"), QStringLiteral("Engine"), QStringLiteral("PostgreSQL"));
        ini.writeString(QStringLiteral("NewArchive"), QStringLiteral("Password"), QStringLiteral("pw"));
        ini.writeString(QStringLiteral("NewArchive"), QStringLiteral("Login password"), QStringLiteral("dbpw"));
        QVERIFY(readNewArchiveSection(ini, &a));
        QCOMPARE(a.engine, ArchiveEngine::PostgreSQL);
        QCOMPARE(a.password, QStringLiteral("pw"));
        // The ini has a single password key, so the reader fills both fields from it. Otherwise
        // the check for two equal passwords would refuse every unattended creation.
        QCOMPARE(a.password2, QStringLiteral("pw"));
        // Only the two secrets go. The other keys stay, so the section still shows what the
        // archive was made from.
        forgetNewArchivePasswords(ini);
        QVERIFY(!ini.valueExists(QStringLiteral("NewArchive"), QStringLiteral("Password")));
        QVERIFY(!ini.valueExists(QStringLiteral("NewArchive"), QStringLiteral("Login password")));
        QVERIFY(ini.valueExists(QStringLiteral("NewArchive"), QStringLiteral("Engine")));
    }

    void notAnArchive()
    {
        QTemporaryDir root;
        DbConfig c;
        c.database = root.filePath(QStringLiteral("other.db"));
        Tx11AdoConnection conn(c);
        QVERIFY(conn.Open());
        // The table bears the name of one that an archive has, but not its columns or its
        // companions, so a matching name alone must not be enough.
        QVERIFY(conn.Exec(QStringLiteral("create table Classes (x int)")));
        QCOMPARE(checkArchiveStructure(conn), archiveWizardMessage(10));
        conn.Close();
        // The file ends in ".db" and is still left out: the list looks into the files and does not
        // go by their names.
        QVERIFY(listEmbeddedArchives(root.path()).isEmpty()); // no archive there
    }

    void passwordHash()
    {
        const QString hash = hashPassword(QStringLiteral("كلمة سر"));
        QVERIFY(hash.startsWith(QLatin1String("$argon2id$")));
        // Two hashes of one password differ, so stored hashes cannot be compared as texts.
        // verifyPassword() is the only way to check one.
        QVERIFY(hash != hashPassword(QStringLiteral("كلمة سر"))); // salted
        QVERIFY(verifyPassword(hash, QStringLiteral("كلمة سر")));
        QVERIFY(!verifyPassword(hash, QStringLiteral("كلمة")));
        QVERIFY(!verifyPassword(QString(), QString()));
        // A stored text that is not a hash matches nothing, not even the same text typed as the
        // password.
        QVERIFY(!verifyPassword(QStringLiteral("plain"), QStringLiteral("plain")));
        QVERIFY(!passwordNeedsRehash(hash));
        // A text in another form than the current hash asks to be hashed again, while a fresh hash
        // does not.
        QVERIFY(passwordNeedsRehash(QStringLiteral("plain")));
    }

    // The start's narrowing of the storage folder changes only what lies in it: links planted
    // there to outside files and folders are not followed, nor links swapped in for the walked
    // files while the walk runs (a local user who may write an open storage folder exchanges
    // his files with links to the server user's closed ones, over and over).
    void narrowingStaysInTheFolder()
    {
        // What lies in the first folder must keep its modes, and what lies in the second must be
        // narrowed. The two are separate trees, joined only by the links made below.
        QTemporaryDir outsideDir, storageDir;
        const QDir out(outsideDir.path()), root(storageDir.path());
        const auto path = [](const QDir &d, const QString &name) { return QFile::encodeName(d.filePath(name)); };
        // lstat() does not follow a link, so the mode belongs to the name itself. A missing entry
        // gives -1, which equals no real mode, and the mask drops the file type bits.
        const auto modeOf = [](const QByteArray &p) {
            struct stat st = {};
            return ::lstat(p.constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        // The mode is set with chmod() after the file is created, because the umask would
        // otherwise cut bits such as those of 0666.
        const auto make = [](const QByteArray &p, int mode) {
            QFile f(QFile::decodeName(p));
            return f.open(QIODevice::WriteOnly) && ::chmod(p.constData(), mode_t(mode)) == 0;
        };
        // Opened wide on purpose, so the 0750 expected at the end can only come from the walk.
        QVERIFY(::chmod(QFile::encodeName(root.path()).constData(), 0777) == 0);
        // The outside folder and its file are wide open too. If the walk followed a link to them,
        // they would end at 0750 and 0640 instead of 0777 and 0666.
        QVERIFY(out.mkdir(QStringLiteral("open")) && ::chmod(path(out, QStringLiteral("open")).constData(), 0777) == 0);
        QVERIFY(make(path(out, QStringLiteral("open/x")), 0666));
        QVERIFY(::symlink(path(out, QStringLiteral("open")).constData(), path(root, QStringLiteral("to-folder")).constData()) == 0);
        QVERIFY(::symlink(path(out, QStringLiteral("open/x")).constData(), path(root, QStringLiteral("to-file")).constData()) == 0);
        QVERIFY(root.mkdir(QStringLiteral("sub")) && ::chmod(path(root, QStringLiteral("sub")).constData(), 0777) == 0);
        QVERIFY(make(path(root, QStringLiteral("sub/inner")), 0666));

        constexpr int kPairs = 24;
        std::vector<int> planted; // descriptors of the planted files, whatever name they have now
        // The descriptors are closed on each way out, including a check that fails while the pairs
        // are still being made.
        const auto cleanup = qScopeGuard([&planted] {
            for (int fd : planted)
                ::close(fd);
        });
        // Each pair is an open file f in the storage folder, a closed file outside it and a link l
        // to that closed file. A walk that followed the link would set 0640 and so open the 0600
        // file to its group.
        for (int i = 0; i < kPairs; ++i) {
            const QByteArray file = path(root, QStringLiteral("f%1").arg(i));
            QVERIFY(make(path(out, QStringLiteral("secret%1").arg(i)), 0600));
            QVERIFY(make(file, 0666));
            QVERIFY(::symlink(path(out, QStringLiteral("secret%1").arg(i)).constData(), path(root, QStringLiteral("l%1").arg(i)).constData()) == 0);
            // The swapping moves the file between the names f and l, so only a descriptor still
            // finds it for certain.
            planted.push_back(::open(file.constData(), O_RDONLY | O_CLOEXEC));
            QVERIFY(planted.back() >= 0);
        }
        // Atomic, because this thread writes it while the swapper reads it.
        std::atomic_bool stop{false};
        // RENAME_EXCHANGE swaps the two names in one step, so neither is ever missing and the walk
        // can meet a link where it had just seen a file. Until the join no checking macro may be
        // used: an early return would destroy a running std::thread, which ends the program.
        std::thread swapper([&] {
            while (!stop.load()) {
                for (int i = 0; i < kPairs; ++i) {
                    ::fchmod(planted[size_t(i)], 0666); // open again after each narrowing
                    ::renameat2(AT_FDCWD, path(root, QStringLiteral("f%1").arg(i)).constData(), AT_FDCWD,
                                path(root, QStringLiteral("l%1").arg(i)).constData(), RENAME_EXCHANGE);
                }
            }
        });
        // One walk may miss the moment between looking at a file and changing it, so many are run
        // against the swapper.
        for (int round = 0; round < 300; ++round)
            ServerFileModes::restrictTree(root.path());
        stop = true;
        swapper.join();
        // The swapper may have opened files again after the last walk, so one more walk without it
        // gives a settled state to check. The closing "/" also covers the form in which the path
        // is stored in the archive.
        ServerFileModes::restrictTree(root.path() + u'/');

        // 0600 is the telling value: one followed link in 300 rounds would have left 0640 on a
        // file outside.
        for (int i = 0; i < kPairs; ++i)
            QCOMPARE(modeOf(path(out, QStringLiteral("secret%1").arg(i))), 0600);
        QCOMPARE(modeOf(path(out, QStringLiteral("open"))), 0777);
        QCOMPARE(modeOf(path(out, QStringLiteral("open/x"))), 0666);
        // What lies in the folder is narrowed.
        QCOMPARE(modeOf(QFile::encodeName(root.path())), 0750);
        // Folders end at 0750 and files at 0640, also one level down, so the walk does enter real
        // subfolders.
        QCOMPARE(modeOf(path(root, QStringLiteral("sub"))), 0750);
        QCOMPARE(modeOf(path(root, QStringLiteral("sub/inner"))), 0640);
        // The first planted file may now be called f0 or l0, so its mode is read through the
        // descriptor.
        struct stat st = {};
        QVERIFY(::fstat(planted.front(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
    }

    void trayWithoutNotificationArea()
    {
        Tx11SystemTray tray;
        QVERIFY(!tray.isVisible());
        // The product's own picture, never a stock pixmap.
        QCOMPARE(tray.icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
                 productLogo(32).toImage().convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(tray.hint(), applicationTitle());
        // A hint set by the caller replaces the application title that the tray starts with.
        tray.setHint_e(QStringLiteral("Tarvane Server"));
        QCOMPARE(tray.hint(), QStringLiteral("Tarvane Server"));
        // The 138 letters come back as 127, so a long hint is cut and not refused.
        tray.setHint_e(QString(128 + 10, u'x'));
        QCOMPARE(tray.hint().size(), 127);

        // The two counters keep the tray's own event apart from the menu action that a double
        // click may start.
        int dbl = 0, triggered = 0;
        connect(&tray, &Tx11SystemTray::OnDblClick, this, [&] { ++dbl; });
        tray.doubleClicked(); // no menu: only the event
        QCOMPARE(dbl, 1);
        QMenu menu;
        QAction *item = menu.addAction(QStringLiteral("Shut down"));
        connect(item, &QAction::triggered, this, [&] { ++triggered; });
        tray.setPopupMenu(&menu);
        tray.doubleClicked(); // no default item: nothing runs
        QCOMPARE(triggered, 0);
        // Only the menu's default action is run by a double click, so the same click that did
        // nothing above now triggers the item.
        menu.setDefaultAction(item);
        tray.doubleClicked();
        QCOMPARE(triggered, 1);
        // The event was raised by each of the three double clicks, with or without a menu, and the
        // default action runs in addition to it.
        QCOMPARE(dbl, 3);
    }

    void wizardCreatesAndAttaches()
    {
        QTemporaryDir root;
        // The ini lies in this test's own folder, so the connection read back later must have been
        // written by the wizard.
        IniFile ini(root.filePath(QStringLiteral("wizard.ini")));
        {
            TArchiveNew wizard(ini);
            saveScreenshot(&wizard, QStringLiteral("server-new-archive-wizard-en"));
            QCOMPARE(wizard.ArchiveName->text(), QStringLiteral("Tarvane"));
            QCOMPARE(wizard.UserName->text(), QStringLiteral("Admin"));
            // The name ends up in a file or database name, so it must be stopped by the check of
            // the answers before any SQL is built from it.
            wizard.ArchiveName->setText(QStringLiteral("x'; drop table secUsers; --"));
            wizard.StoragePath->setText(root.filePath(QStringLiteral("Wiz")));
            wizard.Password1->setText(QStringLiteral("pw"));
            wizard.Password2->setText(QStringLiteral("pw"));
            QVERIFY(!wizard.CreateNewArchive()); // refused before anything is made
            QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("Wiz"))));
            wizard.ArchiveName->setText(QStringLiteral("Wiz"));
            // The same wizard goes on after the refusal, so a user can correct one field without
            // typing the others again.
            QVERIFY(wizard.CreateNewArchive());
            QCOMPARE(wizard.result(), int(QDialog::Accepted));
            // Folder "Wiz" and name "Wiz" give the file Wiz.db beside the folder, not inside it.
            QCOMPARE(wizard.archiveConfig().database, root.filePath(QStringLiteral("Wiz.db")));
        }
        DbConfig config;
        QString error;
        // Creating the archive has also attached it: the next start finds it through this section.
        QVERIFY2(readConnectionSection(ini, &config, &error), qPrintable(error));
        QCOMPARE(config.database, root.filePath(QStringLiteral("Wiz.db")));

        // "Existing Archive": a database that is no archive is refused and the ini kept.
        {
            // The inner block ends the connection before the wizard lists and opens the files of
            // this folder.
            DbConfig other;
            other.database = root.filePath(QStringLiteral("Other.db"));
            Tx11AdoConnection conn(other);
            QVERIFY(conn.Open());
            QVERIFY(conn.Exec(QStringLiteral("create table Folders (x int)")));
        }
        // A second ini without a connection makes it visible whether the refused choice wrote
        // anything.
        IniFile ini2(root.filePath(QStringLiteral("wizard2.ini")));
        TArchiveNew wizard(ini2);
        wizard.cbExistedDB->Click();
        QVERIFY(wizard.gbExistedDB->isEnabled());
        wizard.ExistingFolder->setText(root.path());
        wizard.listArchives();
        QCOMPARE(wizard.ExistingSQLDbName->count(), 1); // Wiz.db; Other.db is no archive
        // The box also takes a path that is not in its list, so the list's own filter is not
        // enough and the chosen database is checked again when it is used.
        wizard.ExistingSQLDbName->setCurrentText(root.filePath(QStringLiteral("Other.db")));
        QVERIFY(!wizard.UseExistingArchive());
        QVERIFY(!ini2.sectionExists(QStringLiteral("Connection")));
        // A bare file name is looked up in the chosen folder, so "Wiz.db" is saved as its full
        // path.
        wizard.ExistingSQLDbName->setCurrentText(QStringLiteral("Wiz.db"));
        QVERIFY(wizard.UseExistingArchive());
        QVERIFY2(readConnectionSection(ini2, &config, &error), qPrintable(error));
        QCOMPARE(config.database, root.filePath(QStringLiteral("Wiz.db")));
    }

    // A server that speaks Arabic ([Global] GUI=1) shows the wizard in Arabic, right to left.
    void wizardSpeaksTheServersLanguage()
    {
        QTemporaryDir root;
        IniFile ini(root.filePath(QStringLiteral("wizard.ini")));
        setProgramLanguage(Arabic);
        TArchiveNew wizard(ini);
        saveScreenshot(&wizard, QStringLiteral("server-new-archive-wizard-ar"));
        // The language is put back before the first check, so a failure cannot carry Arabic into
        // later tests. It also means that the texts checked below are those the wizard took when
        // it was built.
        setProgramLanguage(English);
        QCOMPARE(wizard.layoutDirection(), Qt::RightToLeft);
        const auto arabic = [](const QString &text) {
            return !text.isEmpty() && std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Arabic; });
        };
        QVERIFY(arabic(wizard.windowTitle()));
        // All pages are read, not just the one in front, because a forgotten caption would
        // otherwise stay hidden behind its tab.
        for (int i = 0; i < wizard.Pages->count(); ++i)
            QVERIFY2(arabic(wizard.Pages->tabText(i)), qPrintable(wizard.Pages->tabText(i)));
        // Every caption with words in it ("..." has none).
        const auto words = [](const QString &text) { return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); }); };
        const auto buttons = wizard.findChildren<QAbstractButton *>();
        for (const QAbstractButton *b : buttons)
            if (words(b->text()))
                QVERIFY2(arabic(b->text()), qPrintable(b->text()));
        const auto labels = wizard.findChildren<QLabel *>();
        for (const QLabel *l : labels)
            if (words(l->text()))
                QVERIFY2(arabic(l->text()), qPrintable(l->text()));
    }

    void hostStartsWithUnattendedArchive()
    {
        // This is the ini that the host itself reads, so each write below changes what the next
        // start finds.
        IniFile ini(ConfigFile());
        ini.writeInteger(QStringLiteral("Port"), QStringLiteral("TCP"), 0);
        {
            // No TCP port and no display: the program ends before anything starts.
            ServerHost host;
            QVERIFY(!host.start());
            QCOMPARE(host.exitCode(), int(ServerExit::PortConfig));
            QVERIFY(!host.appServer());
        }
        // The port is now valid, so the next start gets past the port check and fails for the next
        // reason, the missing archive.
        ini.writeInteger(QStringLiteral("Port"), QStringLiteral("TCP"), freePort());
        ini.writeString(QStringLiteral("Port"), QStringLiteral("Address"), QStringLiteral("127.0.0.1"));
        {
            // No archive and no "NewArchive" section: transports were bound, then the end.
            ServerHost host;
            QVERIFY(!host.start());
            QCOMPARE(host.exitCode(), int(ServerExit::NoArchive));
        }
        const QString storage = m_home.filePath(QStringLiteral("archives/Host"));
        // Engine, group and user name are left out, so the unattended creation has to fill them
        // with its defaults.
        ini.writeString(QStringLiteral("NewArchive"), QStringLiteral("Archive name"), QStringLiteral("Host"));
        ini.writeString(QStringLiteral("NewArchive"), QStringLiteral("Storage path"), storage);
        ini.writeString(QStringLiteral("NewArchive"), QStringLiteral("Password"), QStringLiteral("pw-123"));
        // A failed creation keeps the section whole, so the start after the mend makes the archive.
        const struct
        {
            const char *key, *bad, *good;
            int exitCode;
        } faults[] = {{"Storage path", "relative/store", nullptr, ServerExit::ArchiveUnusable},
                      {"DoBackup", "maybe", "False", ServerExit::BadSetting}};
        // Each round spoils one key, starts a host, checks the exit code and mends the key, so the
        // second fault is met with a good storage path. A null in the good column stands for the
        // storage path, which is known only at run time.
        for (const auto &fault : faults) {
            const QString key = QLatin1String(fault.key);
            ini.writeString(QStringLiteral("NewArchive"), key, QLatin1String(fault.bad));
            {
                // The failing host is destroyed at the end of its block, before another one wants
                // the same port.
                ServerHost failing;
                QVERIFY(!failing.start());
                QCOMPARE(failing.exitCode(), fault.exitCode);
            }
            QCOMPARE(ini.readString(QStringLiteral("NewArchive"), QStringLiteral("Password"), QString()),
                     QStringLiteral("pw-123"));
            ini.writeString(QStringLiteral("NewArchive"), key, fault.good ? QLatin1String(fault.good) : storage);
        }
        ServerHost host;
        QVERIFY(host.start());
        QVERIFY(host.appServer()->isReady());
        QCOMPARE(host.databaseVersion(), QString::fromLatin1(SchemaVersion));
        // The password leaves the ini only after the archive was made. The failed starts above had
        // to keep it, or no later start could finish the work.
        QVERIFY(!ini.valueExists(QStringLiteral("NewArchive"), QStringLiteral("Password")));
        QVERIFY(QFileInfo(storage).isDir());

        // While the host (re)opens an archive, calls are answered "server not ready".
        WireClient client;
        QString error;
        // One client stays connected through the failed and the successful reopening below, so the
        // transports must outlive a change of archive.
        QVERIFY2(client.connect(host.appServer()->tcpPort(), false, QString(), &error), qPrintable(error));
        CallResult r = client.call(QStringLiteral("TdocAdmin.GetVersion"), {});
        QCOMPARE(r.result.toString(), QString::fromLatin1(SchemaVersion));
        DbConfig good;
        // The host wrote this section when it made the archive, and it serves here to come back to
        // that archive.
        QVERIFY(readConnectionSection(ini, &good, &error));
        DbConfig missing;
        // SQLite creates a missing file but not a missing folder, so opening this path is sure to
        // fail.
        missing.database = m_home.filePath(QStringLiteral("nowhere/none.db"));
        // It starts at -1, so the 0 checked below must have been set by openArchive(). The open
        // fails, yet the host keeps running and answers calls.
        int stop = -1;
        QVERIFY(!host.openArchive(missing, &error, &stop));
        QCOMPARE(stop, 0);
        r = client.call(QStringLiteral("TdocAdmin.GetVersion"), {});
        QCOMPARE(r.error.code, QString::fromLatin1(RpcErrorCode::NotReady));
        QCOMPARE(r.error.message, serverNotReadyText());
        // A successful open makes the same connection usable again without a new start.
        QVERIFY2(host.openArchive(good, &error, &stop), qPrintable(error));
        r = client.call(QStringLiteral("TdocAdmin.GetVersion"), {});
        QCOMPARE(r.result.toString(), QString::fromLatin1(SchemaVersion));
        // The client leaves first, so the shutdown does not have to deal with an open connection.
        client.rpc().disconnectFromServer();
        host.shutDown();
        QVERIFY(!host.appServer());
    }

    void aboutBox()
    {
        // The box frees itself, so it lives on the heap, and the QPointer turns null when that
        // happens. StrVer() gives back the version passed in, 1.0.40, while the label shows
        // 1.0.47.
        QPointer<TAppAbout> box = new TAppAbout(QStringLiteral("1.0.40"));
        QCOMPARE(box->StrVer(), QStringLiteral("1.0.40"));
        QCOMPARE(box->LVer->text(), QStringLiteral("Ver: 1.0.47")); // always the program's own
        QCOMPARE(box->xappName->text(), QStringLiteral("Tarvane  System"));
        saveScreenshot(box, QStringLiteral("about-box"));
        box->show();
        QTest::keyClick(box, Qt::Key_Escape);
        // The deletion may come through the event loop, which QTRY_VERIFY keeps running while it
        // waits.
        QTRY_VERIFY(box.isNull()); // freed when closed
    }

    void messagesInTheServersLanguage()
    {
        // [Global] GUI=1 in the server ini: the wizard's and the port dialog's texts in Arabic.
        IniFile ini(ConfigFile());
        // The language is set through the ini and not by setProgramLanguage(), because the test is
        // about the host reading it at its start.
        ini.writeInteger(QStringLiteral("Global"), QStringLiteral("GUI"), 1);
        ini.writeInteger(QStringLiteral("Port"), QStringLiteral("TCP"), 0);
        {
            ServerHost host;
            // The language must be taken before the ports are read, so that even the message about
            // a missing port is in the right language.
            QVERIFY(!host.start()); // no port: it ends, after taking its language
        }
        QCOMPARE(programLanguage(), Arabic);
        QCOMPARE(archiveWizardMessage(1), QStringLiteral("من فضلك أدخل اسم الأرشيف."));
        QCOMPARE(archiveWizardMessage(8), QStringLiteral("تم إنشاء الأرشيف بنجاح وجاهز للإستخدام."));
        int tcp = 0, http = 0;
        QCOMPARE(validatePortTexts(QString(), QString(), &tcp, &http), QStringLiteral("من فضلك أدخل أرقام المخارج."));
        TSettingPort dialog(ini);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("ضبط مخرج TCP"));
        QCOMPARE(dialog.layoutDirection(), Qt::RightToLeft);
        // With the key gone, the next start must set English again and not keep the Arabic of the
        // start before it. This also leaves the language as later tests expect it.
        ini.deleteKey(QStringLiteral("Global"), QStringLiteral("GUI"));
        {
            ServerHost host;
            QVERIFY(!host.start());
        }
        QCOMPARE(programLanguage(), English); // the default
        QCOMPARE(archiveWizardMessage(1), QStringLiteral("Please enter archive name."));
    }

    void shutDownAnsweredNo()
    {
        // The form asks a function for the version text, so it needs no running host here.
        TServerMainForm form([] { return QStringLiteral("1.0.47"); });
        QCOMPARE(form.Menu->actions().size(), 5); // Shut down, separator, Options, Restore DB, About
        QCOMPARE(form.mShutDown->text(), QStringLiteral("Shut down"));
        bool requested = false;
        connect(&form, &TServerMainForm::shutDownRequested, this, [&] { requested = true; });
        form.shutDown(); // headless: the question is answered No
        // The form only sends a signal and ends nothing itself. An answer of No must therefore
        // keep the signal from being sent.
        QVERIFY(!requested);
    }

private:
    // Port 0 lets the system pick a free one. The probe is closed when the function returns, which
    // frees the number for the host to bind.
    static int freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    // The folder is deleted together with the test object, after the last slot, so files may be
    // passed from one test to the next until then.
    QTemporaryDir m_home;
};

// The forms need a QApplication, which this macro creates when the widgets module is in use.
QTEST_MAIN(TestServerHost)
#include "tst_serverhost.moc"
