// HTTP transport under "/datasnap/": the calls of the method table as JSON over our own small
// HTTP/1.1 layer (docs/protocol.md, "HTTP"), a session token between requests, stream arguments
// and results as raw bodies spooled to disk.
#pragma once

#include "appserver/call.h"
#include "appserver/tlslistener.h"
#include "core/logfile.h"
#include "appserver/httpparser.h"
#include "appserver/session.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QSslSocket;
class QTemporaryFile;
class Session;
class SessionManager;

class HttpTransport : public TlsListener
{
    Q_OBJECT
public:
    explicit HttpTransport(SessionManager *manager);

protected:
    void adopt(QSslSocket *socket) override;
};

class HttpConnection : public QObject, public LogSource
{
    Q_OBJECT
public:
    HttpConnection(QSslSocket *socket, SessionManager *manager, QObject *parent);
    ~HttpConnection() override;
    // The session the request's token names, else the peer's.
    LogOrigin logOrigin() const override;

private:
    enum class State { Head, Adopting, Body, Handling, SendingStream, Closing };

    void onReadyRead();
    void process();
    // After the head (and its session) is known: the limits of the body, its spool file.
    // False when the request was answered already.
    bool beginBody();
    void handleRequest();
    // After the body: the call or session request with the session its token names (nullptr:
    // none was sent).
    void routeRequest(Session *session);
    // The token names no session here, and none could be taken over (undecided: the stored
    // logins cannot be read now).
    void respondNoSession(bool undecided);
    // The request in progress holds session in use (nullptr: lets go of the one it held).
    void useSession(Session *session);
    // The request's session, or a new one; nullptr (refusal sent) when there is no room.
    Session *sessionOrNew(Session *session);
    RpcError precheckUpload() const;
    // session: of the request's token, or nullptr for a request without one (then a session is
    // made for the call, which ends with its answer unless the call logged it in).
    void handleCall(Session *session, const QString &className, const QString &method,
                    const QList<QByteArray> &pathArgs);
    void respondJson(int status, const QJsonObject &body, Session *session = nullptr);
    void respondError(int status, const RpcError &error, Session *session = nullptr);
    void respondOutcome(Session *session, const MethodDecl &decl, CallOutcome outcome,
                        const QJsonArray &callbacks, bool transient);
    void pumpStream();
    void requestDone();
    void close();
    void checkStall();
    // Nothing of a request is on the connection (see SessionManager::addConnection).
    bool between() const;
    // Until a request of a logged-in session was served, the socket buffers little.
    void applyLimits();

    QSslSocket *m_socket;
    SessionManager *m_manager;
    const QString m_peer;
    State m_state = State::Head;
    QByteArray m_buffer;
    HttpHead m_head;
    qint64 m_bodyRemaining = 0;
    QByteArray m_body;
    std::shared_ptr<QTemporaryFile> m_bodyFile;
    QString m_spoolRefusal; // the body could not be spooled (a full disk): the method refuses with this
    RpcError m_refused; // the stream body of a refused call is read and dropped
    bool m_keepAlive = true;

    std::shared_ptr<QIODevice> m_download;
    qint64 m_downloadLeft = 0;

    QTimer m_watchdog;
    QElapsedTimer m_lastProgress;
    // The head, and a body that is not a stream, must arrive whole within a limit: the clock
    // runs from the first byte of the head, and again from its end for the body.
    QElapsedTimer m_requestClock;
    int m_requestLimitMs = 0; // 0: only the gap between bytes is limited
    QPointer<Session> m_session; // of the last request
    QPointer<Session> m_requestSession; // held in use by the request in progress
    // The call in flight: told when this connection closes before its answer; its session when
    // made for it alone (a token-less request), which nobody else can reach.
    Session::CallerGone m_callerGone;
    QPointer<Session> m_transientCall;
    bool m_fullLimits = false;
};
