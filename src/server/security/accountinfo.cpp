// Accounts as texts (see accountinfo.h).
#include "server/security/accountinfo.h"

#include "core/commontypes.h"
#include "core/userstring.h"
#include "core/values.h"
#include "server/security/permissiontext.h"
#include "db/boundsql.h"

using BoundSql::field;

namespace AccountInfo {

namespace {
// Converts accounts between plain values and the delimited texts the security services exchange.
// userStrings builds the user string and the screen-rights string from a database row, and
// parseUserString and parseScreenRights read them back. permissionText and parsePermissionText
// handle the text that also carries the folder, document and treatment masks. Accounts pass
// through a TzSecUserInfo record in both directions, and nothing is kept between calls.
const TDelimiters kBar("|");
}

void userStrings(Tx11AdoConnection &conn, const QVariantMap &row, bool full, QString &userString, QString &screenString)
{
    TzSecUserInfo info;
    const int id = field(row, QStringLiteral("User_id")).toInt();
    info.User_id = id;
    info.User_name = field(row, QStringLiteral("User_name")).toString();
    // Without full, the group, employee and department fields keep the record's defaults and their
    // three lookups are not run.
    if (full) {
        const qint64 emp = BoundSql::wholeNumber(field(row, QStringLiteral("Emp_Id")));
        const qint64 dept = BoundSql::wholeNumber(field(row, QStringLiteral("Dept_ID")));
        info.Parent_ID = field(row, QStringLiteral("Parent_id")).toInt();
        info.Emp_Id = Currency::fromWhole(emp);
        info.Dept_ID = Currency::fromWhole(dept);
        info.Emp_Name = BoundSql::scalar(conn, QStringLiteral("SELECT Name_a FROM Employees WHERE Emp_id = ?"), {emp}).toString();
        info.Dept_Name = BoundSql::scalar(conn, QStringLiteral("SELECT Name_a FROM department WHERE Dept_id = ?"), {dept}).toString();
        // The group's own name: what the field's name promises.
        info.Group_Name = BoundSql::scalar(conn, QStringLiteral("SELECT User_name FROM secUsers WHERE User_id = ?"),
                                              {info.Parent_ID})
                              .toString();
    }
    GetUserPremRecValues(field(row, QStringLiteral("Features")).toInt(), info);

    QList<TzSecUsersFormPreviliges> screens;
    const auto rows = BoundSql::select(
        conn, QStringLiteral("SELECT Sec_name, Features FROM secUsersList WHERE User_id = ? ORDER BY Sec_ID"), {id});
    // A failed query leaves the list empty, so the account is written as having no listed screens
    // and the caller gets no error.
    if (rows) {
        for (const QVariantMap &r : *rows) {
            TzSecUsersFormPreviliges e;
            const int bits = field(r, QStringLiteral("Features")).toInt();
            e.ScreenKey = field(r, QStringLiteral("Sec_name")).toString();
            // Features 5 sets operate (1) and edit (4) and leaves add and delete unset.
            e.CanOperate = bits & 1;
            e.CanAdd = bits & 2;
            e.CanEdit = bits & 4;
            e.CanDel = bits & 8;
            screens.append(e);
        }
    }
    RecToString(info, screens, userString, screenString);
}

// Fills only id, name, group and features. The three masks stay 0 here, which must not be taken
// for the account's stored masks.
Account parseUserString(const QString &userString)
{
    TzSecUserInfo info;
    getUserMainStringToRec(userString, info);
    Account a;
    a.userId = info.User_id;
    a.userName = info.User_name;
    a.parentId = info.Parent_ID;
    GetUserPremMainValues(info, a.features);
    return a;
}

QList<ScreenRight> parseScreenRights(const QString &screenString)
{
    QList<ScreenRight> list;
    QString rest = screenString;
    // The loop can end only because the token readers shorten rest as they go.
    while (!rest.isEmpty() && rest != QLatin1String("|")) {
        ScreenRight e;
        e.key = GetToken(rest, kBar);
        const int weights[4] = {1, 2, 4, 8};
        // All four flags must be read even when unset, or the next key would start at the wrong
        // token. Flags yes, no, yes, no give 1 + 4 = 5.
        for (int w : weights)
            if (GetBoolean(rest, kBar))
                e.bits += w;
        list.append(e);
    }
    return list;
}

QString permissionText(const Account &account)
{
    TzSecUserInfo info;
    info.User_id = account.userId;
    info.User_name = account.userName;
    info.Parent_ID = account.parentId;
    GetUserFullPremRecValues(account.features, account.folder, account.doc, account.treat, info);
    return UserPermRecToString(info);
}

Account parsePermissionText(const QString &text)
{
    const TzSecUserInfo info = UserPermStringToRec(text);
    Account a;
    a.userId = info.User_id;
    a.userName = info.User_name;
    a.parentId = info.Parent_ID;
    GetUserFullPremMainValues(info, a.features, a.folder, a.doc, a.treat);
    return a;
}

} // namespace AccountInfo
