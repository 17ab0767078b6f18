// The log file: margins, many threads writing at once, and lines that stay the program's own
// whatever text they carry and whoever floods it.
#include <QtTest>

#include "core/logfile.h"
#include "core/paths.h"

#include <thread>

// Checks what reaches the log file: indentation, whole lines from many threads, repeats folded
// into counts, limits on lines and file size, and text that must not pass for another line. Most
// tests write through LogAdd or AddToLog and then compare the file as read by lines(). The log
// keeps its repeat counts in memory between calls, so init flushes them and removes the files
// before every test. LogFlushRepeats(true) stands in for the end of the minute, so that no test
// has to wait for it.
class TestLogFile : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_home;

    // A logged-in session's lines.
    struct SessionSource final : LogSource
    {
        explicit SessionSource(QString name) : m_name(std::move(name)) {}
        // The origin is worked out from the name, so two sessions with different names count as
        // different sources.
        LogOrigin logOrigin() const override { return {m_name, false}; }
        QString m_name;
    };

    // Gives the lines of the current log file without the files moved aside. A file that cannot be
    // opened gives an empty list, the same as an empty log.
    QStringList lines()
    {
        QFile f(LogFilename());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray data = f.readAll();
        // Only CR LF ends a line here, so a lone LF left inside a line would show up in the
        // comparison. The CR LF at the end of the file yields one empty entry, which is dropped.
        QStringList out = QString::fromUtf8(data).split(QStringLiteral("\r\n"));
        if (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }

    // n in letters (a, b, ... z, ba, ...): lines that differ by more than their numbers.
    static QString letters(int n)
    {
        QString s;
        // The loop body runs at least once, so 0 gives "a". For 26 it first puts down "a" and then
        // "b" in front of it, giving "ba". Different numbers therefore never give the same
        // letters.
        do {
            s.prepend(QChar(u'a' + n % 26));
            n /= 26;
        } while (n > 0);
        return s;
    }

private slots:
    void initTestCase()
    {
        qputenv("TARVANE_HOME", m_home.path().toLocal8Bit());
        initProgPaths();
    }
    void init()
    {
        // This must come before the files are removed, because flushing can itself write count
        // lines.
        LogFlushRepeats(true); // no count of an earlier test's lines
        QFile::remove(LogFilename());
        // Up to four earlier files are kept, so removing .1 to .5 clears them and one more.
        for (int g = 1; g <= 5; ++g)
            QFile::remove(LogFilename() + QStringLiteral(".%1").arg(g));
    }

    // LogStart writes its text and then moves the margin of later LogAdd lines by 4 spaces. With
    // an empty text it writes nothing and only moves the margin. AddToLog ignores the margin,
    // which is why "exact" stands at the left edge.
    void margins()
    {
        LogStart(QStringLiteral("TDM.ServerConnect"));
        LogAdd(QStringLiteral("inner"));
        LogStart(QString());
        AddToLog(QStringLiteral("exact"));
        LogAdd(QStringLiteral("deeper ملف"));
        LogEnd();
        LogEnd();
        // Two LogStart calls are met by four LogEnd calls. The margin stops at 0 and does not go
        // below it, so "back" is written without spaces.
        LogEnd();
        LogEnd();
        QCOMPARE(CurLogMargin(), 0);
        LogAdd(QStringLiteral("back"));
        QCOMPARE(lines(), (QStringList{"TDM.ServerConnect", "    inner", "exact", "        deeper ملف", "back"}));
    }

    void threadsNeverInterleave()
    {
        constexpr int kThreads = 8;
        constexpr int kLines = 300;
        const QString payload(200, QLatin1Char('x'));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // payload can be captured by reference because the threads are joined before it goes
            // out of scope. t changes with the loop and has to be copied.
            threads.emplace_back([t, &payload] {
                LogStart(QStringLiteral("T") + letters(t));
                // The lines are told apart by letters because lines that differ only in their
                // numbers would be folded into a count, and the totals below would not add up.
                for (int i = 0; i < kLines; ++i)
                    LogAdd(letters(t) + u':' + letters(i) + u':' + payload);
                LogEnd();
            });
        }
        for (auto &th : threads)
            th.join();
        const QStringList all = lines();
        // Each of the 8 threads writes 300 lines and the one from LogStart, so 8 * 301 = 2408.
        QCOMPARE(all.size(), kThreads * (kLines + 1));
        // A thread's margin is its own: every payload line has exactly the 4 spaces of its LogStart.
        int payloadLines = 0;
        for (const QString &l : all) {
            // Only the LogStart lines begin with a capital T; the others begin with spaces.
            if (l.startsWith(QLatin1Char('T')))
                continue;
            // The pattern covers the whole line, so a piece of another thread's line or a margin
            // of 8 would fail it.
            QVERIFY2(QRegularExpression(QStringLiteral("^    [a-z]+:[a-z]+:x{200}$")).match(l).hasMatch(), qPrintable(l));
            ++payloadLines;
        }
        QCOMPARE(payloadLines, kThreads * kLines);
    }

    void repeatedLinesAreCounted()
    {
        // An outage: every call fails with the same lines (the server's own stamped by second).
        for (int i = 0; i < 500; ++i) {
            LogAdd(QStringLiteral("ERROR: open on PostgreSQL archive\r\nConnection refused"));
            // The seconds run from 00 to 59 again and again. The stamp at the start must not count
            // when lines are compared, or these would be 60 different lines.
            AddToLog(QStringLiteral("2026-12-16 04:44:%1 [server] warning: session 2: TdocAdmin.DocAddNew failed: down")
                         .arg(i % 60, 2, 10, QLatin1Char('0')));
        }
        LogAdd(QStringLiteral("other"));
        LogStart(QString());
        LogAdd(QStringLiteral("other")); // another margin, another line
        LogEnd();
        // A text's line break goes on in a marked line of its own.
        QCOMPARE(lines(), (QStringList{"ERROR: open on PostgreSQL archive", "| Connection refused",
                                       "2026-12-16 04:44:00 [server] warning: session 2: TdocAdmin.DocAddNew failed: down",
                                       "other", "    other"}));
        // The counts follow once the minute has passed (here: at the program's end), and the
        // line is written at once again afterwards.
        LogFlushRepeats(true);
        // After the flush the same text is new again and is written at once, not counted.
        LogAdd(QStringLiteral("other"));
        const QStringList all = lines();
        // Five lines from before the flush, three lines of counts and the last "other" make 9. The
        // error text takes two of the three, as it has two lines.
        QCOMPARE(all.size(), 9);
        // Each count line carries the time it was written, whether or not its line had one.
        const QString stamp = QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ");
        // A text of two lines is counted as a whole: the new time stands before its first line and
        // the count after its last, so this line ends without a count.
        QCOMPARE(all.filter(QRegularExpression(stamp + QStringLiteral("ERROR: open on PostgreSQL archive$"))).size(), 1);
        QVERIFY(all.contains(QStringLiteral("| Connection refused (repeated 499 more times within a minute)")));
        // The old stamp is replaced, not kept behind the new one: [server] follows the time
        // directly.
        QCOMPARE(all.filter(QRegularExpression(stamp + QStringLiteral("\\[server\\] warning: session 2: TdocAdmin.DocAddNew failed: "
                                                                      "down \\(repeated 499 more times within a minute\\)$")))
                     .size(),
                 1);
        QCOMPARE(all.last(), QStringLiteral("other"));
        // The comparison is of whole lines, so the indented "other" is not among the two.
        QCOMPARE(all.count(QStringLiteral("other")), 2);
    }

    void linesDifferingOnlyInTheirNumbersAreCounted()
    {
        // A flood of refused logins while the database is down: each line names its session.
        for (int i = 0; i < 1000; ++i)
            AddToLog(QStringLiteral("2026-12-16 04:44:%1 [server] warning: session %2: TUserSecurity.Login_User failed: "
                                    "The archive database cannot be reached; please try again later.")
                         .arg(i % 60, 2, 10, QLatin1Char('0'))
                         .arg(100 + i));
        // The text is written twice unchanged, so it is an exact repeat and gets the "repeated"
        // wording, unlike lines whose numbers differ.
        LogAdd(QStringLiteral("Late redirection: 3 treatment(s) reassigned."));
        LogAdd(QStringLiteral("Late redirection: 3 treatment(s) reassigned.")); // as it was
        LogFlushRepeats(true);
        const QStringList all = lines();
        // Five session lines, one treatment line and one count for each of the two kinds make 8.
        QCOMPARE(all.size(), 5 + 1 + 1 + 1);
        // The first five lines that differ only in their numbers are written in full, sessions 100
        // to 104. The other 995 are held back.
        for (int i = 0; i < 5; ++i)
            QVERIFY2(all.at(i).contains(QStringLiteral(" session %1: ").arg(100 + i)), qPrintable(all.at(i)));
        const QString stamp = QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ");
        // The count line shows the last line held back: 100 + 999 is session 1099.
        QCOMPARE(all.filter(QRegularExpression(stamp + QStringLiteral("\\[server\\] warning: session 1099: .* later\\. \\(the last of 995 "
                                                                      "more lines within a minute that differ from the lines above "
                                                                      "only in their numbers\\)$")))
                     .size(),
                 1);
        QCOMPARE(all.filter(QRegularExpression(stamp + QStringLiteral("Late redirection: 3 treatment\\(s\\) reassigned\\. "
                                                                      "\\(repeated 1 more time within a minute\\)$")))
                     .size(),
                 1);
    }

    void logStaysBoundedUnderAnyFlood()
    {
        // Lines that differ in their words, not only their numbers: none is held back, and the
        // file is moved aside at its size, the ones moved before kept up to four.
        constexpr qint64 kLimit = 8 * 1024 * 1024;
        const QString payload(180, QLatin1Char('x'));
        AddToLog(QStringLiteral("the first line"));
        qint64 written = 0;
        int n = 0;
        // Writing two and a half times the limit, about 20 MiB, moves the file aside twice and
        // leaves a third one partly filled.
        for (; written < 5 * kLimit / 2; ++n) {
            const QString line = letters(n) + u' ' + payload;
            AddToLog(line);
            // The 2 is for CR LF. The line is plain ASCII, so its characters and bytes are equal
            // in number.
            written += line.size() + 2;
        }
        const QFileInfo current(LogFilename()), aside(LogFilename() + QStringLiteral(".1"));
        // A file is moved only once it has reached the limit, so it can pass it by the line that
        // got it there. The 256 bytes leave room for one such line.
        QVERIFY2(current.size() <= kLimit + 256, qPrintable(QString::number(current.size())));
        QVERIFY2(aside.size() <= kLimit + 256 && aside.size() >= kLimit, qPrintable(QString::number(aside.size())));
        const QStringList all = lines();
        QVERIFY(all.first().endsWith(QStringLiteral("The log reached 8 MiB; its earlier lines are in ") + aside.fileName()));
        // n was raised once more after the last line, so that line was made from n - 1.
        QCOMPARE(all.last(), letters(n - 1) + u' ' + payload);
        // Two moves later the first line is still there.
        QFile second(LogFilename() + QStringLiteral(".2"));
        // Each move shifts the earlier files up by one, so the oldest lines are now in .2, and .3
        // does not exist after only two moves.
        QVERIFY(second.open(QIODevice::ReadOnly));
        QVERIFY(second.readLine().startsWith("the first line"));
        QVERIFY(!QFile::exists(LogFilename() + QStringLiteral(".3")));
    }

    void textStaysInItsLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // CR LF counts as one break. The text after it looks like a line of the server, and the
        // mark in front shows that it belongs to the line above.
        QTest::newRow("CR LF") << QStringLiteral("unknown class a\r\n2026-12-16 04:44:00 [server] forged")
                               << QStringList{"unknown class a", "| 2026-12-16 04:44:00 [server] forged"};
        // LF and CR each break the line on their own, and the continuation keeps the margin before
        // its mark.
        QTest::newRow("LF and CR in a margin") << QStringLiteral("    a\nServer ready\rb")
                                               << QStringList{"    a", "    | Server ready", "    | b"};
        // Characters that could hide, reorder or split text in a viewer appear as their code
        // points. The literal is split after \x01 because the c that follows would be read as
        // another hex digit.
        QTest::newRow("controls, bidi override, line separator")
            << QStringLiteral("a\tb\x01" "c\u202Ed\u2028e\u0085f") << QStringList{"a<U+0009>b<U+0001>c<U+202E>d<U+2028>e<U+0085>f"};
        QTest::newRow("Arabic with marks as it is") << QStringLiteral("ملفُ ٣") << QStringList{"ملفُ ٣"};
    }
    void textStaysInItsLine()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        AddToLog(text);
        QCOMPARE(lines(), expected);
    }

    void outsideNamesAreShownAndCut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short") << QStringLiteral("TdocAdmin") << QStringLiteral("TdocAdmin");
        QTest::newRow("line break") << QStringLiteral("Evil\r\nX") << QStringLiteral("Evil<U+000D><U+000A>X");
        // 160 characters are shown, followed by the length of the whole name.
        QTest::newRow("8000 letters") << QString(8000, QLatin1Char('A')) << QString(160, QLatin1Char('A')) + QStringLiteral("... (8000 characters)");
        // The emoji takes two UTF-16 units, so a cut at 160 would fall between them. The cut moves
        // back to 159, and the full length is 159 + 2 + 1 = 162.
        QTest::newRow("a pair at the cut") << QString(159, QLatin1Char('a')) + QStringLiteral("😀b")
                                           << QString(159, QLatin1Char('a')) + QStringLiteral("... (162 characters)");
        // The limit applies to the text as shown: each escape is 8 characters long, so 20 of them
        // fill 160. The number in brackets still counts the original 100.
        QTest::newRow("escapes count") << QString(100, QChar(0x7)) << QStringLiteral("<U+0007>").repeated(20) + QStringLiteral("... (100 characters)");
    }
    void outsideNamesAreShownAndCut()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(outsideLogText(name), shown);
    }

    void auditShowsMarksOnRequest()
    {
        const QString typed = QStringLiteral("أحمـد\u064E\u200B");
        // With true, the Arabic stretching character and vowel mark are shown as code points too.
        // Without it only the zero-width space is, since the other two belong to ordinary Arabic
        // text.
        QCOMPARE(visibleLogText(typed, true), QStringLiteral("أحم<U+0640>د<U+064E><U+200B>"));
        QCOMPARE(visibleLogText(typed), QStringLiteral("أحمـد\u064E<U+200B>"));
    }

    void longLinesAreCut()
    {
        AddToLog(QString(1 << 20, QLatin1Char('x')));
        {
            const PeerLogSource peer(QStringLiteral("10.1.1.1"));
            // The scope holds the address of peer, so peer is declared first and outlives it.
            // Within the scope a line is cut at 1024 characters, while the program's own line
            // above gets 8192.
            LogSourceScope scope(&peer);
            AddToLog(QString(2000, QLatin1Char('y')));
        }
        QCOMPARE(lines(), (QStringList{QString(8192, QLatin1Char('x')) + QStringLiteral("... (1048576 characters)"),
                                       QString(1024, QLatin1Char('y')) + QStringLiteral("... (2000 characters)")}));
    }

    void linesFoldOnlyWithinTheirSource()
    {
        // Five refusals of one user, then another's in the same minute: the other's is written.
        const auto refusal = [](int session, int doc) {
            return QStringLiteral("2026-12-16 04:44:00 [server] warning: session %1: TdocAdmin.DocDelete failed: document %2 "
                                  "may not be deleted")
                .arg(session)
                .arg(doc);
        };
        const SessionSource attacker(QStringLiteral("session 7")), other(QStringLiteral("session 8"));
        {
            LogSourceScope scope(&attacker);
            // Eight lines that differ only in their numbers: five are written and three held back
            // for the count.
            for (int doc = 1; doc <= 8; ++doc)
                AddToLog(refusal(7, doc));
        }
        {
            LogSourceScope scope(&other);
            AddToLog(refusal(8, 99));
        }
        const QStringList all = lines();
        // Five lines of the first session and one of the second. If the sessions shared a count,
        // the last line would be missing.
        QCOMPARE(all.size(), 6);
        QCOMPARE(all.last(), refusal(8, 99));
    }

    void linesBeforeALoginAreLimitedPerAddress()
    {
        // 400 addresses, 25 different lines each: 20 of an address at most, 300 of all of them,
        // the rest counted, per address for the first 256, together for the others.
        for (int a = 0; a < 400; ++a) {
            const QString address = QStringLiteral("10.0.%1.%2").arg(a / 256).arg(a % 256);
            const PeerLogSource peer(address);
            LogSourceScope scope(&peer);
            // Letters make the 25 lines differ in more than numbers, so what holds them back here
            // is the limit for the address and not the folding of repeats.
            for (int i = 0; i < 25; ++i)
                AddToLog(QStringLiteral("HTTP %1: 404 unknown class %2").arg(address, letters(i)));
        }
        LogAdd(QStringLiteral("Server status: running")); // the program's own lines are not limited
        // The first 15 addresses write 20 lines each, which uses up the 300. The one line more is
        // the program's own.
        QCOMPARE(lines().size(), 300 + 1);
        LogFlushRepeats(true);
        const QStringList all = lines();
        const QString stamp = QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ");
        const QStringList counts = all.filter(QRegularExpression(stamp + QStringLiteral(".* before a login within a minute not written$")));
        // One count for each of the first 256 addresses and one for the rest together.
        QCOMPARE(counts.size(), 257);
        QCOMPARE(all.size(), 300 + 1 + 257);
        QVERIFY(counts.filter(QRegularExpression(stamp + QStringLiteral("5 more lines of 10\\.0\\.0\\.0 before"))).size() == 1);
        QVERIFY(counts.filter(QRegularExpression(stamp + QStringLiteral("25 more lines of 10\\.0\\.0\\.15 before"))).size() == 1);
        QVERIFY(counts.filter(QRegularExpression(stamp + QStringLiteral("3600 more lines of other addresses before"))).size() == 1);
        // A new minute: the address writes again.
        const PeerLogSource peer(QStringLiteral("10.0.0.0"));
        LogSourceScope scope(&peer);
        // The flush has ended the minute, so both the limit of this address and that of all
        // addresses start again.
        AddToLog(QStringLiteral("HTTP 10.0.0.0: 404 unknown class again"));
        QCOMPARE(lines().last(), QStringLiteral("HTTP 10.0.0.0: 404 unknown class again"));
    }

    void unwritableLogNeverFailsTheCaller()
    {
        initProgPaths();
        // The folder is not created, so the log file cannot be opened. Both calls below have to
        // return normally all the same.
        qputenv("TARVANE_HOME", m_home.filePath(QStringLiteral("missing/folder")).toLocal8Bit());
        initProgPaths();
        LogAdd(QStringLiteral("lost"));
        AddToLog(QStringLiteral("lost"));
        QVERIFY(!QFile::exists(LogFilename()));
        // The home folder is set back so that later code does not go on using the missing path.
        qputenv("TARVANE_HOME", m_home.path().toLocal8Bit());
        initProgPaths();
    }
};

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_logfile.moc"
