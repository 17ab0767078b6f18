// Log lines of failed statements (see failedstatement.h).
#include "db/failedstatement.h"

#include "core/logactivity.h"
#include "core/logfile.h"
#include "db/tx11adoconnection.h"

QString failedStatementLine(const QString &what, const QString &reason, const QString &sql)
{
    const QString activity = LogActivity::current();
    QString because = reason.simplified();
    // The line's template puts its own full stop after the reason, so trailing ones are cut: "disk
    // full.." becomes "disk full".
    while (because.endsWith(u'.'))
        because.chop(1);
    // All four texts go in with one arg call, so a "%1" inside the statement stays as written
    // instead of being taken for a place to fill.
    return QStringLiteral("%1 failed%2: %3. Statement: %4")
        .arg(what, activity.isEmpty() ? QString() : QStringLiteral(" while ") + activity,
             because.isEmpty() ? QStringLiteral("the driver gave no reason") : because, sql.simplified());
}

void logFailedStatement(Tx11AdoConnection &conn, const QString &driverText, const QString &sql)
{
    QString reason = driverText.trimmed();
    // lost() must be read before noteFailure(), which notes the break on conn. If neither reports
    // one, reason stays empty and failedStatementLine supplies its wording.
    if (reason.isEmpty()) {
        // The driver says nothing when the database ended the connection under the statement.
        const bool before = conn.lost();
        if (before)
            reason = QStringLiteral("not sent, the connection to the database had broken");
        else if (conn.noteFailure())
            reason = QStringLiteral("the connection to the database broke (a restart, a fail-over or the database down)");
    }
    AddToLog(failedStatementLine(QStringLiteral("SQL"), reason, sql));
}
