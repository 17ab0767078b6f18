// The server program's start-up sequence and its archive connection.
#include "server/host/serverhost.h"

#include "appserver/appserver.h"
#include "core/language.h"
#include "core/logfile.h"
#include "core/paths.h"
#include "db/clientsqlpolicy.h"
#include "db/tx11adoconnection.h"
#include "server/frame/servercontext.h"
#include "server/frame/tdocadmin.h"
#include "server/methodadmin/tmethodadmin.h"
#include "server/host/archivewizard.h"
#include "server/host/maintenancehooks.h"
#include "server/host/newarchive.h"
#include "server/host/servermainform.h"
#include "server/host/serverports.h"
#include "server/host/serverprompt.h"
#include "server/security/loginthrottle.h"
#include "server/security/passwordhash.h"
#include "server/security/securityservices.h"
#include "server/store/storagefiles.h"

#include <QDialog>
#include <QDir>
#include <QHostAddress>

ServerHost::ServerHost(QObject *parent)
    : QObject(parent), m_ini(ConfigFile()), m_settings(ProgPath())
{
    TdocAdmin::registerWith(m_registry);
    RegisterObjectTableServices(m_registry);
    RegisterSecurityServices(m_registry);
}

ServerHost::~ServerHost()
{
    shutDown();
    if (ServerContext::settings() == &m_settings)
        ServerContext::setSettings(nullptr);
}

bool ServerHost::start()
{
    // The server never switches to right-to-left: every bilingual text shows its English side.
    setProgramLanguage(English);
    m_mainForm = std::make_unique<TServerMainForm>([this] { return databaseVersion(); });
    connect(m_mainForm.get(), &TServerMainForm::shutDownRequested, this, &ServerHost::shutDown);

    if (!ReadServerPorts(m_ini)) {
        m_exitCode = 0;
        return false;
    }
    if (!startTransports()) {
        m_exitCode = 1;
        return false;
    }
    if (!ConnectArchiveDatabase()) {
        shutDown();
        m_exitCode = 1;
        return false;
    }
    serverMaintenance().RunDailyBackup(*m_conn);
    return true;
}

bool ServerHost::startTransports()
{
    AppServerSettings s;
    const QString section = QStringLiteral("Port");
    const QString address = m_ini.readString(section, QStringLiteral("Address"));
    if (!address.isEmpty() && !s.address.setAddress(address)) {
        serverShowError(QStringLiteral("The address \"%1\" in [Port] Address is not an IP address.").arg(address));
        return false;
    }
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
    AppServer::routeLogToFile();
    m_server = std::make_unique<AppServer>(m_registry, s);
    QString error;
    if (!m_server->start(&error)) {
        LogAdd(QStringLiteral("The application server could not start: ") + error);
        serverShowError(BiMsg(QStringLiteral("المنفذ الخاص بالخادم مستخدم بالفعل"),
                              QStringLiteral("Could not bind socket. Address and port are already in use")));
        m_server.reset();
        return false;
    }
    LogAdd(QStringLiteral("Listening: TCP port %1, HTTP %2")
               .arg(m_server->tcpPort())
               .arg(s.httpEnabled ? QString::number(m_server->httpPort()) : QStringLiteral("off")));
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
    SetPasswordCheckConcurrency(read("PasswordChecks", 2, 1));
    LoginThrottleSettings throttle = LoginThrottle::instance().settings();
    throttle.pair.lockAfter = read("LockAfter", throttle.pair.lockAfter, 1);
    throttle.pair.lockMs = qint64(read("LockMinutes", int(throttle.pair.lockMs / 60000), 1)) * 60000;
    LoginThrottle::instance().setSettings(throttle);
}

bool ServerHost::ConnectArchiveDatabase()
{
    DbConfig config;
    QString error;
    if (!ReadConnectionSection(m_ini, &config, &error))
        return runNewArchive();
    bool stop = false;
    if (openArchive(config, &error, &stop))
        return true;
    serverShowError(error);
    if (stop || !serverHasDisplay())
        return false;
    return runNewArchive();
}

bool ServerHost::runNewArchive()
{
    NewArchiveAnswers answers;
    DbConfig config;
    QString error;
    bool stop = false;
    if (!ServerContext::hasArchive() && ReadNewArchiveSection(m_ini, &answers)) {
        LogAdd(QStringLiteral("Creating the archive \"%1\" from section [NewArchive].").arg(answers.archiveName));
        const bool made = CreateArchive(answers, &config, &error);
        ForgetNewArchivePasswords(m_ini);
        if (!made) {
            serverShowError(QStringLiteral("The archive could not be created: ") + error);
            return false;
        }
        WriteConnectionSection(m_ini, config);
        LogAdd(ArchiveWizardMessage(8));
        if (openArchive(config, &error, &stop))
            return true;
        serverShowError(error);
        return false;
    }
    if (!serverHasDisplay()) {
        serverShowError(QStringLiteral("No archive is configured. Give the server ini a section [NewArchive] "
                                       "(Engine, Archive name, Storage path, Host, Login, Login password, "
                                       "Admin group, User name, Password) to create one."));
        return false;
    }
    TArchiveNew wizard(m_ini);
    while (wizard.exec() == QDialog::Accepted) {
        if (openArchive(wizard.archiveConfig(), &error, &stop))
            return true;
        serverShowError(error);
        if (stop)
            return false;
    }
    return false;
}

bool ServerHost::openArchive(const DbConfig &config, QString *error, bool *stop)
{
    *stop = false;
    if (m_server)
        m_server->setReady(false);
    auto conn = std::make_unique<Tx11AdoConnection>(config);
    if (!conn->Open()) {
        *error = QStringLiteral("The archive database cannot be opened: ") + conn->ErrorMessage();
        return false;
    }
    const QString structure = CheckArchiveStructure(*conn);
    if (!structure.isEmpty()) {
        *error = structure;
        return false;
    }
    QString stopMessage;
    if (!serverMaintenance().RunDatabaseUpgrade(*conn, &stopMessage)) {
        *error = stopMessage;
        *stop = true;
        return false;
    }
    m_settings.ReadServerOptions(*conn);
    if (!conn->installClientPolicy(*DefaultClientSqlPolicy())) {
        *error = QStringLiteral("The client SQL policy cannot be installed: ") + conn->ErrorMessage();
        return false;
    }
    ServerContext::setArchive(config);
    ServerContext::setStoragePath(m_settings.options().text(QStringLiteral("Storage_path")));
    StoreStartUp(*conn); // leftovers of interrupted writes and uploads
    ServerContext::setSettings(&m_settings);
    m_conn = std::move(conn);
    if (m_server)
        m_server->setReady(true);
    LogAdd(QStringLiteral("Server ready: %1 archive %2").arg(config.engineName(), config.database));
    return true;
}

QString ServerHost::databaseVersion() { return m_conn ? GetDatabaseVersion(*m_conn) : QString(); }

void ServerHost::shutDown()
{
    if (m_server) {
        m_server->setReady(false);
        m_server->stop();
        m_server.reset();
    }
}
