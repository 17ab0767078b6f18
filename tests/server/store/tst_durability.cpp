// Uploads survive the server being killed: the real server program is killed (SIGKILL) at
// random moments during uploads, check-ins and moves, and restarted; afterwards every version
// row has its file and every stored file its row. A short form of the benchmark's hundred kills.
#include "server/store/durability.h"

#include "e2e/serverharness.h"

#include <QtTest>

class TestStoreDurability : public QObject
{
    Q_OBJECT

private slots:
    void killDuringUploads_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }

    void killDuringUploads()
    {
        QFETCH(bool, postgres);
        if (postgres && !ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        ServerHarness server(postgres ? ServerHarness::PostgreSQL : ServerHarness::SQLite);
        server.setHttpEnabled(false);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        const KillRounds r = RunKillRounds(server, 3, 400, 20101u + (postgres ? 7u : 0u));
        server.stop();
        qInfo("%d kills, %d uploads answered before them", r.kills, r.uploads);
        QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.join(u'\n')));
        QCOMPARE(r.kills, 3);
        QVERIFY(r.uploads > 0);
    }
};

QTEST_GUILESS_MAIN(TestStoreDurability)
#include "tst_durability.moc"
