/*
 * Converts dates and times between packed integers, day counts, Qt types and display text, and
 * does calendar arithmetic on them. Gregorian day and month steps unpack the integer into a QDate,
 * move through a TDateTime and pack the result again. Hijri dates take the same road after
 * ConvertDate has turned them into Gregorian ones, and are converted back at the end. Conversions
 * report an unusable date as 0 or an invalid QDate, so callers must test for those rather than
 * expect an exception.
 */
#include "core/dates.h"

#include "core/values.h"

#include <cmath>

namespace {

const QDate kEpoch(1899, 12, 30);

// Every "integer part" of the conversion is an exact truncating division of whole numbers:
// the decimal factors (365.25, 30.6, 29.5, 354.36) are scaled to integers.
qint64 idiv(qint64 a, qint64 b)
{
    return a / b;
}

QDate dayOf(TDateTime value)
{
    // Bounds the value before the integer cast and keeps NaN and infinities out of it.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        return QDate();
    return kEpoch.addDays(qint64(std::trunc(value)));
}

// An invalid date gives 0, which is also the value of the epoch day itself.
TDateTime toDateTime(const QDate &d)
{
    return d.isValid() ? TDateTime(kEpoch.daysTo(d)) : 0.0;
}

TDateTime incMonth(TDateTime value, int months)
{
    const QDate d = dayOf(value);
    if (!d.isValid())
        return value;
    const double frac = value - std::trunc(value);
    // addMonths shortens the day when the target month lacks it, so 31 January plus one month is
    // the last day of February. The time of day is carried over separately.
    return toDateTime(d.addMonths(months)) + frac;
}

} // namespace

TDateTime dateTimeFromQDateTime(const QDateTime &value)
{
    const QDateTime local = value.toLocalTime();
    const QTime t = local.time();
    return toDateTime(local.date()) + t.msecsSinceStartOfDay() / 86400000.0;
}

QDateTime QDateTimeFromDateTime(TDateTime value)
{
    const QDate d = dayOf(value);
    if (!d.isValid())
        return QDateTime();
    // The fraction counts by magnitude, so -1.25 is 06:00 on 29 December 1899. Rounding can reach
    // a full 86,400,000 ms, which is no valid time of day, hence the cap.
    const qint64 ms = qRound64(std::fabs(value - std::trunc(value)) * 86400000.0);
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(qMin<qint64>(ms, 86399999))));
}

TDateTime nowDateTime()
{
    return dateTimeFromQDateTime(QDateTime::currentDateTime());
}

int todayInt()
{
    return QDateToInt(QDate::currentDate());
}

int DateEncode(int pYear, int pMonth, int pDay)
{
    return pYear * 10000 + pMonth * 100 + pDay;
}

void DateDecode(int pDate, int &pYear, int &pMonth, int &pDay)
{
    pYear = pDate / 10000;
    pMonth = (pDate % 10000) / 100;
    pDay = pDate % 100;
}

int GetMonth(int pDate) { return (pDate % 10000) / 100; }
int GetDay(int pDate) { return pDate % 100; }

void SetDay(int &pDate, int pDay)
{
    int y, m, d;
    DateDecode(pDate, y, m, d);
    pDate = DateEncode(y, m, pDay);
}

int TimeEncode(int pHours, int pMinutes)
{
    return pHours * 100 + pMinutes;
}

int TimeToInt(TDateTime pTime)
{
    if (!std::isfinite(pTime))
        return 0;
    const double frac = std::fabs(pTime - std::trunc(pTime));
    // Rounding to milliseconds before cutting to minutes keeps a fraction stored slightly low from
    // losing a minute: 14:30 is 870/1440, giving 870 minutes and then 1430. Seconds are dropped.
    const qint64 ms = qMin<qint64>(qRound64(frac * 86400000.0), 86399999);
    const qint64 minutes = ms / 60000;
    return int(minutes / 60 * 100 + minutes % 60);
}

TDateTime IntToTime(int pTime)
{
    const int h = pTime / 100;
    const int m = pTime % 100;
    if (h < 0 || h > 23 || m < 0 || m > 59)
        return 0;
    return (h * 60 + m) / 1440.0;
}

int DateToInt(TDateTime pDate)
{
    // Written as a negation so that NaN also ends here.
    if (!(pDate > 0))
        return 0;
    return QDateToInt(dayOf(pDate));
}

TDateTime IntToDate(int pDate)
{
    return toDateTime(intToQDate(pDate));
}

QDate intToQDate(int pDate)
{
    int y, m, d;
    DateDecode(pDate, y, m, d);
    if (y < 1 || y > 9999 || !QDate::isValid(y, m, d))
        return QDate();
    return QDate(y, m, d);
}

int QDateToInt(const QDate &date)
{
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return 0;
    return DateEncode(date.year(), date.month(), date.day());
}

QString DateToString(int pDate)
{
    int y, m, d;
    DateDecode(pDate, y, m, d);
    // Built from the digits without a QDate, so Hijri dates can be shown too; displayDateFormat
    // must keep the same layout.
    return Int2Str(d, 2) + QLatin1Char('-') + Int2Str(m, 2) + QLatin1Char('-') + Int2Str(y, 4);
}

QString displayDate(int yyyymmdd)
{
    return yyyymmdd == 0 ? QString() : DateToString(yyyymmdd);
}

QString displayDate(const QDate &date)
{
    return date.isValid() ? date.toString(displayDateFormat()) : QString();
}

QString displayDateFormat()
{
    return QStringLiteral("dd-MM-yyyy");
}

QString displayTime(const QTime &time)
{
    return time.isValid() ? time.toString(QStringLiteral("hh:mm")) : QString();
}

QString displayDateTime(const QDateTime &moment)
{
    return moment.isValid() ? displayDate(moment.date()) + u' ' + displayTime(moment.time()) : QString();
}

// Does no range check; the caller can pass the result to IsDate.
int AsDate(const QString &pDate)
{
    const TDelimiters delimiters("-./:\\");
    QString rest = pDate;
    const int day = AsInteger(GetToken(rest, delimiters));
    const int month = AsInteger(GetToken(rest, delimiters));
    const int year = AsInteger(GetToken(rest, delimiters));
    return DateEncode(year, month, day);
}

// A check of ranges only, for either calendar: 20260231 passes here, yet intToQDate rejects it.
bool IsDate(int pDate)
{
    if (pDate < 1)
        return false;
    int y, m, d;
    DateDecode(pDate, y, m, d);
    const bool year = (y >= 1900 && y <= 2099) || (y >= 1300 && y <= 1499);
    return year && m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

bool IsHijri(int pDate)
{
    const int y = pDate / 10000;
    return y >= 1300 && y <= 1499;
}

// Turns the date into a running day number, then takes off whole Hijri years and months. For 1
// January 2000, z is 503107; the 502846 days before 1420 leave 261, and the 236 days before month
// 9 leave 25, giving 25/9/1420.
void J2h(int &D, int &M, int &Y)
{
    qint64 d = D, m = M, y = Y;
    // January and February count as months 13 and 14 of the previous year, which puts the leap day
    // at the end of the counted year.
    if (m < 3) {
        m += 12;
        y -= 1;
    }
    const qint64 x = 2 - y / 100 + y / 400 - y / 4000;
    const qint64 j = idiv(y * 36525 - 36500, 100) + d + idiv(m * 306 - 324, 10);
    const qint64 z = x + j - 227015;
    // The division only estimates the year, so the search starts above it and steps down to the
    // first year with fewer than z days before it: 1421, then 1420 in the example. The month
    // search below works the same way.
    y = idiv(z * 100, 35436) + 3;
    qint64 t;
    do {
        --y;
        t = idiv((y - 1) * 10631 + 14, 30);
    } while (!(z > t));
    d = z - t;
    m = d / 29 + 3;
    do {
        --m;
        t = idiv((m - 1) * 295 + 5, 10);
    } while (!(d > t));
    d -= t;
    // Day 355 of a leap year exceeds the 354 days before a thirteenth month and arrives as day 1
    // of month 13; this makes it day 30 of month 12.
    if (m > 12) {
        m -= 1;
        d += 29;
    }
    D = int(d);
    M = int(m);
    Y = int(y);
}

// Mirrors J2h with the same constants, so the two must change together; 25/9/1420 gives z = 730122
// and returns to 1 January 2000.
void J2g(int &D, int &M, int &Y)
{
    qint64 d = D, m = M - 1, y = Y - 1;
    const qint64 z = idiv(y * 10631 + 14, 30) + d + idiv(m * 295 + 5, 10) + 227015;
    y = idiv(z * 100, 36525) + 3;
    qint64 l;
    do {
        --y;
        const qint64 x = idiv(y * 36525 - 36500, 100) + (2 - y / 100 + y / 400 - y / 4000);
        // Years are counted from March here, and 59 days precede month 3 in this numbering, so a
        // remainder of at least 60 is 1 March or later.
        l = z - x;
    } while (!(l >= 60));
    m = idiv(l * 10, 306) + 3;
    qint64 f;
    do {
        --m;
        f = idiv(m * 306 - 324, 10);
    } while (!(f < l));
    d = l - f;
    if (m > 12) {
        m -= 12;
        y += 1;
    }
    D = int(d);
    M = int(m);
    Y = int(y);
}

int ConvertDate(int pDate)
{
    int y, m, d;
    DateDecode(pDate, y, m, d);
    if (IsHijri(pDate))
        J2g(d, m, y);
    else
        J2h(d, m, y);
    return DateEncode(y, m, d);
}

int GetDaysInMonth(int pDate)
{
    int y, m, d;
    DateDecode(pDate, y, m, d);
    if (!IsHijri(pDate))
        return (m >= 1 && m <= 12 && y >= 1) ? QDate(y, m, 1).daysInMonth() : 0;
    // The Hijri month is measured by walking Gregorian days from its first day until the converted
    // month changes, with 30 as the ceiling.
    const QDate first = intToQDate(ConvertDate(DateEncode(y, m, 1)));
    if (!first.isValid())
        return 0;
    int count = 1;
    while (count < 30 && GetMonth(ConvertDate(QDateToInt(first.addDays(count)))) == m)
        ++count;
    return count;
}

int DaysInc(int pDate, int pNumberOfDays)
{
    if (IsHijri(pDate))
        return ConvertDate(DateToInt(IntToDate(ConvertDate(pDate)) + pNumberOfDays));
    return DateToInt(IntToDate(pDate) + pNumberOfDays);
}

int MonthsInc(int pDate, int PNumberOfMonths)
{
    if (IsHijri(pDate))
        return ConvertDate(DateToInt(incMonth(IntToDate(ConvertDate(pDate)), PNumberOfMonths)));
    return DateToInt(incMonth(IntToDate(pDate), PNumberOfMonths));
}

int YearsInc(int pDate, int PNumberOfYears)
{
    return MonthsInc(pDate, 12 * PNumberOfYears);
}

void DateDiff(int pDate1, int pDate2, int &pYear, int &pMonth, int &pDay)
{
    if (!IsDate(pDate1) || !IsDate(pDate2))
        return;
    // The first date alone decides the calendar, so both must be given in the same one.
    if (IsHijri(pDate1)) {
        pDate1 = ConvertDate(pDate1);
        pDate2 = ConvertDate(pDate2);
    }
    const TDateTime t1 = IntToDate(pDate1);
    const TDateTime t2 = IntToDate(pDate2);
    pYear = pMonth = pDay = 0;
    if (t1 == t2)
        return;
    const QDate later = dayOf(qMax(t1, t2));
    const QDate earlier = dayOf(qMin(t1, t2));
    int y1 = later.year(), m1 = later.month(), d1 = later.day();
    const int y2 = earlier.year(), m2 = earlier.month(), d2 = earlier.day();
    // Borrowing can cross a year: from 20251220 to 20260105, day 5 becomes 36 and January becomes
    // December 2025, giving 16 days, 0 months and 0 years. The order of the arguments does not
    // matter.
    if (d1 < d2) {
        d1 += QDate(y1, m1, 1).daysInMonth();
        if (--m1 == 0) {
            m1 = 12;
            --y1;
        }
    }
    pDay = d1 - d2;
    if (m1 < m2) {
        m1 += 12;
        --y1;
    }
    pMonth = m1 - m2;
    pYear = y1 - y2;
}
