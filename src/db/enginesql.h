// The SQL that differs between SQLite and PostgreSQL in statements the server writes itself.
// Server and maintenance code call these instead of branching on the engine; what the
// connection does on its own (identifier rewriting, folding, the id lock, client time limits)
// stays inside Tx11AdoConnection.
#pragma once

#include "db/dbconfig.h"

#include <QByteArray>
#include <QList>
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
// Object tables and their columns keep their names' letter case on PostgreSQL, except names the
// archive declares, which fold as everywhere else (see Tx11AdoConnection::translate).
QString keptCaseName(const QString &name, DbEngine e);
// That name double-quoted, as object-table statements write it (callers pass the catalogue's
// name of an existing table or column, the designed name of a new one).
QString quotedName(const QString &name, DbEngine e);
// The catalogue's name of a table: the name as given when a table has exactly it, else the one
// that equals it folded (PostgreSQL) or without regard to case (SQLite); empty when none.
// Throws AppError.
QString catalogueTableName(Tx11AdoConnection &conn, const QString &name);
// The schema the archive's tables live in on PostgreSQL; empty on SQLite.
QString archiveSchemaName(DbEngine e);

// True when the archive's catalogue lists a table of that name: on SQLite compared with cs (its
// internal sqlite_ tables never count), on PostgreSQL by the folded name. Throws AppError with
// the database's text when the catalogue cannot be read.
bool catalogueHasTable(Tx11AdoConnection &conn, const QString &name, Qt::CaseSensitivity cs);

// The id allocator's one statement for a whole-number key: it writes and answers (RETURNING)
// the larger of candidate, the bound floor that follows the values of candidate and from, and
// one more than the stored last value. Bound before: Alloc_key, Table_name, Field_name,
// Criteria; candidate and from may read the keyed table ("Max (f) + 1", " From t Where (c)").
// counted: a count of values one after the other, bound after the floor and once more after
// that; the statement answers the last of them.
QString allocatorUpsert(DbEngine e, const QString &candidate, const QString &from, bool counted = false);

// Milliseconds since 1970 on the database's clock, as a whole-number SQL expression (leases:
// servers whose clocks differ agree on when one ends).
QString epochMsNow(DbEngine e);
// The words that lock the rows a SELECT reads until the transaction ends (PostgreSQL); empty on
// SQLite, whose writing transaction is the only writer.
QString forUpdate(DbEngine e);

// The words that put NULLs first ascending and last descending, where the engine's own order
// (PostgreSQL's) is the opposite; empty on SQLite, whose order it is (and whose index plans
// stay without the words).
QString nullsOrder(bool descending, DbEngine e);

// True when the catalogue keeps unquoted names folded to lower case (PostgreSQL), so a name's
// letter case is known only from where it was registered.
bool foldsNames(DbEngine e);

// A condition true when the comma-separated list of numbers in listExpr (written without
// blanks) holds item: a byte-wise substring search, which on PostgreSQL needs the "C" collation
// (its folding collation refuses substring searches).
QString listHoldsItem(const QString &listExpr, int item, DbEngine e);

// The engine's own compaction of the whole archive.
QStringList compactStatements(DbEngine e);

// The archive as a log line names it: the file, or "database on host:port".
QString archiveLocation(const DbConfig &c);

// What a login lacks to serve (and, with createDatabase, to create) an archive: on PostgreSQL
// CREATEDB and CREATEROLE (the client-SQL roles), nothing for a superuser; nothing on SQLite.
// Empty when nothing is missing, else a sentence naming the missing privileges.
QString missingArchivePrivileges(Tx11AdoConnection &conn, bool createDatabase);
// Checks, before anything is made, that the login of config can create the archive (on
// PostgreSQL through the server's "postgres" database); false with *error when not.
bool canCreateArchive(const DbConfig &config, QString *error);

// The form of a list query that joins a value per listed row: true where the engine runs a
// correlated lookup per row through the key fastest (SQLite), false where it aggregates the
// values once in a hash join (PostgreSQL).
bool prefersPerRowLookups(DbEngine e);

// ---- Tables the archive's users design (object tables) ----

// A column as the catalogue describes it: the declared type (SQLite) or the catalogue's data
// type (PostgreSQL), the length where the catalogue keeps it apart from the type, and whether
// it is the table's counter.
struct CatalogueColumn
{
    QString name;
    QString type;
    int length = 0;
    bool counter = false;
};
// The columns of a table in their order, empty when there is no such table. Throws AppError.
QList<CatalogueColumn> tableColumns(Tx11AdoConnection &conn, const QString &table);
// True when a unique index of its own, or the table's key, covers exactly this column; the
// index's name in *indexName (the key of SQLite's counter has none). Throws AppError.
bool uniqueIndexOn(Tx11AdoConnection &conn, const QString &table, const QString &column, QString *indexName);
// True when the table has a primary-key constraint (PostgreSQL); SQLite's object tables have
// no key but their counter. Throws AppError.
bool hasKeyConstraint(Tx11AdoConnection &conn, const QString &table);

// Column definitions (ident is the column's identifier as the DDL writes it).
QString counterColumnSql(const QString &ident, DbEngine e);
QString flagTypeSql(DbEngine e);
// A text of at most length characters: its type; boundedTextCheck the CHECK that enforces the
// length where the type does not (SQLite), else empty.
QString boundedTextSql(int length, DbEngine e);
QString boundedTextCheck(const QString &ident, int length, DbEngine e);

// True when ALTER TABLE drops columns and changes their types in place (PostgreSQL); on SQLite
// the table is made anew and its rows copied.
bool altersColumnsInPlace(DbEngine e);
// What a kept column's values become when its type changes in place.
enum class ColumnCast { None, Text, Integer, Numeric, Date, Time, Bytes };
QString changeColumnTypeSql(const QString &table, const QString &column, const QString &type, ColumnCast cast);
// Statements that make an existing whole-number column the table's counter and key in place.
QStringList makeCounterSql(const QString &table, const QString &column);
// The statement that sets the counter's next value after the largest key (table and column as
// the DDL writes them); empty where the engine continues after the largest key by itself.
QString counterResyncSql(const QString &table, const QString &column, DbEngine e);

} // namespace EngineSql
