// Keyboard layouts that follow the focus, on an X server of the test's own: Xvfb started on a
// free display with a US English + Arabic keymap (two XKB groups), the program on the xcb
// platform. Skipped only when Xvfb is not installed.
#include "core/logfile.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "grids/gridfixtures.h"
#include "ui/dbaware/tx11dbcontrols.h"
#include "ui/formroutines.h"
#include "ui/grids/tx11dbgrid.h"
#include "ui/keyboardlayouts.h"
#include "ui/tx11edits.h"
#include "ui/xkbgroups.h"
#include "uitestutil.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

// After the Qt headers: X11's macros collide with Qt names.
#include <X11/Xlib.h>

namespace {

struct TestServer
{
    pid_t pid = -1;
    QString display;
    QString skipReason;
    QString failure;
    QString keymap;  // the server's keymap as xkbcomp prints it
};
TestServer server;

// Xvfb picks a free display itself (-displayfd) and keeps its keymap when clients come and go
// (-noreset: a server reset reloads the default one-group keymap).
void startServer()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        server.skipReason = QStringLiteral("Xvfb is not installed (scripts/setup.sh installs it)");
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        server.failure = QStringLiteral("pipe failed");
        return;
    }
    const QByteArray path = xvfb.toLocal8Bit(), fd = QByteArray::number(fds[1]);
    server.pid = fork();
    if (server.pid == 0) {
        close(fds[0]);
        execl(path.constData(), "Xvfb", "-displayfd", fd.constData(), "-nolisten", "tcp", "-noreset", "-screen", "0",
              "1024x768x24", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // Xvfb writes the number and its newline apart and dies if the pipe is closed between the
    // two writes: read up to the newline.
    char buf[16] = {};
    ssize_t n = 0;
    while (n < ssize_t(sizeof buf - 1) && !std::memchr(buf, '\n', size_t(n))) {
        const ssize_t got = read(fds[0], buf + n, sizeof buf - 1 - size_t(n));
        if (got <= 0)
            break;
        n += got;
    }
    close(fds[0]);
    if (server.pid < 0 || n <= 0) {
        server.failure = QStringLiteral("Xvfb did not start");
        return;
    }
    server.display = u':' + QString::fromLatin1(buf).trimmed();
    QProcess setxkbmap;
    setxkbmap.start(QStringLiteral("setxkbmap"), {QStringLiteral("-display"), server.display, QStringLiteral("-layout"),
                                                  QStringLiteral("us,ara")});
    if (!setxkbmap.waitForFinished(20000) || setxkbmap.exitCode() != 0) {
        server.failure = QStringLiteral("setxkbmap -layout us,ara failed: ") + setxkbmap.errorString()
                         + QString::fromLocal8Bit(setxkbmap.readAllStandardError());
        return;
    }
    QProcess xkbcomp;
    xkbcomp.start(QStringLiteral("xkbcomp"), {QStringLiteral("-xkb"), server.display, QStringLiteral("-")});
    xkbcomp.waitForFinished(20000);
    server.keymap = QString::fromUtf8(xkbcomp.readAllStandardOutput());
}

void stopServer()
{
    if (server.pid > 0) {
        kill(server.pid, SIGTERM);
        waitpid(server.pid, nullptr, 0);
    }
}

// Gives the keyboard focus to an X window (none: the root, as clicking another program's
// window takes it from every window of the program).
void focusXWindow(Window window = PointerRoot)
{
    Display *dpy = XOpenDisplay(server.display.toLocal8Bit().constData());
    QVERIFY(dpy);
    XSetInputFocus(dpy, window, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

void focusAnotherProgram()
{
    focusXWindow();
}

}  // namespace

class TestKeyboardLayouts : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    void showActive(QWidget &w)
    {
        w.resize(400, 300);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    }

    void focus(QWidget *w)
    {
        w->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(w->hasFocus());
    }

private slots:
    void initTestCase()
    {
        if (!server.skipReason.isEmpty())
            QSKIP(qPrintable(server.skipReason));
        QVERIFY2(server.failure.isEmpty(), qPrintable(server.failure));
        initUiTestEnvironment(m_home);
        // The recipe must really give two groups: the server's own keymap says so, and so
        // does what the program reads through XKB.
        QVERIFY2(server.keymap.contains(QStringLiteral("name[group1]=\"English (US)\""), Qt::CaseInsensitive),
                 qPrintable(server.keymap.left(400)));
        QVERIFY(server.keymap.contains(QStringLiteral("name[group2]=\"Arabic\""), Qt::CaseInsensitive));
        const XkbGroups::Keymap map = XkbGroups::readKeymap();
        QCOMPARE(map.names, (QStringList{QStringLiteral("English (US)"), QStringLiteral("Arabic")}));
        QCOMPARE(map.symbols.value(1), QStringList{QStringLiteral("ara")});
        QVERIFY(KeyboardLayouts::available());
    }

    void init()
    {
        KeyboardLayouts::restoreUserGroup();
        XkbGroups::lockGroup(0);
        QTRY_COMPARE(KeyboardLayouts::activeGroup(), 0);
    }

    void symbolsByGroup_data()
    {
        QTest::addColumn<QString>("symbols");
        QTest::addColumn<int>("groups");
        QTest::addColumn<QString>("second");
        QTest::newRow("us,ara") << "pc+us+ara:2+inet(evdev)" << 2 << "ara";
        QTest::newRow("variant") << "pc+us+ara(digits):2+inet(evdev)+group(alt_shift_toggle)" << 2 << "ara(digits)";
        QTest::newRow("one group") << "pc+us+inet(evdev)" << 1 << "";
        QTest::newRow("third") << "pc+us+fr:2+ara:3" << 3 << "fr";
    }

    void symbolsByGroup()
    {
        QFETCH(QString, symbols);
        QFETCH(int, groups);
        QFETCH(QString, second);
        const QList<QStringList> byGroup = XkbGroups::symbolsByGroup(symbols, groups);
        QCOMPARE(byGroup.size(), groups);
        QVERIFY(byGroup.value(0).contains(QStringLiteral("us")));
        QCOMPARE(byGroup.value(1).value(0), second);
    }

    // GetLanguage reads the layout, ChangeLanguage moves to the next group.
    void languageRoutines()
    {
        SetApplicationLanguage(false);
        QCOMPARE(GetLanguage(), English);
        ChangeLanguage();
        QCOMPARE(KeyboardLayouts::activeGroup(), 1);
        QCOMPARE(GetLanguage(), Arabic);
        // The interface's language does not answer for the keyboard's.
        SetApplicationLanguage(false);
        QCOMPARE(GetLanguage(), Arabic);
        ChangeLanguage();
        QCOMPARE(GetLanguage(), English);
        KeyboardLayouts::activate(KeyboardLayouts::Arabic);
        QCOMPARE(GetLanguage(), Arabic);
    }

    // In a right-to-left window text types Arabic and numbers US English; a left-to-right
    // window leaves the user's layout alone except for numbers.
    void controlsFollowTheFocus()
    {
        DataSet ds;
        makeItems(ds);
        DataSource src;
        src.setDataSet(&ds);

        QWidget w;
        w.setLayoutDirection(Qt::RightToLeft);
        auto *layout = new QVBoxLayout(&w);
        auto *name = new Tx11Edit(&w);
        auto *count = new Tx11Edit(&w);
        count->setDataEntry(DeInteger);
        auto *amount = new Tx11dbEdit(&w);
        amount->setDataSource(&src);
        amount->setDataField(QStringLiteral("Amount"));
        auto *nameField = new Tx11dbEdit(&w);
        nameField->setDataSource(&src);
        nameField->setDataField(QStringLiteral("Name_a"));
        auto *time = new Tx11TimeEdit(&w);
        auto *path = new QLineEdit(&w);
        path->setLayoutDirection(Qt::LeftToRight);
        for (QWidget *c : {static_cast<QWidget *>(name), static_cast<QWidget *>(count), static_cast<QWidget *>(amount),
                           static_cast<QWidget *>(nameField), static_cast<QWidget *>(time), static_cast<QWidget *>(path)})
            layout->addWidget(c);
        showActive(w);

        focus(name);
        QCOMPARE(KeyboardLayouts::activeGroup(), 1);
        focus(count);
        QCOMPARE(KeyboardLayouts::activeGroup(), 0);
        focus(nameField);
        QCOMPARE(KeyboardLayouts::activeGroup(), 1);
        focus(amount);
        QCOMPARE(KeyboardLayouts::activeGroup(), 0);
        focus(name);
        focus(time);
        QCOMPARE(KeyboardLayouts::activeGroup(), 0);
        focus(name);
        focus(path);
        QCOMPARE(KeyboardLayouts::activeGroup(), 0);

        // English window: a text control keeps whatever the user chose.
        w.setLayoutDirection(Qt::LeftToRight);
        focus(count);
        KeyboardLayouts::activate(KeyboardLayouts::Arabic);
        focus(name);
        QCOMPARE(KeyboardLayouts::activeGroup(), 1);
        focus(amount);
        QCOMPARE(KeyboardLayouts::activeGroup(), 0);
    }

    // A grid column switches to its keyboard choice; number and date columns type US English
    // whatever their choice; leaving a column brings back the layout it found.
    void gridColumns()
    {
        DataSet ds;
        makeItems(ds);
        DataSource src;
        src.setDataSet(&ds);
        QWidget w;
        auto *layout = new QVBoxLayout(&w);
        auto *before = new Tx11Edit(&w);
        auto *grid = new Tx11dbGrid(&w);
        layout->addWidget(before);
        layout->addWidget(grid);
        addFieldColumn(grid, QStringLiteral("Name_e"), QStringLiteral("الاسم"), QStringLiteral("Name"), 80);
        Tx11Column *arabic = addFieldColumn(grid, QStringLiteral("Name_a"), QStringLiteral("الاسم"), QStringLiteral("Name"), 80);
        arabic->_BiDiField()->setKeyboard(kxArabic);
        Tx11Column *qty = addFieldColumn(grid, QStringLiteral("Qty"), QStringLiteral("الكمية"), QStringLiteral("Qty"), 60);
        qty->_BiDiField()->setKeyboard(kxArabic);
        Tx11Column *flag = addFieldColumn(grid, QStringLiteral("Flag"), QStringLiteral("علم"), QStringLiteral("Flag"), 60);
        flag->_BiDiField()->setKeyboard(kxBiDiMode);
        Tx11Column *english = addFieldColumn(grid, QStringLiteral("Notes"), QStringLiteral("ملاحظات"), QStringLiteral("Notes"), 60);
        english->_BiDiField()->setKeyboard(kxEnglish);
        grid->setDataSource(&src);
        showActive(w);

        // Moving between columns of a grid without the focus switches nothing.
        focus(before);
        grid->setSelectedIndex(1);
        QCOMPARE(KeyboardLayouts::activeGroup(), 0);
        grid->setSelectedIndex(0);

        focus(grid);
        QCOMPARE(KeyboardLayouts::activeGroup(), 0);  // a left-to-right grid, the system's choice
        QCOMPARE(grid->keyboardLayout(), -1);
        grid->setSelectedIndex(1);
        QCOMPARE(KeyboardLayouts::activeGroup(), 1);
        QCOMPARE(grid->keyboardLayout(), 0);
        grid->setSelectedIndex(2);  // the integer column: English although its choice is Arabic
        QCOMPARE(KeyboardLayouts::activeGroup(), 0);
        grid->setSelectedIndex(3);  // by the grid's direction: English
        QCOMPARE(KeyboardLayouts::activeGroup(), 0);
        grid->setSelectedIndex(1);
        QCOMPARE(KeyboardLayouts::activeGroup(), 1);
        grid->setSelectedIndex(4);
        QCOMPARE(KeyboardLayouts::activeGroup(), 0);
        grid->setSelectedIndex(1);
        // Leaving the Arabic column for the system's column brings back the layout it found.
        grid->setSelectedIndex(0);
        QCOMPARE(KeyboardLayouts::activeGroup(), 0);

        // Right-to-left: entering the grid types Arabic, the by-direction column too.
        w.setLayoutDirection(Qt::RightToLeft);
        focus(before);
        focus(grid);
        QCOMPARE(KeyboardLayouts::activeGroup(), 1);
        grid->setSelectedIndex(2);
        QCOMPARE(KeyboardLayouts::activeGroup(), 0);
        grid->setSelectedIndex(3);
        QCOMPARE(KeyboardLayouts::activeGroup(), 1);
        grid->setSelectedIndex(2);
        grid->setSelectedIndex(0);
        QCOMPARE(KeyboardLayouts::activeGroup(), 1);
        // A cell editor of the grid keeps the column's layout.
        grid->setSelectedIndex(2);
        QCOMPARE(KeyboardLayouts::activeGroup(), 0);
        QTest::keyClick(grid, Qt::Key_F2);
        QTRY_VERIFY(QApplication::focusWidget() != grid && grid->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(KeyboardLayouts::activeGroup(), 0);
    }

    // The switch acts on the whole session: losing the focus gives the user's group back.
    void focusLossRestoresTheUsersGroup()
    {
        QWidget w;
        w.setLayoutDirection(Qt::RightToLeft);
        auto *layout = new QVBoxLayout(&w);
        auto *name = new Tx11Edit(&w);
        auto *count = new Tx11Edit(&w);
        count->setDataEntry(DeFloat);
        layout->addWidget(count);
        layout->addWidget(name);
        showActive(w);
        focus(count);
        focus(name);
        QCOMPARE(KeyboardLayouts::activeGroup(), 1);

        focusAnotherProgram();
        QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationInactive);
        QTRY_COMPARE(KeyboardLayouts::activeGroup(), 0);

        // Back in the program the field's layout returns.
        focusXWindow(Window(w.winId()));
        QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
        QTRY_COMPARE(KeyboardLayouts::activeGroup(), 1);

        // A user who chose Arabic elsewhere gets Arabic back after typing a number here.
        focusAnotherProgram();
        QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationInactive);
        XkbGroups::lockGroup(1);
        focusXWindow(Window(w.winId()));
        QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
        focus(count);
        QCOMPARE(KeyboardLayouts::activeGroup(), 0);
        focusAnotherProgram();
        QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationInactive);
        QTRY_COMPARE(KeyboardLayouts::activeGroup(), 1);
    }
};

int main(int argc, char **argv)
{
    startServer();
    if (server.display.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        qputenv("DISPLAY", server.display.toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    int rc = 0;
    {
        QApplication app(argc, argv);
        TestKeyboardLayouts test;
        rc = QTest::qExec(&test, argc, argv);
    }
    stopServer();
    return rc;
}

#include "tst_keyboardlayouts.moc"
