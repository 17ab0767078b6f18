// The login throttle and the client-SQL policy, without a database.
#include "server/security/clientsqlpolicy.h"
#include "server/security/loginthrottle.h"

#include <QtTest>

class TestRules : public QObject
{
    Q_OBJECT

private slots:
    void throttleFreeFailuresThenDelay();
    void throttleLocksAndUnlocks();
    void throttlePerPeer();
    void throttleNameIgnoresCase();
    void statementChecks_data();
    void statementChecks();
    void unboundPolicyRefusesEverything();
    void changeRows_data();
    void changeRows();
    void rowsCheckedScope();
};

void TestRules::throttleFreeFailuresThenDelay()
{
    LoginThrottle t;
    LoginThrottleLimits name;
    name.freeFailures = 2;
    name.lockAfter = 6;
    name.baseDelayMs = 100;
    name.maxDelayMs = 250;
    t.setLimits(name, name);
    qint64 now = 1000000;
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(t.check("ali", "", now), LoginThrottle::Verdict::Allowed);
        t.recordFailure("ali", "", now);
    }
    QCOMPARE(t.check("ali", "", now), LoginThrottle::Verdict::Allowed); // two free failures cost nothing
    t.recordFailure("ali", "", now);                                  // third: 100 ms
    QCOMPARE(t.check("ali", "", now + 99), LoginThrottle::Verdict::TooSoon);
    QCOMPARE(t.check("ali", "", now + 100), LoginThrottle::Verdict::Allowed);
    now += 100;
    t.recordFailure("ali", "", now);                                  // fourth: 200 ms
    QCOMPARE(t.check("ali", "", now + 199), LoginThrottle::Verdict::TooSoon);
    now += 200;
    t.recordFailure("ali", "", now);                                  // fifth: capped at 250 ms
    QCOMPARE(t.check("ali", "", now + 249), LoginThrottle::Verdict::TooSoon);
    QCOMPARE(t.check("ali", "", now + 250), LoginThrottle::Verdict::Allowed);
    QCOMPARE(t.check("other", "", now), LoginThrottle::Verdict::Allowed);
    t.recordSuccess("ali", "", now + 250);
    QCOMPARE(t.check("ali", "", now + 250), LoginThrottle::Verdict::Allowed);
}

void TestRules::throttleLocksAndUnlocks()
{
    LoginThrottle t;
    LoginThrottleLimits name;
    name.freeFailures = 1;
    name.lockAfter = 3;
    name.baseDelayMs = 1;
    name.lockMs = 5000;
    t.setLimits(name, name);
    qint64 now = 0;
    for (int i = 0; i < 3; ++i) {
        t.recordFailure("ali", "", now);
        now += 10;
    }
    QCOMPARE(t.check("ali", "", now), LoginThrottle::Verdict::Locked);
    QCOMPARE(t.check("ali", "", now + 4900), LoginThrottle::Verdict::Locked);
    QCOMPARE(t.check("ali", "", now + 5000), LoginThrottle::Verdict::Allowed);
    // After a lock the next failure is not free again.
    t.recordFailure("ali", "", now + 5000);
    QCOMPARE(t.check("ali", "", now + 5000), LoginThrottle::Verdict::TooSoon);
}

void TestRules::throttlePerPeer()
{
    LoginThrottle t;
    LoginThrottleLimits name; // generous per name
    name.freeFailures = 100;
    name.lockAfter = 200;
    LoginThrottleLimits peer;
    peer.freeFailures = 2;
    peer.lockAfter = 4;
    t.setLimits(name, peer);
    // Guessing a different name each time is caught by the peer's count.
    for (int i = 0; i < 4; ++i)
        t.recordFailure(QStringLiteral("user%1").arg(i), "10.0.0.7", 0);
    QCOMPARE(t.check("fresh", "10.0.0.7", 1), LoginThrottle::Verdict::Locked);
    QCOMPARE(t.check("fresh", "10.0.0.8", 1), LoginThrottle::Verdict::Allowed);
    // A success does not clear the peer's record.
    t.recordSuccess("fresh", "10.0.0.7", 1);
    QCOMPARE(t.check("fresh", "10.0.0.7", 2), LoginThrottle::Verdict::Locked);
}

void TestRules::throttleNameIgnoresCase()
{
    LoginThrottle t;
    LoginThrottleLimits name;
    name.freeFailures = 0;
    name.lockAfter = 1;
    t.setLimits(name, name);
    t.recordFailure("Admin", "", 0);
    QCOMPARE(t.check("ADMIN ", "", 1), LoginThrottle::Verdict::Locked);
}

using A = ClientSqlAction;
using V = ClientSqlVerdict;

void TestRules::statementChecks_data()
{
    QTest::addColumn<int>("features");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("verdict");

    const int none = 0, all = AdminRight::All;
    QTest::newRow("credentials never readable") << all << int(A::Read) << "SECCREDENTIALS" << "Hash" << int(V::Deny);
    QTest::newRow("credentials never writable") << all << int(A::Insert) << "secCredentials" << "" << int(V::Deny);
    QTest::newRow("password reads as null") << all << int(A::Read) << "secusers" << "user_pass" << int(V::Ignore);
    QTest::newRow("employee password null") << none << int(A::Read) << "Employees" << "Password" << int(V::Ignore);
    QTest::newRow("user name readable") << none << int(A::Read) << "secUsers" << "User_name" << int(V::Allow);
    QTest::newRow("password not set by statement") << all << int(A::Update) << "secUsers" << "User_pass" << int(V::Deny);
    QTest::newRow("employee password not by statement") << all << int(A::Update) << "Employees" << "Password" << int(V::Deny);
    QTest::newRow("own rights not raised") << none << int(A::Update) << "secUsers" << "Features" << int(V::Deny);
    QTest::newRow("editor raises rights") << AdminRight::CanEditPerm << int(A::Update) << "secUsers" << "Features" << int(V::Allow);
    QTest::newRow("insert needs every add right") << (AdminRight::CanEditPerm | AdminRight::CanAddUser) << int(A::Insert) << "secUsers" << "" << int(V::Deny);
    QTest::newRow("insert with all") << all << int(A::Insert) << "secUsers" << "" << int(V::Allow);
    QTest::newRow("delete needs both") << int(AdminRight::CanDelUser) << int(A::Delete) << "secUsers" << "" << int(V::Deny);
    QTest::newRow("screen rights") << none << int(A::Insert) << "secUsersList" << "" << int(V::Deny);
    QTest::newRow("screen rights editor") << AdminRight::CanEditPerm << int(A::Delete) << "secUsersList" << "" << int(V::Allow);
    QTest::newRow("folder rights") << none << int(A::Update) << "SecFolderDoc" << "Folder_perm" << int(V::Deny);
    QTest::newRow("folder rights readable") << none << int(A::Read) << "SecFolderDoc" << "Folder_perm" << int(V::Allow);
    QTest::newRow("log hidden") << none << int(A::Read) << "secLog" << "OP_Remarks" << int(V::Deny);
    QTest::newRow("log viewer") << AdminRight::CanViewUserLog << int(A::Read) << "secLog" << "OP_Remarks" << int(V::Allow);
    QTest::newRow("log not cleared") << none << int(A::Delete) << "secLog" << "" << int(V::Deny);
    QTest::newRow("log cleared by viewer") << AdminRight::CanViewUserLog << int(A::Delete) << "secLog" << "" << int(V::Allow);
    QTest::newRow("log never forged") << all << int(A::Insert) << "secLog" << "" << int(V::Deny);
    QTest::newRow("other tables") << none << int(A::Delete) << "Doc_Store" << "" << int(V::Allow);
}

void TestRules::statementChecks()
{
    QFETCH(int, features);
    QFETCH(int, action);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(int, verdict);
    ClientSqlPolicy policy;
    policy.bind(5, features);
    QCOMPARE(int(policy.check(ClientSqlAction(action), table, column)), verdict);
}

void TestRules::unboundPolicyRefusesEverything()
{
    ClientSqlPolicy policy;
    QCOMPARE(policy.check(A::Read, "Folders", "Caption"), V::Deny);
    policy.bind(2, AdminRight::All);
    QCOMPARE(policy.check(A::Read, "Folders", "Caption"), V::Allow);
    policy.clear();
    QCOMPARE(policy.check(A::Read, "Folders", "Caption"), V::Deny);
    QString error;
    QVERIFY(!policy.checkRow({ClientChangeRow::Kind::Insert, "Folders", {}, {{"Caption", "x"}}}, &error));
}

void TestRules::changeRows_data()
{
    QTest::addColumn<int>("features");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QVariantMap>("oldValues");
    QTest::addColumn<QVariantMap>("newValues");
    QTest::addColumn<bool>("allowed");

    using K = ClientChangeRow::Kind;
    const int edit = AdminRight::CanEditPerm;
    const QVariantMap user{{"User_id", 7}, {"Parent_id", 1}, {"User_name", "sara"}, {"wFeatures", ""}};
    const QVariantMap group{{"User_id", 8}, {"Parent_id", 0}, {"User_name", "staff"}, {"wFeatures", "1"}};
    const QVariantMap subgroup{{"User_id", 9}, {"Parent_id", 8}, {"User_name", "clerks"}, {"wFeatures", "1"}};

    QTest::newRow("add user") << (edit | AdminRight::CanAddUser) << int(K::Insert) << "secUsers" << QVariantMap() << user << true;
    QTest::newRow("add user without add right") << edit << int(K::Insert) << "secUsers" << QVariantMap() << user << false;
    QTest::newRow("add user without edit right") << int(AdminRight::CanAddUser) << int(K::Insert) << "secUsers" << QVariantMap() << user << false;
    QTest::newRow("add group needs group right") << (edit | AdminRight::CanAddUser) << int(K::Insert) << "secUsers" << QVariantMap() << subgroup << false;
    QTest::newRow("add group") << (edit | AdminRight::CanAddGroup) << int(K::Insert) << "secUsers" << QVariantMap() << group << true;
    QTest::newRow("raise own features") << 0 << int(K::Update) << "secUsers" << user << QVariantMap{{"Features", 4095}} << false;
    QTest::newRow("editor changes features") << edit << int(K::Update) << "secUsers" << user << QVariantMap{{"Features", 4095}} << true;
    QTest::newRow("user into group") << edit << int(K::Update) << "secUsers" << user << QVariantMap{{"wFeatures", "1"}} << false;
    QTest::newRow("delete user") << int(AdminRight::CanDelUser) << int(K::Delete) << "secUsers" << user << QVariantMap() << true;
    QTest::newRow("delete group with user right") << int(AdminRight::CanDelUser) << int(K::Delete) << "secUsers" << subgroup << QVariantMap() << false;
    QTest::newRow("delete group") << int(AdminRight::CanDelGroup) << int(K::Delete) << "secUsers" << group << QVariantMap() << true;
    QTest::newRow("bar in user name") << AdminRight::All << int(K::Update) << "secUsers" << user << QVariantMap{{"User_name", "a|b"}} << false;
    QTest::newRow("bar in employee name") << 0 << int(K::Insert) << "Employees" << QVariantMap() << QVariantMap{{"Emp_id", 3}, {"Name_e", "x|y"}} << false;
    QTest::newRow("bar in department name") << 0 << int(K::Update) << "department" << QVariantMap{{"Dept_id", 1}} << QVariantMap{{"name_a", "|"}} << false;
    QTest::newRow("plain employee") << 0 << int(K::Insert) << "Employees" << QVariantMap() << QVariantMap{{"Emp_id", 3}, {"Name_e", "Huda"}, {"Password", "x"}} << true;
    QTest::newRow("storage path") << 0 << int(K::Update) << "Settings" << QVariantMap{{"Setting_id", 2}} << QVariantMap{{"Setting_value", "/tmp"}} << false;
    QTest::newRow("storage path by editor") << edit << int(K::Update) << "Settings" << QVariantMap{{"Setting_id", 2}} << QVariantMap{{"Setting_value", "/tmp"}} << true;
    QTest::newRow("row moved onto backup path") << 0 << int(K::Update) << "Settings" << QVariantMap{{"Setting_id", 40}} << QVariantMap{{"Setting_id", 4}} << false;
    QTest::newRow("ordinary setting") << 0 << int(K::Update) << "Settings" << QVariantMap{{"Setting_id", 21}} << QVariantMap{{"Setting_value", "x"}} << true;
    QTest::newRow("folder rights row") << 0 << int(K::Insert) << "SecFolderDoc" << QVariantMap() << QVariantMap{{"User_id", 7}} << false;
    QTest::newRow("log row deleted by viewer") << int(AdminRight::CanViewUserLog) << int(K::Delete) << "secLog" << QVariantMap{{"User_id", 7}} << QVariantMap() << true;
    QTest::newRow("log row edited") << AdminRight::All << int(K::Update) << "secLog" << QVariantMap{{"User_id", 7}} << QVariantMap{{"OP_Remarks", "x"}} << false;
    QTest::newRow("credential row") << AdminRight::All << int(K::Insert) << "secCredentials" << QVariantMap() << QVariantMap{{"User_id", 7}} << false;
}

void TestRules::changeRows()
{
    QFETCH(int, features);
    QFETCH(int, kind);
    QFETCH(QString, table);
    QFETCH(QVariantMap, oldValues);
    QFETCH(QVariantMap, newValues);
    QFETCH(bool, allowed);
    ClientSqlPolicy policy;
    policy.bind(5, features);
    QString error;
    QCOMPARE(policy.checkRow({ClientChangeRow::Kind(kind), table, oldValues, newValues}, &error), allowed);
    QCOMPARE(error.isEmpty(), allowed);
}

void TestRules::rowsCheckedScope()
{
    ClientSqlPolicy policy;
    policy.bind(5, AdminRight::CanDelUser);
    QCOMPARE(policy.check(A::Delete, "secUsers"), V::Deny);
    {
        ClientSqlPolicy::RowsCheckedScope scope(policy);
        QCOMPARE(policy.check(A::Delete, "secUsers"), V::Allow);
        QCOMPARE(policy.check(A::Read, "secCredentials", "Hash"), V::Deny);
        QCOMPARE(policy.check(A::Update, "secUsers", "User_pass"), V::Deny);
    }
    QCOMPARE(policy.check(A::Delete, "secUsers"), V::Deny);
}

QTEST_GUILESS_MAIN(TestRules)
#include "tst_rules.moc"
