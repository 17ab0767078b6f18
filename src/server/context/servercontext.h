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
