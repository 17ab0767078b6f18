// A client SELECT under the session's policy whose whole result stays readable: on PostgreSQL
// the rows are fetched before the policy's role is reset (a forward-only result would lose
// every row after the first when the reset runs).
#pragma once

#include <QString>

#include <memory>

class ClientSqlPolicy;
class QSqlQuery;
class Tx11AdoConnection;

// nullptr on failure, with *error set (the database's text).
std::unique_ptr<QSqlQuery> openClientQuery(Tx11AdoConnection &conn, const QString &sql,
                                           const ClientSqlPolicy &policy, QString *error);
