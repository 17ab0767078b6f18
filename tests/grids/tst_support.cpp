// The grids' small routines: title lines, dropped-file text, automatic widths, footer number
// texts and decimal input in comma locales.
#include <QtTest>

#include "ui/grids/gridsupport.h"

// Calls the grid helpers with fixed input and compares the answers with literal values. Qt Test
// pairs the slots by name: one ending in _data fills a table, and its partner then runs once per
// row, so the names in addColumn and QFETCH must agree. The number cases pass the locale as an
// argument, which keeps the machine's own settings out of the results. The cases share no state.
class TestGridSupport : public QObject
{
    Q_OBJECT
private slots:
    void titleLines_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("plain") << "Name" << QStringList{"Name"};
        QTest::newRow("semicolon") << "Due;date" << QStringList{"Due", "date"};
        QTest::newRow("bar") << "Due|date" << QStringList{"Due", "date"};
        // An empty piece in the middle stays as a line while the last row drops a leading one, so
        // the split cannot simply skip empty parts.
        QTest::newRow("two delimiters give an empty line") << "a;;b" << QStringList{"a", "", "b"};
        QTest::newRow("line feed") << "a\nb" << QStringList{"a", "b"};
        QTest::newRow("leading delimiter dropped") << ";a" << QStringList{"a"};
    }
    void titleLines()
    {
        QFETCH(QString, caption);
        QFETCH(QStringList, lines);
        QCOMPARE(splitTitleLines(caption), lines);
    }

    void droppedFiles()
    {
        QCOMPARE(joinDroppedFiles({"/tmp/a.pdf", "/tmp/b c.tif"}), QString("/tmp/a.pdf|/tmp/b c.tif"));
        const QString longPath = "/" + QString(300, u'x');
        QCOMPARE(joinDroppedFiles({longPath}).size(), 254);
    }

    void autoWidths()
    {
        // The total is shared by weight: 10 + 30 = 40, so the widths are 10 * 400 / 40 = 100 and
        // 30 * 400 / 40 = 300.
        QCOMPARE(autoColumnWidths({10, 30}, 400), QList<int>({100, 300}));
        // The product comes first and the quotient is truncated.
        QCOMPARE(autoColumnWidths({1, 2}, 100), QList<int>({33, 66}));
        // Without a floor at zero this would give 10 * -50 / 10 = -50.
        QCOMPARE(autoColumnWidths({10}, -50), QList<int>({0}));
    }

    void totals_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("grouped integer") << 2234.0 << "#,##0" << "en_US" << "2,234";
        QTest::newRow("grouped integer, comma locale") << 2234.0 << "#,##0" << "de_DE" << "2.234";
        QTest::newRow("no format") << 2234.0 << "" << "en_US" << "2234";
        // As a double the sum is 0.30000000000000004, so the text has to be rounded to come out as
        // 0.3.
        QTest::newRow("general float") << 0.1 + 0.2 << "" << "en_US" << "0.3";
        QTest::newRow("general float, comma locale") << 0.1 + 0.2 << "" << "de_DE" << "0,3";
        QTest::newRow("two decimals") << 1234.5 << "#,##0.00" << "en_US" << "1,234.50";
        QTest::newRow("optional decimals") << 12.0 << "0.##" << "en_US" << "12";
        QTest::newRow("negative") << -1234.5 << "#,##0.0" << "en_US" << "-1,234.5";
        QTest::newRow("literal suffix") << 7.0 << "0 \"SR\"" << "en_US" << "7 SR";
    }
    void totals()
    {
        QFETCH(double, total);
        QFETCH(QString, format);
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QCOMPARE(formatTotal(total, format, QLocale(locale)), text);
    }

    void decimalInput_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("comma decimal") << "de_DE" << "1,5" << "1.5";
        QTest::newRow("comma decimal with groups") << "de_DE" << "1.234,56" << "1234.56";
        // The point separates groups in de_DE, yet here it must count as the decimal sign;
        // dropping it as in the row above would give 15.
        QTest::newRow("point in a comma locale") << "de_DE" << "1.5" << "1.5";
        QTest::newRow("English groups") << "en_US" << "1,234.5" << "1234.5";
        // 18 significant digits are more than a double holds, so a conversion through one would
        // change the stored text.
        QTest::newRow("many digits kept") << "de_DE" << "12345678901234,5678" << "12345678901234.5678";
        QTest::newRow("not a number stays") << "de_DE" << "abc" << "abc";
        QTest::newRow("negative") << "de_DE" << "-0,25" << "-0.25";
    }
    void decimalInput()
    {
        QFETCH(QString, locale);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QCOMPARE(normalizeDecimalInput(typed, QLocale(locale)), stored);
    }
};

QTEST_GUILESS_MAIN(TestGridSupport)
#include "tst_support.moc"
