// The server program's start-up and run: ports, transports, the archive connection (with the
// new-archive wizard or the unattended "NewArchive" section), the schema upgrade, the options,
// the daily backup and the tray menu. Calls are answered "server not ready" until the archive
// is connected, upgraded and its options loaded.
#pragma once

#include "appserver/appserver.h"
#include "appserver/serviceregistry.h"
#include "core/inifile.h"
#include "db/dbconfig.h"
#include "db/settingsstore.h"

#include <QDate>
#include <QObject>
#include <QTimer>

#include <memory>

class AppServer;
class JobsLease;
class HomeLock;
struct AppServerSettings;
class TServerMainForm;
class Tx11AdoConnection;

// Exit codes of the server program; docs/server.md lists them for administrators.
namespace ServerExit {
enum : int {
    Ok = 0,
    Failure = 1,         // an unexpected failure
    Usage = 2,           // a bad command line
    PortConfig = 3,      // no usable TCP port, a bad HTTP port or address, the port dialog cancelled
    PortInUse = 4,       // a transport could not bind its port
    TlsConfig = 5,       // [TLS] names a certificate or key that cannot be used
    NoArchive = 6,       // no archive configured (headless without [NewArchive]) or the wizard cancelled
    ArchiveUnusable = 7, // the archive cannot be opened or created (database login, privileges, files)
    SchemaRefused = 8,   // the archive's schema version cannot be served, or its upgrade failed
    BadSetting = 9,      // a value of [Backup], [NewArchive] or [Server] cannot be used
    HomeInUse = 10,      // another server runs on this home folder
    RestoreFailed = 11,  // the command-line restore did not replace the archive
    StorageDamaged = 12, // --verify-storage found damaged or missing stored files
    StorageUnnamed = 13, // --verify-storage found stored files that no row names (nothing damaged)
    BackupFailed = 14,   // --backup-now made no complete backup
};
}

// This server's id among the servers of the archive: "[Server] ID" of the ini when set
// (empty with *error when it is not a valid id), else the id kept in the home's
// "<program>.id", made at the first start from the host name and a random number.
QString loadServerId(const IniFile &ini, QString *error);

// Writes one line to standard error (and the log): what ended the program.
void reportConfigurationError(const QString &text);

class ServerHost : public QObject
{
    Q_OBJECT
public:
    explicit ServerHost(QObject *parent = nullptr);
    ~ServerHost() override;

    // The start-up sequence. False: the program ends now with exitCode().
    bool start();
    int exitCode() const { return m_exitCode; }

    // Stops the transports and ends every session (before the program exits).
    void shutDown();

    // The line printed on standard output once the server serves (ports, transport security,
    // engine, archive).
    QString readyLine() const;

    // The day's backup job runs again when the backup clock's date has changed since it last
    // ran, and after a failed run (a zip or set that failed, another backup running) until it
    // succeeds, waiting longer after each failure (one check, then two, four ... at most 64);
    // the host checks this every interval while it runs. Like the late redirection it runs
    // only while this server holds the archive's jobs lease.
    void checkDayChange();
    void setDayCheckInterval(int ms) { m_dayTimer.setInterval(ms); }

    // The workflow's late redirection on the host's connection: once at start, then every
    // [Workflow] LateRedirectSeconds (50 by default; 0 turns it off).
    void runLateRedirection();

    // True while this server holds the lease of the archive-wide jobs (one server at a time).
    bool holdsArchiveJobs() const;

    AppServer *appServer() const { return m_server.get(); }
    ServiceRegistry &registry() { return m_registry; }
    IniFile &ini() { return m_ini; }
    TServerMainForm *mainForm() const { return m_mainForm.get(); }

    // The archive's schema version as the About box shows it (main connection).
    QString databaseVersion();

    // Connects the server's own connection to config, upgrades the schema, loads the options
    // and declares the server ready (its ports begin to listen). False with *error when the
    // archive cannot be used; *stop is the exit code when the server must end rather than offer
    // the wizard (the upgrade refused, a port taken by another program meanwhile), else 0.
    bool openArchive(const DbConfig &config, QString *error, int *stop);

private:
    // Records why the program ends (exit code, log, standard error, a message box on a
    // desktop); always false.
    bool fail(int exitCode, const QString &text);
    void applyLanguage();
    bool startTransports();
    QString httpPortText() const; // the HTTP port for the log, or "off"
    // The [Limits] section of the ini: connections, sessions, messages and logins.
    void readLimits(AppServerSettings &settings) const;
    bool ConnectArchiveDatabase();
    // The host's own connection for a job (the late redirection, the day's backup, the About
    // box's version), made again first when it broke; nullptr (job logged) while the archive
    // cannot be reached.
    Tx11AdoConnection *jobConnection(const QString &job);
    // Applies the ini section [Backup] to the archive's options; false on a bad value.
    bool applyBackupSection(Tx11AdoConnection &conn, QString *error);
    // The wizard, or headless the "NewArchive" section; true when an archive is open.
    bool runNewArchive();

    IniFile m_ini;
    ServiceRegistry m_registry;
    SettingsStore m_settings;
    std::unique_ptr<AppServer> m_server;
    AppServerSettings m_serverSettings;
    std::unique_ptr<TServerMainForm> m_mainForm;
    std::unique_ptr<Tx11AdoConnection> m_conn; // the host's own connection, on the main thread (jobConnection)
    std::unique_ptr<HomeLock> m_homeLock;
    std::unique_ptr<JobsLease> m_jobsLease;
    QTimer m_dayTimer;
    QTimer m_workflowTimer;
    QDate m_backupDay; // the date of the backup clock when this server last settled the day's job
    int m_backupFailures = 0; // failed runs in a row (today's)
    int m_backupWait = 0;     // day checks to let pass before the next try
    bool m_sweptSinceStart = false; // what a killed backup left was looked for since the start
    int m_exitCode = 0;
};
