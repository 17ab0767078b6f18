// The server program's start-up and run: ports, transports, the archive connection (with the
// new-archive wizard or the unattended "NewArchive" section), the schema upgrade, the options,
// the daily backup and the tray menu. Calls are answered "server not ready" until the archive
// is connected, upgraded and its options loaded.
#pragma once

#include "appserver/serviceregistry.h"
#include "core/inifile.h"
#include "db/dbconfig.h"
#include "db/settingsstore.h"

#include <QObject>

#include <memory>

class AppServer;
struct AppServerSettings;
class TServerMainForm;
class Tx11AdoConnection;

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

    AppServer *appServer() const { return m_server.get(); }
    ServiceRegistry &registry() { return m_registry; }
    IniFile &ini() { return m_ini; }
    TServerMainForm *mainForm() const { return m_mainForm.get(); }

    // The archive's schema version as the About box shows it (main connection).
    QString databaseVersion();

    // Connects the server's own connection to config, upgrades the schema, loads the options
    // and declares the server ready. False with *error when the archive cannot be used; *stop is
    // set when the server must end rather than offer the wizard (the upgrade refused).
    bool openArchive(const DbConfig &config, QString *error, bool *stop);

private:
    bool startTransports();
    // The [Limits] section of the ini: connections, sessions, messages and logins.
    void readLimits(AppServerSettings &settings) const;
    bool ConnectArchiveDatabase();
    // The wizard, or headless the "NewArchive" section; true when an archive is open.
    bool runNewArchive();

    IniFile m_ini;
    ServiceRegistry m_registry;
    SettingsStore m_settings;
    std::unique_ptr<AppServer> m_server;
    std::unique_ptr<TServerMainForm> m_mainForm;
    std::unique_ptr<Tx11AdoConnection> m_conn; // the host's own connection, on the main thread
    int m_exitCode = 0;
};
