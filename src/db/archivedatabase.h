// One archive's database for the whole server process: creating a fresh archive, opening an
// existing one, and handing each thread its own connection (Qt Sql connections belong to the
// thread that opened them; the server runs one thread per session).
#pragma once

#include "core/language.h"
#include "db/dbconfig.h"

#include <QMutex>
#include <QThreadStorage>
#include <memory>

class Tx11AdoConnection;
struct IdLockState;

class ArchiveDatabase
{
public:
    explicit ArchiveDatabase(const DbConfig &config);
    ~ArchiveDatabase();

    const DbConfig &config() const { return m_config; }

    // Makes a new, empty archive database with its schema and seed rows. SQLite: the file must
    // not exist yet. PostgreSQL: the database is created on the server (its name letters,
    // digits and "_", not yet present) and the folding rule installed in it. A failure leaves
    // no half-made archive behind. The seed rows are in seedLanguage, the archive's language.
    static bool create(const DbConfig &config, QString *error, TLanguage seedLanguage = programLanguage());
    // Removes an archive database (tests and a failed creation use it).
    static bool drop(const DbConfig &config, QString *error);
    // True when the database holds an archive (its Settings and secUsers tables exist).
    static bool isArchive(Tx11AdoConnection &conn);

    // Opens the calling thread's connection and checks that it is an archive.
    bool open(QString *error);

    // The calling thread's connection, opened on first use; nullptr when it cannot be opened
    // (lastError() says why). It is closed when the thread ends or releaseThreadConnection().
    Tx11AdoConnection *connection();
    void releaseThreadConnection();
    QString lastError() const;

private:
    DbConfig m_config;
    std::shared_ptr<IdLockState> m_idState; // keeps remote id reservations across sessions
    QThreadStorage<Tx11AdoConnection *> m_connections;
    mutable QMutex m_errorMutex;
    QString m_lastError;
};
