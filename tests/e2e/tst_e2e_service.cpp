// End-to-end tests of the server run as a service: it starts without a display and prints its
// ready line; each configuration error ends it with its own exit code and one line on standard
// error; options saved while it runs count at once for every session; backup options from its
// ini produce the day's backup; the command-line restore on a stopped server; the user guide's
// commands for a backup taken now and its restore, run as written; a PostgreSQL
// login without the privileges the archive needs is told which ones are missing; what the server
// writes is its user's and group's alone, whatever umask started it.
#include "appserver/codings.h"
#include "appserver/rpcclient.h"
#include "e2e/serverharness.h"
#include "e2e/uploadcontent.h"
#include "e2e/wireclient.h"
#include "core/inifile.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>
#include <QtTest>

#include <sys/stat.h>


namespace {

// The service calls below take their arguments in one of two codings: scr for the table name given
// to DCount, url for its condition and for the statements given to Exec.
QString scr(const QString &s) { return encodeArgument(ArgCoding::Scrambled, s); }
QString url(const QString &s) { return encodeArgument(ArgCoding::UrlScrambled, s); }

// Lines the program wrote that begin with its name: its configuration error lines.
QStringList errorLines(const QString &output)
{
    // The colon right after the program name is what selects a line, so the ready line,
    // "TarvaneServer ready: ...", is not counted as an error. Tests rely on this when they demand
    // exactly one error line.
    QStringList lines;
    for (const QString &line : output.split(u'\n'))
        if (line.startsWith(QLatin1String("TarvaneServer: ")))
            lines << line;
    return lines;
}

// The command lines of the shell blocks of the user guide's section "11." (the language's file
// under docs/user), in order: each block a list of lines.
QList<QStringList> guideBackupBlocks(const QString &language)
{
    QFile f(QStringLiteral(TARVANE_SOURCE_DIR "/docs/user/%1.md").arg(language));
    // An unreadable guide gives an empty list, which the caller's check for two blocks turns into
    // a failure.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    // The leading newline ties the match to a heading at the start of a line, and the two hash
    // signs followed by a space keep deeper headings such as "### 11. " out.
    const qsizetype from = text.indexOf(QLatin1String("\n## 11. "));
    const qsizetype to = text.indexOf(QLatin1String("\n## 12. "), from);
    QList<QStringList> blocks;
    bool inBlock = false;
    // Lines are trimmed before they are compared or stored, so indented blocks, as under a
    // numbered list, give the same commands as unindented ones.
    for (const QString &raw : text.mid(from, to - from).split(u'\n')) {
        const QString line = raw.trimmed();
        // Opening and closing fences both begin with three backticks, so each one flips the state;
        // a language tag after the opening fence does no harm. Only a fence that opens a block
        // appends a new list, so blocks.last() below always has a list to write to.
        if (line.startsWith(QLatin1String("```"))) {
            inBlock = !inBlock;
            if (inBlock)
                blocks.append(QStringList());
        } else if (inBlock && !line.isEmpty()) {
            blocks.last() << line;
        }
    }
    return blocks;
}

// Asks the server through a client session, not the database directly, so the count is what a
// client sees. For id 4242 the condition sent is "Class_id = 4242"; the result is 1 when the row
// exists and 0 when it does not.
int countClasses(WireClient &c, int id)
{
    return c.call(QStringLiteral("TdocAdmin.DCount"),
                  {Value::string(scr(QStringLiteral("Classes"))), Value::string(url(QStringLiteral("Class_id = %1").arg(id)))})
        .result.toInt32();
}

// Runs sql as the PostgreSQL superuser of the test server.
bool pgAdmin(const QString &sql, QString *error = nullptr)
{
    const QString hostPort = qEnvironmentVariable("TARVANE_TEST_PG");
    const qsizetype colon = hostPort.lastIndexOf(u':');
    bool ok = false;
    {
        // The connection object and its query live in this inner block because Qt requires both to
        // be gone before removeDatabase below; otherwise it warns that the connection is still in
        // use and its queries stop working.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("service-admin"));
        db.setHostName(colon < 0 ? hostPort : hostPort.left(colon));
        db.setPort(colon < 0 ? 5432 : hostPort.mid(colon + 1).toInt());
        db.setUserName(QStringLiteral("postgres"));
        db.setDatabaseName(QStringLiteral("postgres"));
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(sql);
            // The error parameter serves two purposes: on failure it takes the database's message,
            // on success the first value of the first row. A statement without rows, such as
            // CREATE ROLE, leaves it as it was.
            if (!ok && error)
                *error = q.lastError().text();
            if (ok && q.next() && error)
                *error = q.value(0).toString(); // a query's first value
        } else if (error) {
            *error = db.lastError().text();
        }
        db.close();
    }
    // Removing the name lets the next call add a connection under the same name again.
    QSqlDatabase::removeDatabase(QStringLiteral("service-admin"));
    return ok;
}

} // namespace

// Qt Test runs each private slot as a test, except those whose names end in _data, which supply
// the rows for the slot they are named after. Every test builds its own ServerHarness, so none
// depends on an archive that another one made. Tests that run on both engines take their rows from
// engines_data.
class TestE2EService : public QObject
{
    Q_OBJECT

private slots:
    // Not a test itself, because of its ending; the _data slots of the engine tests call it. The
    // postgres column picks the harness engine, and the PostgreSQL row is skipped when no test
    // server is available.
    void engines_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }

    void headlessStartServes_data() { engines_data(); }
    void headlessStartServes()
    {
        QFETCH(bool, postgres);
        if (postgres && !ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        ServerHarness server(postgres ? ServerHarness::PostgreSQL : ServerHarness::SQLite);
        // Clearing the display variables alone would not do: a platform plugin named in
        // QT_QPA_PLATFORM could still let the server start, so that one is removed as well.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            server.unsetEnvironment(QLatin1String(name));
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        WireClient client;
        QString error;
        QVERIFY2(server.connectClient(client, false, &error), qPrintable(error));
        QCOMPARE(client.call(QStringLiteral("TdocAdmin.GetVersion"), {}).result.toString(), QStringLiteral("1.0.47"));
        // The server's output reaches the test through a pipe, so the line may arrive after the
        // client has already been served; the check therefore retries before the text is copied
        // for the exact comparisons.
        QTRY_VERIFY(server.processOutput().contains(QLatin1String(" ready: ")));
        const QString out = server.processOutput();
        QCOMPARE(out.count(QLatin1String("TarvaneServer ready: ")), 1);
        QVERIFY2(out.contains(QStringLiteral("TCP %1, HTTP %2 on 127.0.0.1; TLS off; engine %3; archive ")
                                  .arg(server.tcpPort())
                                  .arg(server.httpPort())
                                  .arg(postgres ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite"))),
                 qPrintable(out));
        QVERIFY(server.logText().contains(QLatin1String("without a tray")));
        client.disconnectFromServer();
        server.stop();
        // A requested stop must count as a normal end; the nonzero codes belong to the failures
        // tested below.
        QCOMPARE(server.exitCode(), 0);
    }

    // Each row is one ini entry that must stop the start, with the exit code and a piece of the
    // expected message. The codes group by cause: 3 for port and address values, 4 for a port in
    // use, 5 for TLS, 6 for no archive, 7 for an archive that cannot be created and 9 for backup
    // options.
    void configurationErrors_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("text");
        QTest::newRow("no TCP port") << "Port" << "TCP" << "" << 3 << "No TCP port is configured";
        // Digits followed by a letter must be refused as a whole, not read as port 20.
        QTest::newRow("TCP port no number") << "Port" << "TCP" << "20x" << 3 << "is not a port number";
        QTest::newRow("TCP port out of range") << "Port" << "TCP" << "70000" << 3 << "out of range";
        QTest::newRow("HTTP port out of range") << "Port" << "HTTP" << "70000" << 3 << "[Port] HTTP=70000";
        QTest::newRow("address no IP") << "Port" << "Address" << "localhost:1" << 3 << "is not an IP address";
        // An empty section marks the one case that no ini value can produce; the test then
        // occupies a port itself.
        QTest::newRow("port taken") << "" << "" << "" << 4 << "Could not bind socket";
        QTest::newRow("TLS files missing") << "TLS" << "Certificate" << "/nonexistent/server.pem" << 5 << "[TLS]";
        // A section without a key is the second marker: the harness is told not to ask for an
        // archive, and no value is written.
        QTest::newRow("no archive") << "NewArchive" << "" << "" << 6 << "No archive is configured";
        QTest::newRow("archive cannot be made") << "NewArchive" << "Storage path" << "relative/store" << 7
                                                << "The archive could not be created";
        QTest::newRow("bad backup count") << "Backup" << "BackupCount" << "none" << 9 << "[Backup] BackupCount=none";
        QTest::newRow("bad backup flag") << "NewArchive" << "DoBackup" << "maybe" << 9 << "[NewArchive] DoBackup=maybe";
    }

    void configurationErrors()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(int, exitCode);
        QFETCH(QString, text);
        ServerHarness server;
        // Declared at function level so that it goes on listening until the server has tried to
        // bind; inside the branch below it would release the port before the start.
        QTcpServer taken;
        if (section.isEmpty()) {
            // Port 0 lets the system pick a free port, which is then given to the server as its
            // TCP port. The HTTP port is a free one, so only the TCP bind can fail.
            QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
            server.setPorts(taken.serverPort(), ServerHarness::freePort());
        } else if (key.isEmpty()) {
            server.setCreateArchive(false);
        } else {
            server.setIniValue(section, key, value);
        }
        // Here start() returning false is the expected outcome, and the checks that follow read
        // what the ended process left behind.
        QVERIFY(!server.start());
        QCOMPARE(server.exitCode(), exitCode);
        const QStringList lines = errorLines(server.processOutput());
        // Exactly one line: a second message for the same cause, or a follow-up error, fails the
        // row as much as silence would.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(text), qPrintable(lines.first()));
        // The same failure must also reach the log, since a service's standard error may not be
        // kept.
        QVERIFY2(server.logText().contains(QLatin1String("Configuration error: ")), qPrintable(server.logText()));
        // No row may leave a storage folder behind, so a corrected configuration starts from a
        // clean state.
        QVERIFY(!QFile::exists(server.storagePath()));
    }

    void commandLine()
    {
        ServerHarness server;
        QString out;
        QCOMPARE(server.runCommand({QStringLiteral("--version")}, &out), 0);
        QVERIFY2(out.contains(QLatin1String("TarvaneServer 1.0.47")), qPrintable(out));
        // Code 2 stands for wrong usage, here an unknown option and below a --set without the
        // --restore it belongs to.
        QCOMPARE(server.runCommand({QStringLiteral("--no-such-option")}, &out), 2);
        QCOMPARE(errorLines(out).size(), 1);
        QCOMPARE(server.runCommand({QStringLiteral("--set"), QStringLiteral("1")}, &out), 2);
        // Nothing to restore into: no archive is configured in this home.
        QCOMPARE(server.runCommand({QStringLiteral("--restore"), server.home() + QStringLiteral("/none.bak")}, &out), 6);
    }

    void optionsTakeEffectWithoutRestart_data() { engines_data(); }
    void optionsTakeEffectWithoutRestart()
    {
        QFETCH(bool, postgres);
        if (postgres && !ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        ServerHarness server(postgres ? ServerHarness::PostgreSQL : ServerHarness::SQLite);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        // Two sessions are needed: admin saves the options and other, connected before the change,
        // must see them without logging in again.
        WireClient admin, other;
        QString error;
        QVERIFY2(server.connectClient(admin, false, &error), qPrintable(error));
        QVERIFY2(server.connectClient(other, true, &error), qPrintable(error));
        // Asks the server which name it would store for report.pdf and reads it from the call's
        // second argument. A failed call, or an answer that the document exists, gives "<failed>",
        // which matches none of the expected names.
        auto storedName = [](WireClient &c) {
            const CallResult r = c.call(QStringLiteral("TdocAdmin.DocExists"),
                                        {Value::int32(0x1234567), Value::string(QStringLiteral("report.pdf")), Value(),
                                         Value(), Value::int32(2)});
            return r.ok() && !r.result.toBool() ? r.out(1).toString() : QStringLiteral("<failed>");
        };
        // The name before the change, without which the later comparison would not show that the
        // saved options made the difference.
        QCOMPARE(storedName(other), QStringLiteral("report.pdf"));
        // The naming options saved by a statement of another session, while the server runs.
        const CallResult r = admin.call(
            QStringLiteral("TdocAdmin.Exec"),
            {Value::string(url(QStringLiteral(
                "Update Settings Set Setting_value = 'True' Where Setting_name = 'ENABLE_FILE_NAME_FORMAT'; "
                "Update Settings Set Setting_value = 'INV' Where Setting_name = 'NAMEPREFIX'; "
                "Update Settings Set Setting_value = '_' Where Setting_name = 'NAMESEPARATOR'; "
                "Update Settings Set Setting_value = 'True' Where Setting_name = 'USER_ID'")))});
        QVERIFY2(r.ok() && r.result.toBool(), qPrintable(admin.call(QStringLiteral("TdocAdmin.ErrorMessage"), {}).result.toString()));
        // Traced through the settings: prefix INV, separator _, the name report.pdf, separator _
        // again, then 2, the number passed as the call's last argument, which appears once USER_ID
        // is True.
        QCOMPARE(storedName(other), QStringLiteral("INV_report.pdf_2"));
        // The session that saved the options must get the same name as the one that did not.
        QCOMPARE(storedName(admin), QStringLiteral("INV_report.pdf_2"));
    }

    void backupAndHeadlessRestore_data() { engines_data(); }
    void backupAndHeadlessRestore()
    {
        QFETCH(bool, postgres);
        if (postgres && !ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        ServerHarness server(postgres ? ServerHarness::PostgreSQL : ServerHarness::SQLite);
        const QString backups = server.home() + QStringLiteral("/backups");
        server.setIniValue(QStringLiteral("NewArchive"), QStringLiteral("DoBackup"), QStringLiteral("True"));
        server.setIniValue(QStringLiteral("NewArchive"), QStringLiteral("BackupPath"), backups);
        server.setIniValue(QStringLiteral("NewArchive"), QStringLiteral("BackupCount"), QStringLiteral("3"));
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        const QDate today = QDate::currentDate();
        // The database backup has one file for each month and the storage zip one for each day: on
        // 17 December 2026 they are 202612.bak and 20261217.Zip. That is why a .bak can hold
        // several numbered sets.
        const QString bak = backups + u'/' + today.toString(QStringLiteral("yyyyMM")) + QStringLiteral(".bak");
        // The backup runs after start() has returned, so the log line is the signal that both
        // files are complete; checking for them earlier could find none or a part.
        QTRY_VERIFY_WITH_TIMEOUT(server.logText().contains(QLatin1String("Daily backup done")), 60000);
        QVERIFY(QFile::exists(bak));
        QVERIFY(QFile::exists(backups + u'/' + today.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".Zip")));

        // A change made after the backup.
        {
            // The inner block ends this session before the server is stopped; a new client is made
            // after the restore.
            WireClient c;
            QString error;
            QVERIFY2(server.connectClient(c, false, &error), qPrintable(error));
            const CallResult r = c.call(QStringLiteral("TdocAdmin.Exec"),
                                        {Value::string(url(QStringLiteral("Insert Into Classes (Class_id, Class_name) "
                                                                          "Values (4242, 'after the backup')")))});
            QVERIFY(r.ok() && r.result.toBool());
            // Shows that the row really arrived; without this the 0 at the end would also hold if
            // the insert had done nothing.
            QCOMPARE(countClasses(c, 4242), 1);
        }
        QString out;
        // Restoring under a running server is refused with its own code, 10, and the message tells
        // the operator what to do.
        QCOMPARE(server.runCommand({QStringLiteral("--restore"), bak}, &out), 10); // the server runs
        QVERIFY2(out.contains(QLatin1String("Stop the server")), qPrintable(out));
        server.stop();

        QCOMPARE(server.runCommand({QStringLiteral("--list-sets"), bak}, &out), 0);
        // A set is listed as its number, a tab and its ISO date, for example "1", a tab and
        // "2026-12-17". The newline in front makes sure that the number begins its line, so set 11
        // cannot pass for set 1.
        QVERIFY2(out.contains(QStringLiteral("\n1\t%1").arg(today.toString(Qt::ISODate))), qPrintable(out));
        // The file holds a single set, so asking for set 2 is answered as wrong usage, and the
        // restore without --set that follows takes set 1.
        QCOMPARE(server.runCommand({QStringLiteral("--restore"), bak, QStringLiteral("--set"), QStringLiteral("2")}, &out), 2);
        QCOMPARE(server.runCommand({QStringLiteral("--restore"), bak}, &out), 0);
        QVERIFY2(out.contains(QLatin1String("Restored set 1 of ")), qPrintable(out));

        // The same harness starts again on the same home, so the server opens the archive just
        // restored and the class inserted after the backup must be gone.
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        WireClient c;
        QString error;
        QVERIFY2(server.connectClient(c, false, &error), qPrintable(error));
        QCOMPARE(countClasses(c, 4242), 0);
    }

    // docs/server.md's unattended section, copied as written (only its two folders moved into
    // the test's home): the server makes the archive from it, with its first user and its
    // backup options.
    void docsNewArchiveExampleMakesAnArchive()
    {
        QFile doc(QStringLiteral(TARVANE_SOURCE_DIR "/docs/server.md"));
        QVERIFY(doc.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(doc.readAll());
        // The fence and the section header must stand on adjoining lines, which singles out the
        // example from other mentions of the section in the text.
        const qsizetype from = text.indexOf(QLatin1String("```ini\n[NewArchive]\n"));
        QVERIFY(from >= 0);
        // Begins after the fence line, so the copied text starts at "[NewArchive]"; the next line
        // ends it just before the closing fence.
        const qsizetype begin = text.indexOf(u'\n', from) + 1;
        const QString block = text.mid(begin, text.indexOf(QLatin1String("```"), begin) - begin);
        QTemporaryDir dir;
        const QString copied = dir.filePath(QStringLiteral("example.ini"));
        {
            // The inner block closes the file, and so flushes it, before IniFile reads it.
            QFile f(copied);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(block.toUtf8());
        }
        const IniFile example(copied);
        const QString section = QStringLiteral("NewArchive");
        const QStringList keys = example.readSection(section);
        // Checks that the document still shows all of these keys. If one were dropped there, the
        // copy loop below would leave it out silently and the test would cover less than before.
        for (const char *key : {"Engine", "Archive name", "Storage path", "Admin group", "User name", "Password", "DoBackup",
                                "BackupPath", "BackupCount"})
            QVERIFY2(keys.contains(QLatin1String(key)), key);

        ServerHarness server;
        const QString backups = server.home() + QStringLiteral("/BackUp");
        const QString storage = server.home() + QStringLiteral("/srv/tarvane/Tarvane");
        // Only the parent folder is made here; the storage folder itself is left to the server,
        // and its existence is checked after the start.
        QVERIFY(QDir().mkpath(server.home() + QStringLiteral("/srv/tarvane")));
        // Every key in the example is passed on, also one the list above does not name, so a new
        // entry in the document is tried against the server without a change here.
        for (const QString &key : keys) {
            QString value = example.readString(section, key, QString());
            if (key == QLatin1String("Storage path") || key == QLatin1String("BackupPath")) {
                QVERIFY2(value.startsWith(u'/'), qPrintable(value)); // an absolute folder of the site's
                value = key == QLatin1String("BackupPath") ? backups : storage;
            }
            server.setIniValue(section, key, value);
        }
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QVERIFY(QFileInfo(storage).isDir());
        WireClient first;
        QString error;
        // Logs in with the user name and password of the example, not through the harness's own
        // login, since the first user must come from the documented section.
        QVERIFY(first.connect(server.tcpPort()));
        QVERIFY2(first.login(example.readString(section, QStringLiteral("User name"), QString()),
                             example.readString(section, QStringLiteral("Password"), QString()), &error),
                 qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(server.logText().contains(QLatin1String("Daily backup done")), 60000);
        // The monthly file can only appear in the moved folder if the example itself turns backups
        // on and its BackupPath was used.
        QVERIFY(QFile::exists(backups + u'/' + QDate::currentDate().toString(QStringLiteral("yyyyMM")) + QStringLiteral(".bak")));
    }

    // The guide's "backup now" and its restore, their commands read from the guide (the Arabic
    // guide holds the same ones): on a day already backed up, a second set of the month and the
    // day's zip made anew; after later changes, the set restored and the zip unpacked bring the
    // archive and the stored files back to that moment.
    void guideBackupNowAndRestore_data() { engines_data(); }
    void guideBackupNowAndRestore()
    {
        QFETCH(bool, postgres);
        if (postgres && !ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        const QList<QStringList> blocks = guideBackupBlocks(QStringLiteral("en"));
        // The rest of the test takes the blocks by position, the first for the backup and the
        // second for the restore, so a further shell block in that section must fail here first.
        QCOMPARE(blocks.size(), 2);
        QCOMPARE(guideBackupBlocks(QStringLiteral("ar")), blocks);
        ServerHarness server(postgres ? ServerHarness::PostgreSQL : ServerHarness::SQLite);
        const QString backups = server.home() + QStringLiteral("/backups");
        server.setIniValue(QStringLiteral("NewArchive"), QStringLiteral("DoBackup"), QStringLiteral("True"));
        server.setIniValue(QStringLiteral("NewArchive"), QStringLiteral("BackupPath"), backups);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        // The start's own backup must be finished before the guide's command runs, because the
        // test expects that command to write set 2.
        QTRY_VERIFY_WITH_TIMEOUT(server.logText().contains(QLatin1String("Daily backup done")), 60000);

        // The day's work after the day's backup: a class and a stored document.
        const QByteArray plain(20000, 'w');
        {
            WireClient c;
            QString error;
            QVERIFY2(server.connectClient(c, false, &error), qPrintable(error));
            // The doubled quote is SQL's way to write one quote inside a string, so the stored
            // name is: the day's work.
            const CallResult r = c.call(QStringLiteral("TdocAdmin.Exec"),
                                        {Value::string(url(QStringLiteral("Insert Into Classes (Class_id, Class_name) "
                                                                          "Values (4242, 'the day''s work')")))});
            QVERIFY(r.ok() && r.result.toBool());
            auto stream = packedStream(plain);
            // The stream carries the packed content, while the size and CRC arguments describe the
            // plain bytes. A result above 0 is the new document's number.
            const CallResult added = c.call(QStringLiteral("TdocAdmin.DocAddNew"),
                                            {Value::string(QStringLiteral("work.txt")), Value::string(QString()),
                                             Value::currency(Currency{}), Value::int32(1), Value::int32(int(plain.size())),
                                             Value::int32(plainCrc(plain)), Value::int32(0), Value::stream(stream),
                                             Value::callback([](const QJsonValue &) {})});
            QVERIFY2(added.ok() && added.result.toInt32() > 0, qPrintable(c.errorMessage()));
        }
        // The pattern is 32 question marks, so it picks files whose names have exactly 32
        // characters, as the stored documents have, and passes over anything else in the folder.
        const auto storedFiles = [&server] {
            return QDir(server.storagePath()).entryList({QStringLiteral("????????????????????????????????")}, QDir::Files);
        };
        const QStringList stored = storedFiles();
        QCOMPARE(stored.size(), 1);

        // Runs one line of the guide: the server program's arguments with this archive's
        // folders for the guide's, and unzip; the service manager's lines are the harness's.
        QString bak, zip, set;
        // Shared by the two lambdas below: run leaves the output of its last command here, and
        // runBlock searches it for the set number and the paths.
        QString out;
        // Returns the command's exit code, or -1 for a line that names neither program, so that an
        // unknown command in the guide fails the test and is not passed over.
        const auto run = [&](const QString &line) -> int {
            QString l = line;
            // These are the guide's example paths, letter for letter. Should the guide change
            // them, the replacement finds nothing and the command runs on a path that does not
            // belong to this test. On the first block bak, zip and set are still empty, as that
            // block is what supplies them.
            l.replace(QLatin1String("/var/backups/tarvane/202612.bak"), bak);
            l.replace(QLatin1String("/var/backups/tarvane/20261217.Zip"), zip);
            l.replace(QLatin1String("/srv/tarvane/Tarvane"), server.storagePath());
            l.replace(QRegularExpression(QStringLiteral("--set \\d+")), QStringLiteral("--set ") + set);
            // Words are split at spaces with no regard to quotes, so the folders put in above must
            // not contain spaces.
            QStringList words = l.split(u' ', Qt::SkipEmptyParts);
            const qsizetype program = words.indexOf(QStringLiteral("TarvaneServer"));
            // Words before the program's name, such as a sudo prefix, are dropped; what follows is
            // handed to the harness, which runs the server program on this test's home.
            if (program >= 0)
                return server.runCommand(words.mid(program + 1), &out);
            const qsizetype unzip = words.indexOf(QStringLiteral("unzip"));
            if (unzip < 0)
                return -1;
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(QStringLiteral("unzip"), words.mid(unzip + 1));
            p.waitForFinished(60000);
            out = QString::fromUtf8(p.readAll());
            // A crashed unzip also gives -1, so it cannot be mistaken for exit code 0.
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        const auto runBlock = [&](const QStringList &lines) {
            for (const QString &line : lines) {
                // Stop and start keep their place among the commands: the backup and the restore
                // both refuse to run while the server is up, so a guide that forgot the stop would
                // fail here.
                if (line.contains(QLatin1String("systemctl stop"))) {
                    server.stop();
                } else if (line.contains(QLatin1String("systemctl start"))) {
                    QVERIFY2(server.start(), qPrintable(server.errorText()));
                } else {
                    QCOMPARE(run(line), 0);
                    QVERIFY2(errorLines(out).isEmpty(), qPrintable(out));
                    // What the backup reports becomes the input of the restore: the set number and
                    // both paths are kept from the first block and put into the lines of the
                    // second. A line that reports nothing leaves the values as they are.
                    const auto made = QRegularExpression(QStringLiteral("Backup set (\\d+) written to (\\S+)")).match(out);
                    if (made.hasMatch()) {
                        set = made.captured(1);
                        bak = made.captured(2);
                    }
                    const auto zipped = QRegularExpression(QStringLiteral("Storage folder zipped into (\\S+)")).match(out);
                    if (zipped.hasMatch())
                        zip = zipped.captured(1);
                }
            }
        };

        runBlock(blocks.at(0));
        // Today's second set, beside the start's; the zip holds the day's document.
        QCOMPARE(set, QStringLiteral("2"));
        // The set must have gone to the folder from the ini, not to some default place; both sides
        // are made absolute so that only the location counts.
        QCOMPARE(QFileInfo(bak).absolutePath(), QFileInfo(backups).absoluteFilePath());
        QCOMPARE(QFileInfo(zip).fileName(), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".Zip"));

        // Later changes, then the restore: the class made after the backup goes, the day's
        // class stays, and the stored file deleted since comes back from the zip.
        {
            WireClient c;
            QString error;
            QVERIFY2(server.connectClient(c, false, &error), qPrintable(error));
            const CallResult r = c.call(QStringLiteral("TdocAdmin.Exec"),
                                        {Value::string(url(QStringLiteral("Insert Into Classes (Class_id, Class_name) "
                                                                          "Values (4343, 'after the backup')")))});
            QVERIFY(r.ok() && r.result.toBool());
        }
        // With the file gone from the storage folder, only the unzip line of the guide can bring
        // it back, as the database restore does not hold it.
        QVERIFY(QFile::remove(QDir(server.storagePath()).filePath(stored.first())));
        runBlock(blocks.at(1));
        WireClient c;
        QString error;
        QVERIFY2(server.connectClient(c, false, &error), qPrintable(error));
        // 4242 was inserted after the start's backup but before set 2, so finding it shows that
        // set 2 was restored and not set 1.
        QCOMPARE(countClasses(c, 4242), 1);
        QCOMPARE(countClasses(c, 4343), 0);
        QCOMPARE(storedFiles(), stored);
        // The name alone would not prove the content, so the file is read in full. This command,
        // unlike the backup, is allowed while the server runs.
        QCOMPARE(server.runCommand({QStringLiteral("--verify-storage")}, &out), 0);
        QVERIFY2(out.contains(QLatin1String("1 stored files read: 0 damaged, 0 missing")), qPrintable(out));
        // While the server runs the command refuses, naming the stop it needs.
        QCOMPARE(server.runCommand({QStringLiteral("--backup-now")}, &out), 10);
        QVERIFY2(out.contains(QLatin1String("Stop the server")), qPrintable(out));
    }

    // The verify command reads every stored file: a damaged one is named (exit code 12) and
    // refused to the client, a sound archive passes.
    void verifyStorageCommand_data() { engines_data(); }
    void verifyStorageCommand()
    {
        QFETCH(bool, postgres);
        if (postgres && !ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        ServerHarness server(postgres ? ServerHarness::PostgreSQL : ServerHarness::SQLite);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        const QByteArray plain(50000, 'v');
        auto stream = packedStream(plain);
        WireClient c;
        QString error;
        QVERIFY2(server.connectClient(c, false, &error), qPrintable(error));
        const CallResult added = c.call(QStringLiteral("TdocAdmin.DocAddNew"),
                                        {Value::string(QStringLiteral("v.txt")), Value::string(QString()), Value::currency(Currency{}),
                                         Value::int32(1), Value::int32(int(plain.size())),
                                         Value::int32(plainCrc(plain)),
                                         Value::int32(0), Value::stream(stream), Value::callback([](const QJsonValue &) {})});
        QVERIFY2(added.ok() && added.result.toInt32() > 0, qPrintable(c.errorMessage()));
        // Kept because the damage report below must name this very document.
        const int doc = added.result.toInt32();
        QString out;
        QCOMPARE(server.runCommand({QStringLiteral("--verify-storage")}, &out), 0);
        QVERIFY2(out.contains(QLatin1String("1 stored files read: 0 damaged, 0 missing")), qPrintable(out));

        const QStringList stored = QDir(server.storagePath()).entryList({QStringLiteral("????????????????????????????????")}, QDir::Files);
        QCOMPARE(stored.size(), 1);
        // A stored file that no row names is listed (code 13) and left where it is.
        const QString unnamed = QDir::cleanPath(QDir(server.storagePath()).filePath(QStringLiteral("0123456789ABCDEF0123456789ABCDEF")));
        // The copy has sound content and a name of the same length, so the only thing wrong with
        // it is that no row refers to it.
        QVERIFY(QFile::copy(QDir(server.storagePath()).filePath(stored.first()), unnamed));
        QCOMPARE(server.runCommand({QStringLiteral("--verify-storage")}, &out), 13);
        // The full path and the newline after it are part of the check, so the line must end with
        // the file's name.
        QVERIFY2(out.contains(QStringLiteral("UNNAMED ") + unnamed + u'\n'), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("0 damaged, 0 missing; 0 older rows whose unchecked CRC differs; 1 files no row names.")),
                 qPrintable(out));
        // Removed again so that the next run has only the damaged file to report and its exit code
        // has a single cause.
        QVERIFY(QFile::remove(unnamed));
        {
            // Three bytes in the middle are overwritten and the length stays the same, so a check
            // of the size alone would not notice. The block closes the file before the command
            // reads it.
            QFile f(QDir(server.storagePath()).filePath(stored.first()));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(f.size() / 2));
            f.write("rot");
        }
        QCOMPARE(server.runCommand({QStringLiteral("--verify-storage")}, &out), 12);
        QVERIFY2(out.contains(QStringLiteral("DAMAGED document %1 version 0").arg(doc)), qPrintable(out));
        const CallResult refused = c.call(QStringLiteral("TdocAdmin.DocCopyOutForPreview"),
                                          {Value::int32(1), Value::int32(doc), Value::int32(0), Value::string(QString()), Value()});
        // The call itself succeeds but carries no stream; the reason is fetched separately through
        // the error message, which tells the user what to do.
        QVERIFY(refused.ok() && !refused.result.device());
        QCOMPARE(c.errorMessage(), QStringLiteral("The stored file of this document is damaged; restore it from a backup"));
        QVERIFY(server.logText().contains(QStringLiteral("Damaged stored file")));
    }

    void postgresLoginWithoutCreateRole()
    {
        if (!ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        // Roles belong to the whole PostgreSQL server, not to one database, so ten random hex
        // digits keep this login apart from one left by another run. They need no quoting in the
        // statements below.
        const QString login = QStringLiteral("tv_createdb_") + QUuid::createUuid().toString(QUuid::Id128).left(10);
        QString error;
        // The login may create databases but not roles, which leaves exactly one privilege missing
        // for the message to name.
        QVERIFY2(pgAdmin(QStringLiteral("CREATE ROLE %1 LOGIN CREATEDB").arg(login), &error), qPrintable(error));
        {
            // The harness lives in this block so that the server has ended before the role is
            // dropped; PostgreSQL refuses to drop a role that still owns a database.
            ServerHarness server(ServerHarness::PostgreSQL);
            server.setPgLogin(login);
            QVERIFY(!server.start());
            QCOMPARE(server.exitCode(), 7);
            const QStringList lines = errorLines(server.processOutput());
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains(QStringLiteral("lacks the privilege CREATEROLE")), qPrintable(lines.first()));
            QString count;
            // The count comes back through pgAdmin's error parameter as text, hence the comparison
            // with "0". The database name is looked up in lower case.
            QVERIFY(pgAdmin(QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = '%1'")
                                .arg(server.archiveName().toLower()),
                            &count));
            QCOMPARE(count, QStringLiteral("0")); // nothing was created

            QVERIFY2(pgAdmin(QStringLiteral("ALTER ROLE %1 CREATEROLE").arg(login), &error), qPrintable(error));
            // The same harness and ini are used once more, so the failed attempt must not have
            // left anything that blocks the creation after the privilege is granted.
            QVERIFY2(server.start(), qPrintable(server.errorText()));
            WireClient c;
            QVERIFY2(server.connectClient(c, false, &error), qPrintable(error));
            QCOMPARE(countClasses(c, 4242), 0);
        }
        pgAdmin(QStringLiteral("DROP ROLE IF EXISTS %1").arg(login));
    }

    // The archive (its password hashes included), its backups and the log are for the server's
    // user and group alone, also when an administrator runs the guide's "--backup-now" under his
    // own umask of 022; files an older version left open are narrowed at the next start.
    void serverFilesAreClosedToOthers()
    {
        // The umask belongs to the process and is inherited by the programs it starts, so the
        // server and its command run under 022, which by itself would let everybody read new
        // files. The previous value is returned by the call and kept.
        const mode_t callerUmask = ::umask(022);
        // A failed check returns from the test at once, so the umask is put back by a guard and
        // not by a last line that might never be reached.
        const auto restoreUmask = qScopeGuard([callerUmask] { ::umask(callerUmask); });
        ServerHarness server;
        const QString backups = server.home() + QStringLiteral("/backups");
        server.setIniValue(QStringLiteral("NewArchive"), QStringLiteral("BackupPath"), backups);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        // The backup command refuses while the server runs; the start was needed first to create
        // the archive and the log.
        server.stop();
        QString out;
        QCOMPARE(server.runCommand({QStringLiteral("--backup-now")}, &out), 0);
        const QString bak = QRegularExpression(QStringLiteral("Backup set \\d+ written to (\\S+)")).match(out).captured(1);
        const QString zip = QRegularExpression(QStringLiteral("Storage folder zipped into (\\S+)")).match(out).captured(1);
        // captured(1) is empty when the pattern did not match, so this line catches a changed
        // message before empty paths reach the checks below.
        QVERIFY2(!bak.isEmpty() && !zip.isEmpty(), qPrintable(out));
        // The archive's file is taken from the ini as the server left it; a relative entry is
        // resolved against the server's home, not against the test's current folder.
        QString archive = IniFile(server.iniFile()).readString(QStringLiteral("Connection"), QStringLiteral("Data source"));
        if (QDir::isRelativePath(archive))
            archive = QDir(server.home()).filePath(archive);
        const QString log = QDir(server.home()).filePath(QStringLiteral("TarvaneServer.LOG"));
        // What others may do with a path: nothing at all, and the group only read.
        const auto openToOthers = [](const QString &path) {
            struct stat st = {};
            // The mask 027 holds the group's write bit and all bits of others. 0640 and 0750 give
            // 0 and pass; 0644 leaves 04 and 0660 leaves 020, and both fail. A path that cannot be
            // read gives -1.
            return ::stat(QFile::encodeName(path).constData(), &st) != 0 ? -1 : int(st.st_mode & 027);
        };
        // Demanding exactly 0 also rejects the -1 of a missing file, so each of these must exist.
        // The mode is printed in octal on failure.
        for (const QString &path : {bak, zip, backups, archive, log})
            QVERIFY2(openToOthers(path) == 0, qPrintable(QStringLiteral("%1: %2").arg(path).arg(openToOthers(path), 0, 8)));
        // These two are SQLite's side files, which it normally removes when the last connection
        // closes; here -1 for a missing file is therefore accepted, but an open one is not.
        for (const QString &path : {archive + QStringLiteral("-wal"), archive + QStringLiteral("-shm")})
            QVERIFY2(openToOthers(path) <= 0, qPrintable(path));

        // Sets both files to 0644, readable by everybody, as the state the next start has to
        // correct. Setting permissions on an existing file is not affected by the umask.
        for (const QString &path : {archive, log})
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        for (const QString &path : {archive, log})
            QVERIFY2(openToOthers(path) == 0, qPrintable(path));
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so its generated
// meta-object code must be included below, after the class.
QTEST_MAIN(TestE2EService)
#include "tst_e2e_service.moc"
