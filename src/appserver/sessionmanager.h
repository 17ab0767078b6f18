// The sessions of a running server: creation (with a limit), HTTP tokens, idle expiry, and the
// checks that need no handler. Lives on the server's I/O thread.
#pragma once

#include "appserver/serviceregistry.h"
#include "appserver/session.h"
#include "appserver/tlsconfig.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <atomic>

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
    // Ends every session and waits for its thread, so nothing posts to this object afterwards.
    ~SessionManager() override;

    Session *create(Session::Transport transport);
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
    RpcError precheck(const MethodDecl &decl, const Session *session) const;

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

