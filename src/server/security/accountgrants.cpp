// AccountGrants (see accountgrants.h).
#include "server/security/accountgrants.h"

#include "db/archiveschema.h"
#include "db/boundsql.h"
#include "server/security/securityrules.h"

#include <QStringList>

using BoundSql::field;

namespace {

// The bits each mask gives a meaning to; the others are kept as stored and grant nothing.
constexpr int kFolderBits = 31;
constexpr int kDocBits = 255;
constexpr int kAllScreenBits = 15;

int defaultOf(const QString &column)
{
    const SchemaTable *t = archiveSchema().table(QStringLiteral("secUsers"));
    const SchemaColumn *c = t ? t->column(column) : nullptr;
    return c ? c->defaultValue.toInt() : 0;
}

void name(QStringList &out, int added, const QList<QPair<int, const char *>> &names, const QString &prefix)
{
    for (const auto &[bit, text] : names)
        if (added & bit)
            out << prefix + QLatin1String(text);
}

// What the account holds on one screen: listed rights, all four when the list leaves it out.
int screenBits(const AccountGrants::Rights &r, const QString &key)
{
    return r.screens.value(key, kAllScreenBits);
}

} // namespace

namespace AccountGrants {

std::optional<Rights> stored(Tx11AdoConnection &conn, int userId)
{
    const auto row = BoundSql::selectOne(
        conn, QStringLiteral("SELECT Features, Folder_perm, Doc_perm, Treat_perm FROM secUsers WHERE User_id = ?"), {userId});
    if (!row || row->isEmpty())
        return std::nullopt;
    Rights r;
    r.features = field(*row, QStringLiteral("Features")).toInt();
    r.folder = field(*row, QStringLiteral("Folder_perm")).toInt();
    r.doc = field(*row, QStringLiteral("Doc_perm")).toInt();
    r.treat = field(*row, QStringLiteral("Treat_perm")).toInt();
    const auto screens = BoundSql::select(conn, QStringLiteral("SELECT Sec_name, Features FROM secUsersList WHERE User_id = ?"),
                                          {userId});
    if (screens) {
        for (const QVariantMap &s : *screens)
            r.screens.insert(field(s, QStringLiteral("Sec_name")).toString().trimmed().toLower(),
                             field(s, QStringLiteral("Features")).toInt() & kAllScreenBits);
    }
    r.allScreens = r.screens.isEmpty();
    return r;
}

Rights beforeRow(const ClientChangeRow &row)
{
    Rights r;
    r.allScreens = false;
    if (row.kind == ClientChangeRow::Kind::Insert)
        return r;
    r.features = field(row.oldValues, QStringLiteral("Features")).toInt();
    r.folder = field(row.oldValues, QStringLiteral("Folder_perm")).toInt();
    r.doc = field(row.oldValues, QStringLiteral("Doc_perm")).toInt();
    r.treat = field(row.oldValues, QStringLiteral("Treat_perm")).toInt();
    return r;
}

Rights afterRow(const ClientChangeRow &row, const Rights &before)
{
    Rights r = before;
    const auto take = [&row](const char *column, int &out) {
        const QString c = QLatin1String(column);
        if (row.kind == ClientChangeRow::Kind::Insert) {
            const QVariant v = row.value(c);
            // A column the row leaves out takes the table's default.
            out = v.isValid() && !v.isNull() ? v.toInt() : defaultOf(c);
        } else if (row.changes(c)) {
            out = row.value(c).toInt();
        }
    };
    take("Features", r.features);
    take("Folder_perm", r.folder);
    take("Doc_perm", r.doc);
    take("Treat_perm", r.treat);
    return r;
}

void setScreens(Rights &after, const QMap<QString, int> &screens)
{
    after.screens.clear();
    for (auto it = screens.cbegin(); it != screens.cend(); ++it)
        after.screens.insert(it.key().trimmed().toLower(), it.value() & kAllScreenBits);
    after.allScreens = after.screens.isEmpty();
}

QString missingGrants(const Rights &granter, const Rights &before, const Rights &after)
{
    QStringList out;
    const auto added = [](int a, int b, int g, int bits) { return a & ~b & ~g & bits; };
    name(out, added(after.features, before.features, granter.features, AdminRight::All),
         {{AdminRight::CanAddGroup, "Add/edit group"}, {AdminRight::CanDelGroup, "Delete group"},
          {AdminRight::CanAddUser, "Add/edit user"}, {AdminRight::CanDelUser, "Delete user"},
          {AdminRight::CanEditPerm, "Edit permissions"}, {AdminRight::CanViewUserLog, "View user log"}},
         QString());
    const QList<QPair<int, const char *>> folderNames{
        {1, "Add"}, {2, "Delete"}, {4, "Move"}, {8, "Lock"}, {16, "Assign"}};
    const QList<QPair<int, const char *>> docNames{{1, "Add"},  {2, "Copy out"}, {4, "Delete"}, {8, "Check in/out"},
                                                   {16, "Undo check-out"}, {32, "Move"}, {64, "Edit"}, {128, "Lock"}};
    name(out, added(after.folder, before.folder, granter.folder, kFolderBits), folderNames, QStringLiteral("Folders: "));
    name(out, added(after.doc, before.doc, granter.doc, kDocBits), docNames, QStringLiteral("Documents: "));
    name(out, added(after.treat, before.treat, granter.treat, kDocBits), docNames, QStringLiteral("Treatments: "));
    // A granter without a screen list holds every screen; otherwise each of his listed screens
    // bounds what the account may have there beyond what it had listed before (a list the
    // change leaves alone grants nothing).
    const bool screensChanged = after.allScreens != before.allScreens || after.screens != before.screens;
    if (!granter.allScreens && screensChanged) {
        for (auto it = granter.screens.cbegin(); it != granter.screens.cend(); ++it) {
            const int had = before.screens.value(it.key(), 0);
            const int extra = screenBits(after, it.key()) & ~had & ~it.value() & kAllScreenBits;
            name(out, extra, {{1, "Open"}, {2, "Add"}, {4, "Edit"}, {8, "Delete"}},
                 QStringLiteral("Screen %1: ").arg(it.key()));
        }
    }
    return out.join(QStringLiteral(", "));
}

bool within(const Rights &account, const Rights &granter)
{
    Rights none;
    none.allScreens = false;
    return missingGrants(granter, none, account).isEmpty();
}

QString refusalText(const QString &missing)
{
    return ClientSqlRules::noPermissionText() + QStringLiteral("\nRights you do not hold cannot be granted: ") + missing;
}

} // namespace AccountGrants
