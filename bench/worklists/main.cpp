// Work-list benchmarks through the real server program and a logged-in client: (1) the
// assigned-documents list and (2) the assigned-treatments list, each opening with 10,000
// assignments for the user (target under 300 ms each; the documents list shows its first
// packet, and reading the rest as a view scrolls to the end is timed too); (3) the user-performance report over
// 100,000 completed assignments, from Print to its first page in the preview (target under 1 s).
// The rows are written straight into the archive before the windows open.
//
//   bench_worklists [--assigned 10000] [--completed 100000] [--runs 5] [--postgres]
//   (--postgres needs TARVANE_TEST_PG)
#include "client/clientsession.h"
#include "common/benchsql.h"
#include "common/benchtools.h"
#include "core/dates.h"
#include "data/dataset.h"
#include "db/dbconfig.h"
#include "db/assignmentusers.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"
#include "reports/reportengine.h"
#include "reports/reportpreview.h"
#include "treatments/assignmentlistedit.h"
#include "treatments/doctreatmentassigned.h"
#include "workflow/workflowreports.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

// The user's assignment lists take each of the four forms in turn.
QString listFor(int user, int i)
{
    const QString u = QString::number(user);
    // The remainder of i picks the form. For user 5, rows 1 to 4 get "5,901", "901,5", "901,5,902"
    // and "5". The user's id stands in all four forms, which main relies on when it compares the
    // lists' row counts with assigned.
    switch (i % 4) {
    case 0: return u;
    case 1: return u + QStringLiteral(",901");
    case 2: return QStringLiteral("901,") + u;
    default: return QStringLiteral("901,") + u + QStringLiteral(",902");
    }
}

// Fills the archive in one transaction and returns false at the first insert that fails, before
// the commit is reached. The ids are fixed, so the tables must not already hold rows with them.
bool seed(Tx11AdoConnection &conn, int user, int folder, int assigned, int completed)
{
    WriteTransaction tx(conn);
    const int today = todayInt();
    // Users 3000 to 3019. The completed assignments below pick their assignee with i % 20 from
    // this same range, so the two numbers must change together.
    for (int u = 0; u < 20; ++u)
        if (!run(conn, QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name) VALUES (?, 0, ?)"),
                 {3000 + u, QStringLiteral("bench user %1").arg(u)}))
            return false;
    for (int i = 1; i <= assigned; ++i) {
        // Documents' and treatments' assignments share one table, so their ids come from separate
        // ranges. With 10,000 assigned they are 500001 to 510000 and 600001 to 610000, and the
        // completed ones start at 1000001. Above 100,000 assigned the first range would run into
        // the second.
        const int doc = 100000 + i, docAssignment = 500000 + i, treatment = 200000 + i, trAssignment = 600000 + i;
        // The document and its assignment point at each other: Current_Assignment_Id here is the
        // Assignment_Id inserted further down. The treatment is tied to its assignment in the same
        // way, and that assignment carries Doc_ID 0.
        if (!run(conn, QStringLiteral("INSERT INTO Doc_Store (Doc_id, Folder_id, Doc_name, Doc_ver, Flow_ID, State_ID, State, "
                                      "Current_Assignment_Id) VALUES (?, ?, ?, 1, 1, 2, 'Review', ?)"),
                 {doc, folder, QStringLiteral("document %1.pdf").arg(i), docAssignment})
            || !run(conn, QStringLiteral("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, Date_in, Doc_map, Doc_size, User_id) "
                                         "VALUES (?, ?, 1, ?, ?, ?, ?)"),
                    {folder, doc, today, QStringLiteral("m%1").arg(doc), 1000 + i, user})
            || !run(conn, QStringLiteral("INSERT INTO Doc_Assignent (Assignment_Id, Doc_ID, Folder_id, Assigned_to_IDS, "
                                         "Completed) VALUES (?, ?, ?, ?, 0)"),
                    {docAssignment, doc, folder, listFor(user, i)})
            || !run(conn, QStringLiteral("INSERT INTO Doc_TreatmentStore (Treatment_id, Folder_id, Treatment_Name, "
                                         "treatment_Serial, Treatment_Date, State, Current_Assignment_Id) "
                                         "VALUES (?, ?, ?, ?, ?, 'Review', ?)"),
                    {treatment, folder, QStringLiteral("treatment %1").arg(i), QStringLiteral("S-%1").arg(i), today, trAssignment})
            || !run(conn, QStringLiteral("INSERT INTO Doc_Assignent (Assignment_Id, Doc_ID, Treatment_id, Folder_id, "
                                         "Assigned_to_IDS, Completed) VALUES (?, 0, ?, ?, ?, 0)"),
                    {trAssignment, treatment, folder, listFor(user, i)}))
            return false;
    }
    // Spreads the rows evenly over the 20 users, 5,000 for each at the default 100,000, with
    // assumed days from 3 to 7 and actual days from 1 to 7. Row 26 goes to user 3006 with 4
    // assumed and 6 actual days, so the report gets both early and late work.
    for (int i = 1; i <= completed; ++i)
        if (!run(conn, QStringLiteral("INSERT INTO Doc_Assignent (Assignment_Id, Doc_ID, Folder_id, Assigned_to_IDS, Completed, "
                                      "Completed_User_ID, Assumed_Days, Actual_Days) VALUES (?, 0, ?, ?, 1, ?, ?, ?)"),
                 {1000000 + i, folder, QString::number(3000 + i % 20), 3000 + i % 20, 3 + i % 5, 1 + i % 7}))
            return false;
    // The assignees' rows, as the server writes them beside each list.
    AssignmentUsers::fillAll(conn);
    // The commit comes after fillAll, so the assignments and their assignee rows land in the same
    // transaction.
    return tx.commit();
}

} // namespace

// Returns 0 when the lists held all the assigned rows, 1 when the setup failed, and 2 when the
// documents window did not open or a row count was wrong. A time over its target is printed but
// does not change the result.
int main(int argc, char *argv[])
{
    // Must be set before the QApplication is built, because Qt chooses its platform plugin there.
    // With offscreen the windows need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int assigned = option(args, QStringLiteral("--assigned"), 10000);
    const int completed = option(args, QStringLiteral("--completed"), 100000);
    const int runs = option(args, QStringLiteral("--runs"), 5);
    const bool postgres = args.contains(QStringLiteral("--postgres"));

    ClientSession session(postgres ? ServerHarness::PostgreSQL : ServerHarness::SQLite);
    if (!session.start()) {
        say(QStringLiteral("client session: ") + session.errorText());
        return 1;
    }
    const int folder = docAdmin->FolderAdd(1, QStringLiteral("Bench"), QString(), 0);
    DbConfig config;
    QString error;
    // When the folder was not added, fromIni is not called and error stays empty, so the message
    // below shows docAdmin's text alone.
    if (folder <= 0 || !DbConfig::fromIni(IniFile(session.server().iniFile()), &config, &error)) {
        say(QStringLiteral("setup: ") + error + docAdmin->ErrorMessage());
        return 1;
    }
    // A direct connection made from the server's own ini file, so the seeded rows land in the
    // archive the session works on.
    Tx11AdoConnection conn(config);
    QElapsedTimer t;
    t.start();
    if (!conn.Open() || !seed(conn, secUser.User_id, folder, assigned, completed))
        return 1;
    // The single arg(assigned) fills both places marked %3.
    say(QStringLiteral("%1 on %2: seeded %3 assigned documents, %3 assigned treatments and %4 completed assignments in %5 s")
            .arg(QStringLiteral("bench_worklists"), session.engineName())
            .arg(assigned)
            .arg(completed)
            .arg(t.elapsed() / 1000.0, 0, 'f', 1));

    bool ok = true;
    QList<double> docs, docsAll, treatments, report;
    for (int r = 0; r < runs; ++r) {
        // Started before the window is constructed, so the time covers building it as well as
        // opening it.
        t.restart();
        TAssignmentListEdit w;
        if (!w.fxOpen())
            return 2;
        docs << t.nsecsElapsed() / 1e6;
        // The data set must report the full count right after opening, although the model may
        // still hold just its first packet. A wrong count leaves ok false for good, but the
        // remaining runs are still timed.
        ok = ok && w.dbDocStore->recordCount() == assigned;
        t.restart();
        // The guard stops the loop after assigned passes even if canFetchMore() stays true. That
        // is enough for a model that gains at least one row per fetch.
        for (int guard = 0; w.model->canFetchMore() && guard < assigned; ++guard)
            w.model->fetchMore();
        docsAll << t.nsecsElapsed() / 1e6;
        ok = ok && w.model->rowCount() == assigned;

        t.restart();
        TDocTreatmentAssigned tr;
        tr.OpenDBTreatment();
        treatments << t.nsecsElapsed() / 1e6;
        ok = ok && tr.dbDocStore->recordCount() == assigned;

        // Built before the timer restarts, so the report time starts at Print().
        TRepWorkflow rep(WorkflowReport::UserPerformance);
        t.restart();
        rep.Print();
        TReportPreview *preview = nullptr;
        // Events are processed here because the preview is filled while the event loop runs. The
        // top-level windows are searched again on each pass until a preview with a report is
        // found, and the wait ends at its first page, not at the end of the report.
        while (!preview || !preview->report() || preview->report()->pageCount() < 1) {
            QCoreApplication::processEvents();
            for (QWidget *x : QApplication::topLevelWidgets())
                if (auto *p = qobject_cast<TReportPreview *>(x))
                    preview = p;
        }
        report << t.nsecsElapsed() / 1e6;
        // Deleted once its time is taken. A preview left open would be found by the next run's
        // search, and its finished pages would end that wait at once.
        delete preview;
    }
    say(QStringLiteral("assigned documents, %1 rows: median %2 ms (target < 300 ms)").arg(assigned).arg(median(docs), 0, 'f', 0));
    say(QStringLiteral("  reading the rest of the list (a view scrolled to its end): median %1 ms").arg(median(docsAll), 0, 'f', 0));
    say(QStringLiteral("assigned treatments, %1 rows: median %2 ms (target < 300 ms)").arg(assigned).arg(median(treatments), 0, 'f', 0));
    say(QStringLiteral("user performance over %1 assignments, first page: median %2 ms (target < 1000 ms)")
            .arg(completed)
            .arg(median(report), 0, 'f', 0));
    if (!ok)
        say(QStringLiteral("a list did not hold every assigned row"));
    return ok ? 0 : 2;
}
