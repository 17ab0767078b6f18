// The per-session connection registry.
#include "server/context/sessiondatabase.h"

#include "core/errors.h"
#include "appserver/session.h"
#include "db/tx11adoconnection.h"
#include "server/context/servercontext.h"

namespace {
const QString kResource = QStringLiteral("SessionDatabase");
}

SessionDatabase &SessionDatabase::of(Session &session)
{
    if (auto *existing = static_cast<SessionDatabase *>(session.resource(kResource)))
        return *existing;
    auto *db = new SessionDatabase(session);
    session.setResource(kResource, std::unique_ptr<ServiceObject>(db));
    return *db;
}

SessionDatabase::SessionDatabase(Session &session) : m_session(session) {}

SessionDatabase::~SessionDatabase()
{
    if (m_conn)
        m_conn->Close();
}

Tx11AdoConnection &SessionDatabase::conn()
{
    if (!m_conn) {
        if (!ServerContext::hasArchive())
            throw AppError(QStringLiteral("server not ready"));
        m_conn = std::make_unique<Tx11AdoConnection>(ServerContext::archive());
    }
    // Once per call: a connection that broke is made again before the call's first statement,
    // never in its middle (the statements after it would run outside its lost transaction).
    const quint64 call = m_session.callNumber();
    if (call != m_checkedCall) {
        m_checkedCall = call;
        if (!m_conn->ensureOpen())
            throw AppError(m_conn->ErrorMessage());
    } else if (m_conn->lost()) {
        throw AppError(m_conn->ErrorMessage());
    } else if (!m_conn->GetConnected() && !m_conn->ensureOpen()) {
        throw AppError(m_conn->ErrorMessage());
    }
    return *m_conn;
}

std::shared_ptr<const ClientSqlPolicy> SessionDatabase::policy() const
{
    return ServerContext::policyFor(m_session);
}
