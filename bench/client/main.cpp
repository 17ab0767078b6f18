// Benchmark: round trips of small calls through the client connection (worker thread, held
// input, proxy lookup) against the same calls made directly on the wire client, over TCP on
// loopback to an in-process server. Prints calls per second for each.
#include "appserver/rpcclient.h"
#include "client/datamodule.h"
#include "core/paths.h"
#include "echoserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

// Both passes run one after the other on this thread against the same server, with the same
// method, arguments and call count, so the two rates can be compared directly.
int main(int argc, char *argv[])
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first;
    // offscreen lets the benchmark run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Declared ahead of the server and both clients, so the directory is removed only after they
    // are destroyed.
    QTemporaryDir home;
    qputenv("TARVANE_HOME", home.path().toUtf8());
    initProgPaths(QStringLiteral("Tarvane"));
    EchoServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(error));
        return 1;
    }
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;

    RpcClient direct;
    ClientSettings s;
    s.port = server.tcpPort();
    if (!direct.connectToServer(s, &error))
        return 1;
    // Logging in before the timer starts keeps connection and login cost out of the rate.
    direct.call(QStringLiteral("TUserSecurity.Login_User"), {Value::string(QStringLiteral("u")), Value::string(QStringLiteral("p"))});
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i)
        direct.call(QStringLiteral("TdocAdmin.DCount"), {Value::string(QStringLiteral("T")), Value::string(QStringLiteral("C"))});
    // Elapsed time is in whole milliseconds: 5000 calls in 250 ms give 20000 calls/s. The floor of
    // 1 avoids dividing by zero on a very short run.
    const double directRate = n * 1000.0 / qMax<qint64>(1, t.elapsed());

    TDM dm;
    dm.Conn->Params() = {QStringLiteral("HostName=127.0.0.1"), QStringLiteral("Port=%1").arg(server.tcpPort())};
    dm.Conn->Open();
    TUserSecurityClient users(dm.Conn);
    users.Login_User(QStringLiteral("u"), QStringLiteral("p"));
    TdocAdminClient admin(dm.Conn);
    // Restarted after open and login, matching the direct pass.
    t.restart();
    for (int i = 0; i < n; ++i)
        admin.DCount(QStringLiteral("T"), QStringLiteral("C"));
    const double proxyRate = n * 1000.0 / qMax<qint64>(1, t.elapsed());

    std::printf("%d calls of TdocAdmin.DCount over TCP on loopback\n", n);
    std::printf("  wire client on this thread:        %8.0f calls/s\n", directRate);
    // 1e6 / rate is microseconds per call: 10000/s against 20000/s is 100 - 50, so 50.0 us added.
    std::printf("  proxy through the client connection: %8.0f calls/s (%.1f us added per call)\n", proxyRate,
                (1e6 / proxyRate) - (1e6 / directRate));
    return 0;
}
