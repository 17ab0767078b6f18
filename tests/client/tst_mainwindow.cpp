// The main window as the program builds it (ClientProgram), logged in as the administrator
// against the real server program: every procedure the client calls by name is registered;
// every command of the main window's menus and "Go to" panel opens its screen (or a dialog) in
// both languages; every screen closes by its Exit button, by its title bar, by Escape, with
// the main window (closed, or "End program", also with the server gone) and by "Switch user",
// on an empty archive and with a workflow and documents, and the client carries on;
// a document is put into a workflow, assigned and changed in state from its properties, and
// "Go To" finds a related document in the archive window.
#include "mainwindowscreens.h"
#include "archive/docadminform.h"
#include "archive/docproperties.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "core/errors.h"
#include "data/dataset.h"
#include "clientprogramsession.h"
#include "core/compressor.h"
#include "core/scrambler.h"
#include "core/registries.h"
#include "reports/reportdesigner.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/tx11buttons.h"
#include "ui/lookupcombo.h"
#include "ui/tx11choice.h"
#include "ui/tx11pagecontrol.h"
#include "workflow/mainsetup.h"
#include "workflow/docassignuseredit.h"
#include "workflow/statechangeedit.h"
#include "workflow/useridlist.h"
#include "admin/deptree.h"
#include "admin/employees.h"
#include "admin/groupdetails.h"
#include "admin/groupsec.h"
#include "admin/userdetails.h"
#include "archive/folderedit.h"
#include "ui/dbaware/tx11dbcontrols.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/formroutines.h"
#include "treatments/treatmentedit.h"
#include "treatments/docbarcodeprint.h"
#include "archive/dochistory.h"
#include "archive/repfolderdetails.h"
#include "reports/reportengine.h"
#include "reports/reportpreview.h"
#include "core/dates.h"
#include "support/paintedtexts.h"

#include <QAction>
#include <QLineEdit>
#include <QDirIterator>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

namespace {

// Menu items that are no screen: the user, the program's end (tested on their own elsewhere).
const QStringList kNotScreens = {QStringLiteral("miSwitchUser"), QStringLiteral("miEndProgram")};

// Texts the client shows when something it calls was never wired.
const QRegularExpression kUnwired(QStringLiteral("not registered|not available|is not open|غير متاحة|غير مفتوحة"));

// Procedure names the client's sources call by name, read from the sources so a name added
// later is checked too: (plain procedures: ExecProc, procRegistered, goTo and the main window's
// menu table; procedures with arguments: ExecProcArgs).
struct CalledNames
{
    QStringList plain, withArgs;
};

CalledNames procedureNamesCalled()
{
    QSet<QString> plain, withArgs;
    static const QRegularExpression call(
        QStringLiteral(R"re((?:ExecProc|procRegistered|goTo|proc)\(\s*QStringLiteral\("([A-Za-z_0-9]+)"\))re"));
    static const QRegularExpression menuProc(QStringLiteral(R"re(proc\("([A-Za-z_0-9]+)"\))re"));
    static const QRegularExpression menuHint(QStringLiteral(R"re(\{\}, (?:100|400), "([A-Za-z_0-9]+)")re"));
    // The main window's menu items that name the procedure they run (its last text argument).
    static const QRegularExpression menuItem(
        QStringLiteral("(?:item|viaButton)\\((?:\"[^\"]*\",\\s*){3}(?:[A-Za-z_]+,\\s*)?\"([A-Za-z_0-9]+)\"\\)"));
    static const QRegularExpression argsCall(QStringLiteral(R"re(ExecProcArgs\(\s*QStringLiteral\("([A-Za-z_0-9]+)"\))re"));
    QDirIterator it(QStringLiteral(TARVANE_SOURCE_DIR "/src"), {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("/src/server/")) || path.contains(QLatin1String("/src/maintenance/")))
            continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (const QRegularExpression *re : {&call, &menuProc, &menuHint, &menuItem})
            for (auto m = re->globalMatch(text); m.hasNext();)
                plain.insert(m.next().captured(1));
        for (auto m = argsCall.globalMatch(text); m.hasNext();)
            withArgs.insert(m.next().captured(1));
    }
    CalledNames out{QStringList(plain.begin(), plain.end()), QStringList(withArgs.begin(), withArgs.end())};
    out.plain.sort();
    out.withArgs.sort();
    return out;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
public:
    explicit TestMainWindow(ServerHarness::Engine engine) : m_session(engine) {}

private:
    ClientProgramSession m_session;
    QTimer m_modalWatch;
    QStringList m_modals; // modal windows shown outside the dialog hook (closed by the watch)
    QTemporaryDir m_work;
    int m_flowFixture = 0;

    QMdiArea *mdi() const { return m_session.mdi(); }

    bool mainWindowIn(bool arabic)
    {
        TClientMainForm *m = m_session.mainWindow();
        if (m && (m->layoutDirection() == Qt::RightToLeft) == arabic && !m->Ending())
            return true;
        return m_session.showMainWindow(arabic);
    }

    void closeAll()
    {
        const auto subs = mdi()->subWindowList();
        for (QMdiSubWindow *s : subs)
            s->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    bool open(const QString &proc)
    {
        if (proc == QLatin1String("Treatment_Edits")) {
            bool registered = false;
            ExecProcArgs(proc, {{QStringLiteral("Treatment_Id"), 0}, {QStringLiteral("Locked"), 0}, {QStringLiteral("Folder_ID"), 1}},
                         &registered);
            QCoreApplication::processEvents();
            return registered;
        }
        const bool ok = procRegistered(proc) && ExecProc(proc);
        QCoreApplication::processEvents();
        return ok;
    }

    // The screen's own button that closes it ("Exit", "Close"), or nullptr.
    static QAbstractButton *exitButton(QWidget *screen)
    {
        static const QRegularExpression names(QStringLiteral("^(btnExit|btnClose|BtnClose|btnCLose|btnExitt)$"));
        static const QRegularExpression texts(QStringLiteral("^&?(Exit|Close|خروج|إغلاق|اغلاق)$"));
        const auto buttons = screen->findChildren<QAbstractButton *>();
        for (QAbstractButton *b : buttons)
            if (b->isVisibleTo(screen) && names.match(b->objectName()).hasMatch())
                return b;
        for (QAbstractButton *b : buttons)
            if (b->isVisibleTo(screen) && texts.match(b->text().trimmed()).hasMatch())
                return b;
        return nullptr;
    }

    // The client still talks to the server and showed nothing on the way.
    void clientCarriesOn(const QString &where)
    {
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(where + QStringLiteral(": ") + m_session.script.messages.join(u'|')));
        QString version;
        try {
            version = docAdmin->GetVersion();
        } catch (const std::exception &e) {
            QFAIL(qPrintable(where + QStringLiteral(": the next call failed: ") + errorMessage(e)));
        }
        QVERIFY(!version.isEmpty());
        QCOMPARE(DM->Conn->pendingLaterCalls(), 0);
    }

    // A workflow of two states and two documents in the root folder: the screens then open
    // their datasets on rows.
    void makeFixture()
    {
        if (m_flowFixture)
            return;
        for (const char *sql : {"Insert Into workflow (flow_ID, FlowName) Values (1, 'Incoming')",
                                "Insert Into workflowStates (flow_ID, StateID, State_ID, StateName) Values (1, 1, 1, 'Received')",
                                "Insert Into workflowStates (flow_ID, StateID, State_ID, StateName) Values (1, 2, 2, 'Review')"})
            QVERIFY(ClientProgramSession::exec(QString::fromLatin1(sql)));
        m_docA = addDocument(QStringLiteral("letter-a.txt"));
        m_docB = addDocument(QStringLiteral("letter-b.txt"));
        QVERIFY(m_docA > 0 && m_docB > 0);
        m_flowFixture = 1;
    }

    int addDocument(const QString &name)
    {
        const QByteArray content = "content of " + name.toUtf8();
        const QString src = m_work.filePath(name);
        QFile f(src);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return 0;
        f.close();
        const QString packed = src + QStringLiteral(".z");
        if (!FCompress(src, packed))
            return 0;
        auto stream = std::make_shared<QFile>(packed);
        if (!stream->open(QIODevice::ReadOnly))
            return 0;
        return docAdmin->DocAddNew(name, m_work.path() + u'/', Currency(), 1, int(content.size()), int(GetFileCRC32(src)), 0, stream,
                                   [](const QJsonValue &) {});
    }

    int m_docA = 0, m_docB = 0;

    // "Switch user" as a user chooses it, in the program's event loop: Settings opens its menu, a
    // click on the item; the loop's exit code.
    int switchUserByMenu()
    {
        TClientMainForm *m = m_session.mainWindow();
        return ClientProgramSession::runEventLoop([m] {
            QTimer::singleShot(0, m, [m] {
                QAction *item = m->findChild<QAction *>(QStringLiteral("miSwitchUser"));
                QTest::mouseClick(m->MenuSettings, Qt::LeftButton, {}, m->MenuSettings->actionGeometry(item).center());
            });
            QTest::mousePress(m->btnSettings, Qt::LeftButton);
            QCoreApplication::exit(0);
        });
    }

    // Opens every screen of kScreens; screens: the windows then open, to see them go.
    void openEveryScreen(QList<QPointer<QWidget>> &screens)
    {
        for (const QString &proc : kScreens)
            QVERIFY2(open(proc), qPrintable(proc));
        for (QMdiSubWindow *s : mdi()->subWindowList())
            screens << ClientProgramSession::screenOf(s);
        QVERIFY(screens.size() >= kScreens.size() - 2);
    }

    TDocProp *openProperties(int docId)
    {
        TDocAdminForm *archive = docAdminFormInstance();
        if (!archive)
            return nullptr;
        archive->selectFolder(1);
        archive->selectDocs({docId});
        archive->action(QStringLiteral("btndocProperity"))->trigger();
        QCoreApplication::processEvents();
        const auto props = mdi()->findChildren<TDocProp *>();
        for (TDocProp *p : props)
            if (p->Doc_ID == docId)
                return p;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        QVERIFY(m_work.isValid());
        // Modal windows that do not go through the dialog hook are noted and closed.
        m_modalWatch.setInterval(100);
        connect(&m_modalWatch, &QTimer::timeout, this, [this] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                m_modals << w->objectName() + u':' + QString::fromLatin1(w->metaObject()->className());
                w->close();
            }
        });
        m_modalWatch.start();
        QVERIFY2(m_session.showMainWindow(false), qPrintable(m_session.errorText()));
    }

    void init()
    {
        m_session.atLogin = nullptr;
        m_session.script.messages.clear();
        m_session.dialogs.clear();
        m_session.dialog = nullptr;
        m_modals.clear();
    }

    void cleanup()
    {
        if (m_session.mainWindow() && !m_session.mainWindow()->Ending())
            closeAll();
    }

    void cleanupTestCase() { m_session.stop(); }

    // Every procedure the client calls by name is registered by the program's set-up.
    void everyProcedureRegistered()
    {
        const CalledNames names = procedureNamesCalled();
        QVERIFY(names.plain.size() > 20);
        QVERIFY(names.withArgs.size() > 5);
        QStringList missing;
        for (const QString &n : names.plain)
            if (!procRegistered(n))
                missing << n;
        for (const QString &n : names.withArgs)
            if (!procArgsRegistered(n))
                missing << n + QStringLiteral(" (with arguments)");
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("called by name but never registered: ") + missing.join(u", ")));
    }

    // The product's replaceable parts (static std::function members) each have the product's
    // own behaviour when nobody sets them; a new one must be wired by the program or join this
    // list of seams with a default.
    void noHookLeftToFill()
    {
        static const QSet<QString> withDefault = {
            QStringLiteral("ModifiedCheckHook"), // Tx11Form: formModifiedComponent
            QStringLiteral("RefreshDataHook"),   // Tx11Form: refreshFormData
            QStringLiteral("Terminate"),         // TClientMainForm: QCoreApplication::exit
        };
        static const QRegularExpression hook(QStringLiteral(R"re(static\s+std::function<.*>\s+(\w+)\s*;)re"));
        QStringList unknown;
        QDirIterator it(QStringLiteral(TARVANE_SOURCE_DIR "/src"), {QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = hook.globalMatch(text); m.hasNext();) {
                const QString name = m.next().captured(1);
                if (!withDefault.contains(name))
                    unknown << QFileInfo(f.fileName()).fileName() + u':' + name;
            }
        }
        QVERIFY2(unknown.isEmpty(), qPrintable(QStringLiteral("hooks the program leaves to be set: ") + unknown.join(u", ")));
    }

    // Each menu command and "Go to" button opens its screen or a dialog, in both languages.
    void everyCommandOpens_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<QString>("command");
        const QStringList menus = {QStringLiteral("MenuSettings"), QStringLiteral("mOperations"), QStringLiteral("mRep")};
        TClientMainForm *m = m_session.mainWindow();
        QStringList commands;
        for (const QString &menu : menus)
            for (QAction *a : m->findChild<QMenu *>(menu)->actions())
                if (a->isVisible() && !kNotScreens.contains(a->objectName()))
                    commands << a->objectName();
        for (QPushButton *b : m->ToolBar->findChildren<QPushButton *>())
            commands << b->objectName();
        for (bool arabic : {false, true})
            for (const QString &c : std::as_const(commands))
                QTest::addRow("%s %s", arabic ? "ar" : "en", qPrintable(c)) << arabic << c;
    }

    void everyCommandOpens()
    {
        QFETCH(bool, arabic);
        QFETCH(QString, command);
        QVERIFY2(mainWindowIn(arabic), qPrintable(m_session.errorText()));
        closeAll();
        TClientMainForm *m = m_session.mainWindow();
        if (auto *a = m->findChild<QAction *>(command))
            a->trigger();
        else
            m->ToolBar->findChild<QPushButton *>(command)->click();
        QCoreApplication::processEvents();
        const bool opened = !mdi()->subWindowList().isEmpty() || !m_session.dialogs.isEmpty() || !m_modals.isEmpty();
        const QString shown = m_session.script.messages.join(u'|');
        QVERIFY2(!kUnwired.match(shown).hasMatch(), qPrintable(shown));
        // The administrator holds every right: nothing is refused, everything opens.
        QVERIFY2(opened && shown.isEmpty(), qPrintable(QStringLiteral("nothing opened; shown: ") + shown));
    }

    // Every screen closes by its Exit button, by its title bar and by Escape, and the client
    // carries on:
    // first on the fresh archive, then with a workflow and documents in it.
    void screensClose_data()
    {
        QTest::addColumn<bool>("withData");
        QTest::addColumn<QString>("proc");
        QTest::addColumn<QString>("how");
        for (bool withData : {false, true})
            for (const QString &proc : kScreens)
                for (const char *how : {"exit", "title bar", "escape"})
                    QTest::addRow("%s %s %s", withData ? "data" : "empty", qPrintable(proc), how)
                        << withData << proc << QString::fromLatin1(how);
    }

    void screensClose()
    {
        QFETCH(bool, withData);
        QFETCH(QString, proc);
        QFETCH(QString, how);
        QVERIFY2(mainWindowIn(false), qPrintable(m_session.errorText()));
        if (withData)
            makeFixture();
        closeAll();
        QVERIFY2(open(proc), qPrintable(proc));
        if (!m_session.dialogs.isEmpty() && mdi()->subWindowList().isEmpty())
            QSKIP("a dialog, not a window of the main window");
        QPointer<QMdiSubWindow> sub = mdi()->activeSubWindow();
        QVERIFY2(sub, qPrintable(proc + QStringLiteral(" opened no window: ") + m_session.script.messages.join(u'|')));
        QWidget *screen = ClientProgramSession::screenOf(sub);
        if (how == QLatin1String("exit")) {
            QAbstractButton *exit = exitButton(screen);
            if (!exit)
                QSKIP("the screen has no Exit or Close button");
            exit->click();
        } else if (how == QLatin1String("escape")) {
            QWidget *focus = screen->focusWidget();
            QTest::keyClick(focus && screen->isAncestorOf(focus) ? focus : screen, Qt::Key_Escape);
        } else {
            sub->close();
        }
        QTRY_VERIFY2(sub.isNull(), qPrintable(proc + QStringLiteral(" did not close")));
        clientCarriesOn(proc);
    }

    // Escape leaves a screen whose row is being edited open (the edit is the user's to save or
    // cancel); once cancelled, Escape closes it.
    void escapeKeepsAnEditedRow()
    {
        QVERIFY2(mainWindowIn(false), qPrintable(m_session.errorText()));
        closeAll();
        QVERIFY(open(QStringLiteral("StateEdit")));
        QPointer<QMdiSubWindow> sub = mdi()->activeSubWindow();
        QVERIFY(sub);
        QWidget *screen = ClientProgramSession::screenOf(sub);
        DataSet *rows = nullptr;
        for (DataSet *ds : screen->findChildren<DataSet *>())
            if (ds->active())
                rows = ds;
        QVERIFY(rows);
        rows->append();
        QTest::keyClick(screen, Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY(sub);
        rows->cancel();
        QTest::keyClick(screen, Qt::Key_Escape);
        QTRY_VERIFY(sub.isNull());
        clientCarriesOn(QStringLiteral("StateEdit"));
    }

    // Ctrl+Tab typed inside a screen turns the pages of the page control around the focus, and
    // Ctrl+Shift+Tab back, though the MDI area takes the key for itself; typed where no page
    // control holds the focus, it still moves to another window. Main Setup's pages turn from
    // the moment it opens, in both languages.
    void ctrlTabTurnsPages_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }

    void ctrlTabTurnsPages()
    {
        QFETCH(bool, arabic);
        QVERIFY2(mainWindowIn(arabic), qPrintable(m_session.errorText()));
        closeAll();
        QVERIFY(open(QStringLiteral("DocAdminForm")));
        QVERIFY(open(QStringLiteral("ShowMainSetup")));
        QMdiSubWindow *sub = mdi()->activeSubWindow();
        auto *setup = qobject_cast<TMainSetup *>(ClientProgramSession::screenOf(sub));
        QVERIFY(setup);
        Tx11PageControl *pages = setup->Setup;
        QVERIFY(pages->isVisible() && pages->count() > 1);
        QWindow *window = m_session.mainWindow()->windowHandle();
        // Right after opening, before anything is clicked.
        Tx11TabSheet *next = pages->FindNextPage(pages->ActivePage(), true, true);
        QVERIFY(next);
        QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QCOMPARE(mdi()->activeSubWindow(), sub);
        QCOMPARE(pages->ActivePage(), next);

        pages->setCurrentIndex(0);
        pages->tabBar()->setFocus();
        QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QCOMPARE(mdi()->activeSubWindow(), sub);
        QCOMPARE(pages->currentIndex(), 1);
        QCOMPARE(setup->Outer->currentIndex(), 0); // the nearest page control only
        QTest::keyClick(window, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCoreApplication::processEvents();
        QCOMPARE(pages->currentIndex(), 0);
        QTest::keyClick(window, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCoreApplication::processEvents();
        QCOMPARE(pages->currentIndex(), pages->count() - 1); // round the end
        QCOMPARE(mdi()->activeSubWindow(), sub);

        setup->btnExit->setFocus();
        QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QVERIFY(mdi()->activeSubWindow() != sub);
    }

    // Closing the main window (its title bar, or "End program") with every screen open ends the
    // program cleanly, on both archives, also when the server went away meanwhile; the program
    // then deletes the main window as main() does after its event loop.
    void mainWindowCloses_data()
    {
        QTest::addColumn<bool>("withData");
        QTest::addColumn<bool>("byEndProgram");
        QTest::addColumn<bool>("serverStopped");
        QTest::newRow("empty title bar") << false << false << false;
        QTest::newRow("data title bar") << true << false << false;
        QTest::newRow("data End program") << true << true << false;
        QTest::newRow("data title bar, server stopped") << true << false << true;
        QTest::newRow("data End program, server stopped") << true << true << true;
    }

    void mainWindowCloses()
    {
        QFETCH(bool, withData);
        QFETCH(bool, byEndProgram);
        QFETCH(bool, serverStopped);
        QVERIFY2(mainWindowIn(false), qPrintable(m_session.errorText()));
        if (withData)
            makeFixture();
        QList<QPointer<QWidget>> screens;
        openEveryScreen(screens);
        if (QTest::currentTestFailed())
            return;
        if (serverStopped)
            m_session.server().stop();
        m_session.script.answerYes = true;
        TClientMainForm *m = m_session.mainWindow();
        QElapsedTimer took;
        took.start();
        QCOMPARE(ClientProgramSession::runEventLoop([m, byEndProgram] {
                     if (byEndProgram)
                         m->findChild<QAction *>(QStringLiteral("miEndProgram"))->trigger();
                     else
                         m->close();
                 }),
                 0);
        QVERIFY(m->Ending());
        m_session.dropMainWindow();
        for (const QPointer<QWidget> &w : screens)
            QVERIFY(w.isNull());
        // Nothing on the way waited for a server that is gone.
        QVERIFY2(took.elapsed() < scaledMs(20000), qPrintable(QString::number(took.elapsed())));
        if (serverStopped)
            QVERIFY2(m_session.restartServer(), qPrintable(m_session.errorText()));
        QVERIFY2(m_session.showMainWindow(false), qPrintable(m_session.errorText()));
        // Only the question "Attempt to end the program." was asked.
        QCOMPARE(m_session.script.messages.size(), 0);
        clientCarriesOn(QStringLiteral("after the main window closed"));
    }

    // "Switch user" as the program runs it (from its event loop): every window closes, the login
    // dialog is answered again and the start-up opens the treatments window anew; the client
    // answers. With every screen open on an archive with a workflow and documents, and after the
    // archive window or the treatment browser was opened and closed by its title bar; in both
    // languages.
    void switchUserCloses_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<QString>("closedFirst");
        for (bool arabic : {false, true}) {
            const char *lang = arabic ? "ar" : "en";
            QTest::addRow("%s every screen", lang) << arabic << QString();
            QTest::addRow("%s archive closed first", lang) << arabic << QStringLiteral("DocAdminForm");
            QTest::addRow("%s treatments closed first", lang) << arabic << QStringLiteral("DocTreatmentAdmin");
        }
    }

    void switchUserCloses()
    {
        QFETCH(bool, arabic);
        QFETCH(QString, closedFirst);
        QVERIFY2(mainWindowIn(arabic), qPrintable(m_session.errorText()));
        makeFixture();
        TClientMainForm *m = m_session.mainWindow();
        QList<QPointer<QWidget>> screens;
        if (closedFirst.isEmpty()) {
            openEveryScreen(screens);
            if (QTest::currentTestFailed())
                return;
        } else {
            closeAll();
            QVERIFY(open(closedFirst));
            QPointer<QMdiSubWindow> sub = m->ChildForm(closedFirst);
            QVERIFY(sub);
            screens << ClientProgramSession::screenOf(sub);
            sub->close();
            QTRY_VERIFY(sub.isNull());
            // The start-up's treatments window stays open for the switch.
            if (closedFirst != QLatin1String("DocTreatmentAdmin"))
                QVERIFY(open(QStringLiteral("DocTreatmentAdmin")));
        }
        for (QMdiSubWindow *s : mdi()->subWindowList())
            if (!screens.contains(ClientProgramSession::screenOf(s)))
                screens << ClientProgramSession::screenOf(s);
        const int logins = m_session.logins;
        // While the login is up, nobody is logged in: the title names no user.
        const QString userBefore = secUser.User_name;
        QString titleAtLogin;
        m_session.atLogin = [&](TSecLogin *) { titleAtLogin = m->windowTitle(); };
        const auto noHook = qScopeGuard([this] { m_session.atLogin = nullptr; });
        QCOMPARE(switchUserByMenu(), 0);
        QVERIFY(!m->Ending());
        QCOMPARE(m_session.logins, logins + 1);
        QVERIFY(!titleAtLogin.isEmpty());
        QVERIFY2(!titleAtLogin.contains(userBefore), qPrintable(titleAtLogin));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<QWidget> &w : std::as_const(screens))
            QVERIFY2(w.isNull(), qPrintable(w ? w->objectName() : QString()));
        // Logged in again: the user's title, and the start-up's treatments window, new.
        QVERIFY(m->windowTitle().contains(secUser.User_name));
        QCOMPARE(mdi()->subWindowList().size(), 1);
        QVERIFY(m->ChildForm(QStringLiteral("DocTreatmentAdmin")));
        QVERIFY2(m_modals.isEmpty(), qPrintable(m_modals.join(u'|')));
        clientCarriesOn(QStringLiteral("after Switch user"));
        // The new session serves the screens again.
        QVERIFY(open(QStringLiteral("DocAdminForm")));
        QVERIFY(m->ChildForm(QStringLiteral("DocAdminForm")));
        clientCarriesOn(QStringLiteral("the archive window after Switch user"));
    }

    // A window that asks before it closes: the report designer with changes asks whether to save
    // them while Switch user closes it (either answer closes it and the login follows); a window
    // that stays open keeps the user logged in and the main window working.
    void switchUserAsks_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("answerYes");
        QTest::newRow("designer, save") << QStringLiteral("designer") << true;
        QTest::newRow("designer, do not save") << QStringLiteral("designer") << false;
        QTest::newRow("a window that stays") << QStringLiteral("stays") << true;
    }

    void switchUserAsks()
    {
        QFETCH(QString, window);
        QFETCH(bool, answerYes);
        QVERIFY2(mainWindowIn(false), qPrintable(m_session.errorText()));
        TClientMainForm *m = m_session.mainWindow();
        QPointer<QWidget> asking;
        if (window == QLatin1String("designer")) {
            QVERIFY(open(QStringLiteral("ShowTreatmentBarcode")));
            QWidget *labels = ClientProgramSession::screenOf(mdi()->activeSubWindow());
            labels->findChild<QPushButton *>(QStringLiteral("btnDesign"))->click();
            QCoreApplication::processEvents();
            auto *designer = mdi()->findChild<TReportDesigner *>();
            QVERIFY(designer);
            designer->addBand(BandKind::PageHeader);
            QVERIFY(designer->modified());
            asking = designer;
        } else {
            // Refuses to close until told otherwise.
            struct Staying : QWidget
            {
                bool stay = true;
                void closeEvent(QCloseEvent *e) override { e->setAccepted(!stay); }
            };
            auto *w = new Staying;
            w->setObjectName(QStringLiteral("StayingWindow"));
            w->setAttribute(Qt::WA_DeleteOnClose);
            showInMainWindow(w);
            asking = w;
        }
        QVERIFY(open(QStringLiteral("DocAdminForm")));
        QPointer<QWidget> archive = ClientProgramSession::screenOf(m->ChildForm(QStringLiteral("DocAdminForm")));
        const int logins = m_session.logins;
        m_session.script.answerYes = answerYes;
        QCOMPARE(switchUserByMenu(), 0);
        m_session.script.answerYes = true;
        QVERIFY(!m->Ending());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(archive.isNull());
        if (window == QLatin1String("stays")) {
            QCOMPARE(m_session.logins, logins);
            QVERIFY(asking);
            QVERIFY(m->windowTitle().contains(secUser.User_name));
            QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
            clientCarriesOn(QStringLiteral("after a refused Switch user"));
            delete asking.data();
            return;
        }
        QCOMPARE(m_session.script.messages, QStringList{QStringLiteral("Save the changes to the report?")});
        m_session.script.messages.clear();
        QVERIFY(asking.isNull());
        QCOMPARE(m_session.logins, logins + 1);
        QVERIFY(m->ChildForm(QStringLiteral("DocTreatmentAdmin")));
        QVERIFY2(m_modals.isEmpty(), qPrintable(m_modals.join(u'|')));
        clientCarriesOn(QStringLiteral("after Switch user"));
    }

    // Typed work is never lost by a close: an editor with unsaved changes stays open, with its
    // message, whether Exit, Escape, its title bar, Switch user, End program or the main window's
    // title bar asks, and nothing else closes meanwhile; Cancel then lets it go. The treatment
    // editor (its fields), the departments tree (a dataset in edit) and the employees (a row being
    // added), in both languages; the message names the window by its caption, never by a part
    // of the program, under the title "Unsaved changes" (it is no error).
    void unsavedWorkKeepsWindow_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("how");
        for (const char *how : {"exit", "escape", "title bar", "switch user", "end program", "main window"})
            QTest::addRow("en treatment %s", how) << false << QStringLiteral("treatment") << QString::fromLatin1(how);
        QTest::newRow("ar treatment title bar") << true << QStringLiteral("treatment") << QStringLiteral("title bar");
        QTest::newRow("ar treatment switch user") << true << QStringLiteral("treatment") << QStringLiteral("switch user");
        for (const char *how : {"title bar", "switch user", "end program"})
            QTest::addRow("en departments %s", how) << false << QStringLiteral("departments") << QString::fromLatin1(how);
        QTest::newRow("ar departments title bar") << true << QStringLiteral("departments") << QStringLiteral("title bar");
        QTest::newRow("en employees title bar") << false << QStringLiteral("employees") << QStringLiteral("title bar");
        QTest::newRow("ar employees switch user") << true << QStringLiteral("employees") << QStringLiteral("switch user");
    }

    void unsavedWorkKeepsWindow()
    {
        QFETCH(bool, arabic);
        QFETCH(QString, editor);
        QFETCH(QString, how);
        QVERIFY2(mainWindowIn(arabic), qPrintable(m_session.errorText()));
        closeAll();
        TClientMainForm *m = m_session.mainWindow();
        // Another window, which must outlive a refused Switch user or end.
        QVERIFY(open(QStringLiteral("DocAdminForm")));
        QPointer<QWidget> archive = ClientProgramSession::screenOf(m->ChildForm(QStringLiteral("DocAdminForm")));
        QVERIFY(archive);

        QPointer<QMdiSubWindow> sub;
        QString unsavedName, storedBefore;
        std::function<QString()> stored;
        std::function<void()> cancel;
        QAbstractButton *exit = nullptr;
        if (editor == QLatin1String("treatment")) {
            QVERIFY(open(QStringLiteral("Treatment_Edits")));
            sub = mdi()->activeSubWindow();
            auto *ed = qobject_cast<TTreatmentEdit *>(ClientProgramSession::screenOf(sub));
            QVERIFY(ed);
            // Saved once under a name, then renamed as a user does: Save comes on.
            QTest::keyClicks(ed->edName, QStringLiteral("Saved name"));
            ed->btnSave->click();
            QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
            QVERIFY(ed->pTreatment_Id.scaled != 0);
            const QString id = currencyText(ed->pTreatment_Id);
            stored = [id] {
                return DLookup_S(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Treatment_Name"), QStringLiteral("Treatment_id=") + id)
                    .toString();
            };
            QVERIFY(!ed->btnSave->isEnabled());
            ed->edName->selectAll();
            QTest::keyClicks(ed->edName, QStringLiteral("Typed name"));
            QVERIFY(ed->btnSave->isEnabled());
            unsavedName = arabic ? QStringLiteral("تحرير المعاملة") : QStringLiteral("Treatment Edit");
            exit = ed->btnExit;
            cancel = [ed] { ed->btnCancel->click(); };
        } else if (editor == QLatin1String("employees")) {
            QVERIFY(open(QStringLiteral("EmpList")));
            sub = mdi()->activeSubWindow();
            auto *list = qobject_cast<TEmpList *>(ClientProgramSession::screenOf(sub));
            QVERIFY(list);
            stored = [] { return QString::number(DCount_S(QStringLiteral("Employees"), QStringLiteral("Emp_id > 0"))); };
            list->btnAdd->click();
            QVERIFY2(list->DBEmp->state() == DataSetState::Insert, qPrintable(m_session.script.messages.join(u'|')));
            unsavedName = arabic ? QStringLiteral("قوائم الموظفين") : QStringLiteral("Employees List");
            exit = list->btnClose;
            cancel = [list] { list->btnCancel->click(); };
        } else {
            QVERIFY(open(QStringLiteral("DepTree")));
            sub = mdi()->activeSubWindow();
            auto *tree = qobject_cast<TDepTree *>(ClientProgramSession::screenOf(sub));
            QVERIFY(tree);
            QVERIFY(tree->DB->locate(QStringLiteral("Dept_id"), 1));
            stored = [] { return DLookup_S(QStringLiteral("department"), QStringLiteral("Name_e"), QStringLiteral("Dept_id=1")).toString(); };
            tree->DB->edit();
            tree->DB->fieldByName(u"Name_e")->setAsString(QStringLiteral("Typed name"));
            unsavedName = arabic ? QStringLiteral("قوائم الأقسام والإدارات") : QStringLiteral("Departments tree");
            exit = tree->btnClose;
            cancel = [tree] { tree->btnCancel->click(); };
        }
        QVERIFY(sub);
        storedBefore = stored();
        QVERIFY(storedBefore != QLatin1String("Typed name"));
        const int logins = m_session.logins;
        m_session.script.answerYes = true;
        m_session.script.titles.clear();

        if (how == QLatin1String("exit")) {
            exit->click();
        } else if (how == QLatin1String("escape")) {
            QWidget *screen = ClientProgramSession::screenOf(sub);
            QTest::keyClick(screen->focusWidget() ? screen->focusWidget() : screen, Qt::Key_Escape);
        } else if (how == QLatin1String("title bar")) {
            sub->close();
        } else if (how == QLatin1String("switch user")) {
            QCOMPARE(switchUserByMenu(), 0);
        } else if (how == QLatin1String("end program")) {
            QCOMPARE(ClientProgramSession::runEventLoop([m] {
                         m->findChild<QAction *>(QStringLiteral("miEndProgram"))->trigger();
                         QCoreApplication::exit(0);
                     }),
                     0);
        } else {
            QVERIFY(!m->close());
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Kept, said once in the user's language, with nothing else closed or asked.
        QVERIFY2(sub, qPrintable(how));
        QVERIFY(archive);
        QVERIFY(!m->Ending());
        QCOMPARE(m_session.logins, logins);
        QCOMPARE(m_session.script.messages,
                 QStringList{unsavedName + u'\n'
                             + (arabic ? QStringLiteral("من فضلك قم بحفظ أو إهمال التعديلات أولاً.")
                                       : QStringLiteral("Please save or cancel changes first."))});
        QCOMPARE(m_session.script.titles, QStringList{arabic ? QStringLiteral("تعديلات غير محفوظة") : QStringLiteral("Unsaved changes")});
        QCOMPARE(mdi()->currentSubWindow(), sub.data()); // raised, with its message
        QCOMPARE(stored(), storedBefore);
        m_session.script.messages.clear();

        // Cancel drops the typing: then the window goes.
        cancel();
        exit->click();
        QTRY_VERIFY(sub.isNull());
        QCOMPARE(stored(), storedBefore);
        clientCarriesOn(editor + u' ' + how);
    }

    // A name typed into the departments tree and taken back with Escape leaves nothing unsaved:
    // the guide's Close then closes the window without a word, in either language, and the
    // stored name stays.
    void departmentTypingUndoneByEscape_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }
    void departmentTypingUndoneByEscape()
    {
        QFETCH(bool, arabic);
        QVERIFY2(mainWindowIn(arabic), qPrintable(m_session.errorText()));
        closeAll();
        QVERIFY(open(QStringLiteral("DepTree")));
        QPointer<QMdiSubWindow> sub = mdi()->activeSubWindow();
        auto *tree = qobject_cast<TDepTree *>(ClientProgramSession::screenOf(sub));
        QVERIFY(tree);
        QVERIFY(tree->DB->locate(QStringLiteral("Dept_id"), 1));
        const auto stored = [] { return DLookup_S(QStringLiteral("department"), QStringLiteral("Name_e"), QStringLiteral("Dept_id=1")).toString(); };
        const QString before = stored();
        tree->edtNameE->setFocus();
        QTest::keyClicks(tree->edtNameE, QStringLiteral(" typed"));
        QCOMPARE(tree->DB->state(), DataSetState::Edit);
        QTest::keyClick(tree->edtNameE, Qt::Key_Escape);
        QCOMPARE(tree->edtNameE->text(), before);
        m_session.script.messages.clear();
        tree->btnClose->click();
        QCoreApplication::processEvents();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QTRY_VERIFY(sub.isNull());
        QCOMPARE(stored(), before);
        clientCarriesOn(QStringLiteral("DepTree"));
    }

    // Reports print a date in one form, the form the screens show ("17-12-2026"), never
    // "2026-12-17" or "2026/12/17": the document history (its versions' dates and the print
    // date), the treatment label and the folder report, as the main window opens them; and the
    // folder report prints a folder's code left to right in Arabic ("0 . 1", never "1 . 0").
    void reportsPrintOneDateForm_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }
    void reportsPrintOneDateForm()
    {
        QFETCH(bool, arabic);
        QVERIFY2(mainWindowIn(arabic), qPrintable(m_session.errorText()));
        closeAll();
        makeFixture();
        const auto previews = [this] {
            QList<TReportPreview *> out = mdi()->findChildren<TReportPreview *>();
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *p = qobject_cast<TReportPreview *>(top))
                    out << p;
            return out;
        };
        // The texts of the report each print shows, one list per report.
        const auto printed = [&](const std::function<void()> &print) {
            qDeleteAll(previews());
            print();
            QCoreApplication::processEvents();
            QList<TextItem> texts;
            const auto shown = previews();
            if (shown.size() != 1)
                return texts;
            auto report = shown.first()->report();
            report->waitFinished();
            for (int i = 0; i < report->pageCount(); ++i)
                for (const TextItem &t : report->page(i)->texts)
                    texts << t;
            return texts;
        };
        QMap<QString, QList<TextItem>> reports;
        QVERIFY(open(QStringLiteral("DocAdminForm")));
        TDocAdminForm *archive = docAdminFormInstance();
        QVERIFY(archive);
        QVERIFY(archive->selectFolder(1));
        archive->selectDocs({m_docA});
        archive->action(QStringLiteral("btnHistory"))->trigger();
        QCoreApplication::processEvents();
        auto *history = mdi()->findChild<TDocHistory *>();
        QVERIFY(history);
        reports[QStringLiteral("document history")] = printed([history] { history->btnPrint->click(); });
        QVERIFY(open(QStringLiteral("ShowTreatmentBarcode")));
        auto *label = mdi()->findChild<TDocBarcodePrint *>();
        QVERIFY(label);
        reports[QStringLiteral("treatment label")] = printed([label] { label->findChild<QPushButton *>(QStringLiteral("btnPrint"))->click(); });
        QVERIFY(open(QStringLiteral("ShowRepFolderDetails")));
        auto *folders = mdi()->findChild<TRepFolderDocDetails *>();
        QVERIFY(folders);
        folders->setFolder(1, QStringLiteral("Root"));
        reports[QStringLiteral("folder details")] = printed([folders] { folders->print(); });
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));

        static const QRegularExpression shownForm(QStringLiteral("^\\d{2}-\\d{2}-\\d{4}$")),
            otherForm(QStringLiteral("\\d{4}[-/]\\d{1,2}[-/]\\d{1,2}|\\d{1,2}/\\d{1,2}/\\d{4}"));
        const QString today = displayDate(QDate::currentDate());
        for (auto it = reports.cbegin(); it != reports.cend(); ++it) {
            QVERIFY2(!it.value().isEmpty(), qPrintable(it.key() + QStringLiteral(": nothing printed")));
            int dates = 0;
            for (const TextItem &t : it.value()) {
                QVERIFY2(!otherForm.match(t.text).hasMatch(), qPrintable(it.key() + QStringLiteral(": ") + t.text));
                dates += shownForm.match(t.text.trimmed()).hasMatch() || t.text.contains(today);
            }
            QVERIFY2(dates > 0, qPrintable(it.key() + QStringLiteral(": no date printed")));
        }
        // The root folder's code as the reader sees it printed.
        int codes = 0;
        for (const TextItem &t : reports.value(QStringLiteral("folder details")))
            if (t.text == QLatin1String("0 . 1")) {
                ++codes;
                const QString seen = PaintedTexts(QSize(2000, 2000), [&t](QPainter &p) { paintText(p, t); }).read();
                QCOMPARE(seen, t.text);
            }
        QVERIFY(codes > 0);
        qDeleteAll(previews());
        clientCarriesOn(QStringLiteral("reports"));
    }

    // The windows that keep typed changes in their fields (document properties, the folder
    // editor, the user and group editors) as the main window opens them: with a change, their
    // title bar and Escape keep them open with the typing and say "Please save or cancel changes
    // first." under the changed field's label, as a notice titled "Unsaved changes"; untouched
    // they close; Cancel drops the change. Nothing reaches the archive.
    void typedFieldsKeepWindow_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("changed");
        const char *windows[] = {"properties", "folder", "user", "group"};
        for (const char *window : windows) {
            for (const char *how : {"title bar", "escape"})
                for (bool changed : {true, false})
                    QTest::addRow("en %s %s %s", window, how, changed ? "changed" : "untouched")
                        << false << QString::fromLatin1(window) << QString::fromLatin1(how) << changed;
            QTest::addRow("en %s cancel changed", window) << false << QString::fromLatin1(window) << QStringLiteral("cancel") << true;
        }
        for (const char *window : windows)
            QTest::addRow("ar %s escape changed", window) << true << QString::fromLatin1(window) << QStringLiteral("escape") << true;
    }

    void typedFieldsKeepWindow()
    {
        QFETCH(bool, arabic);
        QFETCH(QString, window);
        QFETCH(QString, how);
        QFETCH(bool, changed);
        QVERIFY2(mainWindowIn(arabic), qPrintable(m_session.errorText()));
        makeFixture();
        closeAll();
        TClientMainForm *m = m_session.mainWindow();
        const QString typed = QStringLiteral("Typed %1").arg(window);

        // The window under test: where its typing goes, what the archive holds of it, its
        // Cancel, and whether it is gone.
        QPointer<QWidget> target;
        QPointer<QLineEdit> field;
        QString part;
        std::function<QString()> stored;
        std::function<void()> cancel;
        std::function<bool()> closed;
        // Run with the window up: types (when the row says so), then closes it the row's way.
        QStringList faults;
        QString storedBefore;
        bool opened = false;
        const auto exercise = [&] {
            opened = true;
            storedBefore = stored();
            if (changed)
                QTest::keyClicks(field, typed);
            m_session.script.titles.clear();
            if (how == QLatin1String("title bar"))
                target->close();
            else if (how == QLatin1String("escape"))
                QTest::keyClick(target, Qt::Key_Escape);
            else
                cancel();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const bool refused = changed && how != QLatin1String("cancel");
            if (closed() == refused) {
                faults << QStringLiteral("%1 by %2: %3").arg(window, how, refused ? QStringLiteral("closed") : QStringLiteral("stayed"));
                return;
            }
            if (refused) {
                if (field->text() != typed)
                    faults << QStringLiteral("the typing is gone: ") + field->text();
                const QString message = part + u'\n'
                                        + (arabic ? QStringLiteral("من فضلك قم بحفظ أو إهمال التعديلات أولاً.")
                                                  : QStringLiteral("Please save or cancel changes first."));
                if (m_session.script.messages != QStringList {message})
                    faults << QStringLiteral("said: ") + m_session.script.messages.join(u'|');
                const QString title = arabic ? QStringLiteral("تعديلات غير محفوظة") : QStringLiteral("Unsaved changes");
                if (m_session.script.titles != QStringList {title})
                    faults << QStringLiteral("titled: ") + m_session.script.titles.join(u'|');
                m_session.script.messages.clear();
                cancel();
                QCoreApplication::processEvents();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                if (!closed())
                    faults << QStringLiteral("Cancel did not close it");
            }
        };
        // The modal editors are run as they come up.
        const auto asDialog = [&](QDialog *d) {
            target = d;
            closed = [d] { return !d->isVisible(); };
            cancel = [d] { d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click(); };
            exercise();
        };

        if (window == QLatin1String("properties")) {
            m->btnMain->click();
            QCoreApplication::processEvents();
            TDocProp *props = openProperties(m_docA);
            QVERIFY2(props, qPrintable(m_session.script.messages.join(u'|')));
            QPointer<QMdiSubWindow> sub = hostSubWindow(props);
            QVERIFY(sub);
            target = how == QLatin1String("title bar") ? static_cast<QWidget *>(sub.data()) : props;
            field = props->xKeywords;
            part = arabic ? QStringLiteral("مفاتيح البحث") : QStringLiteral("Keywords");
            const int doc = m_docA;
            stored = [doc] {
                int folder = 1, classId = 0, folderClassId = 0;
                QString remark, className, folderClassName, keywords, classData, folderClassData;
                docAdmin->GetFolderDocProp(1, doc, secUser.User_id, folder, remark, classId, className, folderClassId, folderClassName,
                                           keywords, classData, folderClassData);
                return keywords;
            };
            cancel = [props] { props->btnCancel->click(); };
            closed = [sub] { return sub.isNull(); };
            exercise();
        } else if (window == QLatin1String("folder")) {
            m->btnMain->click();
            QCoreApplication::processEvents();
            TDocAdminForm *archive = docAdminFormInstance();
            QVERIFY(archive);
            archive->selectFolder(1);
            part = arabic ? QStringLiteral("إسم المجلد") : QStringLiteral("Folder name");
            stored = [typed] {
                return DLookup_S(QStringLiteral("Folders"), QStringLiteral("Folder_id"), QStringLiteral("Caption='%1'").arg(typed)).toString();
            };
            m_session.dialog = [&](QDialog *d) {
                if (auto *e = qobject_cast<TFolderEdit *>(d)) {
                    field = e->FolderName;
                    asDialog(d);
                } else {
                    d->reject();
                }
            };
            archive->action(QStringLiteral("btnFolderAdd"))->trigger();
        } else {
            m->findChild<QAction *>(QStringLiteral("miSecurity"))->trigger();
            QCoreApplication::processEvents();
            TGroupsUsersSec *security = nullptr;
            for (QMdiSubWindow *sub : mdi()->subWindowList())
                if (auto *w = qobject_cast<TGroupsUsersSec *>(ClientProgramSession::screenOf(sub)))
                    security = w;
            QVERIFY2(security, qPrintable(m_session.script.messages.join(u'|')));
            if (window == QLatin1String("user")) {
                // The administrator's own account, opened by Modify.
                part = arabic ? QStringLiteral("الهاتف") : QStringLiteral("Phone");
                const int admin = secUser.User_id;
                stored = [admin] {
                    return DLookup_S(QStringLiteral("secUsers"), QStringLiteral("Phone"), QStringLiteral("User_id=%1").arg(admin)).toString();
                };
                m_session.dialog = [&](QDialog *d) {
                    if (auto *u = qobject_cast<TUserDetails *>(d)) {
                        field = u->edtPhone;
                        asDialog(d);
                    } else {
                        d->reject();
                    }
                };
                QVERIFY(security->Tree->SelectItem(admin));
                security->miModify->trigger();
            } else {
                // A new group by Add Main.
                part = arabic ? QStringLiteral("اسم المجموعة") : QStringLiteral("Group name");
                stored = [typed] {
                    return DLookup_S(QStringLiteral("secUsers"), QStringLiteral("User_id"), QStringLiteral("User_name='%1'").arg(typed))
                        .toString();
                };
                m_session.dialog = [&](QDialog *d) {
                    if (auto *g = qobject_cast<TGroupDetails *>(d)) {
                        field = g->edtName;
                        asDialog(d);
                    } else {
                        d->reject();
                    }
                };
                security->btnAddMain->click();
            }
        }
        QCoreApplication::processEvents();
        m_session.dialog = nullptr;
        QVERIFY2(opened, qPrintable(window + QStringLiteral(" did not open: ") + m_session.script.messages.join(u'|')));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'|')));
        QCOMPARE(stored(), storedBefore);
        clientCarriesOn(window + u' ' + how);
    }

    // The workflow pass coming due while Switch user's login dialog waits (its new connection
    // has no user yet) asks the server nothing: no error box over the dialog, where the typed
    // password would go; after the login the counters are read again.
    void switchUserQuietUntilLogin()
    {
        QVERIFY2(mainWindowIn(false), qPrintable(m_session.errorText()));
        closeAll();
        TClientMainForm *m = m_session.mainWindow();
        int fired = 0;
        m_session.atLogin = [m, &fired](TSecLogin *) {
            QObject::connect(m->WorkflowT, &QTimer::timeout, m, [&fired] { ++fired; });
            // The pass comes due now, while the dialog is up.
            const int interval = m->WorkflowT->interval();
            m->WorkflowT->start(1);
            QTRY_VERIFY(fired > 0);
            m->WorkflowT->setInterval(interval);
            QObject::disconnect(m->WorkflowT, &QTimer::timeout, m, nullptr);
        };
        const int logins = m_session.logins;
        QCOMPARE(switchUserByMenu(), 0);
        m_session.atLogin = nullptr;
        QCOMPARE(m_session.logins, logins + 1);
        QVERIFY(fired > 0);
        QVERIFY(m->WorkflowT->isActive());
        QCOMPARE(m->WorkflowT->interval(), 50000);
        clientCarriesOn(QStringLiteral("the workflow pass during Switch user's login"));
    }

    // After the server restarts (the guide's backup and restore do), a click's first call opens
    // a new connection and asks for the login once; the workflow pass that comes due while the
    // dialog waits asks the new session nothing (no error over the dialog, where the typed
    // password would go), so the login typed first is taken and the click's window opens.
    void serverRestartAsksTheLoginOnce()
    {
        QVERIFY2(mainWindowIn(false), qPrintable(m_session.errorText()));
        closeAll();
        TClientMainForm *m = m_session.mainWindow();
        int fired = 0;
        m_session.atLogin = [m, &fired](TSecLogin *) {
            QObject watch;
            QObject::connect(m->WorkflowT, &QTimer::timeout, &watch, [&fired] { ++fired; });
            // The pass comes due now, while the dialog is up.
            m->WorkflowT->start(1);
            QTRY_VERIFY(fired > 0);
            m->WorkflowT->start(50000);
        };
        const auto noHook = qScopeGuard([this] { m_session.atLogin = nullptr; });
        const int logins = m_session.logins;
        QVERIFY2(m_session.restartServer(), qPrintable(m_session.errorText()));
        QTest::qWait(300); // idle time in which the client notices the dead connection on its own
        m->btnMain->click();
        QCOMPARE(m_session.logins, logins + 1);
        QVERIFY(fired > 0);
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QVERIFY(m->ChildForm(QStringLiteral("DocAdminForm")));
        QVERIFY(m->WorkflowT->isActive());
        clientCarriesOn(QStringLiteral("after the server's restart"));
        QCOMPARE(m_session.logins, logins + 1);
    }

    // A restore (here: a document removed while the server restarts) is met by the login that
    // the next action asks for: the title keeps the user's name, and the archive window lists
    // the selected folder as the archive holds it now, without F5.
    void loginAfterARestoreRefreshes()
    {
        QVERIFY2(mainWindowIn(false), qPrintable(m_session.errorText()));
        closeAll();
        TClientMainForm *m = m_session.mainWindow();
        const int doc = addDocument(QStringLiteral("restored-away.txt"));
        QVERIFY(doc > 0);
        m->btnMain->click();
        QCoreApplication::processEvents();
        TDocAdminForm *archive = docAdminFormInstance();
        QVERIFY(archive && archive->selectFolder(1));
        const auto listed = [archive, doc] { return archive->dbDocStore->active() && archive->dbDocStore->locate(QStringLiteral("Doc_id"), doc); };
        QVERIFY(listed());
        const QString title = m->windowTitle();
        QVERIFY2(title.contains(QStringLiteral("(%1)").arg(secUser.User_name)), qPrintable(title));

        QVERIFY2(m_session.restartServer(), qPrintable(m_session.errorText()));
        QVERIFY2(m_session.archiveExec(QStringLiteral("Delete From Doc_Store Where Doc_id = %1").arg(doc)),
                 qPrintable(m_session.errorText()));
        const int logins = m_session.logins;
        QTest::qWait(300); // idle time in which the client notices the dead connection on its own
        m->btnTreatement->click();
        QCOMPARE(m_session.logins, logins + 1);
        QTRY_VERIFY(!listed());
        QCOMPARE(m->windowTitle(), title);
        clientCarriesOn(QStringLiteral("after the restore's login"));
    }

    // From a document's properties: a workflow chosen and a state given put the document into
    // the workflow; User Assignment assigns it; both open the workflow's own dialogs.
    void documentIntoWorkflow_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }

    void documentIntoWorkflow()
    {
        QFETCH(bool, arabic);
        QVERIFY2(mainWindowIn(arabic), qPrintable(m_session.errorText()));
        makeFixture();
        // A document of its own, in no workflow yet.
        const int doc = addDocument(QStringLiteral("incoming-%1.txt").arg(arabic ? "ar" : "en"));
        QVERIFY(doc > 0);
        QCOMPARE(DLookup_S(QStringLiteral("Doc_Store"), QStringLiteral("Flow_ID"), QStringLiteral("Doc_id=%1").arg(doc)).toInt(), 0);
        m_session.mainWindow()->btnMain->click();
        QCoreApplication::processEvents();
        docAdminFormInstance()->ScanDocs();
        TDocProp *props = openProperties(doc);
        QVERIFY2(props, qPrintable(m_session.script.messages.join(u'|')));
        QVERIFY(!props->xStateID->isEnabled());
        props->xFlowwork->SetData(QStringLiteral("1"));
        m_session.dialog = [](QDialog *d) {
            auto *f = qobject_cast<TStateChangeEdit *>(d);
            if (!f) {
                d->reject();
                return;
            }
            f->cbState->SetData(QStringLiteral("2"));
            // A second press (an impatient user) asks for nothing more than the first.
            f->btnOk->click();
            f->btnOk->click();
        };
        props->btnChangeState->click();
        QCoreApplication::processEvents();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QCOMPARE(m_session.dialogs, QStringList{QStringLiteral("State_Change_Edit")});
        QCOMPARE(DLookup_S(QStringLiteral("Doc_Store"), QStringLiteral("Flow_ID"), QStringLiteral("Doc_id=%1").arg(doc)).toInt(), 1);
        QCOMPARE(DLookup_S(QStringLiteral("Doc_Store"), QStringLiteral("State_ID"), QStringLiteral("Doc_id=%1").arg(doc)).toInt(), 2);
        QCOMPARE(props->xStateID->GetData().toInt(), 2);

        m_session.dialogs.clear();
        m_session.dialog = [](QDialog *d) {
            auto *f = qobject_cast<TDocAssignUserEdit *>(d);
            if (!f) {
                d->reject();
                return;
            }
            f->xName->setText(QStringLiteral("Please review"));
            f->Users->add(secUser.User_id, secUser.User_name);
            f->btnOk->click();
        };
        props->btnUserAssign->click();
        QCoreApplication::processEvents();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QCOMPARE(m_session.dialogs.size(), 1);
        const int assignment =
            DLookup_S(QStringLiteral("Doc_Store"), QStringLiteral("Current_Assignment_Id"), QStringLiteral("Doc_id=%1").arg(doc)).toInt();
        QVERIFY(assignment > 0);
        QCOMPARE(DLookup_S(QStringLiteral("Doc_Assignent"), QStringLiteral("Assigned_to_IDS"), QStringLiteral("Assignment_Id=%1").arg(assignment)),
                 QString::number(secUser.User_id));
    }

    // "Go To" on a related document shows it in the open archive window.
    void goToRelatedDocument()
    {
        QVERIFY2(mainWindowIn(false), qPrintable(m_session.errorText()));
        makeFixture();
        if (!docAdmin->ISDocRelated(m_docA, m_docB, secUser.User_id))
            QVERIFY(docAdmin->AddDocRelationShip(m_docA, m_docB, 1, secUser.User_id));
        m_session.mainWindow()->btnMain->click();
        QCoreApplication::processEvents();
        TDocAdminForm *archive = docAdminFormInstance();
        QVERIFY(archive);
        TDocProp *props = openProperties(m_docA);
        QVERIFY(props);
        props->Pages->setCurrentWidget(props->pgRelations);
        QVERIFY(props->DBRel->locate(QStringLiteral("Rel_Doc_ID"), m_docB));
        archive->selectDocs({m_docA});
        props->btnGoTo->click();
        QCoreApplication::processEvents();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QCOMPARE(ClientProgramSession::screenOf(mdi()->activeSubWindow()), static_cast<QWidget *>(archive));
        const QList<DocRow> selected = archive->selectedDocs();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().Doc_Id, m_docB);
    }
};

CLIENT_PROGRAM_TEST_MAIN(TestMainWindow)

#include "tst_mainwindow.moc"
