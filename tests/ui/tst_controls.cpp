// Behaviour of the bilingual controls: gradient and colours, labels and panels, buttons and their
// form-wide hot keys, edits, check box, radio button, group box, page control, lookup combos
// the date box that takes typed dates, and the T60 family.
#include "uitestutil.h"

#include "ui/icons.h"

#include "core/errors.h"
#include "ui/lookupcombo.h"
#include "ui/t11controls.h"
#include "ui/t60.h"
#include "ui/tx11buttons.h"
#include "ui/tx11choice.h"
#include "ui/tx11edits.h"
#include "ui/tx11label.h"
#include "ui/tx11pagecontrol.h"
#include "ui/tx11panel.h"
#include "ui/tx60controls.h"
#include "ui/tx60msgholder.h"
#include "ui/typeddateedit.h"
#include "support/dateboxsteps.h"
#include "ui/dateboxes.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPainter>
#include <QTabBar>
#include <QTimer>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <memory>

// Drives the user interface controls through synthetic key presses, mouse clicks and focus
// changes, then checks their text, geometry, enabled state or painted pixels. Tests whose names
// are shared with a _data slot run once per row of it; the others run once. Language is tested at
// two levels: by turning a host widget's layout direction, which its children inherit, and by
// switching the application language, which is global. Because that switch is shared, cleanup()
// puts it back to English after each run. Focus tests build an active window with makeWindow() and
// wait for its activation, while simpler ones use an unshown host. Dialogs the controls raise are
// recorded by a DialogRecorder, which has to exist before the step that raises them.
class TestControls : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

    // A shown, active window with the given controls in a column.
    static QWidget *makeWindow(QList<QWidget *> controls)
    {
        // The window has no parent, so the caller owns it. Callers put it in a QScopedPointer,
        // which also deletes it when a failed check returns from the test early.
        auto *w = new QWidget;
        auto *lay = new QVBoxLayout(w);
        // Adding to the layout makes each control a child of the window, so controls created with
        // plain new are deleted along with it.
        for (QWidget *c : controls)
            lay->addWidget(c);
        w->show();
        w->activateWindow();
        // activateWindow() is only a request to the window system. Telling Qt directly makes the
        // window active for the application too, which key and focus handling depend on.
        QApplication::setActiveWindow(w);
        return w;
    }

private slots:
    // Qt Test calls this once, before the first test, so the environment is in place by the time a
    // control is built.
    void initTestCase() { initUiTestEnvironment(m_home); }
    // Runs after every test function and every data row, also when a check failed half way, so an
    // Arabic row cannot leave its language to the next one.
    void cleanup() { SetApplicationLanguage(false); }

    void changeColor_data()
    {
        QTest::addColumn<QColor>("in");
        QTest::addColumn<int>("step");
        QTest::addColumn<QColor>("out");
        QTest::newRow("white stays white") << QColor(Qt::white) << 10 << QColor(Qt::white);
        // The step is added to each channel: 10 - 16 would be -6 and is held at 0, while 100 and
        // 200 become 84 and 184.
        QTest::newRow("darker, clamped at 0") << QColor(10, 100, 200) << -16 << QColor(0, 84, 184);
    }
    void changeColor()
    {
        QFETCH(QColor, in);
        QFETCH(int, step);
        QFETCH(QColor, out);
        QCOMPARE(ChangeColor(in, step), out);
        // The integer form keeps red in the lowest byte: 250 + 240 * 256 + 200 * 65536 = 13168890.
        // Swapping red and blue in either function would break the second check, even if the round
        // trip still held.
        QCOMPARE(colorToInt(colorFromInt(13168890)), 13168890u);
        QCOMPARE(colorFromInt(13168890), QColor(250, 240, 200));
    }

    void gradientEnds_data()
    {
        // The direction travels as an int and is cast back in the test, so the enum need not be
        // declared as a meta type for the data table.
        QTest::addColumn<int>("dir");
        QTest::addColumn<QPoint>("fromAt");
        QTest::addColumn<QPoint>("toAt");
        QTest::newRow("top to bottom") << int(TxTopToBottom) << QPoint(50, 0) << QPoint(50, 298);
        QTest::newRow("bottom to top") << int(TxBottomToTop) << QPoint(50, 298) << QPoint(50, 0);
        QTest::newRow("left to right") << int(TxLeftToRight) << QPoint(0, 50) << QPoint(298, 50);
        QTest::newRow("right to left") << int(TxRightToLeft) << QPoint(298, 50) << QPoint(0, 50);
        // For the directions that meet in the middle, one sample sits at a corner or edge and the
        // other at the centre of the 300 x 300 area.
        QTest::newRow("edges to centre") << int(TxEdgesToCenter) << QPoint(0, 0) << QPoint(150, 150);
        QTest::newRow("centre to edges") << int(TxCenterToEdges) << QPoint(150, 150) << QPoint(0, 0);
        QTest::newRow("h centre to edges") << int(TxHCenterToEdges) << QPoint(50, 150) << QPoint(50, 0);
        QTest::newRow("v edges to centre") << int(TxEdgesToVCenter) << QPoint(0, 50) << QPoint(150, 50);
        QTest::newRow("elliptic in") << int(TxEllipticIn) << QPoint(0, 0) << QPoint(150, 150);
    }
    void gradientEnds()
    {
        QFETCH(int, dir);
        QFETCH(QPoint, fromAt);
        QFETCH(QPoint, toAt);
        // Like the platform's clear-pen rectangles, the bands leave the last row and column alone.
        QImage img(300, 300, QImage::Format_RGB32);
        // Magenta has both red and blue at 255, so a sample point the gradient missed fails its
        // check whichever end it stands for.
        img.fill(Qt::magenta);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter p(&img);
            PaintGradient(p, 300, 300, QColor(255, 0, 0), QColor(0, 0, 255), TxGradDir(dir));
        }
        const QColor from = img.pixelColor(fromAt), to = img.pixelColor(toAt);
        // The samples need only be close to the pure colour, within about 25 of 255, since a
        // gradient drawn in bands need not hit the exact end colour at the sampled pixel.
        QVERIFY2(from.red() > 230 && from.blue() < 25, qPrintable(from.name()));
        QVERIFY2(to.blue() > 230 && to.red() < 25, qPrintable(to.name()));
    }

    // One colour at both ends fills the whole area, to its last row and column, in every
    // direction and at sizes that do not divide into the bands evenly.
    void gradientUniformAndEmpty_data()
    {
        QTest::addColumn<int>("dir");
        QTest::addColumn<QSize>("size");
        // All 16 direction values are crossed with four sizes, which gives 64 rows. The 3 x 2 size
        // is there for areas with fewer pixels than a gradient has steps.
        for (int dir = 0; dir < 16; ++dir)
            for (const QSize size : {QSize(120, 80), QSize(77, 33), QSize(600, 517), QSize(3, 2)})
                QTest::addRow("dir %d, %dx%d", dir, size.width(), size.height()) << dir << size;
    }
    void gradientUniformAndEmpty()
    {
        QFETCH(int, dir);
        QFETCH(QSize, size);
        // The image is two pixels larger each way than the painted area, so paint that spills over
        // the right or bottom edge lands on magenta and is caught.
        QImage img(size.width() + 2, size.height() + 2, QImage::Format_RGB32);
        img.fill(Qt::magenta);
        QPainter p(&img);
        PaintGradient(p, size.width(), size.height(), QColor(10, 20, 30), QColor(10, 20, 30), TxGradDir(dir));
        // A zero width must paint nothing. Black is used because it matches neither the uniform
        // colour nor the magenta border, so a single stray pixel fails the loop below.
        PaintGradient(p, 0, 80, Qt::black, Qt::black, TxTopToBottom);
        p.end();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                // Both bounds are exclusive: for 77 x 33 the last painted pixel is (76, 32), and
                // column 77 and row 33 must still be magenta.
                const bool inside = x < size.width() && y < size.height();
                const QColor want = inside ? QColor(10, 20, 30) : QColor(Qt::magenta);
                if (img.pixelColor(x, y) != want)
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3").arg(x).arg(y).arg(img.pixelColor(x, y).name())));
            }
    }

    // Every icon the library and the main window use comes from the one installed theme.
    void iconsFromTheme_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *n : {"help-browser", "dialog-error", "dialog-information", "x-office-calendar", "process-stop",
                              "go-previous", "go-next", "x-office-document", "go-home", "mail-forward",
                              "internet-mail", "preferences-system", "applications-system", "x-office-spreadsheet",
                              "system-log-out"})
            QTest::newRow(n) << QString::fromLatin1(n);
    }
    void iconsFromTheme()
    {
        QFETCH(QString, name);
        // The theme has to be set up before any lookup, as the checks below ask Qt for the current
        // theme name and its icons.
        initIconTheme();
        QCOMPARE(QIcon::themeName(), iconThemeName());
        QVERIFY2(!themeIcon(name).isNull(), qPrintable(name + " is not in the theme"));
        // An icon can exist yet lack a usable size, so the pixmap is checked for the exact 48
        // pixels asked for.
        QCOMPARE(themePixmap(name, 48).width(), 48);
    }

    void labelLanguage()
    {
        // The host is declared before its children here and in the other tests, so the children
        // are destroyed first and leave it. In the other order the host would delete objects that
        // live on the stack.
        QWidget host;
        Tx11Label both(QStringLiteral("عربي"), QStringLiteral("English"), &host);
        Tx11Label noArabic(QString(), QStringLiteral("Only English"), &host);
        QFont ef(QStringLiteral("DejaVu Sans"), 11);
        // The English font goes with the English caption. The size check below runs while the host
        // is right-to-left, so it proves that a label falling back to English also uses the
        // English font.
        noArabic.SetFont_e(ef);
        QCOMPARE(both.caption(), QStringLiteral("English"));
        // Turning the host is enough: children without a direction of their own inherit it, and
        // the label picks its caption again.
        host.setLayoutDirection(Qt::RightToLeft);
        QCOMPARE(both.caption(), QStringLiteral("عربي"));
        QCOMPARE(noArabic.caption(), QStringLiteral("Only English"));
        QCOMPARE(noArabic.font().pointSize(), 11);
        // Setting the Arabic caption of a right-to-left label shows it at once, even blank.
        both.SetCaptionA(QStringLiteral("  "));
        QCOMPARE(both.caption(), QStringLiteral("  "));
        host.setLayoutDirection(Qt::LeftToRight);
        // The blank Arabic caption replaced only its own half of the pair, so the English one
        // comes back unchanged.
        QCOMPARE(both.caption(), QStringLiteral("English"));
    }

    void labelFrameAndTransparency()
    {
        QWidget host;
        host.setAutoFillBackground(true);
        QPalette pal;
        // Green on the host is what must show through a transparent label, and it differs from
        // both the red frame and the label's own fill.
        pal.setColor(QPalette::Window, Qt::green);
        host.setPalette(pal);
        host.resize(120, 30);
        Tx11Label l(QString(), QString(), &host);
        l.setGeometry(0, 0, 120, 30);
        l.SetShowRect(true);
        l.SetRectColor(Qt::red);
        l.setTransparent(true);
        const QImage img = host.grab().toImage();
        // (0, 10) lies on the left edge, so it samples the frame; (60, 15) is the centre, where
        // the label has neither frame nor text.
        QCOMPARE(img.pixelColor(0, 10), QColor(Qt::red));
        QCOMPARE(img.pixelColor(60, 15), QColor(Qt::green));
        l.setTransparent(false);
        // Once opaque, the label fills with its own colour, the same one changeColor() checks as
        // 13168890.
        QCOMPARE(host.grab().toImage().pixelColor(60, 15), QColor(250, 240, 200));
    }

    void panelGradientAndParentBackground()
    {
        QWidget host;
        Tx11Panel panel(&host);
        QCOMPARE(panel.caption(), QStringLiteral("Type the caption"));
        panel.setParentBackground(false);
        panel.SetGradFill(true);
        // Gradient fill and parent background exclude each other: while the gradient is on, a
        // request for the parent's background is ignored. Hence it is switched off first and its
        // getter checked after the attempt.
        panel.setParentBackground(true);
        QVERIFY(!panel.parentBackground());
        panel.SetPaintColorFrom(Qt::white);
        panel.SetPaintColorTo(Qt::black);
        panel.resize(100, 300);
        const QImage img = panel.grab().toImage();
        // No direction is set, so this also fixes the default one: the from colour is at the top
        // and the to colour at the bottom. Lightness is compared rather than exact values.
        QVERIFY(img.pixelColor(50, 5).lightness() > img.pixelColor(50, 290).lightness());
        host.setLayoutDirection(Qt::RightToLeft);
        QCOMPARE(panel.caption(), QStringLiteral("أكتب العنوان"));
    }

    void hotKeyChain()
    {
        // Creation order matters in this test: both speed buttons will claim F5, and the later one
        // is asked first.
        auto *first = new Tx11SpeedButton;
        auto *second = new Tx11SpeedButton;
        auto *hidden = new Tx11IconButton;
        auto *edit = new Tx11Edit;
        QScopedPointer<QWidget> w(makeWindow({first, second, hidden, edit}));
        hidden->hide();
        int clicks1 = 0, clicks2 = 0, clicksHidden = 0;
        connect(first, &QAbstractButton::clicked, this, [&] { ++clicks1; });
        connect(second, &QAbstractButton::clicked, this, [&] { ++clicks2; });
        connect(hidden, &QAbstractButton::clicked, this, [&] { ++clicksHidden; });
        // Two buttons may hold the same key. Nothing is refused here; the conflict is settled at
        // the key press.
        first->SetHotKey(QKeySequence(Qt::Key_F5));
        second->SetHotKey(QKeySequence(Qt::Key_F5));
        hidden->SetHotKey(QKeySequence(Qt::CTRL | Qt::Key_F12));
        // With no hint set, the tool tip shows the key in the platform's own notation, so the
        // expected text is built the same way instead of being spelled out.
        QCOMPARE(hidden->toolTip(), QKeySequence(Qt::CTRL | Qt::Key_F12).toString(QKeySequence::NativeText));
        // The focus stays in the edit, which shows that the keys work for the whole form and not
        // just for a focused button.
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_F5);
        QCOMPARE(clicks2, 1);  // the one created last wins
        QCOMPARE(clicks1, 0);
        second->setEnabled(false);
        QTest::keyClick(edit, Qt::Key_F5);
        QCOMPARE(clicks1, 1);  // a disabled button passes the key on
        QTest::keyClick(edit, Qt::Key_F12, Qt::ControlModifier);
        QCOMPARE(clicksHidden, 1);  // visibility does not matter
        // The second button is still disabled, so after this the F5 chain holds no button that
        // could take the key, and the press must end without touching the deleted one.
        delete first;
        QTest::keyClick(edit, Qt::Key_F5);  // a destroyed button has left the chain
        QCOMPARE(clicks1, 1);
    }

    void bitBtnModalResultAndGlyph()
    {
        QDialog dialog;
        auto *lay = new QVBoxLayout(&dialog);
        auto *ok = new Tx11BitBtn(QStringLiteral("موافق"), QStringLiteral("OK"), &dialog);
        lay->addWidget(ok);
        // A modal result turns the button into one that closes its dialog, and the hot key has to
        // take that same path.
        ok->setModalResult(mrOk);
        ok->SetHotKey(QKeySequence(Qt::Key_F10));
        int onClick = 0;
        connect(ok, &QPushButton::clicked, this, [&] { ++onClick; });
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_F10);
        QCOMPARE(dialog.result(), int(mrOk));
        // Closing by modal result happens without the clicked signal, so work connected to
        // clicked() does not run for such a button here.
        QCOMPARE(onClick, 0);
        QVERIFY(!dialog.isVisible());

        QCOMPARE(ok->buttonLayout(), blGlyphLeft);
        dialog.setLayoutDirection(Qt::RightToLeft);
        // The glyph changes sides with the direction. Turning back below must give the left again,
        // so mirroring follows the current direction and does not pile up.
        QCOMPARE(ok->buttonLayout(), blGlyphRight);
        QCOMPARE(ok->text(), QStringLiteral("موافق"));
        dialog.setLayoutDirection(Qt::LeftToRight);
        QCOMPARE(ok->buttonLayout(), blGlyphLeft);
    }

    void hintPairs()
    {
        QWidget host;
        auto *b = new Tx11SpeedButton(&host);
        b->SetHotKey(QKeySequence(Qt::Key_F2));
        QCOMPARE(b->toolTip(), QStringLiteral("F2"));
        // Setting either hint makes the pair take over from the hot key text. F2 therefore does
        // not come back later, when the English half is found to be blank.
        b->SetHintA(QStringLiteral("تلميح"));
        host.setLayoutDirection(Qt::RightToLeft);
        QCOMPARE(b->toolTip(), QStringLiteral("تلميح"));
        host.setLayoutDirection(Qt::LeftToRight);
        QCOMPARE(b->toolTip(), QString());  // a blank English hint empties it
    }

    void popupPlacement()
    {
        QWidget host;
        host.setGeometry(100, 100, 300, 100);
        auto *b = new Tx11BitBtn(&host);
        b->setGeometry(10, 20, 80, 30);
        host.show();
        const QPoint origin = b->mapToGlobal(QPoint(0, 0));
        // The anchor is on the button's last pixel row: the height is 30, so the offset is 29.
        QCOMPARE(popupAnchor(b), QPoint(origin.x(), origin.y() + 29));
        host.setLayoutDirection(Qt::RightToLeft);
        // Right-to-left the anchor is the right edge, 80 pixels (the button's width) from its
        // left. No layout is involved, so turning the host does not move the button and origin.y()
        // still holds.
        QCOMPARE(popupAnchor(b), QPoint(b->mapToGlobal(QPoint(0, 0)).x() + 80, origin.y() + 29));
    }

    void buttonLayoutCalc()
    {
        const QFontMetrics fm(QApplication::font());
        const QRect client(0, 0, 100, 30);
        auto r = CalcButtonLayout(client, QPoint(), QString(), fm, QSize(16, 16), blGlyphLeft, 4, 4, false);
        // With no caption the glyph sits 4 pixels from the left and is centred vertically: (30 -
        // 16) / 2 = 7.
        QCOMPARE(r.glyphPos, QPoint(4, 7));
        r = CalcButtonLayout(client, QPoint(1, 1), QString(), fm, QSize(16, 16), blGlyphLeft, 4, 4, true);
        // The offset of (1, 1) is added after placing: 100 - 4 - 16 = 80 becomes 81, and 7 becomes
        // 8.
        QCOMPARE(r.glyphPos, QPoint(100 - 4 - 16 + 1, 8));  // right-to-left puts the glyph right
    }

    void speedButtonTakesFocusFirst()
    {
        // A click on the speed button must first take the focus from the edit, so that the edit's
        // exit check runs before the click is delivered. The two edits then differ in what a
        // failed check does to the click.
        auto *time = new Tx11TimeEdit;
        auto *number = new Tx11Edit;
        auto *button = new Tx11SpeedButton;
        QScopedPointer<QWidget> w(makeWindow({time, number, button}));
        QVERIFY(QTest::qWaitForWindowActive(w.data()));
        int clicks = 0;
        connect(button, &QAbstractButton::clicked, this, [&] { ++clicks; });
        DialogRecorder recorder(QStringLiteral("BtnOk"));

        time->setCheckTime(true);
        // One minute past the last valid time, 23:59. With checkTime on, the failed check also
        // cancels the click.
        time->setText(QStringLiteral("24:00"));
        time->setFocus();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks, 0);
        QCOMPARE(recorder.texts, QStringList{QStringLiteral("Incorrect time.")});

        time->setText(QStringLiteral("23:59"));
        number->setDataEntry(DeInteger);
        // A lone minus can be typed in an integer box, as the start of a negative number, so only
        // the exit check can find it incomplete.
        number->setText(QStringLiteral("-"));
        number->setFocus();
        // Lets events still queued from the focus changes run first, so they cannot move the focus
        // in the middle of the click.
        QApplication::processEvents();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks, 1);  // the number error is shown and the click still happens
        QCOMPARE(recorder.texts.last(), QStringLiteral("Incorrect number."));
    }

    void editEntryKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        // Each typed character is judged against the text already there, so a minus passes in an
        // empty box but not after 12.
        QTest::newRow("integer refuses - after digits") << int(DeInteger) << "12" << "-" << "12";
        QTest::newRow("integer takes leading -") << int(DeInteger) << "" << "-5" << "-5";
        QTest::newRow("integer drops letters and .") << int(DeInteger) << "" << "1a.2" << "12";
        // The second point is dropped while the digit after it is kept: 1.5.2 becomes 1.52.
        QTest::newRow("float takes one .") << int(DeFloat) << "" << "1.5.2" << "1.52";
        QTest::newRow("anything") << int(DeAnything) << "" << "a-.b" << "a-.b";
    }
    void editEntryKinds()
    {
        QFETCH(int, kind);
        QFETCH(QString, start);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        Tx11Edit e;
        e.setDataEntry(TxDataEntry(kind));
        e.setText(start);
        // Puts the cursor behind the start text without selecting it, so the typed characters are
        // appended and do not replace it.
        e.end(false);
        QTest::keyClicks(&e, typed);
        QCOMPARE(e.text(), result);
    }

    void editNumbersAndSizes()
    {
        Tx11Edit e;
        e.setText(QStringLiteral("  "));
        // A blank text reads as 0 instead of raising an error.
        QCOMPARE(e.AsInteger(), 0);
        e.setText(QStringLiteral("42"));
        QCOMPARE(e.AsInteger(), 42);
        e.SetFixedSize(3);
        e.resize(500, 80);
        // A fixed size of 3 sets the width itself, so the 500 asked for is ignored. The height
        // stays 21 in every case, whatever resize() asks.
        QCOMPARE(e.size(), QSize(309, 21));
        e.SetFixedSize(0);
        e.resize(500, 80);
        // Zero lifts the fixed width, and the caller's 500 counts again.
        QCOMPARE(e.size(), QSize(500, 21));
        e.setEnabled(false);
        QCOMPARE(e.palette().color(QPalette::Base), QColor(240, 240, 240));
        e.setEnabled(true);
        QCOMPARE(e.palette().color(QPalette::Base), QColor(Qt::white));
    }

    void editExitCheckLanguage()
    {
        auto *e = new Tx11Edit;
        auto *next = new Tx11Edit;
        QScopedPointer<QWidget> w(makeWindow({e, next}));
        QVERIFY(QTest::qWaitForWindowActive(w.data()));
        DialogRecorder recorder(QStringLiteral("BtnOk"));
        e->setDataEntry(DeFloat);
        // setText() involves no key press, so the exit check gets to see a text that is not a
        // number.
        e->setText(QStringLiteral("x1"));
        e->setFocus();
        // Switched after the text is set and before the focus leaves: the message must use the
        // language in force when the check runs, not the one the edit was created under.
        SetApplicationLanguage(true);
        next->setFocus();
        QCOMPARE(recorder.texts, QStringList{QStringLiteral("الرقم غير صحيح.")});
        // The focus returns only once the event loop has run, so this has to be polled. Checking
        // at once would still find it on the next edit.
        QTRY_COMPARE(w->focusWidget(), e);
        e->setText(QString());
        next->setFocus();
        QCOMPARE(recorder.texts.size(), 1);  // a blank edit passes
    }

    void enterOnHiddenFormMovesNothing()
    {
        QWidget w;
        auto *lay = new QVBoxLayout(&w);
        auto *a = new Tx11Edit;
        auto *b = new Tx11Edit;
        lay->addWidget(a);
        lay->addWidget(b);
        // On a window that was never shown, setFocus() only records which child gets the focus
        // later. focusWidget() reports that record, and Return must not change it.
        a->setFocus();
        QTest::keyClick(a, Qt::Key_Return);
        QCOMPARE(w.focusWidget(), a);
    }

    void timeEdit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("shown");
        // The value is hours * 100 + minutes. Short hours are filled from the left and short
        // minutes from the right, so 7.3 is 07:30 and not 07:03.
        QTest::newRow("7.3") << "7.3" << 730 << "07:30";
        // Only the first two digits on each side count: 12 and 45, giving 12 * 100 + 45 = 1245.
        QTest::newRow("123:456") << "123:456" << 1245 << "12:45";
        QTest::newRow("9") << "9" << 900 << "09:00";
        QTest::newRow("empty") << "" << 0 << "00:00";
        // With nothing before the colon, 15 is taken as the hours, which gives 15:00.
        QTest::newRow(":15") << ":15" << 1500 << "15:00";
    }
    void timeEdit()
    {
        QFETCH(QString, typed);
        QFETCH(int, value);
        QFETCH(QString, shown);
        auto *t = new Tx11TimeEdit;
        auto *other = new Tx11Edit;
        QScopedPointer<QWidget> w(makeWindow({t, other}));
        QVERIFY(QTest::qWaitForWindowActive(w.data()));
        t->setText(typed);
        // The value is read from the text as typed, before the box has lost the focus. Only the
        // shown text waits for that, and is put into hh:mm form below.
        QCOMPARE(t->AsIntegerTime(), value);
        t->setFocus();
        other->setFocus();
        QCOMPARE(t->text(), shown);
    }

    // Whatever the user did first (a click, Tab, select all, Backspace over a part, typing over a
    // part, a paste), the date he typed is the box's date; a text that is no date is refused
    // when he leaves the box, in his language, and kept to correct, never the last date again.
    void typedDate_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<bool>("byTab");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QDate>("date");    // the box's date once left; invalid when refused
        QTest::addColumn<QString>("kept");  // the refused text the box keeps
        // Leaving out kept marks a row whose date is accepted, and the test chooses its branch by
        // it. A refused row gives an invalid date and the text that must stay.
        const auto row = [](const char *name, bool arabic, bool byTab, const QStringList &steps, QDate date, const QString &kept = {}) {
            QTest::newRow(name) << arabic << byTab << steps << date << kept;
        };
        const QDate dec1(2026, 12, 1);
        row("dashes after a click", false, false, {"click", "type:01-12-2026"}, dec1);
        row("after Tab", false, true, {"type:01-12-2026"}, dec1);
        // The day comes first, so 5/1/2024 is 5 January, and the single digits need no leading
        // zeros.
        row("slashes, short parts", false, false, {"click", "type:5/1/2024"}, QDate(2024, 1, 5));
        row("dots, a leap day", false, false, {"click", "type:29.02.2024"}, QDate(2024, 2, 29));
        row("Arabic-Indic digits", true, false, {"click", QStringLiteral("type:٠١-١٢-٢٠٢٦")}, dec1);
        row("select all, then type", true, false, {"click", "selectall", "type:01-12-2026"}, dec1);
        // The box starts at 17-12-2026. Four Backspaces from the end remove the year and leave
        // 17-12-, and typing 2027 completes it to 17 December 2027.
        row("Backspace over the year", false, false, {"click", "end", "bs", "bs", "bs", "bs", "type:2027"}, QDate(2027, 12, 17));
        row("typed over a selected year", true, false, {"click", "end", "shiftleft", "shiftleft", "shiftleft", "shiftleft", "type:2030"},
            QDate(2030, 12, 17));
        row("pasted after a click", false, false, {"click", "paste:01-12-2026"}, dec1);
        row("no such day", false, false, {"click", "type:31-02-2026"}, QDate(), "31-02-2026");
        row("no such day in Arabic", true, false, {"click", "type:31-02-2026"}, QDate(), "31-02-2026");
        // A two-digit year is refused rather than expanded to a guessed century.
        row("two-digit year", false, false, {"click", "type:01-12-26"}, QDate(), "01-12-26");
        // A real calendar date, refused only because it lies before the minimum of 1 January 1300
        // that the test sets.
        row("before the first date", false, false, {"click", "type:01-01-1200"}, QDate(), "01-01-1200");
        // The x is dropped as it is typed, and the remaining 1-12-2026 is a valid date.
        row("letters are not taken", false, false, {"click", "type:x1-12-2026"}, dec1);
    }
    void typedDate()
    {
        QFETCH(bool, arabic);
        QFETCH(bool, byTab);
        QFETCH(QStringList, steps);
        QFETCH(QDate, date);
        QFETCH(QString, kept);
        SetApplicationLanguage(arabic);
        auto *before = new QLineEdit;
        // newDateBox() is used as the screens would use it, and the cast checks that it really
        // makes a TypedDateEdit. On null the test stops before the box is used.
        auto *d = qobject_cast<TypedDateEdit *>(newDateBox(nullptr, QDate(2026, 12, 17)));
        QVERIFY(d);
        d->setMinimumDate(QDate(1300, 1, 1));
        auto *after = new QLineEdit;
        QScopedPointer<QWidget> w(makeWindow({before, d, after}));
        QVERIFY(QTest::qWaitForWindowActive(w.data()));
        // In the Tab rows the box is entered from the edit before it, with no click, so the typing
        // must work from whatever selection entering by Tab leaves.
        if (byTab) {
            before->setFocus();
            QTest::keyClick(before, Qt::Key_Tab);
            QVERIFY(d->hasFocus());
        }
        // The steps act on the line edit inside the date box, which receives the user's typing.
        runDateBoxSteps(d->findChild<QLineEdit *>(), steps);
        QVERIFY(d->hasFocus());
        // Created just before the box is left, so what it records comes from leaving and not from
        // the typing.
        DialogRecorder messages;
        QTest::keyClick(d, Qt::Key_Tab);
        if (kept.isEmpty()) {
            QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join(u'|')));
            QCOMPARE(d->date(), date);
            // An accepted text is rewritten in full: 5/1/2024 is shown as 05-01-2024.
            QCOMPARE(d->text(), date.toString(QStringLiteral("dd-MM-yyyy")));
        } else {
            // Exactly one message: a refusal that hands the focus back must not be raised a second
            // time by that focus change.
            QCOMPARE(messages.texts.size(), 1);
            QVERIFY2(messages.texts.first().contains(arabic ? QStringLiteral("التاريخ غير صحيح: ") + kept
                                                            : QStringLiteral("The date is not valid: ") + kept),
                     qPrintable(messages.texts.first()));
            QVERIFY(d->hasFocus());
            QCOMPARE(d->text(), kept);
            // The screen reading the box gets the refusal too, not the last date.
            QVERIFY(!HandleErrors([&] { typedDateOf(d); }));
        }
        SetApplicationLanguage(false);
        // The arrow keys still step the day.
        d->setDate(QDate(2026, 12, 17));
        d->setFocus();
        // Home puts the cursor in the day part, the first of dd-MM-yyyy, so Up turns 17 into 18
        // and leaves month and year alone.
        QTest::keyClick(d, Qt::Key_Home);
        QTest::keyClick(d, Qt::Key_Up);
        QCOMPARE(d->date(), QDate(2026, 12, 18));
    }

    // X11 sends Delete with the text U+007F and Backspace with U+0008: both edit the number and
    // time boxes as they edit any box; only printable characters are filtered.
    void editKeysUnderX11_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("keyText");
        QTest::addColumn<QString>("result");
        for (const char *box : {"integer", "float", "time"}) {
            // Delete with the cursor at 0 removes the 1 from 123 and leaves 23.
            QTest::addRow("%s, Delete", box) << box << int(Qt::Key_Delete) << QStringLiteral("\x7f") << QStringLiteral("23");
            // Backspace with the cursor at 2 removes the 2 in front of it and leaves 13.
            QTest::addRow("%s, Backspace", box) << box << int(Qt::Key_Backspace) << QStringLiteral("\b") << QStringLiteral("13");
        }
    }
    void editKeysUnderX11()
    {
        QFETCH(QString, box);
        QFETCH(int, key);
        QFETCH(QString, keyText);
        QFETCH(QString, result);
        // Held as a QLineEdit because the two box types are built differently but tested alike.
        // QObject's virtual destructor makes deletion through the base correct.
        std::unique_ptr<QLineEdit> e;
        if (box == QLatin1String("time")) {
            e = std::make_unique<Tx11TimeEdit>();
        } else {
            auto number = std::make_unique<Tx11Edit>();
            // The entry kind must be set while the pointer still has its own type, as QLineEdit
            // has no such setter.
            number->setDataEntry(box == QLatin1String("float") ? DeFloat : DeInteger);
            e = std::move(number);
        }
        e->setText(QStringLiteral("123"));
        e->setCursorPosition(key == Qt::Key_Delete ? 0 : 2);
        // The event is built by hand so that it carries exactly the control character under test,
        // on whatever platform the tests run.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, keyText);
        QApplication::sendEvent(e.get(), &press);
        QCOMPARE(e->text(), result);
    }

    void timeEditKeys()
    {
        Tx11TimeEdit t;
        QTest::keyClicks(&t, QStringLiteral("1a2:3:4.5.6"));
        // The letter is dropped, and so are the second colon and the second point: one of each may
        // stand in the text.
        QCOMPARE(t.text(), QStringLiteral("12:34.56"));
    }

    void editButton()
    {
        QWidget host;
        auto *e = new Tx11EditButton(&host);
        e->resize(150, 21);
        int requests = 0;
        connect(e, &Tx11EditButton::buttonClicked, this, [&] { ++requests; });
        e->button()->click();
        QCOMPARE(requests, 1);
        // Left-to-right the button sits 18 pixels from the right edge; right-to-left it moves to x
        // = 0.
        QCOMPARE(e->button()->x(), e->width() - 18);
        host.setLayoutDirection(Qt::RightToLeft);
        QCOMPARE(e->button()->x(), 0);
        // The text margin moves to the button's side, so the text does not run underneath it.
        QCOMPARE(e->textMargins().left(), 20);
        // Disabling the edit also disables the button inside it, and click() on a disabled button
        // does nothing, so the count stays at 1.
        e->setEnabled(false);
        e->button()->click();
        QCOMPARE(requests, 1);
    }

    void checkBoxLinkedControl()
    {
        QWidget host;
        Tx11CheckBox box(QString(), QStringLiteral("Apply date"), &host);
        Tx11Edit date(&host);
        int clicks = 0;
        connect(&box, &Tx11CheckBox::clicked, this, [&] { ++clicks; });
        // Linking takes effect at once: the box is unchecked, so the edit is disabled before any
        // click.
        box.SetControl(&date);
        QVERIFY(!date.isEnabled());
        QTest::keyClick(&box, Qt::Key_Space);
        QVERIFY(box.checked());
        QVERIFY(date.isEnabled());
        QCOMPARE(clicks, 1);
        // The linked control follows changes made in code as well as the user's, but clicked() is
        // kept for the user.
        box.SetChecked(false);
        QVERIFY(!date.isEnabled());
        QCOMPARE(clicks, 1);  // no click event from code
        QTest::keyClick(&box, Qt::Key_Return);
        QVERIFY(!box.checked());  // Enter moves on without toggling
    }

    // The caption is painted beside its box in both directions: within a few pixels of the
    // glyph's inner edge, not at the far end of the control.
    void checkBoxRightToLeft_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("left-to-right") << false;
        QTest::newRow("right-to-left") << true;
    }
    void checkBoxRightToLeft()
    {
        QFETCH(bool, arabic);
        // As in the program: the application's language, and the form's direction with it.
        SetApplicationLanguage(arabic);
        // Restores the language on every way out, including a failed check that returns early.
        const auto restore = qScopeGuard([] { SetApplicationLanguage(false); });
        QWidget host;
        host.setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, Qt::white);
        host.setPalette(pal);
        host.resize(240, 20);
        host.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        Tx11CheckBox box(QStringLiteral("نشط"), QStringLiteral("Active"), &host);
        box.setGeometry(0, 0, 240, 20);
        // The glyph is 16 pixels wide, so in a 240 pixel control its right-to-left position is 240
        // - 16 = 224.
        QCOMPARE(box.glyphPos(), arabic ? QPoint(224, 0) : QPoint(0, 0));
        QCOMPARE(box.caption(), arabic ? QStringLiteral("نشط") : QStringLiteral("Active"));
        const QImage img = host.grab().toImage();
        int first = -1, last = -1; // ink of the caption, outside the glyph
        for (int x = 0; x < img.width(); ++x) {
            // Skips 20 columns on the glyph's side, the glyph and a small gap, so that its own
            // dark pixels are not taken for caption text.
            if (arabic ? x >= 220 : x < 20)
                continue;
            for (int y = 0; y < img.height(); ++y)
                if (qGray(img.pixel(x, y)) < 160) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        }
        // Needed before the distance checks: with no ink first stays -1, which would pass the
        // left-to-right condition of at most 26.
        QVERIFY2(first >= 0, "no caption painted");
        // The end nearest the glyph is measured: last in right-to-left, which must reach column
        // 214, and first in left-to-right, which may start no later than 26.
        if (arabic)
            QVERIFY2(last >= 220 - 6, qPrintable(QStringLiteral("caption ends at %1").arg(last)));
        else
            QVERIFY2(first <= 20 + 6, qPrintable(QStringLiteral("caption starts at %1").arg(first)));
    }

    void radioGroupLinkedControls()
    {
        QWidget host;
        Tx11RadioButton a(QString(), QStringLiteral("A"), &host), b(QString(), QStringLiteral("B"), &host);
        QWidget ca(&host), cb(&host);
        a.SetControl(&ca);
        b.SetControl(&cb);
        a.setChecked(true);
        QVERIFY(ca.isEnabled());
        QVERIFY(!cb.isEnabled());
        // Checking b unchecks a, so ca must be disabled although nothing acted on a directly. Each
        // linked control follows its own button.
        b.setChecked(true);
        QVERIFY(!ca.isEnabled());
        QVERIFY(cb.isEnabled());
        // The link disables the linked control alone; both buttons stay enabled so the user can
        // still change the choice.
        QVERIFY(a.isEnabled() && b.isEnabled());
    }

    void groupBoxLanguage()
    {
        QWidget host;
        Tx11GroupBox g(QStringLiteral("مجموعة"), QStringLiteral("Group"), &host);
        QCOMPARE(g.title(), QStringLiteral("Group"));
        host.setLayoutDirection(Qt::RightToLeft);
        QCOMPARE(g.title(), QStringLiteral("مجموعة"));
    }

    void pageControl()
    {
        QWidget host;
        auto *pc = new Tx11PageControl(&host);
        QList<Tx11TabSheet *> pages;
        for (int i = 0; i < 4; ++i) {
            // Page 2 starts without an English caption and gets it below, after it has joined the
            // page control, to show that a later caption is accepted too.
            auto *p = new Tx11TabSheet(QStringLiteral("صفحة %1").arg(i), i == 2 ? QString() : QStringLiteral("Page %1").arg(i));
            p->SetPageControl(pc);
            pages << p;
        }
        pages[2]->SetCaptionE(QStringLiteral("Page 2"));
        // Hiding a tab keeps the page: the count stays 4, page 1 reports tab index -1, and the
        // tabs after it move up, so page 2 has tab index 1.
        pages[1]->SetTabVisible(false);
        QCOMPARE(pc->PageCount(), 4);
        QCOMPARE(pages[1]->GetTabIndex(), -1);
        QCOMPARE(pages[2]->GetTabIndex(), 1);
        pc->SetActivePage(pages[3]);
        // Page 3 is the last, so Ctrl+Tab wraps round to page 0.
        QTest::keyClick(pc, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(pc->ActivePage(), pages[0]);
        QTest::keyClick(pc, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(pc->ActivePage(), pages[2]);  // the page without a tab is skipped
        host.setLayoutDirection(Qt::RightToLeft);
        QCOMPARE(pc->tabText(0), QStringLiteral("صفحة 0"));
        try {
            // With four pages the valid positions are 0 to 3, so 4 is the first one beyond the
            // end. Without an exception the QFAIL after it ends the test.
            pages[0]->SetPageIndex(4);
            QFAIL("no error");
        } catch (const AppError &e) {
            QCOMPARE(e.message(), QStringLiteral("4 is an invalid PageIndex value.  PageIndex must be between 0 and 3"));
        }
    }

    void lookupComboLanguageAndData()
    {
        QWidget host;
        auto *c = new Tx11FixedDropList(&host);
        // Values and captions are parallel lists: position 1 joins the value 1 with Archived and
        // its Arabic caption. The lists must keep the same order and length.
        c->SetValues({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
        c->SetFItemsE({QString(), QStringLiteral("Archived"), QStringLiteral("Checked out")});
        c->SetFItemsA({QString(), QStringLiteral("مؤرشف"), QStringLiteral("مسحوب")});
        c->SetData(QStringLiteral("1"));
        QCOMPARE(c->currentText(), QStringLiteral("Archived"));
        host.setLayoutDirection(Qt::RightToLeft);
        QCOMPARE(c->currentText(), QStringLiteral("مؤرشف"));
        // The language changes the shown text only; the stored value is the same in both.
        QCOMPARE(c->GetData(), QStringLiteral("1"));
        host.setLayoutDirection(Qt::LeftToRight);
        // Typed text is matched to the captions without regard to case, so checked out finds
        // Checked out and gives the value 2.
        c->setEditText(QStringLiteral("checked out"));
        QCOMPARE(c->GetData(), QStringLiteral("2"));
        // A value that is not in the list clears the shown text instead of leaving the previous
        // choice visible.
        c->SetData(QStringLiteral("7"));
        QCOMPARE(c->currentText(), QString());
        QCOMPARE(c->width(), 101);
    }

    void lookupComboKeys()
    {
        auto *c = new Tx60LookupCombo;
        auto *next = new Tx11Edit;
        QScopedPointer<QWidget> w(makeWindow({c, next}));
        QVERIFY(QTest::qWaitForWindowActive(w.data()));
        c->addItems({QStringLiteral("Open"), QStringLiteral("Closed")});
        c->SetValues({QStringLiteral("1"), QStringLiteral("2")});
        c->SetData(QStringLiteral("1"));
        // The combo may already have the focus from the window's activation. Moving it away first
        // makes the next line a real focus-in, which is when the old text is remembered.
        next->setFocus();
        c->setFocus();
        QCOMPARE(c->oldText(), QStringLiteral("Open"));
        c->SetData(QStringLiteral("2"));
        // Escape goes back to the text held at focus-in, even though the value was changed in code
        // since then.
        QTest::keyClick(c, Qt::Key_Escape);
        QCOMPARE(c->currentText(), QStringLiteral("Open"));
        int changes = 0;
        connect(c, &LookupComboBase::changed, this, [&] { ++changes; });
        // Backspace clears the whole choice, not one character, and the stored value with it.
        QTest::keyClick(c, Qt::Key_Backspace);
        QCOMPARE(c->currentText(), QString());
        QCOMPARE(c->GetData(), QString());
        QVERIFY(changes >= 1);
        // Down in this combo moves on to the next control.
        QTest::keyClick(c, Qt::Key_Down);
        QVERIFY(next->hasFocus());

        c->setLimitToList(true);
        c->setFocus();
        // A text outside the list. With limitToList on, leaving is undone a moment later, which is
        // why the check after it polls.
        c->setEditText(QStringLiteral("nothing"));
        next->setFocus();
        QTRY_COMPARE(w->focusWidget(), c);  // the focus comes back
        c->setEditText(QStringLiteral(" "));
        next->setFocus();
        // A refocus would be a zero timer; one posted after it has run once the combo decided.
        bool settled = false;
        QTimer::singleShot(0, this, [&settled] { settled = true; });
        QTRY_VERIFY(settled);
        QVERIFY(next->hasFocus());  // a blank text may leave
    }

    void t60Routines()
    {
        // One Arabic letter makes a text Arabic. An Arabic-Indic digit alone does not, as the next
        // check shows.
        QVERIFY(T60::IsArabic(QStringLiteral("abc ب")));
        QVERIFY(!T60::IsArabic(QStringLiteral("abc ٣")));
        // Case does not matter, but yes is not taken as true.
        QVERIFY(T60::StrToBool(QStringLiteral("TRUE")));
        QVERIFY(!T60::StrToBool(QStringLiteral("yes")));
        QCOMPARE(T60::B64Decode(T60::B64Encode(QStringLiteral("نص"))), QStringLiteral("نص"));
        // Base64 comes in groups of four characters. Five leave a single one over, which holds 6
        // bits and cannot make a byte, so decoding must raise an error.
        QVERIFY_THROWS_EXCEPTION(AppError, T60::B64Decode(QStringLiteral("abcde")));
    }

    void t60MessageBoxLanguage()
    {
        DialogRecorder recorder;
        QStringList captions;
        QList<Qt::LayoutDirection> dirs;
        // Caption and direction are read while the dialog is open, as it no longer exists once
        // ShowError() returns.
        recorder.inspect = [&](QDialog *d) { captions << d->windowTitle(); dirs << d->layoutDirection(); };
        // The application language is English throughout, so the Arabic caption and direction must
        // come from the message text itself.
        T60::ShowError(QStringLiteral("خطأ في البيانات"));
        T60::ShowError(QStringLiteral("Bad data"));
        QCOMPARE(captions, (QStringList{QStringLiteral(" خطأ "), QStringLiteral(" Error ")}));
        QCOMPARE(dirs, (QList<Qt::LayoutDirection>{Qt::RightToLeft, Qt::LeftToRight}));
        QVERIFY(!T60::SelectYes(QStringLiteral("Replace?"), false));  // unanswered: No
    }

    void t60AnchorsAndCaptions()
    {
        QWidget host;
        Tx60CheckBox box(&host);
        box.setAnchors(akTop | akRight);
        box.SetCaptionE(QStringLiteral("English"));
        host.setLayoutDirection(Qt::RightToLeft);
        // Turning the form swaps left and right and leaves top alone.
        QCOMPARE(box.anchors(), int(akTop | akLeft));
        QCOMPARE(box.text(), QStringLiteral("English"));  // blank Arabic keeps the English caption
        host.setLayoutDirection(Qt::LeftToRight);
        QCOMPARE(box.anchors(), int(akTop | akRight));
        box.SetBiDiMode();  // mirrors even without a change of direction
        QCOMPARE(box.anchors(), int(akTop | akLeft));
        // With changeAnchors off even an explicit SetBiDiMode() no longer swaps them, so left and
        // top stay from the step before.
        box.setChangeAnchors(false);
        box.SetBiDiMode();
        QCOMPARE(box.anchors(), int(akTop | akLeft));
        // Anchored on both sides, the swap gives the same pair again.
        QCOMPARE(mirrorAnchors(akLeft | akRight | akTop), int(akRight | akTop));

        Tx60SpeedButton b(&host);
        b.SetCaptionE(QStringLiteral("Save"));
        host.setLayoutDirection(Qt::RightToLeft);
        QCOMPARE(b.text(), QStringLiteral("Save"));  // both captions are needed to switch
        QCOMPARE(b.cursor().shape(), Qt::PointingHandCursor);
    }

    // A control placed by hand keeps its distance to its anchored sides as its form resizes.
    void t60AnchorsKeepDistances_data()
    {
        QTest::addColumn<int>("anchors");
        QTest::addColumn<QRect>("after"); // the box at 200,20 80x24 of a 300x200 form grown to 400x260
        QTest::newRow("left top") << int(akLeft | akTop) << QRect(200, 20, 80, 24);
        // The form grows by 100 x 60. Anchored only at the right, the box moves by the whole
        // growth in width: 200 + 100 = 300.
        QTest::newRow("right top") << int(akRight | akTop) << QRect(300, 20, 80, 24);
        // Anchored on both sides, the box stretches instead of moving: 80 + 100 = 180 wide.
        QTest::newRow("left right") << int(akLeft | akRight | akTop) << QRect(200, 20, 180, 24);
        QTest::newRow("right bottom") << int(akRight | akBottom) << QRect(300, 80, 80, 24);
        // Stretched both ways: 80 + 100 = 180 wide and 24 + 60 = 84 high.
        QTest::newRow("all sides") << int(akLeft | akTop | akRight | akBottom) << QRect(200, 20, 180, 84);
        QTest::newRow("none") << 0 << QRect(200, 20, 80, 24);
    }

    void t60AnchorsKeepDistances()
    {
        QFETCH(int, anchors);
        QFETCH(QRect, after);
        // The form is a child of a larger window, so its resizes take effect at once and in full,
        // without the window system having a say.
        QWidget top;
        top.resize(500, 300);
        auto *form = new QWidget(&top);
        form->setGeometry(0, 0, 300, 200);
        auto *box = new Tx60CheckBox(form);
        auto *radio = new Tx60RadioButton(form);
        auto *button = new Tx60SpeedButton(form);
        const QList<QWidget *> controls{box, radio, button};
        for (QWidget *w : controls)
            w->setGeometry(200, 20, 80, 24);
        box->setAnchors(anchors);
        radio->setAnchors(anchors);
        button->setAnchors(anchors);
        // The form has to be visible before it is resized, as anchors do nothing on a hidden form.
        top.show();
        form->resize(400, 260);
        for (QWidget *w : controls)
            QCOMPARE(w->geometry(), after);
        // Shrinking must undo the growth exactly, so repeated resizes do not let the box drift.
        form->resize(300, 200); // and back
        QCOMPARE(box->geometry(), QRect(200, 20, 80, 24));

        // In Arabic the anchors mirror: a box kept at the right keeps to the left, and so on.
        form->setLayoutDirection(Qt::RightToLeft);
        // Only the width grows this time, by 100, so top and height must stay as they were.
        form->resize(400, 200);
        const int mirrored = mirrorAnchors(anchors);
        // After mirroring, a box held only at the right moves, and one held on both sides widens.
        // A box set to left and top thus ends at 300, while one set to right and top stays at 200.
        const int dx = (mirrored & akRight) && !(mirrored & akLeft) ? 100 : 0;
        const int dw = (mirrored & akRight) && (mirrored & akLeft) ? 100 : 0;
        QCOMPARE(box->geometry(), QRect(200 + dx, 20, 80 + dw, 24));
    }

    // Controls a layout places are the layout's: anchors leave them alone.
    void t60AnchorsLeaveLayoutsAlone()
    {
        QWidget form;
        auto *layout = new QHBoxLayout(&form);
        auto *box = new Tx60CheckBox(&form);
        layout->addWidget(box);
        box->setAnchors(akRight | akTop);
        form.resize(300, 100);
        form.show();
        QTRY_VERIFY(box->width() > 0);
        // The layout gives the box its place at the left margin. If the right anchor acted as
        // well, x would grow by the 100 pixels the form gains.
        const int x = box->x();
        form.resize(400, 100);
        QCoreApplication::processEvents();
        QCOMPARE(box->x(), x);
        // A control placed by hand is left alone while its form is hidden (being built).
        QWidget hidden;
        hidden.resize(300, 100);
        Tx60CheckBox placed(&hidden);
        placed.setGeometry(200, 10, 80, 24);
        placed.setAnchors(akRight | akTop);
        hidden.resize(600, 100);
        hidden.show();
        // Had the anchor acted during the hidden resize, the box would have moved by 300 to x =
        // 500.
        QCOMPARE(placed.x(), 200);
    }

    void t60CheckBoxControlAndEnter()
    {
        QWidget host;
        Tx60CheckBox box(&host);
        QWidget target(&host);
        box.SetControl(&target);
        QVERIFY(!target.isEnabled());
        box.click();
        QVERIFY(target.isEnabled());
        // Changes made in code follow too, also with the box's signals blocked (as a data
        // binding sets it).
        box.setChecked(false);
        QVERIFY(!target.isEnabled());
        box.setCheckState(Qt::Checked);
        QVERIFY(target.isEnabled());
        {
            // With signals blocked toggled() is not emitted, so the link to the target cannot rest
            // on a connection to that signal.
            const QSignalBlocker block(&box);
            box.setChecked(false);
        }
        QVERIFY(!target.isEnabled());
    }

    void t60SpeedButtonFocusControl()
    {
        auto *edit = new Tx60Edit;
        auto *b = new Tx60SpeedButton;
        QScopedPointer<QWidget> w(makeWindow({edit, b}));
        QVERIFY(QTest::qWaitForWindowActive(w.data()));
        b->setFocusControl(edit);
        b->SetHotKey(QKeySequence(Qt::Key_F3));
        QCOMPARE(b->toolTip(), QStringLiteral("F3"));
        // Takes the focus off the edit first; otherwise it might have it already and the check
        // would prove nothing.
        w->setFocus();
        QTest::keyClick(w.data(), Qt::Key_F3);
        QVERIFY(edit->hasFocus());
    }

    void msgHolderAndDataStore()
    {
        QWidget form;
        auto *holder = new Tx60MsgHolder(&form);
        // The records arrive in the order 3, 1, 2, while GetItemRec() below finds them sorted by
        // id.
        holder->readItems({{3, QStringLiteral("ج"), QStringLiteral("SELECT 3")},
                           {1, QStringLiteral("أ"), QStringLiteral("SELECT 1")},
                           {2, QStringLiteral("ب"), QStringLiteral("SELECT 2")}});
        QCOMPARE(holder->GetItemRec(0).Item_id, 1);
        QCOMPARE(holder->GetItemRec(2).Item_id, 3);
        form.setLayoutDirection(Qt::RightToLeft);
        // GetItem() looks up by id, not by position: position 2 holds id 3, yet the text returned
        // is that of id 2. GetStrE() gives the English half even while the form is right-to-left.
        QCOMPARE(holder->GetItem(2), QStringLiteral("ب"));
        QCOMPARE(holder->GetStrE(2), QStringLiteral("SELECT 2"));

        Tx60DataStore store(&form);
        auto *edit = new Tx60Edit(&form);
        edit->setObjectName(QStringLiteral("e1"));
        edit->SetDataStore(&store);
        QCOMPARE(store.Items().size(), 1);
        DialogRecorder recorder;
        // The refusal comes as an EAbort and has to reach the caller.
        QVERIFY_THROWS_EXCEPTION(EAbort, store.AddControl(edit, QStringLiteral("font")));
        // A destroyed control must take its entry out of the store, or the store would be left
        // with a pointer to a deleted object.
        delete edit;
        QCOMPARE(store.Items().size(), 0);
    }
};

// Supplies main() with a QApplication and runs the slots. The moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file and not in a header.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"
