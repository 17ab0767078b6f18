// Folder, document and treatment permissions (see folderdocsecurity.h).
#include "server/security/folderdocsecurity.h"

#include "core/commontypes.h"
#include "core/language.h"
#include "db/tx11adoconnection.h"
#include "server/security/permissiontext.h"
#include "db/boundsql.h"

using BoundSql::field;

// Keeps the source rather than a connection: the methods call it again whenever they read or
// write, so it must stay callable for as long as this object lives.
TFolderDocSecurity::TFolderDocSecurity(ConnectionSource connection)
    : m_connection(std::move(connection))
{
}

// The common path of the upkeep statements. A success leaves ErrorText as it was, so an older
// failure's text can still be there: callers go by the returned value, and read the text only
// after a false.
bool TFolderDocSecurity::run(const QString &sql, const QVariantList &values)
{
    QString error;
    if (BoundSql::exec(m_connection(), sql, values, &error))
        return true;
    ErrorText = error;
    return false;
}

int TFolderDocSecurity::count(const QString &sql, const QVariantList &values)
{
    // A failed count finds nothing: the next source of masks is tried.
    return BoundSql::scalar(m_connection(), sql, values).toInt();
}

// Narrows the place first, then looks for one row there, the user's before his group's.
// effectiveMasks and masksOf choose by the same rules, so a change of the order here has to be
// made in masksOf too.
void TFolderDocSecurity::ReadFolderDocPermissions(int u, int f, int d, qint64 t, int &folder, int &doc, int &treat)
{
    folder = doc = treat = 0;
    // A document without any row for this user is judged by the folder: d becomes 0, the Doc_ID of
    // folder-level rows. With rows only for (7, 3, 0), a request for u = 7, f = 3, d = 12 goes on
    // as d = 0.
    if (d != 0
        && count(QStringLiteral("SELECT COUNT(*) FROM SecFolderDoc WHERE User_id = ? AND Folder_ID = ? AND Doc_ID = ?"),
                 {u, f, d}) == 0)
        d = 0;
    // Runs after the document check because it counts with the d that check left. Only d changes
    // here; t stays in the row lookup below.
    if (t != 0
        && count(QStringLiteral("SELECT COUNT(*) FROM SecFolderDoc WHERE User_id = ? AND Folder_ID = ? AND Doc_ID = ? "
                                "AND Treatment_ID = ?"),
                 {u, f, d, t}) == 0)
        d = 0;

    const QString rowSql = QStringLiteral(
        "SELECT Folder_perm, Doc_perm, Treat_Perm FROM SecFolderDoc "
        "WHERE User_id = ? AND Folder_ID = ? AND Doc_ID = ? AND Treatment_ID = ?");
    // True means a row was found, not that it grants something. A row of the user with masks 0, 0,
    // 0 still ends the search, so his group's row is not read. A failed read counts as no row.
    auto take = [&](int owner) {
        const auto row = BoundSql::selectOne(m_connection(), rowSql, {owner, f, d, t});
        if (!row || row->isEmpty())
            return false;
        folder = field(*row, QStringLiteral("Folder_perm")).toInt();
        doc = field(*row, QStringLiteral("Doc_perm")).toInt();
        treat = field(*row, QStringLiteral("Treat_Perm")).toInt();
        return true;
    };
    if (take(u))
        return;
    // A user without a row of his own takes his group's row for the same object.
    const int group = BoundSql::scalar(m_connection(), QStringLiteral("SELECT Parent_id FROM secUsers WHERE User_id = ?"),
                                          {u})
                          .toInt();
    // The result is not tested: without a group row the masks stay at the zeros set at the start,
    // which effectiveMasks takes as the sign to use the user's own masks.
    take(group);
}

void TFolderDocSecurity::GetUserMainPermissions(int u, int &features, int &folder, int &doc, int &treat)
{
    // treat is left out of the reset, so callers must give it a value beforehand. effectiveMasks
    // relies on this: without a secUsers row, the treatment mask already read from the permission
    // row stays.
    features = folder = doc = 0;
    const auto row = BoundSql::selectOne(
        m_connection(), QStringLiteral("SELECT Features, Folder_perm, Doc_perm, Treat_perm FROM secUsers WHERE User_id = ?"),
        {u});
    if (!row || row->isEmpty())
        return;
    features = field(*row, QStringLiteral("Features")).toInt();
    folder = field(*row, QStringLiteral("Folder_perm")).toInt();
    doc = field(*row, QStringLiteral("Doc_perm")).toInt();
    treat = field(*row, QStringLiteral("Treat_perm")).toInt();
}

// Combines the two sources: the permission row that applies, then the masks of secUsers when that
// row gives no folder and no document right. The batched and the one-by-one path must give the
// same answer when their reads succeed.
PermissionMasks TFolderDocSecurity::effectiveMasks(int u, int f, int d, qint64 t)
{
    PermissionMasks m;
    // The rules one read at a time (where a read that fails finds nothing).
    const auto inTurn = [&] {
        ReadFolderDocPermissions(u, f, d, t, m.folder, m.doc, m.treat);
        // The treatment mask does not count in this test. A row with folder 0, doc 0, treat 4 is
        // replaced as a whole by the user's own masks, treat included.
        if (m.folder == 0 && m.doc == 0) {
            int features = 0;
            GetUserMainPermissions(u, features, m.folder, m.doc, m.treat);
        }
        return m;
    };
    // Batching reads rows that may turn out unneeded, which pays only where it saves round trips;
    // elsewhere the reads in turn can stop at the first row found.
    if (!BoundSql::Batch::savesRoundTrips(m_connection()))
        return inTurn();
    // Every row the rules of ReadFolderDocPermissions and GetUserMainPermissions may take, read
    // in one batch (one round trip on PostgreSQL, where every check of a call's rights waited
    // on up to six), then chosen by the same rules.
    BoundSql::Batch batch(m_connection());
    // Both halves must agree: the treatment flag is t != 0 here, and masksOf gets the same d and
    // t, since it uses them to decide which statements it may look at.
    const MaskReads reads = addMaskReads(batch, u, d, PlaceSql{QStringLiteral("?"), {f}, QStringLiteral("?"), {t}}, t != 0);
    try {
        batch.run();
    } catch (const std::exception &) {
        return inTurn(); // each read that fails finds nothing, the others still count
    }
    return masksOf(batch, reads, d, t);
}

// The choice of row depends on counts not known until the batch has run, so the rows for both
// outcomes are queued: with d as given and with d = 0. Values must be added in the order of the
// question marks in the text.
MaskReads TFolderDocSecurity::addMaskReads(BoundSql::Batch &batch, int u, int d, const PlaceSql &place, bool treatment)
{
    const QString countSql =
        QStringLiteral("SELECT COUNT(*) FROM SecFolderDoc WHERE User_id = ? AND Folder_ID = %1 AND Doc_ID = ?").arg(place.folder);
    const QString ofTreatment = QStringLiteral(" AND Treatment_ID = ") + place.treatment;
    // The three-argument arg replaces its places in one pass, so the %1 put back for the user
    // survives for the second arg below. Chained single calls would fill it too early.
    const QString rowSql = QStringLiteral("SELECT Folder_perm, Doc_perm, Treat_Perm FROM SecFolderDoc WHERE User_id = %1 AND "
                                          "Folder_ID = %2 AND Doc_ID = ? AND Treatment_ID = %3")
                               .arg(QStringLiteral("%1"), place.folder, place.treatment);
    const QString ownRow = rowSql.arg(QStringLiteral("?"));
    // A missing user or a null Parent_id gives 0, the same group number the one-by-one path gets
    // from toInt. The sub-select takes u as its only value, so own and group rows can share one
    // value list.
    const QString groupRow = rowSql.arg(QStringLiteral("COALESCE((SELECT Parent_id FROM secUsers WHERE User_id = ?), 0)"));
    const auto counted = [&](int doc, bool withTreatment) {
        return QVariantList{u} + place.folderValues + QVariantList{doc} + (withTreatment ? place.treatmentValues : QVariantList());
    };
    const auto row = [&](int doc) { return QVariantList{u} + place.folderValues + QVariantList{doc} + place.treatmentValues; };
    MaskReads r;
    // Statements not needed for this object stay -1. masksOf must not ask the batch for those,
    // hence its checks of d and t before each use.
    r.docRows = d != 0 ? batch.add(countSql, counted(d, false)) : -1;
    r.treatRowsOfDoc = treatment && d != 0 ? batch.add(countSql + ofTreatment, counted(d, true)) : -1;
    r.treatRows = treatment ? batch.add(countSql + ofTreatment, counted(0, true)) : -1;
    r.own = batch.add(ownRow, row(d));
    // With d = 0 the document place is already the folder place, so both names point to one
    // statement instead of reading the row twice.
    r.ownOfFolder = d != 0 ? batch.add(ownRow, row(0)) : r.own;
    r.group = batch.add(groupRow, row(d));
    r.groupOfFolder = d != 0 ? batch.add(groupRow, row(0)) : r.group;
    r.main = batch.add(QStringLiteral("SELECT Features, Folder_perm, Doc_perm, Treat_perm FROM secUsers WHERE User_id = ?"), {u});
    return r;
}

// Runs no SQL: it replays the one-by-one rules on the rows already read. The batch must have run,
// d must be the one given to addMaskReads, and a non-zero t requires that treatment was true
// there.
PermissionMasks TFolderDocSecurity::masksOf(const BoundSql::Batch &batch, const MaskReads &reads, int d, qint64 t)
{
    PermissionMasks m;
    bool ofDoc = d != 0 && batch.value(reads.docRows).toInt() > 0;
    // Takes the count that matches the d reached so far. For d = 12 with docRows = 0, ofDoc is
    // false and the count made with Doc_ID 0 decides, as the sequential read would do.
    if (t != 0 && batch.value(ofDoc ? reads.treatRowsOfDoc : reads.treatRows).toInt() == 0)
        ofDoc = false;
    const auto take = [&](int statement) {
        if (batch.rows(statement).isEmpty())
            return false;
        const QVariantMap &row = batch.rows(statement).first();
        m.folder = field(row, QStringLiteral("Folder_perm")).toInt();
        m.doc = field(row, QStringLiteral("Doc_perm")).toInt();
        m.treat = field(row, QStringLiteral("Treat_Perm")).toInt();
        return true;
    };
    // The user's row, else his group's row for the same object; else the user's own masks.
    if (!take(ofDoc ? reads.own : reads.ownOfFolder))
        take(ofDoc ? reads.group : reads.groupOfFolder);
    // Without a secUsers row nothing is overwritten, so a treatment mask from the permission row
    // stays, as it does after GetUserMainPermissions.
    if (m.folder == 0 && m.doc == 0 && !batch.rows(reads.main).isEmpty()) {
        const QVariantMap &row = batch.rows(reads.main).first();
        m.folder = field(row, QStringLiteral("Folder_perm")).toInt();
        m.doc = field(row, QStringLiteral("Doc_perm")).toInt();
        m.treat = field(row, QStringLiteral("Treat_perm")).toInt();
    }
    return m;
}

TzSecUserInfo TFolderDocSecurity::GetEffectivePermissions(int u, int f, int d, qint64 t)
{
    const PermissionMasks m = effectiveMasks(u, f, d, t);
    TzSecUserInfo info;
    // Administration is passed as 0 because folder and document rows carry no such mask.
    GetUserFullPremRecValues(0, m.folder, m.doc, m.treat, info);
    return info;
}

TzSecUserInfo TFolderDocSecurity::getUserFolderPerm(int u, int f)
{
    return GetEffectivePermissions(u, f, 0, 0);
}

TzSecUserInfo TFolderDocSecurity::getUserDocPerm(int u, int f, int d, qint64 t)
{
    return GetEffectivePermissions(u, f, d, t);
}

bool TFolderDocSecurity::InitializeFolderPermissions(int u, int f)
{
    // An existing row is left as it is, so calling this again does not undo rights changed since.
    if (count(QStringLiteral("SELECT COUNT(*) FROM SecFolderDoc WHERE User_id = ? AND Folder_ID = ? AND Doc_ID = 0"),
              {u, f})
        > 0)
        return true;
    return run(QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Treatment_ID, Folder_perm, Doc_perm, Treat_Perm) "
                              "SELECT User_id, ?, 0, 0, Folder_perm, Doc_perm, Treat_perm FROM secUsers WHERE User_id = ?"),
               {f, u});
}

bool TFolderDocSecurity::InitializeDocPermissions(int u, int f, int d)
{
    if (count(QStringLiteral("SELECT COUNT(*) FROM SecFolderDoc WHERE User_id = ? AND Folder_ID = ? AND Doc_ID = ?"),
              {u, f, d})
        > 0)
        return true;
    // The folder row has to exist first, because the insert below copies from it. The document
    // thus starts with the folder's masks, which may differ from the user's own in secUsers.
    if (!InitializeFolderPermissions(u, f))
        return false;
    return run(QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Folder_perm, Doc_perm) "
                              "SELECT User_id, Folder_ID, ?, Folder_perm, Doc_perm FROM SecFolderDoc "
                              "WHERE User_id = ? AND Folder_ID = ? AND Doc_ID = 0"),
               {d, u, f});
}

bool TFolderDocSecurity::CopyGroupPermissionsToUser(int u)
{
    // Rows the user has already keep theirs; the others come from the group.
    return run(QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Folder_perm, Doc_perm) "
                              "SELECT ?, G.Folder_ID, G.Doc_ID, G.Folder_perm, G.Doc_perm FROM SecFolderDoc G "
                              "WHERE G.User_id = (SELECT Parent_id FROM secUsers WHERE User_id = ?) "
                              "AND NOT EXISTS (SELECT 1 FROM SecFolderDoc M WHERE M.User_id = ? "
                              "AND M.Folder_ID = G.Folder_ID AND M.Doc_ID = G.Doc_ID)"),
               {u, u, u});
}

bool TFolderDocSecurity::UpdateFolderDocPermissions(int u, int f, int d, qint64 t)
{
    // The zeros matter for treat, which GetUserMainPermissions leaves alone when it finds no row
    // and which is written below.
    int features = 0, folder = 0, doc = 0, treat = 0;
    GetUserMainPermissions(u, features, folder, doc, treat);
    QString sql = QStringLiteral("UPDATE SecFolderDoc SET Folder_perm = ?, Doc_perm = ?, Treat_Perm = ? "
                                 "WHERE User_id = ? AND Folder_ID = ?");
    QVariantList values{folder, doc, treat, u, f};
    // With d and t both 0 the update reaches every row of the user in the folder, those of its
    // documents and treatments included; each positive id narrows it. The values are appended in
    // step with the conditions.
    if (d > 0) {
        sql += QStringLiteral(" AND Doc_ID = ?");
        values << d;
    }
    if (t > 0) {
        sql += QStringLiteral(" AND Treatment_ID = ?");
        values << t;
    }
    return run(sql, values);
}

// Overwrites the rows of the group's direct members in all folders with the group's own masks. The
// members' masks in secUsers are not touched.
bool TFolderDocSecurity::UpdateChildrenFolderDocPermissions(int g)
{
    int features = 0, folder = 0, doc = 0, treat = 0;
    GetUserMainPermissions(g, features, folder, doc, treat);
    return run(QStringLiteral("UPDATE SecFolderDoc SET Folder_perm = ?, Doc_perm = ?, Treat_Perm = ? "
                              "WHERE User_id IN (SELECT User_id FROM secUsers WHERE Parent_id = ?)"),
               {folder, doc, treat, g});
}

// The user argument is ignored: the rows of all users on this object go. Treatment_ID is compared
// exactly, so t = 0 removes only rows stored with 0.
bool TFolderDocSecurity::DeleteDocPermissions(int, int f, int d, qint64 t)
{
    return run(QStringLiteral("DELETE FROM SecFolderDoc WHERE Folder_ID = ? AND Doc_ID = ? AND Treatment_ID = ?"),
               {f, d, t});
}

// Removes the folder's rows for all users, with those of its documents and treatments; the user
// argument is ignored here too.
bool TFolderDocSecurity::DeleteFolderPermissions(int, int f)
{
    return run(QStringLiteral("DELETE FROM SecFolderDoc WHERE Folder_ID = ?"), {f});
}

bool TFolderDocSecurity::DeleteUserPermissions(int u)
{
    return run(QStringLiteral("DELETE FROM SecFolderDoc WHERE User_id = ?"), {u});
}

// Moves only this user's rows of the document, whatever their treatment; other users' rows stay
// under the old folder.
bool TFolderDocSecurity::MoveDocPermissions(int u, int oldFolder, int newFolder, int d)
{
    return run(QStringLiteral("UPDATE SecFolderDoc SET Folder_ID = ? WHERE User_id = ? AND Folder_ID = ? AND Doc_ID = ?"),
               {newFolder, u, oldFolder, d});
}

// Changes only rows the destination already has. The EXISTS test keeps those without a counterpart
// at the source, whose sub-selects would otherwise give null masks; rows found only at the source
// are not added.
bool TFolderDocSecurity::CopyUserPermissions(int source, int dest)
{
    // Correlated sub-selects in place of UPDATE … FROM, which the two engines spell differently.
    return run(QStringLiteral(
                   "UPDATE SecFolderDoc SET "
                   "Folder_perm = (SELECT B.Folder_perm FROM SecFolderDoc B WHERE B.User_id = ? "
                   "AND B.Folder_ID = SecFolderDoc.Folder_ID AND B.Doc_ID = SecFolderDoc.Doc_ID), "
                   "Doc_perm = (SELECT B.Doc_perm FROM SecFolderDoc B WHERE B.User_id = ? "
                   "AND B.Folder_ID = SecFolderDoc.Folder_ID AND B.Doc_ID = SecFolderDoc.Doc_ID) "
                   "WHERE User_id = ? AND EXISTS (SELECT 1 FROM SecFolderDoc B WHERE B.User_id = ? "
                   "AND B.Folder_ID = SecFolderDoc.Folder_ID AND B.Doc_ID = SecFolderDoc.Doc_ID)"),
               {source, source, dest, source});
}

// Reads exactly the row asked for, with no fallback to folder, group or own masks, so it shows
// what is stored and not the effective rights.
QString TFolderDocSecurity::GetFolderDocPermissionsText(int u, int f, int d, qint64 t)
{
    QString error;
    const auto row = BoundSql::selectOne(
        m_connection(),
        QStringLiteral("SELECT S.User_id, U.User_name, S.Folder_perm, S.Doc_perm, S.Treat_Perm FROM SecFolderDoc S "
                       "LEFT JOIN secUsers U ON U.User_id = S.User_id "
                       "WHERE S.User_id = ? AND S.Folder_ID = ? AND S.Doc_ID = ? AND S.Treatment_ID = ?"),
        {u, f, d, t}, &error);
    // No result means the read failed and sets ErrorText; an empty row means there is none and
    // leaves ErrorText alone. Both return an empty text.
    if (!row) {
        ErrorText = error;
        return QString();
    }
    if (row->isEmpty())
        return QString();
    TzSecUserInfo info;
    info.User_id = field(*row, QStringLiteral("User_id")).toInt();
    info.User_name = field(*row, QStringLiteral("User_name")).toString();
    info.Parent_ID = 0;
    GetUserFullPremRecValues(0, field(*row, QStringLiteral("Folder_perm")).toInt(),
                             field(*row, QStringLiteral("Doc_perm")).toInt(),
                             field(*row, QStringLiteral("Treat_Perm")).toInt(), info);
    return UserPermRecToString(info);
}
