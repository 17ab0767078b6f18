// The logins of HTTP sessions in the archive (see loginsessions.h).
#include "server/security/loginsessions.h"

#include "appserver/session.h"
#include "core/errors.h"
#include "core/logfile.h"
#include "db/boundsql.h"
#include "server/context/logindatabase.h"
#include "server/security/sessionsecurity.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>

#include <functional>

using BoundSql::field;

namespace {

const QString kResourceKey = QStringLiteral("loginrow");

// How often a session looks at its row: a logout or expiry elsewhere takes effect here within
// this time, and a burst of calls reads the row once.
constexpr qint64 kCheckMs = 1000;

// What a session knows of its row.
struct LoginRow : ServiceObject
{
    bool stored = false;   // false: the login holds on this server only
    QElapsedTimer checked; // invalid: look at the row at the next call
    qint64 lastSeenMs = 0; // as the row holds it
    int generation = 0;    // as this server last saw or wrote it: another value, another server served it
};

LoginRow &rowOf(Session &session)
{
    if (auto *row = dynamic_cast<LoginRow *>(session.resource(kResourceKey)))
        return *row;
    auto made = std::make_unique<LoginRow>();
    LoginRow &ref = *made;
    session.setResource(kResourceKey, std::move(made));
    return ref;
}

qint64 windowMs(const Session &session)
{
    return qMax(1, session.sessionTimeoutMs());
}

// A row is written again only when a quarter of the window has passed since it was last;
// its expiry carries that quarter on top, so a login never ends before the session's idle
// limit (and at most a quarter of it later).
qint64 expiryOf(const Session &session, qint64 seenMs)
{
    return seenMs + windowMs(session) + windowMs(session) / 4;
}

QString hashOf(const Session &session)
{
    return QString::fromLatin1(session.tokenHash());
}

// The session's stored login while it has not expired (empty: ended or expired everywhere).
QVariantMap liveRow(const Session &session, qint64 now)
{
    QVariantMap found;
    LoginDatabase::check([&](Tx11AdoConnection &conn) {
        found = BoundSql::rows(conn,
                               QStringLiteral("SELECT Last_seen, Generation FROM secSessions WHERE Token_hash = ? AND Expires > ?"),
                               {hashOf(session), now})
                    .value(0);
    });
    return found;
}

} // namespace

namespace {

std::function<qint64()> &wallClock()
{
    static std::function<qint64()> clock;
    return clock;
}

qint64 wallNowMs()
{
    return wallClock() ? wallClock()() : QDateTime::currentMSecsSinceEpoch();
}

} // namespace

void LoginSessions::setWallClock(std::function<qint64()> clock)
{
    wallClock() = std::move(clock);
}

qint64 LoginSessions::nowMs()
{
    // The wall time read once, then carried on by the monotonic clock: a step of the system
    // clock while the server runs (a wrong date set and put back, a virtual machine resumed)
    // neither ends its logins nor keeps them beyond their idle limit. Peers' clocks agree
    // within their synchronisation, so times written by one server mean the same to the others.
    static QMutex mutex;
    static QElapsedTimer since;
    static qint64 anchor = 0;
    QMutexLocker lock(&mutex);
    if (!since.isValid()) {
        anchor = wallNowMs();
        since.start();
    }
    return anchor + since.elapsed();
}

void LoginSessions::loggedIn(Session &session, int userId, const QString &userName)
{
    if (session.tokenHash().isEmpty())
        return;
    const qint64 now = nowMs();
    try {
        LoginDatabase::write([&](Tx11AdoConnection &conn) {
            BoundSql::run(conn, QStringLiteral("DELETE FROM secSessions WHERE Token_hash = ? OR Expires <= ?"),
                          {hashOf(session), now});
            BoundSql::run(conn,
                          QStringLiteral("INSERT INTO secSessions (Token_hash, User_id, User_name, Generation, Created, "
                                         "Last_seen, Expires) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                          {hashOf(session), userId, userName, session.generation(), now, now, expiryOf(session, now)});
        });
        LoginRow &row = rowOf(session);
        row.stored = true;
        row.lastSeenMs = now;
        row.generation = session.generation();
        row.checked.start();
    } catch (const std::exception &e) {
        rowOf(session).stored = false;
        LogAdd(QStringLiteral("The login of session %1 could not be stored; it holds on this server only: %2")
                   .arg(session.id())
                   .arg(errorMessage(e)));
    }
}

void LoginSessions::loggedOut(Session &session)
{
    if (session.tokenHash().isEmpty())
        return;
    try {
        LoginDatabase::write([&](Tx11AdoConnection &conn) {
            BoundSql::run(conn, QStringLiteral("DELETE FROM secSessions WHERE Token_hash = ?"), {hashOf(session)});
        });
    } catch (const std::exception &e) {
        LogAdd(QStringLiteral("The stored login of session %1 could not be removed: %2").arg(session.id()).arg(errorMessage(e)));
    }
}

bool LoginSessions::adopt(Session &session)
{
    const qint64 now = nowMs();
    // The generation counts take-overs, so this server numbers what it hands out in a range of
    // its own. A write run twice (see LoginDatabase::write) only skips a number.
    LoginDatabase::write([&](Tx11AdoConnection &conn) {
        BoundSql::run(conn,
                      QStringLiteral("UPDATE secSessions SET Generation = Generation + 1, Last_seen = ?, Expires = ? "
                                     "WHERE Token_hash = ? AND Expires > ?"),
                      {now, expiryOf(session, now), hashOf(session), now});
    });
    QVariantMap found;
    LoginDatabase::read([&](Tx11AdoConnection &conn) {
        found = BoundSql::rows(conn,
                               QStringLiteral("SELECT User_id, User_name, Generation FROM secSessions "
                                              "WHERE Token_hash = ? AND Expires > ?"),
                               {hashOf(session), now})
                    .value(0);
    });
    if (found.isEmpty())
        return false;
    session.setTakenOver(field(found, QStringLiteral("Generation")).toInt());
    // The rights are read from the account at the session's first use, as after any login.
    SessionSecurity::of(session).resume(field(found, QStringLiteral("User_id")).toInt(),
                                        field(found, QStringLiteral("User_name")).toString());
    LoginRow &row = rowOf(session);
    row.stored = true;
    row.lastSeenMs = now;
    row.generation = session.generation();
    row.checked.start();
    return true;
}

bool LoginSessions::stillValid(Session &session, bool now)
{
    // An account that expired since the login ends its sessions at their next call.
    if (!SessionSecurity::of(session).accountStillLive())
        return false;
    if (session.tokenHash().isEmpty())
        return true;
    LoginRow &row = rowOf(session);
    if (!row.stored || (!now && row.checked.isValid() && row.checked.elapsed() < kCheckMs))
        return true;
    const qint64 nowTime = nowMs();
    const QVariantMap found = liveRow(session, nowTime);
    if (found.isEmpty()) {
        // Logged out or expired on another server: the user is gone here as well.
        SessionSecurity::of(session).forget();
        return false;
    }
    // A take-over elsewhere counts the generation on; so does this server's return, so that the
    // other server knows its state stale in turn when the client comes back to it.
    const int generation = field(found, QStringLiteral("Generation")).toInt();
    if (generation != row.generation) {
        session.servedElsewhere();
        LoginDatabase::write([&](Tx11AdoConnection &conn) {
            BoundSql::run(conn, QStringLiteral("UPDATE secSessions SET Generation = ? WHERE Token_hash = ? AND Generation = ?"),
                          {generation + 1, hashOf(session), generation});
        });
        row.generation = generation + 1;
    }
    row.lastSeenMs = BoundSql::wholeNumber(field(found, QStringLiteral("Last_seen")));
    if (nowTime - row.lastSeenMs >= windowMs(session) / 4) {
        LoginDatabase::write([&](Tx11AdoConnection &conn) {
            BoundSql::run(conn, QStringLiteral("UPDATE secSessions SET Last_seen = ?, Expires = ? WHERE Token_hash = ?"),
                          {nowTime, expiryOf(session, nowTime), hashOf(session)});
        });
        row.lastSeenMs = nowTime;
    }
    row.checked.start();
    return true;
}

bool LoginSessions::movedAway(Session &session)
{
    if (session.tokenHash().isEmpty() || !session.isLoggedIn())
        return false;
    const LoginRow &row = rowOf(session);
    if (!row.stored)
        return false; // held on this server only: nobody else can serve it
    const QVariantMap found = liveRow(session, nowMs());
    return found.isEmpty() || field(found, QStringLiteral("Generation")).toInt() != row.generation;
}

void LoginSessions::ended(Session &session, Ending ending)
{
    if (ending == Ending::LoginKept || !session.isLoggedIn())
        return;
    if (ending == Ending::LoginEnded) {
        loggedOut(session);
        return;
    }
    // Idle here: unless another server wrote the row since this one's idle limit began (a
    // server writes it within a quarter window of a use), the login has ended everywhere.
    const qint64 now = nowMs();
    LoginDatabase::write([&](Tx11AdoConnection &conn) {
        BoundSql::run(conn, QStringLiteral("DELETE FROM secSessions WHERE Token_hash = ? AND Last_seen <= ?"),
                      {hashOf(session), now - windowMs(session)});
    });
}
