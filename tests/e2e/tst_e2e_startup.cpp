// Two real server programs starting at the same moment on one PostgreSQL archive and one
// storage folder: both start and serve, the start-up work (here an index the schema declares,
// missing) is done once, and exactly one of them runs the archive-wide jobs. A killed server
// starts again whatever its lock file names (a thread or the process of another running
// server), while a second program on a live home is refused.
#include "core/inifile.h"
#include "e2e/serverharness.h"

#include <QDir>
#include <QtTest>

#include <csignal>

class TestE2EStartUp : public QObject
{
    Q_OBJECT

private slots:
    void killedServerStartsWhateverItsLockNames_data()
    {
        QTest::addColumn<bool>("thread");
        QTest::newRow("a thread of another server") << true;
        QTest::newRow("the process of another server") << false;
    }

    void killedServerStartsWhateverItsLockNames()
    {
        // Thread ids and process ids come from the same numbers: after a kill, the number in
        // the lock file may well be a busy server's.
        QFETCH(bool, thread);
        ServerHarness other, killed;
        other.setHttpEnabled(false);
        killed.setHttpEnabled(false);
        QVERIFY2(other.start(), qPrintable(other.errorText()));
        QVERIFY2(killed.start(), qPrintable(killed.errorText()));
        QVERIFY(::kill(pid_t(killed.processId()), SIGKILL) == 0);
        QVERIFY(killed.waitForExit());

        QString number = QString::number(other.processId());
        if (thread) {
            const QStringList tasks =
                QDir(QStringLiteral("/proc/%1/task").arg(other.processId())).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            QVERIFY2(tasks.size() > 1, qPrintable(tasks.join(u' ')));
            number = tasks.constLast() == number ? tasks.constFirst() : tasks.constLast();
            QVERIFY(QFileInfo::exists(QStringLiteral("/proc/%1").arg(number)));
        }
        // The killed server's lock file as it left it, naming that number instead of its own.
        QFile lock(QDir(killed.home()).filePath(QStringLiteral("TarvaneServer.lock")));
        QVERIFY(lock.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = lock.readAll().split('\n');
        lock.close();
        QVERIFY(lines.size() > 1);
        lines[0] = number.toLatin1();
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.write(lines.join('\n'));
        lock.close();

        QVERIFY2(killed.start(), qPrintable(killed.errorText() + killed.processOutput()));
        QVERIFY(other.isRunning());
    }

    void secondProgramOnALiveHomeIsRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("a second server") << QStringList();
        QTest::newRow("a backup on demand") << QStringList{QStringLiteral("--backup-now")};
        QTest::newRow("a restore") << QStringList{QStringLiteral("--restore"), QStringLiteral("202001.bak")};
    }

    void secondProgramOnALiveHomeIsRefused()
    {
        QFETCH(QStringList, arguments);
        ServerHarness server;
        server.setHttpEnabled(false);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QString out;
        QCOMPARE(server.runCommand(arguments, &out), 10);
        QVERIFY2(out.contains(QStringLiteral("Another server (process %1) runs on the home folder").arg(server.processId())),
                 qPrintable(out));
        QVERIFY(server.isRunning());
    }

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
