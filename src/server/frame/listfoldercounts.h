// Lists counted from the folders' maintained counts (db/foldercounts.h): where the client's
// condition tests the row's folder alone (one folder, a range or a list of them) and the session
// user sees every row of the folders he may see, the list's rows are exactly those of the
// folders, and their count is a sum over a few rows per folder instead of a count of every row
// (a million: seconds, now milliseconds).
#pragma once

#include <QString>

// The count's statement of a treatment list for the client's condition on the treatments under
// alias, the visible folders' test written for R.Folder_id (folderVisible); empty where the
// condition tests anything besides the folder or folderVisible is empty (the list is then
// counted as ever).
QString treatmentFolderCountSql(const QString &condition, const QString &alias, const QString &folderVisible);

// The same for a list of documents (alias the Doc_Store row) that lists each document whose
// current version and its user exist: in the document's folder, or in any (anyVersionFolder,
// counted the former way where a version lies in another folder).
QString documentFolderCountSql(const QString &condition, const QString &alias, const QString &folderVisible,
                               bool anyVersionFolder, const QString &counted);
