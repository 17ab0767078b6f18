// The listening side shared by the transports: TLS from the server settings when enabled, and
// each accepted socket handed to the transport's own connection object.
#pragma once

#include <QSslConfiguration>
#include <QTcpServer>

class QSslSocket;
class SessionManager;

class TlsListener : public QTcpServer
{
    Q_OBJECT
public:
    bool start(const QHostAddress &address, quint16 port, QString *error);

protected:
    // name is how errors of this listener speak of it ("TCP", "HTTP").
    TlsListener(SessionManager *manager, const QString &name);
    void incomingConnection(qintptr descriptor) final;
    // Socket options of the transport, set before encryption starts.
    virtual void configure(QSslSocket *socket) { Q_UNUSED(socket); }
    // Takes over an accepted socket, TLS already started where it is enabled.
    virtual void adopt(QSslSocket *socket) = 0;

    SessionManager *m_manager;

private:
    QString m_name;
    bool m_tls = false;
    QSslConfiguration m_tlsConfig;
};
