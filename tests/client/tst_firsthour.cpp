// The user guide's first hour (docs/user/en.md and ar.md), in the client built as the program
// builds it against the real server program on a new archive, in English and in Arabic: the
// administrator makes a department, a group ("Add Main"), a clerk with some screens and some
// rights, a folder ticked for him and a workflow in Main Setup, closed by its Exit; the clerk
// logs in by Switch user, meets only what he was given, adds a document, checks it out and in,
// puts it into the workflow from its properties, assigns it to himself, changes its state, finds
// it under "Assigned to me", reads and prints its history, makes three treatments (Codes 1 to 3)
// and prints the history of the last, closes Main Setup by Exit and logs out. Every step goes
// through the screens' own menus, buttons and dialogs.
#include "admin/deptree.h"
#include "admin/groupdetails.h"
#include "admin/groupsec.h"
#include "admin/userdetails.h"
#include "archive/docadd.h"
#include "archive/docadminform.h"
#include "archive/doccopy.h"
#include "archive/dochistory.h"
#include "archive/docproperties.h"
#include "archive/folderedit.h"
#include "archive/pickers.h"
#include "client/userselect.h"
#include "clientprogramsession.h"
#include "core/currency.h"
#include "core/errors.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "reports/reportpreview.h"
#include "treatments/assignmentlistedit.h"
#include "treatments/treatmentbrowser.h"
#include "treatments/treatmentedit.h"
#include "treatments/treatmenthistory.h"
#include "ui/dbaware/tx11dbcontrols.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/tx11buttons.h"
#include "ui/lookupcombo.h"
#include "ui/tx11choice.h"
#include "workflow/docassignuseredit.h"
#include "workflow/mainsetup.h"
#include "workflow/statechangeedit.h"
#include "workflow/useridlist.h"
#include "workflow/workflowedit.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

const QString kPassword = QStringLiteral("Clerk-Pw1");
// Screens the clerk is not given (the guide's example: the administration screens).
const QStringList kWithheld = {QStringLiteral("Group_Sec"), QStringLiteral("Dep_Tree"), QStringLiteral("Emp_List")};
// The menu commands of those screens.
const QStringList kWithheldCommands = {QStringLiteral("miSecurity"), QStringLiteral("miDepartments"),
                                       QStringLiteral("miEmployees")};

QVariant lookup(const QString &table, const QString &field, const QString &where)
{
    return DLookup_S(table, field, where);
}

// Stops the row at the first failed step (the helpers report with QVERIFY).
#define STEP(call)                                                                                                     \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

} // namespace

class TestFirstHour : public QObject
{
    Q_OBJECT
public:
    explicit TestFirstHour(ServerHarness::Engine engine) : m_engine(engine) {}

private:
    ServerHarness::Engine m_engine;
    std::unique_ptr<ClientProgramSession> m_session;
    QTemporaryDir m_work;
    QString m_tag;          // "en" or "ar": the row's names
    int m_dept = 0, m_group = 0, m_clerk = 0, m_folder = 0, m_flow = 0, m_doc = 0;
    QString m_clerkName, m_docFile;
    // Dialogs answered by kind; others are cancelled.
    QList<std::function<bool(QDialog *)>> m_answers;

    ClientProgramSession &s() { return *m_session; }
    TClientMainForm *main() { return s().mainWindow(); }
    QStringList &shown() { return s().script.messages; }
    QString shownText() { return shown().join(u'|'); }

    template<class T>
    T *window()
    {
        for (QMdiSubWindow *sub : s().mdi()->subWindowList())
            if (auto *w = qobject_cast<T *>(ClientProgramSession::screenOf(sub)))
                return w;
        return nullptr;
    }

    // As a person would: the window has finished loading before the next click.
    static void settle()
    {
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!DM->Conn->busy() && DM->Conn->pendingLaterCalls() == 0, scaledMs(20000));
        QCoreApplication::processEvents();
    }

    void command(const QString &name)
    {
        QAction *a = main()->findChild<QAction *>(name);
        QVERIFY2(a, qPrintable(name));
        a->trigger();
        QCoreApplication::processEvents();
    }

    // The next dialog of type T gets f (once).
    template<class T>
    void answer(std::function<void(T *)> f)
    {
        m_answers << [f](QDialog *d) {
            auto *t = qobject_cast<T *>(d);
            if (!t)
                return false;
            f(t);
            return true;
        };
    }

    void onDialog(QDialog *d)
    {
        for (int i = 0; i < m_answers.size(); ++i) {
            const auto f = m_answers.at(i);
            if (f(d)) {
                m_answers.removeAt(i);
                return;
            }
        }
        d->reject();
    }

    // Qt's own file dialog (not a dialog of the program's hook): the next one takes path.
    void chooseFileLater(const QString &path)
    {
        auto *timer = new QTimer(this);
        timer->setInterval(50);
        connect(timer, &QTimer::timeout, this, [timer, path] {
            auto *fd = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!fd)
                return;
            // Typed into the name box, then Enter.
            if (auto *name = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
                name->setText(path);
                QTest::keyClick(name, Qt::Key_Return);
            }
            timer->stop();
            timer->deleteLater();
        });
        timer->start();
    }

    static void pickUser(TSelectUser *p, int id)
    {
        settle();
        if (p->Tree->SelectItem(id))
            p->btnOk->click();
        else
            p->reject();
    }

    // The tick boxes of the editor's folder, document and treatment rights, when it has them.
    static QList<QCheckBox *> workRightBoxes(QDialog *d)
    {
        for (QGroupBox *g : d->findChildren<QGroupBox *>())
            if (QLatin1String(g->metaObject()->className()) == QLatin1String("TWorkRightsBox"))
                return g->findChildren<QCheckBox *>();
        return {};
    }

    QString fileIn(const QString &name, const QByteArray &content)
    {
        QFile f(m_work.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write(content);
        return f.fileName();
    }

    // The text of a prepared report's pages, once it is finished.
    static QString reportText(TReportPreview *p)
    {
        auto r = p->report();
        r->waitFinished();
        QString all;
        for (int i = 0; i < r->pageCount(); ++i)
            for (const auto &t : r->page(i)->texts)
                all += t.text + u'\n';
        return all;
    }

    TReportPreview *newestPreview(const QSet<TReportPreview *> &before)
    {
        for (TReportPreview *p : main()->findChildren<TReportPreview *>())
            if (!before.contains(p))
                return p;
        return nullptr;
    }

    // ------------------------------------------------------------ the administrator's steps

    // Settings › Departments › Main: a new top-level department, named in both languages.
    void addDepartment()
    {
        command(QStringLiteral("miDepartments"));
        auto *w = window<TDepTree>();
        QVERIFY2(w, qPrintable(shownText()));
        w->btnMain->click();
        w->DB->fieldByName(u"Name_a")->setValue(QStringLiteral("المبيعات ") + m_tag);
        w->DB->fieldByName(u"Name_e")->setValue(QStringLiteral("Sales ") + m_tag);
        w->btnSave->click();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        m_dept = lookup(QStringLiteral("department"), QStringLiteral("Dept_id"), QStringLiteral("Name_e='Sales %1'").arg(m_tag)).toInt();
        QVERIFY(m_dept > 0);
        w->btnClose->click();
        settle();
    }

    // Settings › Security › Add Main: a top-level group; then Add user on it, with the screens
    // he may open ticked and the administration screens left out.
    void addGroupAndClerk()
    {
        command(QStringLiteral("miSecurity"));
        auto *w = window<TGroupsUsersSec>();
        QVERIFY2(w, qPrintable(shownText()));
        const QString group = QStringLiteral("Clerks ") + m_tag;
        bool workRights = false;
        answer<TGroupDetails>([&](TGroupDetails *g) {
            g->DB->fieldByName(u"User_name")->setValue(group);
            const auto boxes = workRightBoxes(g);
            workRights = !boxes.isEmpty();
            for (QCheckBox *b : boxes)
                if (b->isEnabled() && !b->isChecked())
                    b->click();
            g->btnOk->click();
        });
        w->btnAddMain->click();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        m_group = lookup(QStringLiteral("secUsers"), QStringLiteral("User_id"), QStringLiteral("User_name='%1'").arg(group)).toInt();
        QVERIFY(m_group > 0);
        QCOMPARE(lookup(QStringLiteral("secUsers"), QStringLiteral("Parent_id"), QStringLiteral("User_id=%1").arg(m_group)).toInt(), 0);

        m_clerkName = QStringLiteral("clerk-") + m_tag;
        answer<TUserDetails>([this](TUserDetails *u) {
            u->DB->fieldByName(u"User_name")->setValue(m_clerkName);
            u->edtPass->setText(kPassword);
            u->edtConfirm->setText(kPassword);
            u->OperateAll->click();
            u->AddAll->click();
            u->EditAll->click();
            for (int r = 0; r < u->ScreenGrid->rowCount(); ++r)
                if (kWithheld.contains(u->ScreenGrid->item(r, 0)->data(Qt::UserRole).toString()))
                    for (int c = 1; c < u->ScreenGrid->columnCount(); ++c)
                        u->ScreenGrid->item(r, c)->setCheckState(Qt::Unchecked);
            u->btnOk->click();
        });
        QVERIFY(w->Tree->SelectItem(m_group));
        w->miAddUser->trigger();
        QCoreApplication::processEvents();
        // "Saved" and nothing else.
        QVERIFY2(shown().size() <= 1, qPrintable(shownText()));
        shown().clear();
        m_clerk = lookup(QStringLiteral("secUsers"), QStringLiteral("User_id"), QStringLiteral("User_name='%1'").arg(m_clerkName)).toInt();
        QVERIFY(m_clerk > 0);
        QCOMPARE(lookup(QStringLiteral("secUsers"), QStringLiteral("Parent_id"), QStringLiteral("User_id=%1").arg(m_clerk)).toInt(), m_group);
        w->btnClose->click();
        settle();
        QVERIFY2(workRights, "the group editor offers no folder, document and treatment rights");
    }

    // Go to › Main, Add new folder on the root with the clerk added to its users.
    void addClerksFolder()
    {
        main()->btnMain->click();
        QCoreApplication::processEvents();
        auto *archive = window<TDocAdminForm>();
        QVERIFY2(archive, qPrintable(shownText()));
        archive->selectFolder(1);
        settle();
        const QString name = QStringLiteral("Incoming ") + m_tag;
        answer<TFolderEdit>([&](TFolderEdit *e) {
            QVERIFY(e->P1->isVisibleTo(e));
            settle();
            e->FolderName->setText(name);
            e->btnAdd->click(); // the user picker below
            e->btnOk->click();
        });
        answer<TSelectUser>([this](TSelectUser *p) { pickUser(p, m_clerk); });
        archive->action(QStringLiteral("btnFolderAdd"))->trigger();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        m_folder = lookup(QStringLiteral("Folders"), QStringLiteral("Folder_id"), QStringLiteral("Caption='%1'").arg(name)).toInt();
        QVERIFY(m_folder > 0);
        QVERIFY(DCount_S(QStringLiteral("SecFolderDoc"), QStringLiteral("Folder_ID=%1 and User_id=%2").arg(m_folder).arg(m_clerk)) > 0);
    }

    // Settings › Main Setup › Workflow: Add, name, Save; States › Add: two states. Main Setup
    // closes by its Exit.
    void addWorkflow()
    {
        command(QStringLiteral("miMainSetup"));
        auto *setup = window<TMainSetup>();
        QVERIFY2(setup, qPrintable(shownText()));
        auto *w = setup->findChild<TWorkFlowEdit *>();
        QVERIFY(w);
        QTRY_VERIFY(w->DBFlow->active());
        w->btnAdd->click();
        m_flow = w->flowId();
        QVERIFY(m_flow > 0);
        w->DBFlow->fieldByName(u"FlowName")->setValue(QStringLiteral("Letters ") + m_tag);
        w->btnSave->click();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        for (int state : {1, 2}) {
            answer<TFlowStateList>([](TFlowStateList *f) {
                f->btnAdd->click();
                f->btnState->click(); // the state picker below
                f->btnOk->click();
            });
            answer<TPickerDialog>([state](TPickerDialog *p) {
                if (p->DB->locate(p->DB->field(0)->fieldName(), state))
                    p->btnOk->click();
                else
                    p->reject();
            });
            w->btnStateAdd->click();
            QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        }
        QCOMPARE(DCount_S(QStringLiteral("workflowStates"), QStringLiteral("flow_ID=%1").arg(m_flow)), 2);
        closeMainSetupByExit();
    }

    void closeMainSetupByExit()
    {
        QPointer<QMdiSubWindow> sub;
        for (QMdiSubWindow *w : s().mdi()->subWindowList())
            if (qobject_cast<TMainSetup *>(ClientProgramSession::screenOf(w)))
                sub = w;
        QVERIFY(sub);
        qobject_cast<TMainSetup *>(ClientProgramSession::screenOf(sub))->btnExit->click();
        QTRY_VERIFY(sub.isNull());
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        QVERIFY(!docAdmin->GetVersion().isEmpty());
    }

    // Settings › Switch user: the open windows close and the login dialog asks again.
    void switchUserTo(const QString &user, const QString &password)
    {
        s().loginAs(user, password);
        command(QStringLiteral("miSwitchUser"));
        QTRY_VERIFY_WITH_TIMEOUT(secUser.User_name == user && window<TDocTreatmentAdmin>(), scaledMs(30000));
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
    }

    // ------------------------------------------------------------ the clerk's steps

    // Go to › Main, his folder, Add new document: the file, Ok; the properties open.
    void clerkAddsDocument()
    {
        main()->btnMain->click();
        QCoreApplication::processEvents();
        auto *archive = window<TDocAdminForm>();
        QVERIFY2(archive, qPrintable(shownText()));
        QVERIFY(archive->selectFolder(m_folder));
        m_docFile = fileIn(QStringLiteral("order-%1.txt").arg(m_tag), "order of " + m_tag.toUtf8());
        chooseFileLater(m_docFile);
        answer<TDocAddOne>([](TDocAddOne *d) { d->btnOk->click(); });
        archive->action(QStringLiteral("btnDocAdd"))->trigger();
        QCoreApplication::processEvents();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        m_doc = lookup(QStringLiteral("Doc_Store"), QStringLiteral("Doc_id"),
                       QStringLiteral("Folder_id=%1 and Doc_name='order-%2.txt'").arg(m_folder).arg(m_tag)).toInt();
        QVERIFY(m_doc > 0);
        // Its properties follow (the class is chosen there).
        auto *props = window<TDocProp>();
        QVERIFY(props);
        QCOMPARE(props->Doc_ID, m_doc);
        props->btnCancel->click();
        QCoreApplication::processEvents();
    }

    void clerkChecksOutAndIn()
    {
        auto *archive = window<TDocAdminForm>();
        QVERIFY(archive);
        archive->ScanDocs();
        archive->selectDocs({m_doc});
        const int version = lookup(QStringLiteral("Doc_Store"), QStringLiteral("Doc_ver"), QStringLiteral("Doc_id=%1").arg(m_doc)).toInt();
        const QString out = m_work.filePath(QStringLiteral("out-") + m_tag);
        QDir().mkpath(out);
        answer<TDocCopy>([&out](TDocCopy *c) {
            c->xCheckPath->setText(out);
            c->btnOk->click();
        });
        archive->action(QStringLiteral("btnCheckOut"))->trigger();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        QFile got(out + QStringLiteral("/order-%1.txt").arg(m_tag));
        QVERIFY(got.exists());
        QCOMPARE(lookup(QStringLiteral("Doc_Store"), QStringLiteral("Status_id"), QStringLiteral("Doc_id=%1").arg(m_doc)).toInt(), 1);
        QVERIFY(got.open(QIODevice::Append));
        got.write("\nanswered");
        got.close();
        archive->selectDocs({m_doc});
        answer<TDocumentCheckIn>([](TDocumentCheckIn *c) {
            c->xRemarks->setPlainText(QStringLiteral("answered"));
            c->btnOk->click();
        });
        archive->action(QStringLiteral("btnCheckIn"))->trigger();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        QCOMPARE(lookup(QStringLiteral("Doc_Store"), QStringLiteral("Status_id"), QStringLiteral("Doc_id=%1").arg(m_doc)).toInt(), 0);
        QCOMPARE(lookup(QStringLiteral("Doc_Store"), QStringLiteral("Doc_ver"), QStringLiteral("Doc_id=%1").arg(m_doc)).toInt(), version + 1);
    }

    // Document properties: Workflow, "…" beside State, Change State › Ok; User Assignment.
    void clerkPutsIntoWorkflow()
    {
        auto *archive = window<TDocAdminForm>();
        QVERIFY(archive);
        archive->selectDocs({m_doc});
        archive->action(QStringLiteral("btndocProperity"))->trigger();
        QCoreApplication::processEvents();
        auto *props = window<TDocProp>();
        QVERIFY2(props, qPrintable(shownText()));
        props->xFlowwork->SetData(QString::number(m_flow));
        answer<TStateChangeEdit>([](TStateChangeEdit *f) {
            f->cbState->SetData(QStringLiteral("1"));
            f->btnOk->click();
        });
        props->btnChangeState->click();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        QCOMPARE(lookup(QStringLiteral("Doc_Store"), QStringLiteral("Flow_ID"), QStringLiteral("Doc_id=%1").arg(m_doc)).toInt(), m_flow);
        QCOMPARE(lookup(QStringLiteral("Doc_Store"), QStringLiteral("State_ID"), QStringLiteral("Doc_id=%1").arg(m_doc)).toInt(), 1);

        answer<TDocAssignUserEdit>([this](TDocAssignUserEdit *f) {
            f->xName->setText(QStringLiteral("Reply to the order"));
            f->Users->add(m_clerk, m_clerkName);
            f->btnOk->click();
        });
        props->btnUserAssign->click();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        const int assignment =
            lookup(QStringLiteral("Doc_Store"), QStringLiteral("Current_Assignment_Id"), QStringLiteral("Doc_id=%1").arg(m_doc)).toInt();
        QVERIFY(assignment > 0);
        QCOMPARE(lookup(QStringLiteral("Doc_Assignent"), QStringLiteral("Assigned_to_IDS"), QStringLiteral("Assignment_Id=%1").arg(assignment)).toString(),
                 QString::number(m_clerk));
        props->btnOk->click();
        QCoreApplication::processEvents();
    }

    // The archive's Document change state: the next state.
    void clerkChangesState()
    {
        auto *archive = window<TDocAdminForm>();
        QVERIFY(archive);
        archive->selectDocs({m_doc});
        answer<TStateChangeEdit>([](TStateChangeEdit *f) {
            f->cbState->SetData(QStringLiteral("2"));
            f->btnOk->click();
        });
        archive->action(QStringLiteral("miChangeState"))->trigger();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        QCOMPARE(lookup(QStringLiteral("Doc_Store"), QStringLiteral("State_ID"), QStringLiteral("Doc_id=%1").arg(m_doc)).toInt(), 2);
    }

    // Go to › Assigned to me lists the document.
    void clerkSeesItAssigned()
    {
        main()->btnAssignedtoMe->click();
        QCoreApplication::processEvents();
        auto *list = window<TAssignmentListEdit>();
        QVERIFY2(list, qPrintable(shownText()));
        QTRY_VERIFY(list->model->rowOfDoc(m_doc) >= 0);
    }

    // The archive's Document history: both state changes and both versions; Print.
    void clerkPrintsDocumentHistory()
    {
        main()->btnMain->click();
        QCoreApplication::processEvents();
        auto *archive = window<TDocAdminForm>();
        QVERIFY(archive);
        archive->selectDocs({m_doc});
        archive->action(QStringLiteral("btnHistory"))->trigger();
        QCoreApplication::processEvents();
        auto *h = window<TDocHistory>();
        QVERIFY2(h, qPrintable(shownText()));
        QTRY_VERIFY(h->DB1->active());
        QCOMPARE(h->DB->recordCount(), 2); // the two versions
        QVERIFY(h->DB1->recordCount() >= 2);
        const auto open = main()->findChildren<TReportPreview *>();
        const QSet<TReportPreview *> before(open.begin(), open.end());
        h->btnPrint->click();
        QCoreApplication::processEvents();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        TReportPreview *p = newestPreview(before);
        QVERIFY(p);
        QVERIFY(reportText(p).contains(QStringLiteral("order-") + m_tag));
        h->btnOk->click();
    }

    // Go to › Treatments, Add: subject, department, workflow; Save, three times: Codes 1, 2, 3.
    void clerkMakesTreatments()
    {
        main()->btnTreatement->click();
        QCoreApplication::processEvents();
        auto *browser = window<TDocTreatmentAdmin>();
        QVERIFY(browser);
        for (int code = 1; code <= 3; ++code) {
            browser->action(QStringLiteral("btnDocAdd"))->trigger();
            QCoreApplication::processEvents();
            TTreatmentEdit *e = nullptr;
            for (TTreatmentEdit *c : main()->findChildren<TTreatmentEdit *>())
                if (c->state() == TTreatmentEdit::EditState::Insert)
                    e = c;
            QVERIFY2(e, qPrintable(shownText()));
            e->edName->setText(QStringLiteral("Letter %1 %2").arg(code).arg(m_tag));
            if (code == 1) {
                // Saved first without its department: refused, and the Code is not used up.
                e->btnSave->click();
                QCOMPARE(shown().size(), 1);
                shown().clear();
                QCOMPARE(e->state(), TTreatmentEdit::EditState::Insert);
            }
            e->cbDept->setCurrentIndex(e->cbDept->values().indexOf(QString::number(m_dept)));
            e->cbFlow->setCurrentIndex(e->cbFlow->values().indexOf(QString::number(m_flow)));
            e->cbState->setCurrentIndex(e->cbState->values().indexOf(QStringLiteral("1")));
            e->btnSave->click();
            QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
            QCOMPARE(e->state(), TTreatmentEdit::EditState::Browse);
            QCOMPARE(e->edCode->text().toDouble(), double(code));
            m_treatment = e->pTreatment_Id;
            QCOMPARE(lookup(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Treatment_id_"),
                            QStringLiteral("Treatment_id=%1").arg(m_treatment.toWhole()))
                         .toDouble(),
                     double(code));
            e->btnExit->click();
            QCoreApplication::processEvents();
        }
    }

    Currency m_treatment;

    // The browser's Treatment history of the last: Print shows its state change and its Code.
    void clerkPrintsTreatmentHistory()
    {
        auto *browser = window<TDocTreatmentAdmin>();
        QVERIFY(browser);
        browser->ScanDocs();
        QVERIFY(browser->selectTreatment(m_treatment));
        browser->action(QStringLiteral("btnHistory"))->trigger();
        QCoreApplication::processEvents();
        auto *h = window<TTreatmentHistory>();
        QVERIFY2(h, qPrintable(shownText()));
        const auto open = main()->findChildren<TReportPreview *>();
        const QSet<TReportPreview *> before(open.begin(), open.end());
        h->btnPrint->click();
        QCoreApplication::processEvents();
        QVERIFY2(shown().isEmpty(), qPrintable(shownText()));
        TReportPreview *p = newestPreview(before);
        QVERIFY(p);
        const QString text = reportText(p);
        const QString state = lookup(QStringLiteral("States"), QStringLiteral("State_name"), QStringLiteral("state_ID=1")).toString();
        QVERIFY2(text.contains(QStringLiteral("Letter 3 ") + m_tag), qPrintable(text));
        // Its state change: the state once in the header and once among the changes, by the clerk.
        if (text.count(state) < 2 || !text.contains(m_clerkName))
            m_faults << QStringLiteral("the printed treatment history has no state change");
        // The Code (3) is printed, not the key (on a new archive the two agree; they part once
        // Codes are counted per department or type).
        const QString key = QString::number(m_treatment.toWhole());
        const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")));
        QVERIFY2(words.contains(QStringLiteral("3")), qPrintable(text));
        QVERIFY2(key == QLatin1String("3") || !words.contains(key), qPrintable(QStringLiteral("the key printed: ") + text));
        h->btnClose->click();
    }

    // Only what he was given: the withheld screens' commands are greyed out or hidden, or say
    // what is missing when used.
    void clerkSeesOnlyHisScreens()
    {
        for (const QString &name : kWithheldCommands) {
            QAction *a = main()->findChild<QAction *>(name);
            QVERIFY(a);
            if (!a->isVisible() || !a->isEnabled())
                continue;
            shown().clear();
            const int before = s().mdi()->subWindowList().size();
            a->trigger();
            QCoreApplication::processEvents();
            if (s().mdi()->subWindowList().size() != before)
                m_faults << name + QStringLiteral(" opens a screen he was not given");
            else if (shown().isEmpty())
                m_faults << name + QStringLiteral(" is offered and refused without a word");
        }
        shown().clear();
    }

    // Faults met on the way that do not stop the hour; the row fails with them at its end.
    QStringList m_faults;

private slots:
    void initTestCase() { QVERIFY(m_work.isValid()); }

    void firstHour_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }

    void firstHour()
    {
        QFETCH(bool, arabic);
        m_faults.clear();
        m_tag = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        // A new archive for each row: the Codes start at 1.
        m_session = std::make_unique<ClientProgramSession>(m_engine);
        QVERIFY2(s().start(), qPrintable(s().errorText()));
        s().dialog = [this](QDialog *d) { onDialog(d); };
        QVERIFY2(s().showMainWindow(arabic), qPrintable(s().errorText()));
        const QString admin = s().server().adminUser(), adminPassword = s().server().adminPassword();

        STEP(addDepartment());
        STEP(addGroupAndClerk());
        STEP(addClerksFolder());
        STEP(addWorkflow());

        STEP(switchUserTo(m_clerkName, kPassword));
        STEP(clerkSeesOnlyHisScreens());
        STEP(clerkAddsDocument());
        STEP(clerkChecksOutAndIn());
        STEP(clerkPutsIntoWorkflow());
        STEP(clerkChangesState());
        STEP(clerkSeesItAssigned());
        STEP(clerkPrintsDocumentHistory());
        STEP(clerkMakesTreatments());
        STEP(clerkPrintsTreatmentHistory());
        command(QStringLiteral("miMainSetup"));
        STEP(closeMainSetupByExit());

        // Logging out: Switch user, the administrator again.
        STEP(switchUserTo(admin, adminPassword));
        QCOMPARE(secUser.User_id, lookup(QStringLiteral("secUsers"), QStringLiteral("User_id"), QStringLiteral("User_name='%1'").arg(admin)).toInt());
        QVERIFY2(m_faults.isEmpty(), qPrintable(m_faults.join(QStringLiteral("; "))));
    }

    void cleanup()
    {
        m_answers.clear();
        if (m_session)
            m_session->stop();
        m_session.reset();
    }
};

CLIENT_PROGRAM_TEST_MAIN(TestFirstHour)

#include "tst_firsthour.moc"
