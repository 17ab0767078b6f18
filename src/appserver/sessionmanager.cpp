// Session and connection bookkeeping of the server: limits, tokens, expiry, handler-free checks.
#include "appserver/sessionmanager.h"

#include "core/writefault.h"

#include <QDir>
#include <QLoggingCategory>
#include <QRandomGenerator>

Q_DECLARE_LOGGING_CATEGORY(lcAppServer)

SessionManager::SessionManager(const ServiceRegistry &registry, const AppServerSettings &settings,
                               const std::atomic<bool> *ready)
    : m_registry(registry), m_settings(settings), m_ready(ready)
{
    m_expiry.setInterval(qBound(20, qMin(settings.sessionTimeoutMs, settings.loginTimeoutMs) / 4, 1000));
    connect(&m_expiry, &QTimer::timeout, this, &SessionManager::expireIdle);
    m_expiry.start();
}

SessionManager::~SessionManager()
{
    const QList<Session *> sessions = findChildren<Session *>(Qt::FindDirectChildrenOnly);
    for (Session *s : sessions)
        s->end();
    for (Session *s : sessions)
        s->waitFinished();
}

Session *SessionManager::create(Session::Transport transport, const QString &peer)
{
    if (!roomForSession(peer))
        return nullptr;
    Session *s = makeSession(transport, peer);
    if (transport == Session::Transport::Http) {
        // 256 random bits from the system's secure source: a token cannot be guessed.
        quint32 words[8];
        QRandomGenerator::system()->fillRange(words);
        QString token;
        for (quint32 w : words)
            token += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
        s->setToken(token);
        m_tokens.insert(s->tokenHash(), s);
    }
    return s;
}

bool SessionManager::roomForSession(const QString &peer) const
{
    // Every session is a thread: a flood of connections or token-less requests must not
    // exhaust the machine. Sessions that have not logged in have limits of their own, in all and
    // per address, so such a flood never keeps the users out; logged-in sessions count only
    // against the limit of all sessions (an office behind one address still logs in).
    if (m_sessions.size() >= m_settings.maxSessions) {
        qCWarning(lcAppServer, "refusing a new session: %d sessions are open", int(m_sessions.size()));
        return false;
    }
    int anonymous = 0;
    int anonymousOfPeer = 0;
    for (const Session *s : std::as_const(m_sessions))
        if (!s->isEnding() && !s->isLoggedIn()) {
            ++anonymous;
            if (s->peer() == peer)
                ++anonymousOfPeer;
        }
    if (anonymous >= m_settings.maxAnonymousSessions || anonymousOfPeer >= m_settings.maxAnonymousSessionsPerPeer) {
        qCWarning(lcAppServer, "refusing a new session for %s: %d sessions have not logged in (%d of this address)",
                  qPrintable(peer), anonymous, anonymousOfPeer);
        return false;
    }
    return true;
}

Session *SessionManager::makeSession(Session::Transport transport, const QString &peer)
{
    const quint64 id = m_nextId++;
    auto *s = new Session(id, transport, SessionEnvironment{&m_registry, m_ready, m_settings.sessionTimeoutMs}, this);
    // Set before the session's first call: the login throttle counts failures per peer.
    s->setPeer(peer);
    m_sessions.insert(id, s);
    connect(s, &Session::finished, this, [this](quint64 sid) { m_sessions.remove(sid); });
    qCInfo(lcAppServer, "session %llu started (%s)", id, transport == Session::Transport::Tcp ? "TCP" : "HTTP");
    return s;
}

bool SessionManager::isWellFormedToken(const QByteArray &token)
{
    if (token.size() != 64)
        return false;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

void SessionManager::adopt(const QString &token, const QString &peer, QObject *context,
                           std::function<void(Session *)> done)
{
    QPointer<QObject> target(context);
    // Counted as a session that has not logged in until its login is found: a flood of made-up
    // tokens meets the same limits as a flood of new sessions.
    if (!m_registry.sessionStore() || !isWellFormedToken(token.toLatin1()) || !roomForSession(peer)) {
        if (target)
            done(nullptr);
        return;
    }
    Session *s = makeSession(Session::Transport::Http, peer);
    s->setToken(token);
    s->adopt([this, s, target, done = std::move(done)](bool taken) {
        Session *result = nullptr;
        if (taken && !s->isEnding()) {
            Session *existing = byToken(s->token());
            if (existing) {
                // Another request of the same token was first: it holds the session.
                endSession(s);
                result = existing;
            } else {
                m_tokens.insert(s->tokenHash(), s);
                result = s;
                qCInfo(lcAppServer, "session %llu took over a login of another server", s->id());
            }
        } else {
            endSession(s);
        }
        if (target)
            done(result);
    });
}

Session *SessionManager::byToken(const QString &token) const
{
    Session *s = m_tokens.value(Session::hashToken(token));
    return s && !s->isEnding() ? s : nullptr;
}

QString SessionManager::tokenOf(const Session *session) const
{
    return session ? session->token() : QString();
}

void SessionManager::endSession(Session *session, SessionStore::Ending ending)
{
    if (!session || session->isEnding())
        return;
    const auto it = m_tokens.find(session->tokenHash());
    if (it != m_tokens.end() && it.value() == session)
        m_tokens.erase(it);
    qCInfo(lcAppServer, "session %llu ended", session->id());
    session->setEnding(ending);
    session->end();
}

QString SessionManager::tempDir() const
{
    return m_settings.tempDir.isEmpty() ? QDir::tempPath() : m_settings.tempDir;
}

RpcError SessionManager::spoolFault(int error, const QString &systemText) const
{
    qCWarning(lcAppServer, "cannot spool an upload in %s: %s", qPrintable(tempDir()), qPrintable(systemText));
    return RpcError::make(RpcErrorCode::Internal, writeFaultText(classifyWriteFault(error, tempDir())));
}

RpcError SessionManager::precheck(const MethodDecl &decl, const Session *session) const
{
    if (!isReady())
        return RpcError::make(RpcErrorCode::NotReady, serverNotReadyText());
    if (!decl.beforeLogin && !(session && session->isLoggedIn()))
        return RpcError::make(RpcErrorCode::NotLoggedIn,
                              QStringLiteral("%1 needs a logged-in user: log in first")
                                  .arg(decl.qualifiedName()));
    return {};
}

bool SessionManager::roomForConnection(const QString &peer) const
{
    if (m_connections.size() >= m_settings.maxConnections) {
        qCWarning(lcAppServer, "refusing a connection from %s: %d connections are open", qPrintable(peer),
                  int(m_connections.size()));
        return false;
    }
    int anonymousOfPeer = 0;
    for (const Connection &c : m_connections)
        if (c.peer == peer && c.anonymous())
            ++anonymousOfPeer;
    if (anonymousOfPeer >= m_settings.maxAnonymousConnectionsPerPeer) {
        qCWarning(lcAppServer, "refusing a connection from %s: %d of its connections have not logged in",
                  qPrintable(peer), anonymousOfPeer);
        return false;
    }
    return true;
}

void SessionManager::addConnection(const QObject *connection, const QString &peer, std::function<void()> close)
{
    Connection &c = m_connections[connection];
    c.peer = peer;
    c.age.start();
    c.close = std::move(close);
}

void SessionManager::setConnectionSession(const QObject *connection, Session *session)
{
    const auto it = m_connections.find(connection);
    if (it != m_connections.end())
        it->session = session;
}

void SessionManager::removeConnection(const QObject *connection)
{
    m_connections.remove(connection);
}

void SessionManager::expireIdle()
{
    QList<Session *> idle;
    for (Session *s : std::as_const(m_tokens))
        if (!s->isBusy() && s->idleMs() > m_settings.sessionTimeoutMs)
            idle.append(s);
    for (Session *s : idle) {
        qCInfo(lcAppServer, "session %llu idle for %lld ms: ending it", s->id(), s->idleMs());
        endSession(s, SessionStore::Ending::Idle);
    }

    // Without a login, a session or connection lives only a short while; a login still being
    // checked gets twice the time.
    const qint64 limit = m_settings.loginTimeoutMs;
    QList<Session *> anonymous;
    for (Session *s : std::as_const(m_sessions)) {
        const qint64 ms = s->anonymousMs();
        if (!s->isEnding() && !s->isLoggedIn() && ms > (s->isBusy() ? 2 * limit : limit))
            anonymous.append(s);
    }
    for (Session *s : anonymous) {
        qCInfo(lcAppServer, "session %llu has not logged in after %lld ms: ending it", s->id(), s->anonymousMs());
        endSession(s);
    }
    QList<std::function<void()>> closing;
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        const qint64 since = it->session ? qMin(it->age.elapsed(), it->session->anonymousMs()) : it->age.elapsed();
        if (it->anonymous() && since > (it->session && it->session->isBusy() ? 2 * limit : limit)) {
            qCInfo(lcAppServer, "connection from %s has not logged in after %lld ms: closing it",
                   qPrintable(it->peer), since);
            closing.append(std::move(it->close));
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto &close : closing)
        if (close)
            close();
}
