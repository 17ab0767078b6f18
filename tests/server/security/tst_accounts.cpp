// Accounts, login and rights over the wire: an in-process application server with the real
// server classes on a fresh archive (SQLite, and PostgreSQL when TARVANE_TEST_PG is set), and
// RpcClient sessions as the client program would open them.
#include "appserver/appserver.h"
#include "appserver/codings.h"
#include "appserver/rpcclient.h"
#include "e2e/wireclient.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/currency.h"
#include "core/scrambler.h"
#include "db/archiveschema.h"
#include "db/archivedatabase.h"
#include "db/tx11adoconnection.h"
#include "server/context/logindatabase.h"
#include "server/context/servercontext.h"
#include "server/frame/tdocadmin.h"
#include "server/host/newarchive.h"
#include "server/host/serverprompt.h"
#include "server/security/credentialstore.h"
#include "server/security/loginsessions.h"
#include "server/security/loginthrottle.h"
#include "server/security/passwordhash.h"
#include "server/security/securityservices.h"
#include "server/security/securityrules.h"
#include "server/security/sessionsecurity.h"

#include "server/archivefixture.h"

#include "deltas.h"

#include <QSqlRecord>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <barrier>
#include <thread>

namespace {

const QString kNoPermission = QStringLiteral("You have no premission to do this task");

// Accounts of the fixture, besides the wizard's group 1 and its user 2 "Admin".
struct Account
{
    int id;
    int parent;
    const char *name;
    int features;
    const char *password;
};
const Account kAccounts[] = {
    {3, 0, "Staff", 0, nullptr},
    {4, 3, "clerk", 0, "clerk-Pw1"},
    {5, 3, "auditor", 32, "audit-Pw1"},
};

class Client : public WireClient
{
public:
    using WireClient::WireClient;
    // from: the loopback address to connect from (another peer than 127.0.0.1)


    QString lookup(const QString &table, const QString &field, const QString &criteria)
    {
        return call(QStringLiteral("TdocAdmin.DLookup"),
                    {Value::string(EncryptStr(table)), Value::string(EncryptStr(field)), Value::string(scrambleUrl(criteria))})
            .result.toString();
    }
    // A run-time provider over sql; answers its data packet (empty when refused).
    Deltas::Applied apply(const QString &name, const QByteArray &delta)
    {
        const CallResult r = call(QStringLiteral("TdocAdmin.Provider_ApplyUpdates"),
                                  {Value::string(name), Value::bytes(delta), Value::int32(-1), Value()});
        if (!r.ok())
            return Deltas::Applied{1, {r.error.message}};
        return Deltas::decode(r.result.toBytes());
    }

};

} // namespace

class TestAccounts : public QObject, protected ServerArchiveFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void engines_data();
    void loginAndAudit_data() { engines_data(); }
    void loginAndAudit();
    void sessionGateAndActingUser_data() { engines_data(); }
    void sessionGateAndActingUser();
    void administratorsEditAccounts_data() { engines_data(); }
    void administratorsEditAccounts();
    void noRaiseThroughClientSql_data() { engines_data(); }
    void noRaiseThroughClientSql();
    void changeLogsOfAccounts_data() { engines_data(); }
    void changeLogsOfAccounts();
    void grantsStayWithinTheGranter_data() { engines_data(); }
    void grantsStayWithinTheGranter();
    void noPasswordOrHashComesBack_data() { engines_data(); }
    void noPasswordOrHashComesBack();
    void noHiddenColumnThroughJoins_data() { engines_data(); }
    void noHiddenColumnThroughJoins();
    void failedLoginsAreThrottled_data() { engines_data(); }
    void failedLoginsAreThrottled();
    void lastAdministratorStays_data() { engines_data(); }
    void lastAdministratorStays();
    void firmInfoAndFootersByName_data() { engines_data(); }
    void firmInfoAndFootersByName();
    void parallelGuessesCountWhenTheyStart_data() { engines_data(); }
    void parallelGuessesCountWhenTheyStart();
    void guessersCannotLockOthersOut_data() { engines_data(); }
    void guessersCannotLockOthersOut();
    void unknownNamesCostAPasswordCheck_data() { engines_data(); }
    void unknownNamesCostAPasswordCheck();
    void officeLoginsQueueForTheHash_data() { engines_data(); }
    void officeLoginsQueueForTheHash();
    void shortLoginDelayIsWaitedOut_data() { engines_data(); }
    void shortLoginDelayIsWaitedOut();
    void loginConnectionsComeBack_data() { engines_data(); }
    void loginConnectionsComeBack();
    void correctLoginsAreNeverThrottled_data() { engines_data(); }
    void correctLoginsAreNeverThrottled();
    void employeeWithoutAccountStaysAtTheGate_data() { engines_data(); }
    void employeeWithoutAccountStaysAtTheGate();
    void httpLoginOutlivesAClockStep_data() { engines_data(); }
    void httpLoginOutlivesAClockStep();
    void respellingsShareOneThrottleKey_data() { engines_data(); }
    void respellingsShareOneThrottleKey();
    void guessesInFlightCountAgainstTheAddress_data() { engines_data(); }
    void guessesInFlightCountAgainstTheAddress();
    void expiredAccountsAreRefused_data() { engines_data(); }
    void expiredAccountsAreRefused();
    void accountKeysStayAboveZero_data() { engines_data(); }
    void accountKeysStayAboveZero();
    void changeLogsDecideOnStoredTypedRows_data();
    void changeLogsDecideOnStoredTypedRows();
    void whatBindsOwnAccountNeedsEditPermissions_data();
    void whatBindsOwnAccountNeedsEditPermissions();
    void employeeLinkedTwiceLogsNobodyIn_data() { engines_data(); }
    void employeeLinkedTwiceLogsNobodyIn();
    void lastAdministratorHoldsUnderRaces_data();
    void lastAdministratorHoldsUnderRaces();
    void documentGrantsFollowTheFolderRow_data() { engines_data(); }
    void documentGrantsFollowTheFolderRow();
    void anyExpiryFlagExpires_data();
    void anyExpiryFlagExpires();

private:
    bool makeArchive(bool postgres);
};

void TestAccounts::initTestCase()
{
    QString error;
    m_tweakSettings = [](AppServerSettings &s) {
        s.httpEnabled = true;
        s.httpPort = 0;
    };
    QVERIFY2(startServer(&error), qPrintable(error));
}

void TestAccounts::cleanupTestCase()
{
    m_server->stop();
}

void TestAccounts::init()
{
    LoginThrottle::instance().reset();
    LoginThrottle::instance().setSettings(LoginThrottleSettings());
}

void TestAccounts::cleanup()
{
    dropArchive();
}

void TestAccounts::engines_data()
{
    addEngineRows();
}

bool TestAccounts::makeArchive(bool postgres)
{
    QString storage;
    if (!createArchive(postgres, QStringLiteral("acc"), false, &storage))
        return false;
    QString error;
    CredentialStore store(*m_conn);
    for (const Account &acc : kAccounts) {
        if (!m_conn->execBound(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features, wFeatures) "
                                              "VALUES (?, ?, ?, ?, ?)"),
                               {acc.id, acc.parent, QString::fromLatin1(acc.name), acc.features,
                                acc.parent == 0 ? QStringLiteral("1") : QString()}))
            return false;
        if (acc.password && !store.setPassword(CredentialStore::Kind::Account, acc.id, QString::fromLatin1(acc.password), &error))
            return false;
    }
    // A nested group kept the old way: its marker in the password column, as older clients wrote it.
    m_conn->execBound(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features, wFeatures, User_pass) "
                                     "VALUES (6, 3, 'Night shift', 0, '1', ?)"),
                      {EncryptStr(QStringLiteral("TEAMROW"))});
    serveArchive(storage);
    return true;
}

void TestAccounts::loginAndAudit()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client s(m_server->tcpPort());
    QVERIFY(s.ok());

    QVERIFY(!s.login(QStringLiteral("clerk"), QStringLiteral("wrong")));
    // The user name is compared without regard to case, the password exactly.
    QVERIFY(!s.login(QStringLiteral("clerk"), QStringLiteral("CLERK-PW1")));
    QVERIFY(s.login(QStringLiteral("CLERK"), QStringLiteral("clerk-Pw1")));

    // The stored time (seconds x 100 + milliseconds) does not sort, so rows are found by content.
    const auto log = rows(QStringLiteral("SELECT User_id, Op_security, Op_folder, Op_doc, OP_Remarks FROM secLog ORDER BY User_id"));
    QCOMPARE(log.size(), 3);
    for (int i : {0, 1}) {
        QCOMPARE(log[i].value("user_id").toInt(), 0);
        QCOMPARE(log[i].value("op_security").toInt(), 128);
        QCOMPARE(log[i].value("op_remarks").toString(), QStringLiteral("Log in Failed of User Name :clerk"));
    }
    QCOMPARE(log[2].value("user_id").toInt(), 4);
    QCOMPARE(log[2].value("op_security").toInt(), 128);
    QCOMPARE(log[2].value("op_folder").toInt(), 0);
    QCOMPARE(log[2].value("op_doc").toInt(), 0);
    // The audit names the account as stored, and what was typed beside it.
    QCOMPARE(log[2].value("op_remarks").toString(), QStringLiteral("Log in  success of User Name :clerk (typed CLERK)"));

    // Groups never log in: not a top-level group, not a nested one with its old marker.
    Client g(m_server->tcpPort());
    QVERIFY(!g.login(QStringLiteral("Staff"), QString()));
    QVERIFY(!g.login(QStringLiteral("Night shift"), QStringLiteral("TEAMROW")));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE User_id = 0 AND OP_Remarks = "
                                   "'Log in Failed of User Name :Night shift'"))
                 .toInt(),
             1);

    // TdocSecurity takes its arguments plain, so a scrambled name fails there.
    Client d(m_server->tcpPort());
    QVERIFY(!d.boolean(QStringLiteral("TdocSecurity.Login_User"),
                       {Value::string(scrambleUrl(QStringLiteral("Admin"))), Value::string(kAdminPassword)}));
    QVERIFY(d.boolean(QStringLiteral("TdocSecurity.Login_User"), {Value::string(QStringLiteral("Admin")), Value::string(kAdminPassword)}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE User_id = 2 AND Op_security = 128")).toInt(), 1);

    // The login record the client reads next: its own account.
    const CallResult info = s.call(QStringLiteral("TUserSecurity.GetAccountInfo"),
                                   {Value::string(scrambleUrl(QStringLiteral("clerk"))), Value(), Value()});
    QVERIFY(info.ok());
    const QString user = unscrambleUrl(info.out(1).toString());
    QCOMPARE(user, QStringLiteral("4|0||0||clerk|3|Staff|FALSE|FALSE|FALSE|FALSE|FALSE|FALSE"));
    QCOMPARE(unscrambleUrl(info.out(2).toString()), QString());
}

void TestAccounts::sessionGateAndActingUser()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client s(m_server->tcpPort());
    // Before a login only the login methods (and version, error text) answer.
    for (const auto &[name, args] : QList<QPair<QString, QList<Value>>>{
             {QStringLiteral("TUserSecurity.GetUserInfo"), {Value::int32(2), Value(), Value()}},
             {QStringLiteral("TdocSecurity.UserCanViewFolder"), {Value::int32(0), Value::int32(1), Value::int32(0), Value::currency(Currency{})}},
             {QStringLiteral("TdocAdmin.Exec"), {Value::string(scrambleUrl(QStringLiteral("Delete From secLog")))}}}) {
        const CallResult r = s.call(name, args);
        QVERIFY2(!r.ok(), qPrintable(name));
    }

    QVERIFY(s.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
    const QString canView = QStringLiteral("TdocSecurity.UserCanViewFolder");
    QVERIFY(s.boolean(canView, {Value::int32(0), Value::int32(1), Value::int32(0), Value::currency(Currency{})}));
    QVERIFY(s.boolean(canView, {Value::int32(4), Value::int32(1), Value::int32(0), Value::currency(Currency{})}));
    // Another user named as the acting user is refused with the usual text.
    QVERIFY(!s.boolean(canView, {Value::int32(2), Value::int32(1), Value::int32(0), Value::currency(Currency{})}));
    QCOMPARE(s.errorMessage(QStringLiteral("TdocSecurity")), kNoPermission);
    const CallResult other = s.call(QStringLiteral("TUserSecurity.GetUserInfo"), {Value::int32(2), Value(), Value()});
    QVERIFY(other.ok());
    QCOMPARE(unscrambleUrl(other.out(1).toString()), QString());
    QCOMPARE(s.errorMessage(QStringLiteral("TUserSecurity")), kNoPermission);

    // A user switch on the same connection: a failed attempt leaves nobody logged in.
    QVERIFY(!s.login(QStringLiteral("Admin"), QStringLiteral("nope")));
    QVERIFY(!s.call(QStringLiteral("TdocSecurity.UserCanViewFolder"),
                    {Value::int32(0), Value::int32(1), Value::int32(0), Value::currency(Currency{})})
                 .ok());
    QVERIFY(s.login(QStringLiteral("Admin"), kAdminPassword));
    QVERIFY(s.boolean(canView, {Value::int32(2), Value::int32(1), Value::int32(0), Value::currency(Currency{})}));
    QVERIFY(!s.boolean(canView, {Value::int32(4), Value::int32(1), Value::int32(0), Value::currency(Currency{})}));
}

void TestAccounts::administratorsEditAccounts()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client admin(m_server->tcpPort());
    Client clerk(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
    QVERIFY(clerk.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));

    const QString update = QStringLiteral("TUserSecurity.UpdateAccountInfo");
    const QString clerkAll = QStringLiteral("4|0||0||clerk|3|Staff|TRUE|TRUE|TRUE|TRUE|TRUE|TRUE");
    const QString screens = QStringLiteral("Doc_Find|TRUE|FALSE|FALSE|FALSE|User_Log|TRUE|TRUE|TRUE|TRUE");

    // The clerk cannot raise his own rights, nor touch anyone else's.
    QVERIFY(!clerk.boolean(update, {Value::int32(4), Value::string(scrambleUrl(clerkAll)), Value::string(scrambleUrl(screens))}));
    QCOMPARE(clerk.errorMessage(QStringLiteral("TUserSecurity")), kNoPermission);
    QVERIFY(!clerk.boolean(QStringLiteral("TUserSecurity.OverrideChildrenPremissions"), {Value::int32(3), Value::int32(63)}));
    QVERIFY(!clerk.boolean(QStringLiteral("TUserSecurity.CopyUserPermitions"), {Value::int32(2), Value::int32(4)}));
    QVERIFY(!clerk.boolean(QStringLiteral("TUserSecurity.CanDeleteUser"), {Value::int32(5), Value::boolean(false)}));
    QVERIFY(!clerk.boolean(QStringLiteral("TUserSecurity.IsUserNameValid"), {Value::int32(5), Value::string(QStringLiteral("x"))}));
    QVERIFY(clerk.boolean(QStringLiteral("TUserSecurity.IsUserNameValid"), {Value::int32(4), Value::string(QStringLiteral("clerk 2"))}));
    QVERIFY(!clerk.boolean(QStringLiteral("TdocSecurity.UpdateAccountInfo"),
                           {Value::int32(4), Value::string(QStringLiteral("4|clerk|3|TRUE|TRUE|TRUE|TRUE|TRUE|TRUE"))}));
    QVERIFY(!clerk.boolean(QStringLiteral("TdocSecurity.IntilizeUserFolderPerm"), {Value::int32(4), Value::int32(1)}));
    QCOMPARE(scalar(QStringLiteral("SELECT Features FROM secUsers WHERE User_id = 4")).toInt(), 0);

    // The administrator edits the clerk's rights and screens.
    const QString clerkLog = QStringLiteral("4|0||0||clerk|3|Staff|FALSE|FALSE|FALSE|FALSE|FALSE|TRUE");
    QVERIFY(admin.boolean(update, {Value::int32(4), Value::string(scrambleUrl(clerkLog)), Value::string(scrambleUrl(screens))}));
    QCOMPARE(scalar(QStringLiteral("SELECT Features FROM secUsers WHERE User_id = 4")).toInt(), 32);
    // The list given, then every other registered screen closed.
    const auto list = rows(QStringLiteral("SELECT Sec_ID, Sec_name, Features FROM secUsersList WHERE User_id = 4 ORDER BY Sec_ID"));
    QCOMPARE(list.size(), registeredScreenKeys().size());
    QCOMPARE(list.last().value("features").toInt(), 0);
    QCOMPARE(list[0].value("sec_name").toString(), QStringLiteral("Doc_Find"));
    QCOMPARE(list[0].value("features").toInt(), 1);
    QCOMPARE(list[1].value("sec_id").toInt(), 2);
    QCOMPARE(list[1].value("features").toInt(), 15);
    // A user string that names another account than the one addressed is refused.
    QVERIFY(!admin.boolean(update, {Value::int32(5), Value::string(scrambleUrl(clerkAll)), Value::string(QString())}));
    // The rights change reaches the clerk's running session: he may now clear the log.
    QVERIFY(clerk.boolean(QStringLiteral("TdocSecurity.CLearUserLog"), {Value::int32(0), Value::int32(19000101), Value::int32(19000102)}));

    const CallResult info = admin.call(QStringLiteral("TUserSecurity.GetUserInfo"), {Value::int32(4), Value(), Value()});
    QCOMPARE(unscrambleUrl(info.out(1).toString()), QStringLiteral("4|0||0||clerk|0||FALSE|FALSE|FALSE|FALSE|FALSE|TRUE"));
    QVERIFY(unscrambleUrl(info.out(2).toString()).startsWith(screens + u'|'));

    // Deletion checks: the clerk owns no document; the group still has members.
    QVERIFY(admin.boolean(QStringLiteral("TUserSecurity.CanDeleteUser"), {Value::int32(4), Value::boolean(false)}));
    QVERIFY(!admin.boolean(QStringLiteral("TUserSecurity.CanDeleteUser"), {Value::int32(3), Value::boolean(true)}));
    QVERIFY(!admin.boolean(QStringLiteral("TUserSecurity.IsUserNameValid"), {Value::int32(0), Value::string(QStringLiteral("STAFF"))}));

    // A group's rights passed on: 0 takes the group's own; permission rows follow (TdocSecurity).
    m_conn->execBound(QStringLiteral("UPDATE secUsers SET Features = 5, Folder_perm = 3, Doc_perm = 7, Treat_perm = 1 WHERE User_id = 3"), {});
    m_conn->execBound(QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Folder_perm, Doc_perm, Treat_Perm) VALUES (5, 1, 0, 31, 255, 255)"), {});
    QVERIFY(admin.boolean(QStringLiteral("TUserSecurity.OverrideChildrenPremissions"), {Value::int32(3), Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secUsers WHERE Parent_id = 3 AND Features = 5")).toInt(), 3);
    QVERIFY(admin.boolean(QStringLiteral("TdocSecurity.OverrideChildrenPremissions"),
                          {Value::int32(3), Value::int32(0), Value::int32(0), Value::int32(0), Value::int32(5)}));
    const auto perm = rows(QStringLiteral("SELECT Folder_perm, Doc_perm, Treat_Perm FROM SecFolderDoc WHERE User_id = 5"));
    QCOMPARE(perm.size(), 1);
    QCOMPARE(perm[0].value("folder_perm").toInt(), 3);
    QCOMPARE(perm[0].value("doc_perm").toInt(), 7);
    QCOMPARE(perm[0].value("treat_perm").toInt(), 1);

    // Rights as computed from users, groups and permission rows, asked over the wire.
    const CallResult text = admin.call(QStringLiteral("TdocSecurity.GetFolderDOCPermisions"),
                                       {Value::int32(5), Value::int32(1), Value::int32(0), Value::currency(Currency{})});
    QCOMPARE(text.result.toString(), QStringLiteral("5|auditor|0|FALSE|FALSE|FALSE|FALSE|FALSE|FALSE|TRUE|TRUE|FALSE|FALSE|FALSE|"
                                                    "TRUE|TRUE|TRUE|FALSE|FALSE|FALSE|FALSE|FALSE|TRUE|FALSE|FALSE|FALSE|FALSE|FALSE|FALSE|FALSE"));
}

void TestAccounts::noRaiseThroughClientSql()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client clerk(m_server->tcpPort());
    QVERIFY(clerk.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
    for (const QString &sql : {QStringLiteral("Update secUsers set Features = 4095 where User_id = 4"),
                               QStringLiteral("Update secUsers set Parent_id = 1 where User_id = 4"),
                               QStringLiteral("Insert into secUsersList (User_id, Sec_ID, Sec_name, Features) values (4, 1, 'x', 15)"),
                               QStringLiteral("Insert into SecFolderDoc (User_id, Folder_ID, Doc_ID) values (4, 99, 0)"),
                               QStringLiteral("Delete from secLog"),
                               QStringLiteral("Insert into secLog (Log_date, Log_time, User_id) values (1, 1, 2)"),
                               QStringLiteral("Delete from secCredentials"),
                               QStringLiteral("Update Settings set Setting_value = '/tmp' where Setting_id = 2"),
                               QStringLiteral("Delete from Settings where Setting_id = 4")})
        QVERIFY2(!clerk.exec(sql), qPrintable(sql));
    QVERIFY(!clerk.boolean(QStringLiteral("TUserSecurity.CLearUserLog"), {Value::int32(4), Value::int32(19000101), Value::int32(30000101)}));
    QVERIFY(!clerk.boolean(QStringLiteral("TdocSecurity.CLearUserLog"), {Value::int32(0), Value::int32(19000101), Value::int32(30000101)}));
    // The refusal names the administration right missing on its second line.
    QCOMPARE(clerk.errorMessage(QStringLiteral("TdocSecurity")), kNoPermission + QStringLiteral("\nMissing right: View user log"));
    QCOMPARE(scalar(QStringLiteral("SELECT Features FROM secUsers WHERE User_id = 4")).toInt(), 0);
    QVERIFY(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog")).toInt() > 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secCredentials WHERE Kind = 1")).toInt(), 3);

    // Through a provider's change log: reading is fine, raising the rights is refused.
    const QByteArray me = clerk.provider(QStringLiteral("Me"), QStringLiteral("Select * From secUsers where User_id = 4"));
    QCOMPARE(Deltas::recordCount(me), 1);
    const Deltas::Applied refused = clerk.apply(QStringLiteral("Me"), Deltas::edit(me, "User_id", 4, {{"Features", 4095}}));
    QCOMPARE(refused.errorCount, 1);
    QCOMPARE(refused.messages.value(0), kNoPermission);
    QCOMPARE(scalar(QStringLiteral("SELECT Features FROM secUsers WHERE User_id = 4")).toInt(), 0);
    // The user log is not even readable without the right.
    QVERIFY(clerk.provider(QStringLiteral("Log"), QStringLiteral("Select * From secLog")).isEmpty());

    // The auditor may clear one user's log (the clerk's: only his rows go); the clearing
    // itself is audited under the auditor.
    Client auditor(m_server->tcpPort());
    QVERIFY(auditor.login(QStringLiteral("auditor"), QStringLiteral("audit-Pw1")));
    const int others = scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE User_id <> 4")).toInt();
    QVERIFY(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE User_id = 4")).toInt() > 0);
    QVERIFY(auditor.boolean(QStringLiteral("TUserSecurity.CLearUserLog"), {Value::int32(4), Value::int32(19000101), Value::int32(30000101)}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE User_id = 4")).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE User_id <> 4")).toInt(), others + 1);
    const auto log = rows(QStringLiteral("SELECT User_id, OP_Remarks FROM secLog WHERE Op_Table = 128"));
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].value("user_id").toInt(), 5);
    QVERIFY(log[0].value("op_remarks").toString().contains(QStringLiteral("user 4")));
    // Another range of another user: fine too.
    QVERIFY(auditor.boolean(QStringLiteral("TdocSecurity.CLearUserLog"), {Value::int32(2), Value::int32(19000101), Value::int32(19000101)}));
    // Whoever edits permissions may change accounts by statements too.
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
    QVERIFY(admin.exec(QStringLiteral("Update secUsers set Dept_ID = 7 where Parent_id = 3")));
}

void TestAccounts::changeLogsOfAccounts()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));

    // A new user as the user editor saves him: the password arrives scrambled in User_pass.
    const QByteArray none = admin.provider(QStringLiteral("SecUser1"), QStringLiteral("select * from [secUsers] Where User_ID=0"));
    Deltas::Applied r = admin.apply(QStringLiteral("SecUser1"),
                                    Deltas::append(none, {{"User_id", 7}, {"Parent_id", 3}, {"User_name", QStringLiteral("نورة")},
                                                          {"User_pass", EncryptStr(QStringLiteral("Noura-Pw1"))}, {"Features", 0},
                                                          {"Dept_ID", 2}}));
    QVERIFY2(r.errorCount == 0, qPrintable(r.messages.join(u";")));
    QCOMPARE(scalar(QStringLiteral("SELECT Dept_ID FROM secUsers WHERE User_id = 7")).toInt(), 2);
    QVERIFY(scalar(QStringLiteral("SELECT User_pass FROM secUsers WHERE User_id = 7")).toString().isEmpty());
    Client noura(m_server->tcpPort());
    QVERIFY(noura.login(QStringLiteral("نورة"), QStringLiteral("Noura-Pw1")));
    // A changed password replaces the old one.
    const QByteArray seven = admin.provider(QStringLiteral("SecUser2"), QStringLiteral("select * from secUsers Where User_ID=7"));
    r = admin.apply(QStringLiteral("SecUser2"), Deltas::edit(seven, "User_id", 7, {{"User_pass", EncryptStr(QStringLiteral("Noura-Pw2"))}}));
    QCOMPARE(r.errorCount, 0);
    QVERIFY(!noura.login(QStringLiteral("نورة"), QStringLiteral("Noura-Pw1")));
    QVERIFY(noura.login(QStringLiteral("نورة"), QStringLiteral("Noura-Pw2")));

    // Names that would split the user string are refused, for accounts and employees.
    r = admin.apply(QStringLiteral("SecUser2"), Deltas::edit(seven, "User_id", 7, {{"User_name", QStringLiteral("a|b")}}));
    QCOMPARE(r.errorCount, 1);
    QVERIFY(r.messages.value(0).contains(QLatin1Char('|')));
    const QByteArray emps = admin.provider(QStringLiteral("Emp1"), QStringLiteral("select * from Employees"));
    QCOMPARE(admin.apply(QStringLiteral("Emp1"), Deltas::append(emps, {{"Emp_id", 40}, {"Name_a", QStringLiteral("x|y")}})).errorCount, 1);

    // A user with only the delete-user right deletes a user row, never a group row; the
    // deleted account's password goes with it.
    m_conn->execBound(QStringLiteral("UPDATE secUsers SET Features = 8 WHERE User_id = 5"), {});
    Client auditor(m_server->tcpPort());
    QVERIFY(auditor.login(QStringLiteral("auditor"), QStringLiteral("audit-Pw1")));
    const QString treeSql = QStringLiteral("Select * from secUsers where User_ID>0");
    QByteArray tree = auditor.provider(QStringLiteral("Tree"), treeSql);
    QCOMPARE(auditor.apply(QStringLiteral("Tree"), Deltas::remove(tree, "User_id", 6)).errorCount, 1);
    tree = auditor.provider(QStringLiteral("Tree"), treeSql);
    QCOMPARE(auditor.apply(QStringLiteral("Tree"), Deltas::remove(tree, "User_id", 7)).errorCount, 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secCredentials WHERE User_id = 7")).toInt(), 0);
    // Nor can he raise his own rights by the same provider.
    tree = auditor.provider(QStringLiteral("Tree"), treeSql);
    QCOMPARE(auditor.apply(QStringLiteral("Tree"), Deltas::edit(tree, "User_id", 5, {{"Features", 63}})).errorCount, 1);

    // Storage and backup settings need the permission editor.
    m_conn->SaveSetting(2, QStringLiteral("Storage_path"), m_root->path());
    const QByteArray settings = auditor.provider(QStringLiteral("Settingdb"), QStringLiteral("Select * from Settings where Setting_id = 2"));
    const QByteArray move = Deltas::edit(settings, "Setting_id", 2, {{"Setting_value", QStringLiteral("/tmp/elsewhere")}});
    QVERIFY(!move.isEmpty());
    QCOMPARE(auditor.apply(QStringLiteral("Settingdb"), move).errorCount, 1);
    QCOMPARE(admin.apply(QStringLiteral("Settingdb"), move).errorCount, 1); // admin has no such provider yet
    admin.provider(QStringLiteral("Settingdb"), QStringLiteral("Select * from Settings where Setting_id = 2"));
    QCOMPARE(admin.apply(QStringLiteral("Settingdb"), move).errorCount, 0);
}

void TestAccounts::grantsStayWithinTheGranter()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    // The auditor may add groups and edit permissions, with some masks and one screen listed.
    m_conn->execBound(QStringLiteral("UPDATE secUsers SET Features = 17, Folder_perm = 3, Doc_perm = 7, Treat_perm = 1 WHERE User_id = 5"), {});
    m_conn->execBound(QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (5, 1, 'Doc_Find', 1)"), {});
    Client auditor(m_server->tcpPort());
    QVERIFY(auditor.login(QStringLiteral("auditor"), QStringLiteral("audit-Pw1")));
    const QString sql = QStringLiteral("select * from [secUsers] Where User_ID=0");
    const auto group = [](int id, QVariantMap extra) {
        extra.insert(QVariantMap{{"User_id", id}, {"Parent_id", 0}, {"User_name", QStringLiteral("G%1").arg(id)}, {"wFeatures", QStringLiteral("1")}});
        return extra;
    };
    const auto apply = [&](Client &c, const QVariantMap &values) {
        const QByteArray none = c.provider(QStringLiteral("SecUser1"), sql);
        return c.apply(QStringLiteral("SecUser1"), Deltas::append(none, values));
    };

    // Every right (the old default): refused, with a line naming what he does not hold.
    Deltas::Applied r = apply(auditor, group(8, {{"Features", 4095}, {"Folder_perm", 0}, {"Doc_perm", 0}, {"Treat_perm", 0}}));
    QCOMPARE(r.errorCount, 1);
    QVERIFY2(r.messages.value(0).startsWith(kNoPermission + u'\n'), qPrintable(r.messages.value(0)));
    QVERIFY(r.messages.value(0).contains(QStringLiteral("Delete group")));
    QVERIFY(!r.messages.value(0).contains(QStringLiteral("Add/edit group")));
    // Masks left out take the table's all-rights default: refused too.
    r = apply(auditor, group(8, {{"Features", 0}}));
    QCOMPARE(r.errorCount, 1);
    QVERIFY(r.messages.value(0).contains(QStringLiteral("Folders: Move")));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secUsers WHERE User_id = 8")).toInt(), 0);
    // Within his rights: stored.
    r = apply(auditor, group(8, {{"Features", 1}, {"Folder_perm", 3}, {"Doc_perm", 0}, {"Treat_perm", 0}}));
    QVERIFY2(r.errorCount == 0, qPrintable(r.messages.join(u';')));

    // Screen rights: nothing beyond his own; a screen his list leaves out he does not hold.
    const QString update = QStringLiteral("TUserSecurity.UpdateAccountInfo");
    const QString g8 = QStringLiteral("8|0||0||G8|0||TRUE|FALSE|FALSE|FALSE|FALSE|FALSE");
    QVERIFY(!auditor.boolean(update, {Value::int32(8), Value::string(scrambleUrl(g8)),
                                      Value::string(scrambleUrl(QStringLiteral("Doc_Find|TRUE|TRUE|FALSE|FALSE")))}));
    QVERIFY(auditor.errorMessage(QStringLiteral("TUserSecurity")).contains(QStringLiteral("Screen Doc_Find: Add")));
    QVERIFY(!auditor.boolean(update, {Value::int32(8), Value::string(scrambleUrl(g8)),
                                      Value::string(scrambleUrl(QStringLiteral("Doc_Find|TRUE|FALSE|FALSE|FALSE|User_Log|TRUE|FALSE|FALSE|FALSE")))}));
    QVERIFY(auditor.errorMessage(QStringLiteral("TUserSecurity")).contains(QStringLiteral("Screen User_Log: Open")));
    QVERIFY(auditor.boolean(update, {Value::int32(8), Value::string(scrambleUrl(g8)),
                                     Value::string(scrambleUrl(QStringLiteral("Doc_Find|TRUE|FALSE|FALSE|FALSE|User_Log|FALSE|FALSE|FALSE|FALSE")))}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secUsersList WHERE User_id = 8")).toInt(), int(registeredScreenKeys().size()));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secUsersList WHERE User_id = 8 AND Features <> 0")).toInt(), 1);
    // Masks through the permission text: nothing beyond his own.
    QVERIFY(!auditor.boolean(QStringLiteral("TdocSecurity.UpdateAccountInfo"),
                             {Value::int32(8), Value::string(QStringLiteral("8|G8|0|TRUE|FALSE|FALSE|FALSE|FALSE|FALSE|"
                                                                            "TRUE|TRUE|TRUE|FALSE|FALSE|"
                                                                            "FALSE|FALSE|FALSE|FALSE|FALSE|FALSE|FALSE|FALSE|"
                                                                            "FALSE|FALSE|FALSE|FALSE|FALSE|FALSE|FALSE|FALSE"))}));
    QVERIFY(auditor.errorMessage(QStringLiteral("TdocSecurity")).contains(QStringLiteral("Folders: Move")));
    QCOMPARE(scalar(QStringLiteral("SELECT Folder_perm FROM secUsers WHERE User_id = 8")).toInt(), 3);

    // "Add/edit group" alone makes a group (and closes its screens) within his rights, but
    // cannot touch an account holding more than he does.
    m_conn->execBound(QStringLiteral("UPDATE secUsers SET Features = 1, Folder_perm = 0, Doc_perm = 0, Treat_perm = 0 WHERE User_id = 4"), {});
    Client clerk(m_server->tcpPort());
    QVERIFY(clerk.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
    QCOMPARE(apply(clerk, group(9, {{"Features", 0}, {"Folder_perm", 0}, {"Doc_perm", 0}, {"Treat_perm", 0}})).errorCount, 0);
    QVERIFY(clerk.boolean(update, {Value::int32(9), Value::string(scrambleUrl(QStringLiteral("9|0||0||G9|0||FALSE|FALSE|FALSE|FALSE|FALSE|FALSE"))),
                                   Value::string(scrambleUrl(QStringLiteral("Doc_Find|FALSE|FALSE|FALSE|FALSE")))}));
    QVERIFY(!clerk.boolean(update, {Value::int32(1), Value::string(scrambleUrl(QStringLiteral("1|0||0||Admins|0||FALSE|FALSE|FALSE|FALSE|FALSE|FALSE"))),
                                    Value::string(QString())}));
    QCOMPARE(scalar(QStringLiteral("SELECT Features FROM secUsers WHERE User_id = 1")).toInt(), 4095);
    // Without the add right of its kind, no user is made.
    r = apply(clerk, QVariantMap{{"User_id", 10}, {"Parent_id", 9}, {"User_name", QStringLiteral("u10")}, {"Features", 0},
                      {"Folder_perm", 0}, {"Doc_perm", 0}, {"Treat_perm", 0}});
    QCOMPARE(r.errorCount, 1);
}

void TestAccounts::noPasswordOrHashComesBack()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    // An employee with a password, and the account that is his.
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Employees (Emp_id, Name_a, AllowLogin, IsManager, Manage_Dept_ID) "
                                             "VALUES (40, 'Huda', 1, 1, 2)"), {}));
    QVERIFY(CredentialStore(*m_conn).setPassword(CredentialStore::Kind::Employee, 40, QStringLiteral("Emp-Pw1")));
    m_conn->execBound(QStringLiteral("INSERT INTO department (Dept_id, Parent_id, Name_a) VALUES (2, 0, 'A'), (3, 2, 'B'), (4, 3, 'C')"), {});
    // Another employee as the employee screen saves him: the password typed in the row.
    const QByteArray emps = admin.provider(QStringLiteral("Emp1"), QStringLiteral("select * from Employees"));
    QCOMPARE(admin.apply(QStringLiteral("Emp1"), Deltas::append(emps, {{"Emp_id", 41}, {"Name_a", QStringLiteral("Omar")},
                                                                       {"Password", QStringLiteral("Emp-Pw2")}, {"AllowLogin", 1}}))
                 .errorCount,
             0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Employees WHERE Emp_id = 41 AND Password IS NULL")).toInt(), 1);
    QVERIFY(CredentialStore(*m_conn).verify(CredentialStore::Kind::Employee, 41, QStringLiteral("Emp-Pw2")));
    m_conn->execBound(QStringLiteral("UPDATE secUsers SET Emp_Id = 40 WHERE User_id = 4"), {});

    const QStringList secrets{kAdminPassword, QStringLiteral("clerk-Pw1"), QStringLiteral("audit-Pw1"), QStringLiteral("Emp-Pw1"),
                              QStringLiteral("Emp-Pw2")};
    auto leaks = [&secrets](const QString &text) {
        if (text.contains(QLatin1String("$argon2")))
            return true;
        for (const QString &s : secrets)
            if (text.contains(s) || text.contains(EncryptStr(s)) || text.contains(scrambleUrl(s)))
                return true;
        return false;
    };
    auto bytesLeak = [&](const QByteArray &b) {
        return leaks(QString::fromUtf8(b)) || b.contains("$argon2");
    };

    // Employee login: works with the hash, binds the employee's own account.
    Client e(m_server->tcpPort());
    const CallResult el = e.call(QStringLiteral("TUserSecurity.Login_Employee"),
                                 {Value::string(scrambleUrl(QStringLiteral("40"))), Value::string(scrambleUrl(QStringLiteral("Emp-Pw1"))),
                                  Value(), Value(), Value(), Value()});
    QVERIFY(el.ok());
    QVERIFY(el.result.toBool());
    QVERIFY(el.out(2).toBool());
    QCOMPARE(el.out(5).toString(), QStringLiteral("2,3,4"));
    QCOMPARE(unscrambleUrl(e.call(QStringLiteral("TUserSecurity.GetAccountInfo"),
                                  {Value::string(scrambleUrl(QStringLiteral("clerk"))), Value(), Value()})
                               .out(1)
                               .toString())
                 .section(QLatin1Char('|'), 0, 0),
             QStringLiteral("4"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE User_id = 4 AND OP_Remarks = 'Log in  success of Emp  ID :40'")).toInt(), 1);

    // A correct password of an employee who may not log in: refused, and audited as such.
    m_conn->execBound(QStringLiteral("UPDATE Employees SET AllowLogin = 0 WHERE Emp_id = 40"), {});
    const CallResult refusedEmployee = e.call(QStringLiteral("TUserSecurity.Login_Employee"),
                                              {Value::string(scrambleUrl(QStringLiteral("40"))),
                                               Value::string(scrambleUrl(QStringLiteral("Emp-Pw1"))), Value(), Value(), Value(), Value()});
    QVERIFY(refusedEmployee.ok());
    QVERIFY(!refusedEmployee.result.toBool());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE User_id = 0 AND OP_Remarks = 'Log in Failed of Emp ID :40'")).toInt(), 1);
    QVERIFY(admin.call(QStringLiteral("TdocSecurity.GetUserInfo"), {Value::int32(99)}).result.toString().isEmpty());

    // Every method of the two security classes that answers text, as administrator.
    QStringList answers;
    for (const QString &name : {QStringLiteral("Admin"), QStringLiteral("clerk"), QStringLiteral("Staff")}) {
        const CallResult a = admin.call(QStringLiteral("TUserSecurity.GetAccountInfo"), {Value::string(scrambleUrl(name)), Value(), Value()});
        answers << unscrambleUrl(a.out(1).toString()) << unscrambleUrl(a.out(2).toString());
        answers << unscrambleUrl(admin.call(QStringLiteral("TdocSecurity.GetAccountInfo"), {Value::string(scrambleUrl(name))}).result.toString());
    }
    for (int id : {1, 2, 3, 4, 5, 6}) {
        const CallResult a = admin.call(QStringLiteral("TUserSecurity.GetUserInfo"), {Value::int32(id), Value(), Value()});
        answers << unscrambleUrl(a.out(1).toString()) << unscrambleUrl(a.out(2).toString());
        answers << admin.call(QStringLiteral("TdocSecurity.GetUserInfo"), {Value::int32(id)}).result.toString();
        answers << admin.call(QStringLiteral("TdocSecurity.GetFolderDOCPermisions"),
                              {Value::int32(id), Value::int32(1), Value::int32(0), Value::currency(Currency{})})
                       .result.toString();
    }
    const CallResult firm = admin.call(QStringLiteral("TUserSecurity.GetFirmInfo"), {Value::string(QString()), Value(), Value(), Value(), Value()});
    for (int i = 1; i <= 4; ++i)
        answers << firm.out(i).toString();
    answers << admin.errorMessage(QStringLiteral("TUserSecurity")) << admin.errorMessage(QStringLiteral("TdocSecurity"));
    for (const QString &a : answers)
        QVERIFY2(!leaks(a), qPrintable(a));

    // Lookups and statements that name the password columns or the credential table.
    for (const auto &[table, field] : QList<QPair<QString, QString>>{{"secUsers", "User_pass"}, {"Employees", "Password"},
                                                                       {"secCredentials", "Hash"}, {"secCredentials", "Params"}}) {
        for (const QString &criteria : {QStringLiteral("1=1"), QString(), QStringLiteral("User_id = 2"), QStringLiteral("User_id = 4")}) {
            const QString v = admin.lookup(table, field, criteria);
            QVERIFY2(!leaks(v), qPrintable(table + u'.' + field + u'=' + v));
        }
    }
    QCOMPARE(admin.call(QStringLiteral("TdocAdmin.DCount"), {Value::string(EncryptStr(QStringLiteral("secCredentials"))),
                                                            Value::string(scrambleUrl(QStringLiteral("1=1")))})
                 .result.toInt32(),
             0);
    QVERIFY(!admin.exec(QStringLiteral("Update Folders set Caption = (select max(Hash) from secCredentials)")));
    QVERIFY(!admin.exec(QStringLiteral("Insert into Classes (Class_id, Class_name) select 77, Hash from secCredentials")));
    QVERIFY(admin.provider(QStringLiteral("Cred"), QStringLiteral("Select * From secCredentials")).isEmpty());

    // Every fixed provider, and run-time ones over the account tables.
    for (const char *p : {"SecUser", "User_log", "SecFolderDoc", "Folders", "DocList", "Doc_Search"}) {
        const CallResult r = admin.call(QStringLiteral("TdocAdmin.Provider_Open"), {Value::string(QString::fromLatin1(p))});
        QVERIFY2(!bytesLeak(r.result.toBytes()), p);
    }
    for (const QString &sql : {QStringLiteral("Select * From secUsers"), QStringLiteral("Select * From Employees"),
                               QStringLiteral("Select U.*, E.* From secUsers U left join Employees E on E.Emp_id = U.Emp_Id")}) {
        const QByteArray packet = admin.provider(QStringLiteral("Any"), sql);
        QVERIFY2(!packet.isEmpty(), qPrintable(sql));
        QVERIFY2(!bytesLeak(packet), qPrintable(sql));
    }
}

// A join whose USING column the engine makes itself (a FULL join's coalesce of both sides)
// reads no hidden column through any call that runs a client's SQL: a provider, a list's
// condition, DLookup, DCount and a write's sub-select, for a user without rights and for the
// "Add/edit user" delegate. The same statements over the log still read for the auditor, who
// may view it.
void TestAccounts::noHiddenColumnThroughJoins()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (7, 3, 'delegate', ?)"),
                              {AdminRight::CanAddUser}));
    QVERIFY(CredentialStore(*m_conn).setPassword(CredentialStore::Kind::Account, 7, QStringLiteral("deleg-Pw1")));
    // A stored name, and a mail password as a credential row.
    QVERIFY(m_conn->Exec(QStringLiteral("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, Doc_map) VALUES (1, 1, 0, 'stored-name')")));
    QVERIFY(m_conn->Exec(QStringLiteral("DELETE FROM secCredentials WHERE User_id = 0 AND Kind = 2")));
    QVERIFY(m_conn->Exec(QStringLiteral("INSERT INTO secCredentials (User_id, Kind, Hash, Params) VALUES (0, 2, 'x', 'smtp-secret')")));

    Client clerk(m_server->tcpPort()), delegate(m_server->tcpPort()), auditor(m_server->tcpPort());
    QVERIFY(clerk.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
    QVERIFY(delegate.login(QStringLiteral("delegate"), QStringLiteral("deleg-Pw1")));
    QVERIFY(auditor.login(QStringLiteral("auditor"), QStringLiteral("audit-Pw1")));

    // What each call answers when the statement ran and found a value: a provider's packet,
    // DLookup's count, DCount's 1, the write done.
    const auto reads = [&](Client &who, const QString &table, const SchemaColumn &column) {
        const QString join = QStringLiteral("%1 FULL JOIN (SELECT %3 AS %2 WHERE 1 = 0) AS R USING (%2)")
                                 .arg(table, column.name, column.isText() ? QStringLiteral("'x'") : QStringLiteral("1"));
        const QString found = QStringLiteral("SELECT 1 FROM %1 WHERE %2 IS NOT NULL").arg(join, column.name);
        const QString one = QStringLiteral("(SELECT 1 AS one) AS Q");
        QStringList paths;
        if (!who.provider(QStringLiteral("Probe"), QStringLiteral("SELECT %1 FROM %2").arg(column.name, join)).isEmpty())
            paths << QStringLiteral("provider");
        who.call(QStringLiteral("TdocAdmin.SetProviderSQLEncr"),
                 {Value::string(EncryptStr(QStringLiteral("Listed"))), Value::string(scrambleUrl(QStringLiteral("SELECT Class_id FROM Classes"))),
                  Value::string(scrambleUrl(QStringLiteral("EXISTS (%1)").arg(found)))});
        if (!who.call(QStringLiteral("TdocAdmin.Provider_Open"), {Value::string(QStringLiteral("Listed"))}).result.toBytes().isEmpty())
            paths << QStringLiteral("list condition");
        if (who.lookup(one, QStringLiteral("(SELECT count(%1) FROM %2)").arg(column.name, join), QString()) != u"0")
            paths << QStringLiteral("DLookup");
        if (who.call(QStringLiteral("TdocAdmin.DCount"), {Value::string(EncryptStr(one)), Value::string(scrambleUrl(QStringLiteral("EXISTS (%1)").arg(found)))})
                .result.toInt32()
            != 0)
            paths << QStringLiteral("DCount");
        who.exec(QStringLiteral("INSERT INTO Classes (Class_id, Class_name) SELECT 900, 'copied' WHERE EXISTS (%1)").arg(found));
        if (scalar(QStringLiteral("SELECT COUNT(*) FROM Classes WHERE Class_id = 900")).toInt() != 0)
            paths << QStringLiteral("sub-select");
        m_conn->Exec(QStringLiteral("DELETE FROM Classes WHERE Class_id = 900"));
        return paths.join(QLatin1String(", "));
    };
    for (const char *name : {"Doc_Ver", "secCredentials", "secSessions", "secLog"}) {
        const SchemaTable *table = archiveSchema().table(QString::fromLatin1(name));
        QVERIFY(table);
        for (const SchemaColumn &column : table->columns) {
            if (table->name == u"Doc_Ver" && !column.serverRead)
                continue;
            const QString target = table->name + u'.' + column.name;
            QVERIFY2(reads(clerk, table->name, column).isEmpty(), qPrintable(target + QStringLiteral(" read by the clerk: ") + reads(clerk, table->name, column)));
            QVERIFY2(reads(delegate, table->name, column).isEmpty(), qPrintable(target + QStringLiteral(" read by the delegate")));
            if (table->name == u"secLog")
                QCOMPARE(reads(auditor, table->name, column), QStringLiteral("provider, list condition, DLookup, DCount, sub-select"));
        }
    }
    // The review's own statements.
    for (Client *who : {&clerk, &delegate}) {
        QVERIFY(who->provider(QStringLiteral("Names"), QStringLiteral("SELECT Doc_id, Doc_map FROM Doc_Ver FULL JOIN (SELECT NULL AS Doc_map) AS R USING (Doc_map)")).isEmpty());
        QVERIFY(who->provider(QStringLiteral("Cred"), QStringLiteral("SELECT * FROM secCredentials NATURAL FULL JOIN (SELECT NULL AS User_id, NULL AS Kind, "
                                                                     "NULL AS Hash, NULL AS Params) AS R")).isEmpty());
    }
}

void TestAccounts::failedLoginsAreThrottled()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    LoginThrottleSettings limits;
    limits.pair = {1, 3, 60000, 60000, 60000, 60000};
    limits.maxWaitMs = 1000;
    LoginThrottle::instance().setSettings(limits);

    Client s(m_server->tcpPort());
    QVERIFY(!s.login(QStringLiteral("clerk"), QStringLiteral("guess1")));
    QVERIFY(!s.login(QStringLiteral("clerk"), QStringLiteral("guess2")));
    // Now the right password is refused too, until the delay has passed; each attempt audited.
    QVERIFY(!s.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
    QVERIFY(!s.boolean(QStringLiteral("TdocSecurity.Login_User"), {Value::string(QStringLiteral("clerk")), Value::string(QStringLiteral("clerk-Pw1"))}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE User_id = 0 AND OP_Remarks = 'Log in Failed of User Name :clerk'")).toInt(), 4);
    // Other accounts are not held up by the clerk's record.
    QVERIFY(s.login(QStringLiteral("auditor"), QStringLiteral("audit-Pw1")));
    // A password check without a login is throttled the same way.
    QVERIFY(!s.boolean(QStringLiteral("TUserSecurity.IsAccountValid"), {Value::string(QStringLiteral("clerk")), Value::string(QStringLiteral("clerk-Pw1"))}));

    // Guessing with ever new names is slowed down by the peer's count (all from 127.0.0.1).
    LoginThrottle::instance().reset();
    limits = LoginThrottleSettings();
    limits.peer = {2, 0, 60000, 60000, 60000, 60000};
    limits.maxWaitMs = 1000;
    LoginThrottle::instance().setSettings(limits);
    Client guesser(m_server->tcpPort());
    for (const char *name : {"a1", "a2", "a3"})
        QVERIFY(!guesser.login(QString::fromLatin1(name), QStringLiteral("x")));
    Client honest(m_server->tcpPort());
    QVERIFY(!honest.login(QStringLiteral("auditor"), QStringLiteral("audit-Pw1")));
    // Another address is not.
    Client elsewhere(m_server->tcpPort(), QStringLiteral("127.0.0.2"));
    QVERIFY(elsewhere.ok());
    QVERIFY(elsewhere.login(QStringLiteral("auditor"), QStringLiteral("audit-Pw1")));
}

namespace {

// Runs attempts logins at once, each on a connection of its own (from 127.0.0.1), and answers
// how many were accepted.
int parallelLogins(quint16 port, const QList<QPair<QString, QString>> &attempts)
{
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    for (const auto &[user, password] : attempts)
        threads.emplace_back([&accepted, port, user = user, password = password] {
            Client c(port);
            if (c.ok() && c.login(user, password))
                ++accepted;
        });
    for (std::thread &t : threads)
        t.join();
    return accepted.load();
}

} // namespace

void TestAccounts::parallelGuessesCountWhenTheyStart()
{
    // Guesses sent all at once must not all pass the throttle while the first are still being
    // checked: each counts when it starts, so past the limit none reaches the password.
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    LoginThrottleSettings limits;
    limits.pair = {2, 4, 20, 20, 60000, 60000};
    LoginThrottle::instance().setSettings(limits);
    spendPasswordCheck(QStringLiteral("warm-up"));
    resetPasswordWorkStats();
    QList<QPair<QString, QString>> guesses;
    for (int i = 0; i < 12; ++i)
        guesses.append({QStringLiteral("clerk"), QStringLiteral("guess%1").arg(i)});
    QCOMPARE(parallelLogins(m_server->tcpPort(), guesses), 0);
    QCOMPARE(passwordWorkStats().done, quint64(4));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE OP_Remarks = 'Log in Failed of User Name :clerk'")).toInt(), 12);
    // The pair is locked now: the right password does not help from here.
    Client s(m_server->tcpPort());
    QVERIFY(!s.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
}

void TestAccounts::correctLoginsAreNeverThrottled()
{
    // An office logging in to one account from one address at once: every login passes, while
    // guesses between them still count.
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    QList<QPair<QString, QString>> logins;
    for (int i = 0; i < 50; ++i)
        logins.append({QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")});
    QCOMPARE(parallelLogins(m_server->tcpPort(), logins), 50);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE User_id = 4 AND Op_security = 128")).toInt(), 50);

    LoginThrottleSettings limits;
    limits.pair = {2, 4, 20, 20, 60000, 60000};
    LoginThrottle::instance().setSettings(limits);
    logins.clear();
    for (int i = 0; i < 6; ++i)
        logins.append({QStringLiteral("clerk"), QStringLiteral("guess%1").arg(i)});
    QCOMPARE(parallelLogins(m_server->tcpPort(), logins), 0);
    Client s(m_server->tcpPort());
    QVERIFY(!s.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1"))); // the pair is locked
}

void TestAccounts::employeeWithoutAccountStaysAtTheGate()
{
    // A correct employee login answers as before (the manager outputs, the audit row) but binds
    // no user: the session can call nothing beyond the login methods and the version.
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO department (Dept_id, Parent_id, Name_a) VALUES (3, 0, 'D3')"), {}));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Employees (Emp_id, Name_a, AllowLogin, IsManager, Manage_Dept_ID) "
                                             "VALUES (50, 'Nobody', 1, 1, 3)"),
                              {}));
    QVERIFY(CredentialStore(*m_conn).setPassword(CredentialStore::Kind::Employee, 50, QStringLiteral("Emp-Pw50")));
    Client e(m_server->tcpPort());
    const CallResult r = e.call(QStringLiteral("TUserSecurity.Login_Employee"),
                                {Value::string(scrambleUrl(QStringLiteral("50"))), Value::string(scrambleUrl(QStringLiteral("Emp-Pw50"))),
                                 Value(), Value(), Value(), Value()});
    QVERIFY(r.ok());
    QVERIFY(r.result.toBool());
    QVERIFY(r.out(2).toBool());
    QCOMPARE(r.out(4).toCurrency().scaled / Currency::Scale, qint64(3));
    QCOMPARE(r.out(5).toString(), QStringLiteral("3"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE User_id = 0 AND OP_Remarks = 'Log in  success of Emp  ID :50'")).toInt(),
             1);
    QVERIFY(e.call(QStringLiteral("TdocAdmin.GetVersion"), {}).ok());
    for (const auto &[name, args] : QList<QPair<QString, QList<Value>>>{
             {QStringLiteral("TdocAdmin.Exec"), {Value::string(scrambleUrl(QStringLiteral("UPDATE Doc_Store SET Remarks = 'x'")))}},
             {QStringLiteral("TdocAdmin.DCount"), {Value::string(EncryptStr(QStringLiteral("Employees"))), Value::string(QString())}},
             {QStringLiteral("TUserSecurity.GetUserInfo"), {Value::int32(0), Value(), Value()}}}) {
        const CallResult refused = e.call(name, args);
        QVERIFY2(!refused.ok(), qPrintable(name));
    }
}

void TestAccounts::httpLoginOutlivesAClockStep()
{
    // The system clock jumps two days ahead and back while an HTTP login is in use: the login
    // goes on (its idle limit counts time that passed, not the clock's steps).
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    std::atomic<qint64> shift{0};
    LoginSessions::setWallClock([&shift] { return QDateTime::currentMSecsSinceEpoch() + shift.load(); });
    const auto restore = qScopeGuard([] { LoginSessions::setWallClock({}); });
    Client http;
    QVERIFY(http.connect(m_server->httpPort(), true));
    QVERIFY(http.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
    QVERIFY(http.call(QStringLiteral("Get_ServerDate")).ok());
    for (const qint64 step : {2ll * 24 * 3600 * 1000, 0ll, -3ll * 3600 * 1000}) {
        shift = step;
        QThread::msleep(1100); // a session looks at its stored login at most once a second
        const CallResult r = http.call(QStringLiteral("Get_ServerDate"));
        QVERIFY2(r.ok(), qPrintable(QStringLiteral("after a step of %1 ms: %2").arg(step).arg(r.error.message)));
    }
}

void TestAccounts::guessersCannotLockOthersOut()
{
    // An anonymous peer guessing the administrator's password locks only itself; the name alone
    // is slowed, never locked, so the administrator still logs in from his own address.
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    LoginThrottleSettings limits;
    limits.pair = {2, 5, 10, 20, 60000, 60000};
    limits.name = {2, 0, 10, 50, 60000, 60000};
    LoginThrottle::instance().setSettings(limits);
    Client guesser(m_server->tcpPort(), QStringLiteral("127.0.0.66"));
    QVERIFY(guesser.ok());
    for (int i = 0; i < 12; ++i)
        QVERIFY(!guesser.login(QStringLiteral("Admin"), QStringLiteral("guess%1").arg(i)));
    QVERIFY(!guesser.login(QStringLiteral("Admin"), kAdminPassword)); // its own pair is locked
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
    // The same for an employee's number.
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Employees (Emp_id, Name_a, AllowLogin) VALUES (41, 'Emp', 1)"), {}));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features, Emp_Id) VALUES (8, 3, 'emp41', 0, 41)"), {}));
    QVERIFY(CredentialStore(*m_conn).setPassword(CredentialStore::Kind::Employee, 41, QStringLiteral("emp-Pw1")));
    auto employeeLogin = [](Client &c, const QString &password) {
        return c.boolean(QStringLiteral("TUserSecurity.Login_Employee"),
                         {Value::string(scrambleUrl(QStringLiteral("41"))), Value::string(scrambleUrl(password)), Value(), Value(),
                          Value(), Value()});
    };
    for (int i = 0; i < 12; ++i)
        QVERIFY(!employeeLogin(guesser, QStringLiteral("guess%1").arg(i)));
    QVERIFY(!employeeLogin(guesser, QStringLiteral("emp-Pw1")));
    Client office(m_server->tcpPort());
    QVERIFY(employeeLogin(office, QStringLiteral("emp-Pw1")));
}

void TestAccounts::unknownNamesCostAPasswordCheck()
{
    // The time of a refusal must not tell whether the name exists: an unknown name, a group
    // and an account without a password cost one password check, as a wrong password does.
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (7, 3, 'nopass', 0)"), {}));
    spendPasswordCheck(QStringLiteral("warm-up"));
    Client s(m_server->tcpPort());
    const QStringList names{QStringLiteral("clerk"), QStringLiteral("nobody"), QStringLiteral("Staff"),
                            QStringLiteral("nopass")};
    for (const QString &name : names) {
        resetPasswordWorkStats();
        QVERIFY(!s.login(name, QStringLiteral("wrong-Pw1")));
        QCOMPARE(passwordWorkStats().done, quint64(1));
    }
    resetPasswordWorkStats();
    QVERIFY(!s.boolean(QStringLiteral("TUserSecurity.Login_Employee"),
                       {Value::string(scrambleUrl(QStringLiteral("999"))), Value::string(scrambleUrl(QStringLiteral("x"))), Value(),
                        Value(), Value(), Value()}));
    QCOMPARE(passwordWorkStats().done, quint64(1));
}

void TestAccounts::officeLoginsQueueForTheHash()
{
    // Logins of many users behind one address all succeed, while no more password checks than
    // the setting allows run at the same time (each takes 64 MiB).
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    QCOMPARE(passwordCheckConcurrency(), 2);
    resetPasswordWorkStats();
    const int opened = LoginDatabase::connectionsOpened();
    QList<QPair<QString, QString>> logins;
    for (int i = 0; i < 4; ++i) {
        logins.append({QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")});
        logins.append({QStringLiteral("auditor"), QStringLiteral("audit-Pw1")});
    }
    QCOMPARE(parallelLogins(m_server->tcpPort(), logins), 8);
    QCOMPARE(passwordWorkStats().done, quint64(8));
    QVERIFY2(passwordWorkStats().peakRunning <= 2, qPrintable(QString::number(passwordWorkStats().peakRunning)));
    // Their database work shares the server's few login connections (two readers and the
    // writer, opened once for this archive), and every login has its audit row.
    QVERIFY2(LoginDatabase::connectionsOpened() - opened <= 3, qPrintable(QString::number(LoginDatabase::connectionsOpened() - opened)));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE User_id IN (4, 5) AND Op_security = 128")).toInt(), 8);
}

// The shared login connections follow a server stop (a restore closes them) and, on
// PostgreSQL, backends ended from outside (a restore ends them all): the next login reads and
// writes on fresh ones.
void TestAccounts::loginConnectionsComeBack()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client first(m_server->tcpPort());
    QVERIFY(first.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));

    LoginDatabase::shutDown();
    Client second(m_server->tcpPort());
    QVERIFY(second.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));

    if (postgres) {
        const int opened = LoginDatabase::connectionsOpened();
        QVERIFY(scalar(QStringLiteral("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                      "WHERE datname = current_database() AND pid <> pg_backend_pid()"))
                    .toInt()
                >= 2);
        Client third(m_server->tcpPort());
        QVERIFY(!third.login(QStringLiteral("clerk"), QStringLiteral("wrong")));
        QVERIFY(third.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
        QVERIFY(LoginDatabase::connectionsOpened() > opened);
    }
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE User_id = 4 AND Op_security = 128")).toInt(),
             postgres ? 3 : 2);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE User_id = 0 AND Op_security = 128")).toInt(),
             postgres ? 1 : 0);
}

// During a short delay after failures the right password waits for its turn and is accepted;
// a wrong one still fails.
void TestAccounts::shortLoginDelayIsWaitedOut()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    LoginThrottleSettings settings;
    settings.pair.freeFailures = 1;
    settings.pair.baseDelayMs = 400;
    LoginThrottle::instance().setSettings(settings);
    auto restore = qScopeGuard([] { LoginThrottle::instance().setSettings(LoginThrottleSettings()); });

    Client s(m_server->tcpPort());
    QVERIFY(!s.login(QStringLiteral("clerk"), QStringLiteral("guess1")));
    QVERIFY(!s.login(QStringLiteral("clerk"), QStringLiteral("guess2"))); // the delay starts
    QVERIFY(!s.login(QStringLiteral("clerk"), QStringLiteral("guess3")));
    QVERIFY(s.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
}

void TestAccounts::respellingsShareOneThrottleKey()
{
    // Every spelling that reaches an account (or would, once width forms, invisible characters
    // and blanks are set aside) counts against the account's one key: the pair's lock fires
    // across them. The same for an employee's number written in other ways.
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    LoginThrottleSettings limits;
    limits.pair = {100, 7, 10, 10, 60000, 60000}; // no delay to wait out, a lock after 7
    LoginThrottle::instance().setSettings(limits);
    const QStringList spellings = {
        QStringLiteral("clerk\u0301\u0300"),     // combining marks
        QStringLiteral("cl\u0640erk"),           // tatweel
        QStringLiteral("CLERK"),                 // case
        QStringLiteral("\uFF43\uFF4C\uFF45\uFF52\uFF4B"), // width forms
        QStringLiteral("  clerk "),              // blanks
        QStringLiteral("cle\u200Brk"),           // an invisible character
        QStringLiteral("c\u0327lerk"),           // a mark inside
    };
    Client s(m_server->tcpPort());
    for (const QString &name : spellings)
        QVERIFY2(!s.login(name, QStringLiteral("wrong-Pw1")), qPrintable(name));
    // Seven failures under seven spellings: the pair is locked, the right password too.
    QVERIFY(!s.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
    Client elsewhere(m_server->tcpPort(), QStringLiteral("127.0.0.2"));
    QVERIFY(elsewhere.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
    // The audit names the account as stored beside what was typed.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE OP_Remarks = "
                                   "'Log in Failed of User Name :clerk (typed clerk<U+0301><U+0300>)'"))
                 .toInt(),
             1);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE OP_Remarks LIKE 'Log in Failed of User Name :clerk%'")).toInt(),
             8);

    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Employees (Emp_id, Name_a, AllowLogin) VALUES (7, 'Emp', 1)"), {}));
    QVERIFY(CredentialStore(*m_conn).setPassword(CredentialStore::Kind::Employee, 7, QStringLiteral("emp-Pw7")));
    auto employeeLogin = [](Client &c, const QString &id, const QString &password) {
        return c.boolean(QStringLiteral("TUserSecurity.Login_Employee"),
                         {Value::string(scrambleUrl(id)), Value::string(scrambleUrl(password)), Value(), Value(), Value(), Value()});
    };
    Client e(m_server->tcpPort());
    for (const char *id : {"7", "07", "+0007", " 7", "0007", "\xef\xbc\x97", "7\xe2\x80\x8b"})
        QVERIFY2(!employeeLogin(e, QString::fromUtf8(id), QStringLiteral("wrong")), id);
    QVERIFY(!employeeLogin(e, QStringLiteral("7"), QStringLiteral("emp-Pw7")));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE OP_Remarks = 'Log in Failed of Emp ID :7 (typed +0007)'")).toInt(), 1);
}

void TestAccounts::guessesInFlightCountAgainstTheAddress()
{
    // Guesses under ever new names sent at once from one address: those in flight count
    // against the address, so no more than its free failures reach a password check.
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    LoginThrottleSettings limits;
    limits.peer = {3, 0, 60000, 60000, 60000, 60000};
    limits.maxWaitMs = 1000;
    LoginThrottle::instance().setSettings(limits);
    spendPasswordCheck(QStringLiteral("warm-up"));
    resetPasswordWorkStats();
    QList<QPair<QString, QString>> guesses;
    for (int i = 0; i < 12; ++i)
        guesses.append({QStringLiteral("clerk") + QString(i + 1, QChar(0x0301)), QStringLiteral("guess%1").arg(i)});
    for (int i = 0; i < 6; ++i)
        guesses.append({QStringLiteral("nobody%1").arg(i), QStringLiteral("guess")});
    QCOMPARE(parallelLogins(m_server->tcpPort(), guesses), 0);
    // The three free failures, and the one that starts the address's delay (a minute: longer
    // than any attempt waits); on a busy machine that one may give up its wait first. Without
    // counting the guesses in flight, every one of the 18 would reach a check.
    const quint64 done = passwordWorkStats().done;
    QVERIFY2(done >= 3 && done <= 4, qPrintable(QString::number(done)));
}

void TestAccounts::expiredAccountsAreRefused()
{
    // The user editor's expiry: Expired 1, or Expires 1 with a date before today, refuses the
    // login (with its reason once the password was right), ends a live session at its next
    // call, and never takes the archive's last administrator.
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    const QString expiredText = QStringLiteral("This account has expired. Ask your administrator.");
    const int today = QDate::currentDate().year() * 10000 + QDate::currentDate().month() * 100 + QDate::currentDate().day();
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsers SET Expires = 1, Expire_date = 20200101 WHERE User_id = 4"), {}));
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsers SET Expired = 1 WHERE User_id = 5"), {}));
    Client s(m_server->tcpPort());
    QVERIFY(!s.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
    QCOMPARE(s.errorMessage(QStringLiteral("TUserSecurity")), expiredText);
    QVERIFY(!s.login(QStringLiteral("clerk"), QStringLiteral("wrong"))); // a wrong password learns nothing
    QCOMPARE(s.errorMessage(QStringLiteral("TUserSecurity")), QString());
    QVERIFY(!s.login(QStringLiteral("auditor"), QStringLiteral("audit-Pw1")));
    QVERIFY(!s.boolean(QStringLiteral("TUserSecurity.IsAccountValid"),
                       {Value::string(QStringLiteral("auditor")), Value::string(QStringLiteral("audit-Pw1"))}));
    QVERIFY(!s.boolean(QStringLiteral("TdocSecurity.Login_User"), {Value::string(QStringLiteral("clerk")), Value::string(QStringLiteral("clerk-Pw1"))}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE OP_Remarks = "
                                   "'Log in Failed of User Name :clerk (the account has expired)'"))
                 .toInt(),
             2);
    // An employee whose account expired is refused as well.
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Employees (Emp_id, Name_a, AllowLogin) VALUES (44, 'Emp', 1)"), {}));
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsers SET Emp_Id = 44 WHERE User_id = 4"), {}));
    QVERIFY(CredentialStore(*m_conn).setPassword(CredentialStore::Kind::Employee, 44, QStringLiteral("emp-Pw44")));
    QVERIFY(!s.boolean(QStringLiteral("TUserSecurity.Login_Employee"),
                       {Value::string(scrambleUrl(QStringLiteral("44"))), Value::string(scrambleUrl(QStringLiteral("emp-Pw44"))), Value(),
                        Value(), Value(), Value()}));
    QCOMPARE(s.errorMessage(QStringLiteral("TUserSecurity")), expiredText);
    // Today is still within an expiry dated today.
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsers SET Expire_date = ? WHERE User_id = 4"), {today}));
    Client live(m_server->tcpPort());
    QVERIFY(live.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
    QVERIFY(live.call(QStringLiteral("Get_ServerDate")).ok());
    // Expired meanwhile (an administrator's change, or the date passing): the next call ends it.
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsers SET Expire_date = 20200101 WHERE User_id = 4"), {}));
    QTRY_VERIFY_WITH_TIMEOUT(!live.call(QStringLiteral("Get_ServerDate")).ok(), scaledMs(10000));
    QVERIFY(!live.call(QStringLiteral("Get_ServerDate")).ok());

    // The last administrator never expires: no path sets his expiry, and an archive left with
    // expired administrators only (an older version) keeps them logging in.
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
    QVERIFY(!admin.exec(QStringLiteral("Update secUsers set Expires = 1, Expire_date = 20200101 where User_id = 2")));
    QCOMPARE(admin.errorMessage(QStringLiteral("TdocAdmin")),
             QStringLiteral("The last administrator cannot be deleted, expire or lose the right to edit permissions."));
    const QByteArray users = admin.provider(QStringLiteral("Users"), QStringLiteral("Select * From secUsers"));
    QCOMPARE(admin.apply(QStringLiteral("Users"), Deltas::edit(users, "User_id", 2, {{"Expired", 1}})).errorCount, 1);
    QCOMPARE(scalar(QStringLiteral("SELECT Expired FROM secUsers WHERE User_id = 2")).toInt(), 0);
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsers SET Expired = 1 WHERE User_id = 2"), {}));
    Client stillAdmin(m_server->tcpPort());
    QVERIFY(stillAdmin.login(QStringLiteral("Admin"), kAdminPassword));
}

void TestAccounts::accountKeysStayAboveZero()
{
    // The user editor lists accounts above 0 only: no path makes or moves one elsewhere.
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsers SET Features = 4 WHERE User_id = 4"), {})); // Add/edit user
    Client clerk(m_server->tcpPort());
    QVERIFY(clerk.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
    const QString keyText = QStringLiteral("An account's number must be above 0.");
    const QByteArray users = clerk.provider(QStringLiteral("Users"), QStringLiteral("Select * From secUsers"));
    for (const int key : {-5, 0}) {
        const Deltas::Applied made = clerk.apply(
            QStringLiteral("Users"),
            Deltas::append(users, {{"User_id", key}, {"Parent_id", 3}, {"User_name", QStringLiteral("u%1").arg(key)}, {"Features", 0},
                                   {"Folder_perm", 0}, {"Doc_perm", 0}, {"Treat_perm", 0}}));
        QCOMPARE(made.errorCount, 1);
        QCOMPARE(made.messages.value(0), keyText);
        const QString text = QStringLiteral("%1|0||0||v%1|3|Staff|FALSE|FALSE|FALSE|FALSE|FALSE|FALSE").arg(key);
        QVERIFY(!clerk.boolean(QStringLiteral("TUserSecurity.UpdateAccountInfo"),
                               {Value::int32(key), Value::string(scrambleUrl(text)), Value::string(QString())}));
        QCOMPARE(clerk.errorMessage(QStringLiteral("TUserSecurity")), keyText);
    }
    // The largest key is above 0 and stays allowed.
    const Deltas::Applied top = clerk.apply(
        QStringLiteral("Users"), Deltas::append(users, {{"User_id", 2147483647}, {"Parent_id", 3}, {"User_name", QStringLiteral("top")},
                                                        {"Features", 0}, {"Folder_perm", 0}, {"Doc_perm", 0}, {"Treat_perm", 0}}));
    QVERIFY2(top.errorCount == 0, qPrintable(top.messages.join(u';')));
    // Moving a key below 1 needs Edit permissions, and even then is refused, by change log or statement.
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
    const QByteArray all = admin.provider(QStringLiteral("Users"), QStringLiteral("Select * From secUsers"));
    QCOMPARE(admin.apply(QStringLiteral("Users"), Deltas::edit(all, "User_id", 5, {{"User_id", 0}})).errorCount, 1);
    QVERIFY(!admin.exec(QStringLiteral("UPDATE secUsers SET User_id = -1 WHERE User_id = 5")));
    QVERIFY(!admin.exec(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (0, 3, 'zero', 0)")));
    QCOMPARE(admin.errorMessage(QStringLiteral("TdocAdmin")), keyText);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secUsers WHERE User_id <= 0")).toInt(), 0);
}

QTEST_MAIN(TestAccounts)
#include "tst_accounts.moc"

void TestAccounts::lastAdministratorStays()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
    const QString lastText = QStringLiteral("The last administrator cannot be deleted, expire or lose the right to edit permissions.");
    auto adminFeatures = [this] { return scalar(QStringLiteral("SELECT Features FROM secUsers WHERE User_id = 2")).toInt(); };
    const int features = adminFeatures();
    QVERIFY(features & 16);

    // Admin (user 2) is the only account that may edit permissions: no path takes him away.
    QVERIFY(!admin.boolean(QStringLiteral("TUserSecurity.CanDeleteUser"), {Value::int32(2), Value::boolean(false)}));
    const QString stripped = QStringLiteral("2|0||0||Admin|1|Administrators|TRUE|TRUE|TRUE|TRUE|FALSE|TRUE");
    QVERIFY(!admin.boolean(QStringLiteral("TUserSecurity.UpdateAccountInfo"),
                           {Value::int32(2), Value::string(scrambleUrl(stripped)), Value::string(QString())}));
    QCOMPARE(admin.errorMessage(QStringLiteral("TUserSecurity")), lastText);
    QVERIFY(!admin.boolean(QStringLiteral("TdocSecurity.UpdateAccountInfo"),
                           {Value::int32(2), Value::string(QStringLiteral("2|Admin|1|FALSE|FALSE|FALSE|FALSE|FALSE|FALSE"))}));
    QVERIFY(!admin.boolean(QStringLiteral("TUserSecurity.OverrideChildrenPremissions"), {Value::int32(1), Value::int32(1)}));
    QVERIFY(!admin.boolean(QStringLiteral("TdocSecurity.OverrideChildrenPremissions"),
                           {Value::int32(1), Value::int32(1), Value::int32(1), Value::int32(1), Value::int32(1)}));
    for (const QString &sql : {QStringLiteral("Update secUsers set Features = 0"), QStringLiteral("Delete from secUsers"),
                               QStringLiteral("Update secUsers set Parent_id = 0 where User_id = 2")})
        QVERIFY2(!admin.exec(sql), qPrintable(sql));
    QCOMPARE(admin.errorMessage(QStringLiteral("TdocAdmin")), lastText);
    QVERIFY(!admin.boolean(QStringLiteral("TdocAdmin.DeleteRecord"),
                           {Value::string(EncryptStr(QStringLiteral("secUsers"))), Value::string(scrambleUrl(QStringLiteral("User_id = 2")))}));
    const QByteArray users = admin.provider(QStringLiteral("Users"), QStringLiteral("Select * From secUsers"));
    Deltas::Applied r = admin.apply(QStringLiteral("Users"), Deltas::edit(users, "User_id", 2, {{"Features", 0}}));
    QCOMPARE(r.errorCount, 1);
    QCOMPARE(r.messages.value(0), lastText);
    QCOMPARE(admin.apply(QStringLiteral("Users"), Deltas::remove(users, "User_id", 2)).errorCount, 1);
    QCOMPARE(admin.apply(QStringLiteral("Users"), Deltas::edit(users, "User_id", 2, {{"Parent_id", 0}})).errorCount, 1);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secUsers WHERE User_id = 2")).toInt(), 1);
    QCOMPARE(adminFeatures(), features);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secCredentials WHERE Kind = 1 AND User_id = 2")).toInt(), 1);
    Client again(m_server->tcpPort());
    QVERIFY(again.login(QStringLiteral("Admin"), kAdminPassword));

    // Other accounts change as before; with a second administrator the first may go.
    QVERIFY(admin.exec(QStringLiteral("Update secUsers set Features = 0 where User_id = 5")));
    QVERIFY(admin.exec(QStringLiteral("Update secUsers set Features = 63 where User_id = 4")));
    r = admin.apply(QStringLiteral("Users"), Deltas::edit(users, "User_id", 2, {{"Features", 0}}));
    QCOMPARE(r.errorCount, 0);
    QCOMPARE(adminFeatures(), 0);
    Client clerk(m_server->tcpPort());
    QVERIFY(clerk.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
    QVERIFY(!clerk.boolean(QStringLiteral("TUserSecurity.CanDeleteUser"), {Value::int32(4), Value::boolean(false)}));
    QVERIFY(!clerk.exec(QStringLiteral("Delete from secUsers where User_id = 4")));
}

void TestAccounts::firmInfoAndFootersByName()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    // Rows 7 to 20 belong to options (the barcode serial and others); they must stay as they are.
    const QString optionRows = QStringLiteral("SELECT Setting_id, Setting_name, Setting_value FROM Settings "
                                              "WHERE Setting_id BETWEEN 7 AND 20 ORDER BY Setting_id");
    const auto before = rows(optionRows);
    Client admin(m_server->tcpPort());
    Client clerk(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
    QVERIFY(clerk.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
    auto texts = [](QStringList values) {
        QList<Value> args{Value::string(QStringLiteral("Admin"))};
        for (const QString &v : values)
            args << Value::string(v);
        return args;
    };
    auto firm = [](Client &c) {
        const CallResult r = c.call(QStringLiteral("TUserSecurity.GetFirmInfo"),
                                    {Value::string(QString()), Value(), Value(), Value(), Value()});
        return QStringList{r.out(1).toString(), r.out(2).toString(), r.out(3).toString(), r.out(4).toString()};
    };

    // Without CanEditPerm nothing is saved.
    clerk.call(QStringLiteral("TUserSecurity.SaveFirmInfo"), texts({"Evil", "0", "0", "nowhere"}));
    QCOMPARE(clerk.errorMessage(QStringLiteral("TUserSecurity")), kNoPermission);
    QVERIFY(!firm(admin).contains(QStringLiteral("Evil")));
    QStringList footers;
    for (int i = 1; i <= 10; ++i)
        footers << QStringLiteral("تذييل %1").arg(i);
    clerk.call(QStringLiteral("TUserSecurity.SaveVoucherFooter"), texts(footers));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Settings WHERE Setting_value LIKE 'تذييل%'")).toInt(), 0);

    // The administrator saves them into the rows named for them; the options keep their rows.
    const QStringList details{QStringLiteral("شركة النور"), QStringLiteral("+20 2 555"), QStringLiteral("+20 2 556"),
                              QStringLiteral("Cairo")};
    admin.call(QStringLiteral("TUserSecurity.SaveFirmInfo"), texts(details));
    QCOMPARE(admin.errorMessage(QStringLiteral("TUserSecurity")), QString());
    QCOMPARE(firm(clerk), details);
    QCOMPARE(scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE UPPER(Setting_name) = 'FIRM'")).toString(), details[0]);
    admin.call(QStringLiteral("TUserSecurity.SaveVoucherFooter"), texts(footers));
    const CallResult got = clerk.call(QStringLiteral("TUserSecurity.GetVoucherFooter"),
                                      {Value::string(QString()), Value(), Value(), Value(), Value(), Value(), Value(), Value(),
                                       Value(), Value(), Value()});
    for (int i = 0; i < 10; ++i)
        QCOMPARE(got.out(1 + i).toString(), footers[i]);
    QCOMPARE(scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE UPPER(Setting_name) = 'DEBFOOTER5'")).toString(),
             footers[9]);
    QCOMPARE(rows(optionRows), before);
}

// Change logs shaped to make a check read another value than the database stores, or another
// row than the one written: every value is taken in its column's declared type (or refused)
// and every decision reads the stored row. The clerk holds "Add/edit user" and no screen row.
void TestAccounts::changeLogsDecideOnStoredTypedRows_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("shape");
    const char *shapes[] = {"currency key", "key change", "double features", "text 63e0 features", "currency features",
                            "parent names a user", "own group as currency", "employee department as currency", "employee department changed"};
    for (bool postgres : {false, true}) {
        if (postgres && qEnvironmentVariableIsEmpty("TARVANE_TEST_PG"))
            continue;
        for (const char *shape : shapes)
            QTest::addRow("%s, %s", postgres ? "PostgreSQL" : "SQLite", shape) << postgres << QString::fromLatin1(shape);
    }
}

void TestAccounts::changeLogsDecideOnStoredTypedRows()
{
    QFETCH(bool, postgres);
    QFETCH(QString, shape);
    QVERIFY(makeArchive(postgres));
    m_conn->execBound(QStringLiteral("UPDATE secUsers SET Features = 4 WHERE User_id = 4"), {});
    m_conn->execBound(QStringLiteral("INSERT INTO Employees (Emp_id, Name_a, Dept_ID) VALUES (40, 'Huda', 1)"), {});
    Client clerk(m_server->tcpPort());
    QVERIFY(clerk.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
    const QString owned = QStringLiteral("Owned-Pw1");
    using F = FieldType;
    const QList<QPair<QString, FieldType>> account{{"User_id", F::Integer}, {"Parent_id", F::Integer}, {"User_name", F::String},
                                                   {"User_pass", F::String}, {"Features", F::Integer}, {"Folder_perm", F::Integer},
                                                   {"Doc_perm", F::Integer}, {"Treat_perm", F::Integer}};
    // The same fields with one of another type.
    const auto retyped = [&account](const QString &name, FieldType type) {
        QList<QPair<QString, FieldType>> fields = account;
        for (auto &f : fields)
            if (f.first == name)
                f.second = type;
        return fields;
    };
    // A new user of the Staff group made by the clerk, masks 0, with one value of its own.
    const auto newUser = [&](const QString &field, FieldType type, const QVariant &value) {
        QVariantMap values{{"User_id", 60}, {"Parent_id", 3}, {"User_name", QStringLiteral("u60")}, {"Features", 0},
                           {"Folder_perm", 0}, {"Doc_perm", 0}, {"Treat_perm", 0}};
        values.insert(field, value);
        return clerk.apply(QStringLiteral("SecUser1"), Deltas::append(Deltas::packet(retyped(field, type)), values));
    };
    clerk.provider(QStringLiteral("SecUser1"), QStringLiteral("select * from [secUsers] Where User_ID=0"));
    const QList<QVariantList> adminClaimedAsUser{{2, 3, QStringLiteral("Admin"), QString(), 0, 0, 0, 0}};

    Deltas::Applied r;
    if (shape == QLatin1String("currency key")) {
        // The administrator's row under a Currency key, claimed to be a rightless member of Staff.
        QList<QVariantList> rows = adminClaimedAsUser;
        rows[0][0] = QVariant::fromValue(Currency::fromWhole(2));
        r = clerk.apply(QStringLiteral("SecUser1"), Deltas::edit(Deltas::packet(retyped("User_id", F::Currency), rows),
                                                                 QStringLiteral("User_name"), QStringLiteral("Admin"),
                                                                 {{"User_pass", EncryptStr(owned)}}));
    } else if (shape == QLatin1String("key change")) {
        r = clerk.apply(QStringLiteral("SecUser1"), Deltas::edit(Deltas::packet(account, adminClaimedAsUser), QStringLiteral("User_id"), 2,
                                                                 {{"User_id", 50}, {"User_pass", EncryptStr(owned)}}));
        // "Edit permissions" moves a key, and the password goes with it; a group with members
        // keeps its key and stays.
        Client admin(m_server->tcpPort());
        QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
        const QByteArray users = admin.provider(QStringLiteral("SecUser1"), QStringLiteral("select * from [secUsers]"));
        const Deltas::Applied moved = admin.apply(QStringLiteral("SecUser1"), Deltas::edit(users, QStringLiteral("User_id"), 5, {{"User_id", 70}}));
        QVERIFY2(moved.errorCount == 0, qPrintable(moved.messages.join(u';')));
        QVERIFY(Client(m_server->tcpPort()).login(QStringLiteral("auditor"), QStringLiteral("audit-Pw1")));
        QCOMPARE(admin.apply(QStringLiteral("SecUser1"), Deltas::edit(users, QStringLiteral("User_id"), 3, {{"User_id", 71}})).errorCount, 1);
        QCOMPARE(admin.apply(QStringLiteral("SecUser1"), Deltas::remove(users, QStringLiteral("User_id"), 3)).errorCount, 1);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secUsers WHERE User_id = 3")).toInt(), 1);
    } else if (shape == QLatin1String("double features")) {
        r = newUser(QStringLiteral("Features"), F::Float, 4294967312.0); // 2^32 + CanEditPerm
    } else if (shape == QLatin1String("text 63e0 features")) {
        r = newUser(QStringLiteral("Features"), F::String, QStringLiteral("63e0"));
    } else if (shape == QLatin1String("currency features")) {
        r = newUser(QStringLiteral("Features"), F::Currency, QVariant::fromValue(Currency::fromWhole(63)));
    } else if (shape == QLatin1String("parent names a user")) {
        r = newUser(QStringLiteral("Parent_id"), F::Integer, 2);
        // Nor through the account methods of either class.
        QVERIFY(!clerk.boolean(QStringLiteral("TUserSecurity.UpdateAccountInfo"),
                               {Value::int32(62), Value::string(scrambleUrl(QStringLiteral("62|2||0||u62|0||FALSE|FALSE|FALSE|FALSE|FALSE|FALSE"))),
                                Value::string(QString())}));
        QVERIFY(!clerk.boolean(QStringLiteral("TdocSecurity.UpdateAccountInfo"),
                               {Value::int32(62), Value::string(QStringLiteral("62|u62|2|") + QStringList(27, QStringLiteral("FALSE")).join(u'|'))}));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secUsers WHERE User_id = 62")).toInt(), 0);
        // A row already naming a user (written before the rule) leaves that user a user.
        m_conn->execBound(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (61, 4, 'u61', 0)"), {});
        QVERIFY(Client(m_server->tcpPort()).login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
    } else if (shape == QLatin1String("own group as currency")) {
        // The clerk, without masks, moves a member without rights into the administrators'
        // group, whose row on the archive's folder would serve him (his own group he may not
        // change at all).
        m_conn->execBound(QStringLiteral("UPDATE secUsers SET Folder_perm = 0, Doc_perm = 0, Treat_perm = 0 WHERE User_id = 4"), {});
        m_conn->execBound(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features, Folder_perm, Doc_perm, "
                                         "Treat_perm) VALUES (8, 3, 'member', 0, 0, 0, 0)"),
                          {});
        const QList<QVariantList> member{{8, QVariant::fromValue(Currency::fromWhole(3)), QStringLiteral("member"), QString(), 0, 0, 0, 0}};
        r = clerk.apply(QStringLiteral("SecUser1"), Deltas::edit(Deltas::packet(retyped("Parent_id", F::Currency), member), QStringLiteral("User_id"), 8,
                                                                 {{"Parent_id", QVariant::fromValue(Currency::fromWhole(1))}}));
        QVERIFY2(r.messages.value(0).contains(QStringLiteral("(folder 1)")), qPrintable(r.messages.value(0)));
        QCOMPARE(scalar(QStringLiteral("SELECT Parent_id FROM secUsers WHERE User_id = 8")).toInt(), 3);
    } else if (shape == QLatin1String("employee department as currency")) {
        const QByteArray emps = clerk.provider(QStringLiteral("Emp1"), QStringLiteral("select * from Employees"));
        r = clerk.apply(QStringLiteral("Emp1"), Deltas::append(emps, {{"Emp_id", 41}, {"Name_a", QStringLiteral("Omar")},
                                                                      {"Dept_ID", QVariant::fromValue(Currency::fromWhole(2))}}));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Employees WHERE Emp_id = 41")).toInt(), 0);
    } else if (shape == QLatin1String("employee department changed")) {
        // The row as the clerk claims to have read it: the department he sets is already there.
        const QByteArray claimed = Deltas::packet({{"Emp_id", F::Currency}, {"Dept_ID", F::Currency}, {"Name_a", F::String}},
                                                  {{QVariant::fromValue(Currency::fromWhole(40)),
                                                    QVariant::fromValue(Currency::fromWhole(2)), QStringLiteral("Huda")}});
        clerk.provider(QStringLiteral("Emp1"), QStringLiteral("select * from Employees"));
        r = clerk.apply(QStringLiteral("Emp1"), Deltas::edit(claimed, QStringLiteral("Name_a"), QStringLiteral("Huda"),
                                                             {{"Dept_ID", QVariant::fromValue(Currency::fromWhole(3))}}));
        QCOMPARE(scalar(QStringLiteral("SELECT Dept_ID FROM Employees WHERE Emp_id = 40")).toInt(), 1);
        // And the same change as the employee screen sends it.
        const QByteArray emps = clerk.provider(QStringLiteral("Emp1"), QStringLiteral("select * from Employees"));
        const Deltas::Applied plain = clerk.apply(QStringLiteral("Emp1"), Deltas::edit(emps, QStringLiteral("Name_a"), QStringLiteral("Huda"),
                                                                                       {{"Dept_ID", 3}}));
        QCOMPARE(plain.errorCount, 1);
        QCOMPARE(scalar(QStringLiteral("SELECT Dept_ID FROM Employees WHERE Emp_id = 40")).toInt(), 1);
    }
    QVERIFY2(r.errorCount == 1, qPrintable(shape + QStringLiteral(": accepted")));

    // Nothing was written: no new account, the administrator keeps his key, his rights and his
    // password, and still logs in.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secUsers WHERE User_id IN (50, 60)")).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT User_id FROM secUsers WHERE User_name = 'Admin'")).toInt(), 2);
    QVERIFY(!CredentialStore(*m_conn).verify(CredentialStore::Kind::Account, 2, owned));
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
    QVERIFY(!Client(m_server->tcpPort()).login(QStringLiteral("Admin"), owned));
}

// What binds an account (expiry, employee, department, group, rights) by every path: a holder of
// "Add/edit user" (the clerk) changes none of it on his own account and sets expiry on accounts
// within his rights; nobody without "Edit permissions" links an account to an employee.
void TestAccounts::whatBindsOwnAccountNeedsEditPermissions_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("actor");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("account");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    struct Case
    {
        const char *actor, *path;
        int account;
        const char *column;
        QVariant value;
        bool accepted;
    };
    // The clerk is account 4 (expiring 2099-12-31), user 8 holds no right and has expired, the
    // auditor (5) is linked to employee 500, employee 501 to nobody; group 9 holds nothing.
    const Case cases[] = {
        {"clerk", "change log", 4, "Expires", 0, false},
        {"clerk", "change log", 4, "Expire_date", 30000101, false},
        {"clerk", "change log", 4, "Expired", 1, false},
        {"clerk", "change log", 4, "Emp_Id", 501, false},
        {"clerk", "change log", 4, "Emp_Id", 500, false},
        {"clerk", "change log", 4, "Dept_ID", 7, false},
        {"clerk", "change log", 4, "Parent_id", 9, false},
        {"clerk", "change log", 4, "Features", 0, false},
        {"clerk", "change log", 4, "Folder_perm", 0, false},
        {"clerk", "change log", 4, "Phone", QStringLiteral("555"), true},
        {"clerk", "statement", 4, "Expires", 0, false},
        {"clerk", "statement", 4, "Emp_Id", 501, false},
        {"clerk", "user editor", 4, "Features", 0, false},
        {"clerk", "permission text", 4, "Folder_perm", 0, false},
        {"clerk", "change log", 8, "Expires", 1, true},
        {"clerk", "change log", 8, "Expire_date", 20200101, true},
        {"clerk", "change log", 8, "Expired", 0, true},
        // An employee carries his login to the account: only "Edit permissions" links one, to
        // any account, new or old (a new one naming nobody is the user editor's own).
        {"clerk", "change log", 8, "Emp_Id", 501, false},
        {"clerk", "change log", 8, "Emp_Id", 500, false},
        {"clerk", "new account", 10, "Emp_Id", 501, false},
        {"clerk", "new account", 10, "Emp_Id", 500, false},
        {"clerk", "new account", 10, "Emp_Id", 0, true},
        {"Admin", "change log", 2, "Dept_ID", 7, true},
        {"Admin", "change log", 2, "Emp_Id", 501, true},
        {"Admin", "change log", 8, "Emp_Id", 500, true},
    };
    for (bool postgres : {false, true}) {
        if (postgres && qEnvironmentVariableIsEmpty("TARVANE_TEST_PG"))
            continue;
        for (const Case &c : cases)
            QTest::addRow("%s, %s: %s of %d, %s := %s", postgres ? "PostgreSQL" : "SQLite", c.actor, c.path, c.account, c.column,
                          qPrintable(c.value.toString()))
                << postgres << QString::fromLatin1(c.actor) << QString::fromLatin1(c.path) << c.account
                << QString::fromLatin1(c.column) << c.value << c.accepted;
    }
}

void TestAccounts::whatBindsOwnAccountNeedsEditPermissions()
{
    QFETCH(bool, postgres);
    QFETCH(QString, actor);
    QFETCH(QString, path);
    QFETCH(int, account);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    QVERIFY(makeArchive(postgres));
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsers SET Features = 4, Expires = 1, Expire_date = 20991231 WHERE User_id = 4"), {}));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Employees (Emp_id, Name_a, AllowLogin, IsManager) VALUES (500, 'Manager', 1, 1), "
                                             "(501, 'Omar', 1, 0)"),
                              {}));
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsers SET Emp_Id = 500 WHERE User_id = 5"), {}));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features, Folder_perm, Doc_perm, "
                                             "Treat_perm, Expired, wFeatures) VALUES (8, 3, 'temp', 0, 0, 0, 0, 1, ''), "
                                             "(9, 0, 'Empty', 0, 0, 0, 0, 0, '1')"),
                              {}));
    const QString stored = QStringLiteral("SELECT %1 FROM secUsers WHERE User_id = %2").arg(column).arg(account);
    const QVariant before = scalar(stored);
    Client c(m_server->tcpPort());
    QVERIFY(c.login(actor, actor == QLatin1String("Admin") ? kAdminPassword : QStringLiteral("clerk-Pw1")));

    bool ok = false;
    if (path == QLatin1String("change log")) {
        const QByteArray users = c.provider(QStringLiteral("Users"), QStringLiteral("Select * From secUsers"));
        ok = c.apply(QStringLiteral("Users"), Deltas::edit(users, "User_id", account, {{column, value}})).errorCount == 0;
    } else if (path == QLatin1String("new account")) {
        const QByteArray none = c.provider(QStringLiteral("Users"), QStringLiteral("Select * From secUsers Where User_id = 0"));
        ok = c.apply(QStringLiteral("Users"),
                     Deltas::append(none, {{"User_id", account}, {"Parent_id", 3}, {"User_name", QStringLiteral("new")}, {"Features", 0},
                                           {"Folder_perm", 0}, {"Doc_perm", 0}, {"Treat_perm", 0}, {column, value}}))
                 .errorCount
            == 0;
    } else if (path == QLatin1String("statement")) {
        ok = c.exec(QStringLiteral("Update secUsers set %1 = %2 where User_id = %3").arg(column, value.toString()).arg(account));
    } else if (path == QLatin1String("user editor")) {
        // The account's own string with every administration right off.
        const QString text = QStringLiteral("%1|0||0||clerk|3|Staff|FALSE|FALSE|FALSE|FALSE|FALSE|FALSE").arg(account);
        ok = c.boolean(QStringLiteral("TUserSecurity.UpdateAccountInfo"),
                       {Value::int32(account), Value::string(scrambleUrl(text)), Value::string(QString())});
    } else if (path == QLatin1String("permission text")) {
        const QString text = QStringLiteral("%1|clerk|3|").arg(account) + QStringList(27, QStringLiteral("FALSE")).join(u'|');
        ok = c.boolean(QStringLiteral("TdocSecurity.UpdateAccountInfo"), {Value::int32(account), Value::string(text)});
    }
    QCOMPARE(ok, accepted);
    // Money columns come back with their decimals on PostgreSQL.
    const auto same = [](const QVariant &a, const QVariant &b) {
        return a.toString() == b.toString() || (a.isValid() && b.isValid() && b.typeId() != QMetaType::QString && a.toDouble() == b.toDouble());
    };
    const QVariant after = scalar(stored);
    QVERIFY2(same(after, accepted ? value : before), qPrintable(after.toString()));
}

// An employee's login binds the one account linked to him: linked to two (an administrator's
// slip), nobody logs in by it, with a text that says why; linked to one again, it binds that one.
// A group row naming him is no account.
void TestAccounts::employeeLinkedTwiceLogsNobodyIn()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Employees (Emp_id, Name_a, AllowLogin, IsManager) VALUES (500, 'Manager', 1, 1)"), {}));
    QVERIFY(CredentialStore(*m_conn).setPassword(CredentialStore::Kind::Employee, 500, QStringLiteral("Emp-Pw500")));
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsers SET Emp_Id = 500 WHERE User_id IN (5, 6)"), {}));
    const auto loginEmployee = [this](Client &e) {
        return e.boolean(QStringLiteral("TUserSecurity.Login_Employee"),
                         {Value::string(scrambleUrl(QStringLiteral("500"))), Value::string(scrambleUrl(QStringLiteral("Emp-Pw500"))),
                          Value(), Value(), Value(), Value()});
    };
    const auto binds = [this](int account) {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE User_id = %1 AND OP_Remarks = 'Log in  success of Emp  ID :500'")
                          .arg(account))
            .toInt();
    };
    Client manager(m_server->tcpPort());
    QVERIFY(loginEmployee(manager));
    QCOMPARE(binds(5), 1);

    // The administrator links the clerk (account 4, below the auditor's 5) to him as well.
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
    const QByteArray users = admin.provider(QStringLiteral("Users"), QStringLiteral("Select * From secUsers"));
    QCOMPARE(admin.apply(QStringLiteral("Users"), Deltas::edit(users, "User_id", 4, {{"Emp_Id", 500}})).errorCount, 0);
    QVERIFY(!loginEmployee(manager));
    QCOMPARE(manager.errorMessage(QStringLiteral("TUserSecurity")),
             QStringLiteral("This employee is linked to more than one account, so his login cannot choose one. "
                            "Ask your administrator to leave one account linked to him."));
    QVERIFY(!manager.call(QStringLiteral("Get_ServerDate")).ok()); // nobody is logged in
    QCOMPARE(binds(4), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE User_id = 0 AND OP_Remarks = "
                                   "'Log in Failed of Emp ID :500 (the employee is linked to 2 accounts)'"))
                 .toInt(),
             1);

    QCOMPARE(admin.apply(QStringLiteral("Users"), Deltas::edit(users, "User_id", 5, {{"Emp_Id", 0}})).errorCount, 0);
    QVERIFY(loginEmployee(manager));
    QCOMPARE(binds(4), 1);
}

// Two administrators take each other's "Edit permissions" (or expire each other) at the same
// moment, by any two paths: one of them stays an administrator.
void TestAccounts::lastAdministratorHoldsUnderRaces_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    const QList<QPair<const char *, const char *>> pairs{
        {"statement", "statement"}, {"expiry", "expiry"}, {"statement", "change log"}, {"change log", "user editor"}};
    for (bool postgres : {false, true}) {
        if (postgres && qEnvironmentVariableIsEmpty("TARVANE_TEST_PG"))
            continue;
        for (const auto &[first, second] : pairs)
            QTest::addRow("%s, %s against %s", postgres ? "PostgreSQL" : "SQLite", first, second)
                << postgres << QString::fromLatin1(first) << QString::fromLatin1(second);
    }
}

void TestAccounts::lastAdministratorHoldsUnderRaces()
{
    QFETCH(bool, postgres);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QVERIFY(makeArchive(postgres));
    const int features = scalar(QStringLiteral("SELECT Features FROM secUsers WHERE User_id = 2")).toInt();
    QVERIFY(features & 16);
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (7, 1, 'Admin2', ?)"),
                              {features}));
    QVERIFY(CredentialStore(*m_conn).setPassword(CredentialStore::Kind::Account, 7, kAdminPassword));
    const quint16 port = m_server->tcpPort();
    constexpr int kRounds = 12;
    std::barrier sync(3);
    std::atomic<int> notLoggedIn{0};
    const auto takeTheOthersRight = [&](const QString &name, int other, const QString &action) {
        const QString otherName = other == 2 ? QStringLiteral("Admin") : QStringLiteral("Admin2");
        for (int round = 0; round < kRounds; ++round) {
            sync.arrive_and_wait(); // the rights restored
            // Logged in afresh each round (an expired administrator's session ends), before the race.
            Client c(port);
            const bool in = c.ok() && c.login(name, kAdminPassword);
            const QByteArray users = in && action == QLatin1String("change log")
                ? c.provider(QStringLiteral("Users"), QStringLiteral("Select * From secUsers"))
                : QByteArray();
            if (!in)
                ++notLoggedIn;
            sync.arrive_and_wait();
            if (in && action == QLatin1String("statement")) {
                c.exec(QStringLiteral("Update secUsers set Features = 0 where User_id = %1").arg(other));
            } else if (in && action == QLatin1String("expiry")) {
                c.exec(QStringLiteral("Update secUsers set Expired = 1 where User_id = %1").arg(other));
            } else if (in && action == QLatin1String("change log")) {
                c.apply(QStringLiteral("Users"), Deltas::edit(users, "User_id", other, {{"Features", 0}}));
            } else if (in && action == QLatin1String("user editor")) {
                const QString text = QStringLiteral("%1|0||0||%2|1|Administrators|TRUE|TRUE|TRUE|TRUE|FALSE|TRUE").arg(other).arg(otherName);
                c.call(QStringLiteral("TUserSecurity.UpdateAccountInfo"),
                       {Value::int32(other), Value::string(scrambleUrl(text)), Value::string(QString())});
            }
            sync.arrive_and_wait();
        }
    };
    std::thread admin([&] { takeTheOthersRight(QStringLiteral("Admin"), 7, first); });
    std::thread admin2([&] { takeTheOthersRight(QStringLiteral("Admin2"), 2, second); });
    const QString live = QStringLiteral("SELECT COUNT(*) FROM secUsers WHERE User_id IN (2, 7) AND (Features & 16) <> 0 "
                                        "AND COALESCE(Expired, 0) = 0");
    int leftWithout = 0;
    for (int round = 0; round < kRounds; ++round) {
        m_conn->execBound(QStringLiteral("UPDATE secUsers SET Features = ?, Expired = 0 WHERE User_id IN (2, 7)"), {features});
        SessionSecurity::accountsChanged(); // the sessions read the restored rights
        sync.arrive_and_wait(); // restored
        sync.arrive_and_wait(); // logged in: the race begins
        sync.arrive_and_wait(); // both answered
        if (scalar(live).toInt() == 0)
            ++leftWithout;
    }
    admin.join();
    admin2.join();
    QCOMPARE(notLoggedIn.load(), 0);
    QCOMPARE(leftWithout, 0);
}

// A grant on a document is judged by what the granter holds there as the permission check reads
// it: without a row of his own for the document, his folder row, not his default masks.
void TestAccounts::documentGrantsFollowTheFolderRow()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    // The auditor edits permissions; his masks are everything, his row on folder 1 far less.
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsers SET Features = 48, Folder_perm = 31, Doc_perm = 255, Treat_perm = 255 "
                                             "WHERE User_id = 5"),
                              {}));
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsers SET Folder_perm = 31, Doc_perm = 255, Treat_perm = 255 WHERE User_id = 4"), {}));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Treatment_ID, Folder_perm, Doc_perm, "
                                             "Treat_Perm) VALUES (5, 1, 0, 0, 1, 2, 0), (4, 1, 7, 0, 1, 1, 0)"),
                              {}));
    Client auditor(m_server->tcpPort());
    QVERIFY(auditor.login(QStringLiteral("auditor"), QStringLiteral("audit-Pw1")));
    const auto grant = [&auditor] {
        return auditor.boolean(QStringLiteral("TdocSecurity.UpdateUserFolderDocPerm"),
                               {Value::int32(4), Value::int32(1), Value::int32(7), Value::currency(Currency{})});
    };
    const QString clerkRow = QStringLiteral("SELECT Folder_perm, Doc_perm FROM SecFolderDoc WHERE User_id = 4 AND Folder_ID = 1 AND Doc_ID = 7");
    QVERIFY(!grant());
    QVERIFY2(auditor.errorMessage(QStringLiteral("TdocSecurity")).contains(QStringLiteral("Documents: Delete (folder 1, document 7)")),
             qPrintable(auditor.errorMessage(QStringLiteral("TdocSecurity"))));
    QCOMPARE(rows(clerkRow).value(0).value("folder_perm").toInt(), 1);
    QCOMPARE(rows(clerkRow).value(0).value("doc_perm").toInt(), 1);
    // Where his folder row gives it all, so may he.
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE SecFolderDoc SET Folder_perm = 31, Doc_perm = 255, Treat_Perm = 255 WHERE User_id = 5"), {}));
    SessionSecurity::accountsChanged();
    QVERIFY(grant());
    QCOMPARE(rows(clerkRow).value(0).value("folder_perm").toInt(), 31);
    QCOMPARE(rows(clerkRow).value(0).value("doc_perm").toInt(), 255);
}

// An expiry flag is yes or no: any value but 0 expires the account (the user editor writes 1),
// and an administrator so flagged is no lasting administrator.
void TestAccounts::anyExpiryFlagExpires_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("flags");
    for (bool postgres : {false, true}) {
        if (postgres && qEnvironmentVariableIsEmpty("TARVANE_TEST_PG"))
            continue;
        for (const char *flags : {"Expired = 2", "Expired = -1", "Expires = -1, Expire_date = 20200101", "Expires = 2, Expire_date = 20200101"})
            QTest::addRow("%s, %s", postgres ? "PostgreSQL" : "SQLite", flags) << postgres << QString::fromLatin1(flags);
    }
}

void TestAccounts::anyExpiryFlagExpires()
{
    QFETCH(bool, postgres);
    QFETCH(QString, flags);
    QVERIFY(makeArchive(postgres));
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsers SET %1 WHERE User_id = 4").arg(flags), {}));
    Client s(m_server->tcpPort());
    QVERIFY(!s.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
    QCOMPARE(s.errorMessage(QStringLiteral("TUserSecurity")), QStringLiteral("This account has expired. Ask your administrator."));
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
    QVERIFY(!admin.exec(QStringLiteral("Update secUsers set %1 where User_id = 2").arg(flags)));
    QCOMPARE(admin.errorMessage(QStringLiteral("TdocAdmin")),
             QStringLiteral("The last administrator cannot be deleted, expire or lose the right to edit permissions."));
}
