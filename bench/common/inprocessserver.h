// An application server in the benchmark's own process, on a free loopback port, serving the
// archive a benchmark created and filled, with a client logged in to it as the archive's
// administrator: the calls the benchmark times travel the real wire.
#pragma once

#include "appserver/appserver.h"
#include "appserver/rpcclient.h"
#include "appserver/serviceregistry.h"
#include "core/scrambler.h"
#include "db/dbconfig.h"
#include "server/context/servercontext.h"
#include "server/host/docadminservices.h"
#include "server/host/newarchive.h"
#include "server/security/securityservices.h"

#include <cstdio>
#include <memory>

struct InProcessServer
{
    ServiceRegistry registry;
    std::unique_ptr<AppServer> server;
    RpcClient client;

    // False, with the reason printed, when the server does not start or the login fails.
    bool start(const NewArchiveAnswers &a, const DbConfig &config, const QString &tempDir, const QString &password)
    {
        RegisterDocAdminServices(registry);
        RegisterSecurityServices(registry);
        AppServerSettings settings;
        settings.address = QHostAddress::LocalHost;
        settings.tcpPort = 0;
        settings.httpEnabled = false;
        settings.tempDir = tempDir;
        server = std::make_unique<AppServer>(registry, settings);
        QString error;
        if (!server->start(&error)) {
            std::fprintf(stderr, "server: %s\n", qPrintable(error));
            return false;
        }
        ServerContext::setArchive(config);
        ServerContext::setStoragePath(a.storagePath);
        server->setReady(true);
        return logIn(client, a.userName, password);
    }

    // Connects other to the server and logs it in as user; false, with the reason printed,
    // when it fails.
    bool logIn(RpcClient &other, const QString &user, const QString &password)
    {
        ClientSettings cs;
        cs.port = server->tcpPort();
        cs.ioTimeoutMs = 600000;
        QString error;
        if (!other.connectToServer(cs, &error)
            || !other.call(QStringLiteral("TUserSecurity.Login_User"),
                           {Value::string(scrambleUrl(user)), Value::string(scrambleUrl(password))})
                    .result.toBool()) {
            std::fprintf(stderr, "login of %s failed %s\n", qPrintable(user), qPrintable(error));
            return false;
        }
        return true;
    }
};
