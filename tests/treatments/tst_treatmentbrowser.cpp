// End-to-end widget tests of the treatment browser against the real server on loopback, on both
// engines: the folder tree and the list with its system and custom-field columns (values from
// the server's treatment list, screenshots in both languages), the column choice per folder with
// its fallback, the header sort rules, the list of a user without the browser's right, move,
// lock and delete (with the server refusing a treatment removed meanwhile), drag and drop, at
// most one browser and "Go To", and the folder side's width kept between windows.
#include "archive/doccolumns.h"
#include "archive/pickers.h"
#include "client/clientsession.h"
#include "client/workflowclient.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "treatments/treatmentbrowser.h"
#include "treatments/treatmentprocs.h"
#include "treatments/treatmentscreens.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/tx11panel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>

namespace {
const QString kSection = QStringLiteral("Shown ColumnsTr");
}

class TestTreatmentBrowser : public QObject
{
    Q_OBJECT
public:
    explicit TestTreatmentBrowser(ServerHarness::Engine engine) : m_session(engine) {}

private:
    ClientSession m_session;
    int m_folder = 0, m_child = 0, m_other = 0;
    qint64 m_next = 7000;

    // A treatment row of the fixture; answers its id.
    qint64 addTreatment(int folder, const QString &name, int statusDate, int status = 0, int owner = -1)
    {
        const qint64 id = ++m_next;
        const int user = owner < 0 ? secUser.User_id : owner;
        const bool ok = m_session.archiveExec(
            QStringLiteral(
                "insert into Doc_TreatmentStore (Treatment_id, Treatment_id_, Dept_id, Emp_id, Treat_type_Id, "
                "Folder_id, treatment_Serial, Treatment_Name, Init_Entity, Receipt_Entity, From_Entity, To_Entity, "
                "Status_date, Status_id, State, State_ID, Locked, User_id, Owner_USer_ID, Current_Assignment_Id) "
                "values (%1, %2, 0, 0, 31, %3, 'S-%2', '%4', 41, 42, 43, 44, %5, %6, 'Received', 51, 0, %7, %7, 0)")
                .arg(id)
                .arg(id - 7000)
                .arg(folder)
                .arg(name)
                .arg(statusDate)
                .arg(status)
                .arg(user));
        return ok ? id : 0;
    }

    std::unique_ptr<TDocTreatmentAdmin> openWindow(int folder)
    {
        auto f = std::make_unique<TDocTreatmentAdmin>();
        if (!f->fxOpen())
            return nullptr;
        f->resize(1240, 560);
        f->show();
        f->selectFolder(folder);
        return f;
    }

    static QString cell(TDocTreatmentAdmin &f, Currency id, int column)
    {
        const int r = f.model->rowOfTreatment(id);
        return r < 0 ? QString() : f.model->data(f.model->index(r, column), Qt::DisplayRole).toString();
    }
    static int columnOf(TDocTreatmentAdmin &f, const QString &title)
    {
        for (int c = 0; c < f.model->columnCount(); ++c)
            if (f.model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == title)
                return c;
        return -1;
    }
    static QList<qint64> listed(TDocTreatmentAdmin &f)
    {
        QList<qint64> ids;
        for (int r = 0; r < f.model->rowCount(); ++r)
            ids << f.model->row(r).Treatment_id.toWhole();
        return ids;
    }
    static bool exists(qint64 id)
    {
        return DCount_S(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Treatment_id=%1").arg(id)) > 0;
    }
    static QString treatmentValue(qint64 id, const QString &field)
    {
        return docAdmin->DLookup(QStringLiteral("Doc_TreatmentStore"), field, QStringLiteral("Treatment_id=%1").arg(id));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        RegisterTreatmentScreens();
        m_folder = docAdmin->FolderAdd(1, QStringLiteral("الوارد"), QString(), 0);
        m_child = docAdmin->FolderAdd(m_folder, QStringLiteral("Child"), QString(), 0);
        m_other = docAdmin->FolderAdd(1, QStringLiteral("Outgoing"), QString(), 0);
        QVERIFY2(m_folder > 1 && m_child > 1 && m_other > 1, qPrintable(docAdmin->ErrorMessage()));
        QVERIFY(ClientSession::exec(QStringLiteral("insert into Treat_type (Type_ID, type_Name) values (31, 'Letter')")));
        for (int e = 41; e <= 44; ++e)
            QVERIFY(ClientSession::exec(QStringLiteral("insert into Treat_Entity (Entity_ID, Entity_Name) values (%1, 'Entity %1')").arg(e)));
        // The state's name comes from its State_ID (51), not from Status_id.
        QVERIFY(ClientSession::exec(QStringLiteral("insert into States (state_ID, State_name) values (51, 'Open state')")));
        QVERIFY(ClientSession::exec(QStringLiteral("insert into CustomFields (Field_id, Field_name, Data_type) values (902, 'File_No', 0)")));
        QVERIFY(ClientSession::exec(QStringLiteral("insert into CustomFields (Field_id, Field_name, Data_type) values (905, 'Replied', 4)")));
    }

    void init()
    {
        m_session.script.messages.clear();
        m_session.script.answerYes = true;
    }

    void cleanup()
    {
        SetApplicationLanguage(false);
        m_session.dialog = nullptr;
        setScreenSec(allScreenRights(true));
    }

    void cleanupTestCase() { m_session.stop(); }

    void listWithColumns_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }
    void listWithColumns()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        const int folder = docAdmin->FolderAdd(m_folder, arabic ? QStringLiteral("صادر") : QStringLiteral("Columns"), QString(), 0);
        const qint64 a = addTreatment(folder, QStringLiteral("خطاب التوريد"), 20240105);
        const qint64 b = addTreatment(folder, QStringLiteral("Invoice"), 20231120);
        QVERIFY(a && b);
        QVERIFY(ClientSession::exec(QStringLiteral("insert into VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) "
                                                   "values (0, 0, %1, 902, 'F-17')").arg(a)));
        QVERIFY(ClientSession::exec(QStringLiteral("insert into VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) "
                                                   "values (0, 0, %1, 905, 'True')").arg(a)));
        // Nothing stored: the 16 system columns of the default list, no custom column.
        auto f = openWindow(folder);
        QVERIFY(f);
        QCOMPARE(f->model->columnCount(), 17);
        QCOMPARE(f->model->systemFields(), treatmentSystemColumns());
        QCOMPARE(listed(*f).size(), 2);
        QVERIFY(f->Status0->text().endsWith(u" 2"));
        const Currency ida = Currency::fromWhole(a);
        QCOMPARE(cell(*f, ida, 0), QStringLiteral("خطاب التوريد"));
        QCOMPARE(cell(*f, ida, 1), QString::number(a - 7000));
        QCOMPARE(cell(*f, ida, 2), QStringLiteral("S-%1").arg(a - 7000));
        QCOMPARE(cell(*f, ida, 3), QStringLiteral("Letter"));
        QCOMPARE(cell(*f, ida, 9), QStringLiteral("Received"));
        // Each entity from its own column: initiating, receiving, from, to.
        QCOMPARE(cell(*f, ida, 12), QStringLiteral("Entity 41"));
        QCOMPARE(cell(*f, ida, 13), QStringLiteral("Entity 42"));
        QCOMPARE(cell(*f, ida, 14), QStringLiteral("Entity 43"));
        QCOMPARE(cell(*f, ida, 15), QStringLiteral("Entity 44"));
        QVERIFY(f->CapDocs->captionE().contains(arabic ? QStringLiteral("صادر") : QStringLiteral("Columns")));

        // The folder's own choice: three system columns and the custom field, with its value.
        SaveSetting(kSection, QStringLiteral("SystemColumns%1").arg(folder), QStringLiteral("Treatment_id_|treatment_Serial|State|Status_date"));
        SaveSetting(kSection, QStringLiteral("CustomColumns%1").arg(folder), QStringLiteral("902|905"));
        f->action(QStringLiteral("btnRefresh"))->trigger();
        QCOMPARE(f->model->customNames().size(), 2);
        const int custom = columnOf(*f, QStringLiteral("File_No"));
        QCOMPARE(custom, 5);
        QCOMPARE(cell(*f, ida, custom), QStringLiteral("F-17"));
        QCOMPARE(cell(*f, Currency::fromWhole(b), custom), QString());
        // A check box reads yes or no in the user's language, never "True".
        QCOMPARE(cell(*f, ida, columnOf(*f, QStringLiteral("Replied"))), arabic ? QStringLiteral("نعم") : QStringLiteral("Yes"));
        // Dates as every screen shows them (the inbox's and the history's format).
        QCOMPARE(cell(*f, ida, 4), DateToString(20240105));
        QCOMPARE(m_session.script.messages, QStringList());
        f->selectTreatment(ida);
        ClientSession::saveShot(f.get(), QStringLiteral("treatment-browser-%1.png").arg(arabic ? u"ar" : u"en"));
    }

    void columnChoiceFallsBack()
    {
        const QString s = kSection;
        SaveSetting(s, QStringLiteral("CustomColumns"), QStringLiteral("902"));
        SaveSetting(s, QStringLiteral("SystemColumns"), QStringLiteral("Treatment_id_|Remarks"));
        SaveSetting(s, QStringLiteral("SystemColumns%1").arg(m_folder), QStringLiteral("Treatment_id_|State"));
        SaveSetting(s, QStringLiteral("CustomColumns%1").arg(m_folder), QStringLiteral("-1"));
        QVERIFY(addTreatment(m_child, QStringLiteral("In child"), 20240101));
        auto f = openWindow(m_child);
        QVERIFY(f);
        // The child has no keys: its parent's choice, where "-1" means no custom columns.
        QCOMPARE(f->model->systemFields(), (QStringList{"Treatment_id_", "State"}));
        QVERIFY(f->model->customNames().isEmpty());
        // Another folder without keys of its own or of its parent (the root): the global ones.
        f->selectFolder(m_other);
        QCOMPARE(f->model->systemFields(), (QStringList{"Treatment_id_", "Remarks"}));
        QCOMPARE(f->model->customNames(), QStringList{QStringLiteral("File_No")});

        // The dialog saves for a folder: no custom field ticked is stored as "-1", unticked
        // defaults stay out of the stored list, and the fixed columns are always in it.
        m_session.dialog = [](QDialog *d) {
            auto *c = qobject_cast<TCustomizeColumns *>(d);
            QVERIFY(c);
            for (QCheckBox *b : c->customBoxes)
                b->setChecked(false);
            for (QCheckBox *b : c->systemBoxes)
                if (b->objectName() == QLatin1String("type_Name"))
                    b->setChecked(false);
            c->btnOk->click();
        };
        QVERIFY(EditTrCustomizeColumns(m_other, 1));
        QCOMPARE(ReadSetting(s, QStringLiteral("CustomColumns%1").arg(m_other), QString()).toString(), QStringLiteral("-1"));
        const QStringList system = ReadSetting(s, QStringLiteral("SystemColumns%1").arg(m_other), QString()).toString().split(u'|');
        QVERIFY(system.contains(QStringLiteral("Treatment_id_")) && system.contains(QStringLiteral("treatment_Serial")));
        QVERIFY(system.contains(QStringLiteral("Remarks")));
        QVERIFY(!system.contains(QStringLiteral("type_Name")));
        f->action(QStringLiteral("btnRefresh"))->trigger();
        QVERIFY(f->model->customNames().isEmpty());
        IniFile(ConfigFile()).eraseSection(s);
        // The field ids become part of the list's SQL: anything but whole numbers is refused.
        QString names;
        QVERIFY(!docAdmin->AddCalssFieldsEncrToTreatmentListView(QStringLiteral("902|1) or (1=1"), f->listCriteria(), names));
        QVERIFY(docAdmin->ErrorMessage().contains(QStringLiteral("not a whole number")));
        QVERIFY(names.isEmpty());
    }

    void headerSort()
    {
        const int folder = docAdmin->FolderAdd(1, QStringLiteral("Sorting"), QString(), 0);
        // Ids 9 and 10 apart sort as integers; dates by date, not as text.
        m_next = 7008;
        const qint64 nine = addTreatment(folder, QStringLiteral("beta"), 20240301);
        m_next = 7009;
        const qint64 ten = addTreatment(folder, QStringLiteral("Alpha"), 20231231);
        m_next = 9000;
        QVERIFY(nine && ten);
        auto f = openWindow(folder);
        QVERIFY(f);
        // Right after opening a click on the second column sorts it in descending order.
        f->headerClicked(1);
        QCOMPARE(listed(*f), (QList<qint64>{ten, nine}));
        f->headerClicked(1);
        QCOMPARE(listed(*f), (QList<qint64>{nine, ten}));
        // Another column keeps the direction (ascending now); the status date sorts by date.
        f->headerClicked(10);
        QCOMPARE(listed(*f), (QList<qint64>{ten, nine}));
        f->headerClicked(10);
        QCOMPARE(listed(*f), (QList<qint64>{nine, ten}));
        // Captions without regard to case, descending still, then ascending.
        f->headerClicked(0);
        QCOMPARE(listed(*f), (QList<qint64>{nine, ten}));
        f->headerClicked(0);
        QCOMPARE(listed(*f), (QList<qint64>{ten, nine}));
    }

    void listWithoutTheRight()
    {
        const int folder = docAdmin->FolderAdd(1, QStringLiteral("Assigned"), QString(), 0);
        const int user = secUser.User_id;
        const int stranger = user + 1000;
        // Assignees must exist: user 12 and the user whose id is the user's followed by a 2.
        for (int id : {12, user * 10 + 2})
            QVERIFY(ClientSession::exec(QStringLiteral("insert into secUsers (User_id, Parent_id, User_name) values (%1, 0, 'u%1')").arg(id)));
        const qint64 assigned = addTreatment(folder, QStringLiteral("assigned"), 20240101, 0, stranger);
        const qint64 notAssigned = addTreatment(folder, QStringLiteral("assigned to 12"), 20240101, 0, stranger);
        const qint64 alone = addTreatment(folder, QStringLiteral("assigned alone"), 20240101, 0, stranger);
        const qint64 own = addTreatment(folder, QStringLiteral("own"), 20240101);
        QVERIFY(assigned && notAssigned && alone && own);
        // Lists "12,<user>", "<user>2" and "<user>": the user is the last item of the first, the
        // only item of the third and no item of the second.
        const QList<QPair<qint64, QString>> lists{{assigned, QStringLiteral("12,%1").arg(user)},
                                                  {notAssigned, QStringLiteral("%1").arg(user * 10 + 2)},
                                                  {alone, QString::number(user)}};
        for (const auto &[t, list] : lists) {
            WorkflowCalls::AssignmentRow row;
            row.treatmentId = Currency::fromWhole(t);
            row.nameTitle = QStringLiteral("Review");
            row.assignedToIds = list;
            QVERIFY2(WorkflowCalls::SaveAssignment(row), qPrintable(WorkflowCalls::lastError()));
            QVERIFY(m_session.archiveExec(
                QStringLiteral("update Doc_TreatmentStore set Current_Assignment_Id = %1 where Treatment_id = %2")
                    .arg(row.assignmentId)
                    .arg(t)));
        }
        auto f = openWindow(folder);
        QVERIFY(f);
        QCOMPARE(listed(*f).size(), 4);
        // With the right, "Show Assigned to me" narrows to the assignment.
        f->xShowAssigned->setChecked(true);
        QCOMPARE(listed(*f), (QList<qint64>{assigned, alone}));
        // Without it the user's own treatments come too, whatever the box says.
        TzSecUsersFormPreviliges r;
        r.ScreenKey = QStringLiteral("Doc_Treatment_Admin");
        setScreenSec(QList<TzSecUsersFormPreviliges>{r} + allScreenRights(true));
        for (bool checked : {true, false}) {
            f->xShowAssigned->setChecked(checked);
            f->action(QStringLiteral("btnRefresh"))->trigger();
            QList<qint64> ids = listed(*f);
            std::sort(ids.begin(), ids.end());
            QCOMPARE(ids, (QList<qint64>{assigned, alone, own}));
        }
    }

    void commands()
    {
        const int folder = docAdmin->FolderAdd(1, QStringLiteral("Commands"), QString(), 0);
        const qint64 t = addTreatment(folder, QStringLiteral("to lock"), 20240101);
        const qint64 inState = addTreatment(folder, QStringLiteral("in a state"), 20240101, 3);
        const qint64 assigned = addTreatment(folder, QStringLiteral("assigned"), 20240101);
        QVERIFY(t && inState && assigned);
        QVERIFY(m_session.archiveExec(
            QStringLiteral("update Doc_TreatmentStore set Current_Assignment_Id = 77 where Treatment_id = %1")
                .arg(assigned)));
        auto f = openWindow(folder);
        QVERIFY(f);
        // Lock and unlock through the server; the rebuilt list shows the server's row.
        QVERIFY(f->selectTreatment(Currency::fromWhole(t)));
        f->action(QStringLiteral("btnLockDoc"))->trigger();
        QCOMPARE(treatmentValue(t, QStringLiteral("Locked")), QStringLiteral("1"));
        QCOMPARE(f->currentTreatment()->Locked, 1);
        // The Locked column ticks a locked treatment and shows nothing for another.
        const int lockedColumn = columnOf(*f, QStringLiteral("Locked"));
        QCOMPARE(cell(*f, Currency::fromWhole(t), lockedColumn), QStringLiteral("\u2713"));
        QCOMPARE(cell(*f, Currency::fromWhole(assigned), lockedColumn), QString());
        QVERIFY(!f->action(QStringLiteral("btnLockDoc"))->isVisible());
        // A locked treatment is neither edited nor deleted.
        f->action(QStringLiteral("btn_Edit"))->trigger();
        f->action(QStringLiteral("btnDeleteDoc"))->trigger();
        QCOMPARE(m_session.script.messages, (QStringList{"This document is locked", TDocTreatmentAdmin::msg(19)}));
        f->action(QStringLiteral("btnUnlockDoc"))->trigger();
        QCOMPARE(treatmentValue(t, QStringLiteral("Locked")), QStringLiteral("0"));

        // A treatment in a workflow state: Delete does nothing, not even ask.
        m_session.script.messages.clear();
        QVERIFY(f->selectTreatment(Currency::fromWhole(inState)));
        f->action(QStringLiteral("btnDeleteDoc"))->trigger();
        QVERIFY(m_session.script.messages.isEmpty());
        QVERIFY(exists(inState));

        // An assigned treatment asks twice; No to the second keeps it.
        int asked = 0;
        setModalDialogHook([&](QDialog *d) {
            auto *m = qobject_cast<TT11FormMsg *>(d);
            QVERIFY(m && m->BtnYes);
            (++asked == 1 ? m->BtnYes : m->BtnNo)->click();
        });
        QVERIFY(f->selectTreatment(Currency::fromWhole(assigned)));
        f->action(QStringLiteral("btnDeleteDoc"))->trigger();
        m_session.script.install();
        QCOMPARE(asked, 2);
        QVERIFY(exists(assigned));
        m_session.script.messages.clear();
        f->action(QStringLiteral("btnDeleteDoc"))->trigger();
        QCOMPARE(m_session.script.messages.size(), 2);
        QVERIFY(m_session.script.messages[0].startsWith(TDocTreatmentAdmin::msg(7)));
        QVERIFY(m_session.script.messages[1].startsWith(TDocTreatmentAdmin::msg(25)));
        QVERIFY(!exists(assigned));
        QVERIFY(!listed(*f).contains(assigned));

        // Removed meanwhile by another session: the server refuses, nothing else changes.
        QVERIFY(f->selectTreatment(Currency::fromWhole(t)));
        QVERIFY(m_session.archiveExec(QStringLiteral("delete from Doc_TreatmentStore where Treatment_id = %1").arg(t)));
        m_session.script.messages.clear();
        f->action(QStringLiteral("btnLockDoc"))->trigger();
        f->action(QStringLiteral("btnDeleteDoc"))->trigger();
        QCOMPARE(m_session.script.messages.size(), 3);
        QVERIFY(m_session.script.messages[0].contains(QStringLiteral("no longer exists")));
        QVERIFY(m_session.script.messages[1].startsWith(TDocTreatmentAdmin::msg(7)));
        QVERIFY(m_session.script.messages[2].contains(QStringLiteral("no longer exists")));

        // Move by command: the folder picker chooses the other folder.
        const qint64 moving = addTreatment(folder, QStringLiteral("moving"), 20240101);
        f->action(QStringLiteral("btnRefresh"))->trigger();
        QVERIFY(f->selectTreatment(Currency::fromWhole(moving)));
        m_session.dialog = [this](QDialog *d) {
            auto *picker = qobject_cast<TFolderSearch *>(d);
            QVERIFY(picker);
            QVERIFY(picker->Tree->SelectItem(m_other));
            emit picker->Tree->itemDoubleClicked(picker->Tree->currentItem(), 0);
        };
        // Locked by another user after the list was read: the server refuses the move.
        QVERIFY(m_session.archiveExec(
            QStringLiteral("update Doc_TreatmentStore set Locked = 1, User_id = %1 where Treatment_id = %2")
                .arg(secUser.User_id + 1000)
                .arg(moving)));
        m_session.script.messages.clear();
        f->action(QStringLiteral("btnDocMove"))->trigger();
        QCOMPARE(treatmentValue(moving, QStringLiteral("Folder_id")), QString::number(folder));
        QVERIFY(m_session.script.messages.last().contains(QStringLiteral("locked by another user")));
        QVERIFY(m_session.archiveExec(
            QStringLiteral("update Doc_TreatmentStore set Locked = 0, User_id = %1 where Treatment_id = %2")
                .arg(secUser.User_id)
                .arg(moving)));
        f->action(QStringLiteral("btnDocMove"))->trigger();
        QCOMPARE(treatmentValue(moving, QStringLiteral("Folder_id")), QString::number(m_other));
        QVERIFY(!listed(*f).contains(moving));
    }

    void dragAndDrop()
    {
        const int folder = docAdmin->FolderAdd(1, QStringLiteral("Dragging"), QString(), 0);
        const int sub = docAdmin->FolderAdd(folder, QStringLiteral("Sub"), QString(), 0);
        const qint64 t = addTreatment(folder, QStringLiteral("dragged"), 20240101);
        QVERIFY(t && sub > 0);
        auto f = openWindow(folder);
        QVERIFY(f);
        QVERIFY(f->selectTreatment(Currency::fromWhole(t)));
        f->dropTreatments(m_other);
        QCOMPARE(treatmentValue(t, QStringLiteral("Folder_id")), QString::number(m_other));
        // A folder dropped on another: its old parent goes to the server as the Move command's does.
        f->dropFolder(sub, m_other);
        QCOMPARE(docAdmin->DLookup(QStringLiteral("Folders"), QStringLiteral("Parent_id"), QStringLiteral("Folder_id=%1").arg(sub)),
                 QString::number(m_other));
        // The root is never the source of a folder drop, nor deleted or moved by command.
        f->dropFolder(1, m_other);
        QVERIFY(f->selectFolder(1));
        f->prepareFolderMenu();
        QVERIFY(!f->action(QStringLiteral("btnFolderDel"))->isEnabled());
        QVERIFY(!f->action(QStringLiteral("btnFolderMove"))->isEnabled());
        for (const char *hidden : {"mDeleteFolder", "mMoveFolder", "mLockFolder", "mUnLockFolder"})
            QVERIFY2(!f->action(QString::fromLatin1(hidden))->isVisible(), hidden);
        for (const char *shown : {"mAddFolder", "mEditFolder", "mfolderProperties"})
            QVERIFY2(f->action(QString::fromLatin1(shown))->isVisible(), shown);
        QCOMPARE(docAdmin->DLookup(QStringLiteral("Folders"), QStringLiteral("Parent_id"), QStringLiteral("Folder_id=1")), QStringLiteral("0"));
        // The two questions (messages 8 and 16), nothing else.
        QCOMPARE(m_session.script.messages.size(), 2);
        QVERIFY(m_session.script.messages[0].startsWith(TDocTreatmentAdmin::msg(8)));
        QVERIFY(m_session.script.messages[1].startsWith(TDocTreatmentAdmin::msg(16)));
    }

    void oneBrowserAndGoTo()
    {
        const qint64 t = addTreatment(m_other, QStringLiteral("go to me"), 20240101);
        QVERIFY(t);
        QVERIFY(ExecProc(QStringLiteral("DocTreatmentAdmin")));
        TDocTreatmentAdmin *first = docTreatmentAdminInstance();
        QVERIFY(first);
        QVERIFY(ExecProc(QStringLiteral("DocTreatmentAdmin")));
        QCOMPARE(docTreatmentAdminInstance(), first);
        int browsers = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            browsers += qobject_cast<TDocTreatmentAdmin *>(w) ? 1 : 0;
        QCOMPARE(browsers, 1);
        QVERIFY(callTreatmentBrowserGoTo(m_other, Currency::fromWhole(t)));
        QCOMPARE(first->folderId(), m_other);
        QCOMPARE(first->currentTreatment()->Treatment_id, Currency::fromWhole(t));
        QVERIFY(!callTreatmentBrowserGoTo(m_other, Currency::fromWhole(123456)));
        first->action(QStringLiteral("btnExit"))->trigger();
        QTRY_VERIFY(!docTreatmentAdminInstance());
    }

    // The folder side opens as wide as the user left it; a window whose folders never opened
    // keeps nothing.
    void folderSideKeepsItsWidth()
    {
        const QString form = QStringLiteral("DocTreatmentAdmin"), key = QStringLiteral("Panel folders");
        const QVariant before = ReadSetting(form, key, 160);
        {
            auto f = openWindow(m_folder);
            QVERIFY(f);
            f->Split->setSizes({300, 900});
            QCOMPARE(f->Split->sizes().first(), 300);
        }
        QCOMPARE(ReadSetting(form, key, 0).toInt(), 300);
        delete new TDocTreatmentAdmin;
        QCOMPARE(ReadSetting(form, key, 0).toInt(), 300);
        auto g = openWindow(m_folder);
        QVERIFY(g);
        QCOMPARE(g->Split->sizes().first(), 300);
        g.reset();
        SaveSetting(form, key, before);
    }
};

CLIENT_SESSION_TEST_MAIN(TestTreatmentBrowser)
#include "tst_treatmentbrowser.moc"
