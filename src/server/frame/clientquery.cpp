// Client SELECTs under the session policy with their whole result.
#include "server/frame/clientquery.h"

#include "db/tx11adoconnection.h"

#include <QSqlQuery>

std::unique_ptr<QSqlQuery> openClientQuery(Tx11AdoConnection &conn, const QString &sql,
                                           const ClientSqlPolicy &policy, QString *error)
{
    if (!conn.GetConnected()) {
        *error = QStringLiteral("The archive database is not connected.");
        return nullptr;
    }
    auto q = conn.openAsClient(sql, policy);
    if (!q)
        *error = conn.ErrorMessage();
    return q;
}
