// secLog rows.
#include "db/auditlog.h"

#include "core/dates.h"
#include "db/tx11adoconnection.h"

#include <QHash>
#include <QMutex>

namespace {

constexpr int RemarksLength = 100;

// A taken stamp is no error here: ON CONFLICT DO NOTHING leaves the affected count at 0, and the
// loop tries a later one. False means that a statement failed or the attempts ran out.
bool insertRow(Tx11AdoConnection &conn, int userId, int opSecurity, int opFolder, int opDoc, int opTable,
               const QString &remarks, qint16 tableId, double autoNo, const QDateTime &when)
{
    const QString sql = QStringLiteral(
        "INSERT INTO [secLog] ([Log_date], [Log_time], [User_id], [Op_security], [Op_folder], [Op_doc], "
        "[Op_Table], [OP_Remarks], [Table_ID], [Auto_No]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT DO NOTHING");
    const QString remark = remarks.left(RemarksLength);
    const int date = secLogDate(when.date());
    int time = secLogTime(when.time());
    // The stamp counts hundredths, so a busy user's rows may share one and then run ahead of the
    // clock. A taken stamp moves on past the last value this process stored for the user that
    // day, instead of stepping through every taken one again.
    static QMutex lastLock;
    // Shared by every connection of the process, hence the engine, host and database in the key.
    // Each key holds one entry, which a row of another date replaces.
    static QHash<QString, QPair<int, int>> last; // archive and user -> (date, time value)
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(int(conn.engine())).arg(conn.config().host, conn.config().database).arg(userId);
    // The bound ends the loop if the conflict never clears.
    for (int attempt = 0; attempt < 100000; ++attempt) {
        int n = 0;
        // Runs outside the lock, so threads don't wait for each other's database call. Two may try
        // the same stamp; the one that stores nothing moves on.
        if (!conn.execBound(sql, {date, time, userId, opSecurity, opFolder, opDoc, opTable, remark, tableId, autoNo}, &n))
            return false;
        QMutexLocker locker(&lastLock);
        if (n > 0) {
            const auto it = last.constFind(key);
            // Within a day the value only grows: a thread that finishes late with a lower stamp
            // must not pull it back.
            if (it == last.constEnd() || it->first != date || it->second < time)
                last.insert(key, {date, time});
            return true;
        }
        const auto it = last.constFind(key);
        // With 10300015 taken and 10300042 last stored that day, the next try is 10300043. If the
        // last value is lower or of another date, it is 10300016.
        time = nextSecLogTime((it != last.constEnd() && it->first == date && it->second >= time) ? it->second : time);
    }
    return false;
}

} // namespace

// 14:05:09.678 gives 14050967; the last millisecond digit is cut, not rounded.
int secLogTime(const QTime &t)
{
    return t.hour() * 1000000 + t.minute() * 10000 + t.second() * 100 + t.msec() / 10;
}

// The stamp is not a plain count, so adding 1 could leave 60 seconds or minutes. Each pair of
// digits is taken apart and carried: 10595999 becomes 11000000.
int nextSecLogTime(int stamp)
{
    int hundredths = stamp % 100 + 1;
    int seconds = stamp / 100 % 100;
    int minutes = stamp / 10000 % 100;
    int hours = stamp / 1000000;
    if (hundredths == 100) {
        hundredths = 0;
        ++seconds;
    }
    if (seconds >= 60) {
        seconds = 0;
        ++minutes;
    }
    if (minutes >= 60) {
        minutes = 0;
        ++hours;
    }
    return hours * 1000000 + minutes * 10000 + seconds * 100 + hundredths;
}

int secLogDate(const QDate &d)
{
    return QDateToInt(d);
}

bool AddSecLogFolderDoc(Tx11AdoConnection &conn, int userId, int opSecurity, int opFolder, int opDoc,
                        const QString &remarks, const QDateTime &when)
{
    return insertRow(conn, userId, opSecurity, opFolder, opDoc, 0, remarks, 0, 0.0, when);
}

bool AddSecLog(Tx11AdoConnection &conn, int userId, int opSecurity, const QString &remarks, const QDateTime &when)
{
    return insertRow(conn, userId, opSecurity, 0, 0, 0, remarks, 0, 0.0, when);
}

bool AddSecLogTable(Tx11AdoConnection &conn, int userId, int opSecurity, int opTable, const QString &remarks,
                    qint16 tableId, double autoNo, const QDateTime &when)
{
    return insertRow(conn, userId, opSecurity, 0, 0, opTable, remarks, tableId, autoNo, when);
}

// The number of deleted rows is not asked for, so the result doesn't tell whether there were any.
bool ClearUserLog(Tx11AdoConnection &conn, int userId, int fromDate, int toDate)
{
    return conn.execBound(QStringLiteral("Delete from [secLog] where [User_id] = ? and [Log_date] between ? and ?"),
                          {userId, fromDate, toDate});
}

// The inner join leaves out rows whose user is not in secUsers. The left join keeps rows without a
// matching table, their table name null. The trailing space lets a clause follow directly.
QString userLogSelectSql()
{
    return QStringLiteral("Select [secLog].*, [secUsers].[User_name], [Table_List].[Table_Name] From [secLog] "
                          "Inner Join [secUsers] On [secLog].[User_id] = [secUsers].[User_id] "
                          "Left Join [Table_List] On [secLog].[Table_ID] = [Table_List].[Table_id] ");
}
