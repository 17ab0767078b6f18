// The workflow methods in the real server program, on SQLite and PostgreSQL: who may mark inbox
// rows, two sessions changing one treatment at once, rights on state changes, a mail server
// that is down, the assignment row with its day counts, and the server's late redirection
// timer.
#include "appserver/codings.h"
#include "appserver/rpcclient.h"
#include "core/dates.h"
#include "core/scrambler.h"
#include "e2e/serverharness.h"
#include "e2e/wireclient.h"
#include "server/security/deltas.h"

#include <QtConcurrent>
#include <QtTest>

namespace {

// Shorthands for the typed values of a remote call. A treatment id goes over the wire as a
// currency value, not as an integer, so it is wrapped in money; user, state, inbox and assignment
// ids go as int32. The text helper encodes its string as UrlScrambled, which is not the coding the
// table and field names of lookup and count need.
Value i32(int v) { return Value::int32(v); }
Value money(qint64 v) { return Value::currency(Currency::fromWhole(v)); }
Value text(const QString &s) { return Value::string(encodeArgument(ArgCoding::UrlScrambled, s)); }

// Puts the positional argument lists of the workflow methods in one place, so that a test states
// only the values it varies. Order, value type and string coding differ from method to method and
// have to match what the server expects.
class Client : public WireClient
{
public:
    using WireClient::WireClient;

    // Moves a document or a treatment from one state to another. The calls here fill either doc or
    // treatment and leave the other 0. The argument initial is the state the caller believes the
    // item is in; the server refuses when the item has moved on since, as for treatment 505, which
    // is in state 2 when a caller still says 1.
    bool changeState(qint64 treatment, int flow, int dest, int initial, int doc = 0)
    {
        return boolean(QStringLiteral("WorkflowChangeState"), {i32(doc), money(treatment), i32(flow), i32(dest), i32(initial),
                                                               text(QStringLiteral("e2e")), Value::boolean(true), i32(0), Value()});
    }
    // With ignore false the row is marked as seen, with ignore true it gets InboxIgnore. A user of
    // 0 names no other acting user, so the session's own user counts.
    bool mark(int inbox, bool ignore, int user = 0)
    {
        return boolean(QStringLiteral("WorkflowInboxMark"), {i32(inbox), Value::boolean(ignore), i32(user)});
    }
    // Reads one field as text, whatever its column type, so callers compare with a string or
    // convert with toInt. Table and field use one coding and the criteria another. A failed call
    // is not told apart here, which is why tests compare with an exact expected value where they
    // can.
    QString lookup(const QString &table, const QString &field, const QString &criteria)
    {
        return call(QStringLiteral("DLookup"), {Value::string(encodeArgument(ArgCoding::Scrambled, table)),
                                                Value::string(encodeArgument(ArgCoding::Scrambled, field)),
                                                Value::string(encodeArgument(ArgCoding::UrlScrambledCriteria, criteria))})
            .result.toString();
    }
    // Counts the rows that meet the criteria; "1=1" counts the whole table.
    int count(const QString &table, const QString &criteria)
    {
        return integer(QStringLiteral("DCount"), {Value::string(encodeArgument(ArgCoding::Scrambled, table)),
                                                  Value::string(encodeArgument(ArgCoding::UrlScrambledCriteria, criteria))});
    }
    // An assignment row of a treatment; its id (0 when refused).
    int saveAssignment(int id, qint64 treatment, const QString &users, int deadline, bool completed)
    {
        // An id of 0 inserts a row, any other id changes that row. The id comes back in the first
        // argument, which is why it is read from out(0) and not from the result, which only says
        // whether the save was accepted. The user list goes as a plain string, without the coding
        // of the two texts before it.
        const CallResult r = call(QStringLiteral("DocAssignmentSave"),
                                  {i32(id), i32(0), money(treatment), text(QStringLiteral("t")), text(QStringLiteral("d")), i32(0),
                                   Value::string(users), i32(deadline), Value::boolean(completed), Value::boolean(false), i32(0)});
        return r.ok() && r.result.toBool() ? r.out(0).toInt32() : 0;
    }
};

} // namespace

// The tests share one server and one database, and Qt Test runs the slots in the order of
// declaration, so later tests build on what earlier ones leave. Treatment 501 must stay in state 1
// until mailServerDown moves it, and refusalsComeFirst needs 504 and 505 as hiddenItemsAreNotMoved
// leaves them, in states 1 and 2. Take a fresh treatment id for a new test rather than moving one
// of these.
class TestWorkflowE2E : public QObject
{
    Q_OBJECT
public:
    explicit TestWorkflowE2E(ServerHarness::Engine engine) : m_engine(engine) {}

private:
    ServerHarness::Engine m_engine;
    // Created in initTestCase after the check for the database, so it is still null when the
    // engine is skipped.
    std::unique_ptr<ServerHarness> m_server;
    // The session that prepares data and reads results back. Its user has id 2, which is why a
    // completed assignment shows 2 as Completed_User_ID.
    Client m_admin;

    // Adds a user or group through the general provider calls instead of an SQL insert: give
    // SecUser1 its query, open it, append the row to the packet and send that back. The query asks
    // for user 0 to get a packet without rows, so the new row is the sole change in it.
    bool addUser(const QVariantMap &row)
    {
        const QString sql = QStringLiteral("select * from [secUsers]  Where User_ID=0");
        m_admin.call(QStringLiteral("SetProviderSQLEncr"), {Value::string(EncryptStr(QStringLiteral("SecUser1"))),
                                                            Value::string(scrambleUrl(sql)), Value::string(QString())});
        const QByteArray none = m_admin.call(QStringLiteral("Provider_Open"), {Value::string(QStringLiteral("SecUser1"))}).result.toBytes();
        const CallResult added = m_admin.call(QStringLiteral("Provider_ApplyUpdates"),
                                              {Value::string(QStringLiteral("SecUser1")), Value::bytes(Deltas::append(none, row)),
                                               i32(-1), Value()});
        // Both tests are needed: the call itself can succeed while the returned packet counts rows
        // that were not applied.
        return added.ok() && Deltas::decode(added.result.toBytes()).errorCount == 0;
    }
    // Changes the row with user 0 and department 0. The name is put in upper case to match the
    // stored one, and as this is an update, the option's row has to exist already.
    bool setOption(const QString &name, const QString &value)
    {
        return m_admin.exec(QStringLiteral("Update Settings Set Setting_value = '%1' Where Setting_name = '%2' And User_ID = 0 "
                                           "And Dept_ID = 0").arg(value, name.toUpper()));
    }
    // The password is built from the user name in the same way as initTestCase stores it, so the
    // two must change together. The name is case sensitive in that sense: "Clerk" and "clerk" give
    // different passwords.
    bool login(Client &c, const QString &user)
    {
        return c.connect(m_server->tcpPort()) && c.login(user, QStringLiteral("Pw-") + user);
    }
    // Sends notification 20, which initTestCase inserts, to the given user and returns the id of
    // the new inbox row.
    int addInbox(int toUser) { return m_admin.integer(QStringLiteral("WorkflowInboxAdd"), {i32(20), i32(toUser)}); }

private slots:
    void initTestCase()
    {
        // Comes first, so that no server is created for an engine that cannot be reached.
        if (m_engine == ServerHarness::PostgreSQL && !ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        m_server = std::make_unique<ServerHarness>(m_engine);
        // Set before the start so that the server comes up with it. The pass for late assignments
        // then runs every second during all the tests, not just the last one. State 3 is the one
        // state here with an expiry user, and no treatment is put in it before
        // lateRedirectionTimer, so the other tests keep their assignments.
        m_server->setIniValue(QStringLiteral("Workflow"), QStringLiteral("LateRedirectSeconds"), QStringLiteral("1"));
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
        QString error;
        QVERIFY2(m_server->connectClient(m_admin, false, &error), qPrintable(error));
        // Group 3 (no rights on the root folder) with the clerk 7 and the worker 9; the boss 8
        // manages department 5, whose child department 6 employs the worker.
        QVERIFY(addUser({{"User_id", 3}, {"Parent_id", 0}, {"User_name", QStringLiteral("Staff")}, {"wFeatures", QStringLiteral("1")}}));
        // The clerk holds no folder, document or treatment rights of his own.
        for (const auto &[id, name, emp, perm] : QList<std::tuple<int, QString, int, int>>{
                 {7, QStringLiteral("Clerk"), 0, 0}, {8, QStringLiteral("Boss"), 80, 4095}, {9, QStringLiteral("Worker"), 90, 4095}})
            QVERIFY(addUser({{"User_id", id}, {"Parent_id", 3}, {"User_name", name}, {"Emp_Id", emp},
                             {"User_pass", EncryptStr(QStringLiteral("Pw-") + name)}, {"Features", 0},
                             {"Folder_perm", perm}, {"Doc_perm", perm}, {"Treat_perm", perm},
                             {"Email", name.toLower() + QStringLiteral("@example.test")}}));
        // Employees 80 and 90 are the Emp_Id values of the boss and the worker, which ties these
        // users to departments 5 and 6. Entering state 2 assigns to user 7 with a period of 3 days
        // and sends notification 20; an overdue assignment in state 3 goes to user 9 with the same
        // notification. The tests expect exactly these users, so a change here changes their
        // results.
        const QStringList setup{
            "Insert Into department (Dept_id, Parent_id, Name_e) Values (5, 0, 'Letters')",
            "Insert Into department (Dept_id, Parent_id, Name_e) Values (6, 5, 'Archive')",
            "Insert Into Employees (Emp_id, Dept_ID, IsManager, Manage_Dept_ID) Values (80, 5, 1, 5)",
            "Insert Into Employees (Emp_id, Dept_ID) Values (90, 6)",
            "Insert Into workflow (flow_ID, FlowName) Values (1, 'Incoming')",
            "Insert Into workflowStates (flow_ID, StateID, State_ID, StateName) Values (1, 1, 1, 'Received')",
            "Insert Into workflowStates (flow_ID, StateID, State_ID, StateName, Action_AssignToUserIDs, sate_Period_Days, "
            "Action_Notify_ID) Values (1, 2, 2, 'Review', '7', 3, 20)",
            "Insert Into workflowStates (flow_ID, StateID, State_ID, StateName, sate_Expire_Action_AssignToUserIDs, "
            "sate_Expire_Action_Notify_ID) Values (1, 3, 3, 'Waiting', '9', 20)",
            "Insert Into Notification (Notify_ID, Notify_UserIds, Notify_Subject, Notify_Message) Values (20, '0', 'S', 'B')",
        };
        // The statement is the failure message, so a failing insert names itself.
        for (const QString &s : setup)
            QVERIFY2(m_admin.exec(s), qPrintable(s));
        // Three treatments start alike in folder 1, flow 1 and state 1: 500 for the two sessions,
        // 501 for the refusals and the mail test, 502 for the assignment row. Their folder is the
        // one named in the "Missing right" texts.
        for (int t : {500, 501, 502})
            QVERIFY(m_server->archiveExec(
                QStringLiteral("Insert Into Doc_TreatmentStore (Treatment_id, Folder_id, Flow_ID, State_ID) "
                               "Values (%1, 1, 1, 1)")
                    .arg(t)));
    }

    void cleanupTestCase()
    {
        // The client lets go of its connection while the server still exists.
        m_admin.disconnectFromServer();
        m_server.reset();
    }

    void inboxRights()
    {
        // One row for each relation to the callers: the clerk's own, one of a user the boss
        // manages, and one of the administrator, whom he does not manage.
        const int own = addInbox(7), worker = addInbox(9), admins = addInbox(2);
        QVERIFY(own > 0 && worker > 0 && admins > 0);
        Client clerk, boss;
        QVERIFY(login(clerk, QStringLiteral("Clerk")));
        QVERIFY(login(boss, QStringLiteral("Boss")));

        // Marking without ignore must set both the flag and the day, which is stored as an integer
        // date like the one todayInt gives.
        QVERIFY(clerk.mark(own, false));
        QCOMPARE(m_admin.lookup("WorkflowInbox", "Seen", QStringLiteral("InboxId = %1").arg(own)), QStringLiteral("1"));
        QCOMPARE(m_admin.lookup("WorkflowInbox", "SeenDate", QStringLiteral("InboxId = %1").arg(own)).toInt(), todayInt());
        // Another user's row, another acting user, a row that does not exist: refused.
        QVERIFY(!clerk.mark(worker, true));
        // The spelling is that of the server's message; the test looks for it letter by letter.
        QVERIFY(clerk.errorMessage().contains(QStringLiteral("premission")));
        QVERIFY(!clerk.mark(own, true, 8));
        QVERIFY(!clerk.mark(999999, false));
        // The boss manages the worker (a department below his), not the administrator.
        QVERIFY(boss.mark(worker, true));
        QVERIFY(!boss.mark(admins, false));
        // Reads the rows back, as a true or false answer alone does not show what was written: the
        // worker's row is ignored, and the administrator's is untouched after the refused attempt.
        QCOMPARE(m_admin.count("WorkflowInbox", QStringLiteral("InboxId = %1 and InboxIgnore = 1").arg(worker)), 1);
        QCOMPARE(m_admin.count("WorkflowInbox", QStringLiteral("InboxId = %1 and Seen = 0 and InboxIgnore = 0").arg(admins)), 1);
        // Client SQL cannot go round the method.
        QVERIFY(!clerk.exec(QStringLiteral("Update WorkflowInbox Set Seen = 1 Where InboxId = %1").arg(worker)));
    }

    void twoSessionsOneTreatment()
    {
        const ServerHarness *server = m_server.get();
        // Each task opens its own connection within its own thread, so the server sees two
        // separate sessions. Both log in the same way as m_admin, so rights do not decide which
        // one loses. The lambda returns a bool, and QVERIFY contains a plain return, so a failed
        // connection is reported as false instead.
        const auto run = [server] {
            Client c;
            QString error;
            if (!server->connectClient(c, false, &error))
                return false;
            return c.changeState(500, 1, 2, 1);
        };
        QFuture<bool> first = QtConcurrent::run(run);
        QFuture<bool> second = QtConcurrent::run(run);
        // Waits for both tasks and wants a sum of 1. The order does not matter: whichever change
        // comes second still names 1 as the initial state while the treatment is already in state
        // 2.
        QCOMPARE(int(first.result()) + int(second.result()), 1);
        // One history row and one assignment show that the losing session left nothing behind.
        QCOMPARE(m_admin.count("DocumentTransitionHistory", "Treatment_id = 500"), 1);
        QCOMPARE(m_admin.count("Doc_Assignent", "Treatment_id = 500"), 1);
        QCOMPARE(m_admin.lookup("Doc_TreatmentStore", "Status_id", "Treatment_id = 500"), QStringLiteral("2"));
        // Without the edit right on the folder the change is refused.
        Client clerk;
        QVERIFY(login(clerk, QStringLiteral("Clerk")));
        QVERIFY(!clerk.changeState(501, 1, 2, 1));
        QCOMPARE(m_admin.lookup("Doc_TreatmentStore", "State_ID", "Treatment_id = 501"), QStringLiteral("1"));
    }

    void hiddenItemsAreNotMoved()
    {
        // The worker may edit every treatment, but sees only those assigned to him or his own
        // (no treatment browser right): a state change of another one is refused, whatever
        // the state would assign.
        QVERIFY(m_admin.exec(QStringLiteral("Update secUsersList Set Features = 0 Where User_id = 9 "
                                            "And Sec_name = 'Doc_Treatment_Admin'")));
        // Treatment 504 belongs to user 2 and 505 to the worker himself, and they are otherwise
        // equal, so the owner alone makes the difference.
        for (const auto &[id, owner] : QList<QPair<int, int>>{{504, 2}, {505, 9}})
            QVERIFY(m_server->archiveExec(QStringLiteral("Insert Into Doc_TreatmentStore (Treatment_id, Folder_id, Flow_ID, "
                                                         "State_ID, User_id) Values (%1, 1, 1, 1, %2)")
                                              .arg(id)
                                              .arg(owner)));
        // Logs in after the right was taken away, so the session begins without it.
        Client worker;
        QVERIFY(login(worker, QStringLiteral("Worker")));
        QVERIFY(!worker.changeState(504, 1, 2, 1));
        QCOMPARE(m_admin.lookup("Doc_TreatmentStore", "State_ID", "Treatment_id = 504"), QStringLiteral("1"));
        // State 2 would have assigned the treatment to user 7; no row means the refusal came
        // before that step.
        QCOMPARE(m_admin.count("Doc_Assignent", "Treatment_id = 504"), 0);
        // His own treatment is visible to him and moves. The refusal tests rely on 505 being in
        // state 2 from here on.
        QVERIFY(worker.changeState(505, 1, 2, 1));
        QCOMPARE(m_admin.lookup("Doc_TreatmentStore", "State_ID", "Treatment_id = 505"), QStringLiteral("2"));

        // A template's notice needs an assigner's folder right: the clerk has none.
        Client clerk;
        QVERIFY(login(clerk, QStringLiteral("Clerk")));
        // Uses call instead of integer because the refusal may show as a failed call or as an id
        // that is not positive, and either is accepted. The count after it makes sure that no row
        // from the clerk was stored.
        const CallResult refused = clerk.call(QStringLiteral("WorkflowInboxAdd"), {i32(20), i32(2)});
        QVERIFY(!refused.ok() || refused.result.toInt32() <= 0);
        QCOMPARE(m_admin.count("WorkflowInbox", "From_User_ID = 7"), 0);
        // The worker keeps his folder rights; losing the treatment browser right does not stop him
        // from sending the notice.
        QVERIFY(worker.integer(QStringLiteral("WorkflowInboxAdd"), {i32(20), i32(2)}) > 0);
    }

    // The rights are read with the change's own reads: a refusal still comes before the
    // change's own ones (a state changed meanwhile, a state not in the workflow), with the
    // same text, and writes nothing.
    void refusalsComeFirst_data()
    {
        // Each row breaks two rules at once where it can, and the expected text tells which check
        // came first. With treatment 501 in state 1, an initial state of 3 is a mismatch and a
        // destination of 9 is not in the workflow, yet the clerk must read about the missing
        // right.
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("doc");
        QTest::addColumn<int>("treatment");
        QTest::addColumn<int>("dest");
        QTest::addColumn<int>("initial");
        QTest::addColumn<QString>("refusal");
        const QString none = QStringLiteral("You have no premission to do this task");
        // A missing right is named with its folder, so that the user knows what to ask for.
        const QString noTreatEdit = none + QStringLiteral("\nMissing right: Treatments: Edit (folder 1)");
        // A document asks for the document right, even when it belongs to a treatment as 601 does,
        // and not for the treatment right.
        const QString noDocEdit = none + QStringLiteral("\nMissing right: Documents: Edit (folder 1)");
        QTest::newRow("no edit right, state changed meanwhile") << "Clerk" << 0 << 501 << 2 << 3 << noTreatEdit;
        QTest::newRow("no edit right, no such state") << "Clerk" << 0 << 501 << 9 << 1 << noTreatEdit;
        QTest::newRow("no edit right, document of a treatment") << "Clerk" << 601 << 0 << 2 << 3 << noDocEdit;
        QTest::newRow("no edit right, document") << "Clerk" << 600 << 0 << 9 << 1 << noDocEdit;
        // For a hidden treatment the text has no line about a missing right, unlike the clerk's
        // rows: the worker does hold the edit right.
        QTest::newRow("hidden, no such state") << "Worker" << 0 << 504 << 9 << 1 << none;
        QTest::newRow("hidden, state changed meanwhile") << "Worker" << 0 << 504 << 2 << 3 << none;
        // The worker sees 505 and may edit it, so here the state check itself answers: the row
        // says 1 and the treatment is in 2.
        QTest::newRow("visible, state changed meanwhile")
            << "Worker" << 0 << 505 << 3 << 1 << QStringLiteral("The state was changed by another user in the meantime");
        QTest::newRow("no such document") << "Worker" << 999 << 0 << 2 << 1
                                          << QStringLiteral("The required document (999) not found in database!.");
    }

    void refusalsComeFirst()
    {
        QFETCH(QString, user);
        QFETCH(int, doc);
        QFETCH(int, treatment);
        QFETCH(int, dest);
        QFETCH(int, initial);
        QFETCH(QString, refusal);
        // This function runs once for each data row, so the documents are inserted the first time
        // and found afterwards. Document 600 stands alone, 601 belongs to treatment 502.
        for (const auto &[id, owner] : QList<QPair<int, int>>{{600, 0}, {601, 502}})
            if (m_admin.count(QStringLiteral("Doc_Store"), QStringLiteral("Doc_id = %1").arg(id)) == 0)
                QVERIFY(m_server->archiveExec(QStringLiteral("Insert Into Doc_Store (Doc_id, Treatment_id, Doc_name, Folder_id, "
                                                             "Class_id, Doc_ver, Owner_USer_ID, User_id, Flow_ID, State_ID) "
                                                             "Values (%1, %2, 'd%1', 1, 1, 0, 2, 2, 1, 1)")
                                                  .arg(id)
                                                  .arg(owner)));
        // Counts the whole tables before the attempt, so a row written for any item at all would
        // show in the comparison at the end.
        const int history = m_admin.count(QStringLiteral("DocumentTransitionHistory"), QStringLiteral("1=1"));
        const int assignments = m_admin.count(QStringLiteral("Doc_Assignent"), QStringLiteral("1=1"));
        Client c;
        QVERIFY(login(c, user));
        QVERIFY(!c.changeState(treatment, 1, dest, initial, doc));
        // Compares the full text, line break and folder number included, because the wording is
        // what tells one refusal from another.
        QCOMPARE(c.errorMessage(), refusal);
        QCOMPARE(m_admin.count(QStringLiteral("DocumentTransitionHistory"), QStringLiteral("1=1")), history);
        QCOMPARE(m_admin.count(QStringLiteral("Doc_Assignent"), QStringLiteral("1=1")), assignments);
    }

    void mailServerDown()
    {
        QVERIFY(setOption(QStringLiteral("AllowMailSender"), QStringLiteral("True")));
        QVERIFY(setOption(QStringLiteral("Mail.SenderAdress"), QStringLiteral("archive@example.test")));
        QVERIFY(setOption(QStringLiteral("Mail.Host"), QStringLiteral("127.0.0.1")));
        // A port that was free a moment ago has no mail server behind it, so the connection fails
        // on the local machine without a real host.
        QVERIFY(setOption(QStringLiteral("Mail.Port"), QString::number(ServerHarness::freePort())));
        QVERIFY(setOption(QStringLiteral("Mail.Security"), QStringLiteral("none")));
        // A failing QVERIFY or QCOMPARE leaves the function at once; the guard switches sending
        // off on that way out too, so later tests do not try to send mail. Host and port keep
        // their values.
        const auto off = qScopeGuard([this] { setOption(QStringLiteral("AllowMailSender"), QStringLiteral("False")); });
        // The change is made; the inbox row stays, unsent, with the reason.
        QVERIFY(m_admin.changeState(501, 1, 2, 1));
        // State 2 assigns to user 7 and names notification 20, so the change itself creates this
        // row; no test adds it by hand.
        const QString cri = QStringLiteral("Treatment_id = 501 and To_User_ID = 7");
        QCOMPARE(m_admin.count("WorkflowInbox", cri), 1);
        QCOMPARE(m_admin.lookup("WorkflowInbox", "EmailSent", cri), QStringLiteral("0"));
        QVERIFY(!m_admin.lookup("WorkflowInbox", "Message_Notify", cri).isEmpty());
        QCOMPARE(m_admin.lookup("Doc_TreatmentStore", "State_ID", "Treatment_id = 501"), QStringLiteral("2"));
    }

    void assignmentRow()
    {
        const int today = todayInt();
        // Gives user 7 twice and the deadline in converted form. The list must be stored as "7,9",
        // and the date must come back as the plain DaysInc value.
        const int id = m_admin.saveAssignment(0, 502, QStringLiteral("7,7,9"), ConvertDate(DaysInc(today, 10)), false);
        QVERIFY(id > 0);
        const QString cri = QStringLiteral("Assignment_Id = %1").arg(id);
        QCOMPARE(m_admin.lookup("Doc_Assignent", "Assigned_to_IDS", cri), QStringLiteral("7,9"));
        QCOMPARE(m_admin.lookup("Doc_Assignent", "Assigned_to_UserNames", cri), QStringLiteral("Clerk - Worker"));
        // The assignees' rows follow the list (each user once), and its changes.
        QCOMPARE(m_admin.count("Doc_Assignent_Users", cri), 2);
        QCOMPARE(m_admin.count("Doc_Assignent_Users", cri + QStringLiteral(" and User_id in (7, 9)")), 2);
        QCOMPARE(m_admin.lookup("Doc_Assignent", "DeadeLine_Date", cri).toInt(), DaysInc(today, 10)); // stored Gregorian
        // The day count is worked out by the server from the deadline: today plus 10 gives 10.
        QCOMPARE(m_admin.lookup("Doc_Assignent", "Assumed_Days", cri).toInt(), 10);
        // Getting the same id back shows that the row was changed, not added. The shorter list
        // must also take away the assignee row of user 9.
        QCOMPARE(m_admin.saveAssignment(id, 502, QStringLiteral("7"), DaysInc(today, 10), true), id);
        QCOMPARE(m_admin.count("Doc_Assignent_Users", cri), 1);
        QCOMPARE(m_admin.count("Doc_Assignent_Users", cri + QStringLiteral(" and User_id = 7")), 1);
        // Completing stamps the day and the user of the session, here the administrator with id 2.
        QCOMPARE(m_admin.lookup("Doc_Assignent", "Complete_Date", cri).toInt(), today);
        QCOMPARE(m_admin.lookup("Doc_Assignent", "Completed_User_ID", cri), QStringLiteral("2"));
        QCOMPARE(m_admin.saveAssignment(id, 502, QStringLiteral("7"), DaysInc(today, 10), false), id);
        // Taking the completion back clears the date. An empty text also converts to 0, so the
        // check holds for an empty field as well as for a stored 0.
        QCOMPARE(m_admin.lookup("Doc_Assignent", "Complete_Date", cri).toInt(), 0);
        // Unknown users, another item's assignment, a user without the assign right: refused.
        QCOMPARE(m_admin.saveAssignment(0, 502, QStringLiteral("7,404"), 0, false), 0);
        QVERIFY(m_admin.errorMessage().contains(QStringLiteral("404")));
        // The assignment belongs to treatment 502; giving it with 500 must not move it there.
        QCOMPARE(m_admin.saveAssignment(id, 500, QStringLiteral("7"), 0, false), 0);
        Client clerk;
        QVERIFY(login(clerk, QStringLiteral("Clerk")));
        QCOMPARE(clerk.saveAssignment(0, 502, QStringLiteral("7"), 0, false), 0);
        QCOMPARE(clerk.errorMessage(),
                 QStringLiteral("You have no premission to do this task\nMissing right: Folders: Assign (folder 1)"));
    }

    void lateRedirectionTimer()
    {
        // A treatment in "Waiting" whose current assignment was due yesterday.
        QVERIFY(m_server->archiveExec(
            QStringLiteral("Insert Into Doc_TreatmentStore (Treatment_id, Folder_id, Flow_ID, State_ID) "
                           "Values (503, 1, 1, 3)")));
        // The row has to be saved before the treatment can point to it, as its id is needed. It is
        // overdue by one day and assigned to user 7, so a hand-over to 9 can be told from the
        // starting state.
        const int late = m_admin.saveAssignment(0, 503, QStringLiteral("7"), DaysInc(todayInt(), -1), false);
        QVERIFY(late > 0);
        QVERIFY(m_server->archiveExec(
            QStringLiteral("Update Doc_TreatmentStore Set Current_Assignment_Id = %1 Where Treatment_id = 503")
                .arg(late)));
        // The server's own pass (every second here) hands it to the expiry user as the system.
        QTRY_VERIFY_WITH_TIMEOUT(m_admin.lookup("Doc_TreatmentStore", "Current_Assignment_Id", "Treatment_id = 503").toInt() != late,
                                 20000);
        const QString current = m_admin.lookup("Doc_TreatmentStore", "Current_Assignment_Id", "Treatment_id = 503");
        QCOMPARE(m_admin.lookup("Doc_Assignent", "Assigned_to_IDS", "Assignment_Id = " + current), QStringLiteral("9"));
        // Only user 9 is on the new assignment; user 7 is not carried over from the late one.
        QCOMPARE(m_admin.count("Doc_Assignent_Users", "Assignment_Id = " + current), 1);
        QCOMPARE(m_admin.count("Doc_Assignent_Users", "Assignment_Id = " + current + " and User_id = 9"), 1);
        // User 0 is the system here, both as the author of the assignment and as the sender of the
        // notice that goes with it.
        QCOMPARE(m_admin.lookup("Doc_Assignent", "User_id", "Assignment_Id = " + current), QStringLiteral("0"));
        QCOMPARE(m_admin.count("WorkflowInbox", "Treatment_id = 503 and From_User_ID = 0 and To_User_ID = 9"), 1);
    }
};

// The constructor takes the engine, so QTEST_MAIN, which needs a default constructor, would not
// do. The moc file is included after it because the class with Q_OBJECT is declared in a source
// file.
ENGINES_TEST_MAIN(TestWorkflowE2E, QCoreApplication)
#include "tst_workflow_e2e.moc"
