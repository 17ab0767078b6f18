// The rows of the folder details report: the server's rows (every folder left-joined with its
// documents, sorted by parent and folder code) put in folder-tree order, with the texts the
// report prints for size, status and user.
#pragma once

#include "reports/reportdata.h"

#include <vector>

// Row positions in depth-first order from rootFolder: a folder's rows (in the server's order),
// then each subfolder's, subfolders in the order they first appear. Rows of folders the walk
// cannot reach (a folder between them and the root is not visible) follow in the server's order,
// so no row is ever lost.
std::vector<int> folderTreeOrder(const ReportTable &rows, int rootFolder);

// The report's rows in that order with the calculated DocSize, DocStatus and CurrentUser.
ReportTable folderReportRows(const ReportTable &rows, int rootFolder);
