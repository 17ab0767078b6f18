// Sessions over the real server program. HTTP sessions that outlive their server: the login is
// kept in the archive under the token's hash, another server (or the same one after a restart)
// takes the token over, what only the lost server held is answered with "please repeat" in the
// server's language (also by a server the client comes back to after another served it), and a
// starting server never ends a live token. A login gets a token of its own; floods of requests
// without a token and logins arriving together never keep users out; a kept-alive connection
// of an ended session stays open for other sessions' requests.
#include "e2e/httprequest.h"
#include "e2e/nginxproxy.h"
#include "e2e/serverharness.h"
#include "e2e/uploadcontent.h"
#include "e2e/wireclient.h"
#include "support/testtime.h"

#include "appserver/codings.h"
#include "appserver/session.h"
#include "core/language.h"
#include "db/dbconfig.h"
#include "core/inifile.h"
#include "db/tx11adoconnection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace {

using Reply = HttpReply;

// Requests on one kept-alive connection, as a proxy sends those of many clients.
class KeptAliveConnection
{
public:
    explicit KeptAliveConnection(quint16 port) { m_socket.connectToHost(QStringLiteral("127.0.0.1"), port); }
    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Waits (bounded) for the server to close the connection.
    bool waitForClose(int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (isOpen() && t.elapsed() < timeoutMs)
            m_socket.waitForReadyRead(100);
        return !isOpen();
    }

    Reply send(const QByteArray &path, const QString &token, const QJsonArray &args = {})
    {
        if (!m_socket.waitForConnected(scaledMs(5000)))
            return {};
        m_socket.write(httpPost(path, token, args, false));
        QByteArray answer;
        qsizetype split = -1;
        qsizetype length = -1;
        while (isOpen() && (split < 0 || answer.size() < split + 4 + length) && m_socket.waitForReadyRead(scaledMs(30000))) {
            answer += m_socket.readAll();
            split = answer.indexOf("\r\n\r\n");
            for (const QByteArray &line : answer.left(split).split('\n'))
                if (split >= 0 && line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
        }
        return httpReplyOf(answer);
    }

private:
    QTcpSocket m_socket;
};

Reply call(quint16 port, const QString &token, const char *method, const QJsonArray &args = {})
{
    return httpRequest(port, QByteArray("/datasnap/rest/") + method, token, args);
}

QJsonArray loginArgs(const ServerHarness &server)
{
    return {encodeArgument(ArgCoding::UrlScrambled, server.adminUser()),
            encodeArgument(ArgCoding::UrlScrambled, server.adminPassword())};
}

} // namespace

class TestE2eSessions : public QObject
{
    Q_OBJECT
public:
    explicit TestE2eSessions(ServerHarness::Engine engine) : m_engine(engine) {}

private slots:
    void restartTakesTheTokenOver();
    void twoServersShareSessions();
    void returnedSessionAsksToRepeat();
    void sessionLeftForAnotherServerEnds();
    void slowUploadKeepsItsSessionAcrossTheIdleCheck();
    void keptAliveConnectionOfAnEndedSession();
    void logoutsBesideWritesBehindNginx();
    void loginGetsANewToken();
    void requestOfTheOldTokenRefusedWhenItRuns();
    void startingServerNeverEndsAToken();
    void tokenlessFloodLeavesRoomForLogins();
    void simultaneousLoginsOnOneCore();

private:
    // A logged-in session's token; empty on failure.
    QString logIn(const ServerHarness &server)
    {
        const Reply opened = httpRequest(server.httpPort(), "/datasnap/session", QString());
        const QString token = opened.body.value(QStringLiteral("session")).toString();
        const Reply login = call(server.httpPort(), token, "TUserSecurity/Login_User", loginArgs(server));
        return login.status == 200 && login.body.value(QStringLiteral("result")).toBool() ? login.token : QString();
    }
    // A list read in packets: its instance number, -1 when it did not open.
    static int openList(quint16 port, const QString &token)
    {
        const Reply r = call(port, token, "TdocAdmin/Provider_OpenPaged", {QStringLiteral("Folders"), QString(), QJsonValue(), QJsonValue()});
        return r.status == 200 ? r.body.value(QStringLiteral("out")).toObject().value(QStringLiteral("Instance")).toInt() : -1;
    }
    static Reply openReply(quint16 port, const QString &token)
    {
        return call(port, token, "TdocAdmin/Provider_OpenPaged", {QStringLiteral("Folders"), QString(), QJsonValue(), QJsonValue()});
    }
    static Reply fetch(quint16 port, const QString &token, int instance)
    {
        return call(port, token, "TdocAdmin/Provider_FetchPacket", {instance, QJsonValue()});
    }
    static int serverDate(quint16 port, const QString &token) { return call(port, token, "TdocAdmin/Get_ServerDate").status; }
    static QString repeatText(TLanguage language)
    {
        const TLanguage before = programLanguage();
        setProgramLanguage(language);
        const QString text = stateLostText();
        setProgramLanguage(before);
        return text;
    }

    ServerHarness::Engine m_engine;
};

void TestE2eSessions::restartTakesTheTokenOver()
{
    ServerHarness server(m_engine);
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    const QString token = logIn(server);
    QCOMPARE(token.size(), 64); // 256 random bits
    const int list = openList(server.httpPort(), token);
    QVERIFY(list > 0);
    QCOMPARE(fetch(server.httpPort(), token, list).status, 200);
    // Nothing of the last call's failure yet.
    QCOMPARE(call(server.httpPort(), token, "TdocAdmin/ErrorMessage").body.value(QStringLiteral("result")).toString(), QString());

    // The archive holds the token's hash and never the token.
    {
        DbConfig config;
        QString error;
        QVERIFY2(DbConfig::fromIni(IniFile(server.iniFile()), &config, &error), qPrintable(error));
        Tx11AdoConnection archive(config);
        QVERIFY2(archive.Open(), qPrintable(archive.ErrorMessage()));
        const QString hash = QString::fromLatin1(QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256).toHex());
        QCOMPARE(archive.DCount(QStringLiteral("secSessions"), QStringLiteral("Token_hash = '%1'").arg(hash)), 1);
        QCOMPARE(archive.DCount(QStringLiteral("secSessions"), QStringLiteral("Token_hash = '%1'").arg(token)), 0);
    }

    server.stop();
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    // The restarted server takes the token over: same user, no new login.
    QCOMPARE(serverDate(server.httpPort(), token), 200);
    const Reply lost = fetch(server.httpPort(), token, list);
    QCOMPARE(lost.status, 500);
    QCOMPARE(lost.errorMessage(), repeatText(English));
    QCOMPARE(call(server.httpPort(), token, "TdocAdmin/ErrorMessage").body.value(QStringLiteral("result")).toString(),
             repeatText(English));
    // The provider's text and values set on the lost server are gone: its first opening asks
    // for them again. A new list of the taken-over session is read on, and never mistaken for
    // the lost one.
    QCOMPARE(openReply(server.httpPort(), token).errorMessage(), repeatText(English));
    const int again = openList(server.httpPort(), token);
    QVERIFY(again > 0 && again != list);
    QCOMPARE(fetch(server.httpPort(), token, again).status, 200);

    // A made-up token, well formed or not, is no session.
    QCOMPARE(serverDate(server.httpPort(), QString(64, u'a')), 401);
    QCOMPARE(serverDate(server.httpPort(), QStringLiteral("not-a-token")), 401);

    // Closing the session ends the login for good, also after another restart.
    QCOMPARE(httpRequest(server.httpPort(), "/datasnap/session/close", token).status, 200);
    QCOMPARE(serverDate(server.httpPort(), token), 401);
    server.stop();
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    QCOMPARE(serverDate(server.httpPort(), token), 401);
}

void TestE2eSessions::twoServersShareSessions()
{
    if (m_engine != ServerHarness::PostgreSQL)
        QSKIP("several servers share a PostgreSQL archive");
    ServerHarness one(m_engine);
    QVERIFY2(one.start(), qPrintable(one.errorText()));
    ServerHarness two(m_engine);
    two.shareArchiveOf(one);
    two.setIniValue(QStringLiteral("Global"), QStringLiteral("GUI"), QStringLiteral("1")); // Arabic
    QVERIFY2(two.start(), qPrintable(two.errorText()));

    // A token of one server is good on the other; a logout on one is seen by the other.
    const QString first = logIn(one);
    QVERIFY(!first.isEmpty());
    QCOMPARE(serverDate(two.httpPort(), first), 200);
    QCOMPARE(serverDate(one.httpPort(), first), 200);
    QCOMPARE(httpRequest(two.httpPort(), "/datasnap/session/close", first).status, 200);
    QThread::msleep(1100); // a server looks at a session's stored login at most once a second
    QCOMPARE(serverDate(one.httpPort(), first), 401);

    // Server one goes away: two goes on with its session, and asks to repeat its list.
    const QString token = logIn(one);
    QVERIFY(!token.isEmpty());
    const int list = openList(one.httpPort(), token);
    QVERIFY(list > 0);
    one.stop();
    QCOMPARE(serverDate(two.httpPort(), token), 200);
    const Reply lost = fetch(two.httpPort(), token, list);
    QCOMPARE(lost.status, 500);
    QCOMPARE(lost.errorMessage(), repeatText(Arabic));
    QCOMPARE(openReply(two.httpPort(), token).errorMessage(), repeatText(Arabic));
    const int again = openList(two.httpPort(), token);
    QVERIFY(again > 0 && again != list);
    QCOMPARE(fetch(two.httpPort(), token, again).status, 200);
}

void TestE2eSessions::returnedSessionAsksToRepeat()
{
    // A proxy moves a client from one server to the other and back (one was out of its reach a
    // while): each server, seeing the session again, knows that the error text and the lists'
    // settings it holds are stale and asks to repeat the operation; its own texts after that are
    // answered again, also the text of a refusal that is the first call after the return.
    if (m_engine != ServerHarness::PostgreSQL)
        QSKIP("several servers share a PostgreSQL archive");
    ServerHarness one(m_engine);
    QVERIFY2(one.start(), qPrintable(one.errorText()));
    ServerHarness two(m_engine);
    two.shareArchiveOf(one);
    QVERIFY2(two.start(), qPrintable(two.errorText()));
    const QString token = logIn(one);
    QVERIFY(!token.isEmpty());
    const auto errorText = [&token](const ServerHarness &server) {
        return call(server.httpPort(), token, "TdocAdmin/ErrorMessage").body.value(QStringLiteral("result")).toString();
    };
    const auto refuse = [&token](const ServerHarness &server) {
        const Reply r = call(server.httpPort(), token, "TdocAdmin/Exec",
                             {encodeArgument(ArgCoding::UrlScrambled, QStringLiteral("Update secCredentials Set Hash = ''"))});
        return r.status == 200 && !r.body.value(QStringLiteral("result")).toBool();
    };
    const QString repeat = repeatText(English);

    QVERIFY(refuse(one));
    const QString refused = errorText(one);
    QVERIFY(!refused.isEmpty() && refused != repeat);
    QCOMPARE(serverDate(two.httpPort(), token), 200);
    QVERIFY(refuse(two));
    QCOMPARE(errorText(two), refused);
    // Back on one, at once (within the second in which a server does not look at the stored
    // login again for other calls).
    QCOMPARE(errorText(one), repeat);
    // So does a list the client did not prepare there again (it may have set it on two).
    QCOMPARE(openReply(one.httpPort(), token).errorMessage(), repeat);
    QVERIFY(openList(one.httpPort(), token) > 0);
    QVERIFY(refuse(one));
    QCOMPARE(errorText(one), refused);
    QCOMPARE(errorText(two), repeat);
    QCOMPARE(errorText(two), repeat);
    QVERIFY(refuse(two));
    QCOMPARE(errorText(two), refused);
    // Back with a refusal as the first call there: its own reason is answered, on either side.
    QVERIFY(refuse(one));
    QCOMPARE(errorText(one), refused);
    QVERIFY(refuse(two));
    QCOMPARE(errorText(two), refused);
}

void TestE2eSessions::sessionLeftForAnotherServerEnds()
{
    // A proxy routing by token sends a client whose login was made on one server to the other,
    // which takes the login over: the session left on the first ends there once idle a twentieth
    // of the idle limit (here 2 s of 40), and frees its thread, not after the whole limit. A
    // session idle as long that no other server took stays, and the client coming back is
    // served.
    if (m_engine != ServerHarness::PostgreSQL)
        QSKIP("several servers share a PostgreSQL archive");
    ServerHarness one(m_engine), two(m_engine);
    one.setIniValue(QStringLiteral("Port"), QStringLiteral("SessionTimeout"), QStringLiteral("40000"));
    QVERIFY2(one.start(), qPrintable(one.errorText()));
    two.shareArchiveOf(one);
    QVERIFY2(two.start(), qPrintable(two.errorText()));
    const auto threads = [&one] { return int(QDir(QStringLiteral("/proc/%1/task").arg(one.processId())).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); };
    const QString movedLine = QStringLiteral("its login went on at another server");

    const QString stays = logIn(one);
    QVERIFY(!stays.isEmpty());
    const int before = threads();
    const QString token = logIn(one);
    QVERIFY(!token.isEmpty());
    QVERIFY(threads() > before);
    QCOMPARE(serverDate(two.httpPort(), token), 200);
    QElapsedTimer working;
    working.start();
    while (working.elapsed() < 6000) { // the client works on two; both sessions idle on one
        QCOMPARE(serverDate(two.httpPort(), token), 200);
        QThread::msleep(300);
    }
    QTRY_VERIFY_WITH_TIMEOUT(one.logText().contains(movedLine), scaledMs(5000));
    QCOMPARE(one.logText().count(movedLine), 1);
    QTRY_VERIFY_WITH_TIMEOUT(threads() <= before, scaledMs(5000));
    QCOMPARE(serverDate(one.httpPort(), stays), 200);
    QCOMPARE(serverDate(two.httpPort(), token), 200);
    // Back on one: the login is taken over there again.
    QCOMPARE(serverDate(one.httpPort(), token), 200);
}

void TestE2eSessions::slowUploadKeepsItsSessionAcrossTheIdleCheck()
{
    // A client logged in on one server is served by the other (a proxy moved it there), and its
    // next request, an upload, goes back to the first while that one still holds its copy of the
    // session: the body takes 4 s to arrive, across the first server's check for copies another
    // server took over (once idle 1 s at this idle limit; once idle a minute at the default, where
    // a body arriving across it meets the same check). A session whose request is being read is
    // in use: the upload is answered with its document's id, never 401, and the login goes on
    // on both servers.
    if (m_engine != ServerHarness::PostgreSQL)
        QSKIP("several servers share a PostgreSQL archive");
    ServerHarness one(m_engine), two(m_engine);
    one.setIniValue(QStringLiteral("Port"), QStringLiteral("SessionTimeout"), QStringLiteral("20000"));
    QVERIFY2(one.start(), qPrintable(one.errorText()));
    two.shareArchiveOf(one);
    QVERIFY2(two.start(), qPrintable(two.errorText()));
    const QString token = logIn(one);
    QVERIFY(!token.isEmpty());
    QCOMPARE(serverDate(two.httpPort(), token), 200);
    QByteArray plain(40000, Qt::Uninitialized);
    for (char &c : plain)
        c = char(QRandomGenerator::global()->bounded(256));
    const Reply uploaded = httpSlowUpload(one.httpPort(), docAddNewTarget(QStringLiteral("slow.txt"), 1, plain), token,
                                          packedContent(plain), 4000, scaledMs(30000));
    QVERIFY2(uploaded.status == 200, qPrintable(QStringLiteral("HTTP %1: %2").arg(uploaded.status).arg(uploaded.errorMessage())));
    QVERIFY(uploaded.body.value(QStringLiteral("result")).toInt() > 0);
    QCOMPARE(serverDate(one.httpPort(), token), 200);
    QCOMPARE(serverDate(two.httpPort(), token), 200);
}

void TestE2eSessions::keptAliveConnectionOfAnEndedSession()
{
    // A proxy keeps its connection to the server open after the session whose calls it carried
    // ended (here idle) and sends other sessions' requests over it: the server leaves it open
    // past the short time for a login (the transport closes it only once idle for its I/O
    // limit), while a connection that never carried a login is closed then, and logged.
    ServerHarness server(m_engine);
    server.setIniValue(QStringLiteral("Limits"), QStringLiteral("LoginTimeout"), QStringLiteral("1000"));
    server.setIniValue(QStringLiteral("Port"), QStringLiteral("SessionTimeout"), QStringLiteral("1000"));
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    KeptAliveConnection proxied(server.httpPort());
    const Reply opened = proxied.send("/datasnap/session", QString());
    const QString first = opened.body.value(QStringLiteral("session")).toString();
    QVERIFY(!first.isEmpty());
    const Reply login = proxied.send("/datasnap/rest/TUserSecurity/Login_User", first, loginArgs(server));
    QVERIFY(login.body.value(QStringLiteral("result")).toBool());
    QCOMPARE(proxied.send("/datasnap/rest/TdocAdmin/Get_ServerDate", login.token).status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(server.logText().contains(QLatin1String("idle for")), scaledMs(30000));
    // A connection opened after the session ended is closed once the time for a login has
    // passed: by then the kept-alive one would have been too.
    QTcpSocket silent;
    silent.connectToHost(QStringLiteral("127.0.0.1"), server.httpPort());
    QVERIFY(silent.waitForConnected(scaledMs(5000)));
    QVERIFY(silent.waitForDisconnected(scaledMs(30000)));
    QVERIFY(proxied.isOpen());
    const Reply other = proxied.send("/datasnap/session", QString());
    QCOMPARE(other.status, 200);
    QVERIFY(!other.body.value(QStringLiteral("session")).toString().isEmpty());
    // The silent connection's closing is logged, once.
    QCOMPARE(server.logText().count(QLatin1String("connection from 127.0.0.1 has not logged in after")), 1);
}

void TestE2eSessions::logoutsBesideWritesBehindNginx()
{
    // Behind nginx configured as docs/server.md shows, desks write (uploads streamed through and
    // folders) while other users log in, call and log out, again and again: nginx sends every
    // session's requests over the same kept-alive connections, so a connection whose session
    // ended may carry another's write at that moment. No logout or sweep closes it under the
    // write: nothing is answered 502. The short time for a login makes the sweeps frequent.
    if (NginxProxy::program().isEmpty())
        QSKIP("nginx is not installed");
    ServerHarness server(m_engine);
    server.setIniValue(QStringLiteral("Limits"), QStringLiteral("LoginTimeout"), QStringLiteral("1000"));
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    NginxProxy proxy;
    QString error;
    QVERIFY2(proxy.start({server.httpPort()}, &error), qPrintable(error));

    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::atomic<int> logouts{0};
    QStringList failures;
    std::mutex failuresLock;
    const auto failed = [&](const QString &what) {
        std::lock_guard lock(failuresLock);
        failures << what;
    };
    // Content that does not compress, so each upload's body streams through nginx in pieces for
    // a while (a request over a connection whose last session ended, as the sweeps pass).
    QByteArray plain(4 << 20, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(plain.data()), plain.size() / 4);
    const QByteArray packed = packedContent(plain);
    const int crc = plainCrc(plain);
    const qint32 size = qint32(plain.size());
    std::vector<std::thread> threads;
    for (int desk = 0; desk < 3; ++desk)
        threads.emplace_back([&, desk] {
            WireClient c;
            QString why;
            if (!c.connect(proxy.port(), true, QString(), &why) || !c.login(server.adminUser(), server.adminPassword(), &why))
                return failed(QStringLiteral("desk %1: %2").arg(desk).arg(why));
            for (int i = 0; !stop; ++i) {
                CallResult r;
                if (i % 2) {
                    r = c.call(QStringLiteral("FolderAdd"), {Value::int32(1), Value::string(QStringLiteral("w%1-%2").arg(desk).arg(i)),
                                                             Value::string(QString()), Value::int32(0)});
                } else {
                    auto stream = std::make_shared<QBuffer>();
                    stream->setData(packed);
                    stream->open(QIODevice::ReadOnly);
                    r = c.call(QStringLiteral("DocAddNew"),
                               {Value::string(QStringLiteral("w%1-%2.bin").arg(desk).arg(i)), Value::string(QStringLiteral("C:/e2e/")),
                                Value::currency(Currency{}), Value::int32(1), Value::int32(size), Value::int32(crc), Value::int32(0),
                                Value::stream(stream), Value::callback([](const QJsonValue &) {})});
                }
                if (!r.ok())
                    failed(QStringLiteral("desk %1, write %2: %3").arg(desk).arg(i).arg(r.error.message));
                else if (r.result.toInt32() <= 0)
                    failed(QStringLiteral("desk %1, write %2: %3").arg(desk).arg(i).arg(c.errorMessage()));
                ++writes;
            }
        });
    for (int user = 0; user < 4; ++user)
        threads.emplace_back([&, user] {
            while (!stop) {
                WireClient c;
                QString why;
                if (!c.connect(proxy.port(), true, QString(), &why) || !c.login(server.adminUser(), server.adminPassword(), &why)) {
                    failed(QStringLiteral("user %1: %2").arg(user).arg(why));
                    continue;
                }
                const CallResult r = c.call(QStringLiteral("Get_ServerDate"));
                if (!r.ok())
                    failed(QStringLiteral("user %1: %2").arg(user).arg(r.error.message));
                c.disconnectFromServer(); // the logout
                ++logouts;
                // The user is away a while: the desks' requests take the proxy's connection
                // that carried his calls meanwhile.
                QThread::msleep(300);
            }
        });
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < scaledMs(20000) && (writes < 300 || logouts < 30)) {
        server.drainOutput(50);
        std::lock_guard lock(failuresLock);
        if (failures.size() > 20)
            break;
    }
    stop = true;
    for (std::thread &t : threads)
        t.join();
    qInfo("%d writes, %d logouts", writes.load(), logouts.load());
    QVERIFY2(failures.isEmpty(), qPrintable(failures.mid(0, 10).join(u'\n') + u'\n' + proxy.errorLogText().right(3000)));
    QVERIFY(writes >= 10 && logouts >= 5); // the desks and the users did their part
}

void TestE2eSessions::loginGetsANewToken()
{
    // A token handed out before the login (known to whoever watched the session open) never
    // holds the logged-in session: the login and every user switch answer a new one, and the
    // old one names nothing from then on.
    ServerHarness server(m_engine);
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    server.setPorts(server.tcpPort(), server.httpPort()); // the restart comes back on them
    const quint16 port = server.httpPort();
    const QString before = httpRequest(port, "/datasnap/session", QString()).token;
    QCOMPARE(before.size(), 64);
    const Reply login = call(port, before, "TUserSecurity/Login_User", loginArgs(server));
    QCOMPARE(login.status, 200);
    QVERIFY(login.body.value(QStringLiteral("result")).toBool());
    const QString first = login.token;
    QCOMPARE(first.size(), 64);
    QVERIFY(first != before);
    QCOMPARE(serverDate(port, first), 200);
    QCOMPARE(serverDate(port, before), 401);

    const Reply again = call(port, first, "TUserSecurity/Login_User", loginArgs(server));
    QVERIFY(again.body.value(QStringLiteral("result")).toBool());
    const QString second = again.token;
    QVERIFY(second != first && second != before && second.size() == 64);
    QCOMPARE(serverDate(port, first), 401);
    QCOMPARE(serverDate(port, second), 200);
    // The stored login moved with it: a restarted server takes over only the new token.
    server.stop();
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    QCOMPARE(serverDate(port, first), 401);
    QCOMPARE(serverDate(port, second), 200);

    // The client library opens no session before its login, and follows the login's token.
    WireClient client;
    QVERIFY(client.connect(port, true));
    QVERIFY(client.rpc().sessionToken().isEmpty());
    QVERIFY(client.call(QStringLiteral("GetVersion")).ok());
    QVERIFY(client.login(server.adminUser(), server.adminPassword()));
    const QString token = client.rpc().sessionToken();
    QCOMPARE(token.size(), 64);
    QVERIFY(client.call(QStringLiteral("Get_ServerDate")).ok());
    QVERIFY(client.login(server.adminUser(), server.adminPassword()));
    QVERIFY(client.rpc().sessionToken() != token);
    QVERIFY(client.call(QStringLiteral("Get_ServerDate")).ok());
}

void TestE2eSessions::startingServerNeverEndsAToken()
{
    // While a server starts on an archive whose logins it will serve, a live token is never
    // answered 401: the server takes no connection until it is ready, and a client waits for it
    // and repeats its call.
    ServerHarness server(m_engine);
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    server.setPorts(server.tcpPort(), server.httpPort()); // it comes back on them
    const QString token = logIn(server);
    QVERIFY(!token.isEmpty());
    const quint16 port = server.httpPort();

    WireClient waiting;
    ClientSettings settings;
    settings.protocol = ClientSettings::Protocol::Http;
    settings.port = port;
    settings.notReadyWaitMs = 60000;
    QString error;
    QVERIFY2(waiting.rpc().connectToServer(settings, &error), qPrintable(error));
    QVERIFY(waiting.login(server.adminUser(), server.adminPassword()));

    for (int round = 0; round < 2; ++round) {
        server.stop();
        QVERIFY(server.launch());
        // Every answer until it serves is a refused connection (or "not ready"), never the end of
        // the session.
        QSet<int> seen;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            const Reply r = call(port, token, "TdocAdmin/Get_ServerDate");
            seen.insert(r.status);
            QVERIFY2(r.status != 401, qPrintable(QStringLiteral("401 after %1 ms").arg(clock.elapsed())));
            if (r.status == 200)
                break;
            QVERIFY2(r.status == 0 || r.status == 503, qPrintable(QString::number(r.status)));
            QThread::msleep(5);
        }
        QVERIFY(seen.contains(200));
        QVERIFY2(server.waitUntilServing(), qPrintable(server.errorText()));
    }

    // A client's call that meets the restart waits and runs.
    server.stop();
    QVERIFY(server.launch());
    const CallResult r = waiting.call(QStringLiteral("Get_ServerDate"));
    QVERIFY2(r.ok(), qPrintable(r.error.message));
    QVERIFY(r.result.toInt32() > 20000000);
    QVERIFY2(server.waitUntilServing(), qPrintable(server.errorText()));
}

void TestE2eSessions::requestOfTheOldTokenRefusedWhenItRuns()
{
    // A request carrying the token of a session from before its login, queued while the login
    // runs, is refused when its turn comes: it never acts as the user who logged in, and its
    // answer does not name the new token. The login lives on under its new token.
    ServerHarness server(m_engine);
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    const quint16 port = server.httpPort();
    const QString from = QStringLiteral("127.0.0.7");
    const QJsonArray wrong{encodeArgument(ArgCoding::UrlScrambled, server.adminUser()),
                           encodeArgument(ArgCoding::UrlScrambled, QStringLiteral("not-the-password"))};
    for (const char *method : {"TdocAdmin/Get_ServerDate", "TdocAdmin/GetVersion"}) {
        // Four wrong passwords from this address hold its next login of the name back by a
        // second (the throttle), so the request below surely waits behind the login.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(httpRequest(port, "/datasnap/rest/TUserSecurity/Login_User", QString(), wrong, from).status, 200);
        const QString before = httpRequest(port, "/datasnap/session", QString(), {}, from).body.value(QStringLiteral("session")).toString();
        QVERIFY(!before.isEmpty());
        Reply login;
        std::thread loginThread([&] { login = httpRequest(port, "/datasnap/rest/TUserSecurity/Login_User", before, loginArgs(server), from); });
        QThread::msleep(300);
        const Reply stale = httpRequest(port, QByteArray("/datasnap/rest/") + method, before, {}, from);
        loginThread.join();
        QCOMPARE(login.status, 200);
        QVERIFY(login.body.value(QStringLiteral("result")).toBool());
        QVERIFY(!login.token.isEmpty() && login.token != before);
        QVERIFY2(stale.status == 401, qPrintable(QStringLiteral("%1 answered %2").arg(QLatin1String(method)).arg(stale.status)));
        QVERIFY(stale.token.isEmpty());
        QCOMPARE(call(port, login.token, "TdocAdmin/Get_ServerDate").status, 200);
        QCOMPARE(call(port, before, "TdocAdmin/GetVersion").status, 401);
    }
}

void TestE2eSessions::tokenlessFloodLeavesRoomForLogins()
{
    // Requests without a token from several addresses, as fast as they come: the version is
    // answered without keeping a session, calls that need a login are refused without one, and
    // sessions opened and left without a login give way to the next connection, so an
    // administrator always logs in (over TCP and HTTP). The cap per address stays.
    ServerHarness server(m_engine);
    server.setIniValue(QStringLiteral("Limits"), QStringLiteral("MaxLoginSessions"), QStringLiteral("16"));
    server.setIniValue(QStringLiteral("Limits"), QStringLiteral("MaxLoginSessionsPerAddress"), QStringLiteral("4"));
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    const quint16 port = server.httpPort();
    const QStringList flooders{"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"};
    auto flood = [&] {
        for (const QString &from : flooders)
            for (int i = 0; i < 4; ++i) {
                QCOMPARE(httpRequest(port, "/datasnap/rest/TdocAdmin/GetVersion", QString(), {}, from).status, 200);
                QCOMPARE(httpRequest(port, "/datasnap/rest/TdocAdmin/Get_ServerDate", QString(), {}, from).status, 403);
                httpRequest(port, "/datasnap/session", QString(), {}, from);
            }
    };
    // The fifth session of an address without a login is refused.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(httpRequest(port, "/datasnap/session", QString(), {}, QStringLiteral("127.0.0.9")).status, 200);
    QCOMPARE(httpRequest(port, "/datasnap/session", QString(), {}, QStringLiteral("127.0.0.9")).status, 503);
    flood();
    for (int round = 0; round < 3; ++round) {
        WireClient tcp;
        QString error;
        QVERIFY2(tcp.connect(server.tcpPort(), false, QString(), &error), qPrintable(error));
        QVERIFY2(tcp.login(server.adminUser(), server.adminPassword(), &error), qPrintable(error));
        flood();
        QVERIFY(!logIn(server).isEmpty());
        flood();
        QVERIFY(tcp.call(QStringLiteral("Get_ServerDate")).ok());
    }
}

void TestE2eSessions::simultaneousLoginsOnOneCore()
{
    // Fifty correct logins at once to a server held to one core: each waits its turn for the
    // password check, however long, and none is ended while it waits (the limit for a login is
    // shortened here so that the wait outlasts it).
    if (QStandardPaths::findExecutable(QStringLiteral("taskset")).isEmpty())
        QSKIP("taskset is not installed");
    ServerHarness server(m_engine);
    server.setLauncher({QStringLiteral("taskset"), QStringLiteral("-c"), QStringLiteral("0")});
    server.setIniValue(QStringLiteral("Limits"), QStringLiteral("LoginTimeout"), QStringLiteral("2000"));
    server.setIniValue(QStringLiteral("Limits"), QStringLiteral("PasswordChecks"), QStringLiteral("1"));
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 50; ++i)
        threads.emplace_back([&] {
            WireClient c;
            if (c.connect(server.tcpPort(), false) && c.login(server.adminUser(), server.adminPassword())
                && c.call(QStringLiteral("Get_ServerDate")).ok())
                ++accepted;
        });
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(accepted.load(), 50);
    QVERIFY2(server.logText().contains(QStringLiteral("for its password check")), "long waits are logged");
}

ENGINES_TEST_MAIN(TestE2eSessions, QCoreApplication)

#include "tst_e2e_sessions.moc"
