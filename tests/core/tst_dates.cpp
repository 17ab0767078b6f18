// Integer dates and times in both calendars.
#include <QtTest>

#include "core/dates.h"

// Checks dates held as yyyymmdd integers, such as 20240310, in both calendars, along with month
// lengths, differences, arithmetic, texts and floating-point date values. Most checks come in
// pairs: a slot ending in _data fills a table, and QtTest runs the slot of the same name once for
// each row. The class has no members, so a slot takes nothing over from the one before it.
class TestDates : public QObject
{
    Q_OBJECT
private slots:
    void convert_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        // The value alone picks the direction: 20240310 gives the Hijri date, and the next row
        // feeds 14450901 through the same function to get back.
        QTest::newRow("ramadan 1445") << 20240310 << 14450901;
        QTest::newRow("back") << 14450901 << 20240310;
        QTest::newRow("shawwal 1445") << 20240409 << 14451001;
        QTest::newRow("2000") << 20000101 << 14200925;
        QTest::newRow("1970") << 19700101 << 13891023;
        QTest::newRow("first hijri year") << 13000101 << 18821111;
        QTest::newRow("last hijri year") << 14991230 << 20761126;
        // Shawwal 1445 has 29 days, so day 30 runs over into the first of the next month. The
        // expected value comes from ConvertDate itself, so this row checks that the two agree, not
        // a fixed date.
        QTest::newRow("day 30 of a 29-day month") << 14451030 << ConvertDate(14451101);
    }
    void convert()
    {
        QFETCH(int, from);
        QTEST(ConvertDate(from), "to");
    }

    // The loop runs from 1 March 1900 to 31 December 2075, as it stops when the year reaches 2076.
    void roundTripEveryDay()
    {
        // Every Gregorian day of 1900-2076 converts to a Hijri date and back to itself.
        for (QDate d(1900, 3, 1); d.year() < 2076; d = d.addDays(1)) {
            const int g = QDateToInt(d);
            const int h = ConvertDate(g);
            QVERIFY2(IsHijri(h) || d.year() < 1883, qPrintable(QString::number(g)));
            // Converting back also finds two days that share one Hijri date, since that date can
            // return to only one of them.
            QCOMPARE(ConvertDate(h), g);
        }
    }

    void daysInMonth_data()
    {
        QTest::addColumn<int>("date");
        QTest::addColumn<int>("days");
        QTest::newRow("ramadan 1445") << 14450901 << 30;
        QTest::newRow("shawwal 1445") << 14451001 << 29;
        // The day part plays no role: the first of February 2024 gives 29 and, in the next row,
        // the 15th of February 2023 gives 28.
        QTest::newRow("leap february") << 20240201 << 29;
        QTest::newRow("february") << 20230215 << 28;
        QTest::newRow("december") << 20231231 << 31;
    }
    void daysInMonth()
    {
        QFETCH(int, date);
        QTEST(GetDaysInMonth(date), "days");
    }

    void isDate_data()
    {
        QTest::addColumn<int>("date");
        QTest::addColumn<bool>("valid");
        QTest::newRow("month 13") << 20241331 << false;
        // IsDate accepts 31 February because it does not look at month lengths. IntToDate does,
        // and gives 0.0 for the same number in dateTimeValues.
        QTest::newRow("no month length check") << 20240231 << true;
        QTest::newRow("zero") << 0 << false;
        QTest::newRow("hijri") << 14450901 << true;
        QTest::newRow("year 1899") << 18991231 << false;
        QTest::newRow("day 0") << 20240100 << false;
    }
    void isDate()
    {
        QFETCH(int, date);
        QTEST(IsDate(date), "valid");
    }

    void dateDiff_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("years");
        QTest::addColumn<int>("months");
        QTest::addColumn<int>("days");
        // 5 - 20 is -15, and the 31 days of March, the later month, bring it to 16. Borrowing from
        // February 2024 would give 14.
        QTest::newRow("borrows the later month") << 20240220 << 20240305 << 0 << 0 << 16;
        QTest::newRow("order does not matter") << 20240305 << 20240220 << 0 << 0 << 16;
        QTest::newRow("equal") << 20240305 << 20240305 << 0 << 0 << 0;
        QTest::newRow("years and months") << 20200115 << 20240320 << 4 << 2 << 5;
        QTest::newRow("across new year") << 20231220 << 20240110 << 0 << 0 << 21;
        // The difference is taken in Gregorian dates: 10 March to 9 April 2024 is 9 - 10 = -1,
        // plus the 30 days of April, so 29 days and no month.
        QTest::newRow("hijri, borrows april (30)") << 14450901 << 14451001 << 0 << 0 << 29;
        QTest::newRow("invalid leaves outputs") << 20240305 << 20241305 << -1 << -1 << -1;
    }
    void dateDiff()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        // Starting at -1 shows whether DateDiff wrote anything, because an invalid date must leave
        // all three untouched.
        int y = -1, m = -1, d = -1;
        DateDiff(a, b, y, m, d);
        QTEST(y, "years");
        QTEST(m, "months");
        QTEST(d, "days");
    }

    void arithmetic_data()
    {
        QTest::addColumn<int>("kind");  // 0 days, 1 months, 2 years
        QTest::addColumn<int>("date");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("result");
        QTest::newRow("days forward") << 0 << 20240228 << 2 << 20240301;
        QTest::newRow("days back") << 0 << 20240301 << -1 << 20240229;
        QTest::newRow("hijri days") << 0 << 14450930 << 1 << 14451001;
        QTest::newRow("month end clamps") << 1 << 20240131 << 1 << 20240229;
        QTest::newRow("months back") << 1 << 20240315 << -3 << 20231215;
        // 14450901 is 10 March 2024, so a month later is 10 April. A Hijri month would end on
        // 14451001, which is 9 April.
        QTest::newRow("hijri month is gregorian") << 1 << 14450901 << 1 << ConvertDate(20240410);
        QTest::newRow("leap day plus a year") << 2 << 20240229 << 1 << 20250228;
        QTest::newRow("hijri year is gregorian") << 2 << 14450901 << 1 << ConvertDate(20250310);
    }
    void arithmetic()
    {
        QFETCH(int, kind);
        QFETCH(int, date);
        QFETCH(int, n);
        const int r = kind == 0 ? DaysInc(date, n) : kind == 1 ? MonthsInc(date, n) : YearsInc(date, n);
        QTEST(r, "result");
    }

    void timesAndTexts()
    {
        // Times are hhmm integers, and seconds are cut, not rounded: 14:35:59 still reads 1435.
        QCOMPARE(TimeToInt(IntToTime(1435) + 59.0 / 86400), 1435);
        QCOMPARE(TimeToInt(45000.0 + 14.0 / 24 + 35.0 / 1440 + 59.0 / 86400), 1435);
        QCOMPARE(IntToTime(2460), 0.0);
        QCOMPARE(IntToTime(2400), 0.0);
        QCOMPARE(TimeToInt(IntToTime(2359)), 2359);
        QCOMPARE(DateToString(20240310), QStringLiteral("10-03-2024"));
        QCOMPARE(AsDate(QStringLiteral("10/03/2024")), 20240310);
        // Without a year the year counts as 0, so day 1 and month 2 give 0 * 10000 + 2 * 100 + 1 =
        // 201.
        QCOMPARE(AsDate(QStringLiteral("1.2")), 201);
        QCOMPARE(DateEncode(2024, 3, 10), 20240310);
        int d = 20240310;
        SetDay(d, 1);
        QCOMPARE(d, 20240301);
        QCOMPARE(GetMonth(20240310), 3);
    }

    void dateTimeValues()
    {
        QCOMPARE(IntToDate(18991230), 0.0);
        // Days count from 30 December 1899 as 0, which makes 1 January 1900 day 2. An impossible
        // date gives 0.0 as well, so that result alone does not tell the two apart.
        QCOMPARE(IntToDate(19000101), 2.0);
        QCOMPARE(IntToDate(20240231), 0.0);
        QCOMPARE(DateToInt(IntToDate(20240310) + 0.75), 20240310);
        QCOMPARE(DateToInt(0), 0);
        QCOMPARE(DateToInt(-5), 0);
        // A value too large for a date gives 0, as zero and negative values do.
        QCOMPARE(DateToInt(1e9), 0);
        const QDateTime dt(QDate(2024, 3, 10), QTime(14, 35));
        QCOMPARE(QDateTimeFromDateTime(dateTimeFromQDateTime(dt)), dt);
    }
};

// The generated main needs no GUI. The moc file is included below because a class with Q_OBJECT is
// defined in this source file.
QTEST_GUILESS_MAIN(TestDates)
#include "tst_dates.moc"
