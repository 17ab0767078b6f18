// Widget tests of the workflow designer's windows against the real server, in both languages:
// a new condition stores its header before its first row and hands its id back; an empty one
// is refused and stays open; a field used twice is refused by the key; rows applied before a
// cancel stay; the state-property list likewise; the workflow window stores a workflow with
// its class and states (numbered per workflow), a state twice is refused and the window stays open.
#include "client/clientsession.h"
#include "core/language.h"
#include "data/dataset.h"
#include "data/field.h"
#include "archive/pickers.h"
#include "core/errors.h"
#include "core/registries.h"
#include "ui/dbaware/tx11dbcontrols.h"
#include "ui/formroutines.h"
#include "ui/tx11pagecontrol.h"
#include "workflow/filteredit.h"
#include "workflow/lookuptables.h"
#include "workflow/mainsetup.h"
#include "workflow/workflowedit.h"

#include <QLabel>
#include <QApplication>
#include <QPushButton>
#include <QTabWidget>

// Drives the designer windows and the main setup window the way a user would, by clicking their
// buttons and setting their fields, then reads the stored rows back. The editors are modal, so a
// test first puts a callback in m_session.dialog and then makes the call that opens the window;
// the callback works in the window and closes it before that call returns. One session and its
// database serve the whole run, and Qt Test runs the slots in declaration order. Later tests use
// earlier rows: setupWindow looks for the workflow that workflowWindow stored, and the rows
// inserted in initTestCase are used throughout.
class TestDesigner : public QObject
{
    Q_OBJECT
public:
    explicit TestDesigner(ServerHarness::Engine engine) : m_session(engine) {}

private:
    ClientSession m_session;

    static int count(const QString &table, const QString &criteria) { return DCount_S(table, criteria); }
    // Names the language in force at the moment of the call, so screenshots taken after
    // SetApplicationLanguage(true) get "ar" in their names and the two data rows do not overwrite
    // each other's files.
    static QString lang() { return isRightToLeft() ? QStringLiteral("ar") : QStringLiteral("en"); }

private slots:
    // A check that fails here keeps Qt Test from running the tests below, which could do nothing
    // without the session and these rows.
    void initTestCase()
    {
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        RegisterWorkflowDesignerScreens();
        RegisterLookupTableScreens();
        RegisterMainSetupScreens();
        // The ids are fixed because the tests name them directly: fields 901 and 902, class 905,
        // states 301 and 302. Changing a number or a name here means changing the expectations
        // below.
        for (const char *sql : {"Insert Into CustomFields (Field_id, Field_name, Data_type) Values (901, 'Amount', 1)",
                                "Insert Into CustomFields (Field_id, Field_name, Data_type) Values (902, 'Region', 0)",
                                "Insert Into Classes (Class_id, Class_name) Values (905, 'Letters')",
                                "Insert Into States (state_ID, State_name) Values (301, 'Received')",
                                "Insert Into States (state_ID, State_name) Values (302, 'Archived')"})
            QVERIFY(ClientSession::exec(QLatin1String(sql)));
    }

    // Runs before each data row, not just once per test. The message list must start empty because
    // the tests compare it whole or by size, and CanAssign is put back because stateProperties
    // turns it off.
    void init()
    {
        m_session.script.messages.clear();
        secUser.secFolder.CanAssign = true;
    }

    // Runs after a failed test too. The callbacks capture locals of the test function by
    // reference, so none may stay installed once that function has returned. The return to English
    // also matters to the tests that compare English message texts without choosing a language.
    void cleanup()
    {
        SetApplicationLanguage(false);
        m_session.dialog = nullptr;
    }

    void cleanupTestCase() { m_session.stop(); }

    // The language rows are shared: workflowWindow_data and setupWindow_data call this function,
    // so a row added here runs in those tests as well.
    void newCondition_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("English") << false;
        QTest::newRow("Arabic") << true;
    }
    // Filter_Edits takes the id by reference: 0 asks for a new condition, and an accepted window
    // leaves the stored header's id in it. The test opens the window twice, first to create the
    // condition and then to edit it by that id.
    void newCondition()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        int headerId = 0;
        // A QVERIFY or QCOMPARE that fails in a callback returns from the callback alone; the test
        // function goes on after the opening call.
        m_session.dialog = [&](QDialog *d) {
            auto *f = qobject_cast<TFilterEdit *>(d);
            QVERIFY(f);
            QVERIFY(f->DBHead->isEmpty());
            // isVisibleTo asks whether the bar would show once the window does, so the answer does
            // not depend on the window being on screen yet.
            QVERIFY(f->BottomBar->isVisibleTo(f));
            // The first row stores a header first, so the row carries its id.
            f->rowButtons.add->click();
            // Kept outside the callback to compare with the id that Filter_Edits hands back after
            // the window has closed.
            headerId = f->filterId();
            QVERIFY(headerId > 0);
            // Counted on the server before OK is clicked, which proves that adding the row stored
            // the header at once.
            QCOMPARE(count(QStringLiteral("Filter_condition"), QStringLiteral("Filter_ID = %1").arg(headerId)), 1);
            QCOMPARE(f->DBRows->fieldByName(u"Filter_ID")->asInteger(), headerId);
            f->DBRows->fieldByName(u"Property_ID")->setValue(901);
            f->DBRows->fieldByName(u"Filter_Operator")->setValue(QStringLiteral(">="));
            f->DBRows->fieldByName(u"Filter_Value")->setValue(QStringLiteral("100"));
            // Property is filled from Property_ID: 901 gives "Amount", the name inserted in
            // initTestCase.
            QCOMPARE(f->DBRows->fieldByName(u"Property")->asString(), QStringLiteral("Amount"));
            ClientSession::saveShot(f, QStringLiteral("designer-condition-%1-%2.png").arg(lang(), m_session.engineName()));
            f->btnOk->click(); // posts the pending row
        };
        int id = 0;
        QVERIFY(Filter_Edits(id));
        QCOMPARE(id, headerId);
        QCOMPARE(m_session.script.messages, QStringList());
        QCOMPARE(DLookup_S(QStringLiteral("Filter_condition_Properties"), QStringLiteral("Filter_Value"),
                           QStringLiteral("Filter_ID = %1 and Property_ID = 901").arg(id)).toString(),
                 QStringLiteral("100"));

        // Reopened, it shows its rows; a second row naming the same field is refused.
        m_session.dialog = [&](QDialog *d) {
            auto *f = static_cast<TFilterEdit *>(d);
            QCOMPARE(f->filterId(), id);
            QCOMPARE(f->DBRows->recordCount(), 1);
            // The condition already has a row for 901, so this second one gives the same Filter_ID
            // and Property_ID pair. Saving it brings one message, the first of this test, and
            // Cancel then drops the row.
            f->rowButtons.add->click();
            f->DBRows->fieldByName(u"Property_ID")->setValue(901);
            f->DBRows->fieldByName(u"Filter_Operator")->setValue(QStringLiteral("="));
            f->rowButtons.save->click();
            QCOMPARE(m_session.script.messages.size(), 1);
            f->btnCancel->click();
        };
        // The call gets a copy because the callback compares the window's id with the captured id,
        // which must not change while the window is open.
        int kept = id;
        QVERIFY(!Filter_Edits(kept));
        QCOMPARE(kept, id);
        QCOMPARE(count(QStringLiteral("Filter_condition_Properties"), QStringLiteral("Filter_ID = %1").arg(id)), 1);
    }

    void emptyConditionRefused()
    {
        int headerId = 0;
        m_session.dialog = [&](QDialog *d) {
            auto *f = static_cast<TFilterEdit *>(d);
            // Stores a header by its own button, with no row under it. That is the state in which
            // OK must refuse.
            f->headButtons.add->click();
            f->DBHead->fieldByName(u"Filter_Name")->setValue(QStringLiteral("No rows"));
            f->btnOk->click();
            QVERIFY(f->isVisible() || !f->result()); // still open
            QCOMPARE(m_session.script.messages, QStringList(QStringLiteral("Filter is empty")));
            // The caller's id stays 0 after a cancel, so this is the one way the test can find the
            // stored header again.
            headerId = f->filterId();
            f->btnCancel->click();
        };
        int id = 0;
        QVERIFY(!Filter_Edits(id));
        QCOMPARE(id, 0);
        // What was applied before the cancel stays stored.
        QCOMPARE(count(QStringLiteral("Filter_condition"), QStringLiteral("Filter_ID = %1").arg(headerId)), 1);
    }

    // Picks the row whose first column holds id in a picker's grid, then closes it with Ok.
    static void pick(QDialog *d, int id)
    {
        // Serves the class picker and the state picker alike: the key column is taken as the first
        // field of whichever table the picker shows, so no column name is needed.
        auto *p = qobject_cast<TPickerDialog *>(d);
        QVERIFY(p);
        QVERIFY(p->DB->locate(p->DB->field(0)->fieldName(), id));
        p->btnOk->click();
    }

    // ExecProc reports success but returns no window, so the window is searched for among the
    // application's widgets. Gives null when the call is refused or no such window exists. With
    // two of them alive the first one found would be returned, so a test must see its window gone
    // before the next one is opened.
    static TWorkFlowEdit *openWorkflowWindow()
    {
        if (!ExecProc(QStringLiteral("WorkFlowEdit")))
            return nullptr;
        for (QWidget *w : QApplication::allWidgets())
            if (auto *f = qobject_cast<TWorkFlowEdit *>(w))
                return f;
        return nullptr;
    }

    void workflowWindow_data() { newCondition_data(); }
    // Each language row adds a workflow of its own, so "Incoming mail" is stored twice by the end
    // of the run, both times with class 905. The checks therefore go by the flow id and not by the
    // name.
    void workflowWindow()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        TWorkFlowEdit *w = openWorkflowWindow();
        QVERIFY(w);
        // Polls, since the table may become active after the window has been opened.
        QTRY_VERIFY(w->DBFlow->active());
        w->btnAdd->click();
        const int flow = w->flowId();
        QVERIFY(flow > 0);
        w->DBFlow->fieldByName(u"FlowName")->setValue(QStringLiteral("Incoming mail"));
        // Must be set before the click: btnClass opens the picker modally, and the click returns
        // when the picker has been answered.
        m_session.dialog = [](QDialog *d) { pick(d, 905); };
        w->btnClass->click();
        QCOMPARE(w->lblClass->text(), QStringLiteral("Letters"));
        w->btnSave->click();
        QCOMPARE(m_session.script.messages, QStringList());
        QCOMPARE(DLookup_S(QStringLiteral("workflow"), QStringLiteral("Use_In_Class_Id"),
                           QStringLiteral("flow_ID = %1").arg(flow)).toInt(),
                 905);

        // A state with a precondition: the state window, its state picker and the condition window.
        int filter = 0;
        QRect periodBox, periodText;
        int periodTextWants = 0;
        // One callback answers three kinds of window and is entered again while it is still
        // running: the state window's btnState opens the picker (last branch), and its btnPre
        // opens the condition window (middle branch). Each inner window closes before the next
        // line of the first branch runs.
        m_session.dialog = [&](QDialog *d) {
            if (auto *s = qobject_cast<TFlowStateList *>(d)) {
                QCOMPARE(s->Pages->currentIndex(), 0);
                s->btnAdd->click();
                s->btnState->click(); // the state picker below
                QCOMPARE(s->lblState->text(), QStringLiteral("Received"));
                s->DB->fieldByName(u"AllowPrecondition")->setValue(true);
                s->btnPre->click(); // the condition window below
                s->Pages->setCurrentIndex(2);
                // Lets the page just selected be laid out before its geometry is read.
                QCoreApplication::processEvents();
                // The state period box leaves its label whole, in either direction (checked
                // after the dialog closes, so a failure cannot leave it open).
                const QLabel *periodLabel = nullptr;
                // The label is found by its text in the current language. If none matches, the
                // rectangles stay empty and the check after the dialog fails.
                for (const QLabel *l : s->edtPeriod->parentWidget()->findChildren<QLabel *>())
                    if (l->text().contains(arabic ? QStringLiteral("مدة الحالة") : QStringLiteral("State period")))
                        periodLabel = l;
                if (periodLabel) {
                    // Both rectangles are mapped to the state window, so they can be compared
                    // whatever parents the two widgets have.
                    periodBox = QRect(s->edtPeriod->mapTo(s, QPoint(0, 0)), s->edtPeriod->size());
                    periodText = QRect(periodLabel->mapTo(s, QPoint(0, 0)), periodLabel->size());
                    periodTextWants = periodLabel->sizeHint().width();
                }
                ClientSession::saveShot(s, QStringLiteral("designer-state-%1-%2.png").arg(lang(), m_session.engineName()));
                s->btnOk->click();
            } else if (auto *f = qobject_cast<TFilterEdit *>(d)) {
                f->rowButtons.add->click();
                // Remembered to check that the state row points at this very condition.
                filter = f->filterId();
                f->DBRows->fieldByName(u"Property_ID")->setValue(902);
                f->DBRows->fieldByName(u"Filter_Operator")->setValue(QStringLiteral("="));
                f->DBRows->fieldByName(u"Filter_Value")->setValue(QStringLiteral("North"));
                f->btnOk->click();
            } else {
                pick(d, 301);
            }
        };
        w->btnStateAdd->click();
        QCOMPARE(m_session.script.messages, QStringList());
        // Needed before the overlap check, which a missing label would pass: an empty rectangle
        // intersects nothing, and its width 0 is not less than the wanted width 0.
        QVERIFY(periodText.isValid());
        QVERIFY2(!periodBox.intersects(periodText) && periodText.width() >= periodTextWants,
                 qPrintable(QStringLiteral("box %1,%2 %3x%4, label %5,%6 %7x%8 (wants %9)")
                                .arg(periodBox.x()).arg(periodBox.y()).arg(periodBox.width()).arg(periodBox.height())
                                .arg(periodText.x()).arg(periodText.y()).arg(periodText.width()).arg(periodText.height())
                                .arg(periodTextWants)));
        QCOMPARE(w->DBStates->recordCount(), 1);
        // Two columns with similar names: StateID holds the picked state, 301, while State_ID is
        // the state's number within its workflow, 1 for the first one.
        const QString where = QStringLiteral("flow_ID = %1 and StateID = 301").arg(flow);
        QCOMPARE(DLookup_S(QStringLiteral("workflowStates"), QStringLiteral("StateName"), where).toString(),
                 QStringLiteral("Received"));
        QCOMPARE(DLookup_S(QStringLiteral("workflowStates"), QStringLiteral("State_ID"), where).toInt(), 1);
        QCOMPARE(DLookup_S(QStringLiteral("workflowStates"), QStringLiteral("Percondition_ID"), where).toInt(), filter);
        ClientSession::saveShot(w, QStringLiteral("designer-workflow-%1-%2.png").arg(lang(), m_session.engineName()));

        // The same state twice in one workflow is refused by the key; the window stays open.
        bool stayedOpen = false;
        m_session.dialog = [&](QDialog *d) {
            if (auto *s = qobject_cast<TFlowStateList *>(d)) {
                s->btnAdd->click();
                s->btnState->click();
                s->btnOk->click();
                // Read between OK and Cancel: an accepted window would already have Accepted as
                // its result. The flag starts false, so the test also fails if the window never
                // opens.
                stayedOpen = s->result() != QDialog::Accepted;
                QCOMPARE(m_session.script.messages.size(), 1);
                s->btnCancel->click();
            } else {
                pick(d, 301);
            }
        };
        w->btnStateAdd->click();
        QVERIFY(stayedOpen);
        QCOMPARE(DCount_S(QStringLiteral("workflowStates"), QStringLiteral("flow_ID = %1").arg(flow)), 1);
        m_session.script.messages.clear();

        // Unticking "Send notification" keeps the chosen template.
        QVERIFY(ClientSession::exec(QStringLiteral("Update workflowStates Set Action_SendNotify = 1, Action_Notify_ID = 4 Where %1").arg(where)));
        // The row was changed by SQL while the workflow window was open, so the ticked box also
        // shows that the state window works from the stored values.
        m_session.dialog = [&](QDialog *d) {
            auto *s = qobject_cast<TFlowStateList *>(d);
            QVERIFY(s);
            QVERIFY(s->chkNotify->checked());
            s->chkNotify->Click();
            s->btnOk->click();
        };
        w->btnStateEdit->click();
        QCOMPARE(DLookup_S(QStringLiteral("workflowStates"), QStringLiteral("Action_SendNotify"), where).toInt(), 0);
        QCOMPARE(DLookup_S(QStringLiteral("workflowStates"), QStringLiteral("Action_Notify_ID"), where).toInt(), 4);

        w->btnStateDelete->click();
        QCOMPARE(DCount_S(QStringLiteral("workflowStates"), QStringLiteral("flow_ID = %1").arg(flow)), 0);
        w->close();
        // Waits until the form is gone, so that the next language row cannot pick up this window
        // in openWorkflowWindow.
        QTRY_VERIFY(!FormLoaded(QStringLiteral("WorkFlowEdit")));
    }

    void stateNumbersPerWorkflow()
    {
        // Two workflows each number their states from 1.
        for (int flow : {811, 812})
            QVERIFY(ClientSession::exec(QStringLiteral("Insert Into workflow (flow_ID, FlowName) Values (%1, 'W%1')").arg(flow)));
        m_session.dialog = [](QDialog *d) {
            if (auto *s = qobject_cast<TFlowStateList *>(d)) {
                s->btnAdd->click();
                s->btnState->click();
                s->btnOk->click();
            } else {
                pick(d, 302);
            }
        };
        // The same picked state, 302, goes into both workflows: the key refuses a repeat within
        // one workflow, not across two.
        QVERIFY(Flow_State_ListEdits(811, 0));
        QVERIFY(Flow_State_ListEdits(812, 0));
        for (int flow : {811, 812})
            QCOMPARE(DLookup_S(QStringLiteral("workflowStates"), QStringLiteral("State_ID"),
                               QStringLiteral("flow_ID = %1 and StateID = 302").arg(flow)).toInt(),
                     1);
        // Without the state window's right nothing opens.
        TzSecUsersFormPreviliges closed;
        closed.ScreenKey = QStringLiteral("Flow_State_List");
        // The closed entry goes ahead of the full list, which also covers this screen; the test
        // relies on the earlier entry deciding.
        setScreenSec(QList<TzSecUsersFormPreviliges>{closed} + allScreenRights(true));
        m_session.dialog = [](QDialog *) { QFAIL("no window may open"); };
        QVERIFY_THROWS_EXCEPTION(EAbort, Flow_State_ListEdits(811, 0));
        // cleanup does not touch the screen rights, so the test puts them back itself.
        setScreenSec(allScreenRights(true));
    }

    // Finds the window as openWorkflowWindow does. The null result matters here:
    // setupPagesFollowRights takes it as proof that the window was refused.
    static TMainSetup *openSetup()
    {
        if (!ExecProc(QStringLiteral("ShowMainSetup")))
            return nullptr;
        for (QWidget *w : QApplication::allWidgets())
            if (auto *f = qobject_cast<TMainSetup *>(w))
                return f;
        return nullptr;
    }

    // Sets the key alone; the rights keep their default values, which the tests use as no right on
    // that screen.
    static TzSecUsersFormPreviliges closedScreen(const char *key)
    {
        TzSecUsersFormPreviliges r;
        r.ScreenKey = QLatin1String(key);
        return r;
    }

    void setupWindow_data() { newCondition_data(); }
    // Depends on workflowWindow having run first, because it looks for "Incoming mail" and its
    // class. Running this test alone finds no such workflow.
    void setupWindow()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        TMainSetup *w = openSetup();
        QVERIFY(w);
        const QStringList keys = {"Setup_Value_List", "Setup_Properities_form", "Setup_Classes", "Migrate_Form",
                                  "State_Edit", "WorkFlow_Edit", "Treat_type", "Treat_Entity", "Treat_priority_level",
                                  "Treat_File_OF_Saved", "Treat_Source_type", "Treat_Direction", "Treat_Relationships"};
        for (const QString &k : keys)
            QTRY_VERIFY2(w->pageOf(k)->tabVisible(), qPrintable(k));
        QCOMPARE(w->Setup->tabText(0).trimmed(), arabic ? QStringLiteral("القوائم قائمة مخصصة") : QStringLiteral("Value Lists"));
        // A treatment page takes its caption from the editor it hosts.
        QCOMPARE(w->pageOf(QStringLiteral("Treat_Direction"))->captionE(), QStringLiteral("Treatment Direction"));
        auto *flows = w->pageOf(QStringLiteral("WorkFlow_Edit"))->findChild<TWorkFlowEdit *>();
        QVERIFY(flows);
        // Moving to the record must also refresh the class label, which is checked next; either of
        // the two stored workflows gives "Letters".
        QVERIFY(flows->DBFlow->locate(QStringLiteral("FlowName"), QStringLiteral("Incoming mail")));
        QCOMPARE(flows->lblClass->text(), QStringLiteral("Letters"));
        w->Setup->setCurrentWidget(w->pageOf(QStringLiteral("WorkFlow_Edit")));
        ClientSession::saveShot(w, QStringLiteral("setup-%1-%2.png").arg(lang(), m_session.engineName()));
        w->btnExit->click();
        QTRY_VERIFY2(!FormLoaded(QStringLiteral("MainSetup")), qPrintable(m_session.script.messages.join(u'|')));
        QCOMPARE(m_session.script.messages, QStringList());
    }

    void setupPagesFollowRights()
    {
        setScreenSec(QList<TzSecUsersFormPreviliges>{closedScreen("Setup_Value_List"), closedScreen("WorkFlow_Edit"), closedScreen("Treat_Entity")} + allScreenRights(true));
        TMainSetup *w = openSetup();
        QVERIFY(w);
        // Waits for a permitted page first. The closed pages are checked after it, so that they do
        // not pass merely because no page has been shown yet.
        QTRY_VERIFY(w->pageOf(QStringLiteral("Setup_Properities_form"))->tabVisible());
        QVERIFY(!w->pageOf(QStringLiteral("Setup_Value_List"))->tabVisible());
        QVERIFY(!w->pageOf(QStringLiteral("WorkFlow_Edit"))->tabVisible());
        QVERIFY(!w->pageOf(QStringLiteral("Treat_Entity"))->tabVisible());
        QVERIFY(w->pageOf(QStringLiteral("Treat_type"))->tabVisible());
        w->close();
        QTRY_VERIFY(!FormLoaded(QStringLiteral("MainSetup")));

        QCOMPARE(m_session.script.messages, QStringList());

        // No right on any page: the window does not open (no empty frame); the refusal names the
        // pages, one of which would open it.
        QList<TzSecUsersFormPreviliges> none;
        // Has to name every page of the window, the same thirteen keys as in setupWindow: a page
        // left out would keep its right and the window would open.
        for (const char *k : {"Setup_Value_List", "Setup_Properities_form", "Setup_Classes", "Migrate_Form", "State_Edit",
                              "WorkFlow_Edit",
                              "Treat_type", "Treat_Entity", "Treat_priority_level", "Treat_File_OF_Saved",
                              "Treat_Source_type", "Treat_Direction", "Treat_Relationships"})
            none << closedScreen(k);
        setScreenSec(none + allScreenRights(true));
        QVERIFY(!openSetup());
        setScreenSec(allScreenRights(true));
        QCOMPARE(m_session.script.messages.size(), 1);
        // Compares the beginning only, since the names of the screens follow it.
        QVERIFY2(m_session.script.messages.first().startsWith(
                     QStringLiteral("You do not have permission to do this task\nMissing right: Open on one of the screens ")),
                 qPrintable(m_session.script.messages.first()));
    }

    // State_PropertyEdits takes the workflow and then the state, here 7 and 3, and returns true
    // when the window was accepted.
    void stateProperties()
    {
        m_session.dialog = [&](QDialog *d) {
            auto *f = qobject_cast<TStatePropertyEdit *>(d);
            QVERIFY(f);
            // The list is still empty, so this OK is refused and the window stays open. The same
            // callback then adds a row and clicks OK again, which is the click that closes it.
            f->btnOk->click();
            QCOMPARE(m_session.script.messages, QStringList(QStringLiteral("Filter is empty")));
            f->rowButtons.add->click();
            f->DBRows->fieldByName(u"Property_ID")->setValue(902);
            QCOMPARE(f->DBRows->fieldByName(u"Property")->asString(), QStringLiteral("Region"));
            f->btnOk->click();
        };
        QVERIFY(State_PropertyEdits(7, 3));
        QCOMPARE(count(QStringLiteral("workflowStates_Properties"),
                       QStringLiteral("flow_ID = 7 and StateID = 3 and Property_ID = 902")),
                 1);

        // Without the assign right there is no OK bar.
        secUser.secFolder.CanAssign = false;
        m_session.dialog = [&](QDialog *d) {
            auto *f = static_cast<TStatePropertyEdit *>(d);
            QVERIFY(!f->BottomBar->isVisibleTo(f));
            QCOMPARE(f->DBRows->recordCount(), 1);
            // With the button bar hidden the window is closed directly; the rejection makes the
            // call return false.
            d->reject();
        };
        QVERIFY(!State_PropertyEdits(7, 3));
    }
};

CLIENT_SESSION_TEST_MAIN(TestDesigner)
#include "tst_designer.moc"
