// The archive schema (version 1.0.47) declared once: tables, columns, keys, indexes and seed
// rows. schemaddl.h turns it into the DDL of each engine.
#pragma once

#include "core/language.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

enum class ColumnType { Integer, BigInt, SmallInt, TinyInt, Bit, Money, VarChar, VarCharMax, Text, Blob };

// Who may write a column (or a table) through client statements and change logs (the server's
// own methods write every column). The client-SQL guard of both engines is generated from these
// marks. Between Free and Server: the right a session user must hold, that of the screen which
// edits the data (the server acts on it, so nobody else may write it).
enum class ClientWrite {
    Free,         // any logged-in user
    EditPerm,     // the right to edit permissions (CanEditPerm)
    WorkflowEdit, // the workflow designer's screen right (WorkFlow_Edit)
    DepTree,      // the departments window's screen right (Dep_Tree)
    EmpList,      // the employees window's screen right (Emp_List)
    Assign,       // the folder right CanAssign, on some folder
    Server        // never: the server's checks and paths rely on it
};

// The rights between Free and Server as bits, so a session's set of them is one number.
namespace WriteRight {
constexpr int EditPerm = 1, WorkflowEdit = 2, DepTree = 4, EmpList = 8, Assign = 16, All = 31;
// The bit of a mark; 0 for Free and Server.
int bitOf(ClientWrite mark);
} // namespace WriteRight

// Which row changes client statements and change logs may make on a table.
enum class ClientRows {
    Free,       // insert, update and delete
    UpdateOnly, // rows are made and removed only by the server
    None        // read only
};

struct SchemaColumn
{
    QString name;
    ColumnType type = ColumnType::Integer;
    int length = 0;            // VarChar only
    bool notNull = false;      // as declared; key columns are NOT NULL on every engine
    QString defaultValue;      // SQL literal, empty for none
    ClientWrite clientWrite = ClientWrite::Free;
    // Read only by the server (r=server): no client statement reads it, under any right.
    bool serverRead = false;

    bool isText() const
    {
        return type == ColumnType::VarChar || type == ColumnType::VarCharMax || type == ColumnType::Text;
    }
};

struct SchemaIndex
{
    QString name;
    QStringList columns;
    QList<bool> descending; // per column
    bool unique = false;
    bool folded = false; // an index on the folded text (for equality and LIKE on PostgreSQL)
    QStringList included; // PostgreSQL: carried for index-only scans (INCLUDE), not ordered
    // Unique on its first (text) column trimmed and upper-cased, as the server finds a row by
    // name, with the other columns as they are; rows of a blank name are left out.
    bool nameKey = false;
};

struct SchemaTable
{
    QString name;
    QList<SchemaColumn> columns;
    QStringList primaryKey;
    QList<SchemaIndex> indexes;
    ClientRows clientRows = ClientRows::Free;
    ClientWrite tableWrite = ClientWrite::Free; // a right needed for any write to the table
    ClientWrite deleteWrite = ClientWrite::Free; // a right needed to delete a row (change logs too)

    const SchemaColumn *column(const QString &name) const; // case-insensitive
    // True when a column or the rows are marked beyond Free.
    bool hasClientWriteLimits() const;
    // The rights (WriteRight bits) that the table's marked columns need, with its delete right:
    // what a statement's insert or delete needs, since its rows cannot be checked.
    int columnRights() const;
    bool isKeyColumn(const QString &column) const; // case-insensitive
};

struct SeedRows
{
    QString table;
    QStringList columns;
    QList<QVariantList> rows;
};

struct ArchiveSchema
{
    QList<SchemaTable> tables;

    const SchemaTable *table(const QString &name) const; // case-insensitive
};

// The schema of this build (parsed once, then shared read-only).
const ArchiveSchema &archiveSchema();
// True when the declaration names a table or column so (letter case aside). Such names are
// folded to lower case on PostgreSQL wherever they appear, so an object table never keeps the
// case of one of them.
bool isArchiveName(const QString &name);

// The rows a new archive starts with: lookup names, states, classes, fields and value lists in
// the archive's language (ids and references are the same in both).
QList<SeedRows> archiveSeeds(TLanguage language);
