// The sessions and connections of a running server: creation within the limits (in all, and for
// what has not logged in, per peer address), HTTP tokens, idle and login expiry, and the checks
// that need no handler. Lives on the server's I/O thread.
#pragma once

#include "appserver/serviceregistry.h"
#include "appserver/session.h"
#include "appserver/tlsconfig.h"

#include <QHash>
#include <QHostAddress>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <functional>

struct AppServerSettings
{
    QHostAddress address = QHostAddress::Any;
    bool tcpEnabled = true;
    quint16 tcpPort = 2010;          // 0: any free port (read back with tcpPort())
    bool httpEnabled = true;
    quint16 httpPort = 8080;
    int sessionTimeoutMs = 1200000;  // idle HTTP sessions end after this
    int ioTimeoutMs = 60000;         // a stalled partial frame, request or download is dropped
    int loginTimeoutMs = 30000;      // a session or connection without a logged-in user ends after this
    int headTimeoutMs = 10000;       // a whole request head, and before login a whole frame or body
    int frameTimeoutMs = 300000;     // after login, a whole frame or JSON body
    quint32 maxFrameBytes = 64u << 20;
    int maxHeaderBytes = 16 << 10;
    qint64 maxJsonBodyBytes = 64ll << 20;
    qint64 maxJsonReplyBytes = 256ll << 20; // the largest answer body the client reads
    qint64 maxStreamBytes = 64ll << 30;
    int maxAnonymousBytes = 64 << 10; // before login: the largest frame or request body
    int streamChunkBytes = 256 << 10;
    int maxSessions = 1000;          // every session, logged in or not
    int maxAnonymousSessions = 256;  // sessions without a logged-in user
    int maxAnonymousSessionsPerPeer = 64;
    int maxConnections = 2000;       // every open connection
    int maxAnonymousConnectionsPerPeer = 64; // connections of one address with no logged-in session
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

    // A new session for a client at peer; nullptr when a limit is reached (when only the pool of
    // sessions without a login is full, one of them gives way: see makeRoomForSession).
    Session *create(Session::Transport transport, const QString &peer);
    // The live session of a token, found by the token's hash.
    Session *byToken(const QString &token) const;
    QString tokenOf(const Session *session) const;
    // After a call of an HTTP session: its token changed at a login, the new one names it.
    void followToken(Session *session);
    void endSession(Session *session, SessionStore::Ending ending = SessionStore::Ending::LoginKept);
    // A token of the form this layer hands out (64 hex digits).
    static bool isWellFormedToken(const QByteArray &token);
    // A token this server does not hold: a new session (within the limits of sessions that
    // have not logged in) takes over its stored login on the session thread. done then runs
    // on this thread, unless context is gone, with the token's session, or nullptr when the
    // token names no live login (or no session could be made); undecided when that cannot be
    // told now (the server is not ready, the stored logins cannot be read).
    void adopt(const QString &token, const QString &peer, QObject *context,
               std::function<void(Session *, bool undecided)> done);
    int count() const { return int(m_sessions.size()); }
    const AppServerSettings &settings() const { return m_settings; }
    const ServiceRegistry &registry() const { return m_registry; }
    QString tempDir() const;
    // The answer to an upload that cannot be spooled in tempDir() (error: the errno of the
    // failing call, systemText its text, which is logged here once): what happened, in the
    // user's language (a full disk, a folder the server may not write into).
    // An upload that could not be spooled in the Temp folder (error: errno of the failing call):
    // the system's text is logged, the answer is the user's text (writeFaultText).
    QString spoolFault(int error) const;
    bool isReady() const { return m_ready && m_ready->load(); }
    // The refusals that need no handler (not ready, login gate), checked before a stream
    // argument is read so that nobody can make the server spool uploads it will refuse. The
    // session thread checks them again when the call runs.
    RpcError precheck(const MethodDecl &decl, const Session *session) const;

    // Connections of the transports. roomForConnection() is asked before a connection is taken
    // on (when all are taken, one without a login of the address holding the most of them is
    // closed to make room); a connection then registers itself with the way to close it, and
    // names its session once it has one (a connection counts against its peer's limit, and must
    // log in within loginTimeoutMs, until that session is logged in).
    bool roomForConnection(const QString &peer);
    // between (optional): true while nothing of a request is on the connection (none being
    // read, run or answered, no byte of one waiting): only then may the manager close it. A
    // proxy sends any session's request over a kept-alive connection, so one that is closed
    // under a request costs another user his answer.
    void addConnection(const QObject *connection, const QString &peer, std::function<void()> close,
                       std::function<bool()> between = {});
    void setConnectionSession(const QObject *connection, Session *session);
    void removeConnection(const QObject *connection);
    int connectionCount() const { return int(m_connections.size()); }

private:
    struct Connection
    {
        QString peer;
        QPointer<Session> session;
        QElapsedTimer age;
        std::function<void()> close;
        std::function<bool()> between;
        // A logged-in session's calls came over it: a proxy keeps such a connection open after
        // the session ended and sends other sessions' requests over it, so the login's time
        // limit no longer applies to it (the transport closes it once idle for its I/O limit).
        bool carriedLogin = false;
        bool anonymous() const { return !(session && session->isLoggedIn()); }
        bool requestOn() const { return between && !between(); }
    };

    void expireIdle();
    void endMovedAway();
    bool makeRoomForSession(const QString &peer);
    Session *makeSession(Session::Transport transport, const QString &peer);

    const ServiceRegistry &m_registry;
    const AppServerSettings m_settings;
    const std::atomic<bool> *m_ready;
    quint64 m_nextId = 1;
    QHash<quint64, Session *> m_sessions;
    QHash<QByteArray, Session *> m_tokens; // by the token's hash
    // Logins closed by their client whose stored row is still being removed (by session id):
    // a request of the token meanwhile must not take the login over from the store again.
    QHash<quint64, QByteArray> m_closingLogins;
    QHash<const QObject *, Connection> m_connections;
    QTimer m_expiry;
    // Idle HTTP sessions asked whether their login moved to another server: when last answered
    // (m_clock's time), -1 while the question runs. By session id.
    QHash<quint64, qint64> m_movedAwayAsked;
    QElapsedTimer m_clock;
};

