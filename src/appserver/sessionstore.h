// Where the logins of HTTP sessions live beyond one server process: the server installs a store
// over the archive's database, so a token is valid on every server of the archive and a server
// takes over a token whose session it does not hold (its own died, or a proxy moved the client).
// The store sees only a token's hash. Every method runs on the session's own thread.
#pragma once

class Session;

class SessionStore
{
public:
    // How a session ends on this server, and so what becomes of its stored login.
    enum class Ending {
        LoginKept,  // the server stops, or the session was a duplicate: other servers go on with it
        LoginEnded, // the client closed the session: its login ends on every server
        Idle        // idle here: the login ends unless another server used it meanwhile
    };

    virtual ~SessionStore() = default;

    // A session made for a token this server does not hold (session().tokenHash() names it):
    // binds the user of the stored login and answers true; false when the token names no live
    // login.
    virtual bool adopt(Session &session) = 0;
    // Before a call of a logged-in session: false when its login ended (its account expired, or,
    // over HTTP, a logout or expiry that another server saw). Keeps the stored expiry current without a write per
    // call. A session that another server served since this one last did is told so
    // (Session::servedElsewhere) before its call runs. The store looks at most once a second,
    // unless now is set (the call answers what the session left here: its error text).
    virtual bool stillValid(Session &session, bool now) = 0;
    // For a session idle here: true when its login lives on without this server (another
    // server took it over since this one last served it, a proxy having moved the client) or
    // ended meanwhile. Only reads, so a client coming back is told as stillValid tells it.
    virtual bool movedAway(Session &session) = 0;
    virtual void ended(Session &session, Ending ending) = 0;
};
