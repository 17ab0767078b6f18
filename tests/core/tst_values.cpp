// Value and token routines, the language state and the error mechanism.
#include <QtTest>

#include "core/errors.h"
#include "core/language.h"
#include "core/values.h"

// Pins the results of the conversion and token helpers, then follows an error from the point where
// it is raised to where it is shown or recorded. Language, presenter and reporting mode are set
// through free functions and outlive a single test, so cleanup() puts them back after each one.
// Tests that expect a message either install a presenter that captures it or switch to Record and
// read the stored text afterwards. RaiseErrr is checked last, with the language and the recorded
// text working together.
class TestValues : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after every test function and data row, also after a failed one. It also
    // drops presenters that hold references to local variables of the finished test.
    void cleanup()
    {
        setProgramLanguage(English);
        setErrorPresenter({});
        setErrorReporting(ErrorReporting::Show);
        clearLastErrorText();
    }

    void biStrFollowsLanguage()
    {
        // No cleanup() has run before this first slot, so the comparison also relies on English
        // being the language at startup.
        QCOMPARE(BiStr(QStringLiteral("ع"), QStringLiteral("e")), QStringLiteral("e"));
        setProgramLanguage(Arabic);
        QVERIFY(isRightToLeft());
        QCOMPARE(BiMsg(QStringLiteral("ع"), QStringLiteral("e")), QStringLiteral("ع"));
        // Pins the numeric value, so reordering the enumeration fails here.
        QCOMPARE(int(Arabic), 0);
    }

    void getToken_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("tokens");
        QTest::newRow("simple") << "a|b|c" << QStringList{"a", "b", "c", "", ""};
        // The delimiter that ends a token stays in the source, and the next call skips one at the
        // front. "a||b" gives "a" and leaves "||b", then gives "" and leaves "|b", then gives "b".
        QTest::newRow("empty field") << "a||b" << QStringList{"a", "", "b", ""};
        // The skipped delimiter at the front means that an empty first field is not reported.
        QTest::newRow("leading bar") << "|x" << QStringList{"x", ""};
        QTest::newRow("empty") << "" << QStringList{""};
        QTest::newRow("arabic") << "ملف|ب" << QStringList{"ملف", "ب"};
    }
    void getToken()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, tokens);
        for (const QString &t : tokens)
            QCOMPARE(GetToken(source, TDelimiters("|")), t);
        // GetToken shortens the string passed to it, and nothing may remain after the last token.
        QVERIFY(source.isEmpty());
    }

    void tokenKinds()
    {
        QString s = QStringLiteral("12|x|tRuE|1");
        QCOMPARE(GetInteger(s, TDelimiters("|")), 12);
        // Text that is not a number reads as 0 and still uses up its token.
        QCOMPARE(GetInteger(s, TDelimiters("|")), 0);
        QCOMPARE(GetBoolean(s, TDelimiters("|")), true);
        // Only the word true counts here, in any letter case; "1" reads as false.
        QCOMPARE(GetBoolean(s, TDelimiters("|")), false);
        QString d = QStringLiteral("10/03-2024");
        // Any character of the set ends a token, so one string may mix separators: the slash ends
        // "10" and the hyphen ends "03".
        QCOMPARE(GetToken(d, TDelimiters("-./:\\")), QStringLiteral("10"));
        QCOMPARE(GetToken(d, TDelimiters("-./:\\")), QStringLiteral("03"));
    }

    void int2Str_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("text");
        QTest::newRow("pad") << qint64(7) << 2 << "07";
        QTest::newRow("exact") << qint64(2024) << 4 << "2024";
        QTest::newRow("never cut") << qint64(123) << 2 << "123";
        // The width is taken modulo 16: 19 becomes 3, so 5 is padded to "005".
        QTest::newRow("modulo 16") << qint64(5) << 19 << "005";
        // The value has 14 digits and does not fit in 32 bits; width 15, the largest the modulo
        // leaves, adds one zero.
        QTest::newRow("64-bit") << qint64(12345678901234) << 15 << "012345678901234";
    }
    void int2Str()
    {
        QFETCH(qint64, value);
        QFETCH(int, digits);
        QTEST(Int2Str(value, digits), "text");
    }

    void conversions()
    {
        QCOMPARE(AsString(QVariant(true)), QStringLiteral("TRUE"));
        QCOMPARE(AsString(QVariant(42)), QStringLiteral("42"));
        QVERIFY_THROWS_EXCEPTION(AppError, AsString(QVariant()));
        QCOMPARE(AsInteger(QStringLiteral("x")), 0);
        // A number too large for a 32-bit integer gives 0, just as text without digits does,
        // rather than a clipped value.
        QCOMPARE(AsInteger(QStringLiteral("99999999999")), 0);
        QCOMPARE(AsInteger(QStringLiteral("-5")), -5);
        QCOMPARE(AsFloat(QStringLiteral("2.5")), 2.5);
        QCOMPARE(AsFloat(QStringLiteral("abc")), 0.0);
        QVERIFY(IsEmpty(QStringLiteral(" \t\r\n")));
        QVERIFY(!IsEmpty(QStringLiteral(" a ")));
    }

    void replace()
    {
        QCOMPARE(Replace(QStringLiteral("aAa"), QStringLiteral("a"), QStringLiteral("b"), rfReplaceAll),
                 QStringLiteral("bAb"));
        // Without rfReplaceAll only the first match changes, and ignoring case makes that the
        // small a at the front.
        QCOMPARE(Replace(QStringLiteral("aAa"), QStringLiteral("A"), QStringLiteral("b"), rfIgnoreCase),
                 QStringLiteral("bAa"));
        // The pairs are applied one after another to the running result: "ab" becomes "bb", then
        // "cc". Replacing both at once would give "bc".
        QCOMPARE(Replace(QStringLiteral("ab"), QStringList{"a", "b"}, QStringList{"b", "c"}, rfReplaceAll),
                 QStringLiteral("cc"));
    }

    void replaceMismatchRaisesAndRecords()
    {
        QString shown;
        setErrorPresenter([&](const QString &msg, QObject *) { shown = msg; });
        // The message reaches the presenter before EAbort leaves the call, so a handler that
        // catches EAbort need not show it again.
        QVERIFY_THROWS_EXCEPTION(EAbort, Replace(QStringLiteral("ab"), QStringList{"a", "b"}, QStringList{"x"}, 0));
        QCOMPARE(shown, QStringLiteral("Replace: number of patterns doesn't match number of data elements."));
    }

    void serverRecordsInsteadOfShowing()
    {
        bool shown = false;
        setErrorPresenter([&](const QString &, QObject *) { shown = true; });
        setErrorReporting(ErrorReporting::Record);
        try {
            RaiseError(QStringLiteral("disk full"));
            QFAIL("no abort");
        } catch (const EAbort &e) {
            // The exception's own text stays generic; errorMessage() is what yields the actual
            // reason.
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Operation aborted"));
            QCOMPARE(errorMessage(e), QStringLiteral("disk full"));
        }
        QVERIFY(!shown);
        // Taking the text also clears it, while the errorMessage() call above left it in place.
        QCOMPARE(takeLastErrorText(), QStringLiteral("disk full"));
        QVERIFY(lastErrorText().isEmpty());
    }

    void failuresAreNeverEmptyTexts()
    {
        // Covers both a null string and one of blanks only; either is replaced by a general
        // sentence.
        for (const QString &empty : {QString(), QStringLiteral("  ")})
            QCOMPARE(errorMessage(AppError(empty)),
                     QStringLiteral("The action could not be completed; please tell the administrator."));
        QCOMPARE(errorMessage(AppError(QStringLiteral("disk full"))), QStringLiteral("disk full"));
    }

    void recordedTextIsPerThread()
    {
        setErrorReporting(ErrorReporting::Record);
        ShowError(QStringLiteral("main"));
        QString other;
        std::thread t([&] {
            ShowError(QStringLiteral("worker"));
            other = lastErrorText();
        });
        // Joining first makes it safe to read other, and proves the worker had finished recording
        // before the main thread's text is checked.
        t.join();
        QCOMPARE(other, QStringLiteral("worker"));
        QCOMPARE(lastErrorText(), QStringLiteral("main"));
    }

    void silentAbortTextIsNeverShown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shown");
        QTest::newRow("exact") << "Operation aborted" << false;
        // The comparison ignores case but needs the whole text, so the extra exclamation mark in
        // the next row makes the message visible.
        QTest::newRow("upper") << "OPERATION ABORTED" << false;
        QTest::newRow("other") << "Operation aborted!" << true;
    }
    void silentAbortTextIsNeverShown()
    {
        QFETCH(QString, text);
        int count = 0;
        setErrorPresenter([&](const QString &, QObject *) { ++count; });
        ShowError(text);
        QTEST(count == 1, "shown");
    }

    void handleErrorsGuard()
    {
        QStringList shown;
        setErrorPresenter([&](const QString &msg, QObject *) { shown << msg; });
        QVERIFY(HandleErrors([] {}));
        // EAbort makes the guard return false without a message, whereas the two exceptions below
        // are presented, in order.
        QVERIFY(!HandleErrors([] { throw EAbort(); }));
        QVERIFY(!HandleErrors([] { throw AppError(QStringLiteral("bad")); }));
        QVERIFY(!HandleErrors([] { throw std::runtime_error("std"); }));
        QCOMPARE(shown, (QStringList{"bad", "std"}));
    }

    void raiseErrrTranslates_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("raised");
        QTest::newRow("english") << int(English) << "Select directory" << "Select directory";
        QTest::newRow("arabic") << int(Arabic) << "Select directory" << "اختيار مجلد";
        // The added full stop prevents a match, so the text passes through untranslated.
        QTest::newRow("arabic, not in table") << int(Arabic) << "Select directory." << "Select directory.";
        QTest::newRow("arabic, no premission") << int(Arabic) << "You have no premission to do this task"
                                               << "ليس لديك الصلاحية لتنفيذ هذا الامر";
        // A server working in English names the missing right on a second line.
        const QString refused = QStringLiteral("ليس لديك الصلاحية لتنفيذ هذا الامر\n");
        QTest::newRow("arabic, administration right") << int(Arabic)
                                                      << "You have no premission to do this task\nMissing right: Edit permissions"
                                                      << refused + "الصلاحية الناقصة: تعديل الصلاحيات";
        // The second line is translated in pieces: label, area, action and folder, with the number
        // 12 carried over.
        QTest::newRow("arabic, right in a folder") << int(Arabic)
                                                   << "You have no premission to do this task\nMissing right: Treatments: Edit (folder 12)"
                                                   << refused + "الصلاحية الناقصة: المعاملات: تعديل (المجلد 12)";
        QTest::newRow("arabic, folders' own right") << int(Arabic)
                                                    << "You have no premission to do this task\nMissing right: Folders: Assign (folder 3)"
                                                    << refused + "الصلاحية الناقصة: المجلدات: توجيه وتحديد المستخدمين (المجلد 3)";
        QTest::newRow("arabic, setup options") << int(Arabic)
                                               << "You have no premission to do this task\nMissing right: Setup options: Edit"
                                               << refused + "الصلاحية الناقصة: اعدادات عامة: تعديل";
        // An unknown action leaves the whole second line in English, although the first line is
        // still translated.
        QTest::newRow("arabic, unknown right kept") << int(Arabic)
                                                    << "You have no premission to do this task\nMissing right: Folders: Fly"
                                                    << refused + "Missing right: Folders: Fly";
        QTest::newRow("english, lines kept") << int(English)
                                             << "You have no premission to do this task\nMissing right: Edit permissions"
                                             << "You have no premission to do this task\nMissing right: Edit permissions";
    }
    void raiseErrrTranslates()
    {
        QFETCH(int, language);
        QFETCH(QString, text);
        setProgramLanguage(TLanguage(language));
        setErrorReporting(ErrorReporting::Record);
        QVERIFY_THROWS_EXCEPTION(EAbort, RaiseErrr(text));
        // EAbort carries no details, so the translated message is read back from the record that
        // RaiseErrr left.
        QTEST(takeLastErrorText(), "raised");
    }
};

QTEST_GUILESS_MAIN(TestValues)
#include "tst_values.moc"
