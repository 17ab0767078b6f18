// The log file: margins and many threads writing at once.
#include <QtTest>

#include "core/logfile.h"
#include "core/paths.h"

#include <thread>

class TestLogFile : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_home;

    QStringList lines()
    {
        QFile f(LogFilename());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray data = f.readAll();
        QStringList out = QString::fromUtf8(data).split(QStringLiteral("\r\n"));
        if (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }

    // n in letters (a, b, ... z, ba, ...): lines that differ by more than their numbers.
    static QString letters(int n)
    {
        QString s;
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
        LogFlushRepeats(true); // no count of an earlier test's lines
        QFile::remove(LogFilename());
        QFile::remove(LogFilename() + QStringLiteral(".1"));
    }

    void margins()
    {
        LogStart(QStringLiteral("TDM.ServerConnect"));
        LogAdd(QStringLiteral("inner"));
        LogStart(QString());
        AddToLog(QStringLiteral("exact"));
        LogAdd(QStringLiteral("deeper ملف"));
        LogEnd();
        LogEnd();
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
            threads.emplace_back([t, &payload] {
                LogStart(QStringLiteral("T") + letters(t));
                for (int i = 0; i < kLines; ++i)
                    LogAdd(letters(t) + u':' + letters(i) + u':' + payload);
                LogEnd();
            });
        }
        for (auto &th : threads)
            th.join();
        const QStringList all = lines();
        QCOMPARE(all.size(), kThreads * (kLines + 1));
        // A thread's margin is its own: every payload line has exactly the 4 spaces of its LogStart.
        int payloadLines = 0;
        for (const QString &l : all) {
            if (l.startsWith(QLatin1Char('T')))
                continue;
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
            AddToLog(QStringLiteral("2026-12-16 04:44:%1 [server] warning: session 2: TdocAdmin.DocAddNew failed: down")
                         .arg(i % 60, 2, 10, QLatin1Char('0')));
        }
        LogAdd(QStringLiteral("other"));
        LogStart(QString());
        LogAdd(QStringLiteral("other")); // another margin, another line
        LogEnd();
        QCOMPARE(lines(), (QStringList{"ERROR: open on PostgreSQL archive", "Connection refused",
                                       "2026-12-16 04:44:00 [server] warning: session 2: TdocAdmin.DocAddNew failed: down",
                                       "other", "    other"}));
        // The counts follow once the minute has passed (here: at the program's end), and the
        // line is written at once again afterwards.
        LogFlushRepeats(true);
        LogAdd(QStringLiteral("other"));
        const QStringList all = lines();
        QCOMPARE(all.size(), 9);
        // Each count line carries the time it was written, whether or not its line had one.
        const QString stamp = QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ");
        QCOMPARE(all.filter(QRegularExpression(stamp + QStringLiteral("ERROR: open on PostgreSQL archive$"))).size(), 1);
        QVERIFY(all.contains(QStringLiteral("Connection refused (repeated 499 more times within a minute)")));
        QCOMPARE(all.filter(QRegularExpression(stamp + QStringLiteral("\\[server\\] warning: session 2: TdocAdmin.DocAddNew failed: "
                                                                      "down \\(repeated 499 more times within a minute\\)$")))
                     .size(),
                 1);
        QCOMPARE(all.last(), QStringLiteral("other"));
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
        LogAdd(QStringLiteral("Late redirection: 3 treatment(s) reassigned."));
        LogAdd(QStringLiteral("Late redirection: 3 treatment(s) reassigned.")); // as it was
        LogFlushRepeats(true);
        const QStringList all = lines();
        QCOMPARE(all.size(), 5 + 1 + 1 + 1);
        for (int i = 0; i < 5; ++i)
            QVERIFY2(all.at(i).contains(QStringLiteral(" session %1: ").arg(100 + i)), qPrintable(all.at(i)));
        const QString stamp = QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ");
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
        // file is moved aside at its size, the one moved before given up.
        constexpr qint64 kLimit = 8 * 1024 * 1024;
        const QString payload(180, QLatin1Char('x'));
        qint64 written = 0;
        int n = 0;
        for (; written < 5 * kLimit / 2; ++n) {
            const QString line = letters(n) + u' ' + payload;
            AddToLog(line);
            written += line.size() + 2;
        }
        const QFileInfo current(LogFilename()), aside(LogFilename() + QStringLiteral(".1"));
        QVERIFY2(current.size() <= kLimit + 256, qPrintable(QString::number(current.size())));
        QVERIFY2(aside.size() <= kLimit + 256 && aside.size() >= kLimit, qPrintable(QString::number(aside.size())));
        const QStringList all = lines();
        QVERIFY(all.first().endsWith(QStringLiteral("The log reached 8 MiB; its earlier lines are in ") + aside.fileName()));
        QCOMPARE(all.last(), letters(n - 1) + u' ' + payload);
    }

    void unwritableLogNeverFailsTheCaller()
    {
        initProgPaths();
        qputenv("TARVANE_HOME", m_home.filePath(QStringLiteral("missing/folder")).toLocal8Bit());
        initProgPaths();
        LogAdd(QStringLiteral("lost"));
        AddToLog(QStringLiteral("lost"));
        QVERIFY(!QFile::exists(LogFilename()));
        qputenv("TARVANE_HOME", m_home.path().toLocal8Bit());
        initProgPaths();
    }
};

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_logfile.moc"
