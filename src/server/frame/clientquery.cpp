// Client SELECTs under the session policy with their whole result.
#include "server/frame/clientquery.h"

#include "db/tx11adoconnection.h"

#include <QSqlError>
#include <QSqlQuery>

std::unique_ptr<QSqlQuery> OpenClientQuery(Tx11AdoConnection &conn, const QString &sql,
                                           const ClientSqlPolicy &policy, QString *error)
{
    if (conn.engine() == DbEngine::SQLite) {
        auto q = conn.openAsClient(sql, policy);
        if (!q)
            *error = conn.ErrorMessage();
        return q;
    }
    if (!conn.GetConnected()) {
        *error = QStringLiteral("The archive database is not connected.");
        return nullptr;
    }
    QSqlQuery role(conn.database());
    if (!role.exec(QStringLiteral("SET ROLE %1").arg(conn.pgRoleName(policy)))) {
        *error = role.lastError().text();
        return nullptr;
    }
    auto q = std::make_unique<QSqlQuery>(conn.database());
    q->setForwardOnly(false); // the driver reads every row during exec()
    const bool ok = q->exec(conn.translate(sql));
    if (!ok)
        *error = q->lastError().text() + QStringLiteral("\n") + sql;
    QSqlQuery reset(conn.database());
    if (!reset.exec(QStringLiteral("RESET ROLE")) && conn.inWriteTransaction())
        conn.rollback();
    if (!ok)
        return nullptr;
    return q;
}
