// End to end, on both engines: an account holds exactly the screens listed for it, and nobody
// grants what he lacks. A clerk whose only administration right is "Add/edit user" makes
// accounts by change log and by both account services: they hold no screen he lacks, and
// neither they nor he reach the administrators' group. An account without screen rows writes
// none of the columns a screen right guards. A restart writes what an older archive's accounts
// held, and closes a screen the archive has not seen to all but the permission editors.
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
    Deltas::Applied apply(const QString &name, const QByteArray &delta)
    {
        const CallResult r = call(QStringLiteral("TdocAdmin.Provider_ApplyUpdates"),
                                  {Value::string(name), Value::bytes(delta), Value::int32(-1), Value()});
        if (!r.ok())
            return {-1, {r.error.message}};
        return Deltas::decode(r.result.toBytes());
    }
    int count(const QString &table, const QString &criteria)
    {
        return call(QStringLiteral("TdocAdmin.DCount"), {Value::string(EncryptStr(table)), Value::string(scrambleUrl(criteria))})
            .result.toInt32();
    }
    // A new secUsers row through the user editor's provider.
    Deltas::Applied addAccount(const QVariantMap &row)
    {
        const QByteArray none = provider(QStringLiteral("SecUser1"), QStringLiteral("select * from [secUsers]  Where User_ID=0"));
        return apply(QStringLiteral("SecUser1"), Deltas::append(none, row));
    }
    Deltas::Applied editAccount(int id, const QVariantMap &changes)
    {
        const QByteArray row = provider(QStringLiteral("Acc"), QStringLiteral("select * from secUsers where User_id = %1").arg(id));
        return apply(QStringLiteral("Acc"), Deltas::edit(row, QStringLiteral("User_id"), id, changes));
    }
    bool updateAccountInfo(int id, const QString &userString, const QString &screens)
    {
        return boolean(QStringLiteral("TUserSecurity.UpdateAccountInfo"),
                       {Value::int32(id), Value::string(scrambleUrl(userString)), Value::string(scrambleUrl(screens))});
    }
};

QString userString(int id, const QString &name, int group, const QString &rights = QStringLiteral("FALSE|FALSE|FALSE|FALSE|FALSE|FALSE"))
{
    return QStringLiteral("%1|0||0||%2|%3||%4").arg(id).arg(name).arg(group).arg(rights);
}

QString screen(const char *key, bool open)
{
    const QString b = open ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    return QStringList{QLatin1String(key), b, b, b, b}.join(u'|');
}

constexpr int kClerks = 10, kMaker = 11;

} // namespace

class TestE2ERights : public QObject
{
    Q_OBJECT

private slots:
    void rights_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }

    void rights()
    {
        QFETCH(bool, postgres);
        if (postgres && !ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        ServerHarness server(postgres ? ServerHarness::PostgreSQL : ServerHarness::SQLite);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        Client admin;
        QVERIFY(admin.connect(server.tcpPort()));
        QVERIFY(admin.login(server.adminUser(), server.adminPassword()));

        // A group without rights, and its clerk who may only add users: he may open the user
        // editor and the security tree, and nothing else he is listed for.
        QCOMPARE(admin.addAccount({{"User_id", kClerks}, {"Parent_id", 0}, {"User_name", QStringLiteral("Clerks")},
                                   {"Features", 0}, {"Folder_perm", 0}, {"Doc_perm", 0}, {"Treat_perm", 0},
                                   {"wFeatures", QStringLiteral("1")}})
                     .errorCount,
                 0);
        QCOMPARE(admin.addAccount({{"User_id", kMaker}, {"Parent_id", kClerks}, {"User_name", QStringLiteral("Maker")},
                                   {"User_pass", EncryptStr(QStringLiteral("Maker-Pw1"))}, {"Features", 4},
                                   {"Folder_perm", 0}, {"Doc_perm", 0}, {"Treat_perm", 0}})
                     .errorCount,
                 0);
        QVERIFY(admin.updateAccountInfo(kMaker, userString(kMaker, QStringLiteral("Maker"), kClerks,
                                                           QStringLiteral("FALSE|FALSE|TRUE|FALSE|FALSE|FALSE")),
                                        QStringList{screen("User_Details", true), screen("Group_Sec", true),
                                                    screen("WorkFlow_Edit", false), screen("Emp_List", false),
                                                    screen("Doc_Admin_Form", false)}
                                            .join(u'|')));
        Client maker;
        QVERIFY(maker.connect(server.tcpPort()));
        QVERIFY(maker.login(QStringLiteral("Maker"), QStringLiteral("Maker-Pw1")));

        // By change log: the new account holds every screen, closed, and cannot write the
        // workflow tables the clerk may not write.
        QCOMPARE(maker.addAccount({{"User_id", 12}, {"Parent_id", kClerks}, {"User_name", QStringLiteral("Novice")},
                                   {"User_pass", EncryptStr(QStringLiteral("Novice-Pw1"))}, {"Features", 0},
                                   {"Folder_perm", 0}, {"Doc_perm", 0}, {"Treat_perm", 0}})
                     .errorCount,
                 0);
        QVERIFY(admin.count(QStringLiteral("secUsersList"), QStringLiteral("User_id = 12")) > 50);
        QCOMPARE(admin.count(QStringLiteral("secUsersList"), QStringLiteral("User_id = 12 and Features <> 0")), 0);
        Client novice;
        QVERIFY(novice.connect(server.tcpPort()));
        QVERIFY(novice.login(QStringLiteral("Novice"), QStringLiteral("Novice-Pw1")));
        QVERIFY(!novice.exec(QStringLiteral("Insert Into workflowStates (flow_ID, StateID, StateName) Values (90, 1, 'x')")));
        QCOMPARE(admin.count(QStringLiteral("workflowStates"), QStringLiteral("flow_ID = 90")), 0);

        // By both account services: whole lists, closed; a screen the clerk lacks is refused.
        QVERIFY(maker.updateAccountInfo(13, userString(13, QStringLiteral("Fresh"), kClerks), QString()));
        QVERIFY(admin.count(QStringLiteral("secUsersList"), QStringLiteral("User_id = 13")) > 50);
        QCOMPARE(admin.count(QStringLiteral("secUsersList"), QStringLiteral("User_id = 13 and Features <> 0")), 0);
        QVERIFY(!maker.updateAccountInfo(14, userString(14, QStringLiteral("Designer"), kClerks), screen("WorkFlow_Edit", true)));
        QVERIFY(maker.errorMessage(QStringLiteral("TUserSecurity")).contains(QLatin1String("Screen WorkFlow_Edit: Open")));
        QVERIFY(maker.boolean(QStringLiteral("TdocSecurity.UpdateAccountInfo"),
                              {Value::int32(15), Value::string(QStringLiteral("15|Plain|%1").arg(kClerks)
                                                               + QStringLiteral("|FALSE").repeated(27))}));
        QVERIFY(admin.count(QStringLiteral("secUsersList"), QStringLiteral("User_id = 15")) > 50);
        QCOMPARE(admin.count(QStringLiteral("secUsersList"), QStringLiteral("User_id = 15 and Features <> 0")), 0);

        // The administrators' group serves its members the root folder: neither a new account
        // nor the clerk himself (one change of his own group) may join it.
        const Deltas::Applied joined = maker.addAccount({{"User_id", 16}, {"Parent_id", 1}, {"User_name", QStringLiteral("Mole")},
                                                         {"User_pass", EncryptStr(QStringLiteral("Mole-Pw1"))}, {"Features", 0},
                                                         {"Folder_perm", 0}, {"Doc_perm", 0}, {"Treat_perm", 0}});
        QCOMPARE(joined.errorCount, 1);
        QVERIFY2(joined.messages.join(u'\n').contains(QLatin1String("Folders: Add (folder 1)")), qPrintable(joined.messages.join(u'\n')));
        QCOMPARE(admin.count(QStringLiteral("secUsers"), QStringLiteral("User_id = 16")), 0);
        QCOMPARE(maker.editAccount(kMaker, {{"Parent_id", 1}}).errorCount, 1);
        QCOMPARE(admin.count(QStringLiteral("secUsers"), QStringLiteral("User_id = %1 and Parent_id = %2").arg(kMaker).arg(kClerks)), 1);
        QCOMPARE(maker.editAccount(kMaker, {{"Phone", QStringLiteral("555")}}).errorCount, 0); // his own details stay his

        // An account without screen rows holds no screen: not the employees' e-mail either.
        QVERIFY(admin.exec(QStringLiteral("Insert Into Employees (Emp_id, Name_e, Email) Values (5, 'Huda', 'huda@example.test')")));
        QVERIFY(admin.exec(QStringLiteral("Delete From secUsersList Where User_id = 12")));
        const QByteArray huda = novice.provider(QStringLiteral("Emp"), QStringLiteral("select * from Employees where Emp_id = 5"));
        QVERIFY(!huda.isEmpty());
        QCOMPARE(novice.apply(QStringLiteral("Emp"), Deltas::edit(huda, QStringLiteral("Emp_id"), 5,
                                                                  {{"Email", QStringLiteral("outside@elsewhere.test")}}))
                     .errorCount,
                 1);
        QCOMPARE(admin.count(QStringLiteral("Employees"), QStringLiteral("Emp_id = 5 and Email = 'huda@example.test'")), 1);

        // An older archive: accounts without the list, or with part of it, keep what they held
        // (a screen left out was open); the registered screens are remembered from then on.
        QVERIFY2(server.archiveExec(QStringLiteral("Delete From secCredentials Where User_id = 0 And Kind = 4")),
                 qPrintable(server.errorText()));
        QVERIFY(server.archiveExec(QStringLiteral("Insert Into secUsers (User_id, Parent_id, User_name, Features) "
                                                  "Values (20, %1, 'Old1', 0)").arg(kClerks)));
        QVERIFY(server.archiveExec(QStringLiteral("Insert Into secUsers (User_id, Parent_id, User_name, Features) "
                                                  "Values (21, %1, 'Old2', 0)").arg(kClerks)));
        QVERIFY(server.archiveExec(QStringLiteral("Insert Into secUsersList (User_id, Sec_ID, Sec_name, Features) "
                                                  "Values (21, 1, 'Doc_Find', 0)")));
        QVERIFY(server.archiveExec(QStringLiteral("Insert Into secUsersList (User_id, Sec_ID, Sec_name, Features) "
                                                  "Values (21, 2, 'WorkFlow_Edit', 1)")));
        server.stop();
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QVERIFY(admin.connect(server.tcpPort()));
        QVERIFY(admin.login(server.adminUser(), server.adminPassword()));
        QVERIFY(admin.count(QStringLiteral("secUsersList"), QStringLiteral("User_id = 20")) > 50);
        QCOMPARE(admin.count(QStringLiteral("secUsersList"), QStringLiteral("User_id = 20 and Features <> 15")), 0);
        QCOMPARE(admin.count(QStringLiteral("secUsersList"), QStringLiteral("User_id = 21 and Sec_name = 'Doc_Find' and Features = 0")), 1);
        QCOMPARE(admin.count(QStringLiteral("secUsersList"), QStringLiteral("User_id = 21 and Sec_name = 'WorkFlow_Edit' and Features = 1")), 1);
        QCOMPARE(admin.count(QStringLiteral("secUsersList"), QStringLiteral("User_id = 21 and Sec_name = 'Mail_Sender' and Features = 15")), 1);
        // Accounts listed before keep their lists: the clerk's closed screens stay closed.
        QCOMPARE(admin.count(QStringLiteral("secUsersList"), QStringLiteral("User_id = %1 and Features <> 0").arg(kMaker)), 2);

        // A screen the archive has not seen (as if this version added it) opens only to those
        // who may edit permissions.
        QVERIFY(server.archiveExec(QStringLiteral("Delete From secUsersList Where Sec_name = 'Mail_Sender'")));
        // (The archive remembers one screen only; the others every account lists already.)
        QVERIFY(server.archiveExec(QStringLiteral("Update secCredentials Set Params = 'Doc_Find' Where User_id = 0 And Kind = 4")));
        server.stop();
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QVERIFY(admin.connect(server.tcpPort()));
        QVERIFY(admin.login(server.adminUser(), server.adminPassword()));
        QCOMPARE(admin.count(QStringLiteral("secUsersList"), QStringLiteral("Sec_name = 'Mail_Sender' and Features = 15 "
                                                                           "and User_id in (1, 2)")),
                 2);
        QCOMPARE(admin.count(QStringLiteral("secUsersList"), QStringLiteral("Sec_name = 'Mail_Sender' and Features = 0 "
                                                                           "and User_id in (%1, 20, 21)").arg(kMaker)),
                 3);
        server.stop();
    }
};

QTEST_GUILESS_MAIN(TestE2ERights)
#include "tst_e2e_rights.moc"
