// Shared pieces of the bilingual control library (see t11controls.h).
#include "ui/t11controls.h"

#include "core/language.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QWidget>

#include <cmath>

// Converts colours to and from the stored integer form, paints banded gradients and effect text,
// and gives the controls shared helpers for direction, focus movement and popup placement. The
// longest path is PaintGradient: it picks the start and end colours from the direction, draws 255
// bands through BandPainter in an order where later bands may cover earlier ones, then fills the
// strip left at the far end. ShowPopup takes its point from popupAnchor. No function here keeps
// state between calls.
QColor colorFromInt(quint32 value)
{
    // The top byte is ignored: 0x00FF8000 gives red 0, green 128, blue 255.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

quint32 colorToInt(const QColor &color)
{
    // Alpha is dropped and the top byte is zero, so a value that went through colorFromInt comes
    // back with its top byte cleared.
    return quint32(color.red()) | (quint32(color.green()) << 8) | (quint32(color.blue()) << 16);
}

namespace {

// Rounded a * b / c as the platform's MulDiv does (halves away from zero).
int mulDiv(int a, int b, int c)
{
    // The product is taken in double, so it cannot overflow int. mulDiv(127, 5, 254) is 2.5 and
    // gives 3; with -5 it gives -3. c must not be zero.
    const double v = double(a) * double(b) / double(c);
    return int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

// The bands' coordinates follow clear-pen rectangles, which leave out their right column and
// bottom row (so neighbours overlap by one pixel). A side that reaches the area's edge is drawn
// to it, so nothing behind the area shows at its last row and column.
struct BandPainter
{
    QPainter &p;
    int width, height;

    QRect box(int l, int t, int r, int b) const
    {
        // With width 100, r = 40 ends the box at column 38, and the next band, which starts at x -
        // 1 = 39, joins it without a gap. r = 100 or more runs to column 99.
        const int right = r >= width ? width : r - 1;
        const int bottom = b >= height ? height : b - 1;
        return QRect(l, t, right - l, bottom - t);
    }
    void rect(int l, int t, int r, int b) const
    {
        const QRect q = box(l, t, r, b);
        // Areas under 256 pixels have steps below one pixel, so many bands come out empty and are
        // skipped here: at height 100 the first band has y0 = y1 = 0 and no rows.
        if (q.width() > 0 && q.height() > 0)
            p.drawRect(q);
    }
    // The fills that close the gaps at the far end take their right column and bottom row too.
    void fill(int l, int t, int r, int b) const
    {
        const QRect q(l, t, qMin(r, width) - l, qMin(b, height) - t);
        if (q.width() > 0 && q.height() > 0)
            p.drawRect(q);
    }
    void ellipse(int l, int t, int r, int b) const
    {
        const QRect q = box(l, t, r, b);
        if (q.width() > 0 && q.height() > 0)
            p.drawEllipse(q);
    }
};

} // namespace

void PaintGradient(QPainter &painter, int width, int height, const QColor &colorFrom,
                   const QColor &colorTo, TxGradDir dir)
{
    if (width <= 0 || height <= 0)
        return;
    // Opposite directions share their geometry: bottom-to-top is drawn from the top down with the
    // colours exchanged. The four corner directions also start from colorTo.
    const bool fromFirst = dir == TxTopToBottom || dir == TxLeftToRight || dir == TxEdgesToCenter
                        || dir == TxEdgesToHCenter || dir == TxEdgesToVCenter || dir == TxEllipticIn;
    const QColor s = fromFirst ? colorFrom : colorTo;
    const QColor e = fromFirst ? colorTo : colorFrom;
    const int dr = e.red() - s.red(), dg = e.green() - s.green(), db = e.blue() - s.blue();

    // One-way directions divide the length by 256, mirrored ones by 512 because each half gets the
    // whole run of colours. endW and endH tell the closing fills where the run, or its first half,
    // stops.
    double stepW = 0, stepH = 0;
    int endW = 0, endH = 0;
    switch (dir) {
    case TxTopToBottom: case TxBottomToTop:
        stepH = height / 256.0; endH = height; break;
    case TxLeftToRight: case TxRightToLeft:
        stepW = width / 256.0; endW = width; break;
    case TxEdgesToCenter: case TxCenterToEdges: case TxEllipticIn: case TxEllipticOut:
        stepW = width / 512.0; stepH = height / 512.0; endW = width / 2; endH = height / 2; break;
    case TxHCenterToEdges: case TxEdgesToHCenter:
        stepH = height / 512.0; endH = height / 2; break;
    case TxVCenterToEdges: case TxEdgesToVCenter:
        stepW = width / 512.0; endW = width / 2; break;
    default:
        stepW = width / 256.0; stepH = height / 256.0; endW = width; endH = height / 2; break;
    }

    // Pen, brush and render hint all change below, so the caller's painter state is saved. A pen
    // would widen each rectangle, and antialiasing could blend band edges.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    const BandPainter band{painter, width, height};
    const bool elliptic = dir == TxEllipticIn || dir == TxEllipticOut;
    // The ellipses never reach the corners of the area, so the start colour is laid under them
    // first.
    if (elliptic) {
        painter.setBrush(s);
        band.rect(0, 0, width, height);
    }
    // Dividing by 254 makes band 0 exactly the start colour and band 254 exactly the end colour.
    // For red from 0 to 255, band 127 is 127.5, rounded to 128.
    for (int i = 0; i <= 254; ++i) {
        painter.setBrush(QColor(s.red() + mulDiv(i, dr, 254), s.green() + mulDiv(i, dg, 254),
                                s.blue() + mulDiv(i, db, 254)));
        const int x0 = int(i * stepW), x1 = int((i + 1) * stepW);
        const int y0 = int(i * stepH), y1 = int((i + 1) * stepH);
        switch (dir) {
        case TxTopToBottom: case TxBottomToTop: band.rect(0, y0 - 1, width, y1); break;
        case TxLeftToRight: case TxRightToLeft: band.rect(x0 - 1, 0, x1, height); break;
        // Nested rectangles shrink towards the centre and each paints over the middle of the one
        // before, so the ascending order of i is what leaves the outer rings visible.
        case TxEdgesToCenter: case TxCenterToEdges:
            band.rect(x0 - 1, y0 - 1, width - x0, height - y0); break;
        case TxHCenterToEdges: case TxEdgesToHCenter:
            band.rect(0, y0 - 1, width, y1);
            band.rect(0, height - y1, width, height - y0 + 1);
            break;
        case TxVCenterToEdges: case TxEdgesToVCenter:
            band.rect(x0 - 1, 0, x1, height);
            band.rect(width - x1, 0, width - x0 + 1, height);
            break;
        // Corner directions shrink the rectangle towards the corner opposite the growing offsets;
        // each band leaves an L-shaped strip of its predecessor.
        case TxTopLeft: band.rect(0, 0, width - x0 + 1, height - y0 + 1); break;
        case TxBottomLeft: band.rect(0, y0 - 1, width - x0 + 1, height); break;
        case TxTopRight: band.rect(x0 - 1, 0, width, height - y0 + 1); break;
        case TxBottomRight: band.rect(x0 - 1, y0 - 1, width, height); break;
        case TxEllipticIn: case TxEllipticOut:
            band.ellipse(x0 - 1, y0 - 1, width - x0, height - y0); break;
        }
    }
    // The bands cover 255 of 256 steps, so a strip remains. At height 256 the last band paints row
    // 253 and the fill takes rows 254 and 255.
    painter.setBrush(e);
    switch (dir) {
    case TxTopToBottom: case TxBottomToTop:
        band.fill(0, int(255 * stepH) - 1, width, endH); break;
    case TxLeftToRight: case TxRightToLeft:
        band.fill(int(255 * stepW) - 1, 0, endW, height); break;
    case TxHCenterToEdges: case TxEdgesToHCenter:
        band.fill(0, int(255 * stepH) - 1, width, endH);
        band.fill(0, endH - 1, width, height - int(254 * stepH));
        break;
    case TxVCenterToEdges: case TxEdgesToVCenter:
        band.fill(int(255 * stepW) - 1, 0, endW, height);
        band.fill(endW - 1, 0, width - int(254 * stepW), height);
        break;
    // The nested, elliptic and corner directions need no fill, because their last band already
    // holds the end colour.
    default: break;
    }
    painter.restore();
}

QColor ChangeColor(const QColor &color, int step)
{
    // Components outside 0..255 would make the QColor invalid: 250 + 10 gives 255, 5 - 10 gives 0.
    // The result is opaque whatever the input's alpha.
    const auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    return QColor(clamp(color.red() + step), clamp(color.green() + step), clamp(color.blue() + step));
}

void ShiftRect(QRect &rect, int dx, int dy)
{
    rect.translate(dx, dy);
}

int fixedSizeWidth(int code)
{
    // Code n is as wide as n fields of 101 with gaps of 3 between them: 1 gives 101, 2 gives 205,
    // 6 gives 621.
    return code >= 1 && code <= 6 ? 101 + 104 * (code - 1) : 0;
}

bool isArabic(const QWidget *widget)
{
    return widget && widget->layoutDirection() == Qt::RightToLeft;
}

bool applicationIsArabic()
{
    return isRightToLeft();
}

void focusNextControl(QWidget *widget, bool next)
{
    if (!widget)
        return;
    QWidget *window = widget->window();
    QWidget *w = widget;
    // Walk the focus chain of the window until a control that takes Tab focus.
    for (int guard = 0; guard < 10000; ++guard) {
        // The chain is a ring, so coming back to the starting widget means no other control
        // qualifies and the focus stays put. The guard bounds the walk if the start is not met
        // again.
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == widget)
            return;
        // Click-only, disabled and hidden controls are passed over, and so are those that hand
        // their focus to a proxy.
        if (w->window() == window && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled()
            && w->isVisibleTo(window) && !w->focusProxy()) {
            // The reason matters to the receiver: a line edit, for example, selects its text when
            // reached by Tab.
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

QPoint popupAnchor(const QWidget *control)
{
    // A control at (100, 50) sized 80 x 21 gives (100, 70), or (180, 70) when right-to-left; the
    // menu overlaps its last row. The control must not be null, which ShowPopup checks beforehand.
    const QPoint p = control->mapToGlobal(QPoint(0, 0));
    if (control->layoutDirection() == Qt::RightToLeft)
        return QPoint(p.x() + control->width(), p.y() + control->height() - 1);
    return QPoint(p.x(), p.y() + control->height() - 1);
}

void ShowPopup(QWidget *control, QMenu *menu)
{
    if (!control || !menu)
        return;
    menu->setLayoutDirection(control->layoutDirection());
    // A right-to-left menu opens leftwards from the point, so its right edge meets the control's.
    menu->popup(popupAnchor(control));
}

void drawEffectText(QPainter &painter, const QRect &rect, int flags, const QString &text,
                    const QColor &textColor, bool enabled, TxTextStyle style, const QColor &shade,
                    int shadowPos)
{
    // The disabled look ignores style, textColor and shade: a light copy one pixel down and right
    // lies under the dark text.
    if (!enabled) {
        const QPalette pal = QApplication::palette();
        painter.setPen(pal.color(QPalette::Light));
        painter.drawText(rect.translated(1, 1), flags, text);
        painter.setPen(pal.color(QPalette::Dark));
        painter.drawText(rect, flags, text);
        return;
    }
    // Effect copies go first so that the real text, drawn last, lies on top.
    if (style == Tx3D) {
        painter.setPen(Qt::white);
        painter.drawText(rect.translated(-1, -1), flags, text);
        painter.setPen(shade);
        painter.drawText(rect.translated(1, 1), flags, text);
    } else if (style == TxShadow) {
        painter.setPen(shade);
        painter.drawText(rect.translated(shadowPos, shadowPos), flags, text);
    }
    painter.setPen(textColor);
    painter.drawText(rect, flags, text);
}

QFont designFont(const QString &family, int pointSize, bool bold)
{
    QFont f(family, pointSize);
    f.setBold(bold);
    return f;
}
