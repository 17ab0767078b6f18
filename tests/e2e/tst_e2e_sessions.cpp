// HTTP sessions that outlive their server: the login is kept in the archive under the token's
// hash, another server (or the same one after a restart) takes the token over, and what only
// the lost server held is answered with "please repeat" in the server's language.
#include "e2e/serverharness.h"

#include "appserver/codings.h"
#include "appserver/session.h"
#include "core/language.h"
#include "db/dbconfig.h"
#include "core/inifile.h"
#include "db/tx11adoconnection.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

namespace {

struct Reply
{
    int status = 0;
    QJsonObject body;
    QString errorMessage() const { return body.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString(); }
};

// One request on a connection of its own, as a proxy that moved the client would send it.
Reply request(quint16 port, const QByteArray &path, const QString &token, const QJsonArray &args = {})
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    Reply reply;
    if (!socket.waitForConnected(5000))
        return reply;
    const QByteArray body = QJsonDocument(args).toJson(QJsonDocument::Compact);
    QByteArray head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                      "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!token.isEmpty())
        head += "X-Tarvane-Session: " + token.toLatin1() + "\r\n";
    socket.write(head + "\r\n" + body);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(30000))
        answer += socket.readAll();
    answer += socket.readAll();
    const qsizetype split = answer.indexOf("\r\n\r\n");
    reply.status = answer.mid(9, 3).toInt();
    reply.body = QJsonDocument::fromJson(answer.mid(split + 4)).object();
    return reply;
}

Reply call(quint16 port, const QString &token, const char *method, const QJsonArray &args = {})
{
    return request(port, QByteArray("/datasnap/rest/") + method, token, args);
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

private:
    // A logged-in session's token; empty on failure.
    QString logIn(const ServerHarness &server)
    {
        const Reply opened = request(server.httpPort(), "/datasnap/session", QString());
        const QString token = opened.body.value(QStringLiteral("session")).toString();
        const Reply login = call(server.httpPort(), token, "TUserSecurity/Login_User",
                                 {encodeArgument(ArgCoding::UrlScrambled, server.adminUser()),
                                  encodeArgument(ArgCoding::UrlScrambled, server.adminPassword())});
        return login.status == 200 && login.body.value(QStringLiteral("result")).toBool() ? token : QString();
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
    QCOMPARE(request(server.httpPort(), "/datasnap/session/close", token).status, 200);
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
    QCOMPARE(request(two.httpPort(), "/datasnap/session/close", first).status, 200);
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

ENGINES_TEST_MAIN(TestE2eSessions, QCoreApplication)

#include "tst_e2e_sessions.moc"
