// The workflow engine on a fresh archive of each engine (SQLite; PostgreSQL with
// TARVANE_TEST_PG): conditions, entry assignments with their periods, notifications with
// groups, treatment changes, refusals that write nothing, two sessions changing one item at
// once, a switched workflow, and the late redirection as the system.
#include "core/dates.h"
#include "core/errors.h"
#include "db/boundsql.h"
#include "db/settingsstore.h"
#include "server/workflow/engine/workflowengine.h"

#include "server/archivefixture.h"

#include <QtTest>

#include <latch>
#include <thread>
#include <vector>

using Workflow::ChangeResult;
using Workflow::Engine;
using Workflow::StateChange;

namespace {

// The user the changes are made as. It comes back as user_id of new assignments and as
// From_User_ID 2 in the inbox.
constexpr int kAdmin = 2;
const Workflow::Actor kAdminActor{kAdmin, 0, 0};

} // namespace

// Each test builds an archive with makeArchive(), sends StateChange requests through refusal(),
// and reads the tables back with rows(), one() and count(). A request that must fail is framed by
// two calls of written(), whose texts have to match. The archive is dropped after each data row,
// so ids, transition numbers and inbox counts start afresh and the expected numbers can be exact.
class TestWorkflowEngine : public QObject, protected ServerArchiveFixture
{
    Q_OBJECT

private:
    // Returns false when the statement fails, so callers wrap it in QVERIFY; a seed row that was
    // silently lost would make later checks meaningless.
    bool sql(const QString &s) { return m_conn->execBound(s, {}); }
    QVariant one(const QString &s) { return scalar(s); }
    int count(const QString &table, const QString &where = QStringLiteral("1=1"))
    {
        // The condition is pasted in as text, and the default 1=1 counts the whole table.
        return scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where)).toInt();
    }
    // Rows the engine writes; a refused change must leave all of them as they were.
    QString written()
    {
        // Three row counts and the sum of the documents' states form one comparable text. The
        // three seeded documents contribute 3 to the sum, and moving one of them from state 1 to 2
        // raises it by 1, so a changed document shows even when no row was added. A further table
        // the engine writes would have to be added here to be watched.
        return QStringLiteral("%1/%2/%3/%4")
            .arg(count(QStringLiteral("DocumentTransitionHistory")))
            .arg(count(QStringLiteral("Doc_Assignent")))
            .arg(count(QStringLiteral("WorkflowInbox")))
            .arg(one(QStringLiteral("SELECT SUM(State_ID) FROM Doc_Store")).toInt());
    }
    // The engine's error text for a refused change; empty when it went through.
    QString refusal(const StateChange &request, ChangeResult *result = nullptr)
    {
        try {
            // Made anew for each request and inside the try, so an error thrown while constructing
            // it is reported as text too.
            Engine engine(*m_conn, kAdminActor);
            const ChangeResult r = engine.change(request);
            // Filled in only after change() has returned; on a refusal the caller's object keeps
            // its earlier content.
            if (result)
                *result = r;
            return QString();
        } catch (const std::exception &e) {
            return errorMessage(e);
        }
    }
    // Names a document and leaves the remaining fields at their defaults. A test that wants the
    // state check against a concurrent change sets expectedStateId itself.
    static StateChange doc(int docId, int flow, int dest)
    {
        StateChange s;
        s.docId = docId;
        s.flowId = flow;
        s.destStateId = dest;
        return s;
    }
    // The same for a treatment: treatmentId is set instead of docId, and that choice decides
    // whether one document or the whole treatment moves.
    static StateChange treatment(qint64 t, int flow, int dest)
    {
        StateChange s;
        s.treatmentId = t;
        s.flowId = flow;
        s.destStateId = dest;
        return s;
    }

    // Two workflows and one without states; users 4, 5 in group 3, user 6 alone; a document
    // outside treatments (100) and treatment 500 with documents 101 and 102, all in state 1.
    bool makeArchive(bool postgres)
    {
        if (!createArchive(postgres, QStringLiteral("wf")))
            return false;
        // Workflow 1 has a state per case: 2 assigns users 4 and 5 for four days and sends
        // notification 20, 3 has condition 30, 4 has the list '0' and a period of 0, 5 names the
        // missing user 77. Workflow 2 has one state, found by StateID 2 although its State_ID is
        // 1, guarded by condition 31. Condition 30 gets its property row in conditions(), and
        // field 9999 is deleted so that a condition can name a field that does not exist.
        const QStringList setup{
            "INSERT INTO secUsers (User_id, Parent_id, User_name, Features, wFeatures) VALUES (3, 0, 'Staff', 0, '1')",
            "INSERT INTO secUsers (User_id, Parent_id, User_name, Email) VALUES (4, 3, 'clerk', 'clerk@example.org')",
            "INSERT INTO secUsers (User_id, Parent_id, User_name, Email) VALUES (5, 3, 'reader', '')",
            "INSERT INTO secUsers (User_id, Parent_id, User_name, Email) VALUES (6, 1, 'boss', '0')",
            "INSERT INTO Folders (Folder_id, Parent_id, Caption, Map, Folder_Code) VALUES (10, 1, 'Letters', 'M10', '11')",
            "DELETE FROM CustomFields WHERE Field_id = 9999",
            "INSERT INTO Doc_Store (Doc_id, Folder_id, Doc_name, Flow_ID, State_ID) VALUES (100, 10, 'a', 1, 1)",
            "INSERT INTO Doc_Store (Doc_id, Folder_id, Doc_name, Treatment_id, Flow_ID, State_ID) VALUES (101, 10, 'b', 500, 1, 1)",
            "INSERT INTO Doc_Store (Doc_id, Folder_id, Doc_name, Treatment_id, Flow_ID, State_ID) VALUES (102, 10, 'c', 500, 1, 1)",
            "INSERT INTO Doc_TreatmentStore (Treatment_id, Folder_id, Flow_ID, State_ID, Status_id) VALUES (500, 10, 1, 1, 1)",
            "INSERT INTO workflow (flow_ID, FlowName) VALUES (1, 'Incoming')",
            "INSERT INTO workflow (flow_ID, FlowName) VALUES (2, 'Outgoing')",
            "INSERT INTO workflow (flow_ID, FlowName) VALUES (3, 'Empty')",
            "INSERT INTO workflowStates (flow_ID, StateID, State_ID, StateName) VALUES (1, 1, 1, 'Received')",
            "INSERT INTO workflowStates (flow_ID, StateID, State_ID, StateName, Action_AssignToUserIDs, sate_Period_Days, "
            "Action_Notify_ID) VALUES (1, 2, 2, 'Review', '4,5', 4, 20)",
            "INSERT INTO workflowStates (flow_ID, StateID, State_ID, StateName, Percondition_ID) VALUES (1, 3, 3, 'Done', 30)",
            "INSERT INTO workflowStates (flow_ID, StateID, State_ID, StateName, Action_AssignToUserIDs, sate_Period_Days) "
            "VALUES (1, 4, 4, 'Filed', '0', 0)",
            "INSERT INTO workflowStates (flow_ID, StateID, State_ID, StateName, Action_AssignToUserIDs) "
            "VALUES (1, 5, 5, 'Broken', '4,77')",
            "INSERT INTO workflowStates (flow_ID, StateID, State_ID, StateName, Percondition_ID, Action_AssignToUserIDs) "
            "VALUES (2, 2, 1, 'Sent', 31, '6')",
            "INSERT INTO Notification (Notify_ID, Notify_UserIds, Notify_Subject, Notify_Message) VALUES (20, '5,3', 'S', 'B')",
            "INSERT INTO Notification (Notify_ID, Notify_UserIds, Notify_Subject, Notify_Message) VALUES (21, '4', 'Late', 'L')",
            "INSERT INTO Filter_condition (Filter_ID, Filter_Name) VALUES (30, 'ok')",
            "INSERT INTO Filter_condition (Filter_ID, Filter_Name) VALUES (31, 'out')",
            "INSERT INTO Filter_condition_Properties (Filter_ID, Property_ID, Filter_Operator, Filter_Value) VALUES (31, 7, '=', 'send')",
        };
        // Stops at the first statement that fails and logs it with the connection's message, since
        // the caller's QVERIFY would show just a false.
        for (const QString &s : setup)
            if (!sql(s)) {
                qWarning("%s: %s", qPrintable(s), qPrintable(m_conn->ErrorMessage()));
                return false;
            }
        return true;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(startServer(&error), qPrintable(error)); // the fixture's home and archive upkeep
    }
    // Runs after each data row, not just after each test function, so the SQLite and PostgreSQL
    // rows never share an archive.
    void cleanup() { dropArchive(); }

    // Both sides are compared as texts: "10" is less than "9" because the character 1 sorts before
    // 9. An operator that is not known makes the condition false, even for "a" != "b", where the
    // values do differ.
    void compareTexts_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("operand");
        QTest::addColumn<bool>("holds");
        QTest::newRow("equal") << "5" << "=" << "5" << true;
        QTest::newRow("5.0 is not 5") << "5.0" << "=" << "5" << false;
        QTest::newRow("texts, not numbers") << "10" << "<" << "9" << true;
        QTest::newRow("case counts") << "abc" << "=" << "ABC" << false;
        QTest::newRow("greater or equal") << "b" << ">=" << "b" << true;
        QTest::newRow("less or equal") << "c" << "<=" << "b" << false;
        QTest::newRow("unknown operator") << "a" << "!=" << "b" << false;
    }
    void compareTexts()
    {
        QFETCH(QString, value);
        QFETCH(QString, op);
        QFETCH(QString, operand);
        QFETCH(bool, holds);
        QCOMPARE(Workflow::compareValues(value, op, operand), holds);
    }

    void lists_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("days");
        // 30 days take 1 January to the 31st and 15 more reach 15 February, which makes 45: the
        // start day itself is not counted.
        QTest::newRow("deadline") << 20240101 << 20240215 << 45;
        QTest::newRow("completed") << 20240101 << 20240110 << 9;
        QTest::newRow("either order") << 20240110 << 20240101 << 9;
        // The start date is handed over in the Hijri calendar and must be converted back before
        // counting, so the answer is the same 9 days as in the Gregorian row above.
        QTest::newRow("Hijri converted") << ConvertDate(20240101) << 20240110 << 9;
        // A date of 0 means none is set; the count is then 0 and not a distance from day zero.
        QTest::newRow("no date") << 0 << 20240110 << 0;
    }
    void lists()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, days);
        QCOMPARE(Workflow::dayCount(from, to), days);
        // Empty parts, 0 and non-numbers are dropped and blanks are trimmed, but the second 3
        // stays. Duplicates are therefore the concern of whoever uses the list; treatmentChange()
        // checks that a user named twice gets one notice.
        QCOMPARE(Workflow::userIds(QStringLiteral("3,, 5,0,x,3")), (QList<int>{3, 5, 3}));
    }

    void documentChange_data() { addEngineRows(); }
    void documentChange()
    {
        QFETCH(bool, postgres);
        QVERIFY(makeArchive(postgres));
        // An older assignment row of the document: notifications follow the current one.
        QVERIFY(sql("INSERT INTO Doc_Assignent (Assignment_Id, Doc_ID, Folder_id, Assigned_to_IDS) VALUES (1, 100, 10, '6')"));
        ChangeResult r;
        // Goes from state 1 to state 2, the one destination with an assignment, a period and a
        // notification at the same time.
        StateChange s = doc(100, 1, 2);
        s.description = QStringLiteral("وصف");
        QCOMPARE(refusal(s, &r), QString());

        const auto d = rows(QStringLiteral("SELECT Flow_ID, State_ID, State, Current_Assignment_Id FROM Doc_Store WHERE Doc_id = 100"));
        QCOMPARE(d.first().value("state_id").toInt(), 2);
        // The name of the destination state is stored beside its number, so both have to change
        // together.
        QCOMPARE(d.first().value("state").toString(), QStringLiteral("Review"));
        // The document must point at the assignment the change reported, since the rows below are
        // read through that same id.
        QCOMPARE(d.first().value("current_assignment_id").toInt(), r.assignmentId);
        // Id 1 was taken by the row inserted above, so the new assignment has to be a row of its
        // own and not a reuse of that one.
        QVERIFY(r.assignmentId > 1);
        const auto a = rows(QStringLiteral("SELECT * FROM Doc_Assignent WHERE Assignment_Id = %1").arg(r.assignmentId));
        QCOMPARE(a.first().value("assigned_to_ids").toString(), QStringLiteral("4,5"));
        // The names follow the order of the id list: 4 is clerk and 5 is reader.
        QCOMPARE(a.first().value("assigned_to_usernames").toString(), QStringLiteral("clerk,reader"));
        // The period of state 2 is four days, so the deadline is today plus 4; the same 4 is kept
        // in assumed_days.
        QCOMPARE(a.first().value("deadeline_date").toInt(), DaysInc(todayInt(), 4));
        QCOMPARE(a.first().value("assumed_days").toInt(), 4);
        QCOMPARE(a.first().value("user_id").toInt(), kAdmin);
        const auto h = rows(QStringLiteral("SELECT * FROM DocumentTransitionHistory"));
        QCOMPARE(h.size(), 1);
        QCOMPARE(h.first().value("initialstate").toString(), QStringLiteral("Received"));
        QCOMPARE(h.first().value("destinationstate").toString(), QStringLiteral("Review"));
        QCOMPARE(h.first().value("trans_order").toInt(), 1);
        QCOMPARE(h.first().value("transitiondate").toInt(), todayInt());
        QCOMPARE(h.first().value("description").toString(), QStringLiteral("وصف"));
        // The current assignment's users, not the first row's user 6; no mail while it is off.
        QCOMPARE(count("WorkflowInbox", "To_User_ID IN (4, 5) AND From_User_ID = 2 AND Doc_Id = 100"), 2);
        // Counted without a condition, so an additional notice to user 6 would make it 3 and fail.
        QCOMPARE(count("WorkflowInbox"), 2);
        QVERIFY(r.mails.isEmpty());

        // The same destination again is no change and writes nothing.
        const QString before = written();
        // The request is the same as the one that has just gone through, but now the document
        // already stands in state 2.
        QCOMPARE(refusal(doc(100, 1, 2)), QStringLiteral("No state change"));
        QCOMPARE(written(), before);
        // Back to state 1 and on to 2 again: numbered per document, inbox rows once a day.
        QCOMPARE(refusal(doc(100, 1, 1)), QString());
        QCOMPARE(refusal(doc(100, 1, 2)), QString());
        // Three changes went through: 1 to 2, 2 to 1 and 1 to 2. The refused repeat used up no
        // number, so the highest is 3.
        QCOMPARE(one("SELECT MAX(Trans_Order) FROM DocumentTransitionHistory WHERE Doc_Id = 100").toInt(), 3);
        // The second arrival in state 2 would notify the same users of the same document on the
        // same day, so the two rows from the first arrival stay the only ones.
        QCOMPARE(count("WorkflowInbox"), 2);
        // A document of a treatment notifies the state's and the template's users.
        QVERIFY(sql("UPDATE Notification SET Notify_UserIds = '6' WHERE Notify_ID = 20"));
        QCOMPARE(refusal(doc(102, 1, 2)), QString());
        // Users 4 and 5 come from the state's list and 6 from the template as just altered, which
        // makes three. Document 102 belongs to treatment 500, and its notices carry both ids.
        QCOMPARE(count("WorkflowInbox", "Doc_Id = 102 AND Treatment_id = 500 AND To_User_ID IN (4, 5, 6)"), 3);
    }

    void conditions_data()
    {
        // The columns are spelled out because each engine is crossed with several conditions. The
        // error column is empty where the change must go through, and it is then compared with the
        // empty text of refusal().
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("operand");
        QTest::addColumn<QString>("stored"); // "-" for no stored value
        QTest::addColumn<QString>("error");
        // PostgreSQL rows are made only when the variable names something; an unset or empty one
        // leaves the SQLite rows.
        const bool pg = !qEnvironmentVariableIsEmpty("TARVANE_TEST_PG");
        for (bool postgres : {false, true}) {
            if (postgres && !pg)
                continue;
            const char *e = postgres ? "PostgreSQL " : "SQLite ";
            // An auto return type would drop the reference that newRow() gives, so the address is
            // returned and each use dereferences it to stream the values in.
            auto row = [&](const char *name) { return &QTest::newRow((QByteArray(e) + name).constData()); };
            const QString pre = QStringLiteral("Next state Precondition is not correct");
            *row("pre holds") << postgres << "pre" << 7 << "=" << "5" << "5" << QString();
            *row("5.0 is not 5") << postgres << "pre" << 7 << "=" << "5" << "5.0" << pre;
            *row("10 sorts before 9") << postgres << "pre" << 7 << "<" << "9" << "10" << QString();
            *row("no value reads 0") << postgres << "pre" << 7 << "=" << "0" << "-" << QString();
            *row("post fails") << postgres << "post" << 7 << "=" << "x" << "5" << "current state postcondition is not correct";
            *row("field does not exist") << postgres << "pre" << 9999 << "=" << "5" << "5"
                                         << "The condition (30) tests a custom field (9999) that does not exist";
        }
    }
    // Moves document 100 from state 1 to state 3 under a condition built from the data row. Values
    // are compared as texts, hence a stored "5.0" fails against "5" while "10" passes as less than
    // "9".
    void conditions()
    {
        QFETCH(bool, postgres);
        QFETCH(QString, kind);
        QFETCH(int, field);
        QFETCH(QString, op);
        QFETCH(QString, operand);
        QFETCH(QString, stored);
        QFETCH(QString, error);
        QVERIFY(makeArchive(postgres));
        // Condition 30 now guards leaving state 1 as well as entering state 3. With "5" stored and
        // "x" wanted both fail, and the expected text is that of the postcondition, so the current
        // state is judged before the next one.
        if (kind == QLatin1String("post"))
            QVERIFY(sql("UPDATE workflowStates SET Post_Conditions = 30 WHERE flow_ID = 1 AND StateID = 1"));
        // Gives condition 30 its one property. The operator and operand are bound as values, so
        // they need no quoting.
        QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Filter_condition_Properties (Filter_ID, Property_ID, Filter_Operator, "
                                                 "Filter_Value) VALUES (30, ?, ?, ?)"),
                                  {field, op, operand}));
        // With "-" no row is stored for the field; the condition must then read "0", which the row
        // with the operand 0 relies on.
        if (stored != QLatin1String("-"))
            QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Field_id, Field_data) "
                                                     "VALUES (100, 10, 7, ?)"),
                                      {stored}));
        // Taken after the seeding, so any difference later comes from the engine.
        const QString before = written();
        QCOMPARE(refusal(doc(100, 1, 3)), error);
        if (error.isEmpty())
            QCOMPARE(one("SELECT State_ID FROM Doc_Store WHERE Doc_id = 100").toInt(), 3);
        else
            QCOMPARE(written(), before);
    }

    void treatmentChange_data() { addEngineRows(); }
    void treatmentChange()
    {
        QFETCH(bool, postgres);
        QVERIFY(makeArchive(postgres));
        // The caller saw another state than the stored one: refused.
        StateChange stale = treatment(500, 1, 2);
        // The treatment is stored in state 1, so a caller who believes it is in 4 must be turned
        // away, although the move to 2 would otherwise be allowed.
        stale.expectedStateId = 4;
        const QString before = written();
        QCOMPARE(refusal(stale), QStringLiteral("The state was changed by another user in the meantime"));
        QCOMPARE(written(), before);

        StateChange s = treatment(500, 1, 2);
        // Matches the stored state, so the same request now goes through.
        s.expectedStateId = 1;
        ChangeResult r;
        QCOMPARE(refusal(s, &r), QString());
        const auto t = rows(QStringLiteral("SELECT Status_id, State_ID, Current_Assignment_Id FROM Doc_TreatmentStore WHERE Treatment_id = 500"));
        // Status_id was seeded as 1 and moves to 2 with this change, beside the state.
        QCOMPARE(t.first().value("status_id").toInt(), 2);
        QCOMPARE(t.first().value("state_id").toInt(), 2);
        QCOMPARE(t.first().value("current_assignment_id").toInt(), r.assignmentId);
        // Documents 101 and 102 follow their treatment into state 2 and share its one assignment
        // id; they get no assignments of their own.
        QCOMPARE(count("Doc_Store", QStringLiteral("Treatment_id = 500 AND State_ID = 2 AND Current_Assignment_Id = %1").arg(r.assignmentId)), 2);
        // Document 100 lies in the same folder but outside the treatment, so it must not move.
        QCOMPARE(count("Doc_Store", "Doc_id = 100 AND State_ID = 1"), 1);
        // The treatment's transition is one history row with Doc_Id 0, which tells it apart from
        // the transition of a single document.
        QCOMPARE(count("DocumentTransitionHistory", "Doc_Id = 0 AND Treatment_id = 500 AND InitialStateID = 1"), 1);
        // The state's users 4,5 and the template's 5 and group 3 (4, 5): each user once.
        QCOMPARE(count("WorkflowInbox", "Treatment_id = 500"), 2);
        // Together with the total above this means one notice for 4 and one for 5, with no third
        // row for anybody else.
        QCOMPARE(count("WorkflowInbox", "Treatment_id = 500 AND To_User_ID IN (4, 5)"), 2);
        // A document of the treatment is already there.
        QCOMPARE(refusal(doc(101, 1, 2)), QStringLiteral("No state change"));
    }

    // Each row breaks one reference: a workflow without states, a state number that workflow 1
    // does not have, and a user list with a missing user in it.
    void refusals_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<int>("flow");
        QTest::addColumn<int>("dest");
        QTest::addColumn<QString>("error");
        const bool pg = !qEnvironmentVariableIsEmpty("TARVANE_TEST_PG");
        for (bool postgres : {false, true}) {
            if (postgres && !pg)
                continue;
            const QByteArray e = postgres ? "PostgreSQL " : "SQLite ";
            QTest::newRow(e + "workflow without states") << postgres << 3 << 1 << "The workflow (3) has no states";
            QTest::newRow(e + "state of another workflow") << postgres << 1 << 9
                                                          << "The state (9) is not a state of the workflow (1)";
            QTest::newRow(e + "deleted user in the list") << postgres << 1 << 5
                                                         << "The state's user list names users that do not exist: 77";
        }
    }
    void refusals()
    {
        QFETCH(bool, postgres);
        QFETCH(int, flow);
        QFETCH(int, dest);
        QFETCH(QString, error);
        QVERIFY(makeArchive(postgres));
        // The third case matters most here: user 4 of the list '4,77' exists, yet neither an
        // assignment nor a notice for 4 may be left behind.
        const QString before = written();
        QCOMPARE(refusal(doc(100, flow, dest)), error);
        QCOMPARE(written(), before);
        // Treatment 999 was never inserted. The text is searched and not compared whole, so the
        // engine may say more around it.
        QVERIFY(refusal(treatment(999, 1, 2)).contains(QStringLiteral("The treatment no longer exists.")));
    }

    // A change reads before its transaction; two sessions changing one item at once must not
    // both apply: one goes through, the other finds the state it saw gone and writes nothing.
    void concurrentChangesOfOneItem_data() { addEngineRows(); }
    void concurrentChangesOfOneItem()
    {
        QFETCH(bool, postgres);
        QVERIFY(makeArchive(postgres));
        // Even rounds change document 100 and odd rounds treatment 500, six of each. Repeating
        // gives the two threads several chances to meet at a bad moment.
        for (int round = 0; round < 12; ++round) {
            const bool ofTreatment = round % 2 == 1;
            // Both counts are taken anew in each round, because resetting the item at the end of a
            // round adds history as well.
            const int history = count(QStringLiteral("DocumentTransitionHistory"));
            const int assignments = count(QStringLiteral("Doc_Assignent"));
            // Sized before the threads start: each writes its own element, and the main thread
            // reads them after the joins, so no lock is needed.
            QStringList outcomes(2);
            // Holds both threads until each has tried to connect, so that the time a connection
            // takes does not put one change well before the other.
            std::latch ready(2);
            std::vector<std::thread> sessions;
            for (int s = 0; s < 2; ++s)
                sessions.emplace_back([&, s] {
                    // A connection of its own for each thread makes them two sessions to the
                    // database; m_conn stays with the main thread.
                    Tx11AdoConnection conn(m_config);
                    const bool open = conn.Open();
                    // Reached before the check of open on purpose: a thread that left without
                    // arriving would keep the other one waiting for ever.
                    ready.arrive_and_wait();
                    if (!open) {
                        outcomes[s] = QStringLiteral("not connected");
                        return;
                    }
                    StateChange change = ofTreatment ? treatment(500, 1, 2) : doc(100, 1, 2);
                    // Both threads claim to have seen state 1. Whichever comes second finds the
                    // item in state 2 and must be refused.
                    change.expectedStateId = 1;
                    try {
                        Engine(conn, kAdminActor).change(change);
                        outcomes[s] = QStringLiteral("applied");
                    } catch (const std::exception &e) {
                        // The exception has to be caught inside the thread, since one that escapes
                        // a std::thread function ends the program.
                        outcomes[s] = errorMessage(e);
                    }
                });
            // The joins come before the first check: a failing QVERIFY returns at once, and
            // destroying a thread that is still joinable would terminate the process.
            for (std::thread &t : sessions)
                t.join();
            // Exactly one may succeed. Two would mean a lost update, none that the sessions
            // blocked each other; the joined texts show which.
            QVERIFY2(outcomes.count(QStringLiteral("applied")) == 1, qPrintable(outcomes.join(u'|')));
            QVERIFY2(outcomes.contains(QStringLiteral("The state was changed by another user in the meantime")),
                     qPrintable(outcomes.join(u'|')));
            // One row more in each table proves that the losing session left nothing half written.
            QCOMPARE(count(QStringLiteral("DocumentTransitionHistory")), history + 1);
            QCOMPARE(count(QStringLiteral("Doc_Assignent")), assignments + 1);
            // Back to the first state for the next round.
            QCOMPARE(refusal(ofTreatment ? treatment(500, 1, 1) : doc(100, 1, 1)), QString());
        }
        // Document 100 has six rounds with two transitions each, there and back, so its highest
        // number is 12. The losing requests must not have used up numbers.
        QCOMPARE(one("SELECT MAX(Trans_Order) FROM DocumentTransitionHistory WHERE Doc_Id = 100").toInt(), 12);
        // Treatment 500 is numbered separately and reaches 12 in the same way from its own six
        // rounds.
        QCOMPARE(one("SELECT MAX(Trans_Order) FROM DocumentTransitionHistory WHERE Doc_Id = 0 AND Treatment_id = 500").toInt(), 12);
    }

    void switchedWorkflow_data() { addEngineRows(); }
    void switchedWorkflow()
    {
        QFETCH(bool, postgres);
        QVERIFY(makeArchive(postgres));
        // The destination's precondition is the new workflow's (field 7 must read "send").
        QCOMPARE(refusal(doc(100, 2, 2)), QStringLiteral("Next state Precondition is not correct"));
        // Field 7 now reads "send", which is what condition 31 asks for.
        QVERIFY(sql("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Field_id, Field_data) VALUES (100, 10, 7, 'send')"));
        ChangeResult r;
        // The destination 2 is the StateID within workflow 2. Workflow 1 also has a state 2, so
        // the workflow in the request has to decide which one is meant.
        QCOMPARE(refusal(doc(100, 2, 2), &r), QString());
        QCOMPARE(one("SELECT Flow_ID FROM Doc_Store WHERE Doc_id = 100").toInt(), 2);
        // User 6 is the list of the new workflow's state; '4,5' here would mean that state 2 of
        // workflow 1 had been taken.
        QCOMPARE(one(QStringLiteral("SELECT Assigned_to_IDS FROM Doc_Assignent WHERE Assignment_Id = %1").arg(r.assignmentId)).toString(),
                 QStringLiteral("6"));
        QCOMPARE(count("WorkflowInbox"), 0); // the new workflow's state sends nothing
    }

    void lateRedirection_data() { addEngineRows(); }
    void lateRedirection()
    {
        QFETCH(bool, postgres);
        QVERIFY(makeArchive(postgres));
        const int yesterday = DaysInc(todayInt(), -1);
        // State 1 gets an expiry user and a notification of its own, apart from what happens on
        // entry.
        QVERIFY(sql("UPDATE workflowStates SET sate_Expire_Action_AssignToUserIDs = '6', sate_Expire_Action_Notify_ID = 21 "
                    "WHERE flow_ID = 1 AND StateID = 1"));
        // State 4 gets an expiry user but no notification, and its period of 0 must not produce a
        // new deadline.
        QVERIFY(sql("UPDATE workflowStates SET sate_Expire_Action_AssignToUserIDs = '4', sate_Period_Days = 0 "
                    "WHERE flow_ID = 1 AND StateID = 4"));
        // 500 is late; 501 completed, 502 without a deadline, 503 due today: none of those.
        QVERIFY(sql("INSERT INTO Doc_TreatmentStore (Treatment_id, Folder_id, Flow_ID, State_ID, Current_Assignment_Id, Dept_id) "
                    "VALUES (501, 10, 1, 1, 2, 1)"));
        QVERIFY(sql("INSERT INTO Doc_TreatmentStore (Treatment_id, Folder_id, Flow_ID, State_ID, Current_Assignment_Id, Dept_id) "
                    "VALUES (502, 10, 1, 1, 3, 2)"));
        QVERIFY(sql("INSERT INTO Doc_TreatmentStore (Treatment_id, Folder_id, Flow_ID, State_ID, Current_Assignment_Id, Dept_id) "
                    "VALUES (503, 10, 1, 1, 4, 3)"));
        // The fifth treatment stands in state 4 and is late as well, so two are expected to be
        // redirected: 500 and 504.
        QVERIFY(sql("INSERT INTO Doc_TreatmentStore (Treatment_id, Folder_id, Flow_ID, State_ID, Current_Assignment_Id, Dept_id) "
                    "VALUES (504, 10, 1, 4, 5, 4)"));
        QVERIFY(sql("UPDATE Doc_TreatmentStore SET Current_Assignment_Id = 1 WHERE Treatment_id = 500"));
        // Assignment ids 1 to 5 match the Current_Assignment_Id given to treatments 500 to 504
        // above. The last two values of each entry are the deadline and whether the assignment is
        // completed; those two and the pairing decide what counts as late.
        for (const auto &[id, t, deadline, done] : QList<std::tuple<int, int, int, int>>{
                 {1, 500, yesterday, 0}, {2, 501, yesterday, 1}, {3, 502, 0, 0}, {4, 503, todayInt(), 0}, {5, 504, yesterday, 0}})
            QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Doc_Assignent (Assignment_Id, Treatment_id, Doc_ID, Folder_id, "
                                                     "Assigned_to_IDS, DeadeLine_Date, Completed) VALUES (?, ?, 0, 10, '4', ?, ?)"),
                                      {id, t, deadline, done}));

        // A default actor stands for the system: the assignment and the notices below carry user 0
        // and not the administrator's 2.
        Engine engine(*m_conn, Workflow::Actor{});
        QList<Workflow::PendingMail> mails;
        // Counts the redirected treatments. A deadline of yesterday on an open assignment
        // qualifies; one of today does not yet.
        QCOMPARE(engine.redirectLate(&mails), 2);
        const int a500 = one("SELECT Current_Assignment_Id FROM Doc_TreatmentStore WHERE Treatment_id = 500").toInt();
        const auto a = rows(QStringLiteral("SELECT * FROM Doc_Assignent WHERE Assignment_Id = %1").arg(a500));
        QCOMPARE(a.first().value("assigned_to_ids").toString(), QStringLiteral("6"));
        QCOMPARE(a.first().value("user_id").toInt(), 0);
        QCOMPARE(a.first().value("deadeline_date").toInt(), 0); // state 1 has no period
        // The treatment's two documents must follow it to the new assignment, or they would still
        // point at the expired one.
        QCOMPARE(count("Doc_Store", QStringLiteral("Treatment_id = 500 AND Current_Assignment_Id = %1").arg(a500)), 2);
        // The expiry notification from the system to the expiry user and the template's user.
        QCOMPARE(count("WorkflowInbox", "Treatment_id = 500 AND From_User_ID = 0 AND Action_Notify_ID = 21 AND To_User_ID IN (4, 6)"), 2);
        // The three that are not late keep the ids they were given: 501 has 2, 502 has 3 and 503
        // has 4, which is the treatment number less 499.
        for (int t : {501, 502, 503})
            QCOMPARE(one(QStringLiteral("SELECT Current_Assignment_Id FROM Doc_TreatmentStore WHERE Treatment_id = %1").arg(t)).toInt(),
                     t - 499);
        // A period of 0 gives no deadline: the next pass finds nothing late.
        QCOMPARE(engine.redirectLate(&mails), 0);
        // Five rows were inserted and the first pass added one each for 500 and 504.
        QCOMPARE(count("Doc_Assignent"), 7);
        QVERIFY(mails.isEmpty()); // mail is off
    }

    void mails_data() { addEngineRows(); }
    void mails()
    {
        QFETCH(bool, postgres);
        QVERIFY(makeArchive(postgres));
        // Has to be stored before the change is made. The other tests leave the option alone and
        // expect their mail lists to be empty.
        QVERIFY(SettingsStore::WriteOption(*m_conn, QStringLiteral("AllowMailSender"), true));
        QVERIFY(sql("INSERT INTO Employees (Emp_id, Email) VALUES (9, 'reader@example.org')"));
        // User 5 has an empty address, so linking the user to employee 9 supplies one; user 4 has
        // an address already.
        QVERIFY(sql("UPDATE secUsers SET Emp_Id = 9 WHERE User_id = 5"));
        ChangeResult r;
        QCOMPARE(refusal(treatment(500, 1, 2), &r), QString());
        // State 2 names 4 and 5, the template names 5 and group 3 with the same two users, and
        // each of them still gets one inbox row.
        QCOMPARE(r.inboxIds.size(), 2);
        QCOMPARE(r.mails.size(), 2); // the user's own address, else the employee's
        // The mails come in the order of the users, 4 before 5, which the checks by position
        // depend on.
        QCOMPARE(r.mails.at(0).address, QStringLiteral("clerk@example.org"));
        QCOMPARE(r.mails.at(1).address, QStringLiteral("reader@example.org"));
        // Subject and body come from notification 20, the one that state 2 refers to.
        QCOMPARE(r.mails.at(0).subject, QStringLiteral("S"));
        QCOMPARE(r.mails.at(0).body, QStringLiteral("B"));
        // The engine only hands the mails back, so both inbox rows must still read as not sent at
        // this point.
        QCOMPARE(count("WorkflowInbox", "EmailSent = 0"), 2); // marked by the sender, after the commit
    }

    // A change numbers the item's transitions and looks for today's notice of it to the same
    // user: through an index, never by reading the whole history or inbox (SQLite's plan).
    void itemLookupsUseIndexes_data()
    {
        // The statements are written out in full, and the plan is that of this very text; they
        // must stay in step with the lookups they stand for.
        QTest::addColumn<QString>("lookup");
        QTest::newRow("document's transitions")
            << "SELECT COALESCE(MAX(Trans_Order), 0) + 1 FROM DocumentTransitionHistory WHERE Doc_Id = 100 AND Folder_id = 10";
        QTest::newRow("treatment's transitions")
            << "SELECT COALESCE(MAX(Trans_Order), 0) + 1 FROM DocumentTransitionHistory WHERE Doc_Id = 0 AND Treatment_id = 500";
        QTest::newRow("notice sent today")
            << "SELECT COUNT(*) FROM WorkflowInbox WHERE Action_Notify_ID = 20 AND flow_ID = 1 AND StateID = 2 AND "
               "Treatment_id = 500 AND Doc_Id = 0 AND Folder_id = 10 AND From_User_ID = 2 AND To_User_ID = 4 AND "
               "IssueDate = 20240101";
    }
    void itemLookupsUseIndexes()
    {
        QFETCH(QString, lookup);
        // Always SQLite, because EXPLAIN QUERY PLAN and the wording of its answer belong to that
        // engine.
        QVERIFY(makeArchive(false));
        QStringList plan;
        // The statement is planned but not run, so the ids and the date in it need not match any
        // row.
        for (const QVariantMap &step : BoundSql::rows(*m_conn, QStringLiteral("EXPLAIN QUERY PLAN ") + lookup, {}))
            plan << BoundSql::text(step, QStringLiteral("detail"));
        // SQLite writes SCAN for a step that walks through a whole table or index and SEARCH for
        // one that goes to matching rows. An empty plan would contain no SCAN either, so it has to
        // be ruled out first.
        QVERIFY2(!plan.isEmpty() && !plan.join(u'|').contains(QLatin1String("SCAN")), qPrintable(plan.join(u'|')));
    }
};

// Runs on a core application without a GUI: this test makes no widgets and so needs no display.
QTEST_GUILESS_MAIN(TestWorkflowEngine)
#include "tst_workflowengine.moc"
