// The log line of a statement that failed: why (the driver's text, which only the log shows),
// what the server was doing (LogActivity) and the statement, all on one line, so that neither
// the journal nor the log's count of repeated lines ever shows a statement without its reason.
#pragma once

#include <QString>

class Tx11AdoConnection;

// "<what> failed[ while <activity>]: <reason>. Statement: <sql>", line breaks made spaces.
QString failedStatementLine(const QString &what, const QString &reason, const QString &sql);
// Logs the failure of sql on conn with the driver's text; without one, whether the connection
// broke under the statement (noted on conn) or had broken before it was sent.
void logFailedStatement(Tx11AdoConnection &conn, const QString &driverText, const QString &sql);
