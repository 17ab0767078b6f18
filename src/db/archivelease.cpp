// Leases of the archive (see archivelease.h).
#include "db/archivelease.h"

#include "db/boundsql.h"
#include "db/enginesql.h"
#include "db/tx11adoconnection.h"

#include <QCryptographicHash>

namespace {

QString nowMs(const Tx11AdoConnection &conn) { return EngineSql::epochMsNow(conn.engine()); }

} // namespace

namespace ArchiveLease {

bool take(Tx11AdoConnection &conn, const QString &name, const QString &holder, qint64 ttlMs, QString *error)
{
    // One statement decides: the row changes only when the lease is the holder's or has run
    // out, so of two servers taking it at once exactly one gets it.
    const QString claim = QStringLiteral("UPDATE Server_Lease SET Holder = ?, Expires = %1 + ? "
                                         "WHERE Lease_name = ? AND (Holder = ? OR Expires < %1)")
                              .arg(nowMs(conn));
    int n = 0;
    if (!BoundSql::exec(conn, claim, {holder, ttlMs, name, holder}, error, &n))
        return false;
    if (n == 1)
        return true;
    // The lease's first use on this archive: its row, expired; a peer's row made meanwhile stays.
    if (!BoundSql::exec(conn,
                        QStringLiteral("INSERT INTO Server_Lease (Lease_name, Holder, Expires) VALUES (?, '', 0) "
                                       "ON CONFLICT (Lease_name) DO NOTHING"),
                        {name}, error, &n))
        return false;
    if (n == 0)
        return false;
    return BoundSql::exec(conn, claim, {holder, ttlMs, name, holder}, error, &n) && n == 1;
}

bool release(Tx11AdoConnection &conn, const QString &name, const QString &holder)
{
    int n = 0;
    return BoundSql::exec(conn, QStringLiteral("UPDATE Server_Lease SET Expires = 0 WHERE Lease_name = ? AND Holder = ?"),
                          {name, holder}, nullptr, &n)
        && n == 1;
}

QString holder(Tx11AdoConnection &conn, const QString &name)
{
    return BoundSql::scalar(conn,
                            QStringLiteral("SELECT Holder FROM Server_Lease WHERE Lease_name = ? AND Expires >= %1").arg(nowMs(conn)),
                            {name})
        .toString();
}

bool running(Tx11AdoConnection &conn, const QString &name)
{
    QString error;
    const QVariant n = BoundSql::scalar(
        conn, QStringLiteral("SELECT COUNT(*) FROM Server_Lease WHERE Lease_name = ? AND Expires >= %1").arg(nowMs(conn)),
        {name}, &error);
    return !n.isValid() || !error.isEmpty() || n.toInt() > 0;
}

QString serverLeaseName(const QString &serverId)
{
    // Lease_name holds 40 characters, a server id as many: a digest of it, its holder the id.
    return QStringLiteral("server:")
        + QString::fromLatin1(QCryptographicHash::hash(serverId.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

QStringList departedServers(Tx11AdoConnection &conn)
{
    QStringList ids;
    const auto rows = BoundSql::select(
        conn, QStringLiteral("SELECT Lease_name, Holder FROM Server_Lease WHERE Lease_name LIKE 'server:%' AND Expires < %1").arg(nowMs(conn)),
        {});
    if (!rows)
        return ids;
    for (const QVariantMap &row : *rows) {
        const QString id = BoundSql::text(row, QStringLiteral("Holder"));
        // Only a row that is what serverLeaseName makes of its holder.
        if (!id.isEmpty() && BoundSql::text(row, QStringLiteral("Lease_name")) == serverLeaseName(id))
            ids.append(id);
    }
    return ids;
}

bool forgetDeparted(Tx11AdoConnection &conn, const QString &serverId)
{
    int n = 0;
    return BoundSql::exec(conn,
                          QStringLiteral("DELETE FROM Server_Lease WHERE Lease_name = ? AND Holder = ? AND Expires < %1").arg(nowMs(conn)),
                          {serverLeaseName(serverId), serverId}, nullptr, &n)
        && n == 1;
}

} // namespace ArchiveLease
