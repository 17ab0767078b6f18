// The SQL that differs between SQLite and PostgreSQL in statements the server writes itself.
// Server and maintenance code call these instead of branching on the engine; what the
// connection does on its own (identifier rewriting, folding, the id lock, client time limits)
// stays inside Tx11AdoConnection.
#pragma once

#include "db/dbconfig.h"

#include <QByteArray>
#include <Qt>
#include <QString>
#include <QStringList>

class Tx11AdoConnection;

namespace EngineSql {

inline bool isPostgres(DbEngine e) { return e == DbEngine::PostgreSQL; }

// The engine's handle of a stored row: rowid on SQLite, ctid on PostgreSQL (stable within a
// transaction for rows not yet updated). rowLocator reads it as a value that rowLocatorMatch
// ("… = ?") finds again; rowLocatorOrder orders rows by it.
QString rowLocator(DbEngine e);
QString rowLocatorOrder(DbEngine e);
QString rowLocatorMatch(DbEngine e);

// A byte array as an SQL literal (X'..' or '\x..'::bytea).
QString blobLiteral(const QByteArray &bytes, DbEngine e);

// The catalogue's name of a table or column (PostgreSQL folds unquoted names to lower case).
QString catalogName(const QString &name, DbEngine e);
// The schema the archive's tables live in on PostgreSQL; empty on SQLite.
QString archiveSchemaName(DbEngine e);

// True when the archive's catalogue lists a table of that name: on SQLite compared with cs (its
// internal sqlite_ tables never count), on PostgreSQL by the folded name. Throws AppError with
// the database's text when the catalogue cannot be read.
bool catalogueHasTable(Tx11AdoConnection &conn, const QString &name, Qt::CaseSensitivity cs);

// The engine's own compaction of the whole archive.
QStringList compactStatements(DbEngine e);

// The archive as a log line names it: the file, or "database on host:port".
QString archiveLocation(const DbConfig &c);

} // namespace EngineSql
