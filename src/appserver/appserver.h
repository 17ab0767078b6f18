// The application server: binds the TCP and HTTP transports, keeps the sessions and answers
// "server not ready" until the host declares the archive ready.
#pragma once

#include "appserver/sessionmanager.h"

#include <QObject>

#include <atomic>
#include <memory>

class QThread;
class TcpTransport;
class HttpTransport;

class AppServer : public QObject
{
    Q_OBJECT
public:
    AppServer(const ServiceRegistry &registry, const AppServerSettings &settings,
              QObject *parent = nullptr);
    ~AppServer() override;

    // Binds the enabled transports (listening at once when ready already). False with the reason (port in use, unreadable certificate)
    // when one cannot start; nothing stays bound then.
    bool start(QString *error);
    void stop();
    bool isRunning() const { return m_ioThread != nullptr; }

    quint16 tcpPort() const { return m_tcpPort; }
    quint16 httpPort() const { return m_httpPort; }

    // The transports take no connection until the archive is first ready (connected, upgraded,
    // its options loaded): a starting server is refused like one that is down. Afterwards,
    // while it is not ready (an archive opened again), every call is answered "server not
    // ready". The first time ready, false with *error when a bound port cannot listen (another
    // program bound it too and listens already): the server cannot serve then.
    bool setReady(bool ready, QString *error = nullptr);
    bool isReady() const { return m_ready.load(); }

    int sessionCount() const;

    // Sends the layer's messages (category "tarvane.appserver": sessions, refused calls, bad
    // input, bind failures) to the program's log file as well, with a time stamp.
    static void routeLogToFile();

private:
    const ServiceRegistry &m_registry;
    AppServerSettings m_settings;
    std::atomic<bool> m_ready{false};
    QThread *m_ioThread = nullptr;
    SessionManager *m_manager = nullptr;
    TcpTransport *m_tcp = nullptr;
    HttpTransport *m_http = nullptr;
    quint16 m_tcpPort = 0;
    quint16 m_httpPort = 0;
};
