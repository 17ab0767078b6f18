// The archive's advisory locks (see archivelock.h).
#include "db/archivelock.h"

#include "core/errors.h"
#include "core/logfile.h"
#include "db/boundsql.h"
#include "db/tx11adoconnection.h"

#include <QCryptographicHash>

// Derives the keys of the archive's advisory locks and takes those locks on PostgreSQL, either for
// one transaction or for a connection's session. A purpose's key holds the archive in its high
// half and the purpose in its low half; an item's key borrows that high half and puts a hash in
// the low one. On SQLite neither way of locking sends a statement.
qint64 archiveLockKey(const QString &database, ArchiveLockPurpose purpose)
{
    // A cryptographic hash, not qHash: the key must be the same in every process and on every
    // machine, whatever Qt's per-process hash seed or CPU.
    const QByteArray h = QCryptographicHash::hash(database.toUtf8(), QCryptographicHash::Sha1);
    quint32 high = 0;
    for (int i = 0; i < 4; ++i)
        high = (high << 8) | quint8(h.at(i));
    // Clearing the top bit keeps the key non-negative: leading bytes ff 00 00 01 with Write give
    // 0x7f00000100000001.
    return qint64((quint64(high & 0x7fffffffu) << 32) | quint64(purpose));
}

qint64 archiveLockKey(const QString &database, ArchiveLockPurpose purpose, const QString &item)
{
    const QByteArray h = QCryptographicHash::hash(QByteArray::number(quint32(purpose)) + '\x1f' + item.toUtf8(),
                                                  QCryptographicHash::Sha1);
    quint32 low = 0;
    for (int i = 0; i < 4; ++i)
        low = (low << 8) | quint8(h.at(i));
    // The mask drops the purpose from the low half; low is unsigned, so widening it leaves the
    // high half alone.
    return (archiveLockKey(database, purpose) & ~qint64(0xffffffff)) | qint64(low | 0x80000000u);
}

void lockForTransaction(Tx11AdoConnection &conn, ArchiveLockPurpose purpose, const QString &item)
{
    // Tested before the engine, so a misplaced call throws on SQLite as well.
    if (!conn.inWriteTransaction())
        throw AppError(QStringLiteral("The lock of %1 is taken inside a writing transaction only.").arg(item));
    if (conn.engine() != DbEngine::PostgreSQL)
        return;
    BoundSql::rows(conn, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(archiveLockKey(conn.config().database, purpose, item)),
                   {});
}

ArchiveSessionLock::ArchiveSessionLock(Tx11AdoConnection &conn, ArchiveLockPurpose purpose) : m_conn(conn)
{
    if (conn.engine() != DbEngine::PostgreSQL) {
        // m_taken stays false, so the destructor has nothing to unlock.
        m_held = conn.GetConnected();
        return;
    }
    m_key = archiveLockKey(conn.config().database, purpose);
    m_taken = BoundSql::select(conn, QStringLiteral("SELECT pg_advisory_lock(%1)").arg(m_key), {}).has_value();
    m_held = m_taken;
}

ArchiveSessionLock::~ArchiveSessionLock()
{
    // m_conn is a reference, so the connection must outlive this object.
    if (m_taken && !BoundSql::select(m_conn, QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(m_key), {}))
        LogAdd(QStringLiteral("The archive's lock %1 could not be given back; it goes with the connection.").arg(m_key));
}
