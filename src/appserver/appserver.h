// The application server: binds the TCP and HTTP transports, keeps the sessions and answers
// "server not ready" until the host declares the archive ready.
#pragma once

#include "appserver/serviceregistry.h"
#include "appserver/session.h"
#include "appserver/tlsconfig.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>

class QThread;
class TcpTransport;
class HttpTransport;

struct AppServerSettings
{
    QHostAddress address = QHostAddress::Any;
    bool tcpEnabled = true;
    quint16 tcpPort = 2010;          // 0: any free port (read back with tcpPort())
    bool httpEnabled = true;
    quint16 httpPort = 8080;
    int sessionTimeoutMs = 1200000;  // idle HTTP sessions end after this
    int ioTimeoutMs = 60000;         // a stalled partial frame, request or download is dropped
    quint32 maxFrameBytes = 64u << 20;
    int maxHeaderBytes = 16 << 10;
    qint64 maxJsonBodyBytes = 64ll << 20;
    qint64 maxStreamBytes = 64ll << 30;
    int streamChunkBytes = 256 << 10;
    int maxSessions = 1000;
    QString tempDir;                 // spool folder for uploads; default the system temp folder
    ServerTls tls;
};

// Lives on the server's I/O thread: owns the sessions, HTTP tokens and idle expiry.
class SessionManager : public QObject
{
    Q_OBJECT
public:
    SessionManager(const ServiceRegistry &registry, const AppServerSettings &settings,
                   const std::atomic<bool> *ready);

    Session *create(Session::Transport transport);
    Session *byId(quint64 id) const;
    Session *byToken(const QString &token) const;
    QString tokenOf(const Session *session) const;
    void endSession(Session *session);
    int count() const { return int(m_sessions.size()); }
    const AppServerSettings &settings() const { return m_settings; }
    const ServiceRegistry &registry() const { return m_registry; }
    QString tempDir() const;
    bool isReady() const { return m_ready && m_ready->load(); }
    // The refusals that need no handler (not ready, login gate), checked before a stream
    // argument is read so that nobody can make the server spool uploads it will refuse. The
    // session thread checks them again when the call runs.
    RpcError precheck(const MethodSpec &spec, const Session *session) const;

private:
    void expireIdle();

    const ServiceRegistry &m_registry;
    const AppServerSettings m_settings;
    const std::atomic<bool> *m_ready;
    quint64 m_nextId = 1;
    QHash<quint64, Session *> m_sessions;
    QHash<QString, Session *> m_tokens;
    QTimer m_expiry;
};

class AppServer : public QObject
{
    Q_OBJECT
public:
    AppServer(const ServiceRegistry &registry, const AppServerSettings &settings,
              QObject *parent = nullptr);
    ~AppServer() override;

    // Binds the enabled transports. False with the reason (port in use, unreadable certificate)
    // when one cannot start; nothing stays bound then.
    bool start(QString *error);
    void stop();
    bool isRunning() const { return m_ioThread != nullptr; }

    quint16 tcpPort() const { return m_tcpPort; }
    quint16 httpPort() const { return m_httpPort; }

    // Until the archive is connected, upgraded and its options loaded, every call is answered
    // "server not ready".
    void setReady(bool ready) { m_ready = ready; }
    bool isReady() const { return m_ready.load(); }

    int sessionCount() const;

    // Sends the layer's messages (category "tarvane.appserver": sessions, refused calls, bad
    // input, bind failures) to the program's log file as well, with a time stamp.
    static void routeLogToFile();

#ifndef NDEBUG
    // Test seam, absent from release builds and unreachable by any wire call: binds a user to a
    // session as a successful login would.
    bool testBindUser(quint64 sessionId, qint32 userId, const QString &userName = QString());
#endif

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
