// A wire client of a test's own server, logged in as one of the archive's users.
#pragma once

#include "client/sqlconnection.h"
#include "core/errors.h"

#include <QString>
#include <QtGlobal>

#include <exception>
#include <memory>

// The client connected to the server's TCP port and logged in; null (with a warning) when it
// cannot connect or the login is refused.
inline std::unique_ptr<TSQLConnection> loggedInClient(quint16 port, const QString &userName, const QString &password)
{
    auto client = std::make_unique<TSQLConnection>();
    client->Params() << QStringLiteral("HostName=127.0.0.1") << QStringLiteral("CommunicationProtocol=tcp/ip")
                     << QStringLiteral("Port=%1").arg(port);
    try {
        client->Open();
        const TDBXResult login = client->Execute(TSQLConnection::Prepare(QStringLiteral("TUserSecurity"), QStringLiteral("Login_User")),
                                                 {{"pUserName", userName}, {"pPassword", password}});
        if (!login.result.toBool()) {
            qWarning("login of %s refused", qPrintable(userName));
            return nullptr;
        }
    } catch (const std::exception &e) {
        qWarning("%s", qPrintable(errorMessage(e)));
        return nullptr;
    }
    return client;
}
