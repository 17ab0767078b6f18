// An in-process application server for the client's tests: every method of the four server
// classes answers from its declaration (var values changed, out values and results by kind,
// callbacks called), so each proxy method can be run against what the method table declares.
// Login_User binds the session's user; DocAddNew answers slowly with progress callbacks.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class AppServer;
class ServiceRegistry;

class EchoServer
{
public:
    EchoServer();
    ~EchoServer();
    bool start(QString *error);
    quint16 tcpPort() const;
    quint16 httpPort() const;
    // "Class.Method" of every call answered, in order.
    static QStringList calls();
    static void clearCalls();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ServiceRegistry> m_registry;
    std::unique_ptr<AppServer> m_server;
};
