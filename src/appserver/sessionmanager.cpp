// Session bookkeeping of the server: limit, tokens, idle expiry, handler-free checks.
#include "appserver/sessionmanager.h"

#include <QDir>
#include <QLoggingCategory>
#include <QRandomGenerator>

Q_DECLARE_LOGGING_CATEGORY(lcAppServer)

SessionManager::SessionManager(const ServiceRegistry &registry, const AppServerSettings &settings,
                               const std::atomic<bool> *ready)
    : m_registry(registry), m_settings(settings), m_ready(ready)
{
    m_expiry.setInterval(qBound(20, settings.sessionTimeoutMs / 4, 1000));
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

Session *SessionManager::create(Session::Transport transport)
{
    // Every session is a thread: a flood of connections or token-less requests must not
    // exhaust the machine.
    if (m_sessions.size() >= m_settings.maxSessions) {
        qCWarning(lcAppServer, "refusing a new session: %d sessions are open", int(m_sessions.size()));
        return nullptr;
    }
    const quint64 id = m_nextId++;
    auto *s = new Session(id, transport, SessionEnvironment{&m_registry, m_ready}, this);
    m_sessions.insert(id, s);
    if (transport == Session::Transport::Http) {
        // 128 random bits from the system's secure source: a token cannot be guessed.
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        QString token;
        for (quint32 w : words)
            token += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
        m_tokens.insert(token, s);
    }
    connect(s, &Session::finished, this, [this](quint64 sid) { m_sessions.remove(sid); });
    qCInfo(lcAppServer, "session %llu started (%s)", id,
           transport == Session::Transport::Tcp ? "TCP" : "HTTP");
    return s;
}

Session *SessionManager::byToken(const QString &token) const
{
    Session *s = m_tokens.value(token);
    return s && !s->isEnding() ? s : nullptr;
}

QString SessionManager::tokenOf(const Session *session) const
{
    for (auto it = m_tokens.cbegin(); it != m_tokens.cend(); ++it)
        if (it.value() == session)
            return it.key();
    return {};
}

void SessionManager::endSession(Session *session)
{
    if (!session || session->isEnding())
        return;
    for (auto it = m_tokens.begin(); it != m_tokens.end();)
        it = it.value() == session ? m_tokens.erase(it) : std::next(it);
    qCInfo(lcAppServer, "session %llu ended", session->id());
    session->end();
}

QString SessionManager::tempDir() const
{
    return m_settings.tempDir.isEmpty() ? QDir::tempPath() : m_settings.tempDir;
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

void SessionManager::expireIdle()
{
    QList<Session *> idle;
    for (Session *s : std::as_const(m_tokens))
        if (!s->isBusy() && s->idleMs() > m_settings.sessionTimeoutMs)
            idle.append(s);
    for (Session *s : idle) {
        qCInfo(lcAppServer, "session %llu idle for %lld ms: ending it", s->id(), s->idleMs());
        endSession(s);
    }
}
