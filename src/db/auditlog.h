// Writing, reading and clearing the audit rows of secLog. Rows are written after the audited
// operation succeeded; a failed write never changes the operation's outcome.
#pragma once

#include <QDateTime>
#include <QString>

class Tx11AdoConnection;

// hours × 1,000,000 + minutes × 10,000 + seconds × 100 + hundredths (the stored form hhmmsscc,
// which the user log shows as hh:mm:ss:cc).
int secLogTime(const QTime &t);
// The stamp one hundredth later, carried into seconds, minutes and hours.
int nextSecLogTime(int stamp);
int secLogDate(const QDate &d);

// Each returns whether the row was stored. When another row of the user holds the same
// stamp, the stamp moves on by a hundredth until it is free, so no row is lost; a remark
// longer than the column is cut to fit.
bool AddSecLogFolderDoc(Tx11AdoConnection &conn, int userId, int opSecurity, int opFolder, int opDoc,
                        const QString &remarks, const QDateTime &when = QDateTime::currentDateTime());
bool AddSecLog(Tx11AdoConnection &conn, int userId, int opSecurity, const QString &remarks,
               const QDateTime &when = QDateTime::currentDateTime());
bool AddSecLogTable(Tx11AdoConnection &conn, int userId, int opSecurity, int opTable, const QString &remarks,
                    qint16 tableId, double autoNo, const QDateTime &when = QDateTime::currentDateTime());

// Deletes the rows of one user dated fromDate..toDate (yyyymmdd, both included).
bool ClearUserLog(Tx11AdoConnection &conn, int userId, int fromDate, int toDate);

// The user-log listing: every secLog column, the user's name and the object table's name;
// append a WHERE/ORDER BY clause to it.
QString userLogSelectSql();
