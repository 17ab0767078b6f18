// What a logged-in client may write and run, over the wire: employees' passwords only with the
// right to edit permissions, the columns and rows of folders, documents and versions that only
// the server writes, treatments that only the server's methods write, the SQL functions client statements may call, the time limit of client
// statements, and the one id allocator that server-made keys and client reservations share.
// An in-process server on a fresh archive (SQLite, and PostgreSQL when TARVANE_TEST_PG is set).
#include "appserver/rpcclient.h"
#include "e2e/wireclient.h"
#include "core/scrambler.h"
#include "db/tx11adoconnection.h"
#include "server/security/credentialstore.h"
#include "server/security/loginthrottle.h"

#include "server/archivefixture.h"

#include "deltas.h"

#include <QElapsedTimer>
#include <QtConcurrent>
#include <QtTest>

namespace {

class Client : public WireClient
{
public:
    using WireClient::WireClient;
    CallResult loginEmployee(const QString &id, const QString &password)
    {
        return call(QStringLiteral("TUserSecurity.Login_Employee"),
                    {Value::string(scrambleUrl(id)), Value::string(scrambleUrl(password)), Value(), Value(), Value(), Value()});
    }
    Deltas::Applied apply(const QString &name, const QByteArray &delta)
    {
        const CallResult r = call(QStringLiteral("TdocAdmin.Provider_ApplyUpdates"),
                                  {Value::string(name), Value::bytes(delta), Value::int32(-1), Value()});
        if (!r.ok())
            return Deltas::Applied{1, {r.error.message}};
        return Deltas::decode(r.result.toBytes());
    }
    int nextId(const QString &table, const QString &field, const QString &criteria)
    {
        return call(QStringLiteral("TdocAdmin.Get_Next_ID"),
                    {Value::string(EncryptStr(table)), Value::string(EncryptStr(field)), Value::string(EncryptStr(criteria))})
            .result.toInt32();
    }
    int folderAdd(int parent, const QString &name)
    {
        return call(QStringLiteral("TdocAdmin.FolderAdd"),
                    {Value::int32(parent), Value::string(name), Value::string(QString()), Value::int32(0)})
            .result.toInt32();
    }

};

// A statement that runs for a while on both engines (n steps of a recursive count).
QString slowCount(qint64 n)
{
    return QStringLiteral("(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                          "SELECT COUNT(*) FROM c)")
        .arg(n);
}

} // namespace

class TestClientWrites : public QObject, protected ServerArchiveFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(startServer(&error), qPrintable(error));
    }
    void cleanupTestCase() { m_server->stop(); }
    void init() { LoginThrottle::instance().reset(); }
    void cleanup() { dropArchive(); }

    void employeePasswordsNeedEditPerm_data() { addEngineRows(); }
    void employeePasswordsNeedEditPerm();
    void serverColumnsByStatement_data() { addEngineRows(); }
    void serverColumnsByStatement();
    void serverColumnsByChangeLog_data() { addEngineRows(); }
    void serverColumnsByChangeLog();
    void tablesTheServerActsOnNeedTheirScreenRight_data() { addEngineRows(); }
    void tablesTheServerActsOnNeedTheirScreenRight();
    void treatmentSaveWritesTreatments_data() { addEngineRows(); }
    void treatmentSaveWritesTreatments();
    void functionsFromTheList_data();
    void functionsFromTheList();
    void clientStatementsHaveATimeLimit_data() { addEngineRows(); }
    void clientStatementsHaveATimeLimit();
    void nextIdCriteriaRunOutsideTheWriteLock_data() { addEngineRows(); }
    void nextIdCriteriaRunOutsideTheWriteLock();
    void serverKeysAndReservationsShareOneAllocator_data() { addEngineRows(); }
    void serverKeysAndReservationsShareOneAllocator();

private:
    // Admin (2, every right), the group Staff (3) with clerk (4, no right) and keeper (5, who
    // may edit permissions; he names employee 9); a folder 10 with a document 100 and its
    // version, and a treatment 300 in the folder. timeoutMs: the limit of client statements.
    bool makeArchive(bool postgres, int timeoutMs = 30000)
    {
        QString storage;
        if (!createArchive(postgres, QStringLiteral("cw"), false, &storage))
            return false;
        CredentialStore store(*m_conn);
        QString error;
        const QList<QVariantList> users = {{3, 0, QStringLiteral("Staff"), 0, QStringLiteral("1"), 0},
                                           {4, 3, QStringLiteral("clerk"), 0, QString(), 0},
                                           {5, 3, QStringLiteral("keeper"), 16, QString(), 9}};
        for (const QVariantList &u : users)
            if (!m_conn->execBound(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features, wFeatures, "
                                                  "Emp_Id) VALUES (?, ?, ?, ?, ?, ?)"),
                                   u))
                return false;
        for (int id : {4, 5})
            if (!store.setPassword(CredentialStore::Kind::Account, id, QStringLiteral("Pw-%1").arg(id), &error))
                return false;
        const QStringList seed = {
            QStringLiteral("INSERT INTO Folders (Folder_id, Parent_id, Caption, Doc_count, Map, Locked, User_id, Folder_Code) "
                           "VALUES (10, 1, 'Letters', 1, 'dir10', 0, 0, '1.1')"),
            QStringLiteral("INSERT INTO Doc_Store (Doc_id, Folder_id, Doc_name, Doc_ver, User_id, Owner_USer_ID) "
                           "VALUES (100, 10, 'a.pdf', 0, 2, 2)"),
            QStringLiteral("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, Doc_map, Doc_size, Doc_CRC, User_id) "
                           "VALUES (10, 100, 0, 'f100', 10, 77, 2)"),
            QStringLiteral("INSERT INTO Doc_TreatmentStore (Treatment_id, Treatment_id_, Dept_id, Folder_id, treatment_Serial, "
                           "Treatment_Name, Flow_ID, State_ID, State, User_id, Owner_USer_ID) "
                           "VALUES (300, 1, 1, 10, '1/1', 'Letter', 0, 0, '', 2, 2)"),
            QStringLiteral("INSERT INTO Employees (Emp_id, Name_a, AllowLogin) VALUES (9, 'Keeper', 1)"),
            QStringLiteral("INSERT INTO Employees (Emp_id, Name_a, AllowLogin) VALUES (0, 'Nobody', 1)"),
            QStringLiteral("INSERT INTO Employees (Emp_id, Name_a, AllowLogin) VALUES (12, 'Clerk', 1)")};
        for (const QString &sql : seed)
            if (!m_conn->execBound(sql, {}))
                return false;
        // Employees 0 and 12 can log in; 12 is the clerk's own employee row.
        if (!store.setPassword(CredentialStore::Kind::Employee, 0, QStringLiteral("Zero-Pw1"), &error)
            || !store.setPassword(CredentialStore::Kind::Employee, 12, QStringLiteral("Clerk-Emp1"), &error))
            return false;
        m_config.clientStatementTimeoutMs = timeoutMs;
        serveArchive(storage);
        return true;
    }

    // True when the session may write the security tables (holds CanEditPerm).
    static bool actsAsAdministrator(Client &c)
    {
        return c.exec(QStringLiteral("UPDATE secUsers SET Features = Features WHERE User_id = 4"));
    }
};

void TestClientWrites::employeePasswordsNeedEditPerm()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));

    // An employee whom no account names (0 is every account's default) binds no account.
    Client zero(m_server->tcpPort());
    const CallResult z = zero.loginEmployee(QStringLiteral("0"), QStringLiteral("Zero-Pw1"));
    QVERIFY(z.ok() && z.result.toBool());
    QVERIFY(!actsAsAdministrator(zero));

    Client clerk(m_server->tcpPort());
    QVERIFY(clerk.login(QStringLiteral("clerk"), QStringLiteral("Pw-4")));
    const QByteArray employees = clerk.provider(QStringLiteral("Emps"), QStringLiteral("Select * From Employees"));
    QCOMPARE(Deltas::recordCount(employees), 3);

    // Without CanEditPerm: no password set by change log or statement, no key moved (the
    // employee's login moves with it), no new employee with a password.
    struct Refused
    {
        const char *what;
        QByteArray delta;
    };
    const QList<Refused> refused = {
        {"password", Deltas::edit(employees, QStringLiteral("Emp_id"), 9, {{"Password", QStringLiteral("Mine-Pw1")}})},
        {"key", Deltas::edit(employees, QStringLiteral("Emp_id"), 12, {{"Emp_id", 77}})},
        {"new", Deltas::append(employees, {{"Emp_id", 13}, {"Name_a", QStringLiteral("x")}, {"Password", QStringLiteral("New-Pw1")},
                                           {"AllowLogin", 1}})},
        // The login and management columns decide what an employee's login reaches.
        {"login", Deltas::edit(employees, QStringLiteral("Emp_id"), 0, {{"AllowLogin", 0}})},
        {"manager", Deltas::edit(employees, QStringLiteral("Emp_id"), 12, {{"IsManager", 1}})},
        {"managed department", Deltas::edit(employees, QStringLiteral("Emp_id"), 12, {{"Manage_Dept_ID", 3}})},
        {"managed group", Deltas::edit(employees, QStringLiteral("Emp_id"), 12, {{"Manage_Group_ID", 3}})},
        {"new manager", Deltas::append(employees, {{"Emp_id", 13}, {"Name_a", QStringLiteral("x")}, {"IsManager", 1}})},
        // With the row goes the employee's login: the employees window's right, as for statements.
        {"delete", Deltas::remove(employees, QStringLiteral("Emp_id"), 9)}};
    for (const Refused &r : refused) {
        const Deltas::Applied a = clerk.apply(QStringLiteral("Emps"), r.delta);
        QVERIFY2(a.errorCount == 1, r.what);
    }
    QVERIFY(!clerk.exec(QStringLiteral("UPDATE Employees SET Password = 'Mine-Pw1' WHERE Emp_id = 9")));
    QVERIFY(!clerk.exec(QStringLiteral("UPDATE Employees SET IsManager = 1, Manage_Dept_ID = 3 WHERE Emp_id = 12")));
    // The key carries the login (and an account's employee): statements move it no more than
    // change logs do, whichever row it lands on.
    QVERIFY(!clerk.exec(QStringLiteral("UPDATE Employees SET Emp_id = 77 WHERE Emp_id = 12")));
    QVERIFY(!clerk.exec(QStringLiteral("UPDATE Employees SET Emp_id = 12 WHERE Emp_id = 9")));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Employees WHERE Emp_id IN (9, 12)")).toInt(), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Employees WHERE IsManager = 1 OR Manage_Dept_ID <> 0 OR AllowLogin = 0"))
                 .toInt(),
             0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secCredentials WHERE Kind = 3")).toInt(), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Employees WHERE Emp_id IN (13, 77)")).toInt(), 0);
    Client nine(m_server->tcpPort());
    QVERIFY(!nine.loginEmployee(QStringLiteral("9"), QStringLiteral("Mine-Pw1")).result.toBool());
    // Other columns stay the clerk's to edit, and a new employee without those columns is his to add.
    QCOMPARE(clerk.apply(QStringLiteral("Emps"), Deltas::edit(employees, QStringLiteral("Emp_id"), 12, {{"Name_e", QStringLiteral("Clerk")}}))
                 .errorCount,
             0);
    QCOMPARE(clerk.apply(QStringLiteral("Emps"), Deltas::append(employees, {{"Emp_id", 14}, {"Name_a", QStringLiteral("y")}}))
                 .errorCount,
             0);

    // With it: the password becomes the employee's login, which binds the account naming him.
    Client keeper(m_server->tcpPort());
    QVERIFY(keeper.login(QStringLiteral("keeper"), QStringLiteral("Pw-5")));
    const QByteArray fresh = keeper.provider(QStringLiteral("Emps"), QStringLiteral("Select * From Employees"));
    const Deltas::Applied set =
        keeper.apply(QStringLiteral("Emps"), Deltas::edit(fresh, QStringLiteral("Emp_id"), 9, {{"Password", QStringLiteral("Keep-Pw1")}}));
    QVERIFY2(set.errorCount == 0, qPrintable(set.messages.join(u';')));
    const CallResult k = nine.loginEmployee(QStringLiteral("9"), QStringLiteral("Keep-Pw1"));
    QVERIFY(k.ok() && k.result.toBool());
    QVERIFY(actsAsAdministrator(nine));
    const Deltas::Applied manager =
        keeper.apply(QStringLiteral("Emps"), Deltas::edit(fresh, QStringLiteral("Emp_id"), 12, {{"IsManager", 1}, {"Manage_Dept_ID", 3}}));
    QVERIFY2(manager.errorCount == 0, qPrintable(manager.messages.join(u';')));
}

void TestClientWrites::serverColumnsByStatement()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    const QList<QPair<const char *, bool>> cases = {
        // a folder's directory, parent, code, lock and owner; its rows
        {"UPDATE Folders SET Map = 'dir11' WHERE Folder_id = 10", false},
        {"UPDATE Folders SET Parent_id = 0 WHERE Folder_id = 10", false},
        {"UPDATE Folders SET Folder_Code = '9' WHERE Folder_id = 10", false},
        {"UPDATE Folders SET Locked = 1, User_id = 4 WHERE Folder_id = 10", false},
        {"UPDATE Folders SET Folder_id = 11 WHERE Folder_id = 10", false},
        {"INSERT INTO Folders (Folder_id, Parent_id, Caption, Map) VALUES (11, 1, 'x', 'dir10')", false},
        {"DELETE FROM Folders WHERE Folder_id = 10", false},
        // a document's folder, status, holder and version; its rows
        {"UPDATE Doc_Store SET Folder_id = 1 WHERE Doc_id = 100", false},
        {"UPDATE Doc_Store SET Status_id = 1, User_id = 4 WHERE Doc_id = 100", false},
        {"UPDATE Doc_Store SET Locked = 0 WHERE Doc_id = 100", false},
        {"UPDATE Doc_Store SET Doc_ver = 3 WHERE Doc_id = 100", false},
        {"DELETE FROM Doc_Store WHERE Doc_id = 100", false},
        {"INSERT INTO Doc_Store (Doc_id, Folder_id, Doc_name) VALUES (101, 10, 'b')", false},
        // a version's folder and stored file
        {"UPDATE Doc_Ver SET Folder_ID = 1 WHERE Doc_id = 100", false},
        {"UPDATE Doc_Ver SET Doc_map = 'f101' WHERE Doc_id = 100", false},
        {"DELETE FROM Doc_Ver WHERE Doc_id = 100", false},
        {"INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, Doc_map) VALUES (1, 100, 1, 'f100')", false},
        // assigning and attaching go through DocSetAssignment and DocAttachToTreatment
        {"UPDATE Doc_Store SET Current_Assignment_Id = 5 WHERE Doc_id = 100", false},
        {"UPDATE Doc_Store SET Treatment_id = 3 WHERE Doc_id = 100", false},
        // the allocator's memory
        {"UPDATE Id_Allocator SET Last_value = '1'", false},
        // what the screens write
        {"UPDATE Folders SET Caption = 'Mail', Class_ID = 2, Flow_ID = 1 WHERE Folder_id = 10", true},
        {"UPDATE Doc_Store SET Remarks = 'r', Class_id = 2, Parent_Class_ID = 1 WHERE Doc_id = 100", true},
        // workflow states, assignments, their history and the inbox go through the workflow methods
        {"UPDATE Doc_Store SET Flow_ID = 1, State_ID = 2, [State] = 's' WHERE Doc_id = 100", false},
        {"INSERT INTO Doc_Assignent (Assignment_Id, Doc_ID, Assigned_to_IDS) VALUES (9, 100, '2')", false},
        {"INSERT INTO DocumentTransitionHistory (Transition_Id, InitialState, DestinationState) VALUES (9, 'a', 'b')", false},
        {"INSERT INTO WorkflowInbox (InboxId, To_User_ID) VALUES (9, 2)", false},
        {"UPDATE WorkflowInbox SET Seen = 1", false},
        {"UPDATE Doc_Ver SET Remarks = 'r' WHERE Doc_id = 100", true},
        // treatments: rows, numbers, state, assignment, lock and folder only through the server's
        // methods (TreatmentSave and the treatment commands), nor any other column
        {"INSERT INTO Doc_TreatmentStore (Treatment_id, Dept_id, Folder_id, Treatment_Name) VALUES (301, 1, 10, 'x')", false},
        {"DELETE FROM Doc_TreatmentStore WHERE Treatment_id = 300", false},
        {"UPDATE Doc_TreatmentStore SET Flow_ID = 1, State_ID = 2, [State] = 's' WHERE Treatment_id = 300", false},
        {"UPDATE Doc_TreatmentStore SET Status_id = 1 WHERE Treatment_id = 300", false},
        {"UPDATE Doc_TreatmentStore SET Current_Assignment_Id = 5 WHERE Treatment_id = 300", false},
        {"UPDATE Doc_TreatmentStore SET Locked = 1, User_id = 4 WHERE Treatment_id = 300", false},
        {"UPDATE Doc_TreatmentStore SET Folder_id = 1 WHERE Treatment_id = 300", false},
        {"UPDATE Doc_TreatmentStore SET Treatment_id_ = 9, treatment_Serial = '1/9' WHERE Treatment_id = 300", false},
        {"UPDATE Doc_TreatmentStore SET Remarks = 'r', Treatment_Name = 'n' WHERE Treatment_id = 300", false},
    };
    // Every right does not lift the list: these columns and rows are the server's own.
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
    const QString all = QStringLiteral("SELECT * FROM Folders, Doc_Store, Doc_Ver, Doc_TreatmentStore ORDER BY Folders.Folder_id");
    for (const auto &[sql, allowed] : cases) {
        const auto before = rows(all);
        QVERIFY2(admin.exec(QString::fromLatin1(sql)) == allowed, sql);
        if (!allowed)
            QVERIFY2(rows(all) == before, sql);
    }
}

void TestClientWrites::tablesTheServerActsOnNeedTheirScreenRight()
{
    // Workflow definitions, the departments' tree, an employee's department and e-mail and the
    // notification templates steer what the server does: only the holders of the right of the
    // screen that edits them write them, by statement or change log.
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    const QStringList seed = {
        QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (4, 1, 'WorkFlow_Edit', 0), "
                       "(4, 2, 'Dep_Tree', 0), (4, 3, 'Emp_List', 0)"),
        QStringLiteral("UPDATE secUsers SET Folder_perm = 0, Doc_perm = 0 WHERE User_id = 4"),
        QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Treatment_ID, Folder_perm, Doc_perm) "
                       "VALUES (4, 10, 0, 0, 15, 255)"),
        QStringLiteral("INSERT INTO workflow (flow_ID, FlowName) VALUES (1, 'Mail')"),
        QStringLiteral("INSERT INTO workflowStates (flow_ID, StateID, StateName) VALUES (1, 1, 'New')"),
        QStringLiteral("INSERT INTO Filter_condition (Filter_ID, Filter_Name) VALUES (1, 'f')"),
        QStringLiteral("INSERT INTO Notification (Notify_ID, Notify_UserIds, Notify_Subject) VALUES (1, '2', 's')"),
        // a new archive holds its first department 1: the fixture's tree replaces it
        QStringLiteral("DELETE FROM department"),
        QStringLiteral("INSERT INTO department (Dept_id, Parent_id, Name_a) VALUES (1, 0, 'A'), (2, 0, 'B')")};
    for (const QString &sql : seed)
        QVERIFY2(m_conn->execBound(sql, {}), qPrintable(sql));
    const QStringList guarded = {
        QStringLiteral("INSERT INTO workflowStates (flow_ID, StateID, StateName, Action_AssignToUser, Action_AssignToUserIDs) "
                       "VALUES (1, 2, 'Mine', 1, '4')"),
        QStringLiteral("UPDATE workflowStates SET Action_AssignToUser = 1, Action_AssignToUserIDs = '4'"),
        QStringLiteral("UPDATE workflow SET FlowName = 'x'"),
        QStringLiteral("DELETE FROM Filter_condition"),
        QStringLiteral("INSERT INTO Filter_condition_Properties (Filter_ID, Property_ID, Filter_Value) VALUES (1, 1, 'x')"),
        QStringLiteral("INSERT INTO workflowStates_Properties (flow_ID, StateID, Property_ID) VALUES (1, 1, 1)"),
        QStringLiteral("UPDATE department SET Parent_id = 1 WHERE Dept_id = 2"),
        QStringLiteral("INSERT INTO department (Dept_id, Parent_id, Name_a) VALUES (3, 1, 'C')"),
        QStringLiteral("UPDATE Employees SET Dept_ID = 2 WHERE Emp_id = 12"),
        QStringLiteral("UPDATE Employees SET Email = 'out@example.org' WHERE Emp_id = 12"),
        QStringLiteral("INSERT INTO Employees (Emp_id, Name_a, Email) VALUES (20, 'x', 'out@example.org')"),
        QStringLiteral("DELETE FROM Employees WHERE Emp_id = 12"),
        QStringLiteral("UPDATE Notification SET Notify_UserIds = '4'"),
        QStringLiteral("INSERT INTO Notification (Notify_ID, Notify_Subject) VALUES (2, 's')")};
    const QString all = QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM workflowStates) AS s, (SELECT MAX(Action_AssignToUserIDs) FROM workflowStates) AS a, "
        "(SELECT MAX(FlowName) FROM workflow) AS f, (SELECT COUNT(*) FROM Filter_condition) AS c, "
        "(SELECT COUNT(*) FROM Filter_condition_Properties) AS cp, (SELECT COUNT(*) FROM workflowStates_Properties) AS sp, "
        "(SELECT SUM(Parent_id) FROM department) AS d, (SELECT COUNT(*) FROM department) AS dc, "
        "(SELECT SUM(Dept_ID) FROM Employees) AS e, (SELECT MAX(Email) FROM Employees) AS m, "
        "(SELECT COUNT(*) FROM Employees) AS ec, (SELECT MAX(Notify_UserIds) FROM Notification) AS n, "
        "(SELECT COUNT(*) FROM Notification) AS nc");

    Client clerk(m_server->tcpPort());
    QVERIFY(clerk.login(QStringLiteral("clerk"), QStringLiteral("Pw-4")));
    const auto before = rows(all);
    for (const QString &sql : guarded)
        QVERIFY2(!clerk.exec(sql), qPrintable(sql));
    QCOMPARE(rows(all), before);
    // The employee's other columns stay his.
    QVERIFY(clerk.exec(QStringLiteral("UPDATE Employees SET Name_e = 'Clerk' WHERE Emp_id = 12")));
    // Change logs: the same refusals row by row.
    const QByteArray states = clerk.provider(QStringLiteral("States"), QStringLiteral("Select * From workflowStates"));
    QCOMPARE(clerk.apply(QStringLiteral("States"), Deltas::edit(states, QStringLiteral("StateID"), 1, {{"Action_AssignToUserIDs", QStringLiteral("4")}}))
                 .errorCount,
             1);
    const QByteArray depts = clerk.provider(QStringLiteral("Depts"), QStringLiteral("Select * From department"));
    QCOMPARE(clerk.apply(QStringLiteral("Depts"), Deltas::edit(depts, QStringLiteral("Dept_id"), 2, {{"Parent_id", 1}})).errorCount, 1);
    const QByteArray emps = clerk.provider(QStringLiteral("Emps"), QStringLiteral("Select * From Employees"));
    for (const char *column : {"Email", "Dept_ID"})
        QVERIFY2(clerk.apply(QStringLiteral("Emps"), Deltas::edit(emps, QStringLiteral("Emp_id"), 12, {{column, 2}})).errorCount == 1,
                 column);
    QCOMPARE(clerk.apply(QStringLiteral("Emps"),
                         Deltas::append(emps, {{"Emp_id", 21}, {"Name_a", QStringLiteral("x")}, {"Email", QStringLiteral("out@example.org")}}))
                 .errorCount,
             1);
    QCOMPARE(clerk.apply(QStringLiteral("Emps"), Deltas::edit(emps, QStringLiteral("Emp_id"), 12, {{"Badge", QStringLiteral("b1")}})).errorCount, 0);
    QCOMPARE(rows(all), before);

    // With the screens' rights and an assigner's folder right the same writes go through.
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsersList SET Features = 15 WHERE User_id = 4"), {}));
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE SecFolderDoc SET Folder_perm = 31 WHERE User_id = 4"), {}));
    Client granted(m_server->tcpPort());
    QVERIFY(granted.login(QStringLiteral("clerk"), QStringLiteral("Pw-4")));
    for (const QString &sql : guarded.mid(0, 3) + guarded.mid(6, 4) + guarded.mid(12, 2))
        QVERIFY2(granted.exec(sql), qPrintable(sql));
    QCOMPARE(scalar(QStringLiteral("SELECT Parent_id FROM department WHERE Dept_id = 2")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT Email FROM Employees WHERE Emp_id = 12")).toString(), QStringLiteral("out@example.org"));
    QCOMPARE(scalar(QStringLiteral("SELECT Notify_UserIds FROM Notification WHERE Notify_ID = 1")).toString(), QStringLiteral("4"));
    // The employees window's right deletes an employee by change log, his login with him.
    const QByteArray staff = granted.provider(QStringLiteral("Emps"), QStringLiteral("Select * From Employees"));
    const Deltas::Applied gone = granted.apply(QStringLiteral("Emps"), Deltas::remove(staff, QStringLiteral("Emp_id"), 12));
    QVERIFY2(gone.errorCount == 0, qPrintable(gone.messages.join(u';')));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secCredentials WHERE Kind = 3 AND User_id = 12")).toInt(), 0);
}

void TestClientWrites::serverColumnsByChangeLog()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));

    const QByteArray docs = admin.provider(QStringLiteral("Docs"), QStringLiteral("Select * From Doc_Store"));
    QCOMPARE(Deltas::recordCount(docs), 1);
    // Only the changed column is written, so a remark goes through beside the protected ones.
    Deltas::Applied a = admin.apply(QStringLiteral("Docs"), Deltas::edit(docs, QStringLiteral("Doc_id"), 100, {{"Remarks", QStringLiteral("seen")}}));
    QVERIFY2(a.errorCount == 0, qPrintable(a.messages.join(u';')));
    QCOMPARE(scalar(QStringLiteral("SELECT Remarks FROM Doc_Store WHERE Doc_id = 100")).toString(), QStringLiteral("seen"));

    const QList<QByteArray> refused = {
        Deltas::edit(docs, QStringLiteral("Doc_id"), 100, {{"Folder_id", 1}}),
        Deltas::edit(docs, QStringLiteral("Doc_id"), 100, {{"Remarks", QStringLiteral("x")}, {"User_id", 4}}),
        Deltas::remove(docs, QStringLiteral("Doc_id"), 100),
        Deltas::append(docs, {{"Doc_id", 101}, {"Folder_id", 10}, {"Doc_name", QStringLiteral("b")}})};
    for (const QByteArray &delta : refused) {
        a = admin.apply(QStringLiteral("Docs"), delta);
        QCOMPARE(a.errorCount, 1);
    }
    QCOMPARE(rows(QStringLiteral("SELECT Doc_id, Folder_id, User_id, Remarks FROM Doc_Store")),
             (QList<QVariantMap>{{{"doc_id", 100}, {"folder_id", 10}, {"user_id", 2}, {"remarks", QStringLiteral("seen")}}}));

    const QByteArray folders = admin.provider(QStringLiteral("Fold"), QStringLiteral("Select * From Folders Where Folder_id = 10"));
    a = admin.apply(QStringLiteral("Fold"), Deltas::edit(folders, QStringLiteral("Folder_id"), 10, {{"Caption", QStringLiteral("بريد")}}));
    QVERIFY2(a.errorCount == 0, qPrintable(a.messages.join(u';')));
    a = admin.apply(QStringLiteral("Fold"), Deltas::edit(folders, QStringLiteral("Folder_id"), 10, {{"Parent_id", 0}}));
    QCOMPARE(a.errorCount, 1);
    // No client reads a stored name (SQLite reads it as NULL, PostgreSQL refuses the statement);
    // a change log that claims a column of that name is refused.
    QVERIFY(!admin.provider(QStringLiteral("Vers"), QStringLiteral("Select * From Doc_Ver")).contains("f100"));
    const QByteArray versions =
        admin.provider(QStringLiteral("Vers"), QStringLiteral("Select Folder_ID, Doc_id, Doc_ver, Remarks AS Doc_map From Doc_Ver"));
    a = admin.apply(QStringLiteral("Vers"), Deltas::edit(versions, QStringLiteral("Doc_id"), 100, {{"Doc_map", QStringLiteral("f1")}}));
    QCOMPARE(a.errorCount, 1);
    QCOMPARE(scalar(QStringLiteral("SELECT Parent_id FROM Folders WHERE Folder_id = 10")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT Doc_map FROM Doc_Ver WHERE Doc_id = 100")).toString(), QStringLiteral("f100"));

    const QByteArray treatments = admin.provider(QStringLiteral("Treat"), QStringLiteral("Select * From Doc_TreatmentStore"));
    const QList<QByteArray> refusedTreatments = {
        Deltas::edit(treatments, QStringLiteral("Treatment_id"), 300, {{"State_ID", 2}}),
        Deltas::edit(treatments, QStringLiteral("Treatment_id"), 300, {{"Remarks", QStringLiteral("r")}}),
        Deltas::remove(treatments, QStringLiteral("Treatment_id"), 300),
        Deltas::append(treatments, {{"Treatment_id", 301}, {"Dept_id", 1}, {"Folder_id", 10}})};
    for (const QByteArray &delta : refusedTreatments)
        QCOMPARE(admin.apply(QStringLiteral("Treat"), delta).errorCount, 1);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_TreatmentStore")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_TreatmentStore WHERE State_ID = 0 AND Remarks IS NULL")).toInt(), 1);
}

void TestClientWrites::treatmentSaveWritesTreatments()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
    // What client SQL may not do, the editor's save does: a new treatment numbered by the
    // server, and an edit of the stored one.
    const auto save = [&](qint64 id, const QString &row, const QString &remarks) {
        return admin.call(QStringLiteral("TdocAdmin.TreatmentSave"),
                          {Value::currency(Currency::fromWhole(id)), Value::int32(10), Value::int32(0),
                           Value::string(scrambleUrl(row)), Value::string(scrambleUrl(remarks)), Value::string(QString()),
                           Value::string(QString()), Value::int32(0), Value(), Value(), Value()});
    };
    const CallResult added = save(0, QStringLiteral(R"({"Treatment_Name": "New letter", "Dept_id": 1, "Treatment_Date": 20240115})"), QString());
    QVERIFY2(added.ok() && added.result.toBool(), qPrintable(added.error.message));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_TreatmentStore WHERE Treatment_Name = 'New letter' AND Folder_id = 10"))
                 .toInt(),
             1);
    const CallResult edited = save(300, QStringLiteral(R"({"Treatment_Name": "Edited", "Dept_id": 1})"), QStringLiteral("seen"));
    QVERIFY2(edited.ok() && edited.result.toBool(), qPrintable(edited.error.message));
    QCOMPARE(rows(QStringLiteral("SELECT Treatment_Name, Remarks FROM Doc_TreatmentStore WHERE Treatment_id = 300")),
             (QList<QVariantMap>{{{"treatment_name", QStringLiteral("Edited")}, {"remarks", QStringLiteral("seen")}}}));
}

void TestClientWrites::functionsFromTheList_data()
{
    QTest::addColumn<QString>("expr");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("fts3_tokenizer") << "hex(fts3_tokenizer('simple'))" << false;
    QTest::newRow("load_extension") << "load_extension('/tmp/x.so')" << false;
    QTest::newRow("zeroblob") << "length(zeroblob(100000000))" << false;
    QTest::newRow("compile options") << "sqlite_compileoption_get(0)" << false;
    QTest::newRow("folding and core") << "upper(Caption) || tv_fold(Caption) || coalesce(Map, '') || substr(Caption, 1, 2)" << true;
    QTest::newRow("aggregates") << "count(*) + max(Folder_id) + sum(Doc_count) + abs(-1) + round(1.5)" << true;
    QTest::newRow("dates") << "strftime('%Y', 'now') || date('now')" << true;
}

void TestClientWrites::functionsFromTheList()
{
    QFETCH(QString, expr);
    QFETCH(bool, allowed);
    QVERIFY(makeArchive(false));
    Client clerk(m_server->tcpPort());
    QVERIFY(clerk.login(QStringLiteral("clerk"), QStringLiteral("Pw-4")));
    const QByteArray packet =
        clerk.provider(QStringLiteral("F"), QStringLiteral("Select %1 As V From Folders Where Caption Like 'Let%'").arg(expr));
    QCOMPARE(!packet.isEmpty(), allowed);
}

void TestClientWrites::clientStatementsHaveATimeLimit()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres, 300));
    Client clerk(m_server->tcpPort());
    QVERIFY(clerk.login(QStringLiteral("clerk"), QStringLiteral("Pw-4")));
    const QString slow = slowCount(200000000);
    // A query, a statement and the criteria of Get_Next_ID: each is stopped.
    QVERIFY(clerk.provider(QStringLiteral("Slow"), QStringLiteral("Select %1 As N").arg(slow)).isEmpty());
    QVERIFY(!clerk.exec(QStringLiteral("UPDATE Folders SET Caption = %1 WHERE Folder_id = 10").arg(slow)));
    QVERIFY(!clerk.errorMessage().isEmpty());
    QCOMPARE(clerk.nextId(QStringLiteral("Folders"), QStringLiteral("Folder_id"), QStringLiteral("Folder_id < %1").arg(slow)), 0);
    // The session and the server's own work go on; quick statements run as before.
    QVERIFY(clerk.exec(QStringLiteral("UPDATE Folders SET Caption = 'Quick' WHERE Folder_id = 10")));
    QCOMPARE(scalar(QStringLiteral("SELECT Caption FROM Folders WHERE Folder_id = 10")).toString(), QStringLiteral("Quick"));
    QCOMPARE(clerk.nextId(QStringLiteral("Folders"), QStringLiteral("Folder_id"), QString()), 11);
}

void TestClientWrites::nextIdCriteriaRunOutsideTheWriteLock()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres, 0));
    Client slow(m_server->tcpPort());
    Client quick(m_server->tcpPort());
    QVERIFY(slow.login(QStringLiteral("clerk"), QStringLiteral("Pw-4")));
    QVERIFY(quick.login(QStringLiteral("Admin"), kAdminPassword));
    // Long enough that the quick session's whole call fits well inside it.
    const QString criteria = QStringLiteral("Doc_id < %1").arg(slowCount(postgres ? 3000000 : 6000000));
    QElapsedTimer clock;
    clock.start();
    QFuture<int> pending = QtConcurrent::run([&] { return slow.nextId(QStringLiteral("Doc_Store"), QStringLiteral("Doc_id"), criteria); });
    QTest::qWait(100); // a head start for the slow call: the overlap is the scenario, and no
                       // state of the server tells that the call has begun
    // The server's writing methods take the write lock meanwhile.
    QVERIFY(quick.folderAdd(1, QStringLiteral("Meanwhile")) > 0);
    const bool quickCameFirst = !pending.isFinished();
    QCOMPARE(pending.result(), 101);
    if (clock.elapsed() < 500)
        QSKIP("the slow criteria ran too fast on this machine to tell");
    QVERIFY(quickCameFirst);
}

void TestClientWrites::serverKeysAndReservationsShareOneAllocator()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
    // A key reserved by a client (who inserts later) is never the key of a folder the server makes.
    const int reserved = admin.nextId(QStringLiteral("Folders"), QStringLiteral("Folder_id"), QString());
    QCOMPARE(reserved, 11);
    const int made = admin.folderAdd(1, QStringLiteral("Server made"));
    QCOMPARE(made, 12);
    QCOMPARE(admin.nextId(QStringLiteral("Folders"), QStringLiteral("Folder_id"), QString()), 13);
    // The allocator's memory is a table of the archive, written with the allocation.
    QCOMPARE(scalar(QStringLiteral("SELECT Last_value FROM Id_Allocator WHERE Table_name = 'Folders' AND Field_name = 'Folder_id'"))
                 .toString(),
             QStringLiteral("13"));
}

QTEST_GUILESS_MAIN(TestClientWrites)
#include "tst_clientwrites.moc"
