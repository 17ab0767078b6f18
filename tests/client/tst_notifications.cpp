// The printed serial of a new treatment and the zero padding of numbers: the layouts the
// numbering options allow, as a table.
#include "client/notifications.h"
#include "core/assignees.h"

#include <QtTest>

// Checks text only: padded numbers, composed serials and generated SQL conditions are compared as
// strings, and no query is run. QtTest calls each private slot as a test, except that a slot
// ending in _data first fills the table for the test of the same name, which then runs once per
// row. The two assignment tests have no table and build their input inline. Tests share no state,
// so their order does not matter.
class TestNotifications : public QObject
{
    Q_OBJECT
private slots:
    void curr2Str_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("text");
        // The width is a minimum: three digits at width 2 are not cut.
        QTest::newRow("longer than the width stays whole") << qint64(123) << 2 << "123";
        QTest::newRow("padded") << qint64(5) << 3 << "005";
        QTest::newRow("no width") << qint64(5) << 0 << "5";
        // 0x13 is 19, but its low four bits give 3, so 7 gets two zeros, not eighteen.
        QTest::newRow("width from the low four bits") << qint64(7) << 0x13 << "007";
    }
    void curr2Str()
    {
        // QFETCH finds a column by name, so the variable's name and type must match addColumn.
        QFETCH(qint64, value);
        QFETCH(int, digits);
        QFETCH(QString, text);
        QCOMPARE(Curr2Str(Currency::fromWhole(value), digits), text);
    }

    void serial_data()
    {
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QList<int>>("digits");
        QTest::addColumn<QString>("serial");
        // With custom off the width of 4 is ignored too: "12", not "0012".
        QTest::newRow("plain number") << false << QStringList{"Treatment_id", "0", "0"} << QList<int>{4, 0, 0} << "12";
        // A first or second part that prints is followed by a blank, and the separator precedes
        // parts two and three. The unused third part adds nothing, so the blank after the date
        // stays at the end.
        QTest::newRow("number and date") << true << QStringList{"Treatment_id", "Treatment_Date", "0"} << QList<int>{4, 0, 0}
                                         << "0012 /25-01-2014 ";
        QTest::newRow("first part unused: starts with the separator")
            << true << QStringList{"0", "Dept_id", "Treatment_id"} << QList<int>{0, 3, 2} << "/003 /12";
        // An unknown name drops its separator and blank as well, otherwise a second "/" would
        // show.
        QTest::newRow("unknown part adds nothing") << true << QStringList{"Treatment_id", "Colour", "Dept_id"}
                                                   << QList<int>{0, 0, 0} << "12 /3";
    }
    void serial()
    {
        QFETCH(bool, custom);
        QFETCH(QStringList, parts);
        QFETCH(QList<int>, digits);
        QFETCH(QString, serial);
        TSetupDataRec o;
        o.UseCustomSerial = custom;
        // Both lists are indexed 0 to 2, so every row needs three entries in each, even for unused
        // parts.
        o.TreatPart1 = parts[0];
        o.TreatPart2 = parts[1];
        o.TreatPart3 = parts[2];
        o.TreatPart1Digits = digits[0];
        o.TreatPart2Digits = digits[1];
        o.TreatPart3Digits = digits[2];
        o.TreatSerialSepartor = QStringLiteral("/");
        // The date goes in as a yyyymmdd number: 20140125 prints as 25-01-2014.
        QCOMPARE(composeTreatmentSerial(o, Currency::fromWhole(12), Currency::fromWhole(3), 20140125), serial);
    }

    void assignmentCriteriaKeepOnlyIds()
    {
        // Ids from stored lists end up in SQL text: anything but a number is dropped.
        const QString cri = GetTreatmentAssignedToUsersList(QStringLiteral("T"), QStringLiteral(" 15, x'); drop table a;--,,7"));
        // The pattern lets other ids, negative ones included, stand before 15, but 15 and 7 must
        // be adjacent and last.
        QVERIFY2(cri.contains(QRegularExpression(QStringLiteral("User_id IN \\((-?\\d+,)*15,7\\)"))), qPrintable(cri));
        QVERIFY(!cri.contains(QLatin1String("drop")));
        QVERIFY2(cri.trimmed().startsWith(QLatin1String("(EXISTS (SELECT 1 FROM Doc_Assignent_Users DAU WHERE "
                                                         "DAU.Assignment_Id = T.Current_Assignment_Id ")),
                 qPrintable(cri));
    }

    void assignmentTestJoinedForCounts()
    {
        // A count gets each of the tests joined in one IN (...), the rest of its text unchanged.
        const QString mine =
            assignmentNamesAnyOf(QStringLiteral("T.Current_Assignment_Id"), {2, 1}, QStringLiteral("DAA.Treatment_id > 0"));
        const QString theirs = GetTreatmentAssignedToUsersList(QStringLiteral("U"), QStringLiteral("9,12")).trimmed();
        // Each EXISTS tied to the outer row becomes an IN on that row's own column, so the aliases
        // T and U must survive, as must the id order 2,1.
        QCOMPARE(assignmentTestsJoined(QStringLiteral("(A=1) and ") + mine + QStringLiteral(" or ") + theirs),
                 QStringLiteral("(A=1) and (T.Current_Assignment_Id IN (SELECT DAU.Assignment_Id FROM Doc_Assignent_Users DAU "
                                "INNER JOIN Doc_Assignent DAA ON (DAA.Assignment_Id = DAU.Assignment_Id) WHERE DAU.User_id IN "
                                "(2,1) AND DAA.Treatment_id > 0)) or (U.Current_Assignment_Id IN (SELECT DAU.Assignment_Id FROM "
                                "Doc_Assignent_Users DAU INNER JOIN Doc_Assignent DAA ON (DAA.Assignment_Id = DAU.Assignment_Id) "
                                "WHERE DAU.User_id IN (9,12) AND DAA.Treatment_id > 0 AND DAA.Doc_ID = 0))"));
        // A condition with parentheses of its own stays in the form it came in.
        const QString own = assignmentNamesAnyOf(QStringLiteral("T.Id"), {5}, QStringLiteral("(DAA.Doc_ID = 0)"));
        QCOMPARE(assignmentTestsJoined(own), own);
    }
};

// Runs without a GUI application object, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestNotifications)
#include "tst_notifications.moc"
