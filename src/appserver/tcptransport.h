// TCP transport: one connection is one session; binary frames (wireformat.h), uploads spooled to
// temporary files as they arrive, returned streams read from their device in chunks.
#pragma once

#include "appserver/call.h"
#include "appserver/tlslistener.h"
#include "core/logfile.h"
#include "appserver/wireformat.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

class QSslSocket;
class QTemporaryFile;
class Session;
class SessionManager;

class TcpTransport : public TlsListener
{
    Q_OBJECT
public:
    explicit TcpTransport(SessionManager *manager);

protected:
    void configure(QSslSocket *socket) override;
    void adopt(QSslSocket *socket) override;
};

class TcpConnection : public QObject, public LogSource
{
    Q_OBJECT
public:
    TcpConnection(QSslSocket *socket, SessionManager *manager, QObject *parent);
    ~TcpConnection() override;
    // Its session's, else its peer's (before the hello).
    LogOrigin logOrigin() const override;

private:
    enum class State { AwaitHello, Idle, ReceivingStreams, Running, SendingStream, Closing };

    void onReadyRead();
    bool handleFrame(Wire::FrameType type, QByteArrayView payload);
    bool handleCall(QByteArrayView payload);
    bool handleChunk(QByteArrayView payload);
    bool handleEnd(QByteArrayView payload);
    void dispatch(const QString &refusal = QString());
    void sendReply(CallOutcome outcome);
    void sendError(quint32 callId, const RpcError &error);
    void pumpStream();
    void fail(const char *code, const QString &message); // error frame, then close
    void close(bool graceful = false);
    void checkStall();
    void finishCall();
    // Before login only small frames are taken and the socket buffers little; after it the
    // server's full limits apply.
    void applyLimits();
    bool loggedIn() const;

    struct Upload
    {
        int argIndex = 0;
        quint64 declared = Wire::UnknownSize;
        quint64 received = 0;
        std::shared_ptr<QIODevice> file; // a temporary file, or memory for a small stream
        bool ended = false;
    };

    QSslSocket *m_socket;
    SessionManager *m_manager;
    const QString m_peer;
    QPointer<Session> m_session;
    Wire::FrameAssembler m_frames;
    State m_state = State::AwaitHello;

    // the call in progress
    quint32 m_callId = 0;
    const MethodDecl *m_decl = nullptr;
    QList<Value> m_args;
    std::vector<Upload> m_uploads;
    RpcError m_earlyError; // refused before its streams arrived: they are read and discarded
    // An upload the server could not spool (a full disk): its streams are read and discarded and
    // the method answers this text as its own refusal.
    QString m_spoolRefusal;

    std::shared_ptr<QIODevice> m_download;
    quint64 m_downloadSent = 0;

    struct CallbackQueue
    {
        QMutex lock;
        QByteArray frames;
        bool scheduled = false;
    };
    std::shared_ptr<CallbackQueue> m_callbackQueue;

    QTimer m_watchdog;
    QElapsedTimer m_lastProgress;
    QElapsedTimer m_frameStarted; // valid while a frame has begun and not yet arrived whole
    bool m_fullLimits = false;
};
