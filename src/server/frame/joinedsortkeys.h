// The keys of a document list sorted by a lookup table's column (a folder's caption, a user's or
// a class's name) when the list's condition tests the document table alone: the statements
// that find each packet's keys from indexes in the list's order instead of sorting the archive.
#pragma once

#include "db/listplansql.h"

#include <QString>

#include <functional>
#include <optional>

struct JoinedSortKeys
{
    QString sortExpr; // the column in the values' statement ("JS.<column>")
    QString keyExpr;  // the document's key beside it
    // The rows without a value, tested on the document table alone ("1=0": none can lack one).
    QString nullTest;
    // The statements over the list's filled condition `where` (the packet's range in it),
    // without ORDER BY: the documents with a value, one row each, from the lookup table's index
    // in the column's order; and the documents by the document table alone (the rows without
    // a value among them).
    std::function<QString(const QString &where, const QString &columns)> values;
    std::function<QString(const QString &where, const QString &columns)> documents;
};

// alias is the lookup table's name in the document lists (Folders, Classes, Sec1 the locking
// user, secUsers the version's user), column the sorted column. visible tests the document
// table's row as the list's inner joins do (the version, its user, the folder's permission
// rows); versionJoin joins Doc_Ver to Doc_Store as the list does, versionVisible the list's
// other tests once Doc_Ver is joined. Empty for another table or column.
std::optional<JoinedSortKeys> joinedSortKeys(const ListPlanSql &sql, const QString &alias, const QString &column,
                                             const QString &visible, const QString &versionJoin,
                                             const QString &versionVisible);

// Where the joining values of the listed rows are known to lie among a table's column (a
// listed document's folder among its permission rows): that table and column.
struct LookupCandidates
{
    QString table, column;
    bool isEmpty() const { return table.isEmpty(); }
};

// The test of the own table's rows (ownTable, its joining column ownColumn "<table>.<column>")
// that have no value of the lookup's column: no lookup row (table, key id) or a null value
// there. The few joining values without a named row are found first (among the candidates, or
// from the own table's index of the column one distinct value at a time), then the rows by
// that index. With the own table's key ("<table>.<key>") given, the rows' keys are listed
// first and the rows probed in the key's order.
QString unnamedLookupTest(const ListPlanSql &sql, const QString &ownTable, const QString &ownColumn, const QString &table,
                          const QString &id, const QString &column, const LookupCandidates &candidates = {},
                          const QString &key = {});
