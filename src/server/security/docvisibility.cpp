// Visibility of documents (see docvisibility.h).
#include "server/security/docvisibility.h"

#include "db/tx11adoconnection.h"
#include "db/boundsql.h"
#include "db/enginesql.h"

#include <QVariant>

using BoundSql::field;

namespace {

const QString kViewAllScreen = QStringLiteral("Doc_Admin_Form");
const QString kViewAllTreatmentsScreen = QStringLiteral("Doc_Treatment_Admin");

// The folder-level permission row of owner on the folder, with a condition on its masks.
QString folderRow(int owner, const QString &folderColumn, const QString &masks)
{
    return QStringLiteral("EXISTS (SELECT 1 FROM SecFolderDoc VS WHERE VS.User_id = %1 AND VS.Folder_ID = %2 "
                          "AND VS.Doc_ID = 0 AND VS.Treatment_ID = 0%3)")
        .arg(owner)
        .arg(folderColumn, masks);
}

bool countsAny(Tx11AdoConnection &conn, const QString &sql, int id)
{
    return BoundSql::scalar(conn, sql, {id}).toInt() > 0;
}

} // namespace

QPair<QString, QVariantList> docViewerRead(int user)
{
    // One statement (every list and packet asks): the user's group and masks, and his rows of
    // the two screens in their order. The names match without regard to case here; the exact
    // name is compared in docViewerFrom, as the client decides a screen right. Two equalities,
    // not IN: PostgreSQL inlines the folded "=" only outside "= ANY" (see pgInListsAsEqualities),
    // and called as a function for each of the user's rows it cost more than the rest of a
    // state change's first batch.
    return {QStringLiteral("SELECT U.Parent_id, U.Folder_perm, U.Doc_perm, L.Sec_name, L.Features AS Screen_features "
                           "FROM (SELECT CAST(? AS INTEGER) AS Uid) P "
                           "LEFT JOIN secUsers U ON U.User_id = P.Uid "
                           "LEFT JOIN secUsersList L ON L.User_id = P.Uid AND (L.Sec_name = ? OR L.Sec_name = ?) "
                           "ORDER BY L.Sec_ID"),
            {user, kViewAllScreen, kViewAllTreatmentsScreen}};
}

DocViewer docViewerOf(Tx11AdoConnection &conn, int user)
{
    const auto read = docViewerRead(user);
    const auto rows = BoundSql::select(conn, read.first, read.second);
    return docViewerFrom(rows ? *rows : QList<QVariantMap>(), user, conn.engine());
}

DocViewer docViewerFrom(const QList<QVariantMap> &rows, int user, DbEngine engine)
{
    DocViewer v;
    v.user = user;
    v.engine = engine;
    if (rows.isEmpty())
        return v;
    const QVariantMap &first = rows.first();
    v.group = field(first, QStringLiteral("Parent_id")).toInt();
    v.allFolders = field(first, QStringLiteral("Folder_perm")).toInt() != 0 || field(first, QStringLiteral("Doc_perm")).toInt() != 0;
    // The first row of that key (letter case counts) decides; a user whose list does not name
    // the screen does not hold it.
    bool seenDocs = false, seenTreatments = false;
    for (const QVariantMap &r : rows) {
        const QString screen = field(r, QStringLiteral("Sec_name")).toString();
        const bool open = (field(r, QStringLiteral("Screen_features")).toInt() & 1) != 0;
        if (!seenDocs && screen == kViewAllScreen) {
            v.viewAll = open;
            seenDocs = true;
        } else if (!seenTreatments && screen == kViewAllTreatmentsScreen) {
            v.viewAllTreatments = open;
            seenTreatments = true;
        }
    }
    return v;
}

QString folderVisibleSql(const DocViewer &viewer, const QString &folderColumn)
{
    // The effective masks: the user's row, else his group's; a row of no rights (or none) falls
    // back to his own masks, so with masks of his own every folder is visible.
    if (viewer.allFolders)
        return QStringLiteral("(1=1)");
    const QString some = QStringLiteral(" AND (VS.Folder_perm <> 0 OR VS.Doc_perm <> 0)");
    QString sql = QStringLiteral("(") + folderRow(viewer.user, folderColumn, some);
    if (viewer.group != 0)
        sql += QStringLiteral(" OR (NOT ") + folderRow(viewer.user, folderColumn, QString()) + QStringLiteral(" AND ")
               + folderRow(viewer.group, folderColumn, some) + u')';
    return sql + u')';
}

QString assigneesNameSql(const DocViewer &viewer, const QString &listColumn)
{
    // ",4,3," holds ",4,": the list's items (written without blanks) compared whole. The list
    // holds digits and commas only, so a byte-wise substring search does what LIKE on folded text
    // would, without folding each row (PostgreSQL's LIKE is the folding operator).
    const auto names = [&](int id) { return EngineSql::listHoldsItem(listColumn, id, viewer.engine); };
    QString sql = u'(' + names(viewer.user);
    if (viewer.group != 0)
        sql += QStringLiteral(" OR ") + names(viewer.group);
    return sql + u')';
}

namespace {

// A Doc_Store or Doc_TreatmentStore row under alias is visible: its folder is, and viewAll (the
// screen right of its kind), or its current assignment names the user or his group, or its
// User_id is his.
QString rowVisibleSql(const DocViewer &viewer, const QString &alias, bool viewAll)
{
    QString sql = QStringLiteral("(") + folderVisibleSql(viewer, alias + QStringLiteral(".Folder_id"));
    if (!viewAll)
        sql += QStringLiteral(" AND (%1.User_id = %2 OR EXISTS (SELECT 1 FROM Doc_Assignent VA WHERE "
                              "VA.Assignment_Id = %1.Current_Assignment_Id AND %3))")
                   .arg(alias)
                   .arg(viewer.user)
                   .arg(assigneesNameSql(viewer, QStringLiteral("VA.Assigned_to_IDS")));
    return sql + u')';
}

} // namespace

QString docRowVisibleSql(const DocViewer &viewer, const QString &docAlias)
{
    return rowVisibleSql(viewer, docAlias, viewer.viewAll);
}

QString treatmentRowVisibleSql(const DocViewer &viewer, const QString &treatAlias)
{
    return rowVisibleSql(viewer, treatAlias, viewer.viewAllTreatments);
}

QString docIdVisibleSql(const DocViewer &viewer, const QString &docIdColumn)
{
    // A listed Doc_Store row's own key: the row itself is tested, rather than found again by
    // its key (one join fewer to plan and run for every row of the list).
    if (docIdColumn.compare(QLatin1String("Doc_Store.Doc_id"), Qt::CaseInsensitive) == 0)
        return docRowVisibleSql(viewer, QStringLiteral("Doc_Store"));
    return QStringLiteral("EXISTS (SELECT 1 FROM Doc_Store VD WHERE VD.Doc_id = %1 AND %2)")
        .arg(docIdColumn, docRowVisibleSql(viewer, QStringLiteral("VD")));
}

bool folderVisible(Tx11AdoConnection &conn, const DocViewer &viewer, int folderId)
{
    return countsAny(conn,
                     QStringLiteral("SELECT COUNT(*) FROM Folders VF WHERE VF.Folder_id = ? AND ")
                         + folderVisibleSql(viewer, QStringLiteral("VF.Folder_id")),
                     folderId);
}

QString docVisibleCountSql(const DocViewer &viewer)
{
    return QStringLiteral("SELECT COUNT(*) FROM Doc_Store VD WHERE VD.Doc_id = ? AND ")
        + docRowVisibleSql(viewer, QStringLiteral("VD"));
}

QString treatmentVisibleCountSql(const DocViewer &viewer)
{
    return QStringLiteral("SELECT COUNT(*) FROM Doc_TreatmentStore VT WHERE VT.Treatment_id = ? AND ")
        + treatmentRowVisibleSql(viewer, QStringLiteral("VT"));
}

bool docVisible(Tx11AdoConnection &conn, const DocViewer &viewer, int docId)
{
    return countsAny(conn, docVisibleCountSql(viewer), docId);
}

bool treatmentVisible(Tx11AdoConnection &conn, const DocViewer &viewer, qint64 treatmentId)
{
    return BoundSql::scalar(conn, treatmentVisibleCountSql(viewer), {treatmentId}).toInt() > 0;
}
