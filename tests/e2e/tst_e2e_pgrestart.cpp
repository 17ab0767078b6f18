// The real server program on a PostgreSQL cluster of the test's own, which the test restarts
// (a fast shutdown and start, as an administrator's restart or a fail-over does) and stops under
// writing sessions: a write the restart cuts answers the restart text, never the driver's (which
// goes to the log), and while the database is down the log stays readable, each repeated error
// written once with its count. Skipped without TARVANE_TEST_PG (whose tools it shares).
#include "appserver/codings.h"
#include "core/dates.h"
#include "e2e/backuprerun.h"
#include "e2e/serverharness.h"
#include "e2e/uploadcontent.h"
#include "e2e/wireclient.h"
#include "support/testtime.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace {

const QString kRestarted = QStringLiteral("The archive database was restarted; please repeat the last action.");
const QString kUnreachable = QStringLiteral("The archive database cannot be reached; please try again later.");

// A PostgreSQL cluster of this test alone (scripts/pg-test-server.sh), so restarting it cuts no
// other test's sessions.
class OwnCluster
{
public:
    bool start()
    {
        // As root the cluster runs as the postgres user, who must reach its folder.
        if (!m_dir.isValid()
            || !QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                        | QFileDevice::ReadOther | QFileDevice::ExeOther))
            return false;
        QProcess p;
        p.start(QStringLiteral("bash"), {QStringLiteral(TARVANE_PG_SCRIPT), QStringLiteral("start"), path()});
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            return false;
        m_hostPort = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        m_started = !m_hostPort.isEmpty();
        return m_started;
    }
    ~OwnCluster()
    {
        if (m_started)
            run("stop");
    }
    // Blocking; safe on any thread.
    bool run(const char *command) const
    {
        const QByteArray line = QByteArray("bash '") + TARVANE_PG_SCRIPT + "' " + command + " '" + path().toUtf8()
                                + "' >/dev/null 2>&1";
        return std::system(line.constData()) == 0;
    }
    QString hostPort() const { return m_hostPort; }

private:
    QString path() const { return m_dir.filePath(QStringLiteral("pg")); }

    QTemporaryDir m_dir{QStringLiteral("/tmp/tarvane-pgrestart-XXXXXX")};
    QString m_hostPort;
    bool m_started = false;
};

// A document's content, packed once.
struct Content
{
    explicit Content(const QByteArray &plain) : packed(packedContent(plain)), size(plain.size()), crc(plainCrc(plain)) {}
    QByteArray packed;
    qsizetype size;
    int crc;
};

CallResult upload(WireClient &c, const Content &content, const QString &name)
{
    auto stream = std::make_shared<QBuffer>();
    stream->setData(content.packed);
    stream->open(QIODevice::ReadOnly);
    return c.call(QStringLiteral("DocAddNew"),
                  {Value::string(name), Value::string(QStringLiteral("C:/e2e/")), Value::currency(Currency{}),
                   Value::int32(1), Value::int32(qint32(content.size)), Value::int32(content.crc), Value::int32(0),
                   Value::stream(stream), Value::callback([](const QJsonValue &) {})});
}

CallResult checkIn(WireClient &c, int doc, const Content &content)
{
    auto stream = std::make_shared<QBuffer>();
    stream->setData(content.packed);
    stream->open(QIODevice::ReadOnly);
    return c.call(QStringLiteral("DocCheckIn"),
                  {Value::currency(Currency{}), Value::int32(1), Value::int32(doc), Value::int32(content.crc),
                   Value::int32(qint32(content.size)), Value::int32(0), Value::stream(stream), Value::string(QString()),
                   Value::callback([](const QJsonValue &) {})});
}

int folderAdd(WireClient &c, const QString &name)
{
    return c.integer(QStringLiteral("FolderAdd"),
                     {Value::int32(1), Value::string(name), Value::string(QString()), Value::int32(0)});
}

// Content that does not compress, so decoding it keeps the upload between its call's start and
// its writing transaction for a while.
QByteArray noise(qsizetype size, quint32 seed = 42)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

} // namespace

class TestE2EPgRestart : public QObject
{
    Q_OBJECT
    std::unique_ptr<OwnCluster> m_cluster;
    std::unique_ptr<ServerHarness> m_server;
    QByteArray m_sharedPg;

    // Statements run on the archive (of server, by default the shared one) as the cluster's
    // superuser.
    bool archiveSql(const QStringList &statements, const ServerHarness *server = nullptr)
    {
        bool ok = true;
        {
            const QString hostPort = m_cluster->hostPort();
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pgrestart-superuser"));
            db.setHostName(hostPort.section(u':', 0, 0));
            db.setPort(hostPort.section(u':', 1).toInt());
            db.setUserName(QStringLiteral("postgres"));
            db.setDatabaseName((server ? server : m_server.get())->archiveName().toLower());
            ok = db.open();
            for (const QString &sql : statements) {
                QSqlQuery q(db);
                if (ok && !q.exec(sql)) {
                    qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
                    ok = false;
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pgrestart-superuser"));
        return ok;
    }

private slots:
    void initTestCase()
    {
        if (!ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        m_cluster = std::make_unique<OwnCluster>();
        QVERIFY(m_cluster->start());
        m_sharedPg = qgetenv("TARVANE_TEST_PG");
        qputenv("TARVANE_TEST_PG", m_cluster->hostPort().toUtf8());
        m_server = std::make_unique<ServerHarness>(ServerHarness::PostgreSQL);
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
    }

    void cleanupTestCase()
    {
        if (m_cluster)
            m_cluster->run("resume"); // whatever a failed check left stopped
        m_server.reset();
        m_cluster.reset();
        if (!m_sharedPg.isEmpty())
            qputenv("TARVANE_TEST_PG", m_sharedPg);
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && m_server)
            qWarning("%s", qPrintable(m_server->logText().right(6000)));
    }

    void writesCutByARestartSayTheRestart()
    {
        // Three desks write without pause (uploads, check-ins and folders) while the database restarts
        // twice under them: every write that fails says why in the user's words.
        // Each write of a folder's row holds its statement a while, so restarts meet writes in
        // the middle of a statement, not only between them.
        QVERIFY(archiveSql({QStringLiteral("CREATE FUNCTION tarvane.e2e_slow() RETURNS trigger LANGUAGE plpgsql AS "
                                           "$$BEGIN PERFORM pg_sleep(0.2); RETURN NEW; END$$"),
                            QStringLiteral("CREATE TRIGGER e2e_slow BEFORE INSERT OR UPDATE ON tarvane.folders "
                                           "FOR EACH ROW EXECUTE FUNCTION tarvane.e2e_slow()")}));
        const Content content(noise(4 << 20));
        // Versions to check in: each differs from the ones before (an unchanged file is refused).
        std::vector<Content> versions;
        for (quint32 v = 0; v < 12; ++v)
            versions.emplace_back(noise(4 << 20, 100 + v));
        std::atomic<bool> done{false};
        auto desk = [&](int n) {
            QStringList texts;
            WireClient c;
            QString error;
            if (!m_server->connectClient(c, n == 1, &error)) {
                texts << QStringLiteral("connect: ") + error;
                return texts;
            }
            int doc = 0;
            size_t version = 0;
            for (int i = 0; !done; ++i) {
                const QString name = QStringLiteral("d%1-%2").arg(n).arg(i);
                QString text;
                if (i % 4 == 3) {
                    if (folderAdd(c, name) <= 0)
                        text = c.errorMessage();
                } else if (i % 4 == 1 && doc > 0) {
                    // A desk's own document gets its next version (a new document once all went in).
                    const CallResult r = checkIn(c, doc, versions[version++ % versions.size()]);
                    if (version % versions.size() == 0)
                        doc = 0;
                    if (!r.ok())
                        text = QStringLiteral("call error: ") + r.error.message;
                    else if (!r.result.toBool())
                        text = c.errorMessage();
                } else {
                    const CallResult r = upload(c, content, name + QStringLiteral(".bin"));
                    if (!r.ok())
                        text = QStringLiteral("call error: ") + r.error.message;
                    else if (r.result.toInt32() <= 0)
                        text = c.errorMessage();
                    else if (doc == 0)
                        doc = r.result.toInt32();
                }
                if (!text.isNull())
                    texts << text;
            }
            return texts;
        };
        // Threads of the test's own, ended before it returns (their clients' TLS state with them).
        QStringList failures;
        std::mutex failuresLock;
        std::vector<std::thread> desks;
        for (int n = 0; n < 3; ++n)
            desks.emplace_back([&, n] {
                const QStringList texts = desk(n);
                std::lock_guard lock(failuresLock);
                failures += texts;
            });
        bool restarted = true;
        for (int i = 0; i < 3 && restarted; ++i) {
            QTest::qWait(1500); // the desks are busy writing (and the program's output is read)
            restarted = m_cluster->run("restart");
        }
        QTest::qWait(1500);
        done = true;
        for (std::thread &t : desks)
            t.join();
        QVERIFY(restarted);
        QVERIFY2(!failures.isEmpty(), "no write met a restart");
        for (const QString &text : std::as_const(failures))
            QVERIFY2(text == kRestarted || text == kUnreachable, qPrintable(text));

        // The sessions write again without a new login.
        WireClient c;
        QString error;
        QVERIFY2(m_server->connectClient(c, false, &error), qPrintable(error));
        QVERIFY2(upload(c, content, QStringLiteral("after.bin")).result.toInt32() > 0, qPrintable(c.errorMessage()));
    }

    void writesCutInTheMiddleSayTheRestart_data()
    {
        QTest::addColumn<bool>("checkIn");
        QTest::addColumn<QString>("slowTable"); // where the write waits when the restart comes
        for (bool ci : {false, true}) {
            const char *write = ci ? "check-in" : "upload";
            QTest::addRow("%s, cut in its key's statement", write) << ci << QStringLiteral("id_allocator");
            QTest::addRow("%s, cut in its version row's statement", write) << ci << QStringLiteral("doc_ver");
        }
    }

    void writesCutInTheMiddleSayTheRestart()
    {
        // One write held in one of its statements while the database restarts: an upload and a
        // check-in cut the same way say the same thing.
        QFETCH(bool, checkIn);
        QFETCH(QString, slowTable);
        WireClient c;
        QString error;
        QVERIFY2(m_server->connectClient(c, false, &error), qPrintable(error));
        static quint32 seed = 1000;
        int doc = 0;
        if (checkIn) {
            const CallResult r = upload(c, Content(noise(64 << 10, seed++)), QStringLiteral("cut.bin"));
            QVERIFY2(r.ok() && r.result.toInt32() > 0, qPrintable(c.errorMessage()));
            doc = r.result.toInt32();
        }
        const Content content(noise(64 << 10, seed++));
        QVERIFY(archiveSql({QStringLiteral("CREATE OR REPLACE FUNCTION tarvane.e2e_held() RETURNS trigger LANGUAGE plpgsql AS "
                                           "$$BEGIN PERFORM pg_sleep(3); RETURN NEW; END$$"),
                            QStringLiteral("CREATE TRIGGER e2e_held BEFORE INSERT OR UPDATE ON tarvane.%1 "
                                           "FOR EACH ROW EXECUTE FUNCTION tarvane.e2e_held()").arg(slowTable)}));
        QString text;
        std::thread write([&] {
            const CallResult r = checkIn ? ::checkIn(c, doc, content) : upload(c, content, QStringLiteral("cut.bin"));
            if (!r.ok())
                text = QStringLiteral("call error: ") + r.error.message;
            else if (checkIn ? !r.result.toBool() : r.result.toInt32() <= 0)
                text = c.errorMessage();
            else
                text = QStringLiteral("(stored)");
        });
        QTest::qWait(1000); // the write waits in its held statement
        const bool restarted = m_cluster->run("restart");
        write.join();
        QVERIFY(restarted);
        QVERIFY(archiveSql({QStringLiteral("DROP TRIGGER e2e_held ON tarvane.%1").arg(slowTable)}));
        QCOMPARE(text, kRestarted);
        // The session writes again without a new login.
        QVERIFY2(checkIn ? ::checkIn(c, doc, content).result.toBool() : upload(c, content, QStringLiteral("again.bin")).result.toInt32() > 0,
                 qPrintable(c.errorMessage()));
    }

    void writesMeetingARestartAtTheirStartSayTheRestart_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("upload") << QStringLiteral("upload");
        QTest::newRow("check-in") << QStringLiteral("check-in");
        // As the check-in dialog sends it: its duplicate check, whose answer is only "not a
        // duplicate" when it fails, meets the break first.
        QTest::newRow("check-in after its duplicate check") << QStringLiteral("checked check-in");
    }

    void writesMeetingARestartAtTheirStartSayTheRestart()
    {
        // The session's connection idles while the file travels; the restart closes it and the
        // call's first statement finds the database still shutting down or starting up. Rounds
        // restart at every moment of the write's first half second: each write is stored or says
        // the restart, never that the database cannot be reached.
        QFETCH(QString, write);
        WireClient c;
        QString error;
        QVERIFY2(m_server->connectClient(c, false, &error), qPrintable(error));
        static quint32 seed = 5000;
        const CallResult first = upload(c, Content(noise(64 << 10, seed++)), QStringLiteral("start.bin"));
        QVERIFY2(first.ok() && first.result.toInt32() > 0, qPrintable(c.errorMessage()));
        const int doc = first.result.toInt32();
        QStringList wrong;
        int told = 0;
        for (int round = 0; round < 24; ++round) {
            const Content content(noise(4 << 20, seed++));
            QString text;
            std::thread writer([&] {
                if (write == QLatin1String("checked check-in"))
                    c.call(QStringLiteral("DocExists"), {Value::int32(content.crc), Value::string(QStringLiteral("start")),
                                                         Value::int32(0)});
                const CallResult r = write == QLatin1String("upload") ? upload(c, content, QStringLiteral("start.bin"))
                                                                      : checkIn(c, doc, content);
                if (!r.ok())
                    text = QStringLiteral("call error: ") + r.error.message;
                else if (write == QLatin1String("upload") ? r.result.toInt32() <= 0 : !r.result.toBool())
                    text = c.errorMessage();
            });
            QThread::msleep(ulong(round % 12) * 40);
            const bool restarted = m_cluster->run("restart");
            writer.join();
            QVERIFY(restarted);
            if (!text.isNull() && text != kRestarted)
                wrong << QStringLiteral("%1 ms: %2").arg((round % 12) * 40).arg(text);
            told += text == kRestarted ? 1 : 0;
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
        qInfo("%d of 24 writes met the restart", told);
    }

    void jobsGoOnAfterARestart_data()
    {
        QTest::addColumn<bool>("ranBefore");
        QTest::newRow("lease taken after the restart") << false;
        QTest::newRow("lease holder that ran its jobs before the restart") << true;
    }

    void jobsGoOnAfterARestart()
    {
        // The server holding the archive's jobs lease runs the late redirection and the day's
        // backup on a connection of its own, which a restart breaks as it breaks the sessions':
        // the jobs after the restart run on it made again. Another server holds the lease while
        // this one starts, so this one takes it over at its next try (20 s) and looks at the day
        // first at its check a minute after its start: the restart comes either before the
        // takeover, or after the late redirection ran as the lease holder on that connection.
        // The host looks for the day's backup once a day only, so that first look after the
        // restart stands in for the one at midnight.
        QFETCH(bool, ranBefore);
        ServerHarness server(ServerHarness::PostgreSQL);
        server.setIniValue(QStringLiteral("Workflow"), QStringLiteral("LateRedirectSeconds"), QStringLiteral("1"));
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        WireClient admin;
        QString error;
        QVERIFY2(server.connectClient(admin, false, &error), qPrintable(error));
        // A state whose late assignments go to the administrator, and two treatments in it.
        for (const QString &sql : {QStringLiteral("Insert Into workflow (flow_ID, FlowName) Values (1, 'Incoming')"),
                                   QStringLiteral("Insert Into workflowStates (flow_ID, StateID, State_ID, StateName, "
                                                  "sate_Expire_Action_AssignToUserIDs) Values (1, 3, 3, 'Waiting', '2')")})
            QVERIFY2(admin.exec(sql), qPrintable(sql));
        for (int treatment : {503, 504})
            QVERIFY(server.archiveExec(
                QStringLiteral("Insert Into Doc_TreatmentStore (Treatment_id, Folder_id, Flow_ID, State_ID) "
                               "Values (%1, 1, 1, 3)")
                    .arg(treatment)));
        admin.disconnectFromServer();
        server.stop();
        QVERIFY(archiveSql({QStringLiteral("UPDATE tarvane.server_lease SET holder = 'elsewhere', "
                                           "expires = (extract(epoch from clock_timestamp()) * 1000)::bigint + 15000 "
                                           "WHERE lease_name = 'archive-jobs'")},
                           &server));
        const QDir backups(server.home() + QStringLiteral("/backups"));
        server.setIniValue(QStringLiteral("Backup"), QStringLiteral("DoBackup"), QStringLiteral("True"));
        server.setIniValue(QStringLiteral("Backup"), QStringLiteral("BackupPath"), backups.path());
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        // Its first look at the lease follows the ready line.
        QTRY_VERIFY_WITH_TIMEOUT(server.logText().contains(QStringLiteral("The archive-wide jobs run on another server (elsewhere)")),
                                 scaledMs(10000));

        const auto lookup = [&](const QString &table, const QString &field, const QString &criteria) {
            server.drainOutput(0);
            return admin
                .call(QStringLiteral("DLookup"), {Value::string(encodeArgument(ArgCoding::Scrambled, table)),
                                                  Value::string(encodeArgument(ArgCoding::Scrambled, field)),
                                                  Value::string(encodeArgument(ArgCoding::UrlScrambledCriteria, criteria))})
                .result.toString();
        };
        // A late assignment of the treatment (its id, 0 when refused), which the lease holder's
        // next redirection hands on.
        const auto assignLate = [&](int treatment) {
            const CallResult saved = admin.call(
                QStringLiteral("DocAssignmentSave"),
                {Value::int32(0), Value::int32(0), Value::currency(Currency::fromWhole(treatment)),
                 Value::string(encodeArgument(ArgCoding::UrlScrambled, QStringLiteral("t"))),
                 Value::string(encodeArgument(ArgCoding::UrlScrambled, QStringLiteral("d"))), Value::int32(0),
                 Value::string(QStringLiteral("2")), Value::int32(DaysInc(todayInt(), -1)), Value::boolean(false),
                 Value::boolean(false), Value::int32(0)});
            if (!saved.ok() || !saved.result.toBool()) {
                qWarning("DocAssignmentSave: %s", qPrintable(admin.errorMessage()));
                return 0;
            }
            const int late = saved.out(0).toInt32();
            // On a connection of its own: one kept from before the restart would be broken.
            const bool current = archiveSql(
                {QStringLiteral("UPDATE tarvane.doc_treatmentstore SET current_assignment_id = %1 "
                                "WHERE treatment_id = %2")
                     .arg(late)
                     .arg(treatment)},
                &server);
            return current ? late : 0;
        };
        // The log's lines about one job, for a failure's message.
        const auto logAbout = [&](const QString &job) {
            QStringList lines = server.logText().split(u'\n');
            lines.removeIf([&](const QString &line) { return !line.contains(job, Qt::CaseInsensitive); });
            return lines.join(u'\n');
        };
        // A wait that fails at its time limit (QTRY's would wait twice as long again to report).
        const auto within = [](int ms, const std::function<bool()> &done) {
            QDeadlineTimer deadline(scaledMs(ms));
            while (!done()) {
                if (deadline.hasExpired())
                    return false;
                QTest::qWait(200);
            }
            return true;
        };
        // The lease is taken over within its renewal (20 s), the redirection runs every second.
        const auto handedOn = [&](int treatment, int late) {
            const QString criteria = QStringLiteral("Treatment_id = %1").arg(treatment);
            return within(60000, [&] {
                return lookup(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Current_Assignment_Id"), criteria)
                           .toInt()
                       != late;
            });
        };
        if (ranBefore) {
            QVERIFY2(server.connectClient(admin, false, &error), qPrintable(error));
            const int late = assignLate(503);
            QVERIFY(late > 0);
            QVERIFY2(handedOn(503, late), qPrintable(logAbout(QStringLiteral("redirection"))));
            admin.disconnectFromServer();
            // Its day's check (a minute after its start) has not come yet: the backup runs after the restart.
            QVERIFY2(!server.logText().contains(QStringLiteral("Daily backup done")),
                     "the lease was taken over too late for the restart to come before the day's check");
        }
        QVERIFY(m_cluster->run("restart"));

        QVERIFY2(server.connectClient(admin, false, &error), qPrintable(error));
        const int late = assignLate(504);
        QVERIFY(late > 0);
        // The day's backup runs at the host's first check of the day as the lease holder (a
        // minute after its start), after the restart, and stores its date.
        QVERIFY2(within(120000,
                        [&] {
                            return lookup(QStringLiteral("Settings"), QStringLiteral("Setting_value"),
                                          QStringLiteral("Setting_id = 6"))
                                   == QString::number(todayInt());
                        }),
                 qPrintable(logAbout(QStringLiteral("backup"))));
        QVERIFY(backups.exists(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".Zip")));
        QVERIFY2(!server.logText().contains(QStringLiteral("could not be stored")),
                 qPrintable(logAbout(QStringLiteral("backup"))));
        // The late assignment made after the restart is handed on.
        QVERIFY2(handedOn(504, late), qPrintable(logAbout(QStringLiteral("redirection"))));
    }

    void writeRepeatedInARestartsGapIsStored()
    {
        // The user repeats a write he was told met a restart while the database is still away,
        // between its old server's end and its new one's start: the call waits for it and goes
        // through.
        WireClient c;
        QString error;
        QVERIFY2(m_server->connectClient(c, false, &error), qPrintable(error));
        const Content content(noise(64 << 10, 7000));
        QVERIFY2(upload(c, content, QStringLiteral("before.bin")).result.toInt32() > 0, qPrintable(c.errorMessage()));
        QVERIFY(m_cluster->run("stop"));
        QCOMPARE(upload(c, content, QStringLiteral("told.bin")).result.toInt32(), 0);
        QCOMPARE(c.errorMessage(), kRestarted);
        bool resumed = false;
        std::thread back([&] {
            QThread::msleep(2000);
            resumed = m_cluster->run("resume");
        });
        const CallResult repeated = upload(c, content, QStringLiteral("repeated.bin"));
        back.join();
        QVERIFY(resumed);
        QVERIFY2(repeated.ok() && repeated.result.toInt32() > 0, qPrintable(c.errorMessage()));
    }

    void restartDuringTheBackupsStorageCheck()
    {
        // The database restarted while the day's job checks the stored files, after the zip: the
        // job fails (the next start runs it again), and the run again adds a set whose zip holds
        // what it names.
        ServerHarness server(ServerHarness::PostgreSQL);
        backupRerunAfterFault(server, [&] { return m_cluster->run("restart"); }, true);
    }

    void outageLeavesAReadableLog()
    {
        WireClient c;
        QString error;
        QVERIFY2(m_server->connectClient(c, false, &error), qPrintable(error));
        QVERIFY(m_cluster->run("stop"));
        const qsizetype before = m_server->logText().size();
        constexpr int calls = 300;
        for (int i = 0; i < calls; ++i) {
            const CallResult r = c.call(QStringLiteral("FolderAdd"), {Value::int32(1), Value::string(QStringLiteral("down%1").arg(i)),
                                                                     Value::string(QString()), Value::int32(0)});
            QVERIFY2(r.ok(), qPrintable(r.error.message));
            QCOMPARE(r.result.toInt32(), 0);
            const QString text = c.errorMessage();
            QVERIFY2(text == kUnreachable || (i == 0 && text == kRestarted), qPrintable(QStringLiteral("%1: %2").arg(i).arg(text)));
            QCoreApplication::processEvents(); // the program's output is read, so its pipe never fills
        }
        const QString added = m_server->logText().mid(before);
        const qsizetype lines = added.count(u'\n');
        // Each distinct error once (its next count comes a minute later), not every call's lines.
        QVERIFY2(lines < 40, qPrintable(QStringLiteral("%1 lines for %2 calls:\n%3").arg(lines).arg(calls).arg(added.left(3000))));
        QVERIFY(m_cluster->run("resume"));
        QVERIFY2(folderAdd(c, QStringLiteral("back")) > 0, qPrintable(c.errorMessage()));
        QVERIFY(m_server->isRunning());
    }
};

QTEST_GUILESS_MAIN(TestE2EPgRestart)
#include "tst_e2e_pgrestart.moc"
