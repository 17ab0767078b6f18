// Who sees which documents: the one rule every document list, search and content path of the
// server applies. A user sees a folder's documents when he has rights on the folder (his
// permission row there, else his group's; a row of no rights falls back to his own masks) and
// either he holds "View All Document" (the screen right Doc_Admin_Form/Open), or the
// document's current assignment names him or his group, or the document is held by him
// (Doc_Store.User_id).
#pragma once

#include "db/dbconfig.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class Tx11AdoConnection;

struct DocViewer
{
    int user = 0;
    int group = 0;         // the user's Parent_id; 0 when none
    bool viewAll = false;  // "View All Document"
    bool viewAllTreatments = false; // the treatment browser's right (Doc_Treatment_Admin/Open)
    bool allFolders = false; // his own folder/document masks are not empty: every folder falls back to them
    DbEngine engine = DbEngine::SQLite; // the archive's engine, for the SQL written for him
};

// The viewer for a user, read from the archive.
DocViewer docViewerOf(Tx11AdoConnection &conn, int user);
// The same in two halves, for a caller that reads it in a batch with other reads: the
// statement with its values, then the viewer from its rows.
QPair<QString, QVariantList> docViewerRead(int user);
DocViewer docViewerFrom(const QList<QVariantMap> &rows, int user, DbEngine engine);

// SQL conditions (no bound values; ids are written as numbers).
// The folder whose id is the expression folderColumn is visible.
QString folderVisibleSql(const DocViewer &viewer, const QString &folderColumn);
// The Doc_Store row under alias docAlias is visible.
QString docRowVisibleSql(const DocViewer &viewer, const QString &docAlias);
// The document whose id is the expression docIdColumn exists and is visible.
QString docIdVisibleSql(const DocViewer &viewer, const QString &docIdColumn);
// The Doc_TreatmentStore row under alias treatAlias is visible: its folder is, and the user holds
// the treatment browser's right, or the treatment's current assignment names him or his group,
// or its User_id is his.
QString treatmentRowVisibleSql(const DocViewer &viewer, const QString &treatAlias);
// A comma-separated assignee list (the column listColumn) names the user or his group.
QString assigneesNameSql(const DocViewer &viewer, const QString &listColumn);

// The statements of docVisible and treatmentVisible (one value, the id): a count above 0 when
// the object is visible.
QString docVisibleCountSql(const DocViewer &viewer);
QString treatmentVisibleCountSql(const DocViewer &viewer);

// The same checks for one object; false when the database cannot tell.
bool folderVisible(Tx11AdoConnection &conn, const DocViewer &viewer, int folderId);
bool docVisible(Tx11AdoConnection &conn, const DocViewer &viewer, int docId);
bool treatmentVisible(Tx11AdoConnection &conn, const DocViewer &viewer, qint64 treatmentId);
