// The server's own connections for the database work of a login: what it reads before its
// password check (the account and its stored hash) and its audit row. A few of them, each on a
// thread of its own, are opened once and shared by every session: a burst of logins then opens
// no connection per session (on PostgreSQL a new backend each, whose start took the processor
// from the password checks), and the checks queue at once. A session opens its own connection
// at its first call that needs one.
#pragma once

#include <functional>

class Tx11AdoConnection;

class LoginDatabase
{
public:
    // Runs work on one of the shared reading connections and returns when it ran; what work
    // throws is thrown here. Work only reads, with the throwing BoundSql forms: a failure is
    // taken for a dropped connection (a restore ends every backend) and work runs once more on
    // a fresh one. Throws AppError when the archive cannot be reached.
    static void read(const std::function<void(Tx11AdoConnection &)> &work);
    // read() for the checks a session makes around its calls (its stored login, its account's
    // expiry), whose failure the call itself then meets: a database that does not answer is
    // not waited for here (the call's own connection decides whether to wait for a restart).
    static void check(const std::function<void(Tx11AdoConnection &)> &work);
    // The same on the writing connection, for single statements that commit on their own (the
    // audit row of a login): it waits for the archive's write lock without holding up reads.
    // Work throws AppError when its statement failed, so it runs once more on a fresh
    // connection; it must therefore be safe to run twice.
    static void write(const std::function<void(Tx11AdoConnection &)> &work);

    // Starts the threads, which open their connections now (the host, once the archive is
    // served), so the first logins do not wait for them.
    static void open();

    // Ends the threads and closes their connections (server stop, before a restore replaces
    // the archive); read() starts them again when next needed.
    static void shutDown();

    // Connections opened since the process started (each thread opens one, and again after a
    // failure or a change of archive).
    static int connectionsOpened();
};
