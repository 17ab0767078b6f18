// Client SELECTs under the session's policy. openClientQuery: a result of bounded size kept
// whole (on PostgreSQL fetched before the policy's role is reset). readClientQuery: a result
// that grows with the archive, read row by row while the role holds.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class ClientSqlPolicy;
class QSqlQuery;
class QSqlRecord;
class Tx11AdoConnection;

// nullptr on failure, with *error set (the database's text).
std::unique_ptr<QSqlQuery> openClientQuery(Tx11AdoConnection &conn, const QString &sql,
                                           const ClientSqlPolicy &policy, QString *error);

// Hands the rows to reader (see Tx11AdoConnection::readAsClient); throws AppError with the
// database's text when the statement or a row fails, and passes the reader's exceptions on.
void readClientQuery(Tx11AdoConnection &conn, const QString &sql, const ClientSqlPolicy &policy,
                     const std::function<void(QSqlQuery &rows, const QSqlRecord &fields)> &reader);
