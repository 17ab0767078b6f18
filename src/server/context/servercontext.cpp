// The shared state of the running server's sessions.
#include "server/context/servercontext.h"

#include "db/clientsqlpolicy.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

namespace {

// One record for the whole process, reached from any session's thread: each accessor of
// ServerContext takes the mutex for its own read or write and hands out a copy, so no lock
// outlives the call.
struct State
{
    QMutex mutex;
    DbConfig config;
    bool hasArchive = false;
    QString storagePath;
    QString serverId;
    // A plain pointer, not owned here: the lock covers reading the pointer, not the use of the
    // object behind it.
    SettingsStore *settings = nullptr;
    ServerContext::PolicyFactory policyFactory;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

void ServerContext::setArchive(const DbConfig &config)
{
    QMutexLocker lock(&state().mutex);
    state().config = config;
    // Set together with the config under one lock and never cleared, so a caller that saw
    // hasArchive() true can call archive() afterwards and get a config that was set.
    state().hasArchive = true;
}

DbConfig ServerContext::archive()
{
    QMutexLocker lock(&state().mutex);
    return state().config;
}

bool ServerContext::hasArchive()
{
    QMutexLocker lock(&state().mutex);
    return state().hasArchive;
}

void ServerContext::setStoragePath(const QString &path)
{
    QMutexLocker lock(&state().mutex);
    // "/data" becomes "/data/", while an empty path stays empty instead of turning into the root
    // "/".
    state().storagePath = path.isEmpty() || path.endsWith(u'/') ? path : path + u'/';
}

QString ServerContext::storagePath()
{
    QMutexLocker lock(&state().mutex);
    return state().storagePath;
}

void ServerContext::setServerId(const QString &id)
{
    QMutexLocker lock(&state().mutex);
    state().serverId = id;
}

QString ServerContext::serverId()
{
    QMutexLocker lock(&state().mutex);
    return state().serverId;
}

bool ServerContext::isServerId(const QString &id)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,40}$"));
    return re.match(id).hasMatch();
}

void ServerContext::setSettings(SettingsStore *settings)
{
    QMutexLocker lock(&state().mutex);
    state().settings = settings;
}

SettingsStore *ServerContext::settings()
{
    QMutexLocker lock(&state().mutex);
    return state().settings;
}

void ServerContext::setPolicyFactory(PolicyFactory factory)
{
    QMutexLocker lock(&state().mutex);
    state().policyFactory = std::move(factory);
}

std::shared_ptr<const ClientSqlPolicy> ServerContext::policyFor(Session &session)
{
    PolicyFactory factory;
    {
        QMutexLocker lock(&state().mutex);
        // Copied so that the factory runs after the lock is released: QMutex is not recursive, and
        // a factory that called archive() or settings() under it would deadlock.
        factory = state().policyFactory;
    }
    // With no factory installed, or one that returns null for this session, the default policy
    // below applies.
    if (factory)
        if (auto policy = factory(session))
            return policy;
    return defaultClientSqlPolicy();
}

std::shared_ptr<const ClientSqlPolicy> defaultClientSqlPolicy()
{
    // Built once, at the first call, and shared by every caller; it is changed only inside this
    // initializer and const from then on.
    static const std::shared_ptr<const ClientSqlPolicy> policy = [] {
        auto p = std::make_shared<ClientSqlPolicy>(QStringLiteral("tarvane_client"));
        for (const char *table : {"secUsers", "secUsersList", "SecFolderDoc", "secLog"})
            p->makeReadOnly(QString::fromLatin1(table));
        // No session user, so no right: the tables and columns reserved for a right stay
        // closed, but rows of tables with such columns may come and go (as before the marks).
        p->setRowsChecked();
        return p;
    }();
    return policy;
}
