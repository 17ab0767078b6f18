// The custom-field sort keys: VelmoraDocKeys holds, per document and field, the smallest value
// VelmoraInfo stores for the document (whatever folder or treatment the value was stored with);
// VelmoraTreatmentKeys, per treatment and field, the smallest of the treatment's own values
// (document 0, folder 0). A key exists only for a value that is not null and an owner that
// exists (a row of Doc_Store, Doc_TreatmentStore), so a field's key count equals the owners'
// row count exactly when every owner has a value.
//
// Database triggers keep them equal on every path that writes the rows: the server's own
// statements, the clients' statements and change logs alike (SQLite triggers; PostgreSQL
// plpgsql trigger functions in the schema tarvane). A new archive gets them with its tables;
// an existing one at start (ArchiveTriggers::conform), its keys filled then by one set-based
// statement per table.
#pragma once

#include "db/archivetriggers.h"
#include "db/dbconfig.h"

#include <QStringList>

class Tx11AdoConnection;

// The triggers (and PostgreSQL's functions) and the keys' fill (fillFieldSortKeys); the
// tables come from the schema declaration (schema_fieldkeys.inc).
ArchiveTriggers::Kept fieldSortKeysKept(DbEngine engine);

// True for the name of one of the SQLite triggers: the client-SQL guard lets their fixed
// statements write the keys that client statements may not.
bool isFieldSortKeyTrigger(const char *name);

// Fills both tables from VelmoraInfo and the owners' tables (replacing what they held).
void fillFieldSortKeys(Tx11AdoConnection &conn);
