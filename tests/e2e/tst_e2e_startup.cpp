// Two real server programs starting at the same moment on one PostgreSQL archive and one
// storage folder: both start and serve, the start-up work (here an index the schema declares,
// missing) is done once, and exactly one of them runs the archive-wide jobs.
#include "core/inifile.h"
#include "e2e/serverharness.h"

#include <QtTest>

class TestE2EStartUp : public QObject
{
    Q_OBJECT

private slots:
    void twoServersStartTogether()
    {
        if (!ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        ServerHarness first(ServerHarness::PostgreSQL);
        first.setHttpEnabled(false);
        QVERIFY2(first.start(), qPrintable(first.errorText()));
        first.stop();

        // The second server: another home, the same archive (its connection as the first
        // server's ini has it, so the same storage folder from the archive's options).
        ServerHarness second(ServerHarness::PostgreSQL);
        second.setHttpEnabled(false);
        second.setCreateArchive(false);
        const IniFile ini(first.iniFile());
        for (const QString &key : ini.readSection(QStringLiteral("Connection")))
            second.setIniValue(QStringLiteral("Connection"), key, ini.readString(QStringLiteral("Connection"), key));

        for (int round = 0; round < 2; ++round) {
            // Work for the start: an index of the schema gone. Fresh logs to compare.
            QVERIFY2(first.archiveExec(QStringLiteral("Drop Index doc_ver_k4")), qPrintable(first.errorText()));
            QFile::remove(first.home() + QStringLiteral("/TarvaneServer.LOG"));
            QFile::remove(second.home() + QStringLiteral("/TarvaneServer.LOG"));
            QVERIFY2(first.launch(), qPrintable(first.errorText()));
            QVERIFY2(second.launch(), qPrintable(second.errorText()));
            QVERIFY2(first.waitUntilServing(), qPrintable(first.errorText()));
            QVERIFY2(second.waitUntilServing(), qPrintable(second.errorText()));
            QVERIFY(first.isRunning() && second.isRunning());
            const QString logs = first.logText() + second.logText();
            // Made once, by whichever server came first; the other found nothing to do.
            QCOMPARE(logs.count(QLatin1String("Upgrade: creating index")), 1);
            // One holder of the archive-wide jobs at a time; the other says who holds them.
            const QString runs = QStringLiteral("now runs the archive-wide jobs");
            const QString leaves = QStringLiteral("The archive-wide jobs run on another server");
            QTRY_VERIFY(first.logText().contains(runs) || first.logText().contains(leaves));
            QTRY_VERIFY(second.logText().contains(runs) || second.logText().contains(leaves));
            QVERIFY(first.logText().contains(runs) != second.logText().contains(runs));
            first.stop();
            second.stop();
            QCOMPARE(first.exitCode(), 0);
            QCOMPARE(second.exitCode(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestE2EStartUp)
#include "tst_e2e_startup.moc"
