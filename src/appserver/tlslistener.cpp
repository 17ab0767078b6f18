// Listening socket and TLS set-up shared by the TCP and HTTP transports.
#include "appserver/tlslistener.h"

#include "appserver/sessionmanager.h"

#include <QSslSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A socket bound to address:port as QTcpServer::listen binds it (Any: both IPv4 and IPv6),
// not yet listening; -1 with *error on failure.
int bindSocket(const QHostAddress &address, quint16 port, QString *error)
{
    // Any is served by a single IPv6 socket that also takes IPv4, so one descriptor covers both
    // families.
    const bool any = address == QHostAddress(QHostAddress::Any);
    int family = any || address.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET;
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 && any) {
        family = AF_INET; // a system without IPv6
        fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    }
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (family == AF_INET6) {
        // With 0, IPv4 clients reach the Any socket as mapped IPv6 addresses; a specific IPv6
        // address gets 1 and stays IPv6 only.
        const int v6only = any ? 0 : 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
        auto *a = reinterpret_cast<sockaddr_in6 *>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        if (any) {
            a->sin6_addr = in6addr_any;
        } else {
            const Q_IPV6ADDR ip = address.toIPv6Address();
            std::memcpy(&a->sin6_addr, ip.c, sizeof ip.c);
            a->sin6_scope_id = address.scopeId().toUInt();
        }
        length = sizeof(sockaddr_in6);
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = any ? htonl(INADDR_ANY) : htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    }
    if (::bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

quint16 portOf(int fd)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
        return 0;
    return storage.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
}

} // namespace

TlsListener::TlsListener(SessionManager *manager, const QString &name)
    : m_manager(manager), m_name(name)
{
}

TlsListener::~TlsListener()
{
    // Still set only if listening never began; beginListening() resets it to -1 when it takes the
    // descriptor.
    if (m_boundSocket >= 0)
        ::close(m_boundSocket);
}

bool TlsListener::start(const QHostAddress &address, quint16 port, bool listenNow, QString *error)
{
    const ServerTls &tls = m_manager->settings().tls;
    // Setting just one of the two files already enables TLS, so load() fails on the other and
    // start() fails, rather than serving in plain text. Loading comes before binding, so a bad
    // certificate leaves no socket behind.
    if (tls.enabled()) {
        if (!tls.load(&m_tlsConfig, error))
            return false;
        m_tls = true;
    }
    QString why;
    m_boundSocket = bindSocket(address, port, &why);
    if (m_boundSocket < 0) {
        *error = QStringLiteral("%1 port %2: %3").arg(m_name, QString::number(port), why);
        return false;
    }
    // Read back from the socket because a requested port 0 makes the system choose one.
    m_port = portOf(m_boundSocket);
    return !listenNow || beginListening(error);
}

bool TlsListener::beginListening(QString *error)
{
    if (m_boundSocket < 0)
        return true;
    // The member gives up the descriptor first, so the destructor cannot close it a second time
    // once QTcpServer owns it or the error path below has closed it.
    const int fd = std::exchange(m_boundSocket, -1);
    if (::listen(fd, SOMAXCONN) != 0 || !setSocketDescriptor(fd)) {
        *error = QStringLiteral("%1 port %2: %3").arg(m_name, QString::number(m_port), QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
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
    // Checked once the socket knows its peer address but before encryption starts, so a refused
    // peer costs no TLS handshake.
    if (!m_manager->roomForConnection(socket->peerAddress().toString())) {
        socket->abort();
        delete socket;
        return;
    }
    // The order matters: transport options first, then encryption, then adopt(), which receives a
    // parentless socket and becomes responsible for deleting it. The handshake may still be in
    // progress at that point, since startServerEncryption() only begins it.
    configure(socket);
    if (m_tls) {
        socket->setSslConfiguration(m_tlsConfig);
        socket->startServerEncryption();
    }
    adopt(socket);
}
