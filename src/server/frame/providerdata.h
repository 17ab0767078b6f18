// The data-packet side of named providers: rows of a query as a packet for the client's
// dataset, and the client's change log applied to a provider's base table.
#pragma once

#include <QByteArray>
#include <QString>

class ClientSqlPolicy;
class QSqlQuery;
class Tx11AdoConnection;

// Reads every row of an executed query into a data packet. Throws AppError on failure.
QByteArray ProviderPacketFromQuery(QSqlQuery &query);

// The base table of a provider's SQL: the first table named after FROM. Empty when the text
// has none.
QString ProviderBaseTable(const QString &sql);

// Applies the change log to baseTable row by row: each change inside its own statement, located
// by the table's key (its primary key, else its first unique index). Refused rows (policy,
// file-name columns, key not found, database errors) are answered as an error packet, at most
// maxErrors of them before the rest is given up (maxErrors < 0: no limit). Throws AppError when
// the log cannot be read or the table has no key.
QByteArray ApplyProviderDelta(Tx11AdoConnection &conn, const ClientSqlPolicy &policy,
                              const QString &baseTable, const QByteArray &delta, int maxErrors,
                              int *errorCount);
