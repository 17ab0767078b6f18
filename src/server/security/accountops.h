// Account operations that TUserSecurity and TdocSecurity share: the checks before an account
// is named or deleted, clearing the user log, the group's rights passed on to its members.
// Rights of the session user are checked by the callers.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class Tx11AdoConnection;

namespace AccountOps {

// Op_Table code of a cleared user log.
constexpr int ClearUserLogCode = 128;

// True when no other row (groups included) carries that name.
bool isUserNameValid(Tx11AdoConnection &conn, int userId, const QString &userName);
// Groups (isRoot): no member left. Users: not the last user, and owning no document.
bool canDeleteUser(Tx11AdoConnection &conn, int userId, bool isRoot);
// Is the row a group: no parent, or marked by the group editor. A user row stays a user row
// when other rows name it as their group (they cannot: parentRefusal).
bool isGroup(Tx11AdoConnection &conn, int userId);
// Rows that name userId as their group.
bool hasMembers(Tx11AdoConnection &conn, int userId);
// Why parentId cannot be the group of account userId, empty when it can: a Parent_id is 0
// (none) or names a group row other than the account itself.
QString parentRefusal(Tx11AdoConnection &conn, int userId, int parentId);
bool exists(Tx11AdoConnection &conn, int userId);
// The user rows (not groups) that name employee empId (above 0) as theirs, lowest id first: the
// accounts his login could bind. An employee login binds one account, so more than one is a
// fault only an administrator mends (employeeNamedTwiceText).
QList<int> accountsOfEmployee(Tx11AdoConnection &conn, qint64 empId);
QString employeeNamedTwiceText();
// The accounts that can administer: user rows (with a parent, not marked as a group) holding
// CanEditPerm and a password to log in with, and never expiring (Expired 0, Expires 0).
// -1 when the database cannot tell.
int administratorCount(Tx11AdoConnection &conn);
bool isAdministrator(Tx11AdoConnection &conn, int userId); // whatever his expiry
// An account's expiry as the user editor stores it: Expired set, or Expires set with Expire_date
// (yyyymmdd) before today (todayInt()); a flag is set by any value but 0.
bool hasExpired(const QVariant &expires, const QVariant &expireDate, const QVariant &expired, int today);
// Whether the account's expiry lets it log in (and its session go on): not expired, or an
// administrator of an archive without any other live administrator, so none is locked out.
bool expiryAllows(Tx11AdoConnection &conn, int userId, int today);
QString expiredAccountText();
// Rows of secUsers whose key is not above 0 (left by older versions; no path makes one now).
int unkeyedAccountCount(Tx11AdoConnection &conn);
// Inside a writing transaction, before administratorCount(): every change that may take an
// administrator away takes this lock of the archive, so two of them (on any server) run one
// after the other and each counts what the other left (PostgreSQL; SQLite has one writer).
// Throws AppError when it cannot be taken.
void lockAdministrators(Tx11AdoConnection &conn);
// After a change inside the caller's transaction: false (with the refusal text) when the
// archive had an administrator before it (before = administratorCount then) and has none now.
bool keepsAnAdministrator(Tx11AdoConnection &conn, int before, QString *error);
QString lastAdministratorText();
// Runs change in a writing transaction (or inside the caller's, who then rolls back on false)
// and keeps it only when an administrator remains and no account was put on a key not above
// 0; false with *error otherwise.
bool changeKeepingAnAdministrator(Tx11AdoConnection &conn, const std::function<bool(QString *error)> &change,
                                  QString *error);
// Deletes the subject's audit rows dated from..to, then audits the clearing itself under the
// acting user.
bool clearUserLog(Tx11AdoConnection &conn, int actingUser, int subject, int fromDate, int toDate, QString *error);

} // namespace AccountOps
