// Object tables in the database: the column model of a design, its column definitions on each
// engine, the catalogue read back as that model, and the statements that create a table or
// change an existing one while keeping its rows (ALTER where the engine can, a rebuild of the
// table inside the caller's transaction on SQLite where it cannot).
#pragma once

#include "db/dbconfig.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

class Tx11AdoConnection;

// Type codes of the schema rows (the numbering of GetFieldDataType).
namespace AdoType {
constexpr int SmallInt = 2, Integer = 3, Money = 6, Date = 7, Boolean = 11, Blob = 128, Time = 134,
              AutoInc = 140, VarChar = 200, LongVarChar = 201, Numeric = 131;
}

struct ObjectColumn
{
    QString name;
    int adoType = AdoType::VarChar;
    int length = 0;        // text columns; 0 for unlimited text
    bool unique = false;   // a unique index table_column_Ko
    bool identity() const { return adoType == AdoType::AutoInc; }
    bool sameType(const ObjectColumn &o) const;
};

// Thrown for designs and names the server refuses; the text goes to the caller.
class ObjectTableError : public std::exception
{
public:
    explicit ObjectTableError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

namespace ObjectTableSql {

// The six columns every object table carries with a fixed role.
bool isSystemColumn(const QString &name);
// Names of tables and columns from designs: a letter or "_" first, then letters, digits and
// "_", at most 63 characters. Throws ObjectTableError naming the offending text otherwise.
QString checkedName(const QString &name, const QString &what);
bool isValidName(const QString &name);
// The quoted identifier of a checked name on the engine.
QString ident(const QString &name, DbEngine engine);

// The engine's definition of one column (name, type, constraints).
QString columnDefinition(const ObjectColumn &c, DbEngine engine);
// Refuses designs with more than one counter.
void checkDesign(const QList<ObjectColumn> &columns);

// The "Create table" text of the client's migration screen (one "[name] type" line per column,
// in the type words of GetFieldDataType) read as a design: *table receives the table's name.
// The server builds its own statements from it; throws ObjectTableError on anything else.
QList<ObjectColumn> parseCreateTable(const QString &text, QString *table);

// CREATE TABLE and the unique indexes of a new table.
QStringList createStatements(const QString &table, const QList<ObjectColumn> &columns, DbEngine engine);
QString uniqueIndexName(const QString &table, const QString &column);

// The table's columns as the catalogue reports them (empty when the table does not exist).
QList<ObjectColumn> readColumns(Tx11AdoConnection &conn, const QString &table);
bool tableExists(Tx11AdoConnection &conn, const QString &table);
// Whether a one-column unique index or the primary key covers exactly this column;
// *indexName receives the index's name.
bool columnIsUnique(Tx11AdoConnection &conn, const QString &table, const QString &column, QString *indexName = nullptr);

// A change of an existing table. Renames are "old.new" pairs, deletions names; design columns
// that the table lacks are added, those whose type differs are converted.
struct TableChange
{
    QList<QPair<QString, QString>> renames;
    QStringList drops;
    QList<ObjectColumn> design;
};
// Parses the client's lists ("a|b", "old.new|old2.new2"); blank items are skipped.
TableChange parseChange(const QString &deleted, const QString &renamed, const QList<ObjectColumn> &design);

// Runs the change inside an open writing transaction of conn; throws ObjectTableError with the
// database's text when a statement fails (the caller rolls back).
void applyChange(Tx11AdoConnection &conn, const QString &table, const TableChange &change);

// The rows of one statement with its values bound in order, their values by position; throws
// AppError with the database's text on failure.
QList<QVariantList> query(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values = {});

// Runs statements one by one; throws AppError with the database's text on failure.
void run(Tx11AdoConnection &conn, const QStringList &statements);

// After rows were written with explicit counter values: PostgreSQL's identity continues after
// the largest of them.
void resyncIdentity(Tx11AdoConnection &conn, const QString &table);

} // namespace ObjectTableSql
