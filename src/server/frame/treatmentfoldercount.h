// The count of a treatment list read from the folders' maintained counts (db/foldercounts.h):
// where the client's condition tests the treatment's folder alone (one folder, a range or a
// list of them) and the session user sees every treatment of the folders he may see, the
// list's rows are exactly the treatments of those folders, and their count is a sum over a few
// rows per folder instead of a count of every row (a million: seconds, now milliseconds).
#pragma once

#include <QString>

// The count's statement for the client's condition on the treatments under alias, the visible
// folders' test written for R.Folder_id (folderVisible); empty where the condition tests
// anything besides the folder (the list is then counted as ever).
QString treatmentFolderCountSql(const QString &condition, const QString &alias, const QString &folderVisible);
