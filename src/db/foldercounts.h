// The maintained counts of each folder's treatments (table Folder_Treatments) and of its
// listed documents (Folder_Documents): triggers add a row's insert, delete and move to its
// folder's count, so a list of the treatments or documents of whole folders is counted from a
// few rows per folder instead of every row.
// On PostgreSQL a transaction adds to a slot of its own: its connection's (pg_backend_pid()
// modulo FolderCounts::Slots) unless another open transaction holds that one, else the lowest
// free one, held by a transaction-scoped advisory lock. Concurrent inserts into one folder then
// take different rows, where one counter row would make each wait for the other's commit, and
// no two writers ever wait on each other's count rows (so never deadlock over them). SQLite
// writes one at a time: slot 0.
#pragma once

#include "db/archivetriggers.h"
#include "db/dbconfig.h"

#include <QString>

namespace FolderCounts {

inline constexpr int Slots = 64;
// The first key of the slots' advisory locks (pg_try_advisory_xact_lock(SlotLockClass, slot)):
// the archive's other advisory locks use single 64-bit keys, a space of their own.
inline constexpr int SlotLockClass = 0x546b6331;

// The triggers (on PostgreSQL with their functions) and the counts' fill: every folder's count
// made again from its rows in one set-based statement (ArchiveTriggers::conform at start).
ArchiveTriggers::Kept treatmentsKept(DbEngine engine);

// The same for each folder's listed documents (Folder_Documents): its rows of Doc_Store whose
// current version (Doc_Ver by document and version) and that version's user (secUsers) exist,
// Row_count those whose version is in the document's folder, Other_count those whose version
// is in another. Triggers on the three tables.
ArchiveTriggers::Kept documentsKept(DbEngine engine);

// The count of the listed documents of the folders whose id (R.Folder_id) passes folderTest:
// where the list joins the version in the document's folder, their Row_count; where it joins
// the version in any folder (anyVersionFolder), the same while none of those folders holds a
// document whose version is in another (a version can be in two folders: the list counts the
// document once), else the statement counted.
QString documentCountSql(const QString &folderTest, bool anyVersionFolder, const QString &counted);

// The sum of the treatment counts of the folders whose id (the expression R.Folder_id of table alias R)
// passes folderTest: "SELECT COALESCE(SUM(R.Row_count), 0) FROM Folder_Treatments R WHERE …".
QString countSql(const QString &folderTest);

// The rows of Doc_Store and Doc_TreatmentStore and the custom-field sort keys of each field
// (VelmoraDocKeys, VelmoraTreatmentKeys) counted in Field_Key_Counts (owner 1 documents, 2
// treatments; field 0 the owner's rows): a list sorted by a custom field learns from two rows
// whether any owner lacks a key, where counting both tables read a million entries each.
ArchiveTriggers::Kept fieldKeysKept(DbEngine engine);

// "SELECT …": the owners' rows (treatments or documents) less the field's keys, from the
// counts (db/fieldsortkeys.h: zero exactly when every owner has a value).
QString unkeyedCountSql(bool treatments, int field);

// True for the name of one of the counts' SQLite triggers.
bool isCountTrigger(const char *name);

} // namespace FolderCounts
