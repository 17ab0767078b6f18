// AccountGrants (see accountgrants.h).
#include "server/security/accountgrants.h"

#include "db/boundsql.h"
#include "server/security/screenrights.h"
#include "server/security/securityrules.h"

#include <QStringList>

#include <set>

using BoundSql::field;

namespace AccountGrants {

namespace {

// The bits each mask gives a meaning to; the others are kept as stored and grant nothing.
constexpr int kFolderBits = 31;
constexpr int kDocBits = 255;

const QList<QPair<int, const char *>> kFolderNames{{1, "Add"}, {2, "Delete"}, {4, "Move"}, {8, "Lock"}, {16, "Assign"}};
const QList<QPair<int, const char *>> kDocNames{{1, "Add"},   {2, "Copy out"}, {4, "Delete"}, {8, "Check in/out"},
                                                {16, "Undo check-out"}, {32, "Move"}, {64, "Edit"}, {128, "Lock"}};

void name(QStringList &out, int added, const QList<QPair<int, const char *>> &names, const QString &prefix,
          const QString &suffix = QString())
{
    for (const auto &[bit, text] : names)
        if (added & bit)
            out << prefix + QLatin1String(text) + suffix;
}

QMap<ObjectKey, Masks> permissionRows(Tx11AdoConnection &conn, int owner)
{
    QMap<ObjectKey, Masks> rows;
    if (owner <= 0)
        return rows;
    const auto found = BoundSql::select(
        conn,
        QStringLiteral("SELECT Folder_ID, Doc_ID, Treatment_ID, Folder_perm, Doc_perm, Treat_Perm FROM SecFolderDoc "
                       "WHERE User_id = ?"),
        {owner});
    if (found)
        for (const QVariantMap &r : *found)
            rows.insert({field(r, QStringLiteral("Folder_ID")).toInt(), field(r, QStringLiteral("Doc_ID")).toInt(),
                         BoundSql::wholeNumber(field(r, QStringLiteral("Treatment_ID")))},
                        {field(r, QStringLiteral("Folder_perm")).toInt(), field(r, QStringLiteral("Doc_perm")).toInt(),
                         field(r, QStringLiteral("Treat_Perm")).toInt()});
    return rows;
}

// What r holds on one object, as the permission check reads it (TFolderDocSecurity::
// ReadFolderDocPermissions): a document without a row of the account's own in the folder (or
// a treatment without one of its own) is judged by the folder's row; that row is the
// account's own, else its group's; a row of no folder or document rights (or none) gives way
// to its default masks.
Masks effective(const Rights &r, const ObjectKey &k)
{
    ObjectKey at = k;
    if (at.doc != 0) {
        bool ownDocRow = false;
        for (auto it = r.own.cbegin(); it != r.own.cend() && !ownDocRow; ++it)
            ownDocRow = it.key().folder == at.folder && it.key().doc == at.doc;
        if (!ownDocRow)
            at.doc = 0;
    }
    if (at.treatment != 0 && !r.own.contains(at))
        at.doc = 0;
    Masks m;
    if (auto it = r.own.constFind(at); it != r.own.cend())
        m = *it;
    else if (auto g = r.group.constFind(at); g != r.group.cend())
        m = *g;
    if (m.folder == 0 && m.doc == 0)
        return {r.folder, r.doc, r.treat};
    return m;
}

int added(int after, int before, int granter, int bits)
{
    return after & ~before & ~granter & bits;
}

} // namespace

Rights stored(Tx11AdoConnection &conn, int userId)
{
    Rights r;
    const auto row = BoundSql::selectOne(
        conn, QStringLiteral("SELECT Parent_id, Features, Folder_perm, Doc_perm, Treat_perm FROM secUsers WHERE User_id = ?"),
        {userId});
    if (row && !row->isEmpty()) {
        r.features = field(*row, QStringLiteral("Features")).toInt();
        r.folder = field(*row, QStringLiteral("Folder_perm")).toInt();
        r.doc = field(*row, QStringLiteral("Doc_perm")).toInt();
        r.treat = field(*row, QStringLiteral("Treat_perm")).toInt();
        r.screens = ScreenRights::of(conn, userId);
        setGroup(conn, r, field(*row, QStringLiteral("Parent_id")).toInt());
    }
    r.own = permissionRows(conn, userId);
    return r;
}

void setGroup(Tx11AdoConnection &conn, Rights &r, int parent)
{
    r.parent = parent;
    r.group = permissionRows(conn, parent);
}

QString missingGrants(const Rights &granter, const Rights &before, const Rights &after)
{
    QStringList out;
    name(out, added(after.features, before.features, granter.features, AdminRight::All),
         {{AdminRight::CanAddGroup, "Add/edit group"}, {AdminRight::CanDelGroup, "Delete group"},
          {AdminRight::CanAddUser, "Add/edit user"}, {AdminRight::CanDelUser, "Delete user"},
          {AdminRight::CanEditPerm, "Edit permissions"}, {AdminRight::CanViewUserLog, "View user log"}},
         QString());
    // The default masks serve every object without a permission row.
    const Masks defaults{added(after.folder, before.folder, granter.folder, kFolderBits),
                         added(after.doc, before.doc, granter.doc, kDocBits),
                         added(after.treat, before.treat, granter.treat, kDocBits)};
    name(out, defaults.folder, kFolderNames, QStringLiteral("Folders: "));
    name(out, defaults.doc, kDocNames, QStringLiteral("Documents: "));
    name(out, defaults.treat, kDocNames, QStringLiteral("Treatments: "));
    // Each object with a row of any of them: what the account holds there, its own row else its
    // group's, beyond what it held there before and what the granter holds there.
    std::set<ObjectKey> seen;
    for (const QMap<ObjectKey, Masks> *rows : {&after.own, &after.group, &before.own, &before.group, &granter.own, &granter.group}) {
        for (auto it = rows->cbegin(); it != rows->cend(); ++it) {
            const ObjectKey &k = it.key();
            if (!seen.insert(k).second)
                continue;
            const Masks a = effective(after, k), b = effective(before, k), g = effective(granter, k);
            const QString where = k.treatment != 0 ? QStringLiteral(" (folder %1, treatment %2)").arg(k.folder).arg(k.treatment)
                                  : k.doc != 0     ? QStringLiteral(" (folder %1, document %2)").arg(k.folder).arg(k.doc)
                                                   : QStringLiteral(" (folder %1)").arg(k.folder);
            name(out, added(a.folder, b.folder, g.folder, kFolderBits) & ~defaults.folder, kFolderNames,
                 QStringLiteral("Folders: "), where);
            name(out, added(a.doc, b.doc, g.doc, kDocBits) & ~defaults.doc, kDocNames, QStringLiteral("Documents: "), where);
            name(out, added(a.treat, b.treat, g.treat, kDocBits) & ~defaults.treat, kDocNames, QStringLiteral("Treatments: "),
                 where);
        }
    }
    // Screens: a screen not listed is closed, for the granter as for the account.
    for (auto it = after.screens.cbegin(); it != after.screens.cend(); ++it)
        name(out, added(it.value(), before.screens.value(it.key(), 0), granter.screens.value(it.key(), 0), ScreenRights::AllBits),
             {{1, "Open"}, {2, "Add"}, {4, "Edit"}, {8, "Delete"}}, QStringLiteral("Screen %1: ").arg(it.key()));
    return out.join(QStringLiteral(", "));
}

bool within(const Rights &account, const Rights &granter)
{
    return missingGrants(granter, Rights(), account).isEmpty();
}

bool sameRights(const Rights &a, const Rights &b)
{
    // Only the bits that mean a right count (the others are kept as stored).
    const auto same = [](const Masks &x, const Masks &y) {
        return ((x.folder ^ y.folder) & kFolderBits) == 0 && ((x.doc ^ y.doc) & kDocBits) == 0 && ((x.treat ^ y.treat) & kDocBits) == 0;
    };
    if (((a.features ^ b.features) & AdminRight::All) != 0 || !same({a.folder, a.doc, a.treat}, {b.folder, b.doc, b.treat})
        || a.parent != b.parent || a.own.size() != b.own.size())
        return false;
    for (auto it = a.own.cbegin(); it != a.own.cend(); ++it) {
        const auto other = b.own.constFind(it.key());
        if (other == b.own.cend() || !same(*it, *other))
            return false;
    }
    for (const QMap<QString, int> *screens : {&a.screens, &b.screens})
        for (auto it = screens->cbegin(); it != screens->cend(); ++it)
            if ((a.screens.value(it.key(), 0) & ScreenRights::AllBits) != (b.screens.value(it.key(), 0) & ScreenRights::AllBits))
                return false;
    return true;
}

QString refusalText(const QString &missing)
{
    return ClientSqlRules::noPermissionText() + QStringLiteral("\nRights you do not hold cannot be granted: ") + missing;
}

} // namespace AccountGrants
