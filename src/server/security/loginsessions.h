// The logins of HTTP sessions, kept in the archive (table secSessions) so that every server of
// the archive honours a token and takes over a session whose server is gone. A row holds the
// SHA-256 of the token, never the token, with the user the login bound and its times; a logout
// or expiry deletes it. Rows are written at a login, a logout, a take-over and when a good part
// of the expiry window has passed, never at every call. Runs on the sessions' threads, on the
// shared login connections (logindatabase.h).
#pragma once

#include "appserver/sessionstore.h"

#include <QString>

#include <functional>

class LoginSessions : public SessionStore
{
public:
    // At a login over HTTP: the token's row (a row of the token's earlier login goes first,
    // and with it the rows that expired everywhere). A failure is logged: the login then holds
    // on this server only.
    static void loggedIn(Session &session, int userId, const QString &userName);
    // At a logout or a new login of the session: no server takes the token over any more.
    static void loggedOut(Session &session);

    bool adopt(Session &session) override;
    bool stillValid(Session &session, bool now) override;
    bool movedAway(Session &session) override;
    void ended(Session &session, Ending ending) override;

    // The stored login's time: since the epoch in ms, the same clock on every server, moved on
    // by the monotonic clock from the wall time of the first use (see nowMs in the source).
    static qint64 nowMs();
    // Tests: the wall clock read in place of the system's (empty: the system's).
    static void setWallClock(std::function<qint64()> clock);
};
