// The data-packet side of named providers: rows of a query as a packet for the client's
// dataset, and the client's change log applied to a provider's base table.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class ClientSqlPolicy;
class QSqlQuery;
class QSqlRecord;
class Tx11AdoConnection;

// Reads every row of an executed query into a data packet. Throws AppError on failure.
QByteArray providerPacketFromQuery(QSqlQuery &query);

// Reads the rows of an executed query as packets of at most maxRows rows (maxRows <= 0: one
// packet). Each packet goes to the sink with its row count and, when keyColumn names a
// column of the result, that column's value in the packet's last row; a sink answering false
// ends the reading. At least one packet (perhaps without rows) is given. Throws AppError on
// failure. fields: the result's columns with their tables as Tx11AdoConnection::readAsClient
// gives them (null: the query's own record).
using ProviderPacketSink = std::function<bool(const QByteArray &packet, int rows, const QVariant &lastKey)>;
void ProviderPacketsFromQuery(QSqlQuery &query, int maxRows, const QString &keyColumn, const ProviderPacketSink &sink,
                              const QSqlRecord *fields = nullptr);
// The same with the last row's values of several columns (a null value: a null QVariant; on
// SQLite each value as the engine stores it).
using ProviderKeysSink = std::function<bool(const QByteArray &packet, int rows, const QVariantList &lastKeys)>;
void ProviderPacketsFromQuery(QSqlQuery &query, int maxRows, const QStringList &keyColumns, const ProviderKeysSink &sink,
                              const QSqlRecord *fields = nullptr);

// The base table of a provider's SQL: the first table named after FROM. Empty when the text
// has none.
QString providerBaseTable(const QString &sql);

// Applies the change log to baseTable row by row: each change inside its own statement, located
// by the table's key (its primary key, else its first unique index). Values of declared columns
// are taken in their declared types first (a misfit refuses the row), the stored row is read by
// its key inside the write transaction and stands for the client's old values, and an update
// writes only the columns whose value differs from the stored one. Refused rows (policy,
// file-name columns, key not found, database errors) are answered as an error packet, at most
// maxErrors of them before the rest is given up (maxErrors < 0: no limit). Throws AppError when
// the log cannot be read or the table has no key.
QByteArray applyProviderDelta(Tx11AdoConnection &conn, const ClientSqlPolicy &policy,
                              const QString &baseTable, const QByteArray &delta, int maxErrors,
                              int *errorCount);
