// Client results read row by row under the session's policy (Tx11AdoConnection::readAsClient)
// into provider packets, on both engines: the packets equal the one-statement read, and a
// reader that throws, a refused statement and the time limit midway all leave the connection
// as the server's own, with no transaction or statement left open.
#include "core/errors.h"
#include "data/datapacket.h"
#include "data/dataset.h"
#include "db/clientsqlpolicy.h"
#include "db/dbfixture.h"
#include "server/frame/providerdata.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

namespace {

constexpr int kClasses = 60;

// Rows enough that the server cannot have sent them all before a reader stops early.
const QString kManyRows = QStringLiteral("With Recursive n(i) As (Select 1 Union All Select i + 1 From n Where i < 3000000) "
                                         "Select i, 'a row of some length' As t From n");

// The archive with classes 100.. and a credential the sample policy cannot read.
ClientSqlPolicy prepare(Tx11AdoConnection &c)
{
    QString script = QStringLiteral("Insert Into secCredentials (User_id, Kind, Hash) Values (1, 0, 'secret-hash')");
    for (int i = 0; i < kClasses; ++i)
        script += QStringLiteral(";Insert Into Classes (Class_id, Class_name) Values (%1, 'class %2')")
                      .arg(100 + i)
                      .arg(kClasses - i, 3, 10, QLatin1Char('0'));
    if (!c.Exec(script))
        qWarning() << c.ErrorMessage();
    ClientSqlPolicy policy(QStringLiteral("reader"));
    policy.hideColumn(QStringLiteral("secUsers"), QStringLiteral("User_pass"));
    if (!c.installClientPolicy(policy))
        qWarning() << c.ErrorMessage();
    return policy;
}

// The connection is the server's own again: its role, no time limit, no transaction open,
// and the tables the client may not read readable.
void verifyServerOwn(Tx11AdoConnection &c, const DbConfig &config)
{
    QCOMPARE(c.DLookup("secCredentials", "Hash", "User_id = 1").toString(), QString("secret-hash"));
    if (c.engine() == DbEngine::PostgreSQL) {
        QCOMPARE(c.DLookup("Classes", "current_user", "Class_id = 100").toString(), config.user);
        QCOMPARE(c.DLookup("Classes", "current_setting('statement_timeout')", "Class_id = 100").toString(), QString("0"));
        // A statement outside any transaction starts its own: it began when its transaction did.
        QThread::msleep(5);
        QVERIFY(c.DLookup("Classes", "now() = statement_timestamp()", "Class_id = 100").toBool());
    } else {
        QVERIFY(c.beginWrite()); // BEGIN IMMEDIATE fails inside a transaction
        c.rollback();
    }
}

} // namespace

class TestClientRead : public QObject
{
    Q_OBJECT

private slots:
    // Packets of 7 rows read row by row give the one-statement read's rows in order, with the
    // same field definitions (types and key flags from the archive's schema).
    void packetsEqualOneStatement_data() { addEngineRows(); }
    void packetsEqualOneStatement()
    {
        TEST_ARCHIVE(a);
        Tx11AdoConnection &c = a.conn();
        const ClientSqlPolicy policy = prepare(c);
        const QString sql = "Select * From Classes Where Class_id >= 100 Order By Class_name";
        auto whole = c.openAsClient(sql, policy);
        QVERIFY2(whole, qPrintable(c.ErrorMessage()));
        DataSet expected;
        decodeDataPacket(providerPacketFromQuery(*whole), expected);
        whole.reset();
        QCOMPARE(expected.rowCount(), kClasses);

        DataSet streamed;
        QList<int> lastKeys;
        QVERIFY2(c.readAsClient(sql, policy,
                                [&](QSqlQuery &rows, const QSqlRecord &fields) {
                                    ProviderPacketsFromQuery(
                                        rows, 7, QStringLiteral("Class_id"),
                                        [&](const QByteArray &p, int, const QVariant &last) {
                                            if (lastKeys.isEmpty())
                                                decodeDataPacket(p, streamed);
                                            else
                                                appendDataPacket(p, streamed);
                                            lastKeys << last.toInt();
                                            return true;
                                        },
                                        &fields);
                                }),
                 qPrintable(c.ErrorMessage()));
        QCOMPARE(lastKeys.size(), (kClasses + 6) / 7);
        QCOMPARE(lastKeys.first(), 100 + kClasses - 7); // names sort opposite to the ids
        QCOMPARE(encodeDataPacket(streamed), encodeDataPacket(expected));
        verifyServerOwn(c, a.config());
    }

    // A reader that gives up midway (the session's spool limit) gets its exception back; the
    // connection is the server's again, outside and inside the server's own transaction, and
    // the next read reads every row.
    void readerThrowsMidway_data() { addEngineRows(); }
    void readerThrowsMidway()
    {
        TEST_ARCHIVE(a);
        Tx11AdoConnection &c = a.conn();
        const ClientSqlPolicy policy = prepare(c);
        auto giveUp = [](QSqlQuery &rows, const QSqlRecord &fields) {
            ProviderPacketsFromQuery(
                rows, 1000, QString(),
                [](const QByteArray &, int, const QVariant &) -> bool { throw AppError(QStringLiteral("spool limit")); },
                &fields);
        };
        QVERIFY_THROWS_EXCEPTION(AppError, c.readAsClient(kManyRows, policy, giveUp));
        verifyServerOwn(c, a.config());

        QVERIFY(c.beginWrite());
        QVERIFY(c.execBound("Insert Into Classes (Class_id, Class_name) Values (?, ?)", {42, "kept"}));
        QVERIFY_THROWS_EXCEPTION(AppError, c.readAsClient(kManyRows, policy, giveUp));
        QVERIFY(c.inWriteTransaction());
        QCOMPARE(c.DLookup("secCredentials", "Hash", "User_id = 1").toString(), QString("secret-hash"));
        QVERIFY(c.commit());
        QCOMPARE(c.DLookup("Classes", "Class_name", "Class_id = 42").toString(), QString("kept"));

        int rows = 0;
        QVERIFY2(c.readAsClient("Select Class_id From Classes", policy,
                                [&](QSqlQuery &q, const QSqlRecord &) {
                                    while (q.next())
                                        ++rows;
                                }),
                 qPrintable(c.ErrorMessage()));
        QCOMPARE(rows, kClasses + 6 + 1); // the archive's own classes, ours and the kept one
        verifyServerOwn(c, a.config());
    }

    // What the client may not read is refused before any row, the reader never called.
    void refused_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("sql");
        for (int engine : {int(DbEngine::SQLite), int(DbEngine::PostgreSQL)}) {
            const char *e = engine == int(DbEngine::SQLite) ? "sqlite" : "postgresql";
            QTest::addRow("%s hidden column", e) << engine << QString("Select User_pass From secUsers");
            QTest::addRow("%s hidden table in a subquery", e)
                << engine << QString("Select Class_id From Classes Where Exists (Select 1 From secCredentials)");
            QTest::addRow("%s second statement", e) << engine << QString("Select 1; Select Hash From secCredentials");
        }
    }
    void refused()
    {
        QFETCH(QString, sql);
        TEST_ARCHIVE(a);
        Tx11AdoConnection &c = a.conn();
        const ClientSqlPolicy policy = prepare(c);
        bool called = false;
        QVERIFY(!c.readAsClient(sql, policy, [&](QSqlQuery &, const QSqlRecord &) { called = true; }));
        QVERIFY(!called);
        QVERIFY(!c.ErrorMessage().isEmpty());
        verifyServerOwn(c, a.config());
    }

    // The time limit covers the reading: a result still being read when it passes fails as a
    // whole (never a shortened result), and the connection goes on.
    void timeLimitMidRead_data() { addEngineRows(); }
    void timeLimitMidRead()
    {
        TEST_ARCHIVE(a);
        const ClientSqlPolicy policy = prepare(a.conn());
        DbConfig config = a.config();
        config.clientStatementTimeoutMs = 400;
        Tx11AdoConnection c(config);
        QVERIFY2(c.Open(), qPrintable(c.ErrorMessage()));
        int packets = 0;
        const bool ok = c.readAsClient(kManyRows, policy, [&](QSqlQuery &rows, const QSqlRecord &fields) {
            ProviderPacketsFromQuery(
                rows, 1000, QString(),
                [&](const QByteArray &, int, const QVariant &) {
                    if (++packets == 1)
                        QThread::msleep(700);
                    return true;
                },
                &fields);
        });
        QVERIFY(!ok);
        QVERIFY(packets >= 1 && packets < 3000);
        const bool pg = c.engine() == DbEngine::PostgreSQL;
        QVERIFY2(c.ErrorMessage().contains(pg ? "statement timeout" : "ran longer than 400 ms"), qPrintable(c.ErrorMessage()));
        verifyServerOwn(c, config);
        int rows = 0;
        QVERIFY2(c.readAsClient("Select Class_id From Classes Where Class_id >= 100", policy,
                                [&](QSqlQuery &q, const QSqlRecord &) {
                                    while (q.next())
                                        ++rows;
                                }),
                 qPrintable(c.ErrorMessage()));
        QCOMPARE(rows, kClasses);
    }
};

QTEST_GUILESS_MAIN(TestClientRead)
#include "tst_clientread.moc"
