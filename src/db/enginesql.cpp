// Engine-specific SQL pieces (see enginesql.h).
#include "db/enginesql.h"

#include "core/errors.h"
#include "db/tx11adoconnection.h"

#include <QSqlError>
#include <QSqlQuery>

namespace EngineSql {

QString rowLocator(DbEngine e)
{
    return isPostgres(e) ? QStringLiteral("ctid::text") : QStringLiteral("rowid");
}

QString rowLocatorOrder(DbEngine e)
{
    return isPostgres(e) ? QStringLiteral("ctid") : QStringLiteral("rowid");
}

QString rowLocatorMatch(DbEngine e)
{
    return isPostgres(e) ? QStringLiteral("ctid = CAST(? AS tid)") : QStringLiteral("rowid = ?");
}

QString blobLiteral(const QByteArray &bytes, DbEngine e)
{
    const QString hex = QString::fromLatin1(bytes.toHex());
    return isPostgres(e) ? QStringLiteral("'\\x%1'::bytea").arg(hex) : QStringLiteral("X'%1'").arg(hex);
}

QString catalogName(const QString &name, DbEngine e)
{
    return isPostgres(e) ? name.toLower() : name;
}

QString archiveSchemaName(DbEngine e)
{
    return isPostgres(e) ? QStringLiteral("tarvane") : QString();
}

bool catalogueHasTable(Tx11AdoConnection &conn, const QString &name, Qt::CaseSensitivity cs)
{
    QSqlQuery q(conn.database());
    q.setForwardOnly(true);
    if (isPostgres(conn.engine())) {
        q.prepare(QStringLiteral("SELECT 1 FROM information_schema.tables WHERE table_schema = 'tarvane' AND table_name = ?"));
        q.addBindValue(catalogName(name, conn.engine()));
    } else {
        q.prepare(cs == Qt::CaseSensitive
                      ? QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? AND name NOT LIKE 'sqlite_%'")
                      : QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE "
                                       "AND name NOT LIKE 'sqlite_%'"));
        q.addBindValue(name);
    }
    if (!q.exec())
        throw AppError(q.lastError().text());
    return q.next();
}

QStringList compactStatements(DbEngine e)
{
    // SQLite's VACUUM takes the write lock: other sessions' writers wait for it (busy time-out)
    // with their connections left open; PostgreSQL's plain VACUUM runs beside them.
    if (isPostgres(e))
        return {QStringLiteral("VACUUM (ANALYZE)")};
    return {QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), QStringLiteral("VACUUM")};
}

QString archiveLocation(const DbConfig &c)
{
    if (!isPostgres(c.engine))
        return c.database;
    return QStringLiteral("%1 on %2:%3").arg(c.database, c.host).arg(c.port);
}

} // namespace EngineSql
