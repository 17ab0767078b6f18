// Logins under a flood, over the real server program: wrong passwords sent again and again from
// several addresses (under ever new names, or under the administrator's own), or idle
// connections from many, never keep an administrator (or a user who is logged in) out. Each flood is bounded in count and time and stays on loopback addresses.
// What clients send cannot forge, swell or empty the server's log, nor hide one user's line
// behind another's.
// The bound on a login is generous: it tells a login that is served in turn from one starved
// behind the flood, not how fast the server is.
#include "e2e/httprequest.h"
#include "e2e/serverharness.h"
#include "e2e/wireclient.h"
#include "support/testtime.h"

#include "appserver/codings.h"
#include "core/scrambler.h"
#include "server/security/deltas.h"
#include "appserver/wireformat.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The longest an administrator may wait for his login during a flood (10 s at rest).
qint64 loginWithinMs()
{
    return scaledMs(10000);
}

using Reply = HttpReply;

QJsonArray loginArgs(const QString &user, const QString &password)
{
    return {encodeArgument(ArgCoding::UrlScrambled, user), encodeArgument(ArgCoding::UrlScrambled, password)};
}

// A logged-in HTTP session's token from the loopback address from; empty when refused.
QString httpLogin(const ServerHarness &server, const QString &from)
{
    const Reply opened = httpRequest(server.httpPort(), "/datasnap/session", QString(), {}, from);
    const QString token = opened.body.value(QStringLiteral("session")).toString();
    if (token.isEmpty())
        return {};
    const Reply login = httpRequest(server.httpPort(), "/datasnap/rest/TUserSecurity/Login_User", token,
                                loginArgs(server.adminUser(), server.adminPassword()), from);
    return login.status == 200 && login.body.value(QStringLiteral("result")).toBool() ? login.token : QString();
}

bool tcpLogin(const ServerHarness &server, const QString &from, const QString &password)
{
    WireClient client;
    QString error;
    return client.connect(server.tcpPort(), false, from, &error) && client.login(server.adminUser(), password, &error)
           && client.call(QStringLiteral("Get_ServerDate")).ok();
}

bool tcpLogin(const ServerHarness &server, const QString &from)
{
    return tcpLogin(server, from, server.adminPassword());
}

// A login (a wrong password for name) sent from the loopback address from whose client goes
// away at once: its connection closes right after the request (TCP: after the welcome).
void abandonedLogin(const ServerHarness &server, const QString &from, bool http, const QString &name)
{
    QTcpSocket socket;
    socket.bind(QHostAddress(from));
    socket.connectToHost(QStringLiteral("127.0.0.1"), http ? server.httpPort() : server.tcpPort());
    if (!socket.waitForConnected(scaledMs(5000)))
        return;
    if (http) {
        socket.write(httpPost("/datasnap/rest/TUserSecurity/Login_User", QString(), loginArgs(name, QStringLiteral("wrong")), true));
    } else {
        Wire::Writer hello;
        hello.u32(Wire::Magic);
        hello.u16(Wire::ProtocolVersion);
        socket.write(Wire::frame(Wire::FrameType::Hello, hello.payload()));
        if (!socket.waitForReadyRead(scaledMs(5000)))
            return;
        socket.readAll();
        Wire::Writer login;
        login.u32(1);
        login.str(QStringLiteral("TUserSecurity.Login_User"));
        login.u16(2);
        login.value(Value::string(encodeArgument(ArgCoding::UrlScrambled, name)));
        login.value(Value::string(encodeArgument(ArgCoding::UrlScrambled, QStringLiteral("wrong"))));
        socket.write(Wire::frame(Wire::FrameType::Call, login.payload()));
    }
    socket.waitForBytesWritten(scaledMs(5000));
    socket.disconnectFromHost();
}

// Runs work on a thread of its own while this one takes in the server's output (a flood makes
// much of it).
void whileDraining(const ServerHarness &server, const std::function<void()> &work)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    while (!done)
        server.drainOutput(50);
    worker.join();
}

// Tries to log in, as a client that connects again after a refusal does, until it succeeds or
// the time is up: how long it took, or -1.
qint64 timeToLogIn(const ServerHarness &server, const std::function<bool()> &logIn, qint64 withinMs)
{
    qint64 took = -1;
    whileDraining(server, [&] {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < withinMs) {
            if (logIn()) {
                if (clock.elapsed() <= withinMs) // an attempt begun in time may end too late
                    took = clock.elapsed();
                return;
            }
            QThread::msleep(100);
        }
    });
    return took;
}

// Threads sending wrong passwords again and again from several addresses, until stopped (or a
// minute has passed; an answer is awaited 15 s at most): half of them over HTTP, each login on a
// session of its own, half over TCP, each on one connection, connecting again when it is closed.
// Each login names target, or without one a new name each time (then the throttle of a name or a
// pair never slows the flood).
class WrongPasswordFlood
{
public:
    WrongPasswordFlood(const ServerHarness &server, const QStringList &addresses, int perAddress, const QString &target = QString())
    {
        for (const QString &from : addresses)
            for (int i = 0; i < perAddress; ++i)
                m_threads.emplace_back([this, httpPort = server.httpPort(), tcpPort = server.tcpPort(), from, i, target] {
                    QElapsedTimer clock;
                    clock.start();
                    RpcClient tcp;
                    for (int n = 0; !m_stop && clock.elapsed() < 60000; ++n) {
                        const QString name = target.isEmpty() ? QStringLiteral("guess-%1-%2-%3").arg(from).arg(i).arg(n) : target;
                        bool answered = false;
                        if (i % 2) {
                            if (!tcp.isConnected()) {
                                ClientSettings settings;
                                settings.port = tcpPort;
                                settings.localAddress = from;
                                settings.ioTimeoutMs = 15000;
                                tcp.connectToServer(settings);
                            }
                            answered = tcp.isConnected()
                                       && tcp.call(QStringLiteral("TUserSecurity.Login_User"),
                                                   {Value::string(encodeArgument(ArgCoding::UrlScrambled, name)),
                                                    Value::string(encodeArgument(ArgCoding::UrlScrambled, QStringLiteral("wrong-%1").arg(n)))})
                                              .ok();
                        } else {
                            answered = httpRequest(httpPort, "/datasnap/rest/TUserSecurity/Login_User", QString(),
                                               loginArgs(name, QStringLiteral("wrong-%1").arg(n)), from, 15000)
                                           .status == 200;
                        }
                        ++m_sent;
                        if (!answered)
                            QThread::msleep(20); // refused: sent again at once, as a flood does
                    }
                });
    }
    ~WrongPasswordFlood() { stop(); }
    void stop()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            if (t.joinable())
                t.join();
    }
    int sent() const { return m_sent.load(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent{0};
    std::vector<std::thread> m_threads;
};

} // namespace

class TestE2eLoginFlood : public QObject
{
    Q_OBJECT
public:
    explicit TestE2eLoginFlood(ServerHarness::Engine engine) : m_engine(engine) {}

private slots:
    void wrongPasswordFloodLeavesTheAdministratorIn();
    void floodOnTheAdministratorsNameLeavesHimIn();
    void idleConnectionsGiveWayToUsers();
    void versionFloodWithEvictionsKeepsConnectionsOnTheirThreads();
    void namesSentCannotForgeOrSwellALine();
    void unauthenticatedFloodLeavesEarlierLines();
    void anotherUsersRefusalIsWritten();
    void abandonedLoginsLeaveTheQueue_data();
    void abandonedLoginsLeaveTheQueue();

private:
    ServerHarness::Engine m_engine;
};

void TestE2eLoginFlood::wrongPasswordFloodLeavesTheAdministratorIn()
{
    // Wrong passwords from five addresses, together wanting more than all the places for a
    // login, every place in a login that waits for its password check, one check at a time: the
    // administrator's session from another address takes the place of one of theirs, and his
    // check is served before the addresses that had theirs, over TCP and HTTP.
    ServerHarness server(m_engine);
    server.setIniValue(QStringLiteral("Limits"), QStringLiteral("MaxLoginSessions"), QStringLiteral("100"));
    server.setIniValue(QStringLiteral("Limits"), QStringLiteral("MaxLoginSessionsPerAddress"), QStringLiteral("25"));
    server.setIniValue(QStringLiteral("Limits"), QStringLiteral("PasswordChecks"), QStringLiteral("1"));
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    const QStringList flooders{"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"};
    WrongPasswordFlood flood(server, flooders, 25);
    // The flood holds every place for a login and a long queue of checks before anyone logs in.
    whileDraining(server, [] { QThread::msleep(3000); });
    QVERIFY(flood.sent() > 0);
    struct Round
    {
        const char *how;
        QString from;
        bool http;
    };
    for (const Round &round : {Round{"TCP", QStringLiteral("127.0.0.1"), false}, Round{"HTTP", QStringLiteral("127.0.0.20"), true},
                               Round{"TCP again", QStringLiteral("127.0.0.1"), false},
                               Round{"HTTP again", QStringLiteral("127.0.0.20"), true}}) {
        const qint64 took = timeToLogIn(server, round.http ? std::function<bool()>([&] { return !httpLogin(server, round.from).isEmpty(); })
                                                   : std::function<bool()>([&] { return tcpLogin(server, round.from); }),
                                        loginWithinMs());
        QVERIFY2(took >= 0, qPrintable(QStringLiteral("%1: no login within %2 ms of the flood").arg(QLatin1String(round.how)).arg(loginWithinMs())));
        qInfo("%s: logged in after %lld ms of the flood", round.how, took);
    }
    whileDraining(server, [&] { flood.stop(); });
    // The flood's thousands of sessions, waits and refusals, each line naming its own session,
    // address or time, leave a few lines of each form in the log.
    const QStringList lines = server.logText().split(u'\n', Qt::SkipEmptyParts);
    qInfo("%d log lines for %d attempts", int(lines.size()), flood.sent());
    QVERIFY2(lines.size() < 400, qPrintable(QStringLiteral("%1 log lines for %2 attempts").arg(lines.size()).arg(flood.sent())));
}

void TestE2eLoginFlood::floodOnTheAdministratorsNameLeavesHimIn()
{
    // Wrong passwords for the administrator's own name from five addresses, long enough for the
    // name's delay to pass 10 s: those addresses pay it, the administrator at his own addresses
    // does not, the first time from there, again, and after a typing error, over TCP and HTTP.
    ServerHarness server(m_engine);
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    const QStringList flooders{"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"};
    WrongPasswordFlood flood(server, flooders, 4, server.adminUser());
    // 10 free failures of the name, then delays of 1, 2, 4 and 8 s: by now the next is 16 s.
    whileDraining(server, [] { QThread::msleep(20000); });
    QVERIFY(flood.sent() > 0);
    struct Round
    {
        const char *how;
        QString from;
        bool http;
        bool mistypedFirst;
    };
    for (const Round &round : {Round{"TCP", QStringLiteral("127.0.0.30"), false, false},
                               Round{"HTTP", QStringLiteral("127.0.0.31"), true, false},
                               Round{"TCP after a typing error", QStringLiteral("127.0.0.30"), false, true},
                               Round{"HTTP again", QStringLiteral("127.0.0.31"), true, false}}) {
        bool typoAccepted = false;
        bool typed = !round.mistypedFirst;
        const qint64 took = timeToLogIn(server, [&] {
            if (!typed) {
                typed = true;
                typoAccepted = tcpLogin(server, round.from, QStringLiteral("e2e-Secret-l"));
            }
            return round.http ? !httpLogin(server, round.from).isEmpty() : tcpLogin(server, round.from);
        }, loginWithinMs());
        QVERIFY(!typoAccepted);
        QVERIFY2(took >= 0, qPrintable(QStringLiteral("%1: no login within %2 ms of the flood on his name")
                                           .arg(QLatin1String(round.how))
                                           .arg(loginWithinMs())));
        qInfo("%s: logged in after %lld ms of the flood on his name", round.how, took);
    }
    whileDraining(server, [&] { flood.stop(); });
}

void TestE2eLoginFlood::idleConnectionsGiveWayToUsers()
{
    // Forty addresses hold every connection the server takes, idle and without a login, and
    // open new ones as theirs close: an administrator still connects and logs in over TCP and
    // HTTP, and a user already logged in over HTTP (each request on a connection of its own)
    // is answered every time. No idle connection of a logged-in user gives way.
    ServerHarness server(m_engine);
    const int perAddress = 10;
    const int addresses = 40;
    server.setIniValue(QStringLiteral("Limits"), QStringLiteral("MaxConnections"), QString::number(perAddress * addresses + 1));
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    WireClient kept;
    QString error;
    QVERIFY2(kept.connect(server.tcpPort(), false, QString(), &error) && kept.login(server.adminUser(), server.adminPassword(), &error),
             qPrintable(error));
    const QString token = httpLogin(server, QStringLiteral("127.0.0.1"));
    QVERIFY(!token.isEmpty());

    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int a = 0; a < addresses; ++a)
        for (int i = 0; i < perAddress; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->setProperty("from", QStringLiteral("127.0.1.%1").arg(a + 1));
            socket->setProperty("port", a % 2 ? server.httpPort() : server.tcpPort());
            idle.push_back(std::move(socket));
        }
    // Opens what is closed again: every place stays taken, as long as the server keeps them.
    const auto topUp = [&] {
        for (const auto &socket : idle) {
            if (socket->state() == QAbstractSocket::ConnectedState)
                continue;
            socket->abort();
            socket->bind(QHostAddress(socket->property("from").toString()));
            socket->connectToHost(QStringLiteral("127.0.0.1"), quint16(socket->property("port").toUInt()));
        }
        for (const auto &socket : idle)
            if (socket->state() != QAbstractSocket::ConnectedState)
                socket->waitForConnected(2000);
        server.drainOutput(200); // meanwhile the server has taken them on
        QCoreApplication::processEvents();
    };
    topUp();

    int answered = 0;
    for (int i = 0; i < 20; ++i) {
        topUp();
        const Reply r = httpRequest(server.httpPort(), "/datasnap/rest/TdocAdmin/Get_ServerDate", token, {}, QStringLiteral("127.0.0.1"), 10000);
        answered += r.status == 200;
    }
    QCOMPARE(answered, 20);
    for (bool http : {false, true}) {
        topUp();
        const qint64 took = timeToLogIn(server, http ? std::function<bool()>([&] { return !httpLogin(server, QStringLiteral("127.0.0.21")).isEmpty(); })
                                             : std::function<bool()>([&] { return tcpLogin(server, QStringLiteral("127.0.0.21")); }),
                                        loginWithinMs());
        QVERIFY2(took >= 0, http ? "no HTTP login" : "no TCP login");
    }
    // The logged-in TCP session kept its connection throughout.
    QVERIFY(kept.call(QStringLiteral("Get_ServerDate")).ok());
    idle.clear();
}

void TestE2eLoginFlood::versionFloodWithEvictionsKeepsConnectionsOnTheirThreads()
{
    // Eight addresses keep forty TCP connections each asking the version before any login
    // (each session's version query opens its database connection), far more than the places
    // for sessions without a login: sessions give way all the time, often while their next
    // call is on its way. Each database connection is made, used and closed on its session's
    // thread (Qt's warning of a connection used from another thread, which the harness passes
    // on when it stops the server, fails the test), and the server serves on.
    ServerHarness server(m_engine);
    server.setIniValue(QStringLiteral("Limits"), QStringLiteral("MaxLoginSessions"), QStringLiteral("48"));
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    const int addresses = 8;
    const int perThread = 8; // connections a thread calls through in turn
    const int threadsPerAddress = 5;
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::atomic<int> reconnects{0};
    std::vector<std::thread> threads;
    for (int a = 0; a < addresses; ++a)
        for (int t = 0; t < threadsPerAddress; ++t)
            threads.emplace_back([&, from = QStringLiteral("127.0.2.%1").arg(a + 1)] {
                std::vector<std::unique_ptr<RpcClient>> clients;
                for (int i = 0; i < perThread; ++i)
                    clients.push_back(std::make_unique<RpcClient>());
                QElapsedTimer clock;
                clock.start();
                while (!stop && clock.elapsed() < 60000) {
                    for (const auto &client : clients) {
                        if (!client->isConnected()) {
                            ClientSettings settings;
                            settings.port = server.tcpPort();
                            settings.localAddress = from;
                            settings.ioTimeoutMs = 15000;
                            if (!client->connectToServer(settings))
                                continue;
                            ++reconnects;
                        }
                        if (client->call(QStringLiteral("TdocAdmin.GetVersion"), {}).ok())
                            ++answered;
                    }
                }
            });
    whileDraining(server, [&] {
        QElapsedTimer clock;
        clock.start();
        while (answered < 4000 && clock.elapsed() < 20000)
            QThread::msleep(50);
        stop = true;
        for (std::thread &t : threads)
            t.join();
    });
    qInfo("%d versions answered, %d connections made", answered.load(), reconnects.load());
    QVERIFY(answered > 0);
    QVERIFY(reconnects > addresses * threadsPerAddress * perThread); // sessions did give way
    QVERIFY2(server.isRunning(), qPrintable(server.processOutput().right(3000)));
    QVERIFY(tcpLogin(server, QStringLiteral("127.0.0.1")));
    server.stop();
}

// The server's log: the file and every one moved aside, oldest first.
static QString wholeLog(const ServerHarness &server)
{
    QString text;
    for (int g = 9; g >= 1; --g) {
        QFile aside(QDir(server.home()).filePath(QStringLiteral("TarvaneServer.LOG.%1").arg(g)));
        if (aside.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(aside.readAll());
    }
    return text + server.logText();
}

void TestE2eLoginFlood::namesSentCannotForgeOrSwellALine()
{
    // A CR LF in a class's name over HTTP (%0D%0A) and in a call's name over TCP, before any
    // login, and a logged-in call naming a method of 1 MiB.
    ServerHarness server(m_engine);
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    const Reply http = httpRequest(server.httpPort(), "/datasnap/rest/Evil%0D%0A2026-01-01%2000:00:00%20forged%20over%20HTTP/Get",
                                   QString(), {}, QStringLiteral("127.0.0.7"));
    QCOMPARE(http.status, 404);
    WireClient anonymous(server.tcpPort(), QStringLiteral("127.0.0.8"));
    QVERIFY(anonymous.ok());
    QVERIFY(!anonymous.call(QStringLiteral("Evil\r\n2026-01-01 00:00:00 forged over TCP.Get")).ok());
    WireClient admin;
    QString error;
    QVERIFY2(server.connectClient(admin, false, &error), qPrintable(error));
    const QString longName = QStringLiteral("TdocAdmin.") + QString(1 << 20, QLatin1Char('m'));
    bool refused = false, servesOn = false;
    whileDraining(server, [&] {
        refused = !admin.call(longName).ok();
        servesOn = admin.call(QStringLiteral("Get_ServerDate")).ok();
    });
    QVERIFY(refused);
    QVERIFY(servesOn);
    server.stop();

    const QStringList lines = server.logText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        QVERIFY2(!line.startsWith(QStringLiteral("2026-01-01")), qPrintable(line));
        QVERIFY2(line.size() < 1000, qPrintable(line.left(200)));
    }
    QVERIFY(!lines.filter(QStringLiteral("Evil<U+000D><U+000A>2026-01-01 00:00:00 forged over HTTP")).isEmpty());
    QVERIFY(!lines.filter(QStringLiteral("Evil<U+000D><U+000A>2026-01-01 00:00:00 forged over TCP")).isEmpty());
    QVERIFY(!lines.filter(QStringLiteral("mmm... (%1 characters)").arg(longName.size())).isEmpty());
}

void TestE2eLoginFlood::unauthenticatedFloodLeavesEarlierLines()
{
    // Token-less calls of classes with 8,000-letter names from 64 addresses, enough to write
    // well over the 16 MiB a log and one moved aside would hold, were every line written whole:
    // the start's lines stay, and the flood takes little of the disk.
    ServerHarness server(m_engine);
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    const qint64 before = wholeLog(server).toUtf8().size();
    QVERIFY(wholeLog(server).contains(QStringLiteral("Server ready")));
    constexpr int kAddresses = 64;
    constexpr int kEach = 18;
    std::atomic<int> refused{0};
    whileDraining(server, [&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int a = t; a < kAddresses; a += 8)
                    for (int i = 0; i < kEach; ++i) {
                        // Names that differ in their letters, not only in a number.
                        QByteArray name;
                        for (int n = a * kEach + i; n > 0 || name.isEmpty(); n /= 26)
                            name += char('a' + n % 26);
                        name += QByteArray(8000, 'x');
                        const QString from = QStringLiteral("127.0.4.%1").arg(a + 1);
                        refused += httpRequest(server.httpPort(), "/datasnap/rest/" + name + "/Get", QString(), {}, from).status == 404;
                    }
            });
        for (std::thread &t : threads)
            t.join();
    });
    QCOMPARE(refused.load(), kAddresses * kEach);
    const QString log = wholeLog(server);
    QVERIFY(log.contains(QStringLiteral("Server ready")));
    const qint64 flood = log.toUtf8().size() - before;
    qInfo("the flood of %d requests wrote %lld bytes", kAddresses * kEach, flood);
    QVERIFY2(flood < 1024 * 1024, qPrintable(QString::number(flood)));
}

void TestE2eLoginFlood::anotherUsersRefusalIsWritten()
{
    // Two users without rights: one is refused five deletions in five sessions, then the other
    // one in the same minute; the other's refusal is written with its own session.
    ServerHarness server(m_engine);
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    WireClient admin;
    QString error;
    QVERIFY2(server.connectClient(admin, false, &error), qPrintable(error));
    const QString sql = QStringLiteral("select * from [secUsers]  Where User_ID=0");
    QVERIFY(admin.call(QStringLiteral("SetProviderSQLEncr"),
                       {Value::string(EncryptStr(QStringLiteral("SecUser1"))), Value::string(scrambleUrl(sql)), Value::string(QString())})
                .ok());
    QByteArray delta = admin.call(QStringLiteral("Provider_Open"), {Value::string(QStringLiteral("SecUser1"))}).result.toBytes();
    delta = Deltas::append(delta, {{"User_id", 8}, {"Parent_id", 1}, {"User_name", QStringLiteral("Mallory")},
                                   {"User_pass", EncryptStr(QStringLiteral("Mallory-Pw1"))}, {"Features", 0}});
    delta = Deltas::append(delta, {{"User_id", 9}, {"Parent_id", 1}, {"User_name", QStringLiteral("Salma")},
                                   {"User_pass", EncryptStr(QStringLiteral("Salma-Pw1"))}, {"Features", 0}});
    const CallResult added = admin.call(QStringLiteral("Provider_ApplyUpdates"),
                                        {Value::string(QStringLiteral("SecUser1")), Value::bytes(delta), Value::int32(-1), Value()});
    QVERIFY(added.ok() && Deltas::decode(added.result.toBytes()).errorCount == 0);

    const auto refusedDelete = [](WireClient &c, int doc) {
        return !c.boolean(QStringLiteral("DocDelete"), {Value::int32(doc), Value::int32(1), Value::int32(0)});
    };
    std::vector<std::unique_ptr<WireClient>> mallory;
    for (int i = 0; i < 5; ++i) {
        mallory.push_back(std::make_unique<WireClient>(server.tcpPort()));
        QVERIFY(mallory.back()->login(QStringLiteral("Mallory"), QStringLiteral("Mallory-Pw1")));
        QVERIFY(refusedDelete(*mallory.back(), 100 + i));
    }
    WireClient salma(server.tcpPort());
    QVERIFY(salma.login(QStringLiteral("Salma"), QStringLiteral("Salma-Pw1")));
    QVERIFY(refusedDelete(salma, 200));
    // One line for each refusal, Salma's the last.
    const QStringList lines = server.logText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).filter(QStringLiteral("DocDelete"));
    QVERIFY2(lines.size() == 6, qPrintable(lines.join(u'\n')));
}

void TestE2eLoginFlood::abandonedLoginsLeaveTheQueue_data()
{
    QTest::addColumn<bool>("http");
    QTest::newRow("TCP") << false;
    QTest::newRow("HTTP") << true;
}

void TestE2eLoginFlood::abandonedLoginsLeaveTheQueue()
{
    // Forty logins from one address whose clients went away before their answers (more than the
    // address's free failures), one password check at a time: none keeps its place in the queue
    // or the throttle's wait, nor counts a failure, so the administrator's login from that
    // address right after is served as if they had not come. Had they stayed, his would wait
    // behind forty checks and the address's delays after thirty failures.
    QFETCH(bool, http);
    ServerHarness server(m_engine);
    server.setIniValue(QStringLiteral("Limits"), QStringLiteral("PasswordChecks"), QStringLiteral("1"));
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    const QString from = QStringLiteral("127.0.0.7");
    whileDraining(server, [&] {
        for (int i = 0; i < 40; ++i)
            abandonedLogin(server, from, http, QStringLiteral("gone-%1").arg(i));
    });
    const qint64 within = scaledMs(3000);
    const qint64 took = timeToLogIn(server, http ? std::function<bool()>([&] { return !httpLogin(server, from).isEmpty(); })
                                                 : std::function<bool()>([&] { return tcpLogin(server, from); }),
                                    within);
    QVERIFY2(took >= 0, qPrintable(QStringLiteral("no login within %1 ms of forty abandoned ones").arg(within)));
    qInfo("logged in after %lld ms", took);
}

ENGINES_TEST_MAIN(TestE2eLoginFlood, QCoreApplication)

#include "tst_e2e_loginflood.moc"
