// The main window offers a user the screens he was given and nothing else: the client built as
// the program builds it, accounts made with the real editors, logins through the login dialog,
// against the real server program.
#include "clientprogram.h"
#include "admin/adminscreens.h"
#include "archive/archivescreens.h"
#include "archive/docproperties.h"
#include "client/clientmainform.h"
#include "client/clientscreens.h"
#include "client/mailsender.h"
#include "clientsession.h"
#include "editoraccounts.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "imaging/imagingprocs.h"
#include "objects/objectscreens.h"
#include "treatments/treatmentscreens.h"
#include "workflow/workflowscreens.h"

#include <QAbstractButton>
#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <functional>

namespace {

const QString kPassword = QStringLiteral("Rights-Pw1");
const QString kRefusal = QStringLiteral("You do not have permission to do this task\nMissing right: Open on ");
const QString kRefusalArabic = QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة\nالصلاحية الناقصة: فتح ");

// A command of the main window: a menu item or a "Go to" button, and the procedure it runs.
struct Command
{
    QString name;
    QString proc;
    std::function<bool()> enabled;
};

QList<Command> commandsOf(TClientMainForm *f)
{
    QList<Command> out;
    for (QMenu *m : {f->MenuSettings, f->mOperations, f->mRep})
        for (QAction *a : m->actions())
            if (const QString proc = a->property("Proc").toString(); !proc.isEmpty())
                out.append({a->objectName(), proc, [a] { return a->isEnabled(); }});
    for (QPushButton *b : f->ToolBar->findChildren<QPushButton *>())
        out.append({b->objectName(), b->property("Proc").toString(), [b] { return b->isEnabled(); }});
    return out;
}

// A command of a screen that opens another screen: the screen's window (the procedure that opens
// it, or "FolderProperties" for the root folder's properties), the command's object name there
// and the screen it opens.
struct ScreenCommand
{
    const char *window, *command, *opens;
};

const ScreenCommand kScreenCommands[] = {
    {"DocAdminForm", "btnDocAdd", "Doc_Add_One"},
    {"DocAdminForm", "btnAddMultipleDoc", "Add_Many_Docs"},
    {"DocAdminForm", "btnCheckOut", "Doc_Copy"},
    {"DocAdminForm", "btnHistory", "Doc_History"},
    {"DocAdminForm", "btnFolderEdit", "Folder_Edit"},
    {"DocAdminForm", "miChangeState", "State_Change_Edit"},
    {"DocTreatmentAdmin", "btnDocAdd", "Treatment_Edit"},
    {"DocTreatmentAdmin", "btn_Edit", "Treatment_Edit"},
    {"DocTreatmentAdmin", "btnHistory", "Treatment_History"},
    {"DocTreatmentAdmin", "btnDocSearch", "Treatment_search"},
    {"DocTreatmentAdmin", "btnFolderAdd", "Folder_Edit"},
    {"DocTreatmentAdmin", "btnFolderProperities", "Doc_Prop"},
    {"Treatment_Edits", "btnBarcode", "Treatment_Barcode_Print"},
    {"Treatment_Edits", "btnPrint", "Rep_DocHistory"},
    {"Treatment_Edits", "btnUserAssign", "Doc_Assign_User_Edits"},
    {"Treatment_Edits", "btnDocAdd", "Doc_Add_One"},
    {"Treatment_Edits", "btnDocAddMany", "Add_Many_Docs"},
    {"Treatment_Edits", "btnCheckOut", "Doc_Copy"},
    {"Treatment_Edits", "btnCheckIn", "Doc_Check_IN"},
    {"Treatment_Edits", "btnDocHistory", "Doc_History"},
    {"Treatment_Edits", "btnDocProp", "Doc_Prop"},
    {"Treatment_Edits", "btnPreview", "Doc_Preview"},
    {"Treatment_Edits", "btnDocBarcode", "Doc_Barcode_Print"},
    {"FolderProperties", "btnChangeState", "State_Change_Edit"},
    {"FolderProperties", "btnUserAssign", "Doc_Assign_User_Edits"},
    {"FolderProperties", "btnView", "Doc_Preview"},
    {"Assignment_ListViews", "btnPreview", "Doc_Preview"},
    {"Assignment_ListViews", "btndocProperity", "Doc_Prop"},
    {"Assignment_ListViews", "btnDocSearch", "Doc_Search"},
    {"Assignment_ListViews", "miCheckIn", "Doc_Check_IN"},
    {"Assignment_ListViews", "miAssign", "Doc_Assign_User_Edits"},
    {"DocTreatmentAssigned", "btnHistory", "Treatment_History"},
    {"SearchDoc", "btnHistory", "Doc_History"},
    {"SearchDoc", "btnProperties", "Doc_Prop"},
    {"SearchDoc", "btnPreview", "Doc_Preview"},
    {"SearchTreatment", "btnEdit", "Treatment_Edit"},
    {"SearchTreatment", "btnHistory", "Treatment_History"},
    {"SearchTreatmentLate", "btnEdit", "Treatment_Edit"},
    {"ShowGroupSec", "btnAddMain", "Group_Details"},
    {"ShowGroupSec", "miAddUser", "User_Details"},
    {"ShowGroupSec", "miLog", "User_Log"},
    {"WorkFlowEdit", "btnStateAdd", "Flow_State_List"},
};

bool commandEnabled(const QObject *command)
{
    if (auto *a = qobject_cast<const QAction *>(command))
        return a->isEnabled();
    return static_cast<const QWidget *>(command)->isEnabled();
}

} // namespace

class TestScreenRights : public QObject
{
    Q_OBJECT
public:
    explicit TestScreenRights(ServerHarness::Engine engine) : m_session(engine) { }

private:
    ClientSession m_session;
    QPointer<TClientMainForm> m_form;
    QString m_loginAs;
    QStringList m_accounts; // made by screenCommandsGreyed

    void makeAccount(const QString &name, const QStringList &openScreens)
    {
        QVERIFY2(makeAccountInEditors(m_session, name, kPassword, openScreens), qPrintable(m_session.script.messages.join(u'|')));
    }

    // The main window, its user logged in through the login dialog (none: the administrator).
    void logInMainWindow(const QString &user)
    {
        m_loginAs = user;
        if (!m_form) {
            m_form = new TClientMainForm;
            m_form->show();
            QVERIFY(m_form->TimerTimer());
        } else {
            m_form->switchUser();
        }
        QCOMPARE(secUser.User_name, user.isEmpty() ? m_session.server().adminUser() : user);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        TClientMainForm::Terminate = [](int) {};
        // As the program registers its screens (apps/Tarvane/main.cpp), once for both engines.
        if (!procRegistered(QStringLiteral("ShowMainSetup")))
            ClientProgram::registerScreens();
        // The administrator makes the accounts before the main window logs anyone in.
        makeAccount(QStringLiteral("nobody"), {});
        makeAccount(QStringLiteral("archivist"), {QStringLiteral("Doc_Add_One"), QStringLiteral("Dep_Tree")});
        // Logins through the dialog answer as the test's user; other dialogs are cancelled.
        const auto adminLogin = m_session.script.other;
        m_session.script.other = [this, adminLogin](QDialog *d) {
            auto *l = qobject_cast<TSecLogin *>(d);
            if (!l || m_loginAs.isEmpty()) {
                adminLogin(d);
                return;
            }
            l->xUserName->setText(m_loginAs);
            l->xPassword->setText(kPassword);
            l->btnOk->click();
        };
    }

    void init() { m_session.script.messages.clear(); }

    void cleanup() { SetApplicationLanguage(false); }

    void cleanupTestCase()
    {
        delete m_form;
        m_session.stop();
    }

    // Each screen of the rights lists has a name of its own, in both languages (two screens of
    // one name cannot be told apart when ticking them).
    void screenNamesDistinct()
    {
        for (const bool arabic : {false, true}) {
            SetApplicationLanguage(arabic);
            QHash<QString, QString> seen;
            for (const QString &key : registeredScreenKeys()) {
                const QString name = GetFormName(key).trimmed();
                QVERIFY2(!name.isEmpty(), qPrintable(key));
                QVERIFY2(!seen.contains(name), qPrintable(key + u'/' + seen.value(name) + QStringLiteral(": ") + name));
                seen.insert(name, key);
            }
        }
    }

    // A user whose list has no tick: nothing opens at login, no command is offered, and every
    // command's procedure refuses naming the screen it needs, in the user's language.
    void noTickOpensNothing()
    {
        logInMainWindow(QStringLiteral("nobody"));
        QVERIFY(m_form->Mdi->subWindowList().isEmpty()); // no treatment browser at login
        QCOMPARE(m_session.script.messages, QStringList());

        const QList<Command> commands = commandsOf(m_form);
        QVERIFY(commands.size() >= 25);
        for (const Command &c : commands) {
            QVERIFY2(procRegistered(c.proc), qPrintable(c.name + u' ' + c.proc));
            QVERIFY2(!c.enabled(), qPrintable(c.name + QStringLiteral(" is offered")));
            for (const bool arabic : {false, true}) {
                SetApplicationLanguage(arabic);
                m_session.script.messages.clear();
                HandleErrors([&] { ExecProc(c.proc); });
                QVERIFY2(m_session.script.messages.size() == 1, qPrintable(c.name + u':' + m_session.script.messages.join(u'|')));
                QVERIFY2(m_session.script.messages.first().startsWith(arabic ? kRefusalArabic : kRefusal),
                         qPrintable(c.name + u':' + m_session.script.messages.first()));
                QVERIFY2(m_form->Mdi->subWindowList().isEmpty(), qPrintable(c.name));
            }
        }
        SetApplicationLanguage(false);
        // The refusals name the screens: one of the setup window's pages for it, the screen
        // itself for the others.
        m_session.script.messages.clear();
        HandleErrors([] { ExecProc(QStringLiteral("DepTree")); });
        HandleErrors([] { ExecProc(QStringLiteral("ShowMainSetup")); });
        QCOMPARE(m_session.script.messages.value(0), kRefusal + QStringLiteral("the screen \"Departments tree\""));
        QVERIFY2(m_session.script.messages.value(1).startsWith(kRefusal + QStringLiteral("one of the screens \"Value Lists\", ")),
                 qPrintable(m_session.script.messages.value(1)));
    }

    // A user given two screens is offered exactly the commands that open them, and they open.
    void givenScreensOnly()
    {
        logInMainWindow(QStringLiteral("archivist"));
        const QStringList offered {QStringLiteral("miDepartments"), QStringLiteral("miArchive"), QStringLiteral("btnMain")};
        for (const Command &c : commandsOf(m_form))
            QVERIFY2(c.enabled() == offered.contains(c.name), qPrintable(c.name));
        // An offered command opens its screen (closed by its title bar: closing windows is the
        // closing tests' own).
        m_form->MenuSettings->findChild<QAction *>(QStringLiteral("miDepartments"))->trigger();
        QCOMPARE(m_session.script.messages, QStringList());
        QCOMPARE(m_form->Mdi->subWindowList().size(), 1);
        m_form->Mdi->subWindowList().first()->close();
        QTRY_VERIFY(m_form->Mdi->subWindowList().isEmpty());
        // Back to the user without ticks: nothing offered again.
        logInMainWindow(QStringLiteral("nobody"));
        QVERIFY(m_form->Mdi->subWindowList().isEmpty());
        for (const Command &c : commandsOf(m_form))
            QVERIFY2(!c.enabled(), qPrintable(c.name));
    }

    // Every screen's commands that open another screen are greyed for a user holding every
    // screen but that one (as the main window's and the archive window's are), in the windows
    // as the program opens them.
    void screenCommandsGreyed_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kScreenCommands)); ++i)
            QTest::addRow("%s %s", kScreenCommands[i].window, kScreenCommands[i].command) << i;
    }

    void screenCommandsGreyed()
    {
        QFETCH(int, row);
        const ScreenCommand &c = kScreenCommands[row];
        const QString opens = QString::fromLatin1(c.opens), user = QStringLiteral("without-") + opens;
        if (!m_accounts.contains(user)) {
            logInMainWindow(QString());
            QStringList screens = registeredScreenKeys();
            screens.removeAll(opens);
            makeAccount(user, screens);
            m_accounts << user;
        }
        if (secUser.User_name != user)
            logInMainWindow(user);
        QVERIFY(!CanUserDoOperation(opens, QStringLiteral("Open")));
        const QString window = QString::fromLatin1(c.window);
        if (window == QLatin1String("Treatment_Edits"))
            ExecProcArgs(window, {{QStringLiteral("Treatment_Id"), procArg(Currency())},
                                  {QStringLiteral("Locked"), 0},
                                  {QStringLiteral("Folder_ID"), 1}});
        else if (window == QLatin1String("FolderProperties"))
            HandleErrors([] { ShowFolderProperities(1, QStringLiteral("Root")); });
        else
            ExecProc(window);
        QCoreApplication::processEvents();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QMdiSubWindow *sub = m_form->Mdi->activeSubWindow();
        QVERIFY2(sub, qPrintable(window));
        QObject *command = nullptr;
        for (QObject *o : sub->findChildren<QObject *>(QString::fromLatin1(c.command)))
            if (qobject_cast<QAction *>(o) || o->isWidgetType())
                command = o;
        QVERIFY2(command, qPrintable(window + QStringLiteral(" has no ") + QLatin1String(c.command)));
        QVERIFY2(!commandEnabled(command), qPrintable(QLatin1String(c.command) + QStringLiteral(" is offered without ") + opens));
        sub->close();
        QTRY_VERIFY(!m_form->Mdi->subWindowList().contains(sub));
    }

    // An account whose expiry date has passed: the login dialog shows the server's reason, and
    // nobody is logged in as it.
    void expiredAccountRefusedAtLogin()
    {
        logInMainWindow(QString());
        makeAccount(QStringLiteral("lapsed"), {});
        QVERIFY(ClientSession::exec(
            QStringLiteral("Update secUsers set Expires = 1, Expire_date = 20200115 where User_name = 'lapsed'")));
        m_loginAs = QStringLiteral("lapsed");
        m_session.script.messages.clear();
        m_form->switchUser();
        QCOMPARE(m_session.script.messages,
                 QStringList {QStringLiteral("This account has expired. Ask your administrator.")});
        QVERIFY(secUser.User_name != m_loginAs);
        logInMainWindow(QString());
    }
};

CLIENT_SESSION_TEST_MAIN(TestScreenRights)

#include "tst_screenrights.moc"
