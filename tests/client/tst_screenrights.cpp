// The main window offers a user the screens he was given and nothing else: the client built as
// the program builds it, accounts made with the real editors, logins through the login dialog,
// against the real server program.
#include "clientprogram.h"
#include "admin/adminscreens.h"
#include "archive/archivescreens.h"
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
