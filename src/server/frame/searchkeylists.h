// The keys of a search whose condition lists them by a subquery ("<key> IN (SELECT …)", a
// custom-field value the document search starts from).
#pragma once

#include "db/dbconfig.h"

#include <QString>

// PostgreSQL: each "<keyColumn> IN (SELECT …)" of the condition (outside quoted literals) as
// "<keyColumn> = ANY (ARRAY(SELECT …))": the subquery's list is read first, then its rows by
// the key's index, in the key's order. Written as IN, the planner takes a list of a few
// thousand for one of a few hundred and prefers a hash join over the whole table (a million
// documents read for eleven thousand matches). SQLite already starts from the list: the text
// is returned as it is.
QString searchKeyListsFirst(DbEngine engine, const QString &where, const QString &keyColumn);
