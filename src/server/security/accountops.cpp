// Shared account operations (see accountops.h).
#include "server/security/accountops.h"

#include "db/auditlog.h"
#include "db/tx11adoconnection.h"
#include "server/security/securitysql.h"

using SecuritySql::field;

namespace AccountOps {

bool isUserNameValid(Tx11AdoConnection &conn, int userId, const QString &userName)
{
    const QVariant n = SecuritySql::scalar(
        conn, QStringLiteral("SELECT COUNT(*) FROM secUsers WHERE User_id <> ? AND User_name = ?"), {userId, userName});
    return n.isValid() && n.toInt() < 1;
}

bool exists(Tx11AdoConnection &conn, int userId)
{
    return SecuritySql::scalar(conn, QStringLiteral("SELECT COUNT(*) FROM secUsers WHERE User_id = ?"), {userId}).toInt() > 0;
}

bool isGroup(Tx11AdoConnection &conn, int userId)
{
    const auto row = SecuritySql::selectOne(
        conn, QStringLiteral("SELECT Parent_id, wFeatures FROM secUsers WHERE User_id = ?"), {userId});
    if (row && !row->isEmpty()
        && (field(*row, QStringLiteral("Parent_id")).toInt() <= 0
            || field(*row, QStringLiteral("wFeatures")).toString().trimmed() == QLatin1String("1")))
        return true;
    return SecuritySql::scalar(conn, QStringLiteral("SELECT COUNT(*) FROM secUsers WHERE Parent_id = ?"), {userId}).toInt() > 0;
}

bool canDeleteUser(Tx11AdoConnection &conn, int userId, bool isRoot)
{
    if (isRoot) {
        const QVariant members =
            SecuritySql::scalar(conn, QStringLiteral("SELECT COUNT(*) FROM secUsers WHERE Parent_id = ?"), {userId});
        return members.isValid() && members.toInt() == 0;
    }
    const QVariant users = SecuritySql::scalar(conn, QStringLiteral("SELECT COUNT(*) FROM secUsers WHERE Parent_id > 0"), {});
    if (!users.isValid() || users.toInt() == 1)
        return false;
    const QVariant docs =
        SecuritySql::scalar(conn, QStringLiteral("SELECT COUNT(*) FROM Doc_Store WHERE User_id = ?"), {userId});
    return docs.isValid() && docs.toInt() == 0;
}

bool clearUserLog(Tx11AdoConnection &conn, int actingUser, int fromDate, int toDate, QString *error)
{
    if (!ClearUserLog(conn, fromDate, toDate)) {
        if (error)
            *error = conn.ErrorMessage();
        return false;
    }
    // Written after the deletion, so the trace of the clearing survives it.
    AddSecLogTable(conn, actingUser, 0, ClearUserLogCode,
                   QStringLiteral("Clear user log from %1 to %2").arg(fromDate).arg(toDate), 0, 0);
    return true;
}

} // namespace AccountOps
