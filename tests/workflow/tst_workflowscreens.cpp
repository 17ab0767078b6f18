// The workflow screens against the real server program, in English and Arabic, with
// screenshots: the state-change dialog and its windowless form, the assignment window and the
// state's user-list editor, the notification template editor, the inbox window, and the timer's
// counters on the main window.
#include "client/clientmainform.h"
#include "client/clientsession.h"
#include "client/datamodule.h"
#include "client/listhelpers.h"
#include "client/workflowclient.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "ui/grids/tx11dbgrid.h"
#include "ui/lookupcombo.h"
#include "ui/tx11buttons.h"
#include "workflow/docassignuseredit.h"
#include "workflow/notificationedit.h"
#include "workflow/notificationview.h"
#include "workflow/statechangeedit.h"
#include "workflow/useridlist.h"
#include "workflow/workflowscreens.h"
#include "workflow/workflowtimer.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>

#include <memory>

// Drives the workflow dialogs by setting their widgets and clicking their buttons, then reads the
// resulting rows back from the database. initTestCase lays down a two-state flow, a notification
// template and ten treatments. Most tests run once per language, and messages the client would
// show are collected in the session's script and compared there. Database rows are not reset
// between tests, so the order of the slots matters: the inbox and the counters look at
// notifications that earlier tests produced.
class TestWorkflowScreens : public QObject
{
    Q_OBJECT
public:
    explicit TestWorkflowScreens(ServerHarness::Engine engine) : m_session(engine) {}

private:
    ClientSession m_session;

    static QString lang() { return isRightToLeft() ? QStringLiteral("ar") : QStringLiteral("en"); }
    // One field of the row that meets the criteria, as text, so numbers are compared as strings
    // unless the caller converts them.
    static QString value(const QString &table, const QString &field, const QString &criteria)
    {
        return DLookup_S(table, field, criteria).toString();
    }
    // Events are processed between showing and saving, so that layout and painting have happened.
    // Language and engine are part of the file name, which keeps the runs from overwriting each
    // other's pictures.
    void shot(QWidget *w, const QString &name)
    {
        w->show();
        QCoreApplication::processEvents();
        ClientSession::saveShot(w, QStringLiteral("workflow_%1_%2_%3.png").arg(name, lang(), m_session.engineName()));
    }

    // Position of the column bound to a field, ignoring case, or -1 when the grid has none.
    static int columnOf(TxCustomDataGrid *grid, const char *field)
    {
        for (int i = 0; i < grid->columnCount(); ++i)
            if (grid->Columns(i)->FieldName().compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    // The first row whose flags named in set ("|"-joined) are all set and those in clear all
    // clear; -1 when none.
    static int rowWith(TxCustomDataGrid *grid, const char *set, const char *clear)
    {
        // Flags are looked up by field name in the binding, so the result does not depend on the
        // grid's column order.
        DataBinding *b = grid->binding();
        const auto flag = [b](int row, const QString &name) { return flagTextIsSet(b->text(row, b->fieldIndex(name))); };
        // A null argument becomes an empty list and sets no condition: with set null and clear
        // "Seen|InboxIgnore", the first row with both flags clear is returned.
        const QStringList on = QString::fromLatin1(set).split(u'|', Qt::SkipEmptyParts);
        const QStringList off = QString::fromLatin1(clear).split(u'|', Qt::SkipEmptyParts);
        for (int row = 0; row < b->rowCount(); ++row) {
            bool ok = true;
            for (const QString &n : on)
                ok = ok && flag(row, n);
            for (const QString &n : off)
                ok = ok && !flag(row, n);
            if (ok)
                return row;
        }
        return -1;
    }
    // Whether painting one cell puts a pixel that matches on the picture.
    static bool cellPaints(TxCustomDataGrid *grid, int row, int column, const std::function<bool(QRgb)> &match)
    {
        QImage image(160, grid->rowHeight(row), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&image);
            QStyleOptionViewItem option;
            option.rect = image.rect();
            // A delegate set for the column goes before the grid's general one, as it does when
            // the view paints itself.
            QAbstractItemDelegate *delegate = grid->itemDelegateForColumn(column);
            if (!delegate)
                delegate = grid->itemDelegate();
            // Painting straight through the delegate with a default option keeps selection and
            // focus colours out of the picture.
            delegate->paint(&painter, option, grid->model()->index(row, column));
        }
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (match(image.pixel(x, y)))
                    return true;
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        // Needed before the inbox test, which opens its window by registered name.
        RegisterWorkflowScreens();
        // State 2 assigns to user 2 and names template 20, whose recipient is also user 2. Moving
        // a treatment from state 1 to state 2 is therefore what creates a notification.
        const QStringList sql = {
            "Insert Into workflow (flow_ID, FlowName) Values (1, 'Incoming')",
            "Insert Into workflowStates (flow_ID, StateID, State_ID, StateName) Values (1, 1, 1, 'Received')",
            "Insert Into workflowStates (flow_ID, StateID, State_ID, StateName, Action_AssignToUserIDs, sate_Period_Days, "
            "Action_Notify_ID) Values (1, 2, 2, 'Review', '2', 3, 20)",
            "Insert Into Notification (Notify_ID, Notify_UserIds, Notify_Subject, Notify_Message) "
            "Values (20, '2', 'معاملة للمراجعة', 'وصلتك معاملة جديدة')",
        };
        for (const QString &s : sql)
            QVERIFY(ClientSession::exec(s));
        // Treatments 500 to 509 all start in state 1. The state-change test uses 500 and 501 in
        // the dialog and 502 and 503 without a window; the assignment test uses 504 and 505.
        for (int t = 500; t < 510; ++t)
            QVERIFY(m_session.archiveExec(
                QStringLiteral("Insert Into Doc_TreatmentStore (Treatment_id, Folder_id, Flow_ID, State_ID, "
                               "Treatment_Name) Values (%1, 1, 1, 1, 'T%1')")
                    .arg(t)));
    }

    // Tests look at message 0, so messages from an earlier test must be gone before the next
    // begins.
    void init() { m_session.script.messages.clear(); }
    // Back to English after every row; counters() has no language column and expects English
    // labels.
    void cleanup()
    {
        SetApplicationLanguage(false);
        m_session.dialog = nullptr;
    }
    void cleanupTestCase() { m_session.stop(); }

    // Shared rows for the tests below. Qt Test does not run a slot ending in _data as a test, so
    // this one is only called by the others. Each language has its own treatment, because a
    // treatment moved by the English row would no longer be in state 1 for the Arabic one.
    void language_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<int>("treatment");
        QTest::newRow("English") << false << 500;
        QTest::newRow("Arabic") << true << 501;
    }

    void stateChange_data() { language_data(); }
    void stateChange()
    {
        QFETCH(bool, arabic);
        QFETCH(int, treatment);
        SetApplicationLanguage(arabic);
        const QString cri = QStringLiteral("Treatment_id = %1").arg(treatment);
        TStateChangeEdit f(0, Currency::fromWhole(treatment), 1, 1, true);
        // The dialog is prepared without a modal loop, so the test keeps control and can click the
        // buttons itself.
        f.prepare();
        QCOMPARE(f.cbState->GetData(), QStringLiteral("1")); // starts on the current state
        // The current state again is no change; nothing is written.
        f.btnOk->click();
        // The comparison is exact, so the trailing space of the Arabic text counts.
        QCOMPARE(m_session.script.messages.value(0),
                 arabic ? QStringLiteral("لا يوجد تغيير فى الحالة ") : QStringLiteral("No state change"));
        f.cbState->SetData(QStringLiteral("2"));
        f.xDescription->setPlainText(QStringLiteral("للمراجعة"));
        shot(&f, QStringLiteral("statechange"));
        f.btnOk->click();
        QCOMPARE(f.result(), int(QDialog::Accepted));
        QCOMPARE(value("Doc_TreatmentStore", "State_ID", cri), QStringLiteral("2"));
        QCOMPARE(value("DocumentTransitionHistory", "Description", cri), QStringLiteral("للمراجعة"));
        // User 2 is both the assignee of state 2 and the recipient of its template, yet must get a
        // single inbox row.
        QCOMPARE(DCount_S(QStringLiteral("WorkflowInbox"), cri + QStringLiteral(" and To_User_ID = 2")), 1);

        // The windowless form: false either way; the same destination does nothing.
        const Currency next = Currency::fromWhole(treatment + 2);
        // The result does not tell whether the change was made, so the stored state and the
        // history are read instead. The second call asks for the state already reached, and the
        // history must stay at one row.
        QVERIFY(!State_Change_EditsHidden(0, 1, 1, 2, next, {}, {}, false));
        QCOMPARE(value("Doc_TreatmentStore", "State_ID", QStringLiteral("Treatment_id = %1").arg(treatment + 2)), QStringLiteral("2"));
        QVERIFY(!State_Change_EditsHidden(0, 1, 1, 2, next, {}, {}, false));
        QCOMPARE(DCount_S(QStringLiteral("DocumentTransitionHistory"), QStringLiteral("Treatment_id = %1").arg(treatment + 2)), 1);
    }

    void assignment_data() { language_data(); }
    void assignment()
    {
        QFETCH(bool, arabic);
        QFETCH(int, treatment);
        SetApplicationLanguage(arabic);
        // 504 or 505, clear of the treatments that the state-change test has moved.
        const int t = treatment + 4;
        TDocAssignUserEdit f(0, 0, QStringLiteral("T%1").arg(t), Currency::fromWhole(t));
        f.open();
        f.xName->setText(QStringLiteral("مراجعة"));
        QVERIFY(f.Users->add(2, QStringLiteral("Admin")));
        // The list holds each user id once; adding one again is refused with false and raises no
        // error.
        QVERIFY(!f.Users->add(2, QStringLiteral("Admin")));
        // Five days from today, which must come back as 5 in Assumed_Days.
        f.setDeadline(DaysInc(todayInt(), 5));
        shot(&f, QStringLiteral("assignment"));
        f.btnOk->click();
        QCOMPARE(f.result(), int(QDialog::Accepted));
        QVERIFY(f.assignmentId() > 0);
        const QString cri = QStringLiteral("Assignment_Id = %1").arg(f.assignmentId());
        QCOMPARE(value("Doc_Assignent", "Assigned_to_IDS", cri), QStringLiteral("2"));
        QCOMPARE(value("Doc_Assignent", "Assumed_Days", cri), QStringLiteral("5"));
        // Compared as numbers, so 504 and 504.0000 are equal.
        QCOMPARE(value("Doc_Assignent", "Treatment_id", cri).toDouble(), double(t));

        // A document's assignment: "Ok" writes the row and makes it the document's current one in
        // the same call; "Remove" saves the row alone.
        const int doc = 600 + t;
        QVERIFY(m_session.archiveExec(
            QStringLiteral("Insert Into Doc_Store (Doc_id, Folder_id, Doc_name) Values (%1, 1, 'D%1')").arg(doc)));
        const QString docCri = QStringLiteral("Doc_id = %1").arg(doc);
        TDocAssignUserEdit d(0, doc, QStringLiteral("D%1").arg(doc), Currency());
        d.open();
        QVERIFY(d.Users->add(2, QStringLiteral("Admin")));
        QVERIFY(d.Users->add(1, QStringLiteral("Group")));
        // Removal works on the grid's current row, so the second user is selected first.
        d.Users->Grid->setCurrentCell(1, 0);
        // Answers yes to a confirmation, since nobody is there to click.
        m_session.script.answerYes = true;
        d.btnRemove->click();
        QVERIFY(d.assignmentId() > 0);
        QCOMPARE(value("Doc_Store", "Current_Assignment_Id", docCri), QStringLiteral("0"));
        d.btnOk->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(value("Doc_Store", "Current_Assignment_Id", docCri), QString::number(d.assignmentId()));
        QCOMPARE(value("Doc_Assignent", "Doc_ID", QStringLiteral("Assignment_Id = %1").arg(d.assignmentId())), QString::number(doc));

        // Leaves the refusal below as message 0, whatever the two dialogs above reported.
        m_session.script.messages.clear();
        // The state's user list: repeated ids shown once, a second add refused.
        TStateAssignUserEdit list(QStringLiteral("2,2"));
        QCOMPARE(list.Users->ids(), QStringLiteral("2"));
        // Run under HandleErrors so that an error raised by the second add ends up among the
        // script's messages and does not escape from the test.
        HandleErrors([&] { list.addUser(2, QStringLiteral("Admin")); });
        QCOMPARE(m_session.script.messages.value(0),
                 arabic ? QStringLiteral("المستخدم مضاف بالفعل  ") : QStringLiteral("User Already Exist"));
        shot(&list, QStringLiteral("userlist"));
    }

    void templates_data() { language_data(); }
    void templates()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        // Id 0 starts a new template.
        TNotificationEdit f(0);
        f.open();
        f.btnOk->click();
        QCOMPARE(m_session.script.messages.value(0),
                 arabic ? QStringLiteral("من فضلك اكتب موضوع التنبيه ") : QStringLiteral("Please write subject"));
        // An empty subject must keep the dialog from being accepted, so the same window can be
        // filled in and used further.
        QVERIFY(f.result() != QDialog::Accepted);
        f.xSubject->setText(QStringLiteral("تنبيه"));
        f.xBody->setPlainText(QStringLiteral("نص التنبيه"));
        HandleErrors([&] { f.addUser(2, QStringLiteral("Admin")); });
        // The fixture already holds template 20, so a higher id shows that a new row was made, and
        // that it was made before Ok is pressed.
        QVERIFY(f.notifyId() > 20);
        // Adding a recipient saved the template at once.
        QCOMPARE(value("Notification", "Notify_UserIds", QStringLiteral("Notify_ID = %1").arg(f.notifyId())), QStringLiteral("2"));
        shot(&f, QStringLiteral("template"));
        f.btnOk->click();
        QCOMPARE(f.result(), int(QDialog::Accepted));
    }

    void inbox_data() { language_data(); }
    void inbox()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        QVERIFY(WorkflowCalls::AddInbox(20, 2) > 0);
        // Puts a department on every inbox row, those from the state changes included; the
        // department name checked at the end depends on it.
        QVERIFY(m_session.archiveExec(QStringLiteral("Update WorkflowInbox Set Dept_id = 1")));
        // Replaces the Arabic text with a purely left-to-right one, so that its place in the
        // Arabic view can only come from the interface's direction.
        QVERIFY(m_session.archiveExec(QStringLiteral("Update Notification Set Notify_Message = 'Meeting moved to 10:30' "
                                                     "Where Notify_ID = 20")));
        QVERIFY(ExecProc(QStringLiteral("Notification_Views")));
        TNotificationView *w = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *v = qobject_cast<TNotificationView *>(top))
                w = v;
        QVERIFY(w);
        // Closed also when a check fails, so the next row opens a fresh window.
        const std::unique_ptr<QWidget, void (*)(QWidget *)> closer(w, [](QWidget *v) { v->close(); });
        // Counted afresh in each language row, because the English row leaves read and ignored
        // messages behind. User 2 is the one the session works as.
        const int unseen = DCount_S(QStringLiteral("WorkflowInbox"),
                                    QStringLiteral("Treatment_id = 0 and Seen = 0 and InboxIgnore = 0 and To_User_ID = 2"));
        QCOMPARE(w->General.db->recordCount(), unseen);
        // Brings the general page to the front, so that it is laid out before its picture and the
        // message's are taken.
        w->Pages->setCurrentIndex(1);
        shot(w, QStringLiteral("inbox"));
        // The message reads in the interface's direction, whatever its words: an English one
        // stands at the right of the Arabic view.
        QPlainTextEdit *body = w->General.body;
        // The message box follows the current record, so the row of template 20 is made current
        // first.
        QVERIFY(w->General.db->locate(QStringLiteral("Action_Notify_ID"), 20));
        QCOMPARE(body->toPlainText(), QStringLiteral("Meeting moved to 10:30"));
        // As painted: the ink wholly in the right half of the Arabic view, the left of the English.
        const QImage shown = body->viewport()->grab().toImage();
        // Starting values that any dark pixel replaces. With no ink at all, right stays -1 and the
        // next check fails before the sides are compared.
        int left = shown.width(), right = -1;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (qGray(shown.pixel(x, y)) < 128) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                }
        QVERIFY(right >= 0);
        // The whole text must lie on one side: in Arabic its leftmost dark pixel is past the
        // middle, in English its rightmost is before it.
        QVERIFY2(arabic ? left > shown.width() / 2 : right < shown.width() / 2,
                 qPrintable(QStringLiteral("ink from %1 to %2 of %3").arg(left).arg(right).arg(shown.width())));
        // The date reads dd-mm-yyyy; Read and Ignore are check marks on both pages.
        Tx11dbGrid *g = w->General.grid;
        const QString date = g->cellText(0, columnOf(g, "Datestr"));
        QCOMPARE(date, DateToString(w->General.db->fieldByName(u"IssueDate")->asInteger()));
        // The comparison above would follow any change in DateToString; the pattern fixes the form
        // itself, with two-digit days and months.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{2}-\\d{2}-\\d{4}$")).match(date).hasMatch(), qPrintable(date));
        // A check mark is drawn by a delegate set on the column. The flag's name is passed as the
        // message, so a failure tells which one it was.
        for (TNotificationView::Page *page : {&w->Treat, &w->General})
            for (const char *flag : {"Seen", "InboxIgnore"})
                QVERIFY2(page->grid->itemDelegateForColumn(columnOf(page->grid, flag)), flag);
        // A row marked read leaves the list, and shows again with "Show All".
        w->General.btnRead->click();
        QCOMPARE(w->General.db->recordCount(), unseen - 1);
        w->General.showAll->setChecked(true);
        // At least as many, since messages read or ignored in an earlier language row are listed
        // too.
        QVERIFY(w->General.db->recordCount() >= unseen);
        // There it is written in green; an ignored row in red; others keep the grid's colour.
        const int nameColumn = columnOf(g, "From_User_name");
        const int read = rowWith(g, "Seen", "InboxIgnore");
        QVERIFY(read >= 0);
        QCOMPARE(TNotificationView::rowTextColor(w->General, read), QColor(0, 128, 0));
        // The limits leave room for smoothed text edges. Pure (0,128,0) passes with 128 above 90,
        // while the white background fails because its red is not below 60.
        QVERIFY(cellPaints(g, read, nameColumn, [](QRgb c) { return qGreen(c) > 90 && qRed(c) < 60 && qBlue(c) < 60; }));
        w->General.btnIgnore->click();
        // Seen is left open because the ignored row may also have been read; red is expected in
        // both cases.
        const int ignored = rowWith(g, "InboxIgnore", nullptr);
        QVERIFY(ignored >= 0);
        QCOMPARE(TNotificationView::rowTextColor(w->General, ignored), QColor(255, 0, 0));
        QVERIFY(cellPaints(g, ignored, nameColumn, [](QRgb c) { return qRed(c) > 180 && qGreen(c) < 60 && qBlue(c) < 60; }));
        // There may be no untouched row left, and then this check is skipped. An invalid colour
        // means the row has none of its own.
        const int plain = rowWith(g, nullptr, "Seen|InboxIgnore");
        if (plain >= 0)
            QVERIFY(!TNotificationView::rowTextColor(w->General, plain).isValid());
        shot(w, QStringLiteral("inbox-showall"));
        // The treatments page holds the state changes' notifications; the sending department is
        // named in the interface's language, whole.
        QVERIFY(w->Treat.db->recordCount() >= 1);
        Tx11dbGrid *t = w->Treat.grid;
        const int dept = columnOf(t, "deptname");
        const QString deptName = t->cellText(0, dept);
        QCOMPARE(deptName, arabic ? QStringLiteral("الإدارة العامة") : QStringLiteral("General administration"));
        // The column must be at least 8 pixels wider than the name in the grid's own font,
        // otherwise the text could be cut.
        QVERIFY2(t->columnWidth(dept) >= t->fontMetrics().horizontalAdvance(deptName) + 8,
                 qPrintable(QStringLiteral("%1 wide for %2").arg(t->columnWidth(dept)).arg(t->fontMetrics().horizontalAdvance(deptName))));
    }

    void counters()
    {
        TClientMainForm main;
        // Stopped so that the counters change only when the test calls UpdateNotification.
        main.Timer->stop();
        // Two documents assigned to the user, each with its current version: one in a folder
        // with rights rows, one in a folder without any. The counter counts the one the
        // assigned-documents list shows.
        const int before = readWorkflowCounters().assignedDocs;
        const int withRights = docAdmin->FolderAdd(1, QStringLiteral("Open"), QString(), 0);
        QVERIFY(withRights > 1);
        // Inserted directly, without FolderAdd, so the folder gets no rights rows.
        QVERIFY(m_session.archiveExec(QStringLiteral("Insert Into Folders (Folder_id, Parent_id, Caption) Values (77, 1, 'Closed')")));
        // The document number also serves as the assignment id, which ties the four rows together:
        // 701 is assignment 701 in the new folder, 702 is assignment 702 in folder 77.
        for (const auto &[doc, folder] : {std::pair {701, withRights}, std::pair {702, 77}}) {
            const QStringList sql = {
                QStringLiteral("Insert Into Doc_Assignent (Assignment_Id, Doc_ID, Folder_id, Assigned_to_IDS, Completed) "
                               "Values (%1, %1, %2, '2', 0)"),
                QStringLiteral("Insert Into Doc_Assignent_Users (Assignment_Id, User_id) Values (%1, 2)"),
                QStringLiteral("Insert Into Doc_Store (Doc_id, Folder_id, Doc_name, Doc_ver, Current_Assignment_Id) "
                               "Values (%1, %2, 'D%1', 1, %1)"),
                QStringLiteral("Insert Into Doc_Ver (Folder_ID, Doc_id, Doc_ver, User_id) Values (%2, %1, 1, 2)"),
            };
            // The first arg fills every %1 with the document, the second fills %2 with the folder.
            // The users statement has no %2, so the folder leaves it unchanged.
            for (const QString &s : sql)
                QVERIFY(m_session.archiveExec(s.arg(doc).arg(folder)));
        }
        // Two documents were added but the count rises by one, as the folder without rights rows
        // is left out.
        QCOMPARE(readWorkflowCounters().assignedDocs, before + 1);
        const WorkflowCounters c = readWorkflowCounters();
        // Counts unread, not ignored messages of user 2 that have no treatment, or have a
        // treatment but no document.
        QCOMPARE(c.notifications, DCount_S(QStringLiteral("WorkflowInbox"),
                                           QStringLiteral("((Treatment_ID =0) or ((treatment_ID>0)and(Doc_ID=0)) ) and "
                                                          "(InboxIgnore=0)and(Seen=0)and(To_User_ID = 2)")));
        // Relies on messages left by the earlier tests, and keeps the label check below from
        // passing on a mere zero.
        QVERIFY(c.notifications > 0);
        UpdateNotification();
        QCOMPARE(main.btnNotification->text(), QStringLiteral("Notifications(%1)").arg(c.notifications));
        QCOMPARE(main.btnAssignedtoMe->text(), QStringLiteral("Assigned to me(%1)").arg(c.assignedDocs));
        shot(main.ToolBar, QStringLiteral("counters"));
    }
};

CLIENT_SESSION_TEST_MAIN(TestWorkflowScreens)
#include "tst_workflowscreens.moc"
