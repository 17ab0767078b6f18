// The client against the real server program: after the server restarts, the next call connects
// again (waiting while the server starts) and the user logs in again through the login dialog; a
// login dialog left open past the server's limit for a login still logs in, in one dialog; and
// the connection messages name the address and say when the port speaks TLS or is no Tarvane
// server at all.
#include "client/datamodule.h"
#include "client/seclogin.h"
#include "client/clienttesthooks.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "e2e/serverharness.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

void writeClientIni(quint16 tcp, bool tls = false, const QString &fingerprint = QString(), quint16 http = 0)
{
    QFile::remove(ConfigFile());
    IniFile ini(ConfigFile());
    ini.writeInteger(QStringLiteral("Connection"), QStringLiteral("Type"), http ? 2 : 1);
    ini.writeInteger(QStringLiteral("Connection"), QStringLiteral("TCP"), http ? 0 : tcp);
    ini.writeInteger(QStringLiteral("Connection"), QStringLiteral("HTTP"), http);
    ini.writeString(QStringLiteral("Connection"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    if (tls) {
        ini.writeString(QStringLiteral("Connection"), QStringLiteral("TLS"), QStringLiteral("1"));
        ini.writeString(QStringLiteral("Connection"), QStringLiteral("Fingerprint"), fingerprint);
    }
}

bool makeCertificate(const QString &dir)
{
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
             "subjectAltName=IP:127.0.0.1", "-keyout", dir + "/server.key", "-out", dir + "/server.pem"});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

} // namespace

class TestE2EReconnect : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    std::unique_ptr<TDM> m_dm;
    int m_loginDialogs = 0;

    std::function<void(QDialog *)> loginAs(const ServerHarness &server)
    {
        return [this, &server](QDialog *d) {
            auto *l = qobject_cast<TSecLogin *>(d);
            if (!l) {
                d->reject();
                return;
            }
            ++m_loginDialogs;
            l->xUserName->setText(server.adminUser());
            l->xPassword->setText(server.adminPassword());
            l->btnOk->click();
        };
    }

private slots:
    void initTestCase()
    {
        qputenv("TARVANE_HOME", m_home.path().toUtf8());
        initProgPaths(QStringLiteral("Tarvane"));
        initUiLibrary();
        m_dm = std::make_unique<TDM>();
        m_dm->Conn->ConnectTimeoutMs = 5000;
    }

    void cleanup()
    {
        m_dm->freeProxies();
        m_dm->Conn->Close();
        m_dm->Conn->RestartWaitMs = 60000;
        m_loginDialogs = 0;
    }

    void cleanupTestCase() { m_dm.reset(); }

    void reconnectAfterServerRestart()
    {
        ServerHarness server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        server.setPorts(server.tcpPort(), server.httpPort()); // the restart comes back on them
        writeClientIni(server.tcpPort());
        m_dm->Conn->RestartWaitMs = 300; // a server that stays away is reported soon
        DialogScript script;
        script.other = loginAs(server);
        script.install();
        QVERIFY(m_dm->ServerConnect());
        QVERIFY(AppLogin());
        QCOMPARE(m_loginDialogs, 1);
        const int date = docAdmin->Get_ServerDate(); // needs a logged-in session
        QVERIFY(date > 20000000);

        server.stop();
        // While the server is away the call fails with a reason, and the client keeps trying.
        QTest::qWait(300); // the client stays idle a while: idle time is the scenario
        QVERIFY_THROWS_EXCEPTION(AppError, docAdmin->Get_ServerDate());
        QVERIFY_THROWS_EXCEPTION(AppError, docAdmin->Get_ServerDate());
        QVERIFY2(server.start(), qPrintable(server.errorText()));

        // The next call opens a new session, asks for the login again and then runs.
        QCOMPARE(docAdmin->Get_ServerDate(), date);
        QCOMPARE(m_loginDialogs, 2);
        QVERIFY(m_dm->Conn->Connected());
        QVERIFY2(script.messages.isEmpty(), qPrintable(script.messages.join(u'\n')));

        // A restart while the client is idle: the dead connection is noticed before sending.
        server.stop();
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QTest::qWait(300); // idle time in which the client notices the dead connection on its own
        QCOMPARE(docAdmin->Get_ServerDate(), date);
        QCOMPARE(m_loginDialogs, 3);
        QVERIFY2(script.messages.isEmpty(), qPrintable(script.messages.join(u'\n')));
    }

    // A call that meets the server while it restarts waits until it serves, then the user
    // logs in again and the call runs; no message.
    void callWaitsForARestartingServer()
    {
        ServerHarness server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        server.setPorts(server.tcpPort(), server.httpPort());
        writeClientIni(server.tcpPort());
        DialogScript script;
        script.other = loginAs(server);
        script.install();
        QVERIFY(m_dm->ServerConnect());
        QVERIFY(AppLogin());
        const int date = docAdmin->Get_ServerDate();
        server.stop();
        QVERIFY(server.launch()); // starting: it takes no connection yet
        QCOMPARE(docAdmin->Get_ServerDate(), date);
        QCOMPARE(m_loginDialogs, 2);
        QVERIFY2(script.messages.isEmpty(), qPrintable(script.messages.join(u'\n')));
        QVERIFY2(server.waitUntilServing(), qPrintable(server.errorText()));
    }

    // The user takes longer at the login dialog than the server gives a connection without a
    // login: what he typed logs him in over a new connection, in the one dialog, without a
    // message.
    void loginDialogLeftOpenPastTheLimit_data()
    {
        QTest::addColumn<bool>("http");
        QTest::newRow("TCP") << false;
        QTest::newRow("HTTP") << true;
    }
    void loginDialogLeftOpenPastTheLimit()
    {
        QFETCH(bool, http);
        ServerHarness server;
        server.setIniValue(QStringLiteral("Limits"), QStringLiteral("LoginTimeout"), QStringLiteral("1000"));
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        writeClientIni(server.tcpPort(), false, QString(), http ? server.httpPort() : 0);
        DialogScript script;
        const auto answer = loginAs(server);
        script.other = [&](QDialog *d) {
            // The user reads, thinks, fetches his password: longer than the server's limit.
            QTRY_VERIFY_WITH_TIMEOUT(server.logText().contains(QLatin1String("has not logged in after")), 10000);
            QTest::qWait(300); // the ended connection reaches the client
            answer(d);
        };
        script.install();
        QVERIFY(m_dm->ServerConnect());
        QVERIFY(!docAdmin->GetVersion().isEmpty());
        QVERIFY(AppLogin());
        QCOMPARE(m_loginDialogs, 1);
        QVERIFY2(script.messages.isEmpty(), qPrintable(script.messages.join(u'\n')));
        QVERIFY(docAdmin->Get_ServerDate() > 20000000);
    }

    // The message keeps its first line and names the address after the line break; a plain
    // client at a TLS server, and a port held by another program, are told apart.
    void connectionMessages_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("reason");
        QTest::newRow("nothing listens") << "down" << "";
        QTest::newRow("another program") << "other" << "does not answer as a Tarvane server";
        QTest::newRow("TLS server, plain client") << "tls" << "uses TLS";
    }
    void connectionMessages()
    {
        QFETCH(QString, what);
        QFETCH(QString, reason);
        std::unique_ptr<ServerHarness> server;
        QTcpServer other;
        QTemporaryDir certs;
        quint16 port = 0;
        if (what == QLatin1String("down")) {
            port = ServerHarness::freePort();
        } else if (what == QLatin1String("other")) {
            QVERIFY(other.listen(QHostAddress::LocalHost));
            connect(&other, &QTcpServer::newConnection, &other, [&other] {
                QTcpSocket *s = other.nextPendingConnection();
                s->write("SSH-2.0-OpenSSH_9.2\r\n");
                s->flush();
                s->disconnectFromHost();
            });
            port = other.serverPort();
        } else {
            QVERIFY(makeCertificate(certs.path()));
            server = std::make_unique<ServerHarness>();
            server->setIniValue(QStringLiteral("TLS"), QStringLiteral("Certificate"), certs.path() + "/server.pem");
            server->setIniValue(QStringLiteral("TLS"), QStringLiteral("Key"), certs.path() + "/server.key");
            server->setHttpEnabled(false);
            QVERIFY2(server->start(), qPrintable(server->errorText()));
            port = server->tcpPort();
        }
        writeClientIni(port);
        DialogScript script;
        script.install();
        QVERIFY(!m_dm->ServerConnect());
        QCOMPARE(script.messages.size(), 1);
        const QString text = script.messages.first();
        const QString head = QStringLiteral("Can't connect to Tarvane server due to the following error:\r\n127.0.0.1:%1: ")
                                 .arg(port);
        QVERIFY2(text.startsWith(head), qPrintable(text));
        if (!reason.isEmpty())
            QVERIFY2(text.contains(reason), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("malformed")), qPrintable(text));
    }
};

QTEST_MAIN(TestE2EReconnect)
#include "tst_e2e_reconnect.moc"
