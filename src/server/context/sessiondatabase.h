// A session's own database connection: opened on the session's thread on first use, shared by
// that session's server-class instances (TdocAdmin, TMethodAdmin, ...), closed when the last
// of them ends with the session.
#pragma once

#include "appserver/serviceregistry.h"

#include <QString>

#include <memory>

class ClientSqlPolicy;
class Session;
class Tx11AdoConnection;

class SessionDatabase : public ServiceObject
{
public:
    // The session's connection object, made (not yet opened) on first request and kept as a
    // session resource, which the session frees after its server-class instances.
    static SessionDatabase &of(Session &session);
    ~SessionDatabase() override;

    // The connection, opened when needed and, at a call's first use, made again when it broke
    // (a database restart). Throws AppError with a text for the user when the archive cannot be
    // reached, or when the connection broke earlier in this call.
    Tx11AdoConnection &conn();
    // The policy under which this session's client SQL runs (read at each call, so a login
    // that changes the session user takes effect at once).
    std::shared_ptr<const ClientSqlPolicy> policy() const;

    Session &session() const { return m_session; }

private:
    explicit SessionDatabase(Session &session);

    Session &m_session;
    std::unique_ptr<Tx11AdoConnection> m_conn;
    quint64 m_checkedCall = ~quint64(0); // the call whose start checked the connection
};
