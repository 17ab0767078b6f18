// Listening socket and TLS set-up shared by the TCP and HTTP transports.
#include "appserver/tlslistener.h"

#include "appserver/sessionmanager.h"

#include <QSslSocket>

TlsListener::TlsListener(SessionManager *manager, const QString &name)
    : m_manager(manager), m_name(name)
{
}

bool TlsListener::start(const QHostAddress &address, quint16 port, QString *error)
{
    const ServerTls &tls = m_manager->settings().tls;
    if (tls.enabled()) {
        if (!tls.load(&m_tlsConfig, error))
            return false;
        m_tls = true;
    }
    if (!listen(address, port)) {
        *error = QStringLiteral("%1 port %2: %3").arg(m_name, QString::number(port), errorString());
        return false;
    }
    return true;
}

void TlsListener::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (!m_manager->roomForConnection(socket->peerAddress().toString())) {
        socket->abort();
        delete socket;
        return;
    }
    configure(socket);
    if (m_tls) {
        socket->setSslConfiguration(m_tlsConfig);
        socket->startServerEncryption();
    }
    adopt(socket);
}
