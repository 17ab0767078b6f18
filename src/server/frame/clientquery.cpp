// Client SELECTs under the session policy: kept whole or read row by row.
#include "server/frame/clientquery.h"

#include "core/errors.h"
#include "db/tx11adoconnection.h"

#include <QSqlQuery>

std::unique_ptr<QSqlQuery> openClientQuery(Tx11AdoConnection &conn, const QString &sql,
                                           const ClientSqlPolicy &policy, QString *error)
{
    // Tested first, so the caller gets a text that names the cause.
    if (!conn.GetConnected()) {
        *error = QStringLiteral("The archive database is not connected.");
        return nullptr;
    }
    auto q = conn.openAsClient(sql, policy);
    // *error is written only on failure; after a success it keeps what the caller had in it, so
    // the pointer returned is the test.
    if (!q)
        *error = conn.ErrorMessage();
    return q;
}

void readClientQuery(Tx11AdoConnection &conn, const QString &sql, const ClientSqlPolicy &policy,
                     const std::function<void(QSqlQuery &rows, const QSqlRecord &fields)> &reader)
{
    if (!conn.GetConnected())
        throw AppError(QStringLiteral("The archive database is not connected."));
    // A false answer becomes an exception here, as there is no result to return; the reader may
    // have taken some rows by then.
    if (!conn.readAsClient(sql, policy, reader))
        throw AppError(conn.ErrorMessage());
}
