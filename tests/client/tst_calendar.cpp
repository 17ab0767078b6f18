// The date picker: the first column of a month in both calendars, switching calendars, typed
// fields, the OK result and Select_Date's start and conversion.
#include "client/commonclient.h"
#include "client/formcalendar.h"
#include "clienttesthooks.h"
#include "core/dates.h"
#include "core/language.h"
#include "ui/tx11form.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

// Each test builds its own TTFormCalendar, sets the public fields and calls FxBeforeOpen before it
// looks at the grid. Dates are yyyymmdd integers in whichever calendar is active, so 14450915 and
// 20240611 share one field, CurDate.
class TestCalendar : public QObject
{
    Q_OBJECT

    static void type(QLineEdit *e, const QString &text)
    {
        // The field is emptied first because key clicks add to the text already there. Real key
        // events are sent, since setText would not count as editing by the user.
        e->clear();
        e->setFocus();
        QTest::keyClicks(e, text);
    }

private slots:
    void initTestCase() { initUiLibrary(); }

    void firstColumn_data()
    {
        QTest::addColumn<int>("date");
        QTest::addColumn<bool>("hijri");
        // Columns run from Saturday as 1 to Friday as 7. 1 January 2024 was a Monday, so the
        // January row expects 3; its day, the 15th, plays no part in the column.
        QTest::addColumn<int>("column");
        QTest::newRow("Gregorian month starting on Saturday") << 20240601 << false << 1;
        QTest::newRow("Gregorian month starting on Friday") << 20240301 << false << 7;
        QTest::newRow("Gregorian month starting on Monday") << 20240115 << false << 3;
        // In the arithmetic calendar 1 Ramadan 1445 is Sunday 10 March 2024.
        QTest::newRow("Hijri month") << 14450915 << true << 2;
    }

    void firstColumn()
    {
        QFETCH(int, date);
        QFETCH(bool, hijri);
        QFETCH(int, column);
        TTFormCalendar f;
        // The calendar flag goes in with the date, because 14450915 makes sense as a Hijri date
        // alone.
        f.CalendarHijri = hijri;
        f.CurDate = date;
        f.FxBeforeOpen();
        if (hijri)
            QCOMPARE(ConvertDate(14450901), 20240310);
        QCOMPARE(f.firstDayColumn(), column);
        QCOMPARE(f.W(1, column)->text(), QStringLiteral("1"));
        QVERIFY(f.W(1, column)->isEnabled());
        // The cell left of day 1 must be blank and disabled. A month that starts in column 1 has
        // no such cell.
        if (column > 1)
            QVERIFY(!f.W(1, column - 1)->isEnabled() && f.W(1, column - 1)->text().isEmpty());
        QCOMPARE(f.W(1, 1)->objectName(), QStringLiteral("W11"));
        QCOMPARE(f.W(6, 7)->objectName(), QStringLiteral("W67"));
    }

    void switchingCalendarsKeepsTheDay()
    {
        TTFormCalendar f;
        f.CurDate = 20240611;
        f.FxBeforeOpen();
        // The day is turned into its Hijri form and back again; a conversion that lost a day would
        // show up as something other than 20240611.
        f.rbHijri->setChecked(true);
        QVERIFY(f.CalendarHijri);
        QVERIFY(IsHijri(f.CurDate));
        f.rbGregorian->setChecked(true);
        QCOMPARE(f.CurDate, 20240611);
        f.monthStep(1);
        QCOMPARE(f.CurDate, 20240711);
        f.yearStep(-1);
        QCOMPARE(f.CurDate, 20230711);
    }

    void typedFields()
    {
        TTFormCalendar f;
        f.CurDate = 20240611;
        f.FxBeforeOpen();
        f.show();
        // A refused entry puts back the part of the current date, here the year 2024 and, further
        // down, month 6. Day 00 becomes 1 instead.
        type(f.edtYear, QStringLiteral("2050"));
        QCOMPARE(f.edtYear->text(), QStringLiteral("2024")); // outside 1911-2049
        type(f.edtDay, QStringLiteral("00"));
        QCOMPARE(f.edtDay->text(), QStringLiteral("1"));
        type(f.edtMonth, QStringLiteral("13"));
        QCOMPARE(f.edtMonth->text(), QStringLiteral("6"));
        type(f.edtDay, QStringLiteral("a2"));
        QCOMPARE(f.edtDay->text(), QStringLiteral("2")); // letters are ignored
        // Day 31 of a 30-day month ends on the month's last day, never on a date that does not exist.
        type(f.edtDay, QStringLiteral("31"));
        type(f.edtMonth, QStringLiteral("04"));
        f.btnOk->click();
        QCOMPARE(f.result(), int(QDialog::Accepted));
        QCOMPARE(f.CurDate, 20240430);
    }

    void dayClickAndDoubleClick()
    {
        TTFormCalendar f;
        f.CurDate = 20240601;
        f.FxBeforeOpen();
        f.show();
        f.W(3, 1)->click(); // Saturday of the third week: the 15th
        QCOMPARE(f.CurDate, 20240615);
        // June 2024 starts in column 1, so row 2 column 2 is 7 + 2 = 9. The double click both
        // picks the day and accepts the dialog.
        QTest::mouseDClick(f.W(2, 2), Qt::LeftButton);
        QCOMPARE(f.result(), int(QDialog::Accepted));
        QCOMPARE(f.CurDate, 20240609);
    }

    void selectDate()
    {
        DialogScript script;
        int startShown = 0;
        script.other = [&](QDialog *d) {
            auto *f = qobject_cast<TTFormCalendar *>(d);
            QVERIFY(f);
            startShown = f->CurDate;
            // The caller asked for Hijri, so the result must come back as today's Hijri date
            // although the dialog was left in Gregorian.
            f->rbGregorian->setChecked(true); // picked in the other calendar
            f->btnOk->click();
        };
        script.install();
        int date = 0;
        QVERIFY(Select_Date(date, true));
        QCOMPARE(startShown, ConvertDate(todayInt()));
        QCOMPARE(date, ConvertDate(todayInt()));
        // Cancelling returns false and leaves the caller's variable as it was.
        script.other = [](QDialog *d) { d->reject(); };
        int kept = 20200101;
        QVERIFY(!Select_Date(kept, false));
        QCOMPARE(kept, 20200101);
    }

    void arabicCaptions()
    {
        // The language is set before the form is built, which takes its captions and direction
        // from it, and is put back at the end because it outlives the form.
        SetApplicationLanguage(true);
        TTFormCalendar f;
        QCOMPARE(f.windowTitle(), QStringLiteral(" التقويم"));
        QCOMPARE(f.rbHijri->text(), QStringLiteral("هجري"));
        QCOMPARE(f.layoutDirection(), Qt::RightToLeft);
        SetApplicationLanguage(false);
    }
};

QTEST_MAIN(TestCalendar)
#include "tst_calendar.moc"
