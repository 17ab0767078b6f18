// Every screen of the client on a 1280x800 screen (or the size "--screen WxH" names), in English
// and in Arabic, against the real server program: the main window opens filling the screen's
// work area; each screen opens inside the main window's work area (which never grows past the
// screen) and each of its controls can be reached, on screen or through a scroll bar (the
// treatment editor without a sideways one) and each box shows its chosen name whole; each dialog
// it shows lies on the screen; every caption of the main window, the screens and their dialogs is
// spelt right; Qt's own dialogs speak the interface's language. Also how the windows stay
// current: a screen opened once is raised, never opened twice; closing a window returns to the one used before; a folder made in
// the archive window shows in the treatments window's tree.
#include "clientprogram.h"
#include "mainwindowscreens.h"
#include "admin/adminscreens.h"
#include "captionspelling.h"
#include "archive/archivescreens.h"
#include "archive/docadminform.h"
#include "archive/folderedit.h"
#include "client/clientmainform.h"
#include "client/clientscreens.h"
#include "client/mailsender.h"
#include "clientsession.h"
#include "core/registries.h"
#include "imaging/imagingprocs.h"
#include "objects/objectscreens.h"
#include "treatments/treatmentbrowser.h"
#include "treatments/treatmentscreens.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/formroutines.h"
#include "ui/tx11buttons.h"
#include "admin/groupdetails.h"
#include "admin/userdetails.h"
#include "client/seclogin.h"
#include "windowmanagerdisplay.h"
#include "support/paintedtexts.h"
#include "workflow/notificationedit.h"
#include "workflow/notificationview.h"
#include "workflow/workflowscreens.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTreeView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QStyleOptionComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTemporaryFile>

namespace {


QRect globalRect(const QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

QString describe(const QWidget *w)
{
    QString path;
    for (const QWidget *p = w; p && !p->isWindow(); p = p->parentWidget())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_"))) {
            path = p->objectName();
            break;
        }
    return QStringLiteral("%1 %2 at %3,%4 %5x%6")
        .arg(QString::fromLatin1(w->metaObject()->className()), path)
        .arg(w->x())
        .arg(w->y())
        .arg(w->width())
        .arg(w->height());
}

// Why box c cannot show text whole, or nothing when it can.
QString nameCut(QComboBox *c, const QString &text)
{
    QStyleOptionComboBox option;
    option.initFrom(c);
    option.editable = c->isEditable();
    const QRect room = c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c);
    const int needs = c->fontMetrics().horizontalAdvance(text);
    return needs > room.width() ? QStringLiteral("%1 shows \"%2\" in %3 pixels (needs %4)").arg(describe(c), text).arg(room.width()).arg(needs)
                                : QString();
}

// The boxes under root whose chosen name does not show whole (a combo box narrower than its
// text).
QStringList cutNames(QWidget *root)
{
    QStringList out;
    const auto combos = root->findChildren<QComboBox *>();
    for (QComboBox *c : combos)
        if (c->isVisible() && !c->currentText().isEmpty())
            if (const QString cut = nameCut(c, c->currentText()); !cut.isEmpty())
                out << cut;
    return out;
}

// The controls under root that cannot be seen: cut off by a parent that does not scroll (a
// scroll area's content is reached through its scroll bars), or, for the outermost ones,
// outside the visible rectangle (global coordinates).
QStringList unreachable(QWidget *root, const QRect &visible)
{
    QStringList out;
    const QRect outer = globalRect(root);
    if (!visible.adjusted(-1, -1, 1, 1).contains(outer))
        out << QStringLiteral("the window (%1,%2 %3x%4) outside %5,%6 %7x%8")
                   .arg(outer.x())
                   .arg(outer.y())
                   .arg(outer.width())
                   .arg(outer.height())
                   .arg(visible.x())
                   .arg(visible.y())
                   .arg(visible.width())
                   .arg(visible.height());
    const auto children = root->findChildren<QWidget *>();
    for (QWidget *w : children) {
        if (!w->isVisible() || w->isWindow() || w->width() <= 0 || w->height() <= 0)
            continue;
        QWidget *parent = w->parentWidget();
        if (auto *area = qobject_cast<QAbstractScrollArea *>(parent ? parent->parentWidget() : nullptr);
            area && area->viewport() == parent)
            continue; // scrolled into view
        if (qobject_cast<QAbstractScrollArea *>(parent))
            continue; // the scroll area's own parts (bars, corner)
        const QRect inParent = parent->rect();
        const QRect r = w->geometry();
        // A pixel or two of overlap is the style's business, not a lost control.
        if (!inParent.adjusted(-2, -2, 2, 2).contains(r))
            out << describe(w) + QStringLiteral(" outside its parent ") + describe(parent);
    }
    return out;
}

void writeScreenConfig(QTemporaryFile &file, int width, int height)
{
    file.open();
    file.write(QStringLiteral(R"({"screens":[{"name":"test","x":0,"y":0,"width":%1,"height":%2,)"
                              R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                   .arg(width)
                   .arg(height)
                   .toUtf8());
    file.flush();
}

} // namespace

class TestScreenFit : public QObject
{
    Q_OBJECT
public:
    TestScreenFit(ServerHarness::Engine engine, QSize screen, const WindowManagerDisplay *wm, QStringList wmMissing)
        : m_session(engine), m_screen(screen), m_wm(wm), m_wmMissing(std::move(wmMissing))
    {
    }

private:
    ClientSession m_session;
    QSize m_screen;
    const WindowManagerDisplay *m_wm; // the run under a window manager, else nullptr
    QStringList m_wmMissing;          // asked for a window manager without its programs
    QPointer<TClientMainForm> m_main;
    QStringList m_dialogFaults;
    QString m_folderName;
    captions::Spelling m_spelling;
    QStringList m_spellingFaults;
    QSet<QString> m_unknownWords;

    // Misspelt captions of w and its children go to m_spellingFaults (and their words to the
    // list of unknown words written at the end, for a reviewer).
    void checkSpelling(QWidget *w, const QString &where)
    {
        const QStringList texts = captions::visibleCaptions(w);
        for (int i = 0; i < texts.size(); ++i) {
            const QStringList faults = m_spelling.faults(texts[i], i == 0);
            for (const QString &f : faults) {
                m_spellingFaults << QStringLiteral("%1: \"%2\": %3").arg(where, texts[i], f);
                m_unknownWords.insert(f);
            }
        }
    }

    QMdiArea *mdi() const { return m_main->Mdi; }
    // Screenshots at another size than the office's keep the size in their names.
    QString sizeSuffix() const
    {
        const QString wm = m_wm ? QStringLiteral("-wm") : QString();
        return m_screen == QSize(1280, 800) ? wm : QStringLiteral("-%1x%2").arg(m_screen.width()).arg(m_screen.height()) + wm;
    }

    void newMainWindow(bool arabic)
    {
        delete m_main.data();
        // The main window takes the interface's language from the ini, as at a start.
        IniFile(ConfigFile()).writeInteger(QStringLiteral("Global"), QStringLiteral("GUI"), arabic ? 1 : 2);
        m_main = new TClientMainForm;
        m_main->Timer->stop();
        m_main->show();
        QCoreApplication::processEvents();
        QCOMPARE(m_main->layoutDirection(), arabic ? Qt::RightToLeft : Qt::LeftToRight);
        // It fills the screen's work area: the first time, and then as the user left it.
        QTRY_COMPARE(m_main->frameGeometry(), QGuiApplication::primaryScreen()->availableGeometry());
        m_spellingFaults.clear();
        checkSpelling(m_main, QStringLiteral("main window"));
        QVERIFY2(m_spellingFaults.isEmpty(), qPrintable(m_spellingFaults.join(u'\n')));
    }

    void closeAll()
    {
        const auto subs = mdi()->subWindowList();
        for (QMdiSubWindow *s : subs)
            delete s;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // False when no procedure of that name is registered.
    bool open(const QString &proc)
    {
        bool registered = true;
        if (proc == QLatin1String("Treatment_Edits"))
            ExecProcArgs(proc, {{QStringLiteral("Treatment_Id"), 0}, {QStringLiteral("Locked"), 0},
                                {QStringLiteral("Folder_ID"), 1}},
                         &registered);
        else
            registered = procRegistered(proc) && ExecProc(proc);
        QCoreApplication::processEvents();
        return registered;
    }

    QWidget *screenOf(QMdiSubWindow *sub) const
    {
        auto *frame = qobject_cast<QAbstractScrollArea *>(sub->widget());
        auto *scroll = qobject_cast<QScrollArea *>(frame);
        return scroll && scroll->widget() ? scroll->widget() : sub->widget();
    }

    // Opens every drop-down list of dialog d in turn and notes each one that does not open at its
    // box. Under a window manager the places are the X server's (where the user sees them), not
    // what the program believes.
    void checkPopups(QDialog *d, QStringList &faults, int &checked)
    {
        if (m_wm && !QTest::qWaitForWindowExposed(d, scaledMs(5000))) {
            faults << d->objectName() + QStringLiteral(": never shown");
            return;
        }
        QCoreApplication::processEvents();
        const auto combos = d->findChildren<QComboBox *>();
        for (QComboBox *c : combos) {

            if (!c->isVisible() || c->count() == 0)
                continue;
            c->showPopup();
            QWidget *popup = c->view()->window();
            if (!QTest::qWaitForWindowExposed(popup, scaledMs(5000))) {
                faults << describe(c) + QStringLiteral(": its list never shows");
                continue;
            }
            QCoreApplication::processEvents();
            QRect box(c->mapTo(d, QPoint(0, 0)), c->size()), list = popup->geometry();
            if (m_wm) {
                const QRect dialogOnScreen = m_wm->screenRect(d->winId());
                box.translate(dialogOnScreen.topLeft());
                list = m_wm->screenRect(popup->winId());
            } else {
                box.translate(d->mapToGlobal(QPoint(0, 0)));
            }
            // Below or above the box (or over it, as some styles draw it), and across it.
            if (!list.intersects(box.adjusted(0, -8, 0, 8)))
                faults << QStringLiteral("%1 in %2: list at %3,%4 %5x%6, box at %7,%8 %9x%10")
                              .arg(describe(c), d->objectName())
                              .arg(list.x()).arg(list.y()).arg(list.width()).arg(list.height())
                              .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
            ++checked;
            c->hidePopup();
            // Every name the list offers shows whole once chosen.
            for (int i = 0; i < c->count(); ++i)
                if (const QString cut = nameCut(c, c->itemText(i)); !cut.isEmpty())
                    faults << d->objectName() + QStringLiteral(": ") + cut;
            QCoreApplication::processEvents();
        }
    }

private slots:
    void initTestCase()
    {
        if (!m_wmMissing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no window manager run: %1 not installed").arg(m_wmMissing.join(QStringLiteral(", ")))));
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        QString error;
        QVERIFY2(m_spelling.load(QFINDTESTDATA("captionwords.txt"), &error), qPrintable(error));
        ClientProgram::registerScreens(); // as the program registers them
        ClientProgram::nameProgram();     // and names itself
        // A department whose long name the lists must show whole.
        QVERIFY(ClientSession::exec(QStringLiteral("Insert Into department (Dept_id, Parent_id, Name_a, Name_e) Values "
                                                   "(7, 0, 'إدارة المراسلات واعتماد الفواتير', "
                                                   "'Correspondence and invoice approval')")));
        // A workflow, so that Change State has lists to open.
        for (const char *sql : {"Insert Into workflow (flow_ID, FlowName) Values (1, 'Incoming mail and invoice approval')",
                                "Insert Into workflowStates (flow_ID, StateID, State_ID, StateName) Values (1, 1, 1, 'Received')",
                                "Insert Into workflowStates (flow_ID, StateID, State_ID, StateName) Values (1, 2, 2, 'Review')"})
            QVERIFY(ClientSession::exec(QString::fromLatin1(sql)));
        // Every dialog a screen shows is checked where it stands, then answered.
        m_session.dialog = [this](QDialog *d) {
            if (auto *edit = qobject_cast<TFolderEdit *>(d); edit && !m_folderName.isEmpty()) {
                edit->FolderName->setText(m_folderName);
                edit->btnOk->click();
                return;
            }
            // As the user sees it: once the pending layout work is done (and the window manager
            // placed it).
            if (m_wm)
                QVERIFY(QTest::qWaitForWindowExposed(d, scaledMs(5000)));
            QCoreApplication::processEvents();
            const QRect screen = d->screen()->availableGeometry();
            for (const QString &fault : unreachable(d, screen))
                m_dialogFaults << d->objectName() + QStringLiteral(": ") + fault;
            checkSpelling(d, d->objectName());
            ClientSession::saveShot(d, QStringLiteral("screenfit-dialog-%1-%2%3.png")
                                           .arg(d->objectName(), d->layoutDirection() == Qt::RightToLeft ? "ar" : "en",
                                                sizeSuffix()));
            d->reject();
        };
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), m_screen);
    }

    void cleanup()
    {
        if (m_main)
            closeAll();
        m_folderName.clear();
    }

    void cleanupTestCase()
    {
        delete m_main.data();
        m_session.stop();
        if (m_unknownWords.isEmpty())
            return;
        QStringList words(m_unknownWords.begin(), m_unknownWords.end());
        words.sort();
        QFile list(QDir(qEnvironmentVariable("TARVANE_TEST_OUTPUT", QDir::tempPath()))
                       .filePath(QStringLiteral("screenfit-unknown-words%1.txt").arg(sizeSuffix())));
        if (list.open(QIODevice::WriteOnly))
            list.write(words.join(u'\n').toUtf8());
    }

    void screensFit_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<QString>("proc");
        for (bool arabic : {false, true})
            for (const QString &proc : kScreens)
                QTest::addRow("%s %s", arabic ? "ar" : "en", qPrintable(proc)) << arabic << proc;
    }

    void screensFit()
    {
        QFETCH(bool, arabic);
        QFETCH(QString, proc);
        if (!m_main || (m_main->layoutDirection() == Qt::RightToLeft) != arabic)
            newMainWindow(arabic);
        if (QTest::currentTestFailed())
            return;
        m_dialogFaults.clear();
        m_spellingFaults.clear();
        m_session.script.messages.clear();
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        QVERIFY2(open(proc), qPrintable(proc + QStringLiteral(" is not registered")));
        QStringList faults = m_dialogFaults;
        const QRect visible(mdi()->viewport()->mapToGlobal(QPoint(0, 0)), mdi()->viewport()->size());
        const auto subs = mdi()->subWindowList();
        for (QMdiSubWindow *sub : subs) {
            for (const QString &fault : unreachable(sub, visible))
                faults << sub->windowTitle() + QStringLiteral(": ") + fault;
            for (const QString &fault : cutNames(sub))
                faults << sub->windowTitle() + QStringLiteral(": ") + fault;
            checkSpelling(sub, proc);
            // The treatment editor is read and typed into all day: its fields fit the width.
            auto *scroll = qobject_cast<QAbstractScrollArea *>(sub->widget());
            if (proc == QLatin1String("Treatment_Edits") && scroll && scroll->horizontalScrollBar()->isVisible())
                faults << sub->windowTitle() + QStringLiteral(": scrolls sideways (%1 wide in %2)")
                                                   .arg(screenOf(sub)->minimumSizeHint().width())
                                                   .arg(scroll->viewport()->width());
        }
        faults << m_spellingFaults;
        if (m_main->width() > screen.width() || m_main->height() > screen.height())
            faults << QStringLiteral("the main window grew to %1x%2").arg(m_main->width()).arg(m_main->height());
        if (!subs.isEmpty())
            ClientSession::saveShot(m_main, QStringLiteral("screenfit-%1-%2%3.png").arg(proc, arabic ? "ar" : "en", sizeSuffix()));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // Where a screen opened, a user can move and resize it.
        for (QMdiSubWindow *sub : subs) {
            QVERIFY(sub->windowFlags() & Qt::WindowTitleHint);
            QVERIFY(sub->minimumSizeHint().width() <= visible.width());
            QVERIFY(sub->minimumSizeHint().height() <= visible.height());
        }
    }

    // Drop-down lists open at their box in the frameless dialogs that a window manager places
    // (Group details, Change State) on their first opening, in either language, and show each
    // name they offer whole.
    void popupsOpenAtTheirBox_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }
    void popupsOpenAtTheirBox()
    {
        QFETCH(bool, arabic);
        if (!m_main || (m_main->layoutDirection() == Qt::RightToLeft) != arabic)
            newMainWindow(arabic);
        QStringList faults;
        int checked = 0;
        const auto answer = m_session.dialog;
        m_session.dialog = [&](QDialog *d) {
            checkPopups(d, faults, checked);
            d->reject();
        };
        ShowGroupDetails(0, 0, 1);
        const int groupLists = checked;
        ExecProcArgs(QStringLiteral("State_Change_Edits"), {{QStringLiteral("Doc_ID"), 0}, {QStringLiteral("Flow_ID"), 0}});
        m_session.dialog = answer;
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QVERIFY(groupLists > 0 && checked > groupLists);
    }

    // The window list names a window by its title alone: the product's name once, in either
    // language.
    void titlesCarryTheNameOnce_data() { popupsOpenAtTheirBox_data(); }
    void titlesCarryTheNameOnce()
    {
        if (!m_wm)
            QSKIP("only a window manager shows the titles");
        QFETCH(bool, arabic);
        newMainWindow(arabic);
        QTRY_COMPARE(m_wm->title(m_main->winId()), m_main->windowTitle());
        QString dialogTitle, listed;
        const auto answer = m_session.dialog;
        m_session.dialog = [&](QDialog *d) {
            QVERIFY(QTest::qWaitForWindowExposed(d, scaledMs(5000)));
            dialogTitle = d->windowTitle();
            listed = m_wm->title(d->winId());
            d->reject();
        };
        ShowGroupDetails(0, 0, 1);
        m_session.dialog = answer;
        QVERIFY(!dialogTitle.isEmpty());
        QCOMPARE(listed, dialogTitle);
    }

    // The frameless dialogs open centred over the main window under a window manager, as other
    // dialogs do, never at the screen's corner over its title and menu, and know where they are
    // (assistive technology reads their place where the user sees them): the folder editor, the
    // add-document dialog, the user editor, Send Notify's editor and its recipient chooser, and
    // the login of Switch user (placed by its form
    // companion: across the screen's middle, at a third of its height).
    void framelessDialogsCentred_data() { popupsOpenAtTheirBox_data(); }
    void framelessDialogsCentred()
    {
        if (!m_wm)
            QSKIP("only a window manager places windows");
        QFETCH(bool, arabic);
        newMainWindow(arabic);
        QStringList faults, seen;
        const auto check = [&](QDialog *d) {
            if (!QTest::qWaitForWindowExposed(d, scaledMs(5000))) {
                faults << d->objectName() + QStringLiteral(": never shown");
                return;
            }
            QCoreApplication::processEvents();
            seen << d->objectName();
            const QRect onScreen = m_wm->screenRect(d->winId()), main = m_wm->screenRect(m_main->winId());
            QPoint off = onScreen.center() - main.center();
            // The login has a form companion, which centres its form across the screen and at a
            // third of the free height.
            if (qobject_cast<TSecLogin *>(d)) {
                const QRect free = d->screen()->availableGeometry();
                off.setY(onScreen.top() - (free.top() + (free.height() - onScreen.height()) / 3));
            }
            // The main window's centre, give or take its title bar.
            if (qAbs(off.x()) > 20 || qAbs(off.y()) > 30)
                faults << QStringLiteral("%1 at %2,%3 %4x%5 over the main window at %6,%7 %8x%9")
                              .arg(d->objectName())
                              .arg(onScreen.x()).arg(onScreen.y()).arg(onScreen.width()).arg(onScreen.height())
                              .arg(main.x()).arg(main.y()).arg(main.width()).arg(main.height());
            // The window manager's word on where the window went reaches the program a moment
            // after the window shows.
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(d);
            for (QDeadlineTimer until(scaledMs(3000)); a && a->rect().topLeft() != onScreen.topLeft() && !until.hasExpired();)
                QTest::qWait(20);
            if (!a || a->rect().topLeft() != onScreen.topLeft())
                faults << QStringLiteral("%1 tells assistive technology it is at %2,%3, shown at %4,%5")
                              .arg(d->objectName())
                              .arg(a ? a->rect().x() : -1).arg(a ? a->rect().y() : -1)
                              .arg(onScreen.x()).arg(onScreen.y());
        };
        const auto answer = m_session.dialog;
        m_session.dialog = [&](QDialog *d) {
            check(d);
            d->reject();
        };
        // The folder editor and the add-document dialog, from the archive window.
        QVERIFY(open(QStringLiteral("DocAdminForm")));
        TDocAdminForm *archive = nullptr;
        for (QMdiSubWindow *sub : mdi()->subWindowList())
            if (auto *w = qobject_cast<TDocAdminForm *>(screenOf(sub)))
                archive = w;
        QVERIFY(archive);
        QVERIFY(archive->selectFolder(1));
        archive->action(QStringLiteral("btnFolderAdd"))->trigger();
        QTemporaryDir files;
        const QString file = files.filePath(QStringLiteral("letter.txt"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("letter");
        }
        auto *chooser = new QTimer(this);
        chooser->setInterval(50);
        connect(chooser, &QTimer::timeout, this, [chooser, file] {
            if (auto *fd = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
                if (auto *name = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
                    name->setText(file);
                    QTest::keyClick(name, Qt::Key_Return);
                    chooser->stop();
                    chooser->deleteLater();
                }
        });
        chooser->start();
        archive->action(QStringLiteral("btnDocAdd"))->trigger();
        QCoreApplication::processEvents();
        // The user editor, on the administrator's account.
        closeAll();
        ShowUserDetails(secUser.User_id, secUser.Parent_ID, 0, 0, 0);
        // Send Notify's editor and its recipient chooser, from the notifications window.
        closeAll();
        QVERIFY(open(QStringLiteral("Notification_Views")));
        TNotificationView *notes = nullptr;
        for (QMdiSubWindow *sub : mdi()->subWindowList())
            if (auto *w = qobject_cast<TNotificationView *>(screenOf(sub)))
                notes = w;
        QVERIFY(notes);
        // Both run modally, as the program runs them.
        m_session.dialog = [&](QDialog *d) {
            QTimer::singleShot(0, d, [&check, d] {
                check(d);
                if (auto *edit = qobject_cast<TNotificationEdit *>(d)) {
                    edit->xSubject->setText(QStringLiteral("Meeting"));
                    edit->btnAdd->click();
                }
                d->reject();
            });
            d->exec();
        };
        notes->btnSendNotify->click();
        QCoreApplication::processEvents();
        m_session.dialog = [&](QDialog *d) {
            check(d);
            d->reject();
        };
        // The login of Switch user.
        const auto login = m_session.script.other;
        m_session.script.other = [&](QDialog *d) {
            if (qobject_cast<TSecLogin *>(d))
                check(d);
            login(d);
        };
        closeAll();
        m_main->switchUser();
        m_session.script.other = login;
        m_session.dialog = answer;
        QCOMPARE(seen, (QStringList{QStringLiteral("FolderEdit"), QStringLiteral("DocAddOne"), QStringLiteral("UserDetails"),
                                    QStringLiteral("Notification_Edit"), QStringLiteral("SelectUser"),
                                    QStringLiteral("SecLogin")}));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // Windows open where they can be used, in either language, with other windows open already:
    // Folder details, the label printers and Late Document at a size that shows their controls
    // (never below what their layout needs), across the middle of the main window's work area,
    // beside other windows or alone; the report designer of the treatment label window over most
    // of the area.
    void windowsOpenUsable_data() { popupsOpenAtTheirBox_data(); }
    void windowsOpenUsable()
    {
        QFETCH(bool, arabic);
        newMainWindow(arabic);
        if (QTest::currentTestFailed())
            return;
        // A new office: no screen placed yet (the main window keeps its place).
        IniFile ini(ConfigFile());
        for (const QString &section : ini.readSections())
            if (ini.valueExists(section, QStringLiteral("Left")) && !section.contains(QLatin1String("MainForm"), Qt::CaseInsensitive))
                ini.eraseSection(section);
        QVERIFY(open(QStringLiteral("DocAdminForm")));
        QVERIFY(open(QStringLiteral("MailSenderMan")));
        QStringList faults;
        const QRect area = mdi()->viewport()->rect();
        const auto check = [&](QMdiSubWindow *sub, const QString &what, bool large) {
            if (!sub) {
                faults << what + QStringLiteral(": no window");
                return;
            }
            if (m_wm)
                QVERIFY(QTest::qWaitForWindowExposed(m_main, scaledMs(5000)));
            QCoreApplication::processEvents();
            const QRect r = sub->geometry();
            QWidget *form = screenOf(sub);
            const QString where = QStringLiteral("%1 at %2,%3 %4x%5 in %6x%7 (form %8x%9, needs %10x%11)")
                                      .arg(what)
                                      .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                                      .arg(area.width()).arg(area.height())
                                      .arg(form->width()).arg(form->height())
                                      .arg(form->minimumSizeHint().width()).arg(form->minimumSizeHint().height());
            qInfo("%s", qPrintable(where));
            if (!area.contains(r))
                faults << where + QStringLiteral(": outside the area");
            if (qAbs(r.center().x() - area.center().x()) > 20)
                faults << where + QStringLiteral(": not across the middle");
            const int third = (area.height() - r.height()) / 3, half = (area.height() - r.height()) / 2;
            if (r.top() < qMin(third, half) - 20 || r.top() > qMax(third, half) + 20)
                faults << where + QStringLiteral(": not at the middle's height");
            if (form->width() < form->minimumSizeHint().width() || form->height() < form->minimumSizeHint().height())
                faults << where + QStringLiteral(": squeezed");
            if (large && (r.width() < area.width() * 3 / 5 || r.height() < area.height() * 3 / 5))
                faults << where + QStringLiteral(": too small to work in");
        };
        // Each with the others open, then alone once more.
        const QStringList procs {QStringLiteral("ShowRepFolderDetails"), QStringLiteral("ShowDocBarcode"),
                                 QStringLiteral("ShowTreatmentBarcode"), QStringLiteral("ShowRep_Late_Document")};
        for (const QString &proc : procs) {
            QVERIFY(open(proc));
            check(mdi()->activeSubWindow(), proc, false);
        }
        for (const QString &proc : procs) {
            closeAll();
            QVERIFY(open(proc));
            check(mdi()->activeSubWindow(), proc + QStringLiteral(" alone"), false);
        }
        QVERIFY(open(QStringLiteral("ShowTreatmentBarcode")));
        QMdiSubWindow *labels = mdi()->activeSubWindow();
        QVERIFY(labels);
        auto *design = screenOf(labels)->findChild<QPushButton *>(QStringLiteral("btnDesign"));
        QVERIFY(design);
        design->click();
        QCoreApplication::processEvents();
        QVERIFY(mdi()->activeSubWindow() != labels);
        check(mdi()->activeSubWindow(), QStringLiteral("report designer"), true);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // A screen the user opens again is raised, never opened a second time.
    void openedOnce_data()
    {
        QTest::addColumn<QString>("proc");
        for (const char *p : {"ShowMainSetup", "DepTree", "MailSenderMan", "ShowRepFolderDetails", "SearchTreatment", "WorkFlowEdit"})
            QTest::newRow(p) << QString::fromLatin1(p);
    }

    void openedOnce()
    {
        QFETCH(QString, proc);
        if (!m_main || m_main->layoutDirection() == Qt::RightToLeft)
            newMainWindow(false);
        open(proc);
        const int opened = mdi()->subWindowList().size();
        QVERIFY(opened >= 1);
        QMdiSubWindow *first = mdi()->subWindowList().constLast();
        open(QStringLiteral("DocAdminForm"));
        QVERIFY(mdi()->activeSubWindow() != first);
        open(proc);
        QCOMPARE(mdi()->subWindowList().size(), opened + 1);
        QCOMPARE(mdi()->activeSubWindow(), first);
    }

    // Small screens open at the size they were designed with (inside the work area), not at a
    // default window size.
    void designedSize_data()
    {
        QTest::addColumn<QString>("proc");
        QTest::addColumn<QSize>("designed"); // empty: the size its layout asks for
        QTest::newRow("folder details") << QStringLiteral("ShowRepFolderDetails") << QSize(356, 147);
        QTest::newRow("label") << QStringLiteral("ShowDocBarcode") << QSize();
        QTest::newRow("treatment label") << QStringLiteral("ShowTreatmentBarcode") << QSize();
    }

    void designedSize()
    {
        QFETCH(QString, proc);
        QFETCH(QSize, designed);
        if (!m_main || m_main->layoutDirection() == Qt::RightToLeft)
            newMainWindow(false);
        QVERIFY(open(proc));
        QMdiSubWindow *sub = mdi()->activeSubWindow();
        QVERIFY(sub);
        QWidget *form = screenOf(sub);
        const QSize expected = designed.isValid() ? designed : form->sizeHint();
        QVERIFY2(qAbs(form->width() - expected.width()) <= 2 && qAbs(form->height() - expected.height()) <= 2,
                 qPrintable(QStringLiteral("%1x%2 opened, %3x%4 designed")
                                .arg(form->width()).arg(form->height()).arg(expected.width()).arg(expected.height())));
    }

    // Closing the active window activates the one used before it, not the next one made.
    void closeReturnsToPrevious()
    {
        if (!m_main || m_main->layoutDirection() == Qt::RightToLeft)
            newMainWindow(false);
        open(QStringLiteral("ShowRepFolderDetails"));
        QMdiSubWindow *a = mdi()->activeSubWindow();
        open(QStringLiteral("MailSenderMan"));
        QMdiSubWindow *b = mdi()->activeSubWindow();
        open(QStringLiteral("DepTree"));
        QMdiSubWindow *c = mdi()->activeSubWindow();
        QVERIFY(a && b && c && a != b && b != c);
        raiseWindow(screenOf(a));
        QCOMPARE(mdi()->activeSubWindow(), a);
        a->close();
        QCoreApplication::processEvents();
        QCOMPARE(mdi()->activeSubWindow(), c);
    }

    // Qt's own dialogs speak the interface's language: in Arabic, the file dialog of the archive
    // window's "Add new document" has Arabic buttons and labels, in English English ones.
    void fileDialogSpeaksTheLanguage_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("ar") << true;
        QTest::newRow("en") << false;
    }
    void fileDialogSpeaksTheLanguage()
    {
        QFETCH(bool, arabic);
        if (!m_main || (m_main->layoutDirection() == Qt::RightToLeft) != arabic)
            newMainWindow(arabic);
        open(QStringLiteral("DocAdminForm"));
        TDocAdminForm *archive = docAdminFormInstance();
        QVERIFY(archive);
        QVERIFY(archive->selectFolder(1));
        QStringList texts;
        bool seen = false;
        // The dialog is modal: it is read and cancelled from the event loop it runs.
        std::function<void()> answer = [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                QTimer::singleShot(20, answer);
                return;
            }
            seen = true;
            for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
                if (b->isVisible() && !b->text().isEmpty())
                    texts << b->text();
            for (QLabel *l : dialog->findChildren<QLabel *>())
                if (l->isVisible() && !l->text().isEmpty())
                    texts << l->text();
            dialog->reject();
        };
        QTimer::singleShot(0, answer);
        archive->action(QStringLiteral("btnDocAdd"))->trigger();
        QTRY_VERIFY(seen);
        QVERIFY(texts.size() >= 3);
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]")), arabicLetter(QStringLiteral("\\p{Arabic}"));
        for (const QString &t : std::as_const(texts))
            QVERIFY2(arabic ? !t.contains(latin) && t.contains(arabicLetter) : !t.contains(arabicLetter), qPrintable(t));
    }

    // The file dialog of the archive window's "Add new document", on a folder of many files of
    // several kinds: its "Look in" box reads the path from its root on the left in either
    // language ("/tmp/...", never "tmp/.../"), and the size, type and date of every file show
    // whole once the folder is listed.
    void fileDialogShowsPathAndColumns_data() { fileDialogSpeaksTheLanguage_data(); }
    void fileDialogShowsPathAndColumns()
    {
        QFETCH(bool, arabic);
        if (!m_main || (m_main->layoutDirection() == Qt::RightToLeft) != arabic)
            newMainWindow(arabic);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("letters of the year")));
        const QStringList names {QStringLiteral("annual report of the correspondence office.pdf"), QStringLiteral("budget.xlsx"),
                                 QStringLiteral("minutes.docx"), QStringLiteral("scan.tiff"), QStringLiteral("old letters.zip"),
                                 QStringLiteral("notes.txt"), QStringLiteral("photo.jpeg"), QStringLiteral("data.xyz")};
        for (int i = 0; i < 40; ++i) {
            QFile f(folder.filePath(i < names.size() ? names[i] : QStringLiteral("letter %1.txt").arg(i)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(100 + i * 5000, 'x'));
        }
        open(QStringLiteral("DocAdminForm"));
        TDocAdminForm *archive = docAdminFormInstance();
        QVERIFY(archive);
        QVERIFY(archive->selectFolder(1));
        QString path;
        QStringList cut;
        bool listed = false;
        QElapsedTimer waited;
        std::function<void()> answer = [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                QTimer::singleShot(20, answer);
                return;
            }
            if (!waited.isValid()) {
                waited.start();
                dialog->setDirectory(folder.path()); // as the user goes there
            }
            auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
            QAbstractItemModel *model = view->model();
            const QModelIndex root = view->rootIndex();
            listed = model->rowCount(root) == 41;
            cut.clear();
            for (int r = 0; listed && r < model->rowCount(root); ++r)
                for (int c = 1; c <= 3; ++c) {
                    const QModelIndex index = model->index(r, c, root);
                    const int needs = view->sizeHintForIndex(index).width();
                    if (view->columnWidth(c) < needs)
                        cut << QStringLiteral("%1, column %2: \"%3\" in %4 pixels (needs %5)")
                                   .arg(model->index(r, 0, root).data().toString())
                                   .arg(c)
                                   .arg(index.data().toString())
                                   .arg(view->columnWidth(c))
                                   .arg(needs);
                }
            if ((!listed || !cut.isEmpty()) && waited.elapsed() < scaledMs(10000)) {
                QTimer::singleShot(50, answer); // the folder is still being read
                return;
            }
            path = PaintedTexts(dialog->findChild<QComboBox *>(QStringLiteral("lookInCombo"))).read();
            dialog->reject();
        };
        QTimer::singleShot(0, answer);
        archive->action(QStringLiteral("btnDocAdd"))->trigger();
        QTRY_VERIFY(!path.isEmpty());
        QVERIFY(listed);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
        QVERIFY2(path.startsWith(u'/'), qPrintable(path));
    }

    // A folder made in the archive window shows in the treatments window's tree at once.
    void folderShowsEverywhere()
    {
        if (!m_main || m_main->layoutDirection() == Qt::RightToLeft)
            newMainWindow(false);
        open(QStringLiteral("DocTreatmentAdmin"));
        open(QStringLiteral("DocAdminForm"));
        TDocAdminForm *archive = docAdminFormInstance();
        TDocTreatmentAdmin *browser = docTreatmentAdminInstance();
        QVERIFY(archive && browser);
        m_folderName = QStringLiteral("Made in the archive %1").arg(QDateTime::currentMSecsSinceEpoch());
        QVERIFY(browser->Folders->findItems(m_folderName, Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
        archive->action(QStringLiteral("btnFolderAdd"))->trigger();
        QCoreApplication::processEvents();
        QVERIFY2(!archive->Folders->findItems(m_folderName, Qt::MatchExactly | Qt::MatchRecursive).isEmpty(),
                 qPrintable(m_session.script.messages.join(u'|')));
        QVERIFY(!browser->Folders->findItems(m_folderName, Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
    }
};

int main(int argc, char *argv[])
{
    // A screen of the size the office uses (1280x800 unless "--screen WxH" names another), for
    // the offscreen platform the tests run on.
    QSize screen(1280, 800);
    std::vector<char *> args(argv, argv + argc);
    for (auto it = args.begin() + 1; it != args.end(); ++it) {
        if (qstrcmp(*it, "--screen") != 0 || it + 1 == args.end())
            continue;
        const QList<QByteArray> wh = QByteArray(*(it + 1)).split('x');
        if (wh.size() == 2)
            screen = QSize(wh[0].toInt(), wh[1].toInt());
        args.erase(it, it + 2);
        break;
    }
    // "--wm": on an X display of its own under a real window manager, where windows get frames
    // and places from it; skipped when its programs are missing.
    const auto wmArg = std::find_if(args.begin() + 1, args.end(), [](const char *a) { return qstrcmp(a, "--wm") == 0; });
    const bool underWm = wmArg != args.end();
    if (underWm)
        args.erase(wmArg);
    WindowManagerDisplay wm;
    const QStringList wmMissing = underWm ? WindowManagerDisplay::missingPrograms() : QStringList();
    QTemporaryFile config(QDir::temp().filePath(QStringLiteral("screenfit-XXXXXX.json")));
    writeScreenConfig(config, screen.width(), screen.height());
    if (underWm && wmMissing.isEmpty()) {
        if (!wm.start(screen)) {
            qCritical("%s", qPrintable(wm.error()));
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", wm.display().toUtf8());
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toUtf8());
    }
    // The options screen lists scanners: SANE gets no backends, so the screens do not depend
    // on what this machine has attached (and no backend is loaded and unloaded again).
    QTemporaryDir sane;
    QFile noBackends(sane.filePath(QStringLiteral("dll.conf")));
    if (!noBackends.open(QIODevice::WriteOnly))
        return 1;
    noBackends.close();
    qputenv("SANE_CONFIG_DIR", sane.path().toUtf8());
    int count = int(args.size());
    QApplication app(count, args.data());
    QTEST_SET_MAIN_SOURCE_PATH
    TestScreenFit test(ServerHarness::SQLite, screen, underWm && wmMissing.isEmpty() ? &wm : nullptr, wmMissing);
    return QTest::qExec(&test, count, args.data());
}

#include "tst_screenfit.moc"
