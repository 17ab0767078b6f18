// Benchmark of the treatment search and the late-treatments list against the real TarvaneServer
// program on loopback with a fresh archive holding N treatments, each with a current assignment
// to the user (every other one past its deadline): (1) the late list as the main window opens it
// (the automatic late search) until its first rows are painted; (2) a search whose criteria match
// every treatment (the users filter then tests each assignment's user list), until painted.
// Usage: bench_trsearch [--treatments 10000] [--runs 5] [--postgres]
// (--postgres needs TARVANE_TEST_PG, as the tests do).
#include "clientsession.h"
#include "common/benchsql.h"
#include "common/benchtools.h"
#include "common/harnessarchive.h"
#include "core/dates.h"
#include "data/dataset.h"
#include "treatments/treatmentlate.h"
#include "treatments/treatmentsearch.h"
#include "ui/grids/tx60dbgrid.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <vector>

// Runs the client's own windows inside this process against a served archive, so a figure covers
// the query, the transfer and the painting together. The session must be up before the folder is
// added, and the folder id and user id then go into the SQL that seeds the rows. Each round opens
// a new late window and a new search window, collecting one sample from each. A last untimed
// search walks the whole result, and the exit code tells whether the row counts agree with what
// was seeded.
int main(int argc, char **argv)
{
    // Must precede the QApplication, whose constructor picks the platform plugin; offscreen lets
    // the widgets paint without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addOption({QStringLiteral("treatments"), QStringLiteral("treatments assigned to the user"), QStringLiteral("n"),
                 QStringLiteral("10000")});
    p.addOption(
        {QStringLiteral("runs"), QStringLiteral("runs of each opening"), QStringLiteral("n"), QStringLiteral("5")});
    p.addOption({QStringLiteral("postgres"), QStringLiteral("PostgreSQL (TARVANE_TEST_PG) in place of SQLite")});
    p.process(app);
    const int count = p.value(QStringLiteral("treatments")).toInt();
    // At least one round, so the median and best below have a sample to work on.
    const int runs = std::max(1, p.value(QStringLiteral("runs")).toInt());

    ClientSession session(p.isSet(QStringLiteral("postgres")) ? ServerHarness::PostgreSQL : ServerHarness::SQLite);
    if (!session.start()) {
        std::fprintf(stderr, "start: %s\n", qPrintable(session.errorText()));
        return 1;
    }
    const int folder = docAdmin->FolderAdd(1, QStringLiteral("Incoming"), QString(), 0);
    if (folder <= 0) {
        std::fprintf(stderr, "folder: %s\n", qPrintable(docAdmin->ErrorMessage()));
        return 1;
    }
    const int user = secUser.User_id;
    // Even i get the past deadline and odd i the future one; i divisible by 4 also gets a past
    // reply date. With i = 1 to 8, four assignments are late and two of those treatments are
    // overdue for a reply as well.
    const int late = DaysInc(todayInt(), -3), later = DaysInc(todayInt(), 30);

    QElapsedTimer t;
    t.start();
    const QString n = numbersUpTo(count);
    // Each arg() fills the lowest marker left, so the calls must follow the marker numbers. The
    // space in "i % 4" keeps that modulo from being taken for marker %4. Row i pairs treatment
    // 100000 + i with assignment 500000 + i, so i = 7 gives 100007 and 500007.
    const QStringList script {
        QStringLiteral(
            "INSERT INTO Doc_TreatmentStore (Treatment_id, Treatment_id_, Folder_id, Treatment_Name, "
            "treatment_Serial, "
            "Treatment_Date, Treat_type_Id, NeedFollow, FollowMustReplyDate, Current_Assignment_Id, User_id, "
            "Owner_USer_ID) %1 SELECT 100000 + i, 100000 + i, %2, 'treatment ' || i, 'S-' || i, 20260101, 1, 1, "
            "CASE WHEN i % 4 = 0 THEN %4 ELSE 0 END, 500000 + i, %3, %3 FROM n")
            .arg(n)
            .arg(folder)
            .arg(user)
            .arg(late),
        QStringLiteral(
            "INSERT INTO Doc_Assignent (Assignment_Id, Assign_Date, Assign_Time, User_id, Doc_ID, Folder_id, "
            "Treatment_id, Class_ID, Name_title, Assigned_to_IDS, DeadeLine_Date, Completed) %1 SELECT 500000 + i, "
            "20260101, 900, %3, 0, %2, 100000 + i, 0, 'follow', '%3', CASE WHEN i % 2 = 0 THEN %4 ELSE %5 END, 0 "
            "FROM n")
            .arg(n)
            .arg(folder)
            .arg(user)
            .arg(late)
            .arg(later),
        QStringLiteral("INSERT INTO Doc_Assignent_Users (Assignment_Id, User_id) %1 SELECT 500000 + i, %2 FROM n").arg(n).arg(user),
    };
    if (!fillHarnessArchive(session.server(), script))
        return 1;
    std::printf("engine %s: %d treatments assigned to the user; filled in %.1f s\n",
                p.isSet(QStringLiteral("postgres")) ? "PostgreSQL" : "SQLite", count, t.elapsed() / 1000.0);

    std::vector<double> lateMs, searchMs;
    int lateRows = 0, searchRows = 0;
    for (int r = 0; r < runs; ++r) {
        // Started before the constructor so that building the window is part of the sample.
        t.restart();
        auto w = std::make_unique<TTreatmentLate>(true);
        w->resize(1000, 600);
        w->show();
        // repaint() paints before it returns, where update() would only queue the work beyond the
        // timer's reading.
        w->G->viewport()->repaint();
        lateMs.push_back(t.nsecsElapsed() / 1e6);
        lateRows = w->searchDb->recordCount();

        auto s = std::make_unique<TTreatmentsearch>();
        s->resize(1000, 600);
        s->show();
        // Handles the pending show and layout events now, so they don't fall into the timed
        // search.
        QCoreApplication::processEvents();
        // Every seeded name begins with this word, so the search should find all rows.
        s->Panel->xDocName->setText(QStringLiteral("treatment"));
        t.restart();
        s->Panel->btnSearch->click();
        s->Panel->G->viewport()->repaint();
        searchMs.push_back(t.nsecsElapsed() / 1e6);
        searchRows = s->Panel->searchDb->recordCount();
    }
    std::printf("late list (automatic late search), %d rows, painted: median %.1f ms, best %.1f ms\n", lateRows,
                median(lateMs), best(lateMs));
    std::printf("search by name with the users filter, %d rows, painted: median %.1f ms, best %.1f ms\n", searchRows,
                median(searchMs), best(searchMs));
    // Every packet read in order: each treatment once.
    TTreatmentsearch all;
    all.Panel->xDocName->setText(QStringLiteral("treatment"));
    all.Panel->btnSearch->click();
    DataSet *db = all.Panel->searchDb;
    QSet<qint64> seen;
    // A set ignores repeats: if one row of 10000 were skipped and another read twice, it would
    // hold 9999 and the final check would fail.
    for (db->first(); !db->eof(); db->next())
        seen.insert(db->fieldByName(u"Treatment_id")->asCurrency().toWhole());
    std::printf("all rows read in packets: %lld distinct of %d\n", qint64(seen.size()), count);
    return lateRows > 0 && searchRows == count && seen.size() == count ? 0 : 1;
}
