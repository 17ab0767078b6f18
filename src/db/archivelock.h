// The archive's advisory locks on PostgreSQL: one key per purpose, derived from the archive's
// database name alone, so every server of the archive takes the same key at every start
// (whatever it calls the host, whichever process it is).
#pragma once

#include <QString>
#include <QtGlobal>

class Tx11AdoConnection;

enum class ArchiveLockPurpose : quint32 {
    Write = 1,   // writes that must be serialised across servers
    StartUp = 2, // schema upgrade, index builds and the client roles' set-up at start
    Grants = 3,  // a client role's privileges (at start, or when a table changes)
    TreatmentNumbers = 4, // one partition of the treatments' Codes (the item names it)
    Administrators = 5, // every change that may take an administrator away (checked inside it)
};

// A stable 63-bit key: the first four bytes of SHA-1 of the database name, then the purpose.
// Advisory locks belong to one database, so the name only keeps purposes of different
// archives apart in logs and pg_locks.
qint64 archiveLockKey(const QString &database, ArchiveLockPurpose purpose);
// The key of one item of a purpose (a numbering partition): the archive's high half as above,
// and a hash of the purpose and the item with its top bit set in the low half, so it never
// meets the purposes' own keys. Two items that hash alike only wait for each other.
qint64 archiveLockKey(const QString &database, ArchiveLockPurpose purpose, const QString &item);

// Takes the archive's lock of a purpose's item until the connection's writing transaction ends
// (PostgreSQL: pg_advisory_xact_lock, waiting while a peer of any server holds it; commit and
// rollback give it back). SQLite: nothing, its writing transaction is the only writer.
// Throws AppError when the lock cannot be taken.
void lockForTransaction(Tx11AdoConnection &conn, ArchiveLockPurpose purpose, const QString &item);

// Holds the archive's lock of a purpose for the connection's session (pg_advisory_lock) from
// construction until destruction; waits while a peer holds it. On SQLite nothing is taken:
// its writers are serialised by BEGIN IMMEDIATE. held() is false when the lock could not be
// taken (the connection's error says why).
class ArchiveSessionLock
{
public:
    ArchiveSessionLock(Tx11AdoConnection &conn, ArchiveLockPurpose purpose);
    ~ArchiveSessionLock();
    ArchiveSessionLock(const ArchiveSessionLock &) = delete;
    ArchiveSessionLock &operator=(const ArchiveSessionLock &) = delete;

    bool held() const { return m_held; }

private:
    Tx11AdoConnection &m_conn;
    qint64 m_key = 0;
    bool m_taken = false; // a PostgreSQL lock to give back
    bool m_held = false;
};
