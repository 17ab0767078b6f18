// The server and client of the application-server layer driven end to end on loopback: a fake
// session class called over TCP and HTTP (every argument kind, var/out, streams both ways,
// callbacks), the session gate, "server not ready", one thread per session, idle expiry, TLS,
// and bad input that must never disturb the other sessions.
#include "fakeservice.h"

#include "appserver/appserver.h"
#include "appserver/codings.h"
#include "appserver/rpcclient.h"
#include "appserver/wireformat.h"
#include "support/loopbacklistener.h"
#include "support/testtime.h"

#include <QBuffer>
#include <QLoggingCategory>
#include <QCryptographicHash>
#include <QProcess>
#include <QScopeGuard>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtEndian>
#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using Protocol = ClientSettings::Protocol;
// Makes the type known to Qt's meta-type system, which carries column values from the _data slots
// to QFETCH.
Q_DECLARE_METATYPE(ClientSettings::Protocol)
Q_DECLARE_METATYPE(Value)

// The fake service on a server of the test's own (loopback, ports the system picks), with
// settings the test adjusts before start().
struct OwnServer
{
    OwnServer()
    {
        // Fills the registry before a server is built on it.
        registerFake(registry);
        settings.address = QHostAddress::LocalHost;
        settings.tcpPort = 0;
        settings.httpPort = 0;
    }
    // Starts the server and opens it to calls.
    bool start(QString *error)
    {
        // The server is built here and not in the constructor, so that what the test changed in
        // the settings is in place first.
        server = std::make_unique<AppServer>(registry, settings);
        if (!server->start(error))
            return false;
        // Until this is set, calls are answered with "server not ready", even those that need no
        // login.
        server->setReady(true);
        return true;
    }

    // Declared before the server and therefore destroyed after it, because the server is built on
    // this registry.
    ServiceRegistry registry{fakeTable()};
    AppServerSettings settings;
    std::unique_ptr<AppServer> server;
};

// Most tests share one server, started in initTestCase with small limits so that oversized and
// slow input is met quickly; tests that need other settings start an OwnServer. Calls go through
// connectClient and loginAs, or as handmade bytes through rawTcp, rawHttp and openSocket where a
// proper client would never send such input. The tests of bad input end with
// assertOtherSessionsWork, which opens new sessions over both transports. Clients are kept in
// m_clients and dropped before the next test, but their sessions end on the server's threads a
// little later, so counts of sessions and instances are polled.
class TestRpc : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    // Tests that run over both transports take their rows from protocols(), so their bodies are
    // written once and run for TCP and for HTTP.
    void everyKindAndVarOut_data() { protocols(); }
    void everyKindAndVarOut();
    void streamsBothWaysWithProgress_data() { protocols(); }
    void streamsBothWaysWithProgress();
    void noStreamAndEmptyStream_data() { protocols(); }
    void noStreamAndEmptyStream();
    void sessionGate_data() { protocols(); }
    void sessionGate();
    void notReadyUntilTheHostSaysSo_data() { protocols(); }
    void notReadyUntilTheHostSaysSo();
    void oneThreadAndInstancePerSession_data() { protocols(); }
    void oneThreadAndInstancePerSession();
    void handlerFailuresAreAnswers_data() { protocols(); }
    void failuresAnswerTheDeclaredValue();
    void failuresAnswerTheDeclaredValue_data();
    void handlerFailuresAreAnswers();
    void argumentsReadByName();
    void idleHttpSessionExpires();
    void bindFailureIsReported();
    void sessionLimit();
    void httpKeepAliveClosedWhileIdle();
    void requestMetByACloseGoesOnceMore_data();
    void requestMetByACloseGoesOnceMore();
    void withoutLoginSessionsAndConnectionsEnd();
    void withoutLoginLimitsPerAddress();
    void beforeLoginMessagesAreSmall_data() { protocols(); }
    void beforeLoginMessagesAreSmall();
    void wholeHeadAndFrameHaveADeadline();

    void tlsVerifiedAndRefused_data();
    void tlsVerifiedAndRefused();

    void badTcpInput_data();
    void badTcpInput();
    void truncatedUploadIsRefused();
    void fullSpoolIsTheMethodsRefusal_data() { protocols(); }
    void fullSpoolIsTheMethodsRefusal();
    void clientLeavesInTheMiddleOfACall();
    void badHttpInput_data();
    void badHttpInput();
    void curlStyleRequests();
    void httpReadsNoFurtherWhileACallRuns();

private:
    void protocols();
    // Returns null when the connection fails. The client belongs to m_clients, so the pointer is
    // good until that list is cleared or the client erased from it. Without a server given, the
    // shared one is used.
    RpcClient *connectClient(Protocol p, QString *error = nullptr, AppServer *server = nullptr,
                             const ClientTls &tls = {});
    void loginAs(RpcClient &client, qint32 userId);
    void assertOtherSessionsWork();
    QByteArray rawHttp(const QByteArray &request, int waitMs = 2000, AppServer *server = nullptr);
    QByteArray rawTcp(const QByteArray &bytes, int waitMs = 2000);

    // Holds the spool files of the shared server and of the clients, and the test certificates. As
    // the first field it is destroyed, and the folder removed, after the others.
    QTemporaryDir m_dir;
    // The registry and the server are deleted by hand in cleanupTestCase, where their order
    // matters.
    ServiceRegistry *m_registry = nullptr;
    AppServer *m_server = nullptr;
    std::vector<std::unique_ptr<RpcClient>> m_clients;
};

void TestRpc::protocols()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::newRow("tcp") << Protocol::Tcp;
    QTest::newRow("http") << Protocol::Http;
}

void TestRpc::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Silences the info messages of this category only; its warnings still show in the test
    // output.
    QLoggingCategory::setFilterRules(QStringLiteral("tarvane.appserver.info=false"));
    m_registry = new ServiceRegistry(fakeTable());
    registerFake(*m_registry);
    AppServerSettings s;
    s.address = QHostAddress::LocalHost;
    // Port 0 lets the system pick a free port, so test runs side by side do not collide; the real
    // numbers are read back from the server.
    s.tcpPort = 0;
    s.httpPort = 0;
    // Short enough that the slow client of badTcpInput is dropped well before the 4000 ms for
    // which that test listens.
    s.ioTimeoutMs = 1500;
    // Smaller than the 3 MiB file of the stream test, so that upload cannot pass as one frame.
    s.maxFrameBytes = 1 << 20;
    s.maxJsonBodyBytes = 64 << 10;
    // The head of about 8000 bytes in badHttpInput goes beyond this.
    s.maxHeaderBytes = 4096;
    s.tempDir = m_dir.path();
    m_server = new AppServer(*m_registry, s);
    QString error;
    QVERIFY2(m_server->start(&error), qPrintable(error));
    // Port 0 was asked for, so a zero here would mean that no port was bound.
    QVERIFY(m_server->tcpPort() != 0 && m_server->httpPort() != 0);
}

void TestRpc::cleanupTestCase()
{
    // Clients go first, then the server, and last the registry the server was built on.
    m_clients.clear();
    delete m_server;
    delete m_registry;
    // Checked without polling: once the server's destructor has returned, no service instance may
    // be alive.
    QCOMPARE(TFake::liveInstances.loadRelaxed(), 0);
}

// Runs before each data row. It also makes the shared server ready again, because
// notReadyUntilTheHostSaysSo turns that off and a failed check there would leave it off.
void TestRpc::init()
{
    m_clients.clear();
    m_server->setReady(true);
}

RpcClient *TestRpc::connectClient(Protocol p, QString *error, AppServer *server, const ClientTls &tls)
{
    server = server ? server : m_server;
    ClientSettings cs;
    cs.protocol = p;
    // The two transports listen on separate ports, so the port must follow the protocol.
    cs.port = p == Protocol::Tcp ? server->tcpPort() : server->httpPort();
    cs.tls = tls;
    cs.tempDir = m_dir.path();
    cs.ioTimeoutMs = 10000;
    auto client = std::make_unique<RpcClient>(fakeTable());
    QString why;
    // The reason goes to the caller if it passed a string, as tests that expect a refusal do;
    // otherwise it is printed, since a plain null would not explain the failure.
    if (!client->connectToServer(cs, &why)) {
        if (error)
            *error = why;
        else
            qWarning("connect failed: %s", qPrintable(why));
        return nullptr;
    }
    // The vector moves only the owning pointers when it grows, so the address returned here stays
    // valid as more clients are added.
    m_clients.push_back(std::move(client));
    return m_clients.back().get();
}

// The user name is put into its URL-scrambled coding before the call. A failed check leaves this
// helper but not the test that called it, so the test runs on and usually fails at its next call.
void TestRpc::loginAs(RpcClient &client, qint32 userId)
{
    const CallResult r = client.call("TFake.Login", {Value::string(encodeArgument(ArgCoding::UrlScrambled, "u")),
                                                     Value::int32(userId)});
    QVERIFY2(r.ok(), qPrintable(r.error.message));
}

// Opens a fresh client per transport. Counter must answer 1, which shows a service instance new to
// that session. The two clients stay in m_clients, and badTcpInput counts on that when it expects
// two live instances.
void TestRpc::assertOtherSessionsWork()
{
    for (Protocol p : {Protocol::Tcp, Protocol::Http}) {
        RpcClient *c = connectClient(p);
        QVERIFY(c);
        loginAs(*c, 3);
        const CallResult r = c->call("TFake.Counter", {});
        QVERIFY2(r.ok(), qPrintable(r.error.message));
        QCOMPARE(r.result.toInt32(), 1);
    }
}

void TestRpc::everyKindAndVarOut()
{
    QFETCH(Protocol, protocol);
    RpcClient *c = connectClient(protocol);
    QVERIFY(c);
    loginAs(*c, 5);
    const QString arabic = QString::fromUtf8("وثيقة \"1\" / ملف");
    // Sends the edge of each range: the lowest Int32 is written as a subtraction because the
    // literal 2147483648 does not fit an int, and the byte array has a zero first, so its length
    // is given. Out parameters are not sent; the eight values fill positions 0 to 7.
    const CallResult r = c->call("TFake.Echo",
                                 {Value::int32(-2147483647 - 1), Value::int16(-32768), Value::real(0.1),
                                  Value::currency(Currency{1234567}), Value::boolean(true),
                                  Value::string(arabic), Value::bytes(QByteArray("\x00\xff\x10", 3)),
                                  Value::int32(41)});
    QVERIFY2(r.ok(), qPrintable(r.error.message));
    // 0.1 is expected with 17 significant digits, enough to show that the double arrived bit for
    // bit. The currency 1234567 counts ten-thousandths and reads 123.4567.
    QCOMPARE(r.result.toString(),
             QString("-2147483648|-32768|0.10000000000000001|123.4567|T|%1|00ff10").arg(arabic));
    // out() counts positions in the whole parameter list, not among the returned ones. Position 7
    // is the var parameter: sent as 41, it comes back as 42.
    QCOMPARE(r.out(7).kind(), ValueKind::Int32);
    QCOMPARE(r.out(7).toInt32(), 42);
    QCOMPARE(r.out(8).toString(), "out:" + arabic);
    QCOMPARE(r.out(9).kind(), ValueKind::Currency);
    // Twice the 1234567 that was sent, so the value was worked out on the server and not merely
    // left over.
    QCOMPARE(r.out(9).toCurrency().scaled, qint64(2469134));
    // The login bound the user to this session only.
    QCOMPARE(c->call("TFake.WhoAmI", {}).result.toInt32(), 5);
}

void TestRpc::streamsBothWaysWithProgress()
{
    QFETCH(Protocol, protocol);
    RpcClient *c = connectClient(protocol);
    QVERIFY(c);
    loginAs(*c, 1);

    // 3 MiB + 100 bytes, from a file, in chunks.
    const qint64 size = 3 * 1024 * 1024 + 100;
    QTemporaryFile src(m_dir.filePath("src-XXXXXX"));
    QVERIFY(src.open());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Makes the content in parts of 1 MiB, the last one 100 bytes, and hashes it on the way, to
    // compare with the digest the server returns.
    for (qint64 off = 0; off < size; off += 1 << 20) {
        const QByteArray part = fakeContent(off, qMin<qint64>(1 << 20, size - off), 9);
        src.write(part);
        hash.addData(part);
    }
    // Seeking writes out the file's buffer, so the second handle opened below sees the complete
    // content.
    src.seek(0);
    QList<qint64> reports;
    // A separate handle on the same file, held by a shared pointer because the stream value shares
    // its ownership.
    auto device = std::make_shared<QFile>(src.fileName());
    QVERIFY(device->open(QIODevice::ReadOnly));
    const CallResult up = c->call("TFake.Upload",
                                  QList<Value>{Value::stream(device),
                                               Value::callback([&](const QJsonValue &v) { reports << qint64(v.toDouble()); })});
    QVERIFY2(up.ok(), qPrintable(up.error.message));
    QCOMPARE(up.result.toInt32(), int(size));
    QCOMPARE(up.out(2).toString(), QString::fromLatin1(hash.result().toHex()));
    // No report for the first block, one per further block, then 0.
    const int blocks = int((size + 16383) / 16384);
    // 3145828 bytes make 193 blocks of 16384. The 192 blocks after the first are reported, and the
    // closing 0 brings the count to 193 again.
    QCOMPARE(reports.size(), blocks);
    QCOMPARE(reports.first(), qint64(16384));
    // The report before the closing 0 carries the size of the last, partial block, here 100 bytes.
    QCOMPARE(reports.at(reports.size() - 2), size % 16384);
    QCOMPARE(reports.last(), qint64(0));

    const CallResult down = c->call("TFake.Download", {Value::int32(int(size)), Value::int32(4)});
    QVERIFY2(down.ok(), qPrintable(down.error.message));
    QCOMPARE(down.out(2).toInt32(), 7);
    QCOMPARE(down.result.kind(), ValueKind::Stream);
    // A borrowed pointer: the result in down keeps the device alive while it is read.
    QIODevice *in = down.result.device().get();
    QCOMPARE(in->size(), size);
    QCOMPARE(in->read(100), fakeContent(0, 100, 4));
    in->seek(size - 50);
    // Asks for 100 bytes when 50 are left: the read stops at the end and returns just those 50.
    QCOMPARE(in->read(100), fakeContent(size - 50, 50, 4));

    // The session goes on after streams: the next call is answered normally.
    QCOMPARE(c->call("TFake.Counter", {}).result.toInt32(), 1);
}

void TestRpc::noStreamAndEmptyStream()
{
    QFETCH(Protocol, protocol);
    RpcClient *c = connectClient(protocol);
    QVERIFY(c);
    loginAs(*c, 1);
    // A size of -1 makes the fake method answer with no stream at all, which must stay distinct
    // from the empty stream that size 0 gives below.
    const CallResult none = c->call("TFake.Download", {Value::int32(-1), Value::int32(0)});
    QVERIFY(none.ok());
    QCOMPARE(none.result.kind(), ValueKind::None); // "no stream"
    const CallResult empty = c->call("TFake.Download", {Value::int32(0), Value::int32(0)});
    QVERIFY(empty.ok());
    // An empty file is still a file: the kind is Stream and the device is there, with size 0.
    QCOMPARE(empty.result.kind(), ValueKind::Stream);
    QCOMPARE(empty.result.device()->size(), 0);
    QList<qint64> reports;
    auto buffer = std::make_shared<QBuffer>();
    buffer->open(QIODevice::ReadOnly);
    const CallResult up = c->call("TFake.Upload", {Value::stream(buffer),
                                                   Value::callback([&](const QJsonValue &v) { reports << qint64(v.toDouble()); })});
    QVERIFY(up.ok());
    QCOMPARE(up.result.toInt32(), 0);
    QVERIFY(reports.isEmpty()); // an empty upload reports nothing
}

void TestRpc::sessionGate()
{
    QFETCH(Protocol, protocol);
    RpcClient *c = connectClient(protocol);
    QVERIFY(c);
    // Connecting alone gives no right to this method: the refusal is an answer with its own code,
    // and the connection remains usable for the calls below.
    CallResult r = c->call("TFake.WhoAmI", {});
    QCOMPARE(r.error.code, QString(RpcErrorCode::NotLoggedIn));
    QVERIFY(r.error.message.contains("log in"));
    r = c->call("TFake.GetVersion", {});
    QVERIFY(r.ok());
    QCOMPARE(r.result.toString(), "1.0.47");
    // An upload before the login is refused without being spooled, and the session goes on.
    auto big = std::make_shared<QBuffer>();
    big->setData(QByteArray(4 << 20, 'z'));
    big->open(QIODevice::ReadOnly);
    r = c->call("TFake.Upload", {Value::stream(big), Value::callback({})});
    // The login that follows uses the same client, so the refused 4 MiB stream must leave the
    // connection in step for the next call.
    QCOMPARE(r.error.code, QString(RpcErrorCode::NotLoggedIn));
    loginAs(*c, 12);
    QCOMPARE(c->call("TFake.WhoAmI", {}).result.toInt32(), 12);
    // Logging out unbinds the user but does not end the session: the next call is answered with
    // not-logged-in, not with an expired session.
    QVERIFY(c->call("TFake.Logout", {}).ok());
    QCOMPARE(c->call("TFake.WhoAmI", {}).error.code, QString(RpcErrorCode::NotLoggedIn));
}

void TestRpc::notReadyUntilTheHostSaysSo()
{
    QFETCH(Protocol, protocol);
    m_server->setReady(false);
    RpcClient *c = connectClient(protocol); // transports are bound: connecting works
    QVERIFY(c);
    // Both methods can be called before login, so a refusal here comes from the readiness check
    // and not from the session gate.
    const QList<std::pair<QString, QList<Value>>> calls{
        {"TFake.GetVersion", {}}, {"TFake.Login", {Value::string("x"), Value::int32(1)}}};
    for (const auto &[m, args] : calls) {
        const CallResult r = c->call(m, args);
        QCOMPARE(r.error.code, QString(RpcErrorCode::NotReady));
        QCOMPARE(r.error.message, QString("server not ready"));
    }
    m_server->setReady(true);
    // The same client goes on without connecting again: the refusals did not cost it its
    // connection.
    QVERIFY(c->call("TFake.GetVersion", {}).ok());
}

void TestRpc::oneThreadAndInstancePerSession()
{
    QFETCH(Protocol, protocol);
    // The sessions of the tests before end on their own threads, on a busy machine a moment
    // after their clients went: counted from none.
    QTRY_COMPARE_WITH_TIMEOUT(TFake::liveInstances.loadRelaxed(), 0, scaledMs(3000));
    RpcClient *a = connectClient(protocol);
    RpcClient *b = connectClient(protocol);
    QVERIFY(a && b);
    loginAs(*a, 1);
    loginAs(*b, 2);
    const QString ta = a->call("TFake.ThreadName", {}).result.toString();
    // Two calls of one session must name the same thread, and the other session a different one.
    QCOMPARE(a->call("TFake.ThreadName", {}).result.toString(), ta);
    QVERIFY(b->call("TFake.ThreadName", {}).result.toString() != ta);
    QCOMPARE(a->call("TFake.Counter", {}).result.toInt32(), 1);
    QCOMPARE(a->call("TFake.Counter", {}).result.toInt32(), 2);
    QCOMPARE(b->call("TFake.Counter", {}).result.toInt32(), 1);
    // One instance per session, although several calls were made in each.
    QCOMPARE(TFake::liveInstances.loadRelaxed(), 2);
    // Forgets what earlier sessions left in the list, so the four entries expected below come from
    // these two sessions.
    TFake::clearDestroyed();
    m_clients.clear(); // both disconnect: their instances are freed with their sessions
    QTRY_COMPARE_WITH_TIMEOUT(TFake::liveInstances.loadRelaxed(), 0, 3000);
    // Each session frees its instances before its resources.
    QTRY_COMPARE_WITH_TIMEOUT(TFake::destroyed().size(), 4, 3000);
    QCOMPARE(TFake::destroyed().count("instance"), 2);
    // The two sessions end on their own threads, so their entries may mix: instance, instance,
    // resource, resource is as good as instance, resource, instance, resource. What holds in both
    // cases is that an instance comes first and a resource last.
    QCOMPARE(TFake::destroyed().first(), QString("instance"));
    QCOMPARE(TFake::destroyed().last(), QString("resource"));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->sessionCount(), 0, 3000);
}

void TestRpc::handlerFailuresAreAnswers()
{
    QFETCH(Protocol, protocol);
    RpcClient *c = connectClient(protocol);
    QVERIFY(c);
    loginAs(*c, 1);
    CallResult r = c->call("TFake.Fail", {});
    // The text of the handler's failure reaches the caller, together with a code that sets it
    // apart from the dispatcher's own refusals below.
    QCOMPARE(r.error.code, QString(RpcErrorCode::MethodFailed));
    QCOMPARE(r.error.message, QString("the fake method failed"));
    r = c->call("TFake.NotBuilt", {});
    QCOMPARE(r.error.code, QString(RpcErrorCode::NotImplemented));
    // A known class without this method and, next, an unknown class have separate codes, so a
    // caller can tell the two mistakes apart.
    r = c->call("TFake.Nope", {});
    QCOMPARE(r.error.code, QString(RpcErrorCode::UnknownMethod));
    r = c->call("TNobody.Nope", {});
    QCOMPARE(r.error.code, QString(RpcErrorCode::UnknownClass));
    // Three ways to get the arguments wrong share one code: none given, a string where an Int32 is
    // declared, and one too many.
    r = c->call("TFake.Sleep", {});
    QCOMPARE(r.error.code, QString(RpcErrorCode::BadArguments));
    r = c->call("TFake.Sleep", {Value::string("10")});
    QCOMPARE(r.error.code, QString(RpcErrorCode::BadArguments));
    r = c->call("TFake.Sleep", {Value::int32(1), Value::int32(2)});
    QCOMPARE(r.error.code, QString(RpcErrorCode::BadArguments));
    // After eight refused calls the session still answers.
    QVERIFY(c->call("TFake.Sleep", {Value::int32(1)}).ok());
}

// A class with an error text: whatever its method's body throws becomes the error text and the
// failure answer the table declares, with nothing the body set before; a method marked to fail
// as a call, and a binding that misreads its arguments, fail the call instead.
void TestRpc::failuresAnswerTheDeclaredValue_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<QString>("method");
    QTest::addColumn<Value>("result");
    QTest::addColumn<QString>("errorCode"); // empty: answered as a value
    QTest::addColumn<QString>("text");      // the class's ErrorMessage afterwards, or the call's error
    // Plain C strings keep the table below short; an empty code means that the failure is answered
    // as a value.
    struct Case { const char *method; Value result; const char *code; const char *text; };
    const QList<Case> cases = {
        {"Flag", Value::boolean(false), "", "Flag failed"},
        {"Number", Value::int32(0), "", "Number failed"},
        {"Declared", Value::int32(-1), "", "Declared failed"},
        {"Text", Value::string(QString()), "", "Text failed"},
        {"Money", Value::currency(Currency{}), "", "Money failed"},
        {"File", Value(), "", "File failed"},
        {"Procedure", Value(), "", "Procedure failed"},
        {"WithErrorParam", Value::int32(10), "", "WithErrorParam failed"},
        {"Aborted", Value::boolean(false), "", "aborted: no right"},
        {"Raising", Value(), RpcErrorCode::MethodFailed, "Raising failed"},
        {"Misread", Value(), RpcErrorCode::MethodFailed, "TFailing.Misread has no parameter B"},
    };
    // Eleven cases over two transports give 22 rows. The transport is part of the row's name, so a
    // failure shows which one broke.
    for (Protocol p : {Protocol::Tcp, Protocol::Http})
        for (const Case &c : cases)
            QTest::addRow("%s %s", p == Protocol::Tcp ? "tcp" : "http", c.method)
                << p << QString::fromLatin1(c.method) << c.result << QString::fromLatin1(c.code)
                << QString::fromLatin1(c.text);
}

void TestRpc::failuresAnswerTheDeclaredValue()
{
    QFETCH(Protocol, protocol);
    QFETCH(QString, method);
    QFETCH(Value, result);
    QFETCH(QString, errorCode);
    QFETCH(QString, text);
    RpcClient *c = connectClient(protocol);
    QVERIFY(c);
    loginAs(*c, 1);
    const MethodDecl *decl = fakeTable().find(QStringLiteral("TFailing"), method);
    QVERIFY(decl);
    // Builds the arguments from the declaration: "sent" for a string, 3 for the others. Out
    // parameters are skipped because a call does not carry them.
    QList<Value> args;
    for (const ParamDecl &p : decl->params)
        if (p.sent())
            args << (p.kind == ValueKind::String ? Value::string(QStringLiteral("sent")) : Value::int32(3));
    const CallResult r = c->call(decl->qualifiedName(), args);
    // These calls fail as a whole. The class's error text must then stay empty, since the failure
    // was not turned into an answer.
    if (!errorCode.isEmpty()) {
        QCOMPARE(r.error.code, errorCode);
        QCOMPARE(r.error.message, text);
        QCOMPARE(c->call("TFailing.ErrorMessage", {}).result.toString(), QString());
        return;
    }
    QVERIFY2(r.ok(), qPrintable(r.error.message));
    // A failed file method has no stream to give, so the row is checked by the missing device and
    // not by comparing values.
    if (decl->result == ValueKind::Stream)
        QVERIFY(!r.result.device());
    else
        QCOMPARE(r.result, result);
    // Walks the whole parameter list, because out() uses the same positions. The parameter
    // declared for errors carries the text, another var parameter returns the "sent" that went in,
    // and an out parameter is the empty value of its kind.
    for (int i = 0; i < decl->params.size(); ++i) {
        const ParamDecl &p = decl->params[i];
        if (!p.returned())
            continue;
        const Value expected = p.name == decl->errorParam              ? Value::string(text)
                               : p.direction == ParamDirection::Var   ? Value::string(QStringLiteral("sent"))
                                                                       : emptyValueOf(p.kind);
        QCOMPARE(r.out(i), expected);
    }
    // Asked in the same session after the failed call: the text is kept between calls, which is
    // how a client learns why it got a false or a 0.
    QCOMPARE(c->call("TFailing.ErrorMessage", {}).result.toString(), text);
}

// A binding reads its arguments by the table's names: the right name finds the right position,
// a misnamed read (letter case counts) or a read as another kind fails the call instead of
// answering from the wrong argument.
void TestRpc::argumentsReadByName()
{
    RpcClient *c = connectClient(Protocol::Tcp);
    QVERIFY(c);
    loginAs(*c, 1);
    // 7 minus 2 is 5; arguments read in the wrong order would give -5. The out parameter must
    // agree with the result.
    CallResult r = c->call("TFake.Subtract", {Value::int32(7), Value::int32(2)});
    QVERIFY(r.ok());
    QCOMPARE(r.result.toInt32(), 5);
    QCOMPARE(r.out(2).toInt32(), 5);
    r = c->call("TFake.ReadMisnamed", {Value::int32(7), Value::int32(2)});
    QCOMPARE(r.error.code, QString(RpcErrorCode::MethodFailed));
    // The message must name the parameter that was asked for, so that the faulty binding can be
    // found from the error alone.
    QVERIFY2(r.error.message.contains("subtrahend"), qPrintable(r.error.message));
    r = c->call("TFake.ReadOtherKind", {Value::int32(7), Value::int32(2)});
    QCOMPARE(r.error.code, QString(RpcErrorCode::MethodFailed));
    QVERIFY2(r.error.message.contains("Minuend"), qPrintable(r.error.message));
}

void TestRpc::idleHttpSessionExpires()
{
    OwnServer own;
    // The idle limit is tested on HTTP alone: there a session outlives its connection and has to
    // be ended by time.
    own.settings.tcpEnabled = false;
    own.settings.sessionTimeoutMs = 300;
    QString error;
    QVERIFY2(own.start(&error), qPrintable(error));
    AppServer &server = *own.server;
    RpcClient *c = connectClient(Protocol::Http, nullptr, &server);
    QVERIFY(c);
    loginAs(*c, 1);
    QCOMPARE(c->call("TFake.Counter", {}).result.toInt32(), 1);
    QTest::qWait(150); // half the idle timeout passes: the time itself is what is tested
    QCOMPARE(c->call("TFake.Counter", {}).result.toInt32(), 2); // activity keeps it
    QTRY_COMPARE_WITH_TIMEOUT(server.sessionCount(), 0, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(TFake::liveInstances.loadRelaxed(), 0, 3000);
    // The client still sends its old token. The code must say that the session expired, so the
    // caller can tell this from never having logged in.
    const CallResult r = c->call("TFake.Counter", {});
    QCOMPARE(r.error.code, QString(RpcErrorCode::SessionExpired));
    // The client outlives this function in m_clients while the server does not, so it is dropped
    // while its server still runs.
    m_clients.clear();
}

void TestRpc::httpKeepAliveClosedWhileIdle()
{
    // The server drops idle connections after ioTimeoutMs; the session stays.
    OwnServer own;
    own.settings.tcpEnabled = false;
    // Only the connection's limit is shortened here; the session's own idle limit keeps its
    // default.
    own.settings.ioTimeoutMs = 200;
    QString error;
    QVERIFY2(own.start(&error), qPrintable(error));
    RpcClient *c = connectClient(Protocol::Http, nullptr, own.server.get());
    QVERIFY(c);
    loginAs(*c, 4);
    QTRY_VERIFY_WITH_TIMEOUT(c->socket()->state() != QAbstractSocket::ConnectedState, 5000);
    QVERIFY(c->isConnected()); // the session lives in its token
    // The client has to open a new connection and present its token there; the answer 4 shows that
    // the login from the old connection still holds.
    const CallResult r = c->call("TFake.WhoAmI", {});
    QVERIFY2(r.ok(), qPrintable(r.error.message));
    QCOMPARE(r.result.toInt32(), 4);
    m_clients.clear();
}

namespace {

// A peer speaking just enough HTTP, on its own thread: it answers every request it reads (the
// client's greeting too), but on its first connection it meets the second request the way the server's idle close can, or
// the way a dying server would. It counts the requests it read.
class ClosingHttpPeer
{
public:
    // BeforeReading resets the first connection with the second request still unread.
    // AfterAHalfAnswer reads that request, sends a bare status line and then resets.
    // FreshOneUnread closes quietly after the first answer and resets later connections before
    // reading from them.
    enum class Close { BeforeReading, AfterAHalfAnswer, FreshOneUnread };

    // The socket listens before the thread starts, so port() is valid and a client can connect as
    // soon as the constructor returns. The thread starts in the body, when the fields declared
    // after it are initialised too.
    explicit ClosingHttpPeer(Close how) : m_how(how)
    {
        m_listener = listenOnLoopback(&m_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The thread looks at the stop flag between connections, at most 50 ms apart while idle. The
    // listener is closed after the join because the thread polls it until then.
    ~ClosingHttpPeer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    int requestsRead() const { return m_read.load(); }
    int connections() const { return m_connections.load(); }

private:
    // poll also reports a hang-up or an error, so true can mean that the other side has gone; the
    // read that follows finds out.
    static bool readable(int fd, int ms)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    // One request read whole (head and its Content-Length body), or false at the end.
    bool readRequest(int fd)
    {
        QByteArray in;
        qsizetype end = -1;
        // Reads on until the blank line is there and the announced body behind it has arrived. The
        // body length is looked up only once the head is complete, since the first half of the
        // condition decides before that.
        while ((end = in.indexOf("\r\n\r\n")) < 0 || in.size() < end + 4 + bodyLength(in)) {
            char buf[4096];
            if (!readable(fd, 5000))
                return false;
            // Zero means that the client closed the connection and a negative number an error;
            // both end the request, and it is not counted.
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                return false;
            in.append(buf, n);
        }
        ++m_read;
        return true;
    }
    // No Content-Length counts as an empty body. The 16 is the length of the searched text, so the
    // number runs from there to the end of its line.
    static qsizetype bodyLength(const QByteArray &in)
    {
        const qsizetype at = in.indexOf("Content-Length: ");
        return at < 0 ? 0 : in.mid(at + 16, in.indexOf("\r\n", at) - at - 16).toLongLong();
    }
    // The same answer serves the client's greeting and its GetVersion call. It asks to keep the
    // connection, because the test is about what happens to a kept one.
    static void answer(int fd)
    {
        const QByteArray body = R"({"closed":false,"result":"1.0.47"})";
        const QByteArray a = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: keep-alive\r\n"
                             "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        (void)!::write(fd, a.constData(), a.size());
    }
    static void reset(int fd)
    {
        const linger hard{1, 0}; // unread input: the system answers with a reset, as it does the server's close
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
    }
    // Serves one connection at a time, in the order they come. The first gets one normal answer
    // and then the fate chosen by m_how; later ones are answered normally, except with
    // FreshOneUnread.
    void serve()
    {
        while (!m_stop) {
            if (!readable(m_listener, 50))
                continue;
            const int fd = ::accept(m_listener, nullptr, nullptr);
            // Counted when accepted, before a request is read, so a connection that is reset
            // unread still shows in connections().
            const int number = ++m_connections;
            if (number == 1) {
                if (readRequest(fd))
                    answer(fd);
                if (m_how == Close::FreshOneUnread) {
                    ::close(fd); // closed between requests, in the client's sight
                    continue;
                }
                // Waits for the request to arrive but does not read it, so the reset meets a
                // request that was really on its way. The 5 seconds keep the thread from waiting
                // forever.
                readable(fd, 5000); // the second request has arrived
                if (m_how == Close::AfterAHalfAnswer && readRequest(fd))
                    (void)!::write(fd, "HTTP/1.1 200 OK\r\n", 17);
                reset(fd);
                continue;
            }
            // Here the first connection was closed in plain sight, so the client opened this one
            // for its request. It is lost unread, and requestsRead() stays at 1.
            if (m_how == Close::FreshOneUnread) {
                readable(fd, 5000);
                reset(fd);
                continue;
            }
            // Answers until the client closes or is silent for 5 seconds.
            while (readRequest(fd))
                answer(fd);
            ::close(fd);
        }
    }

    Close m_how;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    // These are atomic because the peer's thread and the test's thread use them at the same time.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_read{0};
    std::atomic<int> m_connections{0};
};

} // namespace

Q_DECLARE_METATYPE(ClosingHttpPeer::Close)

void TestRpc::requestMetByACloseGoesOnceMore_data()
{
    // The two counts tell whether a request was repeated. Unread close: the greeting and the
    // repeated call are read, on two connections. Half answer: both requests are read on the first
    // connection and no second one follows. Fresh connection: only the greeting is read, and the
    // call was tried once.
    QTest::addColumn<ClosingHttpPeer::Close>("how");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("requestsRead");
    QTest::addColumn<int>("connections");
    // A kept connection closed as the request went, unread: it goes once more, on a new one.
    QTest::newRow("closed unread") << ClosingHttpPeer::Close::BeforeReading << true << 2 << 2;
    // The answer had begun: the call may have run, so the loss is told, not repeated.
    QTest::newRow("closed under the answer") << ClosingHttpPeer::Close::AfterAHalfAnswer << false << 2 << 1;
    // A connection opened for the request and lost: no idle close explains it.
    QTest::newRow("fresh connection closed") << ClosingHttpPeer::Close::FreshOneUnread << false << 1 << 2;
}

void TestRpc::requestMetByACloseGoesOnceMore()
{
    QFETCH(ClosingHttpPeer::Close, how);
    QFETCH(bool, answered);
    QFETCH(int, requestsRead);
    QFETCH(int, connections);
    ClosingHttpPeer peer(how);
    ClientSettings cs;
    cs.protocol = Protocol::Http;
    cs.port = peer.port();
    cs.tempDir = m_dir.path();
    cs.ioTimeoutMs = 10000;
    cs.notReadyWaitMs = 0;
    // Declared after the peer and so destroyed before it: the client's closing ends the peer's
    // read loop, and the peer's destructor need not sit out the 5 seconds in its join.
    RpcClient client(fakeTable());
    QString error;
    QVERIFY2(client.connectToServer(cs, &error), qPrintable(error)); // its first request
    // The client must notice the close before it sends; otherwise the request would go out on the
    // old connection and the row would test the case of the first one.
    if (how == ClosingHttpPeer::Close::FreshOneUnread)
        QTRY_VERIFY(client.socket()->waitForReadyRead(0) || client.socket()->state() != QAbstractSocket::ConnectedState);
    const CallResult r = client.call("TFake.GetVersion", {});
    QCOMPARE(r.ok(), answered);
    if (answered)
        QCOMPARE(r.result.toString(), QStringLiteral("1.0.47"));
    else
        QCOMPARE(r.error.code, QString(RpcErrorCode::Transport));
    // Read after the call has returned. A request quietly sent twice would show here even if the
    // result looked right.
    QCOMPARE(peer.requestsRead(), requestsRead);
    QCOMPARE(peer.connections(), connections);
}

void TestRpc::sessionLimit()
{
    // Every session is a thread: connections beyond the limit are refused, others go on.
    OwnServer own;
    // Two places: the TCP client takes one by connecting, the HTTP client the other by logging in.
    own.settings.maxSessions = 2;
    QString error;
    QVERIFY2(own.start(&error), qPrintable(error));
    AppServer &server = *own.server;
    QVERIFY(connectClient(Protocol::Tcp, nullptr, &server));
    RpcClient *web = connectClient(Protocol::Http, nullptr, &server); // a session from its login on
    QVERIFY(web);
    loginAs(*web, 3);
    // TCP needs a session at once, so it is refused while connecting. The HTTP client below can
    // still connect, and its refusal comes at the login that would have made a session.
    QVERIFY(!connectClient(Protocol::Tcp, &error, &server));
    QVERIFY2(error.contains("too many sessions"), qPrintable(error));
    RpcClient *late = connectClient(Protocol::Http, nullptr, &server);
    QVERIFY(late);
    QCOMPARE(late->call("TFake.Login", {Value::string(encodeArgument(ArgCoding::UrlScrambled, "u")), Value::int32(4)}).error.code,
             QString(RpcErrorCode::TooLarge));
    // The first client, connected before the limit was reached, is not disturbed by the refusals.
    QVERIFY(m_clients[0]->call("TFake.GetVersion", {}).ok());
    // Dropping the TCP client frees its place once its session has ended, which the poll waits
    // for; the HTTP session remains as the one counted.
    m_clients.erase(m_clients.begin());
    QTRY_COMPARE_WITH_TIMEOUT(server.sessionCount(), 1, 3000);
    QVERIFY(connectClient(Protocol::Tcp, nullptr, &server));
    m_clients.clear();
}

namespace {

// A loopback socket of the test's own to port, from the address from (another peer than
// 127.0.0.1 when given).
std::unique_ptr<QTcpSocket> openSocket(quint16 port, const QString &from = QString())
{
    auto s = std::make_unique<QTcpSocket>();
    // unused
    if (!from.isEmpty())
        s->bind(QHostAddress(from));
    s->connectToHost(QHostAddress::LocalHost, port);
    return s->waitForConnected(2000) ? std::move(s) : nullptr;
}

// True when the server closes the socket within ms.
bool closedWithin(QTcpSocket &s, int ms)
{
    // No event loop runs here, so the socket learns of the close inside waitForReadyRead. What
    // arrives is read and thrown away, because only the state matters.
    QElapsedTimer t;
    t.start();
    while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < ms) {
        s.waitForReadyRead(50);
        s.readAll();
    }
    return s.state() != QAbstractSocket::ConnectedState;
}

// The greeting a connection must open with: the magic number first, then the protocol version.
QByteArray helloFrame()
{
    Wire::Writer w;
    w.u32(Wire::Magic);
    w.u16(Wire::ProtocolVersion);
    return Wire::frame(Wire::FrameType::Hello, w.payload());
}

// A login call made by hand, for tests that control how the bytes are sent. The order is fixed:
// call number, method name, number of arguments, then the arguments; the 2 must match the two
// values that follow.
QByteArray loginFrame(quint32 callId, const QString &user)
{
    Wire::Writer w;
    w.u32(callId);
    w.str(QStringLiteral("TFake.Login"));
    w.u16(2);
    w.value(Value::string(encodeArgument(ArgCoding::UrlScrambled, user)));
    w.value(Value::int32(1));
    return Wire::frame(Wire::FrameType::Call, w.payload());
}

} // namespace

void TestRpc::withoutLoginSessionsAndConnectionsEnd()
{
    // A connection or session that has not logged in ends after a short time, whatever it does
    // meanwhile; a logged-in one stays.
    OwnServer own;
    // The login limit is short and the I/O limit a full minute, so a connection that ends within
    // this test was ended by the login limit.
    own.settings.loginTimeoutMs = 400;
    own.settings.ioTimeoutMs = 60000;
    QString error;
    QVERIFY2(own.start(&error), qPrintable(error));
    AppServer &server = *own.server;

    RpcClient *member = connectClient(Protocol::Tcp, nullptr, &server);
    QVERIFY(member);
    loginAs(*member, 5);
    auto silent = openSocket(server.tcpPort());     // not even a greeting
    QVERIFY(silent);
    RpcClient *greeted = connectClient(Protocol::Tcp, nullptr, &server);
    QVERIFY(greeted);
    QVERIFY(greeted->call("TFake.GetVersion", {}).ok());
    const QByteArray opened = rawHttp("POST /datasnap/session HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 2000, &server);
    // The header name with its colon and blank is 19 characters long, and the token is the 64
    // characters after it.
    const QByteArray token = opened.mid(opened.indexOf("X-Tarvane-Session: ") + 19, 64); // a token, no login
    // The logged-in client, the greeted one and the HTTP token make three. The silent socket sent
    // no greeting and has no session.
    QCOMPARE(server.sessionCount(), 3);

    QVERIFY(closedWithin(*silent, 3000));
    QTRY_COMPARE_WITH_TIMEOUT(server.sessionCount(), 1, 3000);
    // The greeted client had made a successful call, and that did not extend its time. Its
    // connection is gone, so the call fails in the transport, while the HTTP token below gets a
    // 401.
    QCOMPARE(greeted->call("TFake.GetVersion", {}).error.code, QString(RpcErrorCode::Transport));
    QVERIFY(rawHttp("GET /datasnap/rest/TFake/GetVersion HTTP/1.1\r\nX-Tarvane-Session: " + token + "\r\n\r\n", 2000, &server)
                .startsWith("HTTP/1.1 401"));
    // The logged-in session was quiet for longer than the login limit and must still know its
    // user.
    QCOMPARE(member->call("TFake.WhoAmI", {}).result.toInt32(), 5);
    m_clients.clear();
}

void TestRpc::withoutLoginLimitsPerAddress()
{
    OwnServer own;
    // The two limits differ on purpose: two sessions but three connections, so the test can reach
    // one without the other.
    own.settings.maxAnonymousSessionsPerPeer = 2;
    own.settings.maxAnonymousConnectionsPerPeer = 3;
    QString error;
    QVERIFY2(own.start(&error), qPrintable(error));
    AppServer &server = *own.server;

    // An office behind one address: logged-in sessions count only against the limit of all.
    for (int i = 0; i < 5; ++i) {
        // Even numbers connect over TCP and odd ones over HTTP: three and two sessions, already
        // more than the anonymous limits allow.
        RpcClient *c = connectClient(i % 2 ? Protocol::Http : Protocol::Tcp, nullptr, &server);
        QVERIFY(c);
        loginAs(*c, 10 + i);
    }
    // Sessions that have not logged in: two per address.
    RpcClient *first = connectClient(Protocol::Tcp, nullptr, &server);
    QVERIFY(first);
    // Takes the second place. The connection ends with this helper, but the session behind the
    // unused token stays and goes on counting.
    QVERIFY(rawHttp("POST /datasnap/session HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 2000, &server).startsWith("HTTP/1.1 200"));
    QVERIFY(connectClient(Protocol::Http, nullptr, &server)); // a connection, no session yet
    QVERIFY(!connectClient(Protocol::Tcp, &error, &server));
    QVERIFY2(error.contains("too many sessions"), qPrintable(error));
    // A request without a token is refused as well while the address has no place free: 503, not a
    // 401 or 403, since the login is not what is wrong.
    const QByteArray refused = rawHttp("GET /datasnap/rest/TFake/GetVersion HTTP/1.1\r\n\r\n", 2000, &server);
    QVERIFY2(refused.startsWith("HTTP/1.1 503"), refused.constData());
    // Another address has room of its own.
    {
        // Lives in a block of its own, so its session and connection end before the counting goes
        // on.
        RpcClient other(fakeTable());
        ClientSettings cs;
        cs.port = server.tcpPort();
        cs.localAddress = QStringLiteral("127.0.0.2");
        QVERIFY2(other.connectToServer(cs, &error), qPrintable(error));
    }
    // Once one of them logs in, its place is free again.
    loginAs(*first, 20);
    QVERIFY(connectClient(Protocol::Tcp, nullptr, &server));

    // Connections without a logged-in session: three per address (the HTTP client's is one);
    // the fourth is closed at once.
    auto quiet = openSocket(server.tcpPort());
    QVERIFY(quiet);
    // The waiting HTTP client, the TCP client connected just above and the quiet socket fill the
    // three places; this is the fourth. The logged-in clients do not count.
    auto extra = openSocket(server.tcpPort());
    QVERIFY(extra);
    QVERIFY(closedWithin(*extra, 2000));
    // The refusal must hit the newcomer, not a connection that was already there.
    QVERIFY(!closedWithin(*quiet, 300));
    // The same attempt from another loopback address gets through, so the count is kept per
    // address and not for the server as a whole.
    auto elsewhere = openSocket(server.tcpPort(), QStringLiteral("127.0.0.3"));
    QVERIFY(elsewhere);
    QVERIFY(!closedWithin(*elsewhere, 300));
    m_clients.clear();
}

void TestRpc::beforeLoginMessagesAreSmall()
{
    // Before login a frame or request body may not be large; after it the full limits apply.
    QFETCH(Protocol, protocol);
    OwnServer own;
    // Both messages below are larger than this: a frame that announces 4000 bytes, and a body with
    // a name of 3000 characters.
    own.settings.maxAnonymousBytes = 1024;
    QString error;
    QVERIFY2(own.start(&error), qPrintable(error));
    AppServer &server = *own.server;
    const QString bigName(3000, QLatin1Char('n'));

    if (protocol == Protocol::Tcp) {
        auto s = openSocket(server.tcpPort());
        QVERIFY(s);
        // Only the head of a frame that announces 4,000 bytes: refused before it is read.
        QByteArray head(5, '\0');
        // The frame header is the payload length in four bytes, lowest first, and then the type.
        // No payload is sent, so the answer has to come from the announcement alone.
        qToLittleEndian<quint32>(4000, head.data());
        head[4] = char(Wire::FrameType::Call);
        s->write(helloFrame() + head);
        QByteArray got;
        QElapsedTimer t;
        t.start();
        // The error code travels as readable text inside the error frame, so searching the raw
        // bytes is enough; the time limit ends the loop if it never comes.
        while (!got.contains("too-large") && t.elapsed() < 3000)
            if (s->waitForReadyRead(100))
                got += s->readAll();
        QVERIFY2(got.contains("too-large"), got.toHex().constData());
        QVERIFY(closedWithin(*s, 2000));
    } else {
        // The HTTP form of the call is a JSON array with the arguments in order: the coded name,
        // then the user number.
        const QByteArray body = "[\"" + encodeArgument(ArgCoding::UrlScrambled, bigName).toLatin1() + "\",3]";
        const QByteArray got = rawHttp("POST /datasnap/rest/TFake/Login HTTP/1.1\r\nContent-Length: "
                                       + QByteArray::number(body.size()) + "\r\n\r\n" + body, 2000, &server);
        QVERIFY2(got.startsWith("HTTP/1.1 413"), got.left(300).constData());
    }
    // Logged in, the same call is taken.
    RpcClient *c = connectClient(protocol, nullptr, &server);
    QVERIFY(c);
    loginAs(*c, 3);
    // A second login in the same session, with the very name that was too large before it.
    const CallResult r = c->call("TFake.Login", {Value::string(encodeArgument(ArgCoding::UrlScrambled, bigName)), Value::int32(3)});
    QVERIFY2(r.ok(), qPrintable(r.error.message));
    m_clients.clear();
}

void TestRpc::wholeHeadAndFrameHaveADeadline()
{
    // A byte now and then keeps the gap short, but the head or frame must arrive whole in time.
    OwnServer own;
    // The limit for the whole head is far below the limit for a gap. The bytes come about 100 ms
    // apart, so the gap limit of 5 seconds never applies.
    own.settings.headTimeoutMs = 400;
    own.settings.ioTimeoutMs = 5000;
    QString error;
    QVERIFY2(own.start(&error), qPrintable(error));
    AppServer &server = *own.server;
    // Sends a byte and then waits up to 100 ms for an answer, so roughly ten bytes go out in a
    // second. It stops when the server closes, when the time is up or when the bytes run out, and
    // returns what the server said.
    auto trickle = [](QTcpSocket &s, const QByteArray &bytes, int ms) {
        QElapsedTimer t;
        t.start();
        QByteArray got;
        for (int i = 0; i < bytes.size() && t.elapsed() < ms && s.state() == QAbstractSocket::ConnectedState; ++i) {
            s.write(bytes.mid(i, 1));
            s.waitForBytesWritten(100);
            if (s.waitForReadyRead(100))
                got += s.readAll();
        }
        return got + s.readAll();
    };

    auto web = openSocket(server.httpPort());
    QVERIFY(web);
    // Over 250 bytes, which would take some 25 seconds at that pace; the 400 ms are over long
    // before the head is complete.
    const QByteArray head = "GET /datasnap/rest/TFake/GetVersion HTTP/1.1\r\nX-Padding: " + QByteArray(200, 'p') + "\r\n\r\n";
    const QByteArray answer = trickle(*web, head, 4000);
    QVERIFY2(answer.startsWith("HTTP/1.1 408"), answer.constData());
    QVERIFY(closedWithin(*web, 2000));

    auto tcp = openSocket(server.tcpPort());
    QVERIFY(tcp);
    tcp->write(helloFrame());
    // The greeting goes out whole and its answer is read first, so the deadline tested next is
    // that of the call frame.
    QVERIFY(tcp->waitForReadyRead(2000)); // the welcome
    tcp->readAll();
    trickle(*tcp, loginFrame(1, QString(200, QLatin1Char('u'))), 4000);
    QVERIFY(closedWithin(*tcp, 1000));
    assertOtherSessionsWork();
    m_clients.clear();
}

void TestRpc::bindFailureIsReported()
{
    AppServerSettings s;
    s.address = QHostAddress::LocalHost;
    s.tcpPort = m_server->tcpPort(); // in use
    // With HTTP off, the occupied TCP port is the one thing that can fail.
    s.httpEnabled = false;
    AppServer second(*m_registry, s);
    QString error;
    QVERIFY(!second.start(&error));
    // The message must contain the port number, so that whoever runs the server knows which one is
    // taken.
    QVERIFY2(error.contains(QString::number(s.tcpPort)), qPrintable(error));
    QVERIFY(!second.isRunning());
}

static bool makeCertificate(const QString &dir, const QString &name)
{
    QProcess p;
    p.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                        dir + "/" + name + ".key", "-out", dir + "/" + name + ".pem"});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

void TestRpc::tlsVerifiedAndRefused_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<QString>("trust"); // ca, pin, wrongca, wrongpin, plain
    QTest::addColumn<bool>("accepted");
    // Five kinds of trust over two transports give ten rows; for each transport two must be
    // accepted and three refused.
    for (Protocol p : {Protocol::Tcp, Protocol::Http}) {
        const char *n = p == Protocol::Tcp ? "tcp" : "http";
        QTest::addRow("%s ca", n) << p << "ca" << true;
        QTest::addRow("%s pin", n) << p << "pin" << true;
        QTest::addRow("%s other ca", n) << p << "wrongca" << false;
        QTest::addRow("%s other pin", n) << p << "wrongpin" << false;
        QTest::addRow("%s plain client", n) << p << "plain" << false;
    }
}

void TestRpc::tlsVerifiedAndRefused()
{
    QFETCH(Protocol, protocol);
    QFETCH(QString, trust);
    QFETCH(bool, accepted);
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    const QString dir = m_dir.path();
    // Made once and reused by the later rows, since creating RSA keys takes time.
    if (!QFile::exists(dir + "/server.pem"))
        QVERIFY(makeCertificate(dir, "server") && makeCertificate(dir, "other"));
    OwnServer own;
    own.settings.ioTimeoutMs = 2000;
    own.settings.tls.certificateFile = dir + "/server.pem";
    own.settings.tls.keyFile = dir + "/server.key";
    QString error;
    QVERIFY2(own.start(&error), qPrintable(error));

    ClientTls tls;
    tls.enabled = trust != "plain";
    // Works out the pin from the certificate file itself, so it fits the newly made key on each
    // run.
    auto fingerprint = [](const QString &file) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return certificateFingerprint(QSslCertificate(f.readAll()));
    };
    // With a CA file the client checks the issuer, with a pin the certificate itself. The right
    // pin is given in upper case and must be accepted like that.
    if (trust == "ca")
        tls.caFile = dir + "/server.pem";
    else if (trust == "wrongca")
        tls.caFile = dir + "/other.pem";
    else if (trust == "pin")
        tls.pinnedSha256 = fingerprint(dir + "/server.pem").toUpper();
    else if (trust == "wrongpin")
        tls.pinnedSha256 = fingerprint(dir + "/other.pem");
    RpcClient *c = connectClient(protocol, &error, own.server.get(), tls);
    // A null client is the refusal, so this line covers the accepted and the refused rows.
    QCOMPARE(c != nullptr, accepted);
    if (accepted) {
        QCOMPARE(c->call("TFake.GetVersion", {}).result.toString(), "1.0.47");
        loginAs(*c, 1);
        // After the small calls a body of 100000 bytes, compared in full, shows that streams pass
        // through the encrypted connection unchanged.
        const CallResult down = c->call("TFake.Download", {Value::int32(100000), Value::int32(1)});
        QVERIFY(down.ok());
        QCOMPARE(down.result.device()->readAll(), fakeContent(0, 100000, 1));
    } else if (trust != "plain") {
        // The reason must begin with TLS, so that a certificate problem is not taken for a network
        // fault. The plain client's wording is left open.
        QVERIFY2(error.startsWith("TLS"), qPrintable(error));
    }
    m_clients.clear();
}

// Sends the bytes to the shared server and collects the answer until the server closes or the time
// is up. A connection still open at the end adds "<open>" to the result, which is how badTcpInput
// sees that the server did not hang up.
QByteArray TestRpc::rawTcp(const QByteArray &bytes, int waitMs)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, m_server->tcpPort());
    if (!s.waitForConnected(2000))
        return "no connection";
    s.write(bytes);
    s.waitForBytesWritten(1000);
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < waitMs)
        if (s.waitForReadyRead(100))
            got += s.readAll();
    // Data that arrived together with the close is still in the socket's buffer and is picked up
    // here.
    got += s.readAll();
    if (s.state() == QAbstractSocket::ConnectedState)
        got += "<open>";
    return got;
}

// A correct greeting to put before the bad bytes, so that they meet the frame handling and are not
// refused as a wrong start.
static QByteArray hello()
{
    Wire::Writer w;
    w.u32(Wire::Magic);
    w.u16(Wire::ProtocolVersion);
    return Wire::frame(Wire::FrameType::Hello, w.payload());
}

void TestRpc::badTcpInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected"); // error code in the error frame
    QTest::newRow("not a client") << QByteArray("GET / HTTP/1.1\r\n\r\n") << QByteArray("protocol");
    Wire::Writer v9;
    v9.u32(Wire::Magic);
    // A correct magic number with another version, so that it is the version that gets refused.
    v9.u16(9);
    QTest::newRow("other version") << Wire::frame(Wire::FrameType::Hello, v9.payload()) << QByteArray("protocol");
    // Announces 2147483647 bytes, far over the limit of 1 MiB; the payload itself is never sent.
    QTest::newRow("forged length") << hello() + QByteArray("\xff\xff\xff\x7f\x03", 5) << QByteArray("too-large");
    // A complete frame with one byte of payload, so the type 0x42 is its only fault.
    QTest::newRow("unknown frame type") << hello() + QByteArray("\x01\x00\x00\x00\x42x", 6) << QByteArray("protocol");
    // The frame is whole, but its payload ends after eight bytes, before a method name can be
    // complete: the fault lies inside the call and not in the framing.
    QTest::newRow("truncated call") << hello() + Wire::frame(Wire::FrameType::Call, QByteArray("\x01\x00\x00\x00\xff\x00\x00\x00", 8)) << QByteArray("protocol");
    Wire::Writer badKind;
    badKind.u32(1);
    badKind.str("TFake.Sleep");
    badKind.u16(1);
    // Call number, name and argument count are in order; the first argument then claims the kind
    // 77.
    badKind.u8(77);
    QTest::newRow("unknown value kind") << hello() + Wire::frame(Wire::FrameType::Call, badKind.payload()) << QByteArray("protocol");
    QTest::newRow("chunk outside a call") << hello() + Wire::chunkFrame(1, 0, "abc", 3) << QByteArray("protocol");
    // Two of the five header bytes and then silence. The server's I/O limit of 1500 ms ends it,
    // and no error code is expected.
    QTest::newRow("slow client") << hello() + QByteArray("\x10\x00", 2) << QByteArray("<closed>");
}

void TestRpc::badTcpInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    const QByteArray got = rawTcp(bytes, 4000);
    QVERIFY2(!got.endsWith("<open>"), "the server must close the connection");
    // "<closed>" is a mark for rows that expect no message; for them the closed connection checked
    // above is enough.
    if (expected != "<closed>")
        QVERIFY2(got.contains(expected), got.toHex().constData());
    assertOtherSessionsWork();
    // The two clients just opened hold one instance each, so a third would belong to the bad
    // connection. It is polled because sessions of the row before may still be ending.
    QTRY_COMPARE_WITH_TIMEOUT(TFake::liveInstances.loadRelaxed(), 2, 2000);
}

void TestRpc::truncatedUploadIsRefused()
{
    RpcClient *c = connectClient(Protocol::Tcp);
    QVERIFY(c);
    loginAs(*c, 1);
    // Announce 100,000 bytes, send 1,000 and end the stream: the call is refused, the session stays.
    Wire::Writer w;
    // The number ties the frames together: the chunk and the end frame below must carry the same
    // 900 as the call.
    w.u32(900);
    w.str("TFake.Upload");
    w.u16(3);
    // The stream value has no device; the number beside it is the size the server is told to
    // expect. The callback and an empty value fill the other two positions.
    w.value(Value::stream(nullptr), 100000);
    w.value(Value::callback({}));
    w.value(Value());
    // Writes past the client on its own socket, because the client would not announce a false
    // size. The session is logged in, so the call gets beyond the gate.
    QSslSocket *s = c->socket();
    s->write(Wire::frame(Wire::FrameType::Call, w.payload()));
    const QByteArray part(1000, 'x');
    s->write(Wire::chunkFrame(900, 0, part.constData(), part.size()));
    // The end frame gives the 1,000 bytes that were really sent, so only the 100,000 of the call
    // disagree.
    s->write(Wire::endFrame(900, 0, 1000, false));
    s->waitForBytesWritten(1000);
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (!got.contains("truncated-stream") && t.elapsed() < 3000)
        if (s->waitForReadyRead(100))
            got += s->readAll();
    QVERIFY2(got.contains("truncated-stream"), got.toHex().constData());
    // The same connection carries the next call, so the refused upload left nothing behind that
    // could be taken for its start.
    QCOMPARE(c->call("TFake.Counter", {}).result.toInt32(), 1);
}

void TestRpc::fullSpoolIsTheMethodsRefusal()
{
    QFETCH(Protocol, protocol);
    // Mounting a file system needs root, so without it the test is skipped, not failed.
    if (::geteuid() != 0)
        QSKIP("a small file system of the test's own needs root (mount -t tmpfs)");
    // The server's spool folder on a full file system of 1 MiB: an upload it cannot keep is the
    // method's own failure with the disk-space text, never a failed call of the server's.
    const QString spool = m_dir.filePath(QStringLiteral("full-spool"));
    QVERIFY(QDir().mkpath(spool));
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                     QStringLiteral("size=1m"), QStringLiteral("tmpfs"), spool})
        != 0)
        QSKIP("tmpfs cannot be mounted here");
    // Created before the server and so run after the server is gone, when it no longer uses the
    // folder; it also runs when a check below ends the test early.
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {spool}); });
    {
        QFile filler(spool + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // Writes until the file system is full. The flush is part of the condition because QFile
        // buffers: write alone could report success for bytes that no longer fit.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    OwnServer own;
    own.settings.tempDir = spool;
    QString error;
    QVERIFY2(own.start(&error), qPrintable(error));
    RpcClient *c = connectClient(protocol, nullptr, own.server.get());
    QVERIFY(c);
    loginAs(*c, 1);
    auto device = std::make_shared<QBuffer>();
    // 2 MiB would not fit the file system of 1 MiB even if it were empty.
    device->setData(fakeContent(0, 2 << 20, 3));
    device->open(QIODevice::ReadOnly);
    const CallResult up = c->call("TFake.Upload", QList<Value>{Value::stream(device), Value::callback({})});
    QVERIFY(!up.ok());
    // The code of a method's own failure, not one of the server's: the call reached the method
    // although its file could not be kept.
    QCOMPARE(up.error.code, QStringLiteral("method-failed"));
    QCOMPARE(up.error.message, QStringLiteral("The server's disk is full, so the file was not stored; please tell the administrator."));
    // The session goes on.
    QCOMPARE(c->call("TFake.Counter", {}).result.toInt32(), 1);
}

void TestRpc::clientLeavesInTheMiddleOfACall()
{
    {
        RpcClient *c = connectClient(Protocol::Tcp);
        QVERIFY(c);
        loginAs(*c, 1);
        Wire::Writer w;
        w.u32(5);
        w.str("TFake.Sleep");
        w.u16(1);
        // The handler sleeps 400 ms, so the abort below comes while the call is still running.
        w.value(Value::int32(400));
        c->socket()->write(Wire::frame(Wire::FrameType::Call, w.payload()));
        c->socket()->waitForBytesWritten(1000);
        // abort drops the connection at once, without waiting for an answer or for an orderly
        // close.
        c->socket()->abort();
    }
    {
        // And in the middle of an upload.
        RpcClient *c = connectClient(Protocol::Tcp);
        QVERIFY(c);
        loginAs(*c, 1);
        Wire::Writer w;
        w.u32(6);
        w.str("TFake.Upload");
        w.u16(3);
        // Announces 1 MiB, of which only 4096 bytes follow, so the server is left waiting in the
        // middle of the stream.
        w.value(Value::stream(nullptr), 1 << 20);
        w.value(Value::callback({}));
        w.value(Value());
        c->socket()->write(Wire::frame(Wire::FrameType::Call, w.payload()));
        const QByteArray part(4096, 'y');
        c->socket()->write(Wire::chunkFrame(6, 0, part.constData(), part.size()));
        c->socket()->waitForBytesWritten(1000);
        c->socket()->abort();
    }
    m_clients.clear();
    assertOtherSessionsWork();
    m_clients.clear();
    // The new clients are gone as well, so zero means that the two interrupted sessions freed
    // their instances, the sleeping one included.
    QTRY_COMPARE_WITH_TIMEOUT(TFake::liveInstances.loadRelaxed(), 0, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->sessionCount(), 0, 3000);
    // No spooled upload is left behind.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(m_dir.path()).entryList({"tarvane-upload-*"}, QDir::Files).size(), 0, 3000);
}

// Sends the bytes on a connection of its own and returns what came back. It stops early once the
// text holds the blank line after the head and a closing brace, which marks a JSON answer;
// otherwise it reads until the server closes or waitMs is over.
QByteArray TestRpc::rawHttp(const QByteArray &request, int waitMs, AppServer *server)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, (server ? server : m_server)->httpPort());
    if (!s.waitForConnected(2000))
        return "no connection";
    s.write(request);
    s.waitForBytesWritten(1000);
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < waitMs
           && !(got.contains("\r\n\r\n") && got.contains("}")))
        if (s.waitForReadyRead(100))
            got += s.readAll();
    return got + s.readAll();
}

void TestRpc::badHttpInput_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("code");
    // A row names the status and the error code, because both must be right: the status for
    // general HTTP tools, the code for clients of this protocol.
    QTest::newRow("bad request line") << QByteArray("HELLO\r\n\r\n") << QByteArray("400") << QByteArray("protocol");
    // Twice what the shared server's header limit of 4096 bytes lets in.
    QTest::newRow("head too large") << "GET /datasnap/rest/TFake/GetVersion HTTP/1.1\r\nX: " + QByteArray(8000, 'a') + "\r\n\r\n" << QByteArray("431") << QByteArray("too-large");
    // No body follows, so the refusal has to come from the announced length.
    QTest::newRow("body too large") << QByteArray("POST /datasnap/rest/TFake/Sleep HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n") << QByteArray("413") << QByteArray("too-large");
    QTest::newRow("bad length") << QByteArray("POST /datasnap/rest/TFake/Sleep HTTP/1.1\r\nContent-Length: -5\r\n\r\n") << QByteArray("400") << QByteArray("protocol");
    QTest::newRow("chunked body") << QByteArray("POST /datasnap/rest/TFake/Sleep HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n") << QByteArray("411") << QByteArray("protocol");
    QTest::newRow("bad json") << QByteArray("POST /datasnap/rest/TFake/Sleep HTTP/1.1\r\nContent-Length: 5\r\n\r\n[1,,]") << QByteArray("400") << QByteArray("bad-arguments");
    // The body is sound JSON, but 1.5 is not a whole number and the parameter is an Int32.
    QTest::newRow("wrong kind") << QByteArray("POST /datasnap/rest/TFake/Sleep HTTP/1.1\r\nContent-Length: 5\r\n\r\n[1.5]") << QByteArray("400") << QByteArray("bad-arguments");
    QTest::newRow("too many") << QByteArray("POST /datasnap/rest/TFake/Sleep HTTP/1.1\r\nContent-Length: 5\r\n\r\n[1,2]") << QByteArray("400") << QByteArray("bad-arguments");
    QTest::newRow("unknown class") << QByteArray("GET /datasnap/rest/TNo/GetVersion HTTP/1.1\r\n\r\n") << QByteArray("404") << QByteArray("unknown-class");
    QTest::newRow("unknown method") << QByteArray("GET /datasnap/rest/TFake/Nope HTTP/1.1\r\n\r\n") << QByteArray("404") << QByteArray("unknown-method");
    QTest::newRow("outside datasnap") << QByteArray("GET /etc/passwd HTTP/1.1\r\n\r\n") << QByteArray("404") << QByteArray("protocol");
    QTest::newRow("forged session") << QByteArray("GET /datasnap/rest/TFake/GetVersion HTTP/1.1\r\nX-Tarvane-Session: 0123\r\n\r\n") << QByteArray("401") << QByteArray("session-expired");
    // The method exists and no token was sent: 403 asks for a login, while the forged token above
    // gets 401.
    QTest::newRow("gate") << QByteArray("GET /datasnap/rest/TFake/Counter HTTP/1.1\r\n\r\n") << QByteArray("403") << QByteArray("not-logged-in");
    // "[100] " is six bytes, so 5 and 6 would both give a readable body. The request is refused
    // because the two lengths disagree on where it ends; the next row says the same in one header.
    QTest::newRow("two lengths") << QByteArray("POST /datasnap/rest/TFake/Sleep HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n[100] ") << QByteArray("400") << QByteArray("protocol");
    QTest::newRow("length list") << QByteArray("POST /datasnap/rest/TFake/Sleep HTTP/1.1\r\nContent-Length: 5, 6\r\n\r\n[100] ") << QByteArray("400") << QByteArray("protocol");
    // A stream cannot be written as a JSON argument, so a method that takes one is refused with
    // this kind of body.
    QTest::newRow("stream in json") << QByteArray("POST /datasnap/rest/TFake/Upload HTTP/1.1\r\nContent-Length: 2\r\n\r\n[]") << QByteArray("400") << QByteArray("bad-arguments");
}

void TestRpc::badHttpInput()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, code);
    const QByteArray got = rawHttp(request);
    QVERIFY2(got.startsWith("HTTP/1.1 " + status), got.left(200).constData());
    // Looks for the code as a JSON field, so the same word in the message text would not satisfy
    // it.
    QVERIFY2(got.contains("\"code\":\"" + code + "\""), got.constData());
    assertOtherSessionsWork();
}

void TestRpc::curlStyleRequests()
{
    // GET with arguments in the path, and POST with a JSON array, as docs/protocol.md shows.
    QByteArray got = rawHttp("GET /datasnap/rest/TFake/GetVersion HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY2(got.startsWith("HTTP/1.1 200"), got.constData());
    QVERIFY(got.contains("\"result\":\"1.0.47\""));
    QVERIFY(!got.contains("X-Tarvane-Session: ")); // answered without keeping a session
    got = rawHttp("POST /datasnap/session HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    QVERIFY(got.contains("X-Tarvane-Session: "));
    // The token follows the 19 characters of the header name and is 64 characters long. The later
    // requests each use a new connection, so it alone links them to the session.
    const QByteArray token = got.mid(got.indexOf("X-Tarvane-Session: ") + 19, 64);
    const QByteArray login = "[\"" + encodeArgument(ArgCoding::UrlScrambled, "u").toLatin1() + "\",9]";
    got = rawHttp("POST /datasnap/rest/TFake/Login HTTP/1.1\r\nX-Tarvane-Session: " + token
                  + "\r\nContent-Type: application/json\r\nContent-Length: "
                  + QByteArray::number(login.size()) + "\r\n\r\n" + login);
    QVERIFY2(got.contains("\"result\":true"), got.constData());
    got = rawHttp("GET /datasnap/rest/TFake/WhoAmI HTTP/1.1\r\nX-Tarvane-Session: " + token + "\r\n\r\n");
    QVERIFY2(got.contains("\"result\":9"), got.constData());
    // Arguments in the path follow the declared order: size 10, seed 3.
    got = rawHttp("GET /datasnap/rest/TFake/Download/10/3 HTTP/1.1\r\nX-Tarvane-Session: " + token + "\r\n\r\n");
    QVERIFY2(got.contains("Content-Length: 10\r\n"), got.constData());
    // The body is the file itself, so the out values and callback reports travel in a header, as
    // compact JSON.
    QVERIFY(got.contains("X-Tarvane-Reply: {\"callbacks\":[],\"out\":{\"FIndex\":7}}"));
    QVERIFY(got.endsWith(fakeContent(0, 10, 3)));
}

void TestRpc::httpReadsNoFurtherWhileACallRuns()
{
    // Bytes sent behind a request that is being served wait in the socket: a client that keeps
    // sending cannot make the server hold them all in memory.
    QByteArray got = rawHttp("POST /datasnap/session HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    // A logged-in session is needed, since Sleep is refused without one and nothing would then be
    // running while the bytes pile up.
    const QByteArray token = got.mid(got.indexOf("X-Tarvane-Session: ") + 19, 64);
    const QByteArray login = "[\"" + encodeArgument(ArgCoding::UrlScrambled, "u").toLatin1() + "\",9]";
    got = rawHttp("POST /datasnap/rest/TFake/Login HTTP/1.1\r\nX-Tarvane-Session: " + token
                  + "\r\nContent-Length: " + QByteArray::number(login.size()) + "\r\n\r\n" + login);
    QVERIFY2(got.contains("\"result\":true"), got.constData());

    // The flood is made before connecting: on a busy machine making it may take longer than the
    // server waits for a silent connection.
    const qint64 flood = 64 << 20;
    const QByteArray floodBytes(flood, 'A');
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, m_server->httpPort());
    QVERIFY(s.waitForConnected(2000));
    // The request is complete with its six bytes of body, so the call starts and sleeps for 2000
    // ms.
    s.write("POST /datasnap/rest/TFake/Sleep HTTP/1.1\r\nX-Tarvane-Session: " + token
            + "\r\nContent-Length: 6\r\n\r\n[2000]");
    // The socket object takes all 64 MiB into its own buffer at once; bytesToWrite then tells how
    // much the system has not yet accepted.
    s.write(floodBytes);
    QElapsedTimer t;
    t.start();
    // Pushes for at most 1200 ms, which is less than the call sleeps, so the measurement falls
    // while the call is running.
    while (t.elapsed() < 1200 && s.bytesToWrite() > 0)
        s.waitForBytesWritten(100);
    // More than 32 MiB must still be waiting on the client's side. The system's socket buffers
    // take some of the flood, so an exact number cannot be expected.
    QVERIFY2(s.bytesToWrite() > flood / 2, qPrintable(QString::number(s.bytesToWrite())));
    // The call itself is answered as usual.
    while (t.elapsed() < 5000 && !s.peek(4096).contains("}"))
        s.waitForReadyRead(100);
    // peek leaves the answer in the buffer, so the loop above and this check see the same bytes.
    QVERIFY2(s.peek(4096).contains("\"result\":true"), s.peek(4096).constData());
    // Throws away the rest of the flood, which closing normally would first try to send.
    s.abort();
    assertOtherSessionsWork();
}

QTEST_GUILESS_MAIN(TestRpc)
#include "tst_rpc.moc"
