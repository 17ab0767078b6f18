// The real server program on the test PostgreSQL server, whose connections to the archive the
// test cuts under logged-in sessions as a restart or fail-over does (the backends end with
// "terminating connection due to administrator command", 57P01, the same FATAL a fast shutdown
// sends), and to which it then refuses connections as a stopped database would: the next call of
// a session works without a new login, a call in flight fails once with the restart text and
// leaves nothing half-written, and while the database refuses connections calls (and logins, on
// the shared login connections) fail at once with a clear text while the server keeps running.
// Only the archive's own database is touched: other tests share the server.
#include "appserver/codings.h"
#include "e2e/serverharness.h"
#include "e2e/wireclient.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <thread>

namespace {

const QString kRestarted = QStringLiteral("The archive database was restarted; please repeat the last action.");
const QString kUnreachable = QStringLiteral("The archive database cannot be reached; please try again later.");

// A superuser connection of the test's own to the server's maintenance database, made on the
// calling thread (Qt's connections belong to the thread that made them).
class Superuser
{
public:
    explicit Superuser(const QString &name) : m_name(name)
    {
        const QString hostPort = qEnvironmentVariable("TARVANE_TEST_PG");
        const qsizetype colon = hostPort.lastIndexOf(u':');
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        db.setHostName(colon < 0 ? hostPort : hostPort.left(colon));
        db.setPort(colon < 0 ? 5432 : hostPort.mid(colon + 1).toInt());
        db.setUserName(QStringLiteral("postgres"));
        db.setDatabaseName(QStringLiteral("postgres"));
        if (!db.open())
            qWarning("superuser connection: %s", qPrintable(db.lastError().text()));
    }
    ~Superuser()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }

    bool exec(const QString &sql, int *answer = nullptr)
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        if (!q.exec(sql)) {
            qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
            return false;
        }
        if (answer)
            *answer = q.next() ? q.value(0).toInt() : 0;
        return true;
    }

    // Ends every connection to the database, as a restart does, and waits until they are gone.
    bool cutConnections(const QString &database)
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        if (!q.exec(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = '%1' AND pid <> pg_backend_pid()")
                        .arg(database.toLower()))) {
            qWarning("pg_stat_activity: %s", qPrintable(q.lastError().text()));
            return false;
        }
        QStringList pids;
        while (q.next())
            pids << q.value(0).toString();
        if (pids.isEmpty())
            return true;
        const QString list = pids.join(u',');
        if (!exec(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM unnest(ARRAY[%1]) AS pid").arg(list)))
            return false;
        for (int i = 0; i < 100; ++i) {
            int left = 0;
            if (!exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid IN (%1)").arg(list), &left))
                return false;
            if (left == 0)
                return true;
            QThread::msleep(50);
        }
        qWarning("connections to %s did not end", qPrintable(database));
        return false;
    }

    bool allowConnections(const QString &database, bool allow)
    {
        return exec(QStringLiteral("ALTER DATABASE \"%1\" WITH ALLOW_CONNECTIONS %2")
                        .arg(database.toLower(), allow ? QStringLiteral("true") : QStringLiteral("false")));
    }

private:
    QString m_name;
};

} // namespace

class TestE2EDbRestart : public QObject
{
    Q_OBJECT
    std::unique_ptr<ServerHarness> m_server;
    std::unique_ptr<Superuser> m_superuser;
    WireClient m_admin;
    WireClient m_web; // a session over HTTP, kept by its token

    QString database() const { return m_server->archiveName(); }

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
        m_superuser = std::make_unique<Superuser>(QStringLiteral("dbrestart-superuser"));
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
        if (m_server && m_superuser)
            m_superuser->allowConnections(database(), true); // whatever a failed check left
        m_server.reset();
        m_superuser.reset();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning("%s", qPrintable(m_server->logText().right(6000)));
    }

    void nextCallAfterRestartWorks()
    {
        QVERIFY(m_superuser->cutConnections(database()));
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
        const QString archive = database();
        std::thread restart([archive] {
            QThread::msleep(1500);
            Superuser(QStringLiteral("dbrestart-cut")).cutConnections(archive);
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
        QVERIFY(m_superuser->allowConnections(database(), false));
        QVERIFY(m_superuser->cutConnections(database()));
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

        QVERIFY(m_superuser->allowConnections(database(), true));
        expectWorking(m_admin, 1);
        expectWorking(m_web, 1);
        QVERIFY2(fresh.login(m_server->adminUser(), m_server->adminPassword(), &error), qPrintable(error));
        expectWorking(fresh, 1);
    }
};

QTEST_GUILESS_MAIN(TestE2EDbRestart)
#include "tst_e2e_dbrestart.moc"
