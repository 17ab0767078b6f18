// The per-session connection registry.
#include "server/frame/sessiondatabase.h"

#include "core/errors.h"
#include "db/tx11adoconnection.h"
#include "server/frame/servercontext.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Keeps one database object per session, handed out as a shared pointer while the registry holds
// only a weak one, so the last holder to let go closes the connection. The mutex guards the
// registry alone, not the opening or use of a connection.
QMutex registryMutex;
QHash<const Session *, std::weak_ptr<SessionDatabase>> registry;

} // namespace

std::shared_ptr<SessionDatabase> SessionDatabase::of(Session &session)
{
    QMutexLocker lock(&registryMutex);
    if (auto existing = registry.value(&session).lock())
        return existing;
    std::shared_ptr<SessionDatabase> db(new SessionDatabase(session));
    registry.insert(&session, db);
    return db;
}

SessionDatabase::SessionDatabase(Session &session) : m_session(session) {}

SessionDatabase::~SessionDatabase()
{
    if (m_conn)
        m_conn->Close();
    QMutexLocker lock(&registryMutex);
    auto it = registry.find(&m_session);
    // Before this lock was taken, another thread's of() may have put a live object under the same
    // session; erasing that entry would make the next caller open a second connection.
    if (it != registry.end() && it->expired())
        registry.erase(it);
}

Tx11AdoConnection &SessionDatabase::conn()
{
    if (!m_conn) {
        if (!ServerContext::hasArchive())
            throw AppError(QStringLiteral("server not ready"));
        m_conn = std::make_unique<Tx11AdoConnection>(ServerContext::archive());
    }
    // Tested at each call: after a failed open m_conn stays set, and the next call tries to open
    // it again.
    if (!m_conn->GetConnected() && !m_conn->Open())
        throw AppError(QStringLiteral("Cannot connect to the archive database: %1").arg(m_conn->ErrorMessage()));
    return *m_conn;
}

std::shared_ptr<const ClientSqlPolicy> SessionDatabase::policy() const
{
    return ServerContext::policyFor(m_session);
}
