// The image view (fit, zoom, border, scrolling, selection, crop, navigator), the slide show's
// cache and preloading, and the image editor's steps, zoom, crop and camera folder.
#include "imagingtestutil.h"

#include "core/inifile.h"
#include "imaging/editimage.h"
#include "imaging/imageio.h"
#include "imaging/slideshow.h"
#include "imaging/zsimage.h"

#include <QHBoxLayout>
#include <QSlider>
#include <QTimer>

using namespace imaging;

// Drives the view, its selection, navigator and slide show, and the editor built on them, through
// public calls and synthetic mouse events, then compares rectangles, pixel colours and written
// files with worked-out values. QtTest runs initTestCase first, which points m_dir at a picture
// folder inside the temporary home; the other slots write their pictures there. Each test builds
// its own view or editor, so zoom, selection and slide list do not carry over between tests, while
// the files in m_dir do. A slot with a _data twin runs once per row.
class TestImageView : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    // Ends with a slash, since file names are appended to it directly. It stays empty until
    // initTestCase has run.
    QString m_dir;

    // Answers the full path, or an empty string when writing failed, so a failure shows up in the
    // caller's later checks. The name may hold a subfolder, which the caller has to create first.
    QString pictureFile(const QString &name, const QImage &image)
    {
        const QString path = m_dir + name;
        return writeImage(image, path, ImageKind::Png, 0) ? path : QString();
    }

    // Right and bottom are inclusive, as in QRect: coords(0, 0, 49, 39) is 50 wide and 40 high.
    // QRect's four-number constructor would take width and height instead.
    static QRect coords(int l, int t, int r, int b)
    {
        QRect rect;
        rect.setCoords(l, t, r, b);
        return rect;
    }

private slots:
    void initTestCase()
    {
        initImagingTestEnvironment(m_home);
        m_dir = m_home.path() + QStringLiteral("/pictures/");
        QDir().mkpath(m_dir);
    }

    // A picture smaller than the view keeps its size: (200 - 50) / 2 = 75 gives columns 75 to 124,
    // and (200 - 40) / 2 = 80 gives rows 80 to 119. Outside that the canvas shows the grey
    // background.
    void fitShowsSmallPictureCentred()
    {
        TZSImage view;
        view.resize(200, 200);
        view.SetImage(cornerPicture(50, 40));
        QCOMPARE(view.CanvasBitmapRect(), coords(75, 80, 124, 119));
        QCOMPARE(view.OrigBitmapRect(), coords(0, 0, 49, 39));
        QCOMPARE(view.CanvasBitmap().pixelColor(0, 0), QColor(0x80, 0x80, 0x80));
        // One pixel inside the canvas rectangle's corner at (75, 80), where the test picture is
        // red.
        QCOMPARE(view.CanvasBitmap().pixelColor(76, 81), QColor(Qt::red));
        view.setEnlarge(true);
        // With enlarging on, the width is the tighter side: 200 / 50 = 4 against 200 / 40 = 5, so
        // the picture grows fourfold and spans the whole width.
        QCOMPARE(WidthOfRect(view.CanvasBitmapRect()), 200);
    }

    // The border is 3 wide: a margin of 5 holds it, a margin of 2 does not, and then no part of it
    // is drawn. The margin decides, not the free space, as a 100 by 50 picture leaves plenty of
    // that in a 200 by 200 view.
    void borderNeedsRoomInTheMargin_data()
    {
        QTest::addColumn<int>("margin");
        QTest::addColumn<bool>("border");
        QTest::newRow("margin 5") << 5 << true;
        QTest::newRow("margin 2") << 2 << false;
    }
    void borderNeedsRoomInTheMargin()
    {
        QFETCH(int, margin);
        QFETCH(bool, border);
        TZSImage view;
        view.resize(200, 200);
        view.SetMargin(margin);
        view.SetBorderWidth(3);
        // A plain white picture on a grey canvas, so a black pixel can come from nothing but the
        // border.
        QImage white(100, 50, QImage::Format_RGB32);
        white.fill(Qt::white);
        view.SetImage(white);
        const QRect c = view.CanvasBitmapRect();
        // Steps outwards from the picture's left edge at mid-height: three pixels must all be
        // black or all not be, and the fourth is background in both rows.
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(view.CanvasBitmap().pixelColor(c.left() - i, c.center().y()) == QColor(Qt::black), border);
        QCOMPARE(view.CanvasBitmap().pixelColor(c.left() - 4, c.center().y()), QColor(0x80, 0x80, 0x80));
    }

    void stretchFactorAndScrolling()
    {
        TZSImage view;
        view.resize(100, 100);
        // A negative factor is not kept but becomes 0.
        view.SetStretchFactor(-1);
        QCOMPARE(view.StretchFactor(), 0.0);
        view.SetImage(cornerPicture(400, 300));
        view.SetStretchFactor(2);
        // At factor 2 the 100 pixel view shows about 50 picture columns. Asking for column 0 would
        // leave half of them beyond the left edge, so the visible part is held at column 0.
        view.StretchImage(QPoint(0, 150));
        QCOMPARE(view.OrigBitmapRect().left(), 0);
        const QRect before = view.OrigBitmapRect();
        // Dragging right would show columns left of 0: nothing moves.
        view.rememberPoint(QPoint(10, 50));
        view.Scroll(QPoint(30, 50));
        QCOMPARE(view.OrigBitmapRect(), before);
        // Scroll measures from the remembered point, so the start of the drag is set anew. Moving
        // from 50 to 30 is 20 canvas pixels to the left, which at factor 2 moves the visible part
        // 10 columns on.
        view.rememberPoint(QPoint(50, 50));
        view.Scroll(QPoint(30, 50));
        QCOMPARE(view.OrigBitmapRect().left(), 10);
        // With the scroll key held a drag with the left button scrolls.
        view.setScrollKeyHeld(true);
        QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(50, 50));
        QTest::mouseMove(&view, QPoint(40, 50));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(40, 50));
        // The drag covers 10 canvas pixels, 5 columns at factor 2, added to the 10 already
        // scrolled.
        QCOMPARE(view.OrigBitmapRect().left(), 15);
    }

    void selectionMapsAndFrames()
    {
        TZSImage view;
        view.resize(200, 100);
        // Picture and view have the same size, so canvas and picture coordinates agree and the
        // selection can be checked without scaling.
        view.SetImage(cornerPicture(200, 100));
        TzsiSelection *sel = view.Selection();
        sel->setActivated(true);
        // Ten pixels wide is too narrow for a dotted frame; the 20 pixels set next are enough.
        sel->setSelRect(coords(10, 10, 19, 29));
        QVERIFY(!sel->frameDotted());
        sel->setSelRect(coords(10, 10, 29, 29));
        QVERIFY(sel->frameDotted());
        QRect source, canvas;
        QVERIFY(view.GetSelection(source, canvas));
        // The source rectangle's right and bottom lie one past the selection's last pixel: 29
        // becomes 30.
        QCOMPARE(source, coords(10, 10, 30, 30));
        QCOMPARE(sel->hitTest(QPoint(10, 10)), 1);
        QCOMPARE(sel->hitTest(QPoint(20, 20)), 9);
        QCOMPARE(sel->hitTest(QPoint(100, 90)), -1);
        // Alt with the right button removes the selection when no menu is shown.
        QTest::mouseClick(sel, Qt::RightButton, Qt::AltModifier, QPoint(20, 20));
        QVERIFY(!sel->SelectionExist());
        // Drawing with the left button makes a new one.
        QTest::mousePress(sel, Qt::LeftButton, {}, QPoint(40, 20));
        // A drag as Qt reports it: no button changed, the left one held. sendEvent delivers it
        // before returning, so the selection has followed the move when the release comes.
        QMouseEvent move(QEvent::MouseMove, QPointF(80, 60), sel->mapToGlobal(QPointF(80, 60)), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(sel, &move);
        QTest::mouseRelease(sel, Qt::LeftButton, {}, QPoint(80, 60));
        QCOMPARE(sel->SelectedRect(), coords(40, 20, 80, 60));
    }

    // Every grip of a selection (10,10)-(50,40) is picked where it lies; corners lie on two
    // edges and must win over both.
    void selectionGrips_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("grip");
        // Grips are numbered clockwise from the top-left corner, 1 to 8; 9 is the inside and -1 a
        // miss. The row at (52, 42) shows that a grip also catches points two pixels beyond the
        // corner.
        QTest::newRow("top-left") << QPoint(10, 10) << 1;
        QTest::newRow("top") << QPoint(30, 10) << 2;
        QTest::newRow("top-right") << QPoint(50, 10) << 3;
        QTest::newRow("right") << QPoint(50, 25) << 4;
        QTest::newRow("bottom-right") << QPoint(50, 40) << 5;
        QTest::newRow("bottom-right, just outside") << QPoint(52, 42) << 5;
        QTest::newRow("bottom") << QPoint(30, 40) << 6;
        QTest::newRow("bottom-left") << QPoint(10, 40) << 7;
        QTest::newRow("left") << QPoint(10, 25) << 8;
        QTest::newRow("inside") << QPoint(30, 25) << 9;
        QTest::newRow("outside") << QPoint(80, 80) << -1;
    }
    void selectionGrips()
    {
        QFETCH(QPoint, point);
        QFETCH(int, grip);
        TZSImage view;
        view.resize(200, 100);
        view.SetImage(cornerPicture(200, 100));
        TzsiSelection *sel = view.Selection();
        sel->setActivated(true);
        sel->setSelRect(coords(10, 10, 50, 40));
        QCOMPARE(sel->hitTest(point), grip);
    }

    void bottomRightGripResizesBothWays()
    {
        TZSImage view;
        view.resize(200, 100);
        view.SetImage(cornerPicture(200, 100));
        TzsiSelection *sel = view.Selection();
        sel->setActivated(true);
        sel->setSelRect(coords(10, 10, 50, 40));
        // Hovering picks the grip; the drag then moves it.
        QMouseEvent hover(QEvent::MouseMove, QPointF(50, 40), sel->mapToGlobal(QPointF(50, 40)), Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(sel, &hover);
        // The state set by hovering uses the same numbers as hitTest, so 5 is the bottom-right
        // corner. The hover event has no button held, unlike the drag below.
        QCOMPARE(sel->SelectionState(), 5);
        QTest::mousePress(sel, Qt::LeftButton, {}, QPoint(50, 40));
        QMouseEvent move(QEvent::MouseMove, QPointF(70, 60), sel->mapToGlobal(QPointF(70, 60)), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(sel, &move);
        QTest::mouseRelease(sel, Qt::LeftButton, {}, QPoint(70, 60));
        // The drag goes 20 right and 20 down, so the corner moves from (50, 40) to (70, 60) while
        // the top-left corner stays.
        QCOMPARE(sel->SelectedRect(), coords(10, 10, 70, 60));
    }

    void ellipseCropLeavesCornersOut()
    {
        TZSImage view;
        view.resize(100, 100);
        QImage red(100, 100, QImage::Format_RGB32);
        red.fill(Qt::red);
        view.SetImage(red);
        // Form and rectangle are enough for ResizeImage here; unlike in the other selection tests,
        // setActivated is not called.
        view.Selection()->setSelectionForm(sfEllipse);
        view.Selection()->setSelRect(coords(0, 0, 99, 99));
        const QString file = m_dir + QStringLiteral("crop.bmp");
        QVERIFY(view.ResizeImage(file));
        const QImage crop = readImage(file);
        // The selection runs from 0 to 99, and the crop measures right minus left, 99, not 100.
        QCOMPARE(crop.size(), QSize(99, 99));
        QVERIFY(crop.pixelColor(0, 0) != QColor(Qt::red));
        QCOMPARE(crop.pixelColor(49, 49), QColor(Qt::red));
    }

    void navigatorMarginCentresOnTheEdge()
    {
        TZSImage view;
        view.resize(100, 100);
        view.SetImage(cornerPicture(400, 100));
        view.SetStretchFactor(2);
        view.StretchImage(QPoint(200, 50));
        TMinNavigation nav;
        // The navigator works on this view through its address, so the view is declared first and
        // outlives it.
        nav.SetImage(&view);
        // Makes sure the view does not start at the left edge already, or the check after the
        // click would prove nothing.
        QVERIFY(view.OrigBitmapRect().left() > 0);
        QTest::mouseClick(&nav, Qt::LeftButton, {}, QPoint(1, 70));
        QCOMPARE(view.OrigBitmapRect().left(), 0);
    }

    // A failed load answers false but still fills the image, with a 300 by 300 picture, so a
    // caller has something to show.
    void unreadableFileShowsTheErrorPicture()
    {
        QImage image;
        QVERIFY(!LoadImagefromFile(m_dir + QStringLiteral("missing.png"), image));
        QCOMPARE(image.size(), QSize(300, 300));
        QCOMPARE(image.pixelColor(5, 5), QColor(Qt::black));
    }

    void slideShowSettings()
    {
        TZSImage view;
        TzsiSlideShow *show = view.SlideShow();
        show->setEffectTimeOnShow(5000);
        // The time is capped: 5000 is stored as 2400.
        QCOMPARE(show->EffectTimeOnShow(), 2400u);
        // The step shrinks as the time grows: 500 gives 4, in line with 2400 / 500 without its
        // fraction. A time of 0 gives the full 2400, which fits the one-frame blend checked in the
        // next test.
        QCOMPARE(TzsiSlideShow::blendStep(0), 2400);
        QCOMPARE(TzsiSlideShow::blendStep(500), 4);
        QCOMPARE(GetFlags(se_aw_BottomRightSlide), unsigned(AW_HOR_NEGATIVE | AW_VER_NEGATIVE | AW_SLIDE));
        QCOMPARE(GetFlags(se_Blend), unsigned(AW_CENTER));
    }

    void slideShowCachesAroundTheCurrentPicture()
    {
        TZSImage view;
        view.resize(120, 120);
        TzsiSlideShow *show = view.SlideShow();
        // The pictures are 60, 61, 62 and 63 wide, so a width tells which one is shown or cached.
        for (int i = 0; i < 4; ++i)
            show->List().Add(pictureFile(QStringLiteral("slide%1.png").arg(i), cornerPicture(60 + i, 40)));
        // Index 4 is one past the end of a list of four: the call is ignored and the index stays
        // at -1.
        show->ShowImage(4, 1, 0);
        QCOMPARE(show->ImageIndex(), -1);
        show->ShowImage(1, 1, 0);
        QCOMPARE(show->ImageIndex(), 1);
        QCOMPARE(view.OrigBitmap().width(), 61);
        QVERIFY(show->LoadingFile());
        // The neighbour is loaded in the background after ShowImage has returned, so the cache can
        // be checked only once the loader is done. It then holds picture 2, the next one, and not
        // picture 1, which is being shown.
        show->waitForLoader();
        QVERIFY(!show->List().hasObject(0));
        QVERIFY(!show->List().hasObject(1));
        QVERIFY(show->List().hasObject(2));
        QVERIFY(!show->List().hasObject(3));
        QCOMPARE(show->List().Object(2).width(), 62);
        // A blend with no show time runs in one frame.
        show->setEffectOnShow(true);
        show->setEffectTimeOnShow(0);
        show->ShowImage(2, 1, 1);
        QCOMPARE(show->lastBlendFrames(), 1);
        QCOMPARE(view.OrigBitmap().width(), 62);
        show->setEffect(se_MiddleToTopBottom);
        show->ShowImage(3, 0, 0);
        QCOMPARE(view.OrigBitmap().width(), 63);
        // Clearing the list also resets the current index, which would otherwise point at a
        // picture that is gone.
        show->List().Clear();
        QCOMPARE(show->ImageIndex(), -1);
    }

    void editorStepsAndReturnsTheShownFile()
    {
        const QString source = pictureFile(QStringLiteral("edit.png"), cornerPicture(60, 40));
        TFormEditImage editor(false);
        editor.AddFile(source);
        // Each turn writes a new file to the temporary folder and makes it the current one, so the
        // earlier step stays on disk for Back to return to.
        editor.rotateRight();
        const QString first = editor.CurrentFile();
        editor.rotateRight();
        const QString second = editor.CurrentFile();
        QVERIFY(first.startsWith(TempPath()) && second.startsWith(TempPath()) && first != second);
        QCOMPARE(readImage(second).size(), QSize(60, 40));
        // A half turn takes (x, y) to (59 - x, 39 - y), so the red pixel at (3, 3) arrives at (56,
        // 36).
        QCOMPARE(readImage(second).pixelColor(56, 36), QColor(Qt::red)); // turned half way round
        editor.Ok();
        QCOMPARE(editor.FileName, second);
        // Ok hands on whichever step is shown. After one step back that is the first turn, with
        // width and height swapped to 40 by 60.
        editor.Back();
        editor.Ok();
        QCOMPARE(editor.FileName, first);
        QCOMPARE(readImage(first).size(), QSize(40, 60));
    }

    void editorZoomAndCrop()
    {
        const QString source = pictureFile(QStringLiteral("zoom.png"), cornerPicture(200, 150));
        TFormEditImage editor(false);
        editor.resize(900, 600);
        editor.AddFile(source);
        editor.setZoomPosition(4);
        QCOMPARE(editor.zoomText(), QStringLiteral("100%"));
        QCOMPARE(editor.image()->StretchFactor(), 1.0);
        editor.setZoomPosition(0);
        QCOMPARE(editor.zoomText(), QStringLiteral("Taille écran"));
        // Without a selection Crop answers false.
        QVERIFY(!editor.Crop());
        editor.setSelectionResizable(true);
        QVERIFY(editor.cropEnabled());
        const QRect c = editor.image()->CanvasBitmapRect();
        // The selection is in canvas coordinates, so it starts from the shown picture's corner.
        // The picture is smaller than the window and appears at its own size, so columns 0 to 49
        // and rows 0 to 29 give a crop of 50 by 30.
        editor.image()->Selection()->setSelRect(coords(c.left(), c.top(), c.left() + 49, c.top() + 29));
        QVERIFY(editor.Crop());
        QCOMPARE(readImage(editor.CurrentFile()).size(), QSize(50, 30));
        QVERIFY(!editor.image()->Selection()->SelectionExist());
        // The magnifier and cropping exclude each other: turning the magnifier on disables the
        // crop.
        editor.setLoupe(true);
        QVERIFY(!editor.cropEnabled());
        QVERIFY(editor.image()->MagnifierActivated());
    }

    // Both calls have to come back with false by themselves, as nothing in this test would answer
    // a window.
    void editImageRefusesWhatItCannotOpen()
    {
        QString missing = m_dir + QStringLiteral("nothing.png");
        QVERIFY(!EditImage(missing, false));
        QString camera;
        SaveSetting(QStringLiteral("GenSetting"), QStringLiteral("CameraFileExe"), QString());
        QVERIFY(!EditImage(camera, true));
    }

    void cameraFolderIsCollectedNeverEmptied()
    {
        const QString folder = m_dir + QStringLiteral("camera/");
        QDir().mkpath(folder);
        // Written before the camera starts, so it counts as already there and must be neither
        // collected nor removed.
        const QString old = pictureFile(QStringLiteral("camera/old.png"), cornerPicture());
        TFormEditImage editor(true);
        // A program that ends at once and writes no pictures; the test adds the new one itself.
        editor.UnkownCamera = QStringLiteral("/bin/true");
        editor.ImageFolder = folder;
        QVERIFY(editor.startCamera());
        // With the timer stopped, the folder is looked at only when the test calls timerTick, so
        // the result does not depend on timing.
        editor.timer()->stop();
        editor.timerTick();
        QCOMPARE(editor.CurrentFile(), QString());
        const QString fresh = pictureFile(QStringLiteral("camera/new.png"), cornerPicture(30, 30));
        editor.timerTick();
        QCOMPARE(editor.CurrentFile(), fresh);
        // Another look at the same folder must not add the new picture twice.
        editor.timerTick();
        QCOMPARE(editor.image()->SlideShow()->List().Count(), 1);
        QVERIFY(QFileInfo::exists(old));
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }
    void screenshots()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        const QString lang = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        QImage picture(900, 600, QImage::Format_RGB32);
        picture.fill(Qt::white);
        {
            // The painter lives in a block of its own so that it has finished with the picture
            // before the picture is written to a file.
            QPainter p(&picture);
            p.setPen(QPen(Qt::darkBlue, 6));
            // Fifteen lines that all cross in the middle at (450, 300), which makes a shift or
            // uneven scaling easy to see.
            for (int i = 0; i < 900; i += 60)
                p.drawLine(i, 0, 900 - i, 600);
            p.fillRect(40, 40, 200, 120, Qt::red);
            p.setFont(QFont(QStringLiteral("DejaVu Sans"), 40));
            p.drawText(QRect(0, 250, 900, 100), Qt::AlignCenter, QStringLiteral("Tarvane أرشيف"));
        }
        const QString file = pictureFile(QStringLiteral("shot.png"), picture);
        TFormEditImage editor(false);
        editor.AddFile(file);
        editor.show();
        editor.setSelectionResizable(true);
        // Read after show(), since the window's layout decides where the picture lies on the
        // canvas.
        const QRect c = editor.image()->CanvasBitmapRect();
        TzsiSelection *sel = editor.image()->Selection();
        sel->setSelRect(coords(c.left() + 40, c.top() + 30, c.left() + 200, c.top() + 150));
        // Drawn after a drag of the bottom-right grip, which grows both ways.
        const QPointF grip(c.left() + 200, c.top() + 150), to = grip + QPointF(60, 40);
        QMouseEvent hover(QEvent::MouseMove, grip, sel->mapToGlobal(grip), Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(sel, &hover);
        QTest::mousePress(sel, Qt::LeftButton, {}, grip.toPoint());
        QMouseEvent drag(QEvent::MouseMove, to, sel->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(sel, &drag);
        QTest::mouseRelease(sel, Qt::LeftButton, {}, to.toPoint());
        // The bottom-right corner moved by (60, 40): 200 + 60 = 260 and 150 + 40 = 190. The
        // top-left corner has to stay in both layout directions.
        QCOMPARE(sel->SelectedRect(), coords(c.left() + 40, c.top() + 30, c.left() + 260, c.top() + 190));
        QCOMPARE(editor.layoutDirection(), arabic ? Qt::RightToLeft : Qt::LeftToRight);
        QVERIFY(saveScreenshot(&editor, QStringLiteral("image-editor-") + lang));

        QWidget viewer;
        viewer.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        auto *layout = new QHBoxLayout(&viewer);
        // The view and the navigator belong to the viewer, which deletes them when it goes out of
        // scope.
        auto *view = new TZSImage(&viewer);
        view->setMinimumSize(500, 360);
        auto *nav = new TMinNavigation(&viewer);
        nav->setFixedSize(140, 140);
        layout->addWidget(view, 1);
        layout->addWidget(nav, 0, Qt::AlignTop);
        viewer.show();
        // Set after show(), when the layout has given the view its size, and before the navigator
        // is attached to it.
        view->SetImage(picture);
        view->SetStretchFactor(1.5);
        view->StretchImage(QPoint(250, 200));
        nav->SetImage(view);
        view->setMagnifierFactor(3);
        view->setMagnifierSize(160);
        view->Magnify(QPoint(245, 125));
        QVERIFY(saveScreenshot(&viewer, QStringLiteral("image-view-") + lang));
        SetApplicationLanguage(false);
    }
};

// QTEST_MAIN supplies main() with the application object that widgets need. The moc file is
// included below because the Q_OBJECT class is declared in this source file, not in a header.
QTEST_MAIN(TestImageView)
#include "tst_imageview.moc"
