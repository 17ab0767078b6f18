// The login throttle, the queue of password checks and the client-SQL policy, without a database.
#include "server/security/securityrules.h"
#include "server/security/columnvalues.h"
#include "core/currency.h"
#include "db/archiveschema.h"
#include "db/clientsqlpolicy.h"
#include "server/security/loginthrottle.h"
#include "server/security/passwordhash.h"

#include <QMutex>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

// Checks the login throttle, the client-SQL rules, the fitting of values to column types and the
// queue of password checks by calling them directly. Qt Test runs each private slot as a test; a
// slot ending in _data first fills a table, and its partner without the suffix then runs once per
// row, reading the row with QFETCH. The tests build their own LoginThrottle or ClientSqlRules, so
// they share no record and may run in any order. The throttle is handed its time as a number, so
// delays and locks are tested without waiting for them. The password queue test differs: it uses
// real threads and sleeps, and changes a setting it must put back.
class TestRules : public QObject
{
    Q_OBJECT

private slots:
    void throttleFreeFailuresThenDelay();
    void throttleLetsCorrectLoginsThrough();
    void screenRightsOpenTheirTables();
    void throttleLocksPairsNotNames();
    void throttleSparesTheNamesOwnAddresses_data();
    void throttleSparesTheNamesOwnAddresses();
    void throttlePerPeer();
    void throttleNameIgnoresCase();
    void passwordChecksServeAddressesInTurn();
    void statementAccess_data();
    void statementAccess();
    void unboundRulesRefuseRows();
    void changeRows_data();
    void valuesTakeTheirColumnsTypes_data();
    void valuesTakeTheirColumnsTypes();
    void changeRows();
};

namespace {

using Verdict = LoginThrottle::Verdict;

// Small limits: the pair delays after 2 free failures and locks at 5; the name and the peer
// only delay.
LoginThrottleSettings smallLimits()
{
    LoginThrottleSettings s;
    // Read by position: free failures, failures that lock, first delay in ms, longest delay,
    // length of a lock. The delay doubles with each failure past the free ones, so the pair gives
    // 100 ms at 3 failures and 200 ms at 4, and the fifth locks it for 5000 ms.
    s.pair = {2, 5, 100, 250, 5000, 60000};
    // The zero in second place means no lock at any count. The delay stops growing at 400 ms: 12
    // failures are 6 past the free ones and would double to 3200 ms, but the tests expect 400.
    s.name = {6, 0, 100, 400, 5000, 60000};
    s.peer = {8, 0, 100, 400, 5000, 60000};
    // A delay longer than this is not handed out as a wait: the attempt gets TooSoon instead of
    // Allowed.
    s.maxWaitMs = 1000;
    // A successful login this recent exempts its address from the delay of the name. The table of
    // throttleSparesTheNamesOwnAddresses has an age on each side of it, 1000 and 40000 ms.
    s.rememberSuccessMs = 30000;
    return s;
}

} // namespace

// Follows one pair through its states: free failures, doubling delays, lock, and release by time
// and then by success. Each begin that is allowed stays open until failed, succeeded or abandoned
// closes it, so the order and number of these calls decide the next verdict.
void TestRules::throttleFreeFailuresThenDelay()
{
    LoginThrottle t;
    t.setSettings(smallLimits());
    const qint64 now = 1000000;
    // Attempts without an outcome hold the free failures: two run, the third awaits them.
    QCOMPARE(t.begin("ali", "p", now).waitMs, 0);
    QCOMPARE(t.begin("ali", "p", now).waitMs, 0);
    QCOMPARE(t.begin("ali", "p", now).verdict, Verdict::Busy);
    t.failed("ali", "p", now);
    t.failed("ali", "p", now);
    // Two failures use up the free ones exactly, so no delay is due yet, but from here on only one
    // attempt of the pair may be open at a time. That is why the begin after it is Busy.
    LoginThrottle::Attempt a = t.begin("ali", "p", now); // third: allowed, no delay yet
    QVERIFY(a.allowed());
    QCOMPARE(a.waitMs, 0);
    QCOMPARE(t.begin("ali", "p", now).verdict, Verdict::Busy);
    t.failed("ali", "p", now);
    a = t.begin("ali", "p", now); // past the free ones: 100 ms, then doubling
    QVERIFY(a.allowed());
    QCOMPARE(a.waitMs, 100);
    // The outcome is reported at now + 100, once the delay has been served. The next delay counts
    // from this failure, so the full 200 ms is still due at the same moment.
    t.failed("ali", "p", now + 100);
    a = t.begin("ali", "p", now + 100);
    QCOMPARE(a.waitMs, 200);
    t.failed("ali", "p", now + 300);
    // The fifth failure locked the pair: nothing more is even counted.
    QCOMPARE(t.begin("ali", "p", now + 300).verdict, Verdict::Locked);
    // The lock began at now + 300 and lasts 5000 ms, so this is its last millisecond.
    QCOMPARE(t.begin("ali", "p", now + 5299).verdict, Verdict::Locked);
    // Other names are not held up; a success clears the pair and the name.
    QCOMPARE(t.begin("other", "p", now).waitMs, 0);
    t.succeeded("other", "p", now);
    QCOMPARE(t.begin("ali", "p", now + 5300 + 250).verdict, Verdict::Allowed); // lock over
    t.succeeded("ali", "p", now + 5550);
    QCOMPARE(t.begin("ali", "p", now + 5600).waitMs, 0);
}

// Uses one fixed time throughout, so no result here can come from a delay running out. What
// changes the verdicts is the outcomes alone.
void TestRules::throttleLetsCorrectLoginsThrough()
{
    LoginThrottle t;
    t.setSettings(smallLimits());
    // Many correct logins of one account from one address at once: those past the free
    // failures await an outcome, and a success lets the next one run without any delay.
    QVERIFY(t.begin("ali", "p", 0).allowed());
    QVERIFY(t.begin("ali", "p", 0).allowed());
    const LoginThrottle::Attempt busy = t.begin("ali", "p", 0);
    QCOMPARE(busy.verdict, Verdict::Busy);
    // With both earlier attempts still open there is no outcome to report, so the wait gives up
    // and returns false.
    QVERIFY(!t.waitForOutcome(busy, 1));
    t.succeeded("ali", "p", 0);
    // A zero timeout leaves no time to wait, so true means the outcome was noticed from what the
    // Busy attempt remembers. A caller can't miss an outcome that falls between its verdict and
    // its wait.
    QVERIFY(t.waitForOutcome(busy, 0)); // an outcome came after the verdict
    // One of the first two attempts is still open during this loop and holds one of the two free
    // places. The other place is enough for 50 logins, because each success gives it back.
    for (int i = 0; i < 50; ++i) {
        const LoginThrottle::Attempt a = t.begin("ali", "p", 0);
        QVERIFY(a.allowed());
        QCOMPARE(a.waitMs, 0);
        t.succeeded("ali", "p", 0);
    }
    // An attempt that ended without an outcome frees its place and counts nothing.
    t.abandoned("ali", "p");
    t.abandoned("ali", "p");
    // Had the two abandoned calls counted as failures, the free failures would be gone and the
    // second begin here would be Busy. The two failures reported next are then the first ones
    // counted, which still leaves a wait of 0.
    for (int i = 0; i < 2; ++i)
        QVERIFY(t.begin("ali", "p", 0).allowed());
    t.failed("ali", "p", 0);
    t.failed("ali", "p", 0);
    QCOMPARE(t.begin("ali", "p", 0).waitMs, 0);
}

// Shows what each record may do to others: the pair can lock, but only for its own address, while
// the name can only delay, and only addresses that have failed for it.
void TestRules::throttleLocksPairsNotNames()
{
    LoginThrottle t;
    t.setSettings(smallLimits());
    qint64 now = 0;
    // One address guesses the administrator's password until its pair is locked.
    for (int i = 0; i < 5; ++i) {
        const LoginThrottle::Attempt a = t.begin("Admin", "10.0.0.66", now);
        QVERIFY(a.allowed());
        // Time moves on by each wait, so every guess is made as early as the throttle permits. The
        // waits are 0, 0, 0, 100 and 200 ms, and the fifth failure falls 300 ms after the start.
        now += a.waitMs;
        t.failed("Admin", "10.0.0.66", now);
    }
    QCOMPARE(t.begin("Admin", "10.0.0.66", now).verdict, Verdict::Locked);
    // The administrator at his own address is not locked out, and waits for no delay.
    LoginThrottle::Attempt own = t.begin("admin ", "10.0.0.1", now);
    QCOMPARE(own.verdict, Verdict::Allowed);
    QCOMPARE(own.waitMs, 0);
    t.succeeded("admin ", "10.0.0.1", now);
    // Many addresses guessing one name: past its free failures the name is only slowed down,
    // for each address from its first failure on, and an attempt that would wait too long is
    // refused, never locked.
    for (int i = 0; i < 6; ++i) {
        const LoginThrottle::Attempt a = t.begin("ali", QStringLiteral("10.1.0.%1").arg(i), now);
        QVERIFY(a.allowed());
        QCOMPARE(a.waitMs, 0);
        t.failed("ali", QStringLiteral("10.1.0.%1").arg(i), now);
    }
    // The name has used its 6 free failures, but this address has none for it and starts without
    // delay. Its own failure is the seventh, which brings the first delay of 100 ms to addresses
    // that have failed before.
    LoginThrottle::Attempt a = t.begin("ali", "10.2.0.1", now);
    QCOMPARE(a.waitMs, 0);
    t.failed("ali", "10.2.0.1", now);
    qint64 at = now;
    for (int i = 0; i < 3; ++i) {
        a = t.begin("ali", QStringLiteral("10.1.0.%1").arg(i), at);
        QVERIFY(a.allowed());
        // The name stands at 7, 8 and 9 failures in turn, giving 100, 200 and 400 ms. Each address
        // has only one failure of its own here, within the pair's free ones, so the wait comes
        // from the name.
        QCOMPARE(a.waitMs, 100 << i);
        at += a.waitMs;
        t.failed("ali", QStringLiteral("10.1.0.%1").arg(i), at);
    }
    // The last failure was at now + 700 and the delay is at its 400 ms limit, so asking at now
    // means a wait of 1100 ms. That is over maxWaitMs, hence TooSoon. waitMs is still filled in,
    // although the attempt was not allowed.
    a = t.begin("ali", "10.1.0.5", now);
    QCOMPARE(a.verdict, Verdict::TooSoon);
    QVERIFY(a.waitMs > 1000);
    a = t.begin("ali", "10.3.0.9", now); // an address that never guessed the name
    QCOMPARE(a.waitMs, 0);
    t.abandoned("ali", "10.3.0.9");
    QCOMPARE(t.begin("ali", "10.1.0.5", now + 60000).verdict, Verdict::Allowed);
}

void TestRules::throttleSparesTheNamesOwnAddresses_data()
{
    // Guessers at other addresses fail for "Admin" (one failure each), then "Admin" is tried
    // from the owner's address with the record the row gives it. With smallLimits the name's
    // delay is 400 ms past 8 failures; the pair delays after 2 and locks at 5.
    QTest::addColumn<int>("guesserFailures");
    QTest::addColumn<int>("ownSuccessAgoMs"); // -1: never logged in from there
    QTest::addColumn<int>("ownFailures");
    QTest::addColumn<int>("ownOtherNameFailures");
    QTest::addColumn<int>("ownPending");
    QTest::addColumn<bool>("successElsewhere");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<qint64>("waitMs");
    QTest::addColumn<qint64>("guesserWaitMs"); // a guesser's next attempt, before the owner's

    const int allowed = int(Verdict::Allowed);
    QTest::newRow("an address that never failed for the name") << 12 << -1 << 0 << 0 << 0 << false << allowed << 0ll << 400ll;
    QTest::newRow("an address that failed for the name") << 12 << -1 << 1 << 0 << 0 << false << allowed << 400ll << 400ll;
    QTest::newRow("logged in from there, then mistyped") << 12 << 1000 << 1 << 0 << 0 << false << allowed << 0ll << 400ll;
    // Three failures are one past the pair's two free ones, so the pair's own 100 ms applies. The
    // earlier login lifts the name's 400 ms but not the limits of the pair.
    QTest::newRow("logged in from there, past the pair's free failures") << 12 << 1000 << 3 << 0 << 0 << false << allowed << 100ll << 400ll;
    QTest::newRow("logged in from there, the pair locked") << 12 << 1000 << 5 << 0 << 0 << false << int(Verdict::Locked) << 5000ll << 400ll;
    QTest::newRow("logged in from there too long ago") << 12 << 40000 << 1 << 0 << 0 << false << allowed << 400ll << 400ll;
    // An address without a login or a failure for the name is spared the delay for one attempt at
    // a time. Otherwise it could send many guesses at once before the first outcome is known. The
    // next row shows that a remembered login gives back the pair's usual two places.
    QTest::newRow("an attempt of its own in flight") << 12 << -1 << 0 << 0 << 1 << false << int(Verdict::Busy) << 0ll << 400ll;
    QTest::newRow("logged in from there, an attempt in flight") << 12 << 1000 << 0 << 0 << 1 << false << allowed << 0ll << 400ll;
    // The nine failures are for other names, so they reach neither this name nor this pair. They
    // are one past the 8 free ones of the address itself, which gives 100 ms.
    QTest::newRow("the address's own limit still holds") << 12 << -1 << 0 << 9 << 0 << false << allowed << 100ll << 400ll;
    QTest::newRow("the owner logged in elsewhere: guessers stay slowed") << 12 << -1 << 0 << 0 << 0 << true << allowed << 0ll << 400ll;
    // Five guesses and one own failure make 6, exactly the free failures of the name, so neither
    // side waits.
    QTest::newRow("the name below its free failures") << 5 << -1 << 1 << 0 << 0 << false << allowed << 0ll << 0ll;
}

void TestRules::throttleSparesTheNamesOwnAddresses()
{
    QFETCH(int, guesserFailures);
    QFETCH(int, ownSuccessAgoMs);
    QFETCH(int, ownFailures);
    QFETCH(int, ownOtherNameFailures);
    QFETCH(int, ownPending);
    QFETCH(bool, successElsewhere);
    QFETCH(int, verdict);
    QFETCH(qint64, waitMs);
    QFETCH(qint64, guesserWaitMs);

    LoginThrottle t;
    t.setSettings(smallLimits());
    const qint64 now = 1000000;
    const QString own = QStringLiteral("10.0.0.1");
    // The success goes in before the failures, with an earlier time. Reported after them it would
    // clear the pair's failures that the row asks for.
    if (ownSuccessAgoMs >= 0)
        t.succeeded("Admin", own, now - ownSuccessAgoMs);
    for (int i = 0; i < guesserFailures; ++i)
        t.failed("Admin", QStringLiteral("10.9.0.%1").arg(i), now);
    for (int i = 0; i < ownFailures; ++i)
        t.failed("Admin", own, now);
    for (int i = 0; i < ownOtherNameFailures; ++i)
        t.failed(QStringLiteral("other%1").arg(i), own, now);
    // This success comes after the failures on purpose: the guesser is still expected to wait 400
    // ms, so a login at one address does not release the others from the name's delay.
    if (successElsewhere)
        t.succeeded("Admin", "10.8.0.1", now);

    const LoginThrottle::Attempt guesser = t.begin("Admin", "10.9.0.0", now);
    QCOMPARE(guesser.waitMs, guesserWaitMs);
    // The guesser's attempt is closed again so that it leaves no open place behind when the
    // owner's verdict is taken.
    if (guesser.allowed())
        t.abandoned("Admin", "10.9.0.0");
    for (int i = 0; i < ownPending; ++i)
        QVERIFY(t.begin("Admin", own, now).allowed());

    // The verdict reads the address's record only: the password is not even known yet.
    const LoginThrottle::Attempt a = t.begin("admin", own, now);
    QCOMPARE(int(a.verdict), verdict);
    QCOMPARE(a.waitMs, waitMs);
}

void TestRules::throttlePerPeer()
{
    LoginThrottle t;
    t.setSettings(smallLimits());
    // Guessing a different name each time is slowed by the peer's count of failures.
    for (int i = 0; i < 9; ++i) {
        QVERIFY(t.begin(QStringLiteral("user%1").arg(i), "10.0.0.7", 0).allowed());
        t.failed(QStringLiteral("user%1").arg(i), "10.0.0.7", 0);
    }
    // Nine failures are one past the peer's 8 free ones. The name "fresh" has no record of its
    // own, so the 100 ms can come only from the address.
    QCOMPARE(t.begin("fresh", "10.0.0.7", 0).waitMs, 100);
    QCOMPARE(t.begin("fresh", "10.0.0.8", 0).waitMs, 0);
    // A success does not clear the peer's record.
    t.succeeded("fresh", "10.0.0.7", 0);
    // Another unused name again leaves the address as the only source of delay. The last failure
    // was at 0 and 10 ms have passed, so 90 of the 100 ms remain.
    QCOMPARE(t.begin("fresh2", "10.0.0.7", 10).waitMs, 90);
}

void TestRules::throttleNameIgnoresCase()
{
    LoginThrottle t;
    LoginThrottleSettings s = smallLimits();
    // With no free failures and a lock at the first, a single failure is enough to see whether
    // both spellings share one record. Separate records would let the second begin through.
    s.pair.freeFailures = 0;
    s.pair.lockAfter = 1;
    t.setSettings(s);
    QVERIFY(t.begin("Admin", "", 0).allowed());
    t.failed("Admin", "", 0);
    QCOMPARE(t.begin("ADMIN ", "", 1).verdict, Verdict::Locked);
}

// Two rights shape the result independently. CanEditPerm opens the security tables for writing and
// adds _perm to the name; CanViewUserLog uncovers secLog and adds _log. The second row holds the
// remaining rights and gets the same access as no rights at all. The lists are compared in order,
// so their sequence matters too.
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
    // No table is read-only here even without rights, because this access is for changes that pass
    // row by row through checkRow, which does the refusing.
    QVERIFY(rules.checkedRowsAccess().readOnlyTables.isEmpty());
    QVERIFY(rules.checkedRowsAccess().rowsChecked);
}

// Runs the same rows before and after the screen rights are granted, so the grant is the only
// difference. It also checks that the rules for rows and the policy for statements agree.
void TestRules::screenRightsOpenTheirTables()
{
    using Kind = ClientChangeRow::Kind;
    ClientSqlRules rules;
    rules.bind(5, 0);
    QString error;
    const ClientChangeRow state{Kind::Insert, "workflowStates", {}, {{"flow_ID", 1}, {"StateID", 2}}};
    const ClientChangeRow parent{Kind::Update, "department", {{"Dept_id", 2}, {"Parent_id", 0}}, {{"Parent_id", 1}}};
    const ClientChangeRow email{Kind::Update, "Employees", {{"Emp_id", 2}, {"Email", ""}}, {{"Email", "x@example.org"}}};
    // Differs from the email row only in its column. It passes without screen rights, so the
    // refusal of the other row hangs on the column, not on the table.
    const ClientChangeRow badge{Kind::Update, "Employees", {{"Emp_id", 2}, {"Badge", ""}}, {{"Badge", "b"}}};
    const ClientChangeRow notice{Kind::Delete, "Notification", {{"Notify_ID", 1}}, {}};
    for (const ClientChangeRow &row : {state, parent, email, notice})
        QVERIFY2(!rules.checkRow(row, &error), qPrintable(row.table));
    QVERIFY(rules.checkRow(badge, &error));
    ClientSqlPolicy none(rules.statementAccess().name);
    none.setWriteRights(rules.writeRights());
    QVERIFY(!none.mayWrite("workflow") && none.mayRead("workflow"));
    QVERIFY(!none.mayUpdate("Employees", "Dept_ID") && none.mayUpdate("Employees", "Name_e"));
    QVERIFY(!none.mayInsertDelete("Employees")); // a statement's new row cannot be checked
    // Once rows are checked one by one, checkRow can look at the new values, so inserting and
    // deleting employees is opened up.
    none.setRowsChecked();
    QVERIFY(none.mayInsertDelete("Employees"));

    rules.setScreenWriteRights(WriteRight::WorkflowEdit | WriteRight::DepTree | WriteRight::EmpList | WriteRight::Assign);
    for (const ClientChangeRow &row : {state, parent, email, notice})
        QVERIFY2(rules.checkRow(row, &error), qPrintable(row.table));
    // The granted rights become part of the name as a number. Without any the name is plain
    // "client", so accesses with different write rights don't share a name.
    QCOMPARE(rules.statementAccess().name, QStringLiteral("client_w30"));
    QCOMPARE(rules.checkedRowsAccess().name, QStringLiteral("client_rows_w30"));
}

// The same harmless row is refused, accepted and refused again, so only the binding decides. Rules
// without a user refuse by default, and clear must bring back that state, or a row could pass
// under the rights of an earlier session.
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

// An insert fills only newValues and a delete only oldValues. An update gives the old row and just
// the columns that change, so a rule about the kind of row has to look at the old values as well.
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
    // A group inside a group: like a plain user it has a parent other than 0, so only wFeatures
    // tells the two apart. The rows that use it hold the user right but not the group right, and
    // must be refused.
    const QVariantMap subgroup{{"User_id", 9}, {"Parent_id", 8}, {"User_name", "clerks"}, {"wFeatures", "1"}};

    QTest::newRow("add user") << (edit | AdminRight::CanAddUser) << int(K::Insert) << "secUsers" << QVariantMap() << user << true;
    QTest::newRow("add user without add right") << edit << int(K::Insert) << "secUsers" << QVariantMap() << user << false;
    // "Add/edit user" alone makes users; what the row grants is checked against the stored rights.
    QTest::newRow("add user without edit right") << int(AdminRight::CanAddUser) << int(K::Insert) << "secUsers" << QVariantMap() << user << true;
    QTest::newRow("add group without edit right") << int(AdminRight::CanAddGroup) << int(K::Insert) << "secUsers" << QVariantMap() << group << true;
    QTest::newRow("group right edits a group") << int(AdminRight::CanAddGroup) << int(K::Update) << "secUsers" << group << QVariantMap{{"User_name", "desk"}} << true;
    QTest::newRow("group right edits no user") << int(AdminRight::CanAddGroup) << int(K::Update) << "secUsers" << user << QVariantMap{{"User_name", "desk"}} << false;
    QTest::newRow("add group needs group right") << (edit | AdminRight::CanAddUser) << int(K::Insert) << "secUsers" << QVariantMap() << subgroup << false;
    QTest::newRow("add group") << (edit | AdminRight::CanAddGroup) << int(K::Insert) << "secUsers" << QVariantMap() << group << true;
    QTest::newRow("raise own features") << 0 << int(K::Update) << "secUsers" << user << QVariantMap{{"Features", 4095}} << false;
    QTest::newRow("editor changes features") << edit << int(K::Update) << "secUsers" << user << QVariantMap{{"Features", 4095}} << true;
    QTest::newRow("user into group") << edit << int(K::Update) << "secUsers" << user << QVariantMap{{"wFeatures", "1"}} << false;
    QTest::newRow("delete user") << int(AdminRight::CanDelUser) << int(K::Delete) << "secUsers" << user << QVariantMap() << true;
    QTest::newRow("delete group with user right") << int(AdminRight::CanDelUser) << int(K::Delete) << "secUsers" << subgroup << QVariantMap() << false;
    QTest::newRow("delete group") << int(AdminRight::CanDelGroup) << int(K::Delete) << "secUsers" << group << QVariantMap() << true;
    // The session user is 5: what binds his own account needs "Edit permissions".
    const QVariantMap self{{"User_id", 5}, {"Parent_id", 1}, {"User_name", "omar"}, {"wFeatures", ""}, {"Expires", 1}};
    QTest::newRow("own expiry by user maker") << int(AdminRight::CanAddUser) << int(K::Update) << "secUsers" << self << QVariantMap{{"Expires", 0}} << false;
    QTest::newRow("own employee by user maker") << int(AdminRight::CanAddUser) << int(K::Update) << "secUsers" << self << QVariantMap{{"EMP_ID", 9}} << false;
    QTest::newRow("own phone by user maker") << int(AdminRight::CanAddUser) << int(K::Update) << "secUsers" << self << QVariantMap{{"Phone", "5"}} << true;
    // The column is sent but keeps its value 1. The rule compares old with new, so merely naming a
    // guarded column is no change to it.
    QTest::newRow("own expiry unchanged") << int(AdminRight::CanAddUser) << int(K::Update) << "secUsers" << self << QVariantMap{{"Expires", 1}} << true;
    QTest::newRow("own expiry by editor") << (edit | AdminRight::CanAddUser) << int(K::Update) << "secUsers" << self << QVariantMap{{"Expires", 0}} << true;
    QTest::newRow("others' expiry by user maker") << int(AdminRight::CanAddUser) << int(K::Update) << "secUsers" << user << QVariantMap{{"Expires", 1}} << true;
    QTest::newRow("user key moved by user maker") << int(AdminRight::CanAddUser) << int(K::Update) << "secUsers" << user << QVariantMap{{"User_id", 2}} << false;
    QTest::newRow("user key moved by editor") << (edit | AdminRight::CanAddUser) << int(K::Update) << "secUsers" << user << QVariantMap{{"User_id", 70}} << true;
    // The plain employee below passes without a department, so Dept_ID is what gets this row
    // refused. The check must recognise the value in its Currency form too, not only as an int.
    QTest::newRow("employee department in its money type") << 0 << int(K::Insert) << "Employees" << QVariantMap()
                                                           << QVariantMap{{"Emp_id", QVariant::fromValue(Currency::fromWhole(3))},
                                                                          {"Dept_ID", QVariant::fromValue(Currency::fromWhole(2))}}
                                                           << false;
    QTest::newRow("bar in user name") << AdminRight::All << int(K::Update) << "secUsers" << user << QVariantMap{{"User_name", "a|b"}} << false;
    QTest::newRow("bar in employee name") << 0 << int(K::Insert) << "Employees" << QVariantMap() << QVariantMap{{"Emp_id", 3}, {"Name_e", "x|y"}} << false;
    QTest::newRow("bar in department name") << 0 << int(K::Update) << "department" << QVariantMap{{"Dept_id", 1}} << QVariantMap{{"name_a", "|"}} << false;
    // An empty password counts as none and passes; the next row, with a real value, needs
    // CanEditPerm.
    QTest::newRow("plain employee") << 0 << int(K::Insert) << "Employees" << QVariantMap() << QVariantMap{{"Emp_id", 3}, {"Name_e", "Huda"}, {"Password", ""}} << true;
    QTest::newRow("employee with password") << 0 << int(K::Insert) << "Employees" << QVariantMap() << QVariantMap{{"Emp_id", 3}, {"Password", "x"}} << false;
    QTest::newRow("employee password by editor") << edit << int(K::Update) << "Employees" << QVariantMap{{"Emp_id", 3}} << QVariantMap{{"Password", "x"}} << true;
    QTest::newRow("employee key moved") << 0 << int(K::Update) << "Employees" << QVariantMap{{"Emp_id", 3}} << QVariantMap{{"Emp_id", 4}} << false;
    QTest::newRow("folder caption") << 0 << int(K::Update) << "Folders" << QVariantMap{{"Folder_id", 3}} << QVariantMap{{"Caption", "x"}} << true;
    // This row and the next two hold every admin right and are still refused: no right opens the
    // folder's Map column, new folder rows or the removal of document rows.
    QTest::newRow("folder directory") << AdminRight::All << int(K::Update) << "Folders" << QVariantMap{{"Folder_id", 3}} << QVariantMap{{"Map", "x"}} << false;
    QTest::newRow("folder row") << AdminRight::All << int(K::Insert) << "Folders" << QVariantMap() << QVariantMap{{"Folder_id", 3}} << false;
    QTest::newRow("document row removed") << AdminRight::All << int(K::Delete) << "Doc_Store" << QVariantMap{{"Doc_id", 3}} << QVariantMap() << false;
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
    // A refusal must give a reason and an accepted row must leave the text empty, so callers can
    // rely on either one.
    QCOMPARE(error.isEmpty(), allowed);
}

void TestRules::passwordChecksServeAddressesInTurn()
{
    // One check at a time. An address that re-sends its logins holds the queue; a login from
    // another address is served right after the check that runs, not behind them all, and a
    // waiter whose session ended leaves the queue at once.
    const int before = passwordCheckConcurrency();
    setPasswordCheckConcurrency(1);
    const QString hash = hashPassword(QStringLiteral("right"));
    QMutex lock;
    QStringList served; // in the order the checks ended
    // verifyPassword is not told the address; the place, alive in the same thread around the call,
    // supplies it. The name is added after the check returns, under the lock, since several
    // threads write to the list.
    const auto check = [&](const QString &address, const QString &who) {
        PasswordQueuePlace place(address, {});
        verifyPassword(hash, QStringLiteral("wrong"));
        QMutexLocker locked(&lock);
        served.append(who);
    };
    std::vector<std::thread> threads;
    threads.emplace_back(check, QStringLiteral("10.0.0.1"), QStringLiteral("flood0"));
    // Gives flood0 time to take the only slot, so that the later ones really have to queue. The
    // shorter sleeps below keep the arrivals in order.
    QThread::msleep(20);
    for (int i = 1; i <= 5; ++i) {
        threads.emplace_back(check, QStringLiteral("10.0.0.1"), QStringLiteral("flood%1").arg(i));
        QThread::msleep(5);
    }
    bool abandoned = false;
    threads.emplace_back([&] {
        PasswordQueuePlace place(QStringLiteral("10.0.0.3"), [] { return true; }); // its session has ended
        try {
            verifyPassword(hash, QStringLiteral("wrong"));
        } catch (const PasswordCheckAbandoned &) {
            abandoned = true;
        }
    });
    QThread::msleep(5);
    threads.emplace_back(check, QStringLiteral("10.0.0.2"), QStringLiteral("admin"));
    // Joining comes before any QVERIFY: a failed one returns from the test at once, and destroying
    // a thread that was not joined ends the program. After the joins served and abandoned can be
    // read without the lock.
    for (std::thread &t : threads)
        t.join();
    setPasswordCheckConcurrency(before);
    QVERIFY(abandoned);
    // Six logins of the flood and the administrator's; the abandoned one throws before it could
    // add a name.
    QCOMPARE(served.size(), 7);
    // The check running when the administrator arrived may end first; his comes next at latest.
    QVERIFY2(served.indexOf(QStringLiteral("admin")) <= 2, qPrintable(served.join(u' ')));
}

// What a change-log field becomes in its column's declared type; an empty expected value: refused.
void TestRules::valuesTakeTheirColumnsTypes_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("sent");
    QTest::addColumn<QVariant>("expected");
    // Currency is held in ten-thousandths, so 20000 is 2 and 20001 is 2.0001, which no int column
    // can take.
    const auto money = [](qint64 scaled) { return QVariant::fromValue(Currency::fromScaled(scaled)); };
    // secUsers: User_id and Features int, Dept_ID money, User_name text; Employees.IsManager bit.
    QTest::newRow("int as int") << "Features" << QVariant(63) << QVariant(63);
    QTest::newRow("currency key") << "User_id" << money(20000) << QVariant(2);
    QTest::newRow("currency with a fraction") << "User_id" << money(20001) << QVariant();
    QTest::newRow("whole double") << "Features" << QVariant(63.0) << QVariant(63);
    QTest::newRow("double with a fraction") << "Features" << QVariant(63.5) << QVariant();
    // This is 2^32 + 16. Cut down to 32 bits it would turn into 16, a valid but wrong set of
    // features, so it has to be refused and not shortened. The next row sends the same number as a
    // large integer.
    QTest::newRow("double beyond int") << "Features" << QVariant(4294967312.0) << QVariant();
    QTest::newRow("large int beyond int") << "Features" << QVariant(qlonglong(4294967312LL)) << QVariant();
    QTest::newRow("text of digits") << "Features" << QVariant(QStringLiteral("-63")) << QVariant(-63);
    // The value would be 63, but only digits with an optional sign count as an int in text. The
    // exponent, the blank and the decimal point are each refused.
    QTest::newRow("text 63e0") << "Features" << QVariant(QStringLiteral("63e0")) << QVariant();
    QTest::newRow("text with a blank") << "Features" << QVariant(QStringLiteral(" 63")) << QVariant();
    QTest::newRow("text 63.0") << "Features" << QVariant(QStringLiteral("63.0")) << QVariant();
    QTest::newRow("boolean") << "Features" << QVariant(true) << QVariant(1);
    QTest::newRow("money from int") << "Dept_ID" << QVariant(2) << money(20000);
    QTest::newRow("money from text") << "Dept_ID" << QVariant(QStringLiteral("2.5")) << money(25000);
    QTest::newRow("money from 2e0") << "Dept_ID" << QVariant(QStringLiteral("2e0")) << QVariant();
    QTest::newRow("money from double") << "Dept_ID" << QVariant(2.25) << money(22500);
    QTest::newRow("text column from text") << "User_name" << QVariant(QStringLiteral("sara")) << QVariant(QStringLiteral("sara"));
    QTest::newRow("text column from number") << "User_name" << QVariant(7) << QVariant();
    QTest::newRow("text column from currency") << "wFeatures" << money(10000) << QVariant();
}

void TestRules::valuesTakeTheirColumnsTypes()
{
    QFETCH(QString, column);
    QFETCH(QVariant, sent);
    QFETCH(QVariant, expected);
    const SchemaTable *users = archiveSchema().table(QStringLiteral("secUsers"));
    QVERIFY(users && users->column(column));
    QString error;
    const std::optional<QVariant> fitted = ColumnValues::fit(users->name, *users->column(column), sent, &error);
    QCOMPARE(fitted.has_value(), expected.isValid());
    QCOMPARE(error.isEmpty(), expected.isValid());
    if (fitted) {
        // The types are compared separately because two QVariants holding different number types
        // can still be equal, so a double 63 could pass for the int 63.
        QCOMPARE(fitted->metaType(), expected.metaType());
        QCOMPARE(*fitted, expected);
    } else {
        QVERIFY(error.contains(column));
    }
    // Null stays null in every column.
    QVERIFY(ColumnValues::fit(users->name, *users->column(column), QVariant())->isNull());
}

QTEST_GUILESS_MAIN(TestRules)
#include "tst_rules.moc"
