// Shared account operations (see accountops.h).
#include "server/security/accountops.h"

#include "db/archivelock.h"
#include "db/auditlog.h"
#include "core/language.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"
#include "server/security/securityrules.h"
#include "db/boundsql.h"

#include <optional>

using BoundSql::field;

namespace AccountOps {

bool isUserNameValid(Tx11AdoConnection &conn, int userId, const QString &userName)
{
    const QVariant n = BoundSql::scalar(
        conn, QStringLiteral("SELECT COUNT(*) FROM secUsers WHERE User_id <> ? AND User_name = ?"), {userId, userName});
    return n.isValid() && n.toInt() < 1;
}

bool exists(Tx11AdoConnection &conn, int userId)
{
    return BoundSql::scalar(conn, QStringLiteral("SELECT COUNT(*) FROM secUsers WHERE User_id = ?"), {userId}).toInt() > 0;
}

QList<int> accountsOfEmployee(Tx11AdoConnection &conn, qint64 empId)
{
    QList<int> ids;
    if (empId <= 0)
        return ids;
    const auto found = BoundSql::select(
        conn,
        QStringLiteral("SELECT User_id FROM secUsers WHERE Emp_Id = ? AND Parent_id > 0 AND COALESCE(TRIM(wFeatures), '') <> '1' "
                       "ORDER BY User_id"),
        {empId});
    if (found)
        for (const QVariantMap &row : *found)
            ids.append(field(row, QStringLiteral("User_id")).toInt());
    return ids;
}

QString employeeNamedTwiceText()
{
    return BiMsg(QStringLiteral("هذا الموظف مرتبط بأكثر من حساب، فلا يمكن الدخول به. راجع مدير النظام ليبقي حساباً واحداً."),
                 QStringLiteral("This employee is linked to more than one account, so his login cannot choose one. "
                                "Ask your administrator to leave one account linked to him."));
}

bool isGroup(Tx11AdoConnection &conn, int userId)
{
    const auto row = BoundSql::selectOne(
        conn, QStringLiteral("SELECT Parent_id, wFeatures FROM secUsers WHERE User_id = ?"), {userId});
    return row && !row->isEmpty()
        && (field(*row, QStringLiteral("Parent_id")).toInt() <= 0
            || field(*row, QStringLiteral("wFeatures")).toString().trimmed() == QLatin1String("1"));
}

bool hasMembers(Tx11AdoConnection &conn, int userId)
{
    return BoundSql::scalar(conn, QStringLiteral("SELECT COUNT(*) FROM secUsers WHERE Parent_id = ?"), {userId}).toInt() > 0;
}

QString parentRefusal(Tx11AdoConnection &conn, int userId, int parentId)
{
    if (parentId <= 0)
        return {};
    // Login and the permission check read the row a Parent_id names as a group: a user row
    // named so would lose its login, and its permission rows would serve the naming row.
    if (parentId == userId || !isGroup(conn, parentId))
        return QStringLiteral("The group %1 of an account must be a group row.").arg(parentId);
    return {};
}

namespace {
// User rows holding CanEditPerm with a password to log in with, whatever their expiry.
const QString kAdministrators = QStringLiteral(
    "SELECT COUNT(*) FROM secUsers U WHERE U.Parent_id > 0 AND COALESCE(TRIM(U.wFeatures), '') <> '1' "
    "AND (U.Features & %1) <> 0 AND EXISTS (SELECT 1 FROM secCredentials C WHERE C.Kind = 1 AND C.User_id = U.User_id)");

QString administratorsSql()
{
    return kAdministrators.arg(AdminRight::CanEditPerm);
}
} // namespace

int administratorCount(Tx11AdoConnection &conn)
{
    // Only an administrator who never expires keeps the archive administered: one set to
    // expire would leave it without any once his date has passed.
    const QVariant n = BoundSql::scalar(
        conn, administratorsSql() + QStringLiteral(" AND COALESCE(U.Expired, 0) = 0 AND COALESCE(U.Expires, 0) = 0"), {});
    return n.isValid() ? n.toInt() : -1;
}

int unkeyedAccountCount(Tx11AdoConnection &conn)
{
    return BoundSql::scalar(conn, QStringLiteral("SELECT COUNT(*) FROM secUsers WHERE User_id <= 0"), {}).toInt();
}

bool isAdministrator(Tx11AdoConnection &conn, int userId)
{
    return BoundSql::scalar(conn, administratorsSql() + QStringLiteral(" AND U.User_id = ?"), {userId}).toInt() > 0;
}

bool hasExpired(const QVariant &expires, const QVariant &expireDate, const QVariant &expired, int today)
{
    // Yes/no flags: any value but 0 counts (the user editor writes 1).
    if (expired.toInt() != 0)
        return true;
    return expires.toInt() != 0 && BoundSql::wholeNumber(expireDate) < today;
}

QString expiredAccountText()
{
    return BiMsg(QStringLiteral("انتهت صلاحية هذا الحساب. راجع مدير النظام."),
                 QStringLiteral("This account has expired. Ask your administrator."));
}

bool expiryAllows(Tx11AdoConnection &conn, int userId, int today)
{
    const auto row = BoundSql::selectOne(conn, QStringLiteral("SELECT Expires, Expire_date, Expired FROM secUsers WHERE User_id = ?"),
                                         {userId});
    if (!row || row->isEmpty())
        return true; // the account itself is checked elsewhere
    if (!hasExpired(field(*row, QStringLiteral("Expires")), field(*row, QStringLiteral("Expire_date")),
                    field(*row, QStringLiteral("Expired")), today))
        return true;
    // An archive whose administrators have all expired (an older version let that happen)
    // keeps them logging in, so it is never locked out.
    if (!isAdministrator(conn, userId))
        return false;
    const QVariant live = BoundSql::scalar(
        conn,
        administratorsSql()
            + QStringLiteral(" AND COALESCE(U.Expired, 0) = 0 AND (COALESCE(U.Expires, 0) = 0 OR U.Expire_date >= ?)"),
        {today});
    return live.isValid() && live.toInt() == 0;
}

QString lastAdministratorText()
{
    return BiMsg(QStringLiteral("لا يمكن حذف آخر مدير للنظام أو إنهاء صلاحية حسابه أو سحب صلاحياته"),
                 QStringLiteral("The last administrator cannot be deleted, expire or lose the right to edit permissions."));
}

void lockAdministrators(Tx11AdoConnection &conn)
{
    lockForTransaction(conn, ArchiveLockPurpose::Administrators, QString());
}

bool keepsAnAdministrator(Tx11AdoConnection &conn, int before, QString *error)
{
    if (before <= 0 || administratorCount(conn) > 0)
        return true;
    if (error)
        *error = lastAdministratorText();
    return false;
}

bool changeKeepingAnAdministrator(Tx11AdoConnection &conn, const std::function<bool(QString *error)> &change,
                                  QString *error)
{
    QString text;
    // A step of a larger transaction joins it; otherwise the change runs in one of its own.
    WriteTransaction tx(conn, WriteTransaction::Report, WriteTransaction::JoinOrBegin, "account change");
    if (!tx.active()) {
        if (error)
            *error = conn.ErrorMessage();
        return false;
    }
    lockAdministrators(conn);
    const int before = administratorCount(conn);
    const int unkeyed = unkeyedAccountCount(conn);
    bool ok = change(&text) && keepsAnAdministrator(conn, before, &text);
    // Statements make or move accounts too: none may land on a key the editors cannot list.
    if (ok && unkeyedAccountCount(conn) > unkeyed) {
        text = ClientSqlRules::accountKeyText();
        ok = false;
    }
    if (ok && !tx.commit()) {
        text = conn.ErrorMessage();
        ok = false;
    }
    if (!ok)
        tx.rollback();
    if (!ok && error)
        *error = text.isEmpty() ? conn.ErrorMessage() : text;
    return ok;
}

bool canDeleteUser(Tx11AdoConnection &conn, int userId, bool isRoot)
{
    if (isRoot) {
        const QVariant members =
            BoundSql::scalar(conn, QStringLiteral("SELECT COUNT(*) FROM secUsers WHERE Parent_id = ?"), {userId});
        return members.isValid() && members.toInt() == 0;
    }
    const QVariant users = BoundSql::scalar(conn, QStringLiteral("SELECT COUNT(*) FROM secUsers WHERE Parent_id > 0"), {});
    if (!users.isValid() || users.toInt() == 1)
        return false;
    if (isAdministrator(conn, userId) && administratorCount(conn) <= 1)
        return false;
    const QVariant docs =
        BoundSql::scalar(conn, QStringLiteral("SELECT COUNT(*) FROM Doc_Store WHERE User_id = ?"), {userId});
    return docs.isValid() && docs.toInt() == 0;
}

bool clearUserLog(Tx11AdoConnection &conn, int actingUser, int subject, int fromDate, int toDate, QString *error)
{
    // The deletion and its trace go together: no clearing without the row that tells of it.
    WriteTransaction tx(conn, WriteTransaction::Report, WriteTransaction::JoinOrBegin, "clear user log");
    const bool ok = tx.active() && ClearUserLog(conn, subject, fromDate, toDate)
                    && AddSecLogTable(conn, actingUser, 0, ClearUserLogCode,
                                      QStringLiteral("Clear user log of user %1 from %2 to %3")
                                          .arg(subject)
                                          .arg(fromDate)
                                          .arg(toDate),
                                      0, 0)
                    && tx.commit();
    if (!ok && error)
        *error = conn.ErrorMessage();
    return ok;
}

} // namespace AccountOps
