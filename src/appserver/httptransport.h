// HTTP transport under "/datasnap/": the calls of the method table as JSON over our own small
// HTTP/1.1 layer (docs/protocol.md, "HTTP"), a session token between requests, stream arguments
// and results as raw bodies spooled to disk.
#pragma once

#include "appserver/call.h"
#include "appserver/httpparser.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTimer>

#include <memory>

class QSslSocket;
class QTemporaryFile;
class Session;
class SessionManager;

class HttpTransport : public QTcpServer
{
    Q_OBJECT
public:
    explicit HttpTransport(SessionManager *manager);
    bool start(const QHostAddress &address, quint16 port, QString *error);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    SessionManager *m_manager;
    bool m_tls = false;
    QSslConfiguration m_tlsConfig;
};

class HttpConnection : public QObject
{
    Q_OBJECT
public:
    HttpConnection(QSslSocket *socket, SessionManager *manager, QObject *parent);

private:
    enum class State { Head, Body, Handling, SendingStream, Closing };

    void onReadyRead();
    void process();
    void handleRequest();
    RpcError precheckUpload() const;
    void handleCall(Session *session, const QString &className, const QString &method,
                    const QList<QByteArray> &pathArgs);
    void respondJson(int status, const QJsonObject &body, Session *session = nullptr);
    void respondError(int status, const RpcError &error, Session *session = nullptr);
    void respondOutcome(Session *session, const MethodSpec &spec, CallOutcome outcome,
                        const QJsonArray &callbacks);
    void pumpStream();
    void requestDone();
    void close();
    void checkStall();

    QSslSocket *m_socket;
    SessionManager *m_manager;
    State m_state = State::Head;
    QByteArray m_buffer;
    HttpHead m_head;
    qint64 m_bodyRemaining = 0;
    QByteArray m_body;
    std::shared_ptr<QTemporaryFile> m_bodyFile;
    RpcError m_refused; // the stream body of a refused call is read and dropped
    bool m_keepAlive = true;

    std::shared_ptr<QIODevice> m_download;
    qint64 m_downloadLeft = 0;

    QTimer m_watchdog;
    QElapsedTimer m_lastProgress;
};
