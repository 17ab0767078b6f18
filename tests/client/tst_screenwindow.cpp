// The frame the screen windows share (search, late list, history windows and the treatment
// editor): the caption, the window found by its name, and Escape closing it (and freeing it)
// but not with Shift, Ctrl or Alt held, unless the window answers Escape itself.
#include "client/screenwindow.h"
#include "ui/tx11form.h"
#include "ui/tx11panel.h"
#include "ui/msgdialogs.h"

#include <QPointer>
#include <QtTest>

namespace {

// Opens small screen windows and checks what their shared base gives them. Window passes fixed
// captions to ScreenWindow and lets the tests read the caption panel; Counting overrides the
// Escape hook, so a press is counted and the window stays. The key tests keep one order: show the
// window, send the key, deliver the deferred deletes, then ask a QPointer whether the window is
// still there.
class Window : public ScreenWindow
{
public:
    explicit Window(bool saveSize = true)
        : ScreenWindow(QStringLiteral("FrameTest"), QStringLiteral("نافذة"), QStringLiteral("Window"), nullptr, saveSize)
    {
    }
    Tx11Panel *caption() const { return captionPanel(); }
};

// Answers Escape by counting it: stays open.
class Counting : public Window
{
public:
    int escapes = 0;

protected:
    void escapePressed() override { ++escapes; }
};

} // namespace

class TestScreenWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initUiLibrary(); }

    void frame()
    {
        auto *w = new Window;
        QCOMPARE(w->objectName(), QStringLiteral("FrameTest"));
        QCOMPARE(w->caption()->captionE(), QStringLiteral("Window"));
        QCOMPARE(w->caption()->captionA(), QStringLiteral("نافذة"));
        QVERIFY(w->Fx->Options() & FoSaveSize);
        // These temporaries bear the same object name as w but are gone at the end of their own
        // lines, so the search for FrameTest further down cannot meet them.
        QVERIFY(Window(false).Fx->Options() & FoSavePosition);
        QVERIFY(!(Window(false).Fx->Options() & FoSaveSize));
        w->show();
        QVERIFY(raiseOpenWindow(QStringLiteral("FrameTest")));
        QVERIFY(!raiseOpenWindow(QStringLiteral("NoSuchWindow")));
        delete w;
    }

    void escape_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << true;
        // The keypad flag is a modifier too, so a rule of "no modifiers at all" would fail this
        // row.
        QTest::newRow("keypad Escape") << int(Qt::Key_Escape) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Shift+Escape") << int(Qt::Key_Escape) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Ctrl+Escape") << int(Qt::Key_Escape) << int(Qt::ControlModifier) << false;
        QTest::newRow("Alt+Escape") << int(Qt::Key_Escape) << int(Qt::AltModifier) << false;
        QTest::newRow("another key") << int(Qt::Key_A) << int(Qt::NoModifier) << false;
    }

    void escape()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, closes);
        QPointer<Window> w = new Window;
        w->show();
        QTest::keyClick(w.data(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // deleteLater() just posts an event, and no event loop runs here to deliver it; without
        // this call w would still be set in the rows that close.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(w.isNull(), closes);
        delete w.data();
    }

    void ownEscape()
    {
        QPointer<Counting> w = new Counting;
        w->show();
        QTest::keyClick(w.data(), Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Stops the test if the window is gone, before escapes is read through the pointer.
        QVERIFY(w);
        QCOMPARE(w->escapes, 1);
        delete w.data();
    }
};

QTEST_MAIN(TestScreenWindow)
#include "tst_screenwindow.moc"
