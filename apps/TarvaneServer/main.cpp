// The server program: wires the server subsystem to a QApplication. The maintenance entry
// points are installed here, so the maintenance library can supply its own without the
// server library depending on it. Without a display it runs on the offscreen platform; its
// command line offers the version and the backup commands of a server without a tray.
#include "core/errors.h"
#include "core/inifile.h"
#include "core/version.h"
#include "maintenance/headlessrestore.h"
#include "maintenance/storagecheck.h"
#include "core/logfile.h"
#include "core/paths.h"
#include "maintenance/tarvanemaintenance.h"
#include "server/context/logindatabase.h"
#include "server/host/homelock.h"
#include "server/host/maintenancehooks.h"
#include "server/host/serverfilemodes.h"
#include "server/host/serverhost.h"
#include "ui/msgdialogs.h"

#include "appserver/appserver.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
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

// Qt aborts when its platform finds no display; a service has none. The platform must be
// chosen before the application object exists.
bool chooseHeadlessPlatform()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

void printLine(FILE *to, const QString &text)
{
    std::fputs((text + u'\n').toLocal8Bit().constData(), to);
    std::fflush(to);
}

// The backup commands; -1 when the command line asks the server to run.
int runCommandLine(QCommandLineParser &parser)
{
    const QCommandLineOption listSets(QStringLiteral("list-sets"),
                                      QStringLiteral("Lists the backup sets of a monthly backup file."),
                                      QStringLiteral("file"));
    const QCommandLineOption restore(QStringLiteral("restore"),
                                     QStringLiteral("Restores the archive from a monthly backup file and sets aside "
                                                    "the stored files no restored row names; the server must be stopped."),
                                     QStringLiteral("file"));
    const QCommandLineOption set(QStringLiteral("set"),
                                 QStringLiteral("The backup set to restore (default: the file's last)."),
                                 QStringLiteral("number"));
    parser.setApplicationDescription(QStringLiteral("Tarvane archive server. Without options it serves the "
                                                    "archive configured in its home folder."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption verifyStorage(QStringLiteral("verify-storage"),
                                           QStringLiteral("Reads every stored file of the archive, checks it against the "
                                                          "CRC its row records and lists damaged and missing files."));
    const QCommandLineOption backupNow(QStringLiteral("backup-now"),
                                       QStringLiteral("Backs up the archive now (the database and the storage folder), "
                                                      "also when today's backup is made; the server of this home must be "
                                                      "stopped (servers of other homes may go on serving)."));
    parser.addOptions({listSets, restore, set, verifyStorage, backupNow});
    if (!parser.parse(QCoreApplication::arguments())) {
        reportConfigurationError(parser.errorText());
        return ServerExit::Usage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        printLine(stdout, parser.helpText());
        return ServerExit::Ok;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        printLine(stdout, QStringLiteral("%1 %2").arg(AppName(), QLatin1String(SchemaVersion)));
        return ServerExit::Ok;
    }
    if (!parser.positionalArguments().isEmpty()) {
        reportConfigurationError(QStringLiteral("Unknown argument \"%1\"; see --help.").arg(parser.positionalArguments().first()));
        return ServerExit::Usage;
    }
    if (parser.isSet(listSets))
        return listBackupSetsCommand(parser.value(listSets));
    if (parser.isSet(verifyStorage)) {
        IniFile ini(ConfigFile());
        return verifyStorageCommand(ini);
    }
    if (parser.isSet(backupNow)) {
        QString error;
        const std::unique_ptr<HomeLock> lock = HomeLock::take(&error);
        if (!lock) {
            reportConfigurationError(error + QStringLiteral(" Stop the server before a backup on demand."));
            return ServerExit::HomeInUse;
        }
        IniFile ini(ConfigFile());
        return backupNowCommand(ini);
    }
    if (parser.isSet(set) && !parser.isSet(restore)) {
        reportConfigurationError(QStringLiteral("--set goes with --restore."));
        return ServerExit::Usage;
    }
    if (!parser.isSet(restore))
        return -1;
    int position = 0;
    if (parser.isSet(set)) {
        bool ok = false;
        position = parser.value(set).toInt(&ok);
        if (!ok || position < 1) {
            reportConfigurationError(QStringLiteral("--set needs a set number (1 or more)."));
            return ServerExit::Usage;
        }
    }
    QString error;
    const std::unique_ptr<HomeLock> lock = HomeLock::take(&error);
    if (!lock) {
        reportConfigurationError(error + QStringLiteral(" Stop the server before a restore."));
        return ServerExit::HomeInUse;
    }
    IniFile ini(ConfigFile());
    return restoreCommand(ini, parser.value(restore), position);
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything is written: the archive, its backups and the log are the server's alone.
    ServerFileModes::restrictNewFiles();
    const bool headless = chooseHeadlessPlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QLatin1String(SchemaVersion));
    QApplication::setQuitOnLastWindowClosed(false);
    initProgPaths();
    initUiLibrary();
    {
        QCommandLineParser parser;
        const int code = runCommandLine(parser);
        if (code >= 0)
            return code;
    }
    if (headless)
        LogAdd(QStringLiteral("No display (DISPLAY and WAYLAND_DISPLAY are not set): the server runs on the "
                              "offscreen platform, without a tray; its status goes to this log."));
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
        LoginDatabase::shutDown();
    };
    hooks.resumeServing = [&host] {
        if (AppServer *server = host.appServer()) {
            QString error;
            if (!server->start(&error) || !server->setReady(true, &error))
                LogAdd(QStringLiteral("The application server could not start again: ") + error);
        }
    };
    setServerMaintenance(std::make_unique<TarvaneMaintenance>(host.ini(), hooks, [] { QCoreApplication::quit(); }));
    if (!host.start())
        return host.exitCode();
    const int code = app.exec();
    host.shutDown();
    return code;
}
