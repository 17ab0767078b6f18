/*
 * Shows a picture scaled into a widget, with scrolling, a magnifier, a selection overlay and a
 * miniature for navigation. stretchFromPoint renders the visible part of m_orig into m_canvas and
 * records the matching areas in m_origRect and m_canvasRect; GetScale, GetSelection, Scroll and
 * Magnify convert between widget and picture pixels from these two, so they must change together.
 * Setters and mouse handling go back through StretchImage, which renders, repaints and emits
 * ImageChanged. TzsiSelection covers the view, paints the same canvas itself and turns mouse moves
 * into a rectangle by means of m_state. TMinNavigation turns clicks on its miniature into a new
 * centre for the view.
 */
#include "imaging/zsimage.h"

#include "imaging/imageio.h"
#include "imaging/slideshow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QThread>

#include <cmath>

// Bitmap is a usable picture on return in either case: an unreadable file gives a black one with
// an error text, so a caller that ignores the result still has something to show.
bool LoadImagefromFile(const QString &FileName, QImage &Bitmap)
{
    Bitmap = imaging::readImage(FileName);
    if (!Bitmap.isNull())
        return true;
    Bitmap = QImage(300, 300, QImage::Format_RGB32);
    Bitmap.fill(Qt::black);
    QPainter painter(&Bitmap);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::red);
    painter.drawText(QRect(10, 120, 280, 30), Qt::AlignCenter, QStringLiteral("Error cannot open file :"));
    // 280 is the width of the text rectangle; the middle is cut because the start and the end of a
    // path tell more.
    const QString shown = QFontMetrics(font).elidedText(FileName, Qt::ElideMiddle, 280);
    painter.drawText(QRect(10, 170, 280, 30), Qt::AlignCenter, shown);
    return false;
}

// Microseconds since the first call, which starts the clock; just differences between two calls
// mean something.
qint64 MyGetTickCount()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed() / 1000;
}

// Spins instead of sleeping, so short pauses are kept closely, but the thread is busy and handles
// no events meanwhile. Zero or a negative time returns at once.
void Wait(qint64 Microseconds)
{
    const qint64 end = MyGetTickCount() + Microseconds;
    while (MyGetTickCount() < end) {
    }
}

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int roundEven(double value)
{
    return int(std::nearbyint(value));
}

// setCoords puts the marker into all four edges; the QRect constructor would derive right and
// bottom from a size.
QRect nullRect()
{
    QRect r;
    r.setCoords(NULLPOINT, NULLPOINT, NULLPOINT, NULLPOINT);
    return r;
}

// ---------------------------------------------------------------------------------------
// TZSImage

TZSImage::TZSImage(QWidget *parent)
    : QWidget(parent)
{
    resize(100, 100);
    // Qt doesn't clear the background first, so paintEvent has to cover the whole widget on each
    // of its paths.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    m_oldMagnifierRect = nullRect();
    m_slideShow = new TzsiSlideShow(this);
    // The overlay is a child widget and goes with this one. resizeEvent and imageChanged use it
    // without a null test.
    m_selection = new TzsiSelection(this);
}

TZSImage::~TZSImage()
{
    // The slide show has no QObject parent, so it is deleted here, which also waits for its
    // worker.
    delete m_slideShow;
    m_slideShow = nullptr;
}

void TZSImage::SetImage(const QImage &image)
{
    // A null image leaves the current picture and view as they were.
    if (image.isNull()) {
        QApplication::beep();
        return;
    }
    m_orig = image;
    stretchFromPoint(QPoint(NULLPOINT, NULLPOINT));
    imageChanged();
}

QPoint TZSImage::shownCentre() const
{
    if (m_orig.isNull() || m_origRect.isNull())
        return QPoint(NULLPOINT, NULLPOINT);
    // The edges are inclusive, hence the + 1: 10 to 109 gives 60, and stretchFromPoint takes half
    // of 100 off again to reach 10. Rendering again at the same scale therefore doesn't drift.
    return QPoint((m_origRect.left() + m_origRect.right() + 1) / 2, (m_origRect.top() + m_origRect.bottom() + 1) / 2);
}

void TZSImage::StretchImage()
{
    stretchFromPoint(shownCentre());
    imageChanged();
}

void TZSImage::StretchImage(const QPoint &centre)
{
    stretchFromPoint(centre);
    imageChanged();
}

void TZSImage::imageChanged()
{
    update();
    if (m_selection->Activated())
        m_selection->update();
    emit ImageChanged();
}

// Renders the part of the picture around centre, given in picture pixels; NULLPOINT in a
// coordinate means the middle. A 400 x 200 picture fitted into 100 x 100 without margin gets
// factor 0.25 and lands in a 100 x 50 target at y 25. Callers follow with imageChanged, since
// nothing is repainted here.
void TZSImage::stretchFromPoint(QPoint centre)
{
    if (m_orig.isNull())
        return;
    const int w = qMax(1, width());
    const int h = qMax(1, height());
    const int sw = m_orig.width();
    const int sh = m_orig.height();
    double factor = m_stretch;
    // A stretch of 0 means fit to the window less the margin, enlarging small pictures just when
    // m_enlarge is set.
    if (factor <= 0) {
        factor = qMin(double(w - 2 * m_margin) / sw, double(h - 2 * m_margin) / sh);
        if (!m_enlarge && factor > 1)
            factor = 1;
        // Margins that leave no room would give a factor of zero or less, which the divisions
        // below can't take; this one makes the longer side one pixel.
        if (factor <= 0)
            factor = 1.0 / qMax(sw, sh);
    }
    const int visW = qMax(1, roundEven(w / factor));
    const int visH = qMax(1, roundEven(h / factor));
    const int cx = centre.x() == NULLPOINT ? sw / 2 : centre.x();
    const int cy = centre.y() == NULLPOINT ? sh / 2 : centre.y();
    int left = qMax(0, cx - visW / 2);
    int right = left + visW;
    // At the far edge the visible part is pushed back rather than cut. With a picture 400 wide, 50
    // visible and centre 390, 365 to 415 becomes 350 to 400.
    if (right > sw) {
        right = sw;
        left = qMax(0, sw - visW);
    }
    int top = qMax(0, cy - visH / 2);
    int bottom = top + visH;
    if (bottom > sh) {
        bottom = sh;
        top = qMax(0, sh - visH);
    }
    const int dispW = qMin(w, roundEven(factor * (right - left)));
    const int dispH = qMin(h, roundEven(factor * (bottom - top)));

    // A new canvas has undefined pixels. Either the fill below or a target as large as the window
    // overwrites them.
    if (m_canvas.size() != QSize(w, h))
        m_canvas = QImage(w, h, QImage::Format_RGB32);
    QPainter painter(&m_canvas);
    QRect target(0, 0, w, h);
    if (dispW < w || dispH < h) {
        m_canvas.fill(m_bkg);
        target = QRect((w - dispW) / 2, (h - dispH) / 2, qMax(1, dispW), qMax(1, dispH));
        if (m_borderWidth > 0 && m_margin >= m_borderWidth) {
            painter.setPen(QPen(m_borderColor, 1));
            painter.setBrush(Qt::NoBrush);
            // Rings grow outwards from the picture. drawRect with a one-pixel pen reaches one
            // pixel past the rectangle's size, so the right and bottom edges move by i - 1 and the
            // left and top by i.
            for (int i = 1; i <= m_borderWidth; ++i)
                painter.drawRect(target.adjusted(-i, -i, i - 1, i - 1));
        }
    }
    // Smoothing applies to shrinking; enlarged pictures keep hard pixel edges.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, factor < 1);
    painter.drawImage(target, m_orig, QRect(left, top, right - left, bottom - top));
    painter.end();
    // right and bottom were exclusive up to here; both stored rectangles have inclusive edges.
    m_origRect.setCoords(left, top, right - 1, bottom - 1);
    m_canvasRect.setCoords(target.left(), target.top(), target.right(), target.bottom());
}

// Measured from the two areas, because m_stretch is 0 when the picture is fitted. The longer side
// is used, where rounding to whole pixels weighs less.
double TZSImage::GetScale() const
{
    if (m_orig.isNull())
        return 1;
    if (HeightOfRect(m_origRect) > WidthOfRect(m_origRect))
        return double(HeightOfRect(m_canvasRect)) / HeightOfRect(m_origRect);
    return double(WidthOfRect(m_canvasRect)) / WidthOfRect(m_origRect);
}

// Clips the selection to the picture on the canvas and converts it to picture pixels. The outputs
// stay untouched when there is no picture, no selection or no overlap.
bool TZSImage::GetSelection(QRect &source, QRect &canvas) const
{
    if (m_orig.isNull() || !m_selection->SelectionExist())
        return false;
    const QRect sel = m_selection->SelectedRect();
    const int l = qMax(sel.left(), m_canvasRect.left());
    const int t = qMax(sel.top(), m_canvasRect.top());
    const int r = qMin(sel.right(), m_canvasRect.right());
    const int b = qMin(sel.bottom(), m_canvasRect.bottom());
    if (l > r || t > b)
        return false;
    canvas.setCoords(l, t, r, b);
    const double scale = GetScale();
    const int sl = roundEven((l - m_canvasRect.left()) / scale) + m_origRect.left();
    const int st = roundEven((t - m_canvasRect.top()) / scale) + m_origRect.top();
    // The + 1 takes in the whole last canvas pixel. At scale 0.25, with both areas starting at 0,
    // canvas x 10 to 49 gives 40 and 200; the end is held to the picture's last column.
    const int sr = qMin(roundEven((r - m_canvasRect.left() + 1) / scale) + m_origRect.left(), m_orig.width() - 1);
    const int sb = qMin(roundEven((b - m_canvasRect.top() + 1) / scale) + m_origRect.top(), m_orig.height() - 1);
    source.setCoords(sl, st, sr, sb);
    return true;
}

// Replaces the picture by its selected part and, given a FileName, also writes it as a bitmap. The
// view has already changed when the write result is returned.
bool TZSImage::ResizeImage(const QString &FileName)
{
    QRect source, canvas;
    if (!GetSelection(source, canvas))
        return false;
    // Right and bottom made exclusive.
    const QRect cut(source.left(), source.top(), source.right() - source.left(), source.bottom() - source.top());
    if (cut.width() <= 0 || cut.height() <= 0)
        return false;
    QImage crop;
    if (m_selection->SelectionForm() == sfEllipse) {
        // QPainter can't draw on an indexed image, so such a picture is cropped into RGB32. What
        // lies outside the ellipse stays white.
        crop = QImage(cut.size(), m_orig.format() == QImage::Format_Indexed8 ? QImage::Format_RGB32 : m_orig.format());
        crop.fill(Qt::white);
        QPainter painter(&crop);
        QPainterPath clip;
        clip.addEllipse(QRectF(0, 0, cut.width(), cut.height()));
        painter.setClipPath(clip);
        painter.drawImage(QPoint(0, 0), m_orig, cut);
    } else {
        crop = m_orig.copy(cut);
    }
    SetImage(crop);
    if (!FileName.isEmpty())
        return imaging::writeImage(crop, FileName, imaging::ImageKind::Bmp, 100);
    return true;
}

// Redraws one area of the canvas without a new fit. m_origRect and m_canvasRect don't change, so
// both arguments must match the current view; the next stretch renders over the result.
void TZSImage::UpdateRect(const QRect &source, const QRect &canvas)
{
    if (m_orig.isNull() || m_canvas.isNull())
        return;
    QPainter painter(&m_canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(canvas.left(), canvas.top(), WidthOfRect(canvas), HeightOfRect(canvas)), m_orig,
                      QRect(source.left(), source.top(), WidthOfRect(source), HeightOfRect(source)));
    painter.end();
    imageChanged();
}

void TZSImage::SetMargin(int m)
{
    if (m_margin != m) {
        m_margin = qMax(0, m);
        StretchImage();
    }
}

void TZSImage::setBkgColor(const QColor &c)
{
    m_bkg = c;
    // The colour is part of the rendered canvas, so the canvas has to be made again. Without a
    // picture this still repaints, and paintEvent then fills with the new colour.
    StretchImage();
}

void TZSImage::SetBorderColor(const QColor &c)
{
    m_borderColor = c;
    StretchImage();
}

void TZSImage::SetBorderWidth(int w)
{
    m_borderWidth = qMax(0, w);
    StretchImage();
}

void TZSImage::setEnlarge(bool on)
{
    m_enlarge = on;
    StretchImage();
}

void TZSImage::changeCursor(const QCursor &c)
{
    // Custom cursors all report the shape BitmapCursor, so equal shapes don't prove equal cursors
    // there.
    if (cursor().shape() != c.shape() || c.shape() == Qt::BitmapCursor)
        setCursor(c);
}

void TZSImage::SetMagnifierActivated(bool on)
{
    m_magnifierOn = on;
    changeCursor(on ? m_magnifierCursor : m_defaultCursor);
}

void TZSImage::setMagnifierCursor(const QCursor &c)
{
    m_magnifierCursor = c;
    if (m_magnifierOn)
        changeCursor(c);
}

void TZSImage::setDefaultCursor(const QCursor &c)
{
    m_defaultCursor = c;
    if (!m_magnifierOn)
        changeCursor(c);
}

void TZSImage::SetStretchFactor(double f)
{
    // The negated test catches NaN as well as negative values; all of these, and infinity, fall
    // back to 0, which fits the picture.
    if (!(f >= 0) || std::isinf(f))
        f = 0;
    if (f != m_stretch) {
        m_stretch = f;
        StretchImage();
    }
}

void TZSImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_canvas.isNull()) {
        painter.fillRect(rect(), m_bkg);
        return;
    }
    // During a transition its frame takes the place of both canvas and magnifier.
    if (m_slideShow && !m_slideShow->transitionFrame().isNull()) {
        painter.drawImage(0, 0, m_slideShow->transitionFrame());
        return;
    }
    painter.drawImage(0, 0, m_canvas);
    if (m_loupeSource.isValid()) {
        // With a radius the magnified picture is cut to a circle over the canvas; without one it
        // takes over the whole widget.
        if (m_loupeRadius > 0) {
            QPainterPath clip;
            clip.addEllipse(QPointF(m_loupeCentre), m_loupeRadius, m_loupeRadius);
            painter.setClipPath(clip);
        } else {
            painter.fillRect(rect(), m_bkg);
        }
        painter.drawImage(m_loupeTarget, m_orig, m_loupeSource);
        if (m_loupeRadius > 0) {
            painter.setClipping(false);
            // Exclusive-or with mid grey keeps the ring visible on both extremes: 0x00 becomes
            // 0x80 and 0xFF becomes 0x7F. Clipping is off by then, or it would cut half of the
            // line away.
            painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            painter.setPen(QColor(0x80, 0x80, 0x80));
            painter.drawEllipse(QPointF(m_loupeCentre), m_loupeRadius, m_loupeRadius);
        }
    }
}

void TZSImage::resizeEvent(QResizeEvent *)
{
    // The overlay must match the view exactly, since selection coordinates are used as canvas
    // coordinates.
    m_selection->setGeometry(rect());
    if (!m_orig.isNull()) {
        stretchFromPoint(shownCentre());
        imageChanged();
    }
}

void TZSImage::Scroll(const QPoint &p)
{
    if (!rect().contains(p) || m_orig.isNull())
        return;
    const int dx = p.x() - m_origMouse.x();
    const int dy = p.y() - m_origMouse.y();
    // A drag to the right uncovers what lies left of the visible part, so it counts just while
    // something is hidden there; the other directions work alike.
    const bool canX = (dx > 0 && m_origRect.left() > 0) || (dx < 0 && m_origRect.right() < m_orig.width() - 1);
    const bool canY = (dy > 0 && m_origRect.top() > 0) || (dy < 0 && m_origRect.bottom() < m_orig.height() - 1);
    if (canX || canY) {
        const double scale = GetScale();
        const QPoint c = shownCentre();
        // The centre moves against the drag, in picture pixels: 30 to the right at scale 0.5 moves
        // it 60 to the left. A blocked axis stays put.
        StretchImage(QPoint(c.x() - (canX ? roundEven(dx / scale) : 0), c.y() - (canY ? roundEven(dy / scale) : 0)));
    }
    // The next move is measured from here, even when the picture couldn't follow.
    m_origMouse = p;
}

void TZSImage::Magnify(const QPoint &point)
{
    if (m_orig.isNull() || !rect().contains(point) || m_magnifierFactor == 0)
        return;
    // Points beside the picture use its nearest edge.
    const int x = qBound(m_canvasRect.left(), point.x(), m_canvasRect.right());
    const int y = qBound(m_canvasRect.top(), point.y(), m_canvasRect.bottom());
    const double scale = GetScale();
    const int sx = roundEven((x - m_canvasRect.left()) / scale) + m_origRect.left();
    const int sy = roundEven((y - m_canvasRect.top()) / scale) + m_origRect.top();
    const double f = m_magnifierFactor;
    // Chosen so that the magnified pixel stays under the pointer: with f 2, x 100 and sx 300, left
    // is 250, and (300 - 250) * 2 is 100 again.
    int left = sx - roundEven(x / f);
    int top = sy - roundEven(y / f);
    int shiftX = 0, shiftY = 0;
    if (left < 0) {
        // A start before the picture is moved to 0 and the target shifted instead: with sx 20,
        // left -30 becomes a shift of 60, and 60 + 20 * 2 is still 100.
        shiftX = roundEven(-left * f);
        left = 0;
    }
    if (top < 0) {
        shiftY = roundEven(-top * f);
        top = 0;
    }
    const int right = qMin(roundEven((width() - x) / f) + sx, m_orig.width());
    const int bottom = qMin(roundEven((height() - y) / f) + sy, m_orig.height());
    QRect src;
    src.setCoords(left, top, right, bottom);
    // The same source area needs no repaint. mouseReleaseEvent resets the remembered area, so the
    // next press draws again.
    if (RectIsEqual(src, m_oldMagnifierRect))
        return;
    m_oldMagnifierRect = src;
    m_loupeSource = QRect(left, top, right - left, bottom - top);
    m_loupeTarget = QRect(shiftX, shiftY, roundEven((right - left) * f), roundEven((bottom - top) * f));
    m_loupeCentre = point;
    // Keeps about 25 pixels free on both sides: size 400 in a width of 300 gives radius 125. A
    // result of zero or less makes paintEvent use the whole widget.
    m_loupeRadius = qMin(m_magnifierSize, width() - 50) / 2;
    if (m_magnifierSize == 0)
        m_loupeRadius = 0;
    update();
}

void TZSImage::mousePressEvent(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        if (m_magnifierOn && !m_scrollKeyDown) {
            setCursor(Qt::BlankCursor);
            Magnify(p);
        }
        m_origMouse = p;
    }
    QWidget::mousePressEvent(e);
}

void TZSImage::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    // The scroll key wins over the magnifier, which in turn wants the left button alone.
    if ((e->buttons() & Qt::LeftButton) && m_scrollKeyDown)
        Scroll(p);
    else if (m_magnifierOn && e->buttons() == Qt::LeftButton)
        Magnify(p);
}

void TZSImage::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && m_magnifierOn) {
        // An invalid source is what tells paintEvent that no magnifier is open.
        m_loupeSource = QRect();
        m_oldMagnifierRect = nullRect();
        setCursor(m_magnifierCursor);
        update();
    }
}

void TZSImage::keyPressEvent(QKeyEvent *e)
{
    // A held key sends repeated presses and, on some platforms, releases; just the real ones may
    // change the flag. TzsiSelection reads it too.
    if (e->key() == m_keyToScroll && !e->isAutoRepeat()) {
        m_scrollKeyDown = true;
        return;
    }
    QWidget::keyPressEvent(e);
}

void TZSImage::keyReleaseEvent(QKeyEvent *e)
{
    if (e->key() == m_keyToScroll && !e->isAutoRepeat()) {
        m_scrollKeyDown = false;
        return;
    }
    QWidget::keyReleaseEvent(e);
}

// ---------------------------------------------------------------------------------------
// TzsiSelection

TzsiSelection::TzsiSelection(TZSImage *owner)
    : QWidget(owner), m_owner(owner), m_sel(nullRect())
{
    setGeometry(owner->rect());
    setMouseTracking(true);
    // The overlay isn't transparent: its paintEvent draws the view's canvas first and the frame on
    // top.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

// Hiding leaves m_sel alone, so the selection is there again on the next activation.
void TzsiSelection::setActivated(bool on)
{
    m_activated = on;
    if (on) {
        setGeometry(m_owner->rect());
        setCursor(m_cursorDraw);
        show();
        raise();
    } else {
        hide();
    }
}

void TzsiSelection::setSelectionForm(TzsiSelectionForm form)
{
    m_form = form;
    if (m_activated)
        update();
}

void TzsiSelection::setFrameWidth(int width)
{
    m_frameWidth = qBound(1, width, 255);
    if (m_activated)
        update();
}

void TzsiSelection::setSelRect(const QRect &r)
{
    m_sel = r;
    if (m_activated)
        update();
    emit m_owner->selectionChange();
}

bool TzsiSelection::SelectionExist() const
{
    // One edge at or below the limit is enough to mean that nothing is selected.
    return m_sel.left() > -64999 && m_sel.top() > -64999 && m_sel.right() > -64999 && m_sel.bottom() > -64999;
}

// m_sel can be reversed during a drag: drawn from x 80 back to 20 it holds left 80 and right 20,
// and this returns 20 to 80.
QRect TzsiSelection::SelectedRect() const
{
    QRect r;
    r.setCoords(qMin(m_sel.left(), m_sel.right()), qMin(m_sel.top(), m_sel.bottom()), qMax(m_sel.left(), m_sel.right()),
                qMax(m_sel.top(), m_sel.bottom()));
    return r;
}

// Called when the button is released. Sorting during a drag would swap edges while m_state still
// names the one being pulled.
void TzsiSelection::normalise()
{
    if (SelectionExist())
        m_sel = SelectedRect();
}

void TzsiSelection::Deselect()
{
    m_sel = nullRect();
    if (m_activated)
        update();
    // -1 is idle, 0 draws a new rectangle, 1 to 8 pull a grip, 9 moves the whole and 10 follows
    // the pointer.
    m_state = -1;
    updateCursor();
    emit m_owner->selectionChange();
}

bool TzsiSelection::frameDotted() const
{
    const QRect r = SelectedRect();
    return WidthOfRect(r) >= 12 && HeightOfRect(r) >= 12;
}

// Grips count clockwise from the top left corner: 1 top left, 2 top, 3 top right, up to 8 for
// left; 9 is inside and -1 outside. The result goes straight into m_state.
int TzsiSelection::hitTest(const QPoint &p) const
{
    if (!SelectionExist())
        return -1;
    const QRect r = SelectedRect();
    // An edge at 100 reacts from 98 to 103, which makes a thin line easy to catch.
    auto near = [](int v, int edge) { return v >= edge - 2 && v <= edge + 3; };
    const bool inX = p.x() >= r.left() - 2 && p.x() <= r.right() + 3;
    const bool inY = p.y() >= r.top() - 2 && p.y() <= r.bottom() + 3;
    if (m_type == stNotResizeable)
        return inX && inY ? 9 : -1;
    const bool l = near(p.x(), r.left()), rr = near(p.x(), r.right());
    const bool t = near(p.y(), r.top()), b = near(p.y(), r.bottom());
    // Corners before edges: a corner grip lies on two edges at once.
    if (l && t) return 1;
    if (rr && t) return 3;
    if (rr && b) return 5;
    if (l && b) return 7;
    if (t && inX) return 2;
    if (rr && inY) return 4;
    if (b && inX) return 6;
    if (l && inY) return 8;
    if (r.contains(p)) return 9;
    return -1;
}

void TzsiSelection::updateCursor()
{
    switch (m_state) {
    case 1: case 5: setCursor(Qt::SizeFDiagCursor); break;
    case 2: case 6: setCursor(Qt::SizeVerCursor); break;
    case 3: case 7: setCursor(Qt::SizeBDiagCursor); break;
    case 4: case 8: setCursor(Qt::SizeHorCursor); break;
    case 9: setCursor(m_cursorMove); break;
    case 10: setCursor(Qt::BlankCursor); break;
    default: setCursor(m_cursorDraw); break;
    }
}

// Steps are measured from m_orig, the previous pointer position, so mouseMoveEvent must update
// that after this call, not before. State 0 sets the free corner to p, and state 10 centres the
// rectangle on it.
void TzsiSelection::applyMove(const QPoint &p)
{
    const int dx = p.x() - m_orig.x();
    const int dy = p.y() - m_orig.y();
    int l = m_sel.left(), t = m_sel.top(), r = m_sel.right(), b = m_sel.bottom();
    const int w = r - l, h = b - t;
    switch (m_state) {
    case 0: r = p.x(); b = p.y(); break;
    case 1: l += dx; t += dy; break;
    case 2: t += dy; break;
    case 3: r += dx; t += dy; break;
    case 4: r += dx; break;
    case 5: r += dx; b += dy; break;
    case 6: b += dy; break;
    case 7: l += dx; b += dy; break;
    case 8: l += dx; break;
    case 9: l += dx; r += dx; t += dy; b += dy; break;
    case 10: l = p.x() - w / 2; t = p.y() - h / 2; r = l + w; b = t + h; break;
    default: break;
    }
    const int maxX = width() - 1, maxY = height() - 1;
    if (m_state == 9 || m_state == 10) {
        // A whole-rectangle move keeps its size at the edges.
        if (qMin(l, r) < 0) { const int s = -qMin(l, r); l += s; r += s; }
        if (qMax(l, r) > maxX) { const int s = qMax(l, r) - maxX; l -= s; r -= s; }
        if (qMin(t, b) < 0) { const int s = -qMin(t, b); t += s; b += s; }
        if (qMax(t, b) > maxY) { const int s = qMax(t, b) - maxY; t -= s; b -= s; }
    } else {
        l = qBound(0, l, maxX); r = qBound(0, r, maxX);
        t = qBound(0, t, maxY); b = qBound(0, b, maxY);
    }
    m_sel.setCoords(l, t, r, b);
    emit m_owner->selectionChange();
}

void TzsiSelection::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_owner->m_canvas.isNull())
        painter.fillRect(rect(), m_owner->m_bkg);
    else
        painter.drawImage(0, 0, m_owner->m_canvas);
    if (!SelectionExist())
        return;
    const QRect r = SelectedRect();
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    const QColor grey(0x80, 0x80, 0x80);
    painter.setBrush(Qt::NoBrush);
    // Too thin for an outline, so a plain line marks it.
    if (r.width() <= 1 || r.height() <= 1) {
        painter.setPen(QPen(grey, 1));
        painter.drawLine(r.topLeft(), r.bottomRight());
        return;
    }
    painter.setPen(QPen(grey, m_frameWidth, frameDotted() ? Qt::DotLine : Qt::SolidLine));
    // drawRect reaches one pixel past its size, so one less puts the outline on the selection's
    // own last row and column.
    const QRect shape(r.left(), r.top(), r.width() - 1, r.height() - 1);
    if (m_form == sfEllipse)
        painter.drawEllipse(shape);
    else
        painter.drawRect(shape);
}

void TzsiSelection::mousePressEvent(QMouseEvent *e)
{
    if (m_owner->m_canvas.isNull())
        return;
    const QPoint p = e->position().toPoint();
    if (e->button() == Qt::RightButton) {
        if (!m_popup && (e->modifiers() & Qt::AltModifier))
            Deselect();
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    if (m_owner->m_scrollKeyDown) {
        m_owner->rememberPoint(p);
        // The overlay steps aside while the picture is scrolled; mouseReleaseEvent activates it
        // again.
        setActivated(false);
        return;
    }
    // A press outside starts afresh. A press on the selection keeps the m_state that the last
    // pointer move found, which relies on mouse tracking.
    if (SelectionExist() && m_type != stMagnetic && hitTest(p) < 0)
        Deselect();
    if (!SelectionExist()) {
        m_orig = p;
        m_state = 0;
    }
    updateCursor();
    emit m_owner->selectionMouseDown(e->button(), e->modifiers(), p.x(), p.y());
}

void TzsiSelection::mouseMoveEvent(QMouseEvent *e)
{
    if (m_owner->m_canvas.isNull())
        return;
    const QPoint p = e->position().toPoint();
    if ((e->buttons() & Qt::LeftButton) && m_owner->m_scrollKeyDown) {
        m_owner->Scroll(p);
    } else if ((e->buttons() == Qt::LeftButton && m_state >= 0) || (m_type == stMagnetic && SelectionExist())) {
        if (m_type == stMagnetic && m_state != 0)
            m_state = 10;
        updateCursor();
        // The first move of a new drag sets the start corner from the press, and applyMove adds
        // the other. A click without a move therefore selects nothing.
        if (m_sel.left() == NULLPOINT || m_sel.top() == NULLPOINT) {
            m_sel.setLeft(m_orig.x());
            m_sel.setTop(m_orig.y());
        }
        applyMove(p);
        update();
    } else if (SelectionExist()) {
        m_state = hitTest(p);
        updateCursor();
    }
    m_orig = p;
    emit m_owner->selectionMouseMove(e->modifiers(), p.x(), p.y());
}

void TzsiSelection::mouseReleaseEvent(QMouseEvent *e)
{
    if (m_owner->m_canvas.isNull())
        return;
    if (!m_activated)
        setActivated(true);
    normalise();
    const QPoint p = e->position().toPoint();
    if (m_type == stMagnetic && m_state == 0 && SelectionExist()) {
        // State 10 centres the rectangle on the pointer, so the pointer goes to the centre first;
        // otherwise the selection would jump at the next move.
        QCursor::setPos(mapToGlobal(SelectedRect().center()));
        m_state = 10;
    } else if (m_state == 0) {
        // Drawing is over; the next pointer move finds the new state with hitTest.
        m_state = -1;
    }
    update();
    emit m_owner->selectionMouseUp(e->button(), e->modifiers(), p.x(), p.y());
}

// ---------------------------------------------------------------------------------------
// TMinNavigation

TMinNavigation::TMinNavigation(QWidget *parent)
    : QWidget(parent)
{
    resize(140, 140);
    setCursor(Qt::PointingHandCursor);
}

void TMinNavigation::SetImage(TZSImage *image)
{
    m_image = image;
    UpdateMiniature();
}

void TMinNavigation::SetColor(const QColor &c)
{
    if (c != m_color) {
        m_color = c;
        update();
    }
}

void TMinNavigation::SetBorderColor(const QColor &c)
{
    if (c != m_borderColor) {
        m_borderColor = c;
        update();
    }
}

void TMinNavigation::Clear()
{
    m_min = QImage();
    m_minRect = QRect();
    update();
}

// Scales the picture once and keeps it. With 140 x 140 and an offset of 10, a 400 x 200 picture
// gets scale 0.325 and becomes 130 x 65 at (5, 37). m_scale is then used both to draw the frame
// and to read clicks, so this has to run again for a new picture or widget size.
void TMinNavigation::UpdateMiniature()
{
    if (!m_image || m_image->OrigBitmap().isNull()) {
        Clear();
        return;
    }
    const QImage &img = m_image->OrigBitmap();
    m_scale = qMin(double(width() - m_offset) / img.width(), double(height() - m_offset) / img.height());
    const QSize size(qMax(1, roundEven(img.width() * m_scale)), qMax(1, roundEven(img.height() * m_scale)));
    m_min = img.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_minRect = QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    update();
}

void TMinNavigation::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_color);
    if (m_borderColor.isValid()) {
        painter.setPen(m_borderColor);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (!m_min.isNull())
        painter.drawImage(m_minRect.topLeft(), m_min);
    if (m_image && !m_min.isNull()) {
        // Read from the view at each paint, so a plain update is enough to make the red frame
        // follow a scroll.
        const QRect shown = m_image->OrigBitmapRect();
        painter.setPen(Qt::red);
        painter.drawRect(QRectF(m_minRect.left() + shown.left() * m_scale, m_minRect.top() + shown.top() * m_scale,
                                WidthOfRect(shown) * m_scale, HeightOfRect(shown) * m_scale));
    }
}

void TMinNavigation::Execute(int x, int y)
{
    if (!m_image || m_image->OrigBitmap().isNull() || m_min.isNull())
        return;
    const QImage &img = m_image->OrigBitmap();
    const QRect shown = m_image->OrigBitmapRect();
    // The whole picture is visible already, so a new centre would change nothing.
    if (WidthOfRect(shown) >= img.width() && HeightOfRect(shown) >= img.height())
        return;
    // Clicks beside the miniature count as its nearest edge. A click 65 pixels in at scale 0.325
    // centres the view on picture column 200; stretchFromPoint holds the visible part inside the
    // picture.
    const int px = qBound(m_minRect.left(), x, m_minRect.right()) - m_minRect.left();
    const int py = qBound(m_minRect.top(), y, m_minRect.bottom()) - m_minRect.top();
    m_image->StretchImage(QPoint(roundEven(px / m_scale), roundEven(py / m_scale)));
    update();
}

void TMinNavigation::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        Execute(int(e->position().x()), int(e->position().y()));
}

void TMinNavigation::mouseMoveEvent(QMouseEvent *e)
{
    // Moves keep arriving while the button is held, even from outside the widget; those are
    // ignored.
    if ((e->buttons() & Qt::LeftButton) && rect().contains(e->position().toPoint()))
        Execute(int(e->position().x()), int(e->position().y()));
}
