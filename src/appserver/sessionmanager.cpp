// Session and connection bookkeeping of the server: limits, tokens, expiry, handler-free checks.
#include "appserver/sessionmanager.h"

#include "core/logfile.h"
#include "core/writefault.h"

#include <QDir>
#include <QLoggingCategory>

#include <algorithm>
#include <cstring>

Q_DECLARE_LOGGING_CATEGORY(lcAppServer)

SessionManager::SessionManager(const ServiceRegistry &registry, const AppServerSettings &settings,
                               const std::atomic<bool> *ready)
    : m_registry(registry), m_settings(settings), m_ready(ready)
{
    m_expiry.setInterval(qBound(20, qMin(settings.sessionTimeoutMs, settings.loginTimeoutMs) / 4, 1000));
    connect(&m_expiry, &QTimer::timeout, this, &SessionManager::expireIdle);
    m_expiry.start();
    m_clock.start();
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
    if (!makeRoomForSession(peer))
        return nullptr;
    Session *s = makeSession(transport, peer);
    if (transport == Session::Transport::Http) {
        s->setToken(Session::newToken());
        m_tokens.insert(s->tokenHash(), s);
    }
    return s;
}

bool SessionManager::makeRoomForSession(const QString &peer)
{
    // Every session is a thread: a flood of connections or token-less requests must not
    // exhaust the machine. Sessions that have not logged in have limits of their own, in all and
    // per address; logged-in sessions count only against the limit of all sessions (an office
    // behind one address still logs in). When the sessions without a login are all taken, one
    // gives way to the newcomer, never one of an address holding fewer of them than the
    // newcomer's: the one idle longest, or when all of those are in a login (waiting for the
    // throttle or the password check), the one waiting longest of the address holding the most
    // (the newcomer's own when it holds as many), whose login then gives up. So a flood from a
    // few addresses, however busy, never keeps another address from logging in.
    const PeerLogSource logSource(peer);
    LogSourceScope logScope(&logSource);
    if (m_sessions.size() >= m_settings.maxSessions) {
        qCWarning(lcAppServer, "refusing a new session: %d sessions are open", int(m_sessions.size()));
        return false;
    }
    int anonymous = 0;
    QHash<QString, QList<Session *>> anonymousByPeer;
    for (Session *s : std::as_const(m_sessions))
        if (!s->isEnding() && !s->isLoggedIn()) {
            ++anonymous;
            anonymousByPeer[s->peer()].append(s);
        }
    const qsizetype ofPeer = anonymousByPeer.value(peer).size();
    if (ofPeer >= m_settings.maxAnonymousSessionsPerPeer) {
        qCWarning(lcAppServer, "refusing a new session for %s: %d of its sessions have not logged in",
                  qPrintable(peer), int(ofPeer));
        return false;
    }
    if (anonymous < m_settings.maxAnonymousSessions)
        return true;
    Session *victim = nullptr;
    for (auto it = anonymousByPeer.cbegin(); it != anonymousByPeer.cend(); ++it) {
        if (it.value().size() < ofPeer)
            continue; // an address holding fewer than the newcomer's keeps its places
        for (Session *s : it.value())
            if (!s->isBusy() && (!victim || s->idleMs() > victim->idleMs()))
                victim = s;
    }
    if (!victim) {
        QString fullest = peer;
        for (auto it = anonymousByPeer.cbegin(); it != anonymousByPeer.cend(); ++it)
            if (it.value().size() > anonymousByPeer.value(fullest).size())
                fullest = it.key();
        for (Session *s : anonymousByPeer.value(fullest))
            if (!victim || s->anonymousMs() > victim->anonymousMs())
                victim = s;
    }
    if (!victim) {
        qCWarning(lcAppServer, "refusing a new session for %s: %d sessions have not logged in",
                  qPrintable(peer), anonymous);
        return false;
    }
    qCInfo(lcAppServer, "session %llu (%s), %s for %lld ms without a login, gives way to a new one for %s", victim->id(),
           qPrintable(victim->peer()), victim->isBusy() ? "waiting in a login" : "idle",
           victim->isBusy() ? victim->anonymousMs() : victim->idleMs(), qPrintable(peer));
    endSession(victim);
    return true;
}

Session *SessionManager::makeSession(Session::Transport transport, const QString &peer)
{
    const quint64 id = m_nextId++;
    auto *s = new Session(id, transport, SessionEnvironment{&m_registry, m_ready, m_settings.sessionTimeoutMs}, this);
    // Set before the session's first call: the login throttle counts failures per peer.
    s->setPeer(peer);
    m_sessions.insert(id, s);
    connect(s, &Session::finished, this, [this](quint64 sid) {
        m_sessions.remove(sid);
        m_closingLogins.remove(sid); // its stored login is gone by now
        m_movedAwayAsked.remove(sid);
    });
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
                           std::function<void(Session *, bool undecided)> done)
{
    QPointer<QObject> target(context);
    // A starting server cannot read the stored logins yet: the token may well be alive.
    if (!isReady() && m_registry.sessionStore() && isWellFormedToken(token.toLatin1())) {
        if (target)
            done(nullptr, true);
        return;
    }
    // Counted as a session that has not logged in until its login is found: a flood of made-up
    // tokens meets the same limits as a flood of new sessions.
    const bool closing = std::find(m_closingLogins.cbegin(), m_closingLogins.cend(), Session::hashToken(token)) != m_closingLogins.cend();
    if (closing || !m_registry.sessionStore() || !isWellFormedToken(token.toLatin1()) || !makeRoomForSession(peer)) {
        if (target)
            done(nullptr, false);
        return;
    }
    Session *s = makeSession(Session::Transport::Http, peer);
    s->setToken(token);
    s->adopt([this, s, target, done = std::move(done)](Session::Adoption outcome) {
        Session *result = nullptr;
        if (outcome == Session::Adoption::Taken && !s->isEnding()) {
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
            done(result, outcome == Session::Adoption::Undecided);
    });
}

Session *SessionManager::byToken(const QString &token) const
{
    // A session's token changes at its login: the old one no longer names it.
    const QByteArray hash = Session::hashToken(token);
    Session *s = m_tokens.value(hash);
    return s && !s->isEnding() && s->tokenHash() == hash ? s : nullptr;
}

void SessionManager::followToken(Session *session)
{
    if (!session || session->isEnding())
        return;
    const QByteArray hash = session->tokenHash();
    if (hash.isEmpty() || m_tokens.value(hash) == session)
        return;
    for (auto it = m_tokens.begin(); it != m_tokens.end();)
        it = it.value() == session ? m_tokens.erase(it) : std::next(it);
    m_tokens.insert(hash, session);
}

QString SessionManager::tokenOf(const Session *session) const
{
    return session ? session->token() : QString();
}

void SessionManager::endSession(Session *session, SessionStore::Ending ending)
{
    if (!session || session->isEnding())
        return;
    LogSourceScope logScope(session);
    for (auto it = m_tokens.begin(); it != m_tokens.end();)
        it = it.value() == session ? m_tokens.erase(it) : std::next(it);
    qCInfo(lcAppServer, "session %llu ended", session->id());
    if (ending == SessionStore::Ending::LoginEnded && !session->tokenHash().isEmpty())
        m_closingLogins.insert(session->id(), session->tokenHash());
    session->setEnding(ending);
    session->end();
}

QString SessionManager::tempDir() const
{
    return m_settings.tempDir.isEmpty() ? QDir::tempPath() : m_settings.tempDir;
}

QString SessionManager::spoolFault(int error) const
{
    // The errno's own text: a device's errorString() may say no more than "Unknown error".
    qCWarning(lcAppServer, "cannot spool an upload in %s: %s", qPrintable(tempDir()),
              error != 0 ? std::strerror(error) : "the write failed");
    return writeFaultText(classifyWriteFault(error, tempDir()));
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

bool SessionManager::roomForConnection(const QString &peer)
{
    const PeerLogSource logSource(peer);
    LogSourceScope logScope(&logSource);
    QHash<QString, int> anonymousByPeer;
    for (const Connection &c : std::as_const(m_connections))
        if (c.anonymous())
            ++anonymousByPeer[c.peer];
    const int ofPeer = anonymousByPeer.value(peer);
    if (ofPeer >= m_settings.maxAnonymousConnectionsPerPeer) {
        qCWarning(lcAppServer, "refusing a connection from %s: %d of its connections have not logged in",
                  qPrintable(peer), ofPeer);
        return false;
    }
    if (m_connections.size() < m_settings.maxConnections)
        return true;
    // All taken: a connection without a login gives way as such a session does, never one of an
    // address holding fewer of them than the newcomer's: the oldest idle one, or when all of
    // those carry a login in progress, the oldest of the address holding the most (the
    // newcomer's own when it holds as many). Logged-in connections never give way, so a
    // logged-in user's new connection finds room while any connection without a login is open.
    const auto busy = [](const Connection &c) { return c.session && c.session->isBusy(); };
    auto victim = m_connections.end();
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it)
        if (it->anonymous() && !busy(*it) && !it->requestOn() && anonymousByPeer.value(it->peer) >= ofPeer
            && (victim == m_connections.end() || it->age.elapsed() > victim->age.elapsed()))
            victim = it;
    if (victim == m_connections.end()) {
        QString fullest = peer;
        for (auto it = anonymousByPeer.cbegin(); it != anonymousByPeer.cend(); ++it)
            if (it.value() > anonymousByPeer.value(fullest))
                fullest = it.key();
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it)
            if (it->anonymous() && it->peer == fullest
                && (victim == m_connections.end() || it->age.elapsed() > victim->age.elapsed()))
                victim = it;
    }
    if (victim == m_connections.end()) {
        qCWarning(lcAppServer, "refusing a connection from %s: %d connections are open", qPrintable(peer),
                  int(m_connections.size()));
        return false;
    }
    qCInfo(lcAppServer, "a connection from %s (%d without a login), open for %lld ms, gives way to one from %s",
           qPrintable(victim->peer), anonymousByPeer.value(victim->peer), victim->age.elapsed(), qPrintable(peer));
    const std::function<void()> close = std::move(victim->close);
    m_connections.erase(victim);
    if (close)
        close();
    return true;
}

void SessionManager::addConnection(const QObject *connection, const QString &peer, std::function<void()> close,
                                   std::function<bool()> between)
{
    Connection &c = m_connections[connection];
    c.peer = peer;
    c.age.start();
    c.close = std::move(close);
    c.between = std::move(between);
}

void SessionManager::setConnectionSession(const QObject *connection, Session *session)
{
    const auto it = m_connections.find(connection);
    if (it != m_connections.end()) {
        it->session = session;
        it->carriedLogin = it->carriedLogin || (session && session->isLoggedIn());
    }
}

void SessionManager::removeConnection(const QObject *connection)
{
    m_connections.remove(connection);
}

void SessionManager::expireIdle()
{
    QList<Session *> idle;
    // A session whose request is on its way (an upload's body still arriving) is not idle:
    // ended now, the request would find no session once read.
    for (Session *s : std::as_const(m_tokens))
        if (!s->inUse() && s->idleMs() > m_settings.sessionTimeoutMs)
            idle.append(s);
    for (Session *s : idle) {
        qCInfo(lcAppServer, "session %llu idle for %lld ms: ending it", s->id(), s->idleMs());
        endSession(s, SessionStore::Ending::Idle);
    }
    endMovedAway();

    // Without a login, a session or connection lives only a short while; never while a call of
    // it runs (a login waiting for its password check): that call's answer decides.
    const qint64 limit = m_settings.loginTimeoutMs;
    QList<Session *> anonymous;
    for (Session *s : std::as_const(m_sessions)) {
        if (!s->isEnding() && !s->isLoggedIn() && !s->isBusy() && s->anonymousMs() > limit)
            anonymous.append(s);
    }
    for (Session *s : anonymous) {
        qCInfo(lcAppServer, "session %llu has not logged in after %lld ms: ending it", s->id(), s->anonymousMs());
        endSession(s);
    }
    QList<std::function<void()>> closing;
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        const qint64 since = it->session ? qMin(it->age.elapsed(), it->session->anonymousMs()) : it->age.elapsed();
        it->carriedLogin = it->carriedLogin || !it->anonymous();
        // A logout or an ended session never takes a connection that carried its calls: a proxy
        // may be sending another session's request over it right now.
        if (it->anonymous() && !it->carriedLogin && !(it->session && it->session->isBusy()) && !it->requestOn()
            && since > limit) {
            const PeerLogSource logSource(it->peer);
            LogSourceScope logScope(&logSource);
            qCInfo(lcAppServer, "connection from %s has not logged in after %lld ms: closing it", qPrintable(it->peer),
                   since);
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

void SessionManager::endMovedAway()
{
    // Behind a proxy that routes by token, a client whose login was made here is often served by
    // another server from then on, which takes the login over; the session left here would keep
    // its thread and database connection until its idle limit. An HTTP session idle a while is
    // asked (on its own thread, at most once per that while) whether its login moved away, and
    // then ends here, its login kept for the server that has it. Should the client come back,
    // this server takes the login over again, as it would after the idle limit.
    if (!m_registry.sessionStore())
        return;
    const qint64 after = qBound(1000, m_settings.sessionTimeoutMs / 20, 60000);
    const qint64 now = m_clock.elapsed();
    for (Session *s : std::as_const(m_tokens)) {
        if (s->isEnding() || s->inUse() || !s->isLoggedIn() || s->idleMs() < after)
            continue;
        const auto asked = m_movedAwayAsked.constFind(s->id());
        if (asked != m_movedAwayAsked.cend() && (asked.value() < 0 || now - asked.value() < after))
            continue;
        m_movedAwayAsked.insert(s->id(), -1);
        s->askMovedAway([this, session = QPointer<Session>(s), after](bool moved) {
            if (!session)
                return;
            m_movedAwayAsked.insert(session->id(), m_clock.elapsed());
            // A request that came meanwhile (its body may still be arriving) brought the
            // client back here.
            if (!moved || session->isEnding() || session->inUse() || session->idleMs() < after)
                return;
            qCInfo(lcAppServer, "session %llu: its login went on at another server: ending it here", session->id());
            endSession(session, SessionStore::Ending::LoginKept);
        });
    }
}
