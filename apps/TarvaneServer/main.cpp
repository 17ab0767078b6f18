// The server program: wires the server subsystem to a QApplication. The maintenance entry
// points are installed here, so the maintenance library can supply its own without the
// server library depending on it.
#include "core/errors.h"
#include "core/logfile.h"
#include "core/paths.h"
#include "maintenance/tarvanemaintenance.h"
#include "server/host/maintenancehooks.h"
#include "server/host/serverhost.h"
#include "ui/msgdialogs.h"

#include "appserver/appserver.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

// SIGTERM and SIGINT end the program as "Shut down" does, without the question: a service
// manager or a test stops a server that has no tray this way.
void installTerminationHandler(QObject *parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [notifier] {
        notifier->setEnabled(false);
        char c;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
        LogAdd(QStringLiteral("Termination signal: the server stops."));
        QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Tarvane  System - Tarvane  System"));
    QApplication::setQuitOnLastWindowClosed(false);
    InitProgPaths();
    InitUiLibrary();
    installTerminationHandler(&app);
    ServerHost host;
    // A restore stops every session (their connections close with their threads) before the
    // archive is replaced, and takes up serving again when the restore failed.
    RestoreHooks hooks;
    hooks.stopServing = [&host] {
        if (AppServer *server = host.appServer()) {
            server->setReady(false);
            server->stop();
        }
    };
    hooks.resumeServing = [&host] {
        if (AppServer *server = host.appServer()) {
            QString error;
            if (!server->start(&error))
                LogAdd(QStringLiteral("The application server could not start again: ") + error);
            server->setReady(true);
        }
    };
    setServerMaintenance(std::make_unique<TarvaneMaintenance>(host.ini(), hooks, [] { QCoreApplication::quit(); }));
    if (!host.start())
        return host.exitCode();
    const int code = app.exec();
    host.shutDown();
    return code;
}
