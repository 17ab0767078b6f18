// The login throttle and the client-SQL policy, without a database.
#include "server/security/securityrules.h"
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
    void statementAccess_data();
    void statementAccess();
    void unboundRulesRefuseRows();
    void changeRows_data();
    void changeRows();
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

void TestRules::statementAccess_data()
{
    QTest::addColumn<int>("features");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("readOnly");
    QTest::addColumn<QStringList>("hidden");

    const QStringList security{"secUsers", "secUsersList", "SecFolderDoc", "Settings"};
    QTest::newRow("no rights") << 0 << "client" << security << QStringList{"secLog"};
    QTest::newRow("add and delete rights") << (AdminRight::All & ~AdminRight::CanEditPerm & ~AdminRight::CanViewUserLog)
                                           << "client" << security << QStringList{"secLog"};
    QTest::newRow("permission editor") << int(AdminRight::CanEditPerm) << "client_perm" << QStringList() << QStringList{"secLog"};
    QTest::newRow("log viewer") << int(AdminRight::CanViewUserLog) << "client_log" << security << QStringList();
    QTest::newRow("all") << int(AdminRight::All) << "client_perm_log" << QStringList() << QStringList();
}

void TestRules::statementAccess()
{
    QFETCH(int, features);
    QFETCH(QString, name);
    QFETCH(QStringList, readOnly);
    QFETCH(QStringList, hidden);
    ClientSqlRules rules;
    rules.bind(5, features);
    const ClientTableAccess access = rules.statementAccess();
    QCOMPARE(access.name, name);
    QCOMPARE(access.readOnlyTables, readOnly);
    QCOMPARE(access.hiddenTables, hidden);
    QVERIFY(ClientSqlRules::checkedRowsAccess().readOnlyTables.isEmpty());
}

void TestRules::unboundRulesRefuseRows()
{
    ClientSqlRules rules;
    QString error;
    QVERIFY(!rules.checkRow({ClientChangeRow::Kind::Insert, "Classes", {}, {{"Class_name", "x"}}}, &error));
    rules.bind(2, 0);
    QVERIFY(rules.checkRow({ClientChangeRow::Kind::Insert, "Classes", {}, {{"Class_name", "x"}}}, &error));
    rules.clear();
    QVERIFY(!rules.checkRow({ClientChangeRow::Kind::Insert, "Classes", {}, {{"Class_name", "x"}}}, &error));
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
    QTest::newRow("plain employee") << 0 << int(K::Insert) << "Employees" << QVariantMap() << QVariantMap{{"Emp_id", 3}, {"Name_e", "Huda"}, {"Password", ""}} << true;
    QTest::newRow("employee with password") << 0 << int(K::Insert) << "Employees" << QVariantMap() << QVariantMap{{"Emp_id", 3}, {"Password", "x"}} << false;
    QTest::newRow("employee password by editor") << edit << int(K::Update) << "Employees" << QVariantMap{{"Emp_id", 3}} << QVariantMap{{"Password", "x"}} << true;
    QTest::newRow("employee key moved") << 0 << int(K::Update) << "Employees" << QVariantMap{{"Emp_id", 3}} << QVariantMap{{"Emp_id", 4}} << false;
    QTest::newRow("folder caption") << 0 << int(K::Update) << "Folders" << QVariantMap{{"Folder_id", 3}} << QVariantMap{{"Caption", "x"}} << true;
    QTest::newRow("folder directory") << AdminRight::All << int(K::Update) << "Folders" << QVariantMap{{"Folder_id", 3}} << QVariantMap{{"Map", "x"}} << false;
    QTest::newRow("folder row") << AdminRight::All << int(K::Insert) << "Folders" << QVariantMap() << QVariantMap{{"Folder_id", 3}} << false;
    QTest::newRow("document row removed") << AdminRight::All << int(K::Delete) << "Doc_Store" << QVariantMap{{"Doc_id", 3}} << QVariantMap() << false;
    QTest::newRow("storage path") << 0 << int(K::Update) << "Settings" << QVariantMap{{"Setting_id", 2}} << QVariantMap{{"Setting_value", "/tmp"}} << false;
    QTest::newRow("storage path by editor") << edit << int(K::Update) << "Settings" << QVariantMap{{"Setting_id", 2}} << QVariantMap{{"Setting_value", "/tmp"}} << true;
    QTest::newRow("row moved onto backup path") << 0 << int(K::Update) << "Settings" << QVariantMap{{"Setting_id", 40}} << QVariantMap{{"Setting_id", 4}} << false;
    QTest::newRow("ordinary setting") << 0 << int(K::Update) << "Settings" << QVariantMap{{"Setting_id", 21}} << QVariantMap{{"Setting_value", "x"}} << true;
    const QVariantMap mailHost{{"Setting_id", 30}, {"Setting_name", "MAIL.HOST"}, {"Setting_value", "smtp.example.org"}};
    QTest::newRow("mail host") << 0 << int(K::Update) << "Settings" << mailHost << QVariantMap{{"Setting_value", "evil.example"}} << false;
    QTest::newRow("mail host by editor") << edit << int(K::Update) << "Settings" << mailHost << QVariantMap{{"Setting_value", "smtp2.example.org"}} << true;
    QTest::newRow("mail row unchanged") << 0 << int(K::Update) << "Settings" << mailHost << QVariantMap{{"Setting_value", "smtp.example.org"}} << true;
    QTest::newRow("new mail row") << 0 << int(K::Insert) << "Settings" << QVariantMap() << QVariantMap{{"Setting_id", 90}, {"Setting_name", " mail.cc"}, {"Setting_value", "x@y.z"}} << false;
    QTest::newRow("row renamed into mail") << 0 << int(K::Update) << "Settings" << QVariantMap{{"Setting_id", 21}, {"Setting_name", "NAMEPREFIX"}} << QVariantMap{{"Setting_name", "Mail.BCC"}} << false;
    QTest::newRow("mail row deleted") << 0 << int(K::Delete) << "Settings" << mailHost << QVariantMap() << false;
    QTest::newRow("mail password row, even by editor") << AdminRight::All << int(K::Insert) << "Settings" << QVariantMap() << QVariantMap{{"Setting_id", 91}, {"Setting_name", "MAIL.SENDERPASSWORD"}, {"Setting_value", "x"}} << false;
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
    ClientSqlRules rules;
    rules.bind(5, features);
    QString error;
    QCOMPARE(rules.checkRow({ClientChangeRow::Kind(kind), table, oldValues, newValues}, &error), allowed);
    QCOMPARE(error.isEmpty(), allowed);
}

QTEST_GUILESS_MAIN(TestRules)
#include "tst_rules.moc"
