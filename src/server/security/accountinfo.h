// An account as the security services read and write it: the user string and screen-rights
// string of TUserSecurity, the permission text of TdocSecurity, built from and parsed into plain
// values. (Kept apart from the wire classes, which need no knowledge of the shared records.)
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

class Tx11AdoConnection;

namespace AccountInfo {

struct Account
{
    int userId = 0;
    QString userName;
    int parentId = 0;
    int features = 0; // the six administration rights
    int folder = 0;
    int doc = 0;
    int treat = 0;
};

struct ScreenRight
{
    QString key;
    int bits = 0; // Operate 1, Add 2, Edit 4, Delete 8
};

// The user string and screen-rights string of a secUsers row. full: with the group, employee
// and department (GetAccountInfo); otherwise id, name and rights only (GetUserInfo).
void userStrings(Tx11AdoConnection &conn, const QVariantMap &row, bool full, QString &userString,
                 QString &screenString);
// The id, name, group and administration rights of a user string.
Account parseUserString(const QString &userString);
// The entries of a screen-rights string, read while text remains and the rest is not "|".
QList<ScreenRight> parseScreenRights(const QString &screenString);

// The 30-field permission text and back.
QString permissionText(const Account &account);
Account parsePermissionText(const QString &text);

} // namespace AccountInfo
