// Workflow benchmarks. (1) 1,000 state changes of single documents through the real server
// program, one session, each change a WorkflowChangeState call (entry assignment and inbox row
// included): target at least 200 per second on SQLite. (2) The late redirection over 100,000
// open treatment assignments of which 100 are late, run by the engine on the archive: target
// under 2 s.
//
//   bench_workflow [--changes 1000] [--open 100000] [--late 100] [--postgres]
//   (--postgres needs TARVANE_TEST_PG)
#include "common/benchsql.h"
#include "common/benchtools.h"
#include "common/harnessarchive.h"
#include "core/dates.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"
#include "e2e/wireclient.h"
#include "server/workflow/engine/workflowengine.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

bool seedWorkflow(Tx11AdoConnection &conn, int docs)
{
    WriteTransaction tx(conn);
    if (!run(conn, QStringLiteral("INSERT INTO workflow (flow_ID, FlowName) VALUES (1, 'Bench')"))
        || !run(conn, QStringLiteral("INSERT INTO workflowStates (flow_ID, StateID, State_ID, StateName) VALUES (1, 1, 1, 'In')"))
        || !run(conn, QStringLiteral("INSERT INTO workflowStates (flow_ID, StateID, State_ID, StateName, Action_AssignToUserIDs, "
                                     "sate_Period_Days, Action_Notify_ID, sate_Expire_Action_AssignToUserIDs) "
                                     "VALUES (1, 2, 2, 'Review', '2', 3, 1, '2')"))
        || !run(conn, QStringLiteral("INSERT INTO Notification (Notify_ID, Notify_UserIds, Notify_Subject) VALUES (1, '0', 'S')")))
        return false;
    for (int d = 1; d <= docs; ++d)
        if (!run(conn, QStringLiteral("INSERT INTO Doc_Store (Doc_id, Folder_id, Doc_name, Flow_ID, State_ID) VALUES (?, 1, ?, 1, 1)"),
                 {d, QStringLiteral("doc%1").arg(d)}))
            return false;
    return tx.commit();
}

bool seedAssignments(Tx11AdoConnection &conn, int open, int late)
{
    WriteTransaction tx(conn);
    const int today = todayInt();
    for (int i = 1; i <= open; ++i) {
        const int id = 1000000 + i;
        const int deadline = i <= late ? DaysInc(today, -2) : DaysInc(today, 30);
        if (!run(conn, QStringLiteral("INSERT INTO Doc_TreatmentStore (Treatment_id, Folder_id, Flow_ID, State_ID, "
                                      "Current_Assignment_Id) VALUES (?, 1, 1, 2, ?)"),
                 {i, id})
            || !run(conn, QStringLiteral("INSERT INTO Doc_Assignent (Assignment_Id, Treatment_id, Doc_ID, Folder_id, "
                                         "Assigned_to_IDS, DeadeLine_Date, Completed) VALUES (?, ?, 0, 1, '2', ?, 0)"),
                    {id, i, deadline}))
            return false;
    }
    return tx.commit();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int changes = option(args, QStringLiteral("--changes"), 1000);
    const int open = option(args, QStringLiteral("--open"), 100000);
    const int late = option(args, QStringLiteral("--late"), 100);

    HarnessArchive archive(args);
    if (!archive.start() || !seedWorkflow(archive.conn(), changes))
        return 1;
    Tx11AdoConnection &conn = archive.conn();

    WireClient client;
    if (!connectWireClient(archive.server, client))
        return 1;
    QElapsedTimer t;
    t.start();
    int failed = 0;
    for (int d = 1; d <= changes; ++d)
        if (!client.boolean(QStringLiteral("WorkflowChangeState"),
                            {Value::int32(d), Value::currency(Currency{}), Value::int32(1), Value::int32(2), Value::int32(1),
                             Value::string(QString()), Value::boolean(true), Value::int32(0), Value()}))
            ++failed;
    const double seconds = t.nsecsElapsed() / 1e9;
    say(QStringLiteral("%1 state changes in %2 s: %3 per second (%4 failed; target >= 200/s on SQLite)")
            .arg(changes)
            .arg(seconds, 0, 'f', 2)
            .arg(changes / seconds, 0, 'f', 0)
            .arg(failed));
    client.disconnectFromServer();
    archive.server.stop();

    if (!seedAssignments(conn, open, late))
        return 1;
    Workflow::Engine engine(conn, Workflow::Actor{});
    QList<Workflow::PendingMail> mails;
    t.restart();
    const int handled = engine.redirectLate(&mails);
    const double ms = t.nsecsElapsed() / 1e6;
    say(QStringLiteral("late redirection over %1 open assignments (%2 late): %3 reassigned in %4 ms (target < 2000 ms)")
            .arg(open)
            .arg(late)
            .arg(handled)
            .arg(ms, 0, 'f', 0));
    t.restart();
    engine.redirectLate(&mails);
    say(QStringLiteral("a pass with nothing late: %1 ms").arg(t.nsecsElapsed() / 1e6, 0, 'f', 0));
    return failed == 0 && handled == late ? 0 : 2;
}
