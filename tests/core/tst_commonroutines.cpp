// Routines of the shared records unit: keywords, formatters, temporary files, criteria.
#include <QtTest>

#include "core/commonroutines.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/paths.h"

// Checks text, date and file helpers against fixed results, some of them as tables where each row
// is one input and its answer. The tests share two things: a temporary home folder, put in place
// before the first test and deleted with this object, and the program language, which is global
// and goes back to English after each test. The file tests create what they need, call the helper,
// then look at what is left on disk.
class TestCommonRoutines : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        // Set before initProgPaths(), so that it is in place when the paths are worked out.
        qputenv("TARVANE_HOME", m_home.path().toLocal8Bit());
        initProgPaths();
    }
    // QtTest runs this after each test function and data row, even one that stopped at a failed
    // check, so the switch to Arabic in formatters() and columnTitles() cannot leak into the next
    // test.
    void cleanup() { setProgramLanguage(English); }

    void adjustKeyword_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("blanks and hamza alef") << "  أحمد  " << "احمد";
        // The blank between the words goes too, so two words become one keyword.
        QTest::newRow("madda and lower hamza") << "آمال إيمان" << "امالايمان";
        QTest::newRow("teh marbuta") << "مدرسة" << "مدرسه";
        QTest::newRow("tatweel") << "كـتـاب" << "كتاب";
        QTest::newRow("punctuation") << "A-1 b" << "A1b";
        QTest::newRow("unchanged") << "ملف2024abc" << "ملف2024abc";
        // U+00D7 is neither a letter nor a digit, yet it stays, while the hyphen above goes.
        QTest::newRow("multiplication sign") << "3×4" << "3×4";
        QTest::newRow("diacritics dropped") << "مُحَمَّد" << "محمد";
        QTest::newRow("non-ascii digits dropped") << "١٢x" << "x";
        QTest::newRow("blank") << " \t " << "";
    }
    void adjustKeyword()
    {
        QFETCH(QString, in);
        QTEST(AdjustKeyword(in), "out");
    }

    void fileSizes_data()
    {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("text");
        // Each led by a left-to-right mark, so right-to-left lines keep "0 KB" in its order.
        QTest::newRow("1024 is not above") << 1024.0 << "\u200E1 KB";
        QTest::newRow("1536 rounds half to even") << 1536.0 << "\u200E2 KB";
        // 2560 / 1024 = 2.5 goes down to 2, where rounding halves up would give 3. The row before
        // cannot tell the two rules apart: 1.5 gives 2 under both.
        QTest::newRow("2560 rounds half to even") << 2560.0 << "\u200E2 KB";
        QTest::newRow("zero") << 0.0 << "\u200E0 KB";
        // 10 / 1024 would round to 0; a small file that is not empty shows as 1 KB instead.
        QTest::newRow("small") << 10.0 << "\u200E1 KB";
        // 5000000 / 1048576 is about 4.77, rounded to 5.
        QTest::newRow("5 MB") << 5000000.0 << "\u200E5 MB";
    }
    void fileSizes()
    {
        QFETCH(double, bytes);
        QTEST(FileSizeToString(bytes), "text");
    }

    void sizeTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("kb");
        QTest::newRow("MB") << "3 MB" << 3072.0;
        QTest::newRow("KB") << "12 KB" << 12.0;
        // The unit is matched by case, and text that is not understood gives 0 rather than an
        // error.
        QTest::newRow("lower-case") << "12 kb" << 0.0;
        // What FileSizeToString writes reads back, thousands separators and all.
        QTest::newRow("grouped KB") << FileSizeToString(1000.0 * 1024) << 1000.0;
        // The answer is in KB whatever the unit in the text: 2048 MB is 2097152 KB. In bytes it is
        // 2^31, one more than a signed 32-bit integer holds.
        QTest::newRow("grouped MB") << FileSizeToString(2048.0 * 1048576) << 2048.0 * 1024;
        QTest::newRow("no number") << "KB" << 0.0;
        QTest::newRow("marked number") << "\u200E7 KB" << 7.0;
    }
    void sizeTexts()
    {
        QFETCH(QString, text);
        QTEST(StringToFileSize(text), "kb");
    }

    void formatters()
    {
        // The number is hours and minutes written together, so 905 is 09:05; as a count of minutes
        // it would be 15:05.
        QCOMPARE(Time2String(905), QStringLiteral("09:05"));
        QCOMPARE(intDateTostr(20240305), QStringLiteral("05/03/2024"));
        QCOMPARE(DateToString(20240305), QStringLiteral("05-03-2024"));
        const QString ltr = FormatIntDatetostring(20240305);
        QVERIFY(ltr.startsWith(QLatin1String("05")) && ltr.endsWith(QLatin1String("2024")));
        setProgramLanguage(Arabic);
        QVERIFY(FormatIntDatetostring(20240305).startsWith(QLatin1String("2024")));
        // The whole part moves by two days and the fraction is kept.
        QCOMPARE(IncDay_(10.5, 2), 12.5);
    }

    void isInteger_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("integer");
        QTest::newRow("5") << "5" << true;
        QTest::newRow("-5") << "-5" << true;
        // A number counts in its plain form alone: a leading zero, a plus sign or a blank rules it
        // out, and so does a value beyond 32 bits.
        QTest::newRow("007") << "007" << false;
        QTest::newRow("+5") << "+5" << false;
        QTest::newRow("leading blank") << " 5" << false;
        QTest::newRow("too big") << "99999999999" << false;
    }
    void isInteger()
    {
        QFETCH(QString, text);
        QTEST(IsInteger(text), "integer");
    }

    void criteria()
    {
        QString where;
        AddTo(QStringLiteral("  "), where, true);
        QVERIFY(where.isEmpty());
        AddTo(QStringLiteral("a=1"), where, true);
        // The flag picks the word put before the new criterion: false gives Or, true gives And.
        // The first criterion has nothing to join, so its flag leaves no trace in the result.
        AddTo(QStringLiteral("b=2"), where, false);
        AddTo(QStringLiteral("c=3"), where, true);
        QCOMPARE(where, QStringLiteral("(a=1) Or (b=2) And (c=3)"));
        QString list;
        AddToSp_Delim(QStringLiteral("x"), list, QStringLiteral(","));
        // An empty item brings no delimiter either: the list is x,y and not x,,y.
        AddToSp_Delim(QString(), list, QStringLiteral(","));
        AddToSp_Delim(QStringLiteral("y"), list, QStringLiteral(","));
        QCOMPARE(list, QStringLiteral("x,y"));
        QCOMPARE(FindInTStringList({"a", "B"}, QStringLiteral("b")), -1);
        QCOMPARE(FindInTStringList({"a", "B"}, QStringLiteral("B")), 1);
        QCOMPARE(AsStringF_(QVariant()), QStringLiteral("0"));
        QCOMPARE(AsStringF_(QVariant(QString())), QStringLiteral("0"));
        QCOMPARE(AsStringF_(QVariant(false)), QStringLiteral("FALSE"));
    }

    void tempFiles()
    {
        const QString bare = GetTempFileName(QStringLiteral(".pdf"), false);
        // Without the path the extension is left out as well, although .pdf was passed.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(bare).hasMatch());
        const QString full = GetTempFileName(QStringLiteral(".pdf"), true);
        QVERIFY(full.startsWith(TempPath()) && full.endsWith(QLatin1String(".pdf")));
        QVERIFY(QDir(TempPath()).exists());
        QFile f(full);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        // A folder beside the file shows that clearing takes files and leaves folders.
        QVERIFY(QDir().mkpath(TempPath() + QStringLiteral("keep")));
        ClearTempFiles();
        QVERIFY(!QFile::exists(full));
        QVERIFY(QDir(TempPath() + QStringLiteral("keep")).exists());
    }

    void clearFolderRemovesLinksNotFolders()
    {
        // The link made below leads here; a clear that followed it would delete "kept".
        QTemporaryDir other;
        QFile kept(other.filePath(QStringLiteral("kept")));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();
        const QString folder = m_home.filePath(QStringLiteral("clear"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
        QFile file(folder + QStringLiteral("/a.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QFile::link(other.path(), folder + QStringLiteral("/link")));
        ClearFolderFiles(folder);
        // With QDir::System the list also holds links whose target is missing, so a leftover link
        // cannot hide.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList{"sub"});
        QVERIFY(QFile::exists(other.filePath(QStringLiteral("kept"))));
    }

    void copyFileToStream()
    {
        const QString name = m_home.filePath(QStringLiteral("s.bin"));
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("abc");
        f.close();
        auto buffer = CopyFileToStreamString(name);
        QCOMPARE(buffer->data(), QByteArray("abc"));
        // The buffer is left at its end, so a caller that wants to read it has to seek to 0 first.
        QCOMPARE(buffer->pos(), qint64(3));
        QVERIFY_THROWS_EXCEPTION(AppError, CopyFileToStreamString(m_home.filePath(QStringLiteral("none"))));
    }

    void columnTitles()
    {
        // Parallel lists: the same index in each of them makes one column.
        TTreatmentColums t{{"0", "0"}, {"Name", "Date"}, {"الاسم", "التاريخ"}, {"Name", "Date"}};
        int index = -1;
        QCOMPARE(GetItem_Title(t, QStringLiteral("DATE"), index), QStringLiteral("Date"));
        QCOMPARE(index, 1);
        // Called with -1, index came back as the position of the column. Called with 7, that
        // number is stored as text in the FieldListId of the column found.
        index = 7;
        setProgramLanguage(Arabic);
        QCOMPARE(GetItem_Title(t, QStringLiteral("name"), index), QStringLiteral("الاسم"));
        QCOMPARE(t.FieldListId[0], QStringLiteral("7"));
        QCOMPARE(GetItem_Title(t, QStringLiteral("Other"), index), QStringLiteral("Other"));
        TTreatmentColums copy;
        CopyItem_Title(t, copy, 1);
        QCOMPARE(copy.FieldName, QStringList{"Date"});
        QCOMPARE(copy.Name_A, QStringList{"التاريخ"});
    }
};

QTEST_GUILESS_MAIN(TestCommonRoutines)
#include "tst_commonroutines.moc"
