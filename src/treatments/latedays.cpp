// Late days of a treatment (see latedays.h).
#include "treatments/latedays.h"

#include "core/dates.h"
#include "core/language.h"

#include <QDate>

namespace {
// A Hijri date goes through ConvertDate first, so dates from both calendars can be compared and
// subtracted.
QDate gregorian(int date) { return intToQDate(IsHijri(date) ? ConvertDate(date) : date); }
} // namespace

int treatmentLateDays(int mustReplyDate, int replyDate, int today)
{
    if (mustReplyDate < 1)
        return -1;
    const QDate must = gregorian(mustReplyDate);
    const QDate now = gregorian(today);
    if (!must.isValid() || !now.isValid() || must >= now)
        return -1;
    const QDate until = replyDate < 1 ? now : gregorian(replyDate);
    if (!until.isValid())
        return -1;
    // With must-reply 20240110 and today 20240120, a reply on 20240115 gives 5, no reply gives 10,
    // and an early one on 20240108 gives 2.
    return int(qAbs(must.daysTo(until)));
}

QString lateDaysText(int days)
{
    return BiMsg(QStringLiteral("عدد ايام التأخير : "), QStringLiteral("Late days :")) + QString::number(days);
}
