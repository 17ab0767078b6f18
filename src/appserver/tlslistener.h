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
    ~TlsListener() override;

    // Binds the port (so a port in use is reported at start). With listenNow the listener
    // takes connections at once, else only from beginListening(): until then a connection is
    // refused, as by a server that is down, so a client or proxy tries again or elsewhere
    // rather than meeting a server that cannot serve yet.
    bool start(const QHostAddress &address, quint16 port, bool listenNow, QString *error);
    bool beginListening(QString *error);
    // The port bound by start() (the one asked for, or the system's choice for 0).
    quint16 boundPort() const { return m_port; }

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
    int m_boundSocket = -1; // bound, not yet listening
    quint16 m_port = 0;
};
