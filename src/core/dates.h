// Integer dates (yyyymmdd, Gregorian or Hijri by the year alone: 1300-1499 is Hijri) and
// integer times (hhmm), with the arithmetic Gregorian/Hijri conversion both programs share.
// TDateTime is the day count the conversions go through: whole days since 30 December 1899,
// the fraction is the time of day.
#pragma once

#include <QDateTime>
#include <QString>

using TDateTime = double;

TDateTime dateTimeFromQDateTime(const QDateTime &value);  // local time
QDateTime QDateTimeFromDateTime(TDateTime value);
TDateTime nowDateTime();
int todayInt();  // today's Gregorian integer date

int DateEncode(int pYear, int pMonth, int pDay);
void DateDecode(int pDate, int &pYear, int &pMonth, int &pDay);
int GetMonth(int pDate);
int GetDay(int pDate);
void SetDay(int &pDate, int pDay);
int TimeEncode(int pHours, int pMinutes);

int TimeToInt(TDateTime pTime);      // hhmm of the time of day; 0 when it cannot be decoded
TDateTime IntToTime(int pTime);       // 0 for hours above 23 or minutes above 59
int DateToInt(TDateTime pDate);       // 0 for a value not above 0 or out of range
TDateTime IntToDate(int pDate);       // the Gregorian day; 0 when not a valid date
QDate intToQDate(int pDate);          // invalid QDate when not a valid Gregorian date
int QDateToInt(const QDate &date);    // 0 for an invalid date

QString DateToString(int pDate);      // "dd-mm-yyyy"
// How every screen shows a date, a time of day and a moment, in both languages: the day, month
// and year of DateToString ("16-12-2026"), the time as hh:mm. Empty for no date or an invalid one.
QString displayDate(int yyyymmdd);
QString displayDate(const QDate &date);
QString displayDateFormat();          // QDate's format of displayDate ("dd-MM-yyyy"), for date boxes
QString displayTime(const QTime &time);
QString displayDateTime(const QDateTime &moment);
int AsDate(const QString &pDate);     // day, month, year cut by - . / : or backslash
bool IsDate(int pDate);               // year 1900-2099 or 1300-1499, month 1-12, day 1-31
bool IsHijri(int pDate);              // year 1300-1499
int ConvertDate(int pDate);           // the same day in the other calendar
int GetDaysInMonth(int pDate);        // in the date's own calendar
int DaysInc(int pDate, int pNumberOfDays);
// A Hijri date moves by Gregorian months on its Gregorian equivalent, so its day may change.
int MonthsInc(int pDate, int PNumberOfMonths);
int YearsInc(int pDate, int PNumberOfYears);
// Distance in years, months and days; outputs untouched when either date fails IsDate.
// A borrowed month has the length of the later date's own month.
void DateDiff(int pDate1, int pDate2, int &pYear, int &pMonth, int &pDay);

void J2h(int &D, int &M, int &Y);     // Gregorian to Hijri, in place
void J2g(int &D, int &M, int &Y);     // Hijri to Gregorian, in place
