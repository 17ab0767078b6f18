// The real server program on a PostgreSQL cluster of the test's own, which the test restarts
// and stops under logged-in sessions: the next call of a session works without a new login, a
// call in flight fails once with the restart text and leaves nothing half-written, and while
// the database is down calls (and logins, on the shared login connections) fail at once with a
// clear text while the server keeps running.
#include "appserver/codings.h"
#include "e2e/serverharness.h"
#include "e2e/wireclient.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

namespace {

const QString kRestarted = QStringLiteral("The archive database was restarted; please repeat the last action.");
const QString kUnreachable = QStringLiteral("The archive database cannot be reached; please try again later.");

} // namespace

class TestE2EDbRestart : public QObject
{
    Q_OBJECT
    QTemporaryDir m_cluster;
    bool m_clusterStarted = false;
    std::unique_ptr<ServerHarness> m_server;
    WireClient m_admin;
    WireClient m_web; // a session over HTTP, kept by its token

    bool cluster(const QString &command, QString *output = nullptr)
    {
        QProcess p;
        p.start(QStringLiteral("bash"), {QStringLiteral(TARVANE_SOURCE_DIR "/scripts/pg-test-server.sh"), command,
                                         m_cluster.path() + QStringLiteral("/pg")});
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (output)
            *output = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        if (!ok)
            qWarning("pg-test-server.sh %s: %s", qPrintable(command), p.readAllStandardError().constData());
        return ok;
    }

    static QList<Value> countArgs(const QString &criteria)
    {
        return {Value::string(encodeArgument(ArgCoding::Scrambled, QStringLiteral("Settings"))),
                Value::string(encodeArgument(ArgCoding::UrlScrambledCriteria, criteria))};
    }

    // Calls that reach the database: a client statement (prepared on this connection from its
    // second run), the allocator, and a check of the session's rights (the server's own kept
    // statements).
    void expectWorking(WireClient &client, int settingsRows)
    {
        for (int i = 0; i < 2; ++i) {
            const CallResult count = client.call(QStringLiteral("DCount"), countArgs(QStringLiteral("Setting_id = 1")));
            QVERIFY2(count.ok(), qPrintable(count.error.message));
            QVERIFY2(count.result.toInt32() == settingsRows, qPrintable(client.errorMessage()));
            QVERIFY2(client.integer(QStringLiteral("Get_Next_ID"),
                                    {Value::string(encodeArgument(ArgCoding::Scrambled, QStringLiteral("Classes"))),
                                     Value::string(encodeArgument(ArgCoding::Scrambled, QStringLiteral("Class_id"))),
                                     Value::string(encodeArgument(ArgCoding::Scrambled, QString()))})
                         > 0,
                     qPrintable(client.errorMessage()));
        }
        QVERIFY2(client.exec(QStringLiteral("Update Settings Set Setting_name = Setting_name Where Setting_id = 1")),
                 qPrintable(client.errorMessage()));
    }

    int markerRows()
    {
        return m_admin.integer(QStringLiteral("DCount"), countArgs(QStringLiteral("Setting_id = 987654")));
    }

private slots:
    void initTestCase()
    {
        if (!ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        // The cluster runs as the postgres user when the test runs as root: it must reach its folder.
        QFile::setPermissions(m_cluster.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        QString hostPort;
        QVERIFY(cluster(QStringLiteral("start"), &hostPort));
        m_clusterStarted = true;
        qputenv("TARVANE_TEST_PG", hostPort.toUtf8());
        m_server = std::make_unique<ServerHarness>(ServerHarness::PostgreSQL);
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
        QString error;
        QVERIFY2(m_server->connectClient(m_admin, false, &error), qPrintable(error));
        QVERIFY2(m_server->connectClient(m_web, true, &error), qPrintable(error));
        expectWorking(m_admin, 1);
        expectWorking(m_web, 1);
    }

    void cleanupTestCase()
    {
        m_admin.disconnectFromServer();
        m_web.disconnectFromServer();
        m_server.reset();
        if (m_clusterStarted)
            cluster(QStringLiteral("stop"));
    }

    void nextCallAfterRestartWorks()
    {
        QVERIFY(cluster(QStringLiteral("restart")));
        expectWorking(m_admin, 1);
        expectWorking(m_web, 1);
        // The shared login connections were cut as well.
        WireClient fresh;
        QString error;
        QVERIFY2(m_server->connectClient(fresh, false, &error), qPrintable(error));
        expectWorking(fresh, 1);
    }

    void callInFlightFailsOnceAndWritesNothing()
    {
        // The administrator's statements run in one writing transaction: the row written before
        // the sleep must go with the restart, and the archive's write lock with it.
        std::thread restart([this] {
            QThread::msleep(1500);
            cluster(QStringLiteral("restart"));
        });
        const CallResult r = m_admin.call(
            QStringLiteral("TdocAdmin.Exec"),
            {Value::string(encodeArgument(ArgCoding::UrlScrambled,
                                          QStringLiteral("Insert Into Settings (Setting_id, Setting_name, Setting_value) "
                                                         "Values (987654, 'MARKER', 'x'); Select pg_sleep(20)")))});
        restart.join();
        QVERIFY(r.ok());
        QVERIFY(!r.result.toBool());
        QCOMPARE(m_admin.errorMessage(), kRestarted);
        QCOMPARE(markerRows(), 0);
        expectWorking(m_admin, 1);
        expectWorking(m_web, 1);
    }

    void callsWhileDownFailAtOnce()
    {
        QVERIFY(cluster(QStringLiteral("stop")));
        for (WireClient *client : {&m_admin, &m_web}) {
            for (int i = 0; i < 2; ++i) {
                QElapsedTimer t;
                t.start();
                QVERIFY(!client->exec(QStringLiteral("Update Settings Set Setting_name = Setting_name Where Setting_id = 1")));
                const QString text = client->errorMessage();
                QVERIFY2(text == kUnreachable || (i == 0 && text == kRestarted), qPrintable(text));
                QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
            }
        }
        // A login needs the database too: refused with the same text, never a driver's.
        WireClient fresh(m_server->tcpPort());
        QString error;
        QElapsedTimer t;
        t.start();
        QVERIFY(!fresh.login(m_server->adminUser(), m_server->adminPassword(), &error));
        QCOMPARE(fresh.errorMessage(QStringLiteral("TUserSecurity")), kUnreachable);
        QVERIFY(t.elapsed() < 5000);
        QVERIFY(m_server->isRunning());

        QVERIFY(cluster(QStringLiteral("resume")));
        expectWorking(m_admin, 1);
        expectWorking(m_web, 1);
        QVERIFY2(fresh.login(m_server->adminUser(), m_server->adminPassword(), &error), qPrintable(error));
        expectWorking(fresh, 1);
    }
};

QTEST_GUILESS_MAIN(TestE2EDbRestart)
#include "tst_e2e_dbrestart.moc"
