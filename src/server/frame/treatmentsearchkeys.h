// The tables and test a treatment search's (or the late list's) keys and count read: the
// client's condition may test the folders' permission rows, the keywords and the current
// assignment, each joined to the treatment.
#pragma once

#include "db/listplansql.h"

#include <QString>

struct ProviderDocumentRows;

struct TreatmentSearchFrom
{
    QString from;  // the tables
    QString where; // " WHERE …": the condition, with the narrowing test where the join went
    bool distinct; // a join of from repeats a treatment once per row of its table
};

// from: the search's tables (ProviderDocumentRows::countFrom without the joins the condition
// does not need); where: " WHERE <condition>". Where the condition does not name the narrowing
// table (ProviderDocumentRows::narrowing, the folders' permission rows), its join becomes the
// narrowing test: each treatment then comes once, and without a DISTINCT the engine may walk
// an index in the list's order and stop after a packet.
TreatmentSearchFrom treatmentSearchFrom(const ProviderDocumentRows &rows, const QString &from, const QString &where);

// The table's index that reads it in the order (column in that direction, key ascending), led
// by those two columns; empty for none.
QString indexInOrder(const QString &table, const QString &column, const QString &key, bool desc = false);

// The keys of the search sorted by a lookup's column (table under the alias JS, joined to the
// treatment by on): "SELECT <columns> …" over the search's tables, without ORDER BY. Where the
// lookup is indexed in the column's order (a folder's caption, a user's, type's, state's or
// entity's name) and lookupIndexed is set, the lookup's rows are read in that order, each with
// at most a packet of its treatments by the joining column's index (PostgreSQL: LATERAL;
// SQLite: that index's walk bounded by the key of the row's packet + 1-th treatment), and the
// engine stops after a packet: joined as a whole, PostgreSQL had read every treatment once per
// folder (21 s for a page at a million) and SQLite sorted every treatment of a name.
QString treatmentSearchLookupKeys(const ListPlanSql &sql, const TreatmentSearchFrom &search, const QString &key,
                                  const QString &table, const QString &on, bool lookupIndexed, const QString &columns);
