// The maintained count of each folder's treatments (table Folder_Treatments): triggers on
// Doc_TreatmentStore add a row's insert, delete and move to its folder's count, so a list of
// the treatments of whole folders is counted from a few rows per folder instead of every row.
// On PostgreSQL a session adds to the slot of its connection (pg_backend_pid() modulo
// FolderCounts::Slots): concurrent inserts into one folder then take different rows, where one
// counter row would make each wait for the other's commit. SQLite writes one at a time: slot 0.
#pragma once

#include "db/archivetriggers.h"
#include "db/dbconfig.h"

#include <QString>

namespace FolderCounts {

inline constexpr int Slots = 64;

// The triggers (on PostgreSQL with their functions) and the counts' fill: every folder's count
// made again from its rows in one set-based statement (ArchiveTriggers::conform at start).
ArchiveTriggers::Kept kept(DbEngine engine);

// The sum of the counts of the folders whose id (the expression R.Folder_id of table alias R)
// passes folderTest: "SELECT COALESCE(SUM(R.Row_count), 0) FROM Folder_Treatments R WHERE …".
QString countSql(const QString &folderTest);

// True for the name of one of the counts' SQLite triggers.
bool isCountTrigger(const char *name);

} // namespace FolderCounts
