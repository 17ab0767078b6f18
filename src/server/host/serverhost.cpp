// The server program's start-up sequence and its archive connection.
#include "server/host/serverhost.h"

#include "appserver/appserver.h"
#include "core/language.h"
#include "core/logactivity.h"
#include "core/logfile.h"
#include "core/paths.h"
#include "db/archivelock.h"
#include "db/clientsqlpolicy.h"
#include "db/enginesql.h"
#include "db/tx11adoconnection.h"
#include "server/context/logindatabase.h"
#include "server/context/servercontext.h"
#include "server/frame/providerpaging.h"
#include "server/frame/tdocadmin.h"
#include "server/methodadmin/tmethodadmin.h"
#include "server/host/archivewizard.h"
#include "server/host/docadminservices.h"
#include "server/host/homelock.h"
#include "server/host/jobslease.h"
#include "server/host/backupsettings.h"
#include "server/host/maintenancehooks.h"
#include "server/host/newarchive.h"
#include "server/host/servermainform.h"
#include "server/host/serverfilemodes.h"
#include "server/host/serverports.h"
#include "server/host/serverprompt.h"
#include "server/security/loginthrottle.h"
#include "server/security/passwordhash.h"
#include "server/security/securityservices.h"
#include "server/store/departedstaging.h"
#include "server/store/storagefiles.h"
#include "server/workflow/workflowservice.h"

#include "appserver/tlsconfig.h"
#include "core/inifile.h"
#include "ui/tx11form.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QRandomGenerator>
#include <QSslConfiguration>

#include <algorithm>
#include <cstdio>

namespace {

// Why the program ends when a transport's port is taken, in the server's language.
QString portInUseText(const AppServerSettings &s)
{
    return BiMsg(QStringLiteral("المنفذ الخاص بالخادم مستخدم بالفعل"),
                 QStringLiteral("Could not bind socket. Address and port are already in use"))
        + QStringLiteral(" (TCP %1%2).").arg(s.tcpPort).arg(s.httpEnabled ? QStringLiteral(", HTTP %1").arg(s.httpPort) : QString());
}

} // namespace

QString loadServerId(const IniFile &ini, QString *error)
{
    const QString configured = ini.readString(QStringLiteral("Server"), QStringLiteral("ID")).trimmed();
    if (!configured.isEmpty()) {
        if (ServerContext::isServerId(configured))
            return configured;
        *error = QStringLiteral("[Server] ID \"%1\" is not a server id (1 to 40 letters, digits, '_' or '-').").arg(configured);
        return QString();
    }
    // The home belongs to one server at a time (its lock), so an id kept there is this server's
    // alone and the same at every start.
    const QString path = ProgPath() + AppName() + QStringLiteral(".id");
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QString kept = QString::fromUtf8(file.readAll()).trimmed();
        if (ServerContext::isServerId(kept))
            return kept;
        file.close();
    }
    QString host;
    for (const QChar c : QHostInfo::localHostName()) {
        if (host.size() == 24)
            break;
        host += c.isLetterOrNumber() && c.unicode() < 128 ? c : u'-';
    }
    const QString made = (host.isEmpty() ? QStringLiteral("server") : host) + u'-'
        + QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, u'0');
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write((made + u'\n').toUtf8()) < 0 || !file.flush())
        LogAdd(QStringLiteral("The server id %1 cannot be kept in %2; this run uses it, the next makes another.").arg(made, path));
    return made;
}

void reportConfigurationError(const QString &text)
{
    const QString line = text.simplified();
    // In the journal the log line is already the line on standard error.
    LogAdd(QStringLiteral("Configuration error: ") + line);
    if (logGoesToJournal())
        return;
    std::fputs((AppName() + QStringLiteral(": ") + line + u'\n').toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

ServerHost::ServerHost(QObject *parent)
    : QObject(parent), m_ini(ConfigFile()), m_settings(ProgPath())
{
    RegisterDocAdminServices(m_registry);
    RegisterObjectTableServices(m_registry);
    RegisterSecurityServices(m_registry);
    m_dayTimer.setInterval(60 * 1000);
    connect(&m_dayTimer, &QTimer::timeout, this, &ServerHost::checkDayChange);
    connect(&m_dayTimer, &QTimer::timeout, this, [] { LogFlushRepeats(); }); // counts of repeated lines
    connect(&m_workflowTimer, &QTimer::timeout, this, &ServerHost::runLateRedirection);
}

ServerHost::~ServerHost()
{
    shutDown();
    if (ServerContext::settings() == &m_settings)
        ServerContext::setSettings(nullptr);
}

bool ServerHost::fail(int exitCode, const QString &text)
{
    m_exitCode = exitCode;
    // The message box (on a desktop) and the log line, then the one line on standard error.
    if (serverHasDisplay())
        serverShowError(text);
    reportConfigurationError(text);
    return false;
}

void ServerHost::applyLanguage()
{
    // [Global] GUI as in the client's ini: 1 is Arabic, anything else English (the default).
    const bool arabic = m_ini.readInteger(QStringLiteral("Global"), QStringLiteral("GUI"), 0) == 1;
    SetApplicationLanguage(arabic);
}

bool ServerHost::start()
{
    m_exitCode = ServerExit::Ok;
    applyLanguage();
    QString error;
    m_homeLock = HomeLock::take(&error);
    if (!m_homeLock)
        return fail(ServerExit::HomeInUse, error);
    // Settings that can be checked without a database are checked before anything starts.
    BackupSettings backup;
    if (!readBackupSettings(m_ini, QStringLiteral("Backup"), &backup, &error))
        return fail(ServerExit::BadSetting, error);

    m_mainForm = std::make_unique<TServerMainForm>([this] { return databaseVersion(); });
    connect(m_mainForm.get(), &TServerMainForm::shutDownRequested, this, &ServerHost::shutDown);

    bool cancelled = false;
    if (!ReadServerPorts(m_ini, &error, &cancelled)) {
        if (!cancelled)
            return fail(ServerExit::PortConfig, error);
        // The user's own choice: no message box, only the line for whoever started the program.
        m_exitCode = ServerExit::PortConfig;
        reportConfigurationError(error);
        return false;
    }
    if (!startTransports())
        return false;
    const QString serverId = loadServerId(m_ini, &error);
    if (serverId.isEmpty()) {
        shutDown();
        return fail(ServerExit::BadSetting, error);
    }
    ServerContext::setServerId(serverId);
    LogAdd(QStringLiteral("Server id: %1").arg(serverId));
    if (!ConnectArchiveDatabase()) {
        shutDown();
        return false;
    }
    // New files are closed to others already (main); those of an older version are closed here.
    QStringList written{LogFilename()};
    if (const DbConfig &db = m_conn->config(); db.engine == DbEngine::SQLite)
        written << db.database << db.database + QStringLiteral("-wal") << db.database + QStringLiteral("-shm");
    ServerFileModes::restrictExisting(written);
    if (!applyBackupSettings(backup, *m_conn, m_settings, &error)) {
        shutDown();
        return fail(ServerExit::ArchiveUnusable, error);
    }
    const QString ready = readyLine();
    LogAdd(ready); // in the journal this is the ready line already
    if (!logGoesToJournal()) {
        std::fputs((ready + u'\n').toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
    }
    // The archive-wide jobs run on the server holding the archive's jobs lease; a server that
    // takes it over later runs the day's backup then (the job itself skips a day already done).
    m_jobsLease = std::make_unique<JobsLease>(ServerContext::archive(), ServerContext::serverId());
    // While this server lives its lease says so: once it has run out, the staging files this
    // server left are the jobs holder's to settle.
    m_jobsLease->alsoKeep(ArchiveLease::serverLeaseName(ServerContext::serverId()));
    m_jobsLease->start();
    m_backupDay = QDate();
    m_backupFailures = m_backupWait = 0;
    m_sweptSinceStart = false;
    checkDayChange();
    m_dayTimer.start();
    const int seconds = m_ini.readInteger(QStringLiteral("Workflow"), QStringLiteral("LateRedirectSeconds"), 50);
    if (seconds > 0) {
        runLateRedirection();
        m_workflowTimer.start(seconds * 1000);
    }
    return true;
}

Tx11AdoConnection *ServerHost::jobConnection(const QString &job)
{
    if (!m_conn)
        return nullptr;
    // Made again when it broke (a database restart), before the job's first statement, as a
    // session's connection is at its next call.
    if (m_conn->ensureOpen())
        return m_conn.get();
    LogAdd(QStringLiteral("%1: %2").arg(job, m_conn->ErrorMessage()));
    return nullptr;
}

void ServerHost::runLateRedirection()
{
    if (!m_conn || !m_server || !holdsArchiveJobs())
        return;
    Tx11AdoConnection *conn = jobConnection(QStringLiteral("Late redirection"));
    if (!conn)
        return;
    const LogActivity activity(QStringLiteral("redirecting late treatments"));
    const int n = WorkflowService::runLateRedirection(*conn);
    if (n > 0)
        LogAdd(QStringLiteral("Late redirection: %1 treatment(s) reassigned.").arg(n));
}

QString ServerHost::readyLine() const
{
    if (!m_server)
        return QString();
    const AppServerSettings &s = m_serverSettings;
    const QString address = s.address.isNull() || s.address == QHostAddress::Any ? QStringLiteral("all addresses")
                                                                                  : s.address.toString();
    const DbConfig archive = ServerContext::archive();
    const QString where = EngineSql::archiveLocation(archive);
    return QStringLiteral("%1 ready: TCP %2, HTTP %3 on %4; TLS %5; engine %6; archive %7")
        .arg(AppName())
        .arg(m_server->tcpPort())
        .arg(s.httpEnabled ? QString::number(m_server->httpPort()) : QStringLiteral("off"), address,
             s.tls.enabled() ? QStringLiteral("on") : QStringLiteral("off"), archive.engineName(), where);
}

void ServerHost::checkDayChange()
{
    if (!m_conn || !m_server)
        return;
    if (!holdsArchiveJobs())
        return;
    const QDate today = serverMaintenance().backupDate();
    const bool runJob = today != m_backupDay && m_backupWait == 0;
    if (today != m_backupDay && m_backupWait > 0)
        --m_backupWait;
    // While the archive cannot be reached the jobs wait for the next check.
    Tx11AdoConnection *conn = jobConnection(QStringLiteral("The backup jobs"));
    if (!conn)
        return;
    {
        // What a killed backup left goes once its hold has ended, without waiting for a restart.
        const LogActivity activity(QStringLiteral("sweeping what a killed backup left"));
        serverMaintenance().SweepAbandonedBackup(*conn, !m_sweptSinceStart);
    }
    m_sweptSinceStart = true;
    if (!ServerContext::storagePath().trimmed().isEmpty()) {
        // A server that never comes back leaves its deletions unfinished.
        const LogActivity activity(QStringLiteral("settling the deletion files of departed servers"));
        settleDepartedServersFiles(*conn, StorageRoot());
    }
    if (!runJob)
        return;
    const LogActivity activity(QStringLiteral("making the day's backup"));
    if (m_backupDay.isValid() && m_backupFailures == 0)
        LogAdd(QStringLiteral("A new day (%1): the day's backup job runs.").arg(today.toString(Qt::ISODate)));
    if (serverMaintenance().RunDailyBackup(*conn)) {
        m_backupDay = today;
        m_backupFailures = 0;
        return;
    }
    // Tried again at a later check: the first at the next, then after more and more of them, so
    // a lasting fault (a full disk) does not add a set to the month's file every minute.
    m_backupWait = (1 << std::min(m_backupFailures, 6)) - 1;
    ++m_backupFailures;
    LogAdd(QStringLiteral("The day's backup did not succeed; it is tried again in %1 day check(s).").arg(m_backupWait + 1));
}

bool ServerHost::startTransports()
{
    AppServerSettings s;
    const QString section = QStringLiteral("Port");
    const QString address = m_ini.readString(section, QStringLiteral("Address"));
    if (!address.isEmpty() && !s.address.setAddress(address))
        return fail(ServerExit::PortConfig,
                    QStringLiteral("The address \"%1\" in [Port] Address is not an IP address.").arg(address));
    s.tcpEnabled = true;
    s.tcpPort = quint16(TCPPort);
    s.httpEnabled = HTTPPort > 0;
    s.httpPort = quint16(HTTPPort);
    s.sessionTimeoutMs = m_ini.readInteger(section, QStringLiteral("SessionTimeout"), s.sessionTimeoutMs);
    readLimits(s);
    s.tempDir = TempPath();
    QDir().mkpath(s.tempDir); // uploads are spooled there
    s.tls.certificateFile = m_ini.readString(QStringLiteral("TLS"), QStringLiteral("Certificate"));
    s.tls.keyFile = m_ini.readString(QStringLiteral("TLS"), QStringLiteral("Key"));
    QString error;
    if (s.tls.enabled()) {
        QSslConfiguration probe;
        if (!s.tls.load(&probe, &error))
            return fail(ServerExit::TlsConfig, QStringLiteral("[TLS] of %1: %2").arg(m_ini.fileName(), error));
    }
    AppServer::routeLogToFile();
    m_serverSettings = s;
    m_server = std::make_unique<AppServer>(m_registry, s);
    if (!m_server->start(&error)) {
        LogAdd(QStringLiteral("The application server could not start: ") + error);
        m_server.reset();
        return fail(ServerExit::PortInUse, portInUseText(s));
    }
    // Bound, not listening yet: another program may take the port until this server is ready
    // (see openArchive), so "Listening" is logged only then.
    LogAdd(QStringLiteral("Ports bound: TCP port %1, HTTP %2").arg(m_server->tcpPort()).arg(httpPortText()));
    return true;
}

void ServerHost::readLimits(AppServerSettings &s) const
{
    // What a peer that has not logged in may hold, and the login throttle (docs/security.md).
    const QString section = QStringLiteral("Limits");
    auto read = [&](const char *key, int current, int least) {
        return qMax(least, m_ini.readInteger(section, QString::fromLatin1(key), current));
    };
    s.loginTimeoutMs = read("LoginTimeout", s.loginTimeoutMs, 1000);
    s.headTimeoutMs = read("HeadTimeout", s.headTimeoutMs, 1000);
    s.frameTimeoutMs = read("FrameTimeout", s.frameTimeoutMs, 1000);
    s.maxAnonymousBytes = read("LoginMessageBytes", s.maxAnonymousBytes, 4096);
    s.maxSessions = read("MaxSessions", s.maxSessions, 1);
    s.maxAnonymousSessions = read("MaxLoginSessions", s.maxAnonymousSessions, 1);
    s.maxAnonymousSessionsPerPeer = read("MaxLoginSessionsPerAddress", s.maxAnonymousSessionsPerPeer, 1);
    s.maxConnections = read("MaxConnections", s.maxConnections, 1);
    s.maxAnonymousConnectionsPerPeer = read("MaxLoginConnectionsPerAddress", s.maxAnonymousConnectionsPerPeer, 1);
    setPasswordCheckConcurrency(read("PasswordChecks", 2, 1));
    ProviderPagingSettings paging;
    paging.packetRows = read("PacketRows", paging.packetRows, 1);
    paging.spoolBytes = qint64(read("SpoolMB", int(paging.spoolBytes >> 20), 1)) << 20;
    paging.maxInstances = read("OpenLists", paging.maxInstances, 1);
    setProviderPagingSettings(paging);
    LoginThrottleSettings throttle = LoginThrottle::instance().settings();
    throttle.pair.lockAfter = read("LockAfter", throttle.pair.lockAfter, 1);
    throttle.pair.lockMs = qint64(read("LockMinutes", int(throttle.pair.lockMs / 60000), 1)) * 60000;
    LoginThrottle::instance().setSettings(throttle);
}

bool ServerHost::ConnectArchiveDatabase()
{
    DbConfig config;
    QString error;
    if (!readConnectionSection(m_ini, &config, &error))
        return runNewArchive();
    int stop = 0;
    if (openArchive(config, &error, &stop))
        return true;
    if (stop || !serverHasDisplay())
        return fail(stop ? stop : ServerExit::ArchiveUnusable, error);
    serverShowError(error);
    return runNewArchive();
}

bool ServerHost::runNewArchive()
{
    NewArchiveAnswers answers;
    DbConfig config;
    QString error;
    int stop = 0;
    if (!ServerContext::hasArchive() && readNewArchiveSection(m_ini, &answers)) {
        // The passwords stay until the archive is made: a failed attempt leaves nothing behind,
        // and the next start retries with the same section once its fault is mended.
        if (!readBackupSettings(m_ini, QStringLiteral("NewArchive"), &answers.backup, &error))
            return fail(ServerExit::BadSetting, error);
        LogAdd(QStringLiteral("Creating the archive \"%1\" from section [NewArchive].").arg(answers.archiveName));
        if (!CreateArchive(answers, &config, &error))
            return fail(ServerExit::ArchiveUnusable, QStringLiteral("The archive could not be created: ") + error);
        forgetNewArchivePasswords(m_ini);
        writeConnectionSection(m_ini, config);
        LogAdd(archiveWizardMessage(8));
        if (openArchive(config, &error, &stop))
            return true;
        return fail(stop ? stop : ServerExit::ArchiveUnusable, error);
    }
    if (!serverHasDisplay())
        return fail(ServerExit::NoArchive,
                    QStringLiteral("No archive is configured. Give %1 a section [NewArchive] (Engine, Archive name, "
                                   "Storage path, Host, Login, Login password, Admin group, User name, Password) "
                                   "to create one.")
                        .arg(m_ini.fileName()));
    TArchiveNew wizard(m_ini);
    while (wizard.exec() == QDialog::Accepted) {
        if (openArchive(wizard.archiveConfig(), &error, &stop))
            return true;
        if (stop)
            return fail(stop, error);
        serverShowError(error);
    }
    m_exitCode = ServerExit::NoArchive;
    reportConfigurationError(QStringLiteral("The new-archive wizard was cancelled: no archive is configured."));
    return false;
}
bool ServerHost::openArchive(const DbConfig &config, QString *error, int *stop)
{
    *stop = 0;
    if (m_server)
        m_server->setReady(false);
    auto conn = std::make_unique<Tx11AdoConnection>(config);
    if (!conn->Open()) {
        *error = QStringLiteral("The archive database cannot be opened: ") + conn->ErrorMessage();
        return false;
    }
    const QString structure = checkArchiveStructure(*conn);
    if (!structure.isEmpty()) {
        *error = structure;
        return false;
    }
    {
        // The schema upgrade, index builds and client roles run once for the archive: a peer
        // starting at the same time waits here and then finds nothing left to do.
        const ArchiveSessionLock startUp(*conn, ArchiveLockPurpose::StartUp);
        if (!startUp.held()) {
            *error = QStringLiteral("The archive's start-up lock cannot be taken: ") + conn->ErrorMessage();
            return false;
        }
        QString stopMessage;
        if (!serverMaintenance().RunDatabaseUpgrade(*conn, &stopMessage)) {
            *error = stopMessage;
            *stop = ServerExit::SchemaRefused;
            return false;
        }
        if (!m_settings.ReadServerOptions(*conn, 0, 0, error)) {
            *stop = true;
            return false;
        }
        if (!conn->installClientPolicy(*defaultClientSqlPolicy())) {
            *error = QStringLiteral("The client SQL policy cannot be installed: ") + conn->ErrorMessage();
            const QString missing = EngineSql::missingArchivePrivileges(*conn, false);
            if (!missing.isEmpty())
                *error += QStringLiteral(" ") + missing;
            return false;
        }
    }
    ServerContext::setArchive(config);
    ServerContext::setStoragePath(m_settings.options().text(QStringLiteral("Storage_path")));
    storeStartUp(*conn); // leftovers of interrupted writes and uploads
    ServerFileModes::restrictTree(ServerContext::storagePath()); // what an older zip's restore left open
    ServerContext::setSettings(&m_settings);
    m_conn = std::move(conn);
    LoginDatabase::open(); // so the first logins do not wait for its connections
    // The ports were bound at start, but another program may bind one too until either listens
    // (both with SO_REUSEADDR): the one that listens second has no port and ends here.
    QString listenError;
    if (m_server && !m_server->setReady(true, &listenError)) {
        LogAdd(QStringLiteral("The application server cannot take connections: ") + listenError);
        m_server->stop();
        m_server.reset();
        LoginDatabase::shutDown();
        *error = portInUseText(m_serverSettings);
        *stop = ServerExit::PortInUse;
        return false;
    }
    if (m_server)
        LogAdd(QStringLiteral("Listening: TCP port %1, HTTP %2").arg(m_server->tcpPort()).arg(httpPortText()));
    LogAdd(QStringLiteral("Server ready: %1 archive %2").arg(config.engineName(), config.database));
    return true;
}

QString ServerHost::httpPortText() const
{
    return m_server && m_serverSettings.httpEnabled ? QString::number(m_server->httpPort()) : QStringLiteral("off");
}

bool ServerHost::holdsArchiveJobs() const { return m_jobsLease && m_jobsLease->held(); }

QString ServerHost::databaseVersion()
{
    Tx11AdoConnection *conn = jobConnection(QStringLiteral("The database version"));
    return conn ? GetDatabaseVersion(*conn) : QString();
}

void ServerHost::shutDown()
{
    m_dayTimer.stop();
    m_workflowTimer.stop();
    m_jobsLease.reset(); // given back: a peer runs the jobs from now on
    if (m_server) {
        m_server->setReady(false);
        m_server->stop();
        m_server.reset();
    }
    LoginDatabase::shutDown();
    LogFlushRepeats(true);
}
