// The client side of the connection: connects over TCP or HTTP (optionally TLS, then required and
// verified), calls "Class.Method" with positional arguments, sends streams in chunks, receives
// returned streams into temporary files and callbacks during the call. Calls block the calling
// thread until the answer is in, as the client program expects.
#pragma once

#include "appserver/methodtable.h"
#include "appserver/rpcerror.h"
#include "appserver/tlsconfig.h"
#include "appserver/value.h"
#include "appserver/wireformat.h"

#include <QString>

#include <memory>

class QSslSocket;

struct ClientSettings
{
    enum class Protocol { Tcp, Http };
    Protocol protocol = Protocol::Tcp;
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 2010;
    QString localAddress;     // the address to connect from; empty: the system chooses
    ClientTls tls;
    int connectTimeoutMs = 15000;
    int ioTimeoutMs = 300000; // no byte from the server for this long: the connection is lost
                              // (0: wait as long as the call takes)
    int chunkBytes = 256 << 10;
    // A starting server: a call answered "not ready" (it did not run), and over HTTP a
    // connection refused before anything was sent, are repeated for this long (0: answered
    // at once).
    int notReadyWaitMs = 0;
    QString tempDir;          // where returned streams are spooled; default the system temp
};

struct CallResult
{
    RpcError error;
    QList<Value> params; // var/out values at their parameter index, None elsewhere
    Value result;        // a returned stream is a temporary file opened at its start

    bool ok() const { return !error.isError(); }
    Value out(int index) const { return params.value(index); }
};

class RpcClient
{
public:
    explicit RpcClient(const MethodTable &table = MethodTable::standard());
    ~RpcClient();
    RpcClient(const RpcClient &) = delete;
    RpcClient &operator=(const RpcClient &) = delete;

    // TCP: opens the connection (one session). HTTP: checks that the server answers; the
    // session begins with the login, whose answer brings its token (kept and sent from then on).
    bool connectToServer(const ClientSettings &settings, QString *error = nullptr);
    void disconnectFromServer();
    bool isConnected() const;
    quint64 sessionId() const { return m_sessionId; }
    QString sessionToken() const { return m_token; }

    // Arguments in declared order, one per parameter; out parameters take Value() and may be
    // left out at the end. Stream arguments are read from their device's position to its end;
    // callback arguments are called on this thread while the call runs (TCP) or, in order,
    // when its answer arrives (HTTP).
    CallResult call(const QString &qualifiedName, QList<Value> args);

    // For protocol tests: the raw socket of the TCP connection.
    QSslSocket *socket() const { return m_socket.get(); }

private:
    bool openSocket(QString *error);
    bool writeAll(const QByteArray &bytes, QString *error);
    bool readFrame(Wire::FrameType &type, QByteArray &payload, QString *error);
    // The view stays valid until the next read.
    bool readFrame(Wire::FrameType &type, QByteArrayView &payload, QString *error);
    bool sendStream(quint32 callId, int index, QIODevice *device, QString *error);
    CallResult callTcp(const QString &name, const QList<Value> &args);
    CallResult callHttp(const QString &name, const QList<Value> &args);
    bool httpRequest(const QByteArray &method, const QByteArray &target, const QByteArray &contentType,
                     const QByteArray &body, QIODevice *bodyDevice, int &status,
                     QByteArray &replyHeaderJson, QByteArray &responseBody,
                     std::shared_ptr<QIODevice> &responseStream, QString *error);
    // One request and its answer on the open connection; closedUnanswered tells that the server
    // closed it before a byte of the answer came.
    bool httpExchange(const QByteArray &method, const QByteArray &target, const QByteArray &contentType,
                      const QByteArray &body, QIODevice *bodyDevice, int &status,
                      QByteArray &replyHeaderJson, QByteArray &responseBody,
                      std::shared_ptr<QIODevice> &responseStream, bool *closedUnanswered, QString *error);
    CallResult transportError(const QString &message);
    // Opens the HTTP connection, trying again while the server refuses it within notReadyWaitMs.
    bool openHttpSocket(QString *error);
    int ioWait() const;

    const MethodTable &m_table;
    ClientSettings m_settings;
    std::unique_ptr<QSslSocket> m_socket;
    Wire::FrameAssembler m_frames{64u << 20};
    quint32 m_nextCallId = 1;
    quint64 m_sessionId = 0;
    QString m_token;
    bool m_connected = false;
};
