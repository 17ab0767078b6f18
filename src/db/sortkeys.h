// Maintained sort keys: a copy of a lookup row's name (a folder's caption, a type's or state's
// name) in a column beside each row that joins it, indexed with the row's key, so that a list
// sorted by that name walks one index in its order instead of joining every row to the
// lookup and sorting. The database keeps each key equal to the name on every path that writes
// either (the row's own inserts and updates, client statements, a rename, insert or delete of
// the lookup row) through triggers of its own; the server never writes a key, and client
// statements may not (the columns are marked w=server). docs/database.md "Maintained sort keys".
#pragma once

#include "db/archivetriggers.h"
#include "db/dbconfig.h"

#include <QList>
#include <QString>
#include <QStringList>

class Tx11AdoConnection;

struct SortKey
{
    QString table;      // the rows' table
    QString column;     // the key column there
    QString joining;    // the rows' column that joins the lookup
    QString lookup;     // the lookup table
    QString lookupId;   // its key
    QString lookupName; // the copied column
};

// Every maintained key.
const QList<SortKey> &sortKeys();

// The key copying lookup.lookupName for rows of table joined by their column joining; null for none.
const SortKey *sortKeyOf(const QString &table, const QString &joining, const QString &lookup, const QString &lookupName);

// The triggers keeping every key (on PostgreSQL with their functions), and their fill: every
// key set from its lookup, one set-based UPDATE per table (ArchiveTriggers::conform at start).
ArchiveTriggers::Kept sortKeysKept(DbEngine engine);

// The statement that sets every key of a table from its lookups (one set-based UPDATE).
QString sortKeyFillSql(const QString &table);
