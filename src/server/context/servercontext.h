// What every session of the running server shares: where the archive is (each session opens
// its own connection to it on its own thread) and the policy under which a session's client
// SQL runs. The host fills it once the archive is connected, upgraded and its options loaded.
#pragma once

#include "db/dbconfig.h"

#include <QString>

#include <functional>
#include <memory>

class ClientSqlPolicy;
class Session;
class SettingsStore;

class ServerContext
{
public:
    static void setArchive(const DbConfig &config);
    static DbConfig archive();
    static bool hasArchive();

    // The storage folder of the archive (the options' Storage_path), ending with '/'.
    static void setStoragePath(const QString &path);
    static QString storagePath();

    // This server among the servers of the archive: "[Server] ID" of its ini, else the id
    // generated at its first start and kept in its home (see ServerHost). It names the server's staging files in the shared
    // storage folder and the leases it holds. Empty until the host sets it (tools, tests).
    static void setServerId(const QString &id);
    static QString serverId();
    // A valid id: 1 to 40 letters, digits, '_' or '-'.
    static bool isServerId(const QString &id);

    // The process's options (loaded by the host; sessions read and save them).
    static void setSettings(SettingsStore *settings);
    static SettingsStore *settings();

    // The policy of a session's client SQL. The accounts layer installs a factory that
    // binds it to the session user and rights; until then every session gets
    // defaultClientSqlPolicy().
    using PolicyFactory = std::function<std::shared_ptr<const ClientSqlPolicy>(Session &)>;
    static void setPolicyFactory(PolicyFactory factory);
    static std::shared_ptr<const ClientSqlPolicy> policyFor(Session &session);
};

// Credentials hidden (as under every policy); the security tables (secUsers, secUsersList,
// SecFolderDoc, secLog) read-only.
std::shared_ptr<const ClientSqlPolicy> defaultClientSqlPolicy();
