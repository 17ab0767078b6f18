// End to end: the real server program with an unattended new archive. The administrator makes
// an account through the user editor's provider and the account service; the new user logs in,
// cannot raise his rights or clear the log, and no password or hash ever comes back.
#include "appserver/codings.h"
#include "appserver/rpcclient.h"
#include "core/scrambler.h"
#include "e2e/serverharness.h"
#include "e2e/wireclient.h"

#include "deltas.h"

#include <QtTest>

namespace {

struct Client : WireClient
{
    int apply(const QString &name, const QByteArray &delta)
    {
        const CallResult r = call(QStringLiteral("TdocAdmin.Provider_ApplyUpdates"),
                                  {Value::string(name), Value::bytes(delta), Value::int32(-1), Value()});
        return r.ok() ? Deltas::decode(r.result.toBytes()).errorCount : -1;
    }
    int count(const QString &table, const QString &criteria)
    {
        return call(QStringLiteral("TdocAdmin.DCount"), {Value::string(EncryptStr(table)), Value::string(scrambleUrl(criteria))})
            .result.toInt32();
    }
};

} // namespace

class TestE2EAccounts : public QObject
{
    Q_OBJECT

private slots:
    void accounts_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<bool>("http");
        QTest::newRow("SQLite TCP") << false << false;
        QTest::newRow("SQLite HTTP") << false << true;
        QTest::newRow("PostgreSQL TCP") << true << false;
    }

    void accounts()
    {
        QFETCH(bool, postgres);
        QFETCH(bool, http);
        if (postgres && !ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        ServerHarness server(postgres ? ServerHarness::PostgreSQL : ServerHarness::SQLite);
        QVERIFY2(server.start(), qPrintable(server.errorText()));

        Client admin;
        QVERIFY(admin.connect(server.port(http), http));
        QVERIFY(!admin.exec(QStringLiteral("Delete From secLog"))); // nobody logged in yet
        QVERIFY(!admin.login(server.adminUser(), QStringLiteral("not it")));
        QVERIFY(admin.login(server.adminUser(), server.adminPassword()));

        // The user editor: the account row through its provider, then rights and screens.
        const QByteArray none = admin.provider(QStringLiteral("SecUser1"), QStringLiteral("select * from [secUsers]  Where User_ID=0"));
        QCOMPARE(admin.apply(QStringLiteral("SecUser1"),
                             Deltas::append(none, {{"User_id", 5}, {"Parent_id", 1}, {"User_name", QStringLiteral("Samir")},
                                                   {"User_pass", EncryptStr(QStringLiteral("Samir-Pw1"))}, {"Features", 0}})),
                 0);
        const QString userString = QStringLiteral("5|0||0||Samir|1|Administrators|FALSE|FALSE|FALSE|FALSE|FALSE|FALSE");
        QVERIFY(admin.boolean(QStringLiteral("TUserSecurity.UpdateAccountInfo"),
                              {Value::int32(5), Value::string(scrambleUrl(userString)),
                               Value::string(scrambleUrl(QStringLiteral("Doc_Find|TRUE|FALSE|FALSE|FALSE")))}));

        Client samir;
        QVERIFY(samir.connect(server.port(http), http));
        QVERIFY(samir.login(QStringLiteral("samir"), QStringLiteral("Samir-Pw1")));
        const CallResult info = samir.call(QStringLiteral("TUserSecurity.GetAccountInfo"),
                                           {Value::string(scrambleUrl(QStringLiteral("Samir"))), Value(), Value()});
        QCOMPARE(unscrambleUrl(info.out(1).toString()), userString);

        // No way up for him: methods, statements, change logs; nor may he clear the log.
        const QString all = QStringLiteral("5|0||0||Samir|1|Administrators|TRUE|TRUE|TRUE|TRUE|TRUE|TRUE");
        QVERIFY(!samir.boolean(QStringLiteral("TUserSecurity.UpdateAccountInfo"),
                               {Value::int32(5), Value::string(scrambleUrl(all)), Value::string(QString())}));
        QVERIFY(!samir.exec(QStringLiteral("Update secUsers set Features = 63 where User_id = 5")));
        const QByteArray me = samir.provider(QStringLiteral("Me"), QStringLiteral("select * from secUsers where User_id = 5"));
        QCOMPARE(samir.apply(QStringLiteral("Me"), Deltas::edit(me, QStringLiteral("User_id"), 5, {{"Features", 63}})), 1);
        QVERIFY(!samir.boolean(QStringLiteral("TdocSecurity.CLearUserLog"), {Value::int32(5), Value::int32(19000101), Value::int32(30000101)}));
        QVERIFY(!samir.exec(QStringLiteral("Delete From secLog")));
        QCOMPARE(admin.count(QStringLiteral("secUsers"), QStringLiteral("User_id = 5 and Features = 0")), 1);

        // The log holds both logins and the failure; the administrator may read and clear it.
        QCOMPARE(admin.count(QStringLiteral("secLog"), QStringLiteral("Op_security = 128 and User_id = 5")), 1);
        QCOMPARE(admin.count(QStringLiteral("secLog"), QStringLiteral("Op_security = 128 and User_id = 0")), 1);
        QVERIFY(admin.boolean(QStringLiteral("TdocSecurity.CLearUserLog"), {Value::int32(0), Value::int32(19000101), Value::int32(30000101)}));
        QCOMPARE(admin.count(QStringLiteral("secLog"), QStringLiteral("Op_Table = 128")), 1);

        // No password or hash in what the account tables give out.
        for (const QString &sql : {QStringLiteral("select * from secUsers"), QStringLiteral("select * from Employees")}) {
            const QByteArray packet = admin.provider(QStringLiteral("Look"), sql);
            QVERIFY(!packet.isEmpty());
            QVERIFY(!packet.contains("$argon2"));
            QVERIFY(!packet.contains(EncryptStr(QStringLiteral("Samir-Pw1")).toUtf8()));
            QVERIFY(!packet.contains(server.adminPassword().toUtf8()));
        }
        QVERIFY(admin.provider(QStringLiteral("Cred"), QStringLiteral("select * from secCredentials")).isEmpty());
        QCOMPARE(admin.count(QStringLiteral("secCredentials"), QStringLiteral("1=1")), 0);
        server.stop();
    }
};

QTEST_GUILESS_MAIN(TestE2EAccounts)
#include "tst_e2e_accounts.moc"
