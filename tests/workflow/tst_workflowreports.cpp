// Widget tests of the workflow report windows against the real server: which documents the
// assignment and late-document reports list (late: not completed, with a deadline, before
// today), the user and period conditions, the performance sums, and the printed preview.
#include "client/clientsession.h"
#include "client/workflowclient.h"
#include "core/compressor.h"
#include "core/commonroutines.h"
#include "core/dates.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/field.h"
#include "reports/reportpreview.h"
#include "workflow/workflowreports.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>

// Starts one client session for the given engine, stores five small documents, gives four of them
// an assignment, and reads the reports' rows back through their datasets. The documents are built
// once in initTestCase and shared, so each expected list follows from the deadline, user ids and
// completed flag given there. Conditions set on a report take effect at its next openData, which
// names() calls before it collects the rows. The reports must be registered before the printing
// test can open one by name.
class TestWorkflowReports : public QObject
{
    Q_OBJECT
public:
    explicit TestWorkflowReports(ServerHarness::Engine engine) : m_session(engine) {}

private:
    ClientSession m_session;
    // Holds the plain and packed files; QTemporaryDir deletes the folder together with the test
    // object.
    QTemporaryDir m_work;
    QMap<QString, int> m_docs; // name -> id

    // Returns the new document's id, or 0 when a local file step fails, so callers test for an id
    // above 0.
    int addDocument(const QString &name)
    {
        const QString plain = m_work.filePath(name);
        QFile f(plain);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write("content of " + name.toUtf8());
        // Closed first so that the buffered bytes are on disk: the compression, the size and the
        // checksum all read the file again by name.
        f.close();
        const QString packed = plain + QStringLiteral(".z");
        if (!FCompress(plain, packed))
            return 0;
        auto stream = std::make_shared<QFile>(packed);
        if (!stream->open(QIODevice::ReadOnly))
            return 0;
        // The size and the checksum describe the plain file, while the stream carries the packed
        // one.
        return docAdmin->DocAddNew(name, m_work.path() + u'/', Currency(), 1, int(QFileInfo(plain).size()),
                                   int(GetFileCRC32(plain)), 0, stream, [](const QJsonValue &) {});
    }

    // Users are a comma-separated id list, and a deadline of 0 means none. The row is saved first
    // because the document is then pointed at the id found in row.assignmentId; if the save fails,
    // && leaves the document untouched.
    bool assign(int doc, const QString &users, int deadline, bool completed = false)
    {
        WorkflowCalls::AssignmentRow row;
        row.docId = doc;
        row.nameTitle = QStringLiteral("Review");
        row.assignedToIds = users;
        row.deadline = deadline;
        row.completed = completed;
        return WorkflowCalls::SaveAssignment(row) && docAdmin->DocSetAssignment(doc, row.assignmentId, 0);
    }

    // Reloads the report with its present conditions. The names are sorted so that comparisons do
    // not depend on row order, and the dataset is left at its end.
    static QStringList names(TRepWorkflow &w)
    {
        w.openData();
        QStringList out;
        for (w.DB->first(); !w.DB->eof(); w.DB->next())
            out << w.DB->fieldByName(u"Doc_name")->asString();
        out.sort();
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        RegisterWorkflowReports();
        const int today = todayInt();
        // Day steps go through QDate, so month and year ends come out right whatever the integer
        // form of a date is.
        const int yesterday = QDateToInt(intToQDate(today).addDays(-1));
        const int tomorrow = QDateToInt(intToQDate(today).addDays(1));
        for (const char *n : {"late.txt", "nodeadline.txt", "future.txt", "unassigned.txt", "done.txt"}) {
            const int id = addDocument(QLatin1String(n));
            QVERIFY2(id > 0, qPrintable(docAdmin->ErrorMessage()));
            m_docs.insert(QLatin1String(n), id);
        }
        QVERIFY2(assign(m_docs["late.txt"], QStringLiteral("1,2"), yesterday), qPrintable(WorkflowCalls::lastError()));
        QVERIFY(assign(m_docs["nodeadline.txt"], QStringLiteral("2"), 0));
        QVERIFY(assign(m_docs["future.txt"], QStringLiteral("1"), tomorrow));
        // Overdue like late.txt but completed, so the late report must drop it because of that
        // flag. unassigned.txt gets no assignment at all and must stay out of every list.
        QVERIFY(assign(m_docs["done.txt"], QStringLiteral("1"), yesterday, true));
    }

    // Runs after each data row too, so an Arabic row does not leave its language to the next test.
    void cleanup() { SetApplicationLanguage(false); }
    void cleanupTestCase() { m_session.stop(); }

    void assignedDocuments()
    {
        TRepWorkflow w(WorkflowReport::AssignedDocuments);
        // No parameter: every document with a current assignment.
        QCOMPARE(names(w), QStringList({"done.txt", "future.txt", "late.txt", "nodeadline.txt"}));
        // The user test matches an id anywhere in the list.
        w.setUser(2, QStringLiteral("two"));
        QCOMPARE(names(w), QStringList({"late.txt", "nodeadline.txt"}));
        // User 1 is in "1,2" as well as in the two lists that are just "1", hence three names;
        // nodeadline.txt belongs to user 2 alone.
        w.setUser(1, QStringLiteral("one"));
        QCOMPARE(names(w), QStringList({"done.txt", "future.txt", "late.txt"}));
        // User 0 lifts the user condition, so the period is tested on its own. An end of 0 leaves
        // the period open, and nothing falls in it from tomorrow on.
        w.setUser(0, QString());
        w.setPeriod(QDateToInt(intToQDate(todayInt()).addDays(1)), 0);
        QCOMPARE(names(w), QStringList());
        w.setPeriod(0, todayInt());
        QCOMPARE(w.DB->recordCount(), 0); // not read again until asked
        // All four are back, even future.txt whose deadline is tomorrow, so the period ending
        // today is not measured against the deadline.
        QCOMPARE(names(w).size(), 4);
        // names() ran to the end of the dataset, so it has to return to a row before fields are
        // read.
        w.DB->first();
        QVERIFY(!w.DB->fieldByName(u"DocStatus")->asString().isEmpty());
        QVERIFY(!w.DB->fieldByName(u"DocSize")->asString().isEmpty());
    }

    void lateDocuments()
    {
        // Late: not completed, with a deadline, before today; no deadline is never late.
        TRepWorkflow w(WorkflowReport::LateDocuments);
        QCOMPARE(names(w), QStringList({"late.txt"}));
        // User 2 also has nodeadline.txt; it stays out, which shows that the user condition
        // narrows the late condition and does not replace it.
        w.setUser(2, QStringLiteral("two"));
        QCOMPARE(names(w), QStringList({"late.txt"}));
    }

    void userPerformance()
    {
        TRepWorkflow w(WorkflowReport::UserPerformance);
        w.openData();
        QCOMPARE(w.DB->recordCount(), 1); // only completed assignments have a completing user
        const int user = w.DB->fieldByName(u"Completed_User_ID")->asInteger();
        QVERIFY(user > 0);
        // Early days are assumed minus actual, so lateness is negative: 5 assumed and 7 actual
        // days would give -2.
        QCOMPARE(w.DB->fieldByName(u"EarlyDays")->asInteger(),
                 w.DB->fieldByName(u"Assumed_Days")->asInteger() - w.DB->fieldByName(u"Actual_Days")->asInteger());
        // An id that completed nothing must give no row, not a row of zero sums.
        w.setUser(user + 100, QStringLiteral("other"));
        w.openData();
        QCOMPARE(w.DB->recordCount(), 0);
    }

    void printsInBothLanguages_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("English") << false;
        QTest::newRow("Arabic") << true;
    }
    void printsInBothLanguages()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        QVERIFY(ExecProc(QStringLiteral("ShowRep_Late_Document")));
        TRepWorkflow *w = nullptr;
        // ExecProc only reports success, so the window it opened is looked up by type among all
        // widgets.
        for (QWidget *x : QApplication::allWidgets())
            if (auto *r = qobject_cast<TRepWorkflow *>(x))
                w = r;
        QVERIFY(w);
        QVERIFY(!w->xFolderName->isHidden());
        QVERIFY(!w->xFrom); // the late report has no period
        w->btnPrint->click();
        TReportPreview *preview = nullptr;
        // Polls until the preview appears. Focus depends on the platform, so when the active
        // window is not a preview the top-level windows are searched as well.
        QTRY_VERIFY((preview = QApplication::activeWindow() ? qobject_cast<TReportPreview *>(QApplication::activeWindow())
                                                             : nullptr)
                    || [&] {
                           for (QWidget *x : QApplication::topLevelWidgets())
                               if ((preview = qobject_cast<TReportPreview *>(x)))
                                   return true;
                           return false;
                       }());
        QCOMPARE(m_session.script.messages, QStringList());
        // The pages are rendered in the background: the shot waits for them.
        preview->report()->waitFinished();
        QVERIFY(preview->report()->pageCount() >= 1);
        ClientSession::saveShot(preview, QStringLiteral("report-late-%1-%2.png")
                                             .arg(arabic ? QStringLiteral("ar") : QStringLiteral("en"), m_session.engineName()));
        preview->close();
        // Deleted at once so that the search in the Arabic row cannot find the English preview.
        delete preview;
        w->close();
    }
};

CLIENT_SESSION_TEST_MAIN(TestWorkflowReports)
#include "tst_workflowreports.moc"
