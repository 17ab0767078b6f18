// The bilingual panel (see tx11panel.h).
#include "ui/tx11panel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

// Draws a panel's frame and background and leaves the caption to a child Tx11Label that fills the
// space inside the frame. Setters that change frame widths call AdjustClientRect, which turns them
// into contents margins and places the label; the others only store and repaint, or pass the value
// on to the label. paintEvent goes through the same layers from the outside in, so both methods
// must count the same widths, or the label would overlap the frame. A mouse press can drag the
// whole window.
Tx11CustomPanel::Tx11CustomPanel(QWidget *parent)
    : QWidget(parent)
    , m_label(new Tx11Label(this))
    , m_color(QApplication::palette().color(QPalette::Button))
{
    m_label->setObjectName(QStringLiteral("FLabel"));
    m_label->setAlignment(Qt::AlignHCenter);
    // Lets the panel's own background or gradient show behind the text.
    m_label->setTransparent(true);
    m_label->setColor(QColor(192, 192, 192));
    m_label->SetCaptionA(QStringLiteral("أكتب العنوان"));
    m_label->SetCaptionE(QStringLiteral("Type the caption"));
    // Keeps the caption beneath the other child widgets.
    m_label->lower();
    resize(185, 41);
    // Needed although resize() was just called: a hidden widget gets its resize event only when
    // shown, and the label should have its place before that.
    AdjustClientRect();
}

void Tx11CustomPanel::SetShowCaption(bool on)
{
    m_showCaption = on;
    m_label->setVisible(on);
    update();
}

void Tx11CustomPanel::setVerticalAlignment(Qt::Alignment align)
{
    m_vAlign = align & Qt::AlignVertical_Mask;
    // Anything other than exactly top or bottom, including no vertical flag, centres the text.
    m_label->setTextLayout(m_vAlign == Qt::AlignTop ? tlTop : m_vAlign == Qt::AlignBottom ? tlBottom : tlCenter);
}

void Tx11CustomPanel::SetGradFill(bool on)
{
    if (m_gradFill != on) {
        m_gradFill = on;
        update();
    }
}

void Tx11CustomPanel::SetPaintColorFrom(const QColor &color)
{
    if (m_colorFrom != color) {
        m_colorFrom = color;
        update();
    }
}

void Tx11CustomPanel::SetPaintColorTo(const QColor &color)
{
    if (m_colorTo != color) {
        m_colorTo = color;
        update();
    }
}

void Tx11CustomPanel::SetPaintDirection(TxGradDir dir)
{
    if (m_direction != dir) {
        m_direction = dir;
        update();
    }
}

void Tx11CustomPanel::setBevelInner(TBevelCut cut) { m_bevelInner = cut; AdjustClientRect(); update(); }
void Tx11CustomPanel::setBevelOuter(TBevelCut cut) { m_bevelOuter = cut; AdjustClientRect(); update(); }
// At least 1, so a bevel that is switched on always has a visible line.
void Tx11CustomPanel::setBevelWidth(int width) { m_bevelWidth = qMax(1, width); AdjustClientRect(); update(); }
void Tx11CustomPanel::setBorderWidth(int width) { m_borderWidth = qMax(0, width); AdjustClientRect(); update(); }
void Tx11CustomPanel::setSingleBorder(bool on) { m_singleBorder = on; AdjustClientRect(); update(); }

void Tx11CustomPanel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void Tx11CustomPanel::setParentBackground(bool on)
{
    // A gradient panel keeps painting its own background.
    if (on && m_gradFill)
        return;
    m_parentBackground = on;
    update();
}

// Adds up the frame on one side: border width 2, single border and two bevels of width 1 give 5,
// leaving 175 by 31 of a 185 by 41 panel. bvSpace takes up width like a drawn bevel.
void Tx11CustomPanel::AdjustClientRect()
{
    int m = m_borderWidth + (m_singleBorder ? 1 : 0);
    if (m_bevelOuter != bvNone)
        m += m_bevelWidth;
    if (m_bevelInner != bvNone)
        m += m_bevelWidth;
    setContentsMargins(m, m, m, m);
    m_label->setGeometry(contentsRect());
}

void Tx11CustomPanel::resizeEvent(QResizeEvent *event)
{
    m_label->setGeometry(contentsRect());
    QWidget::resizeEvent(event);
}

// Shrinks r by the bevel width on each side, so the caller goes on with what is left inside;
// bvNone leaves r alone.
void Tx11CustomPanel::frameBevel(QPainter &p, QRect &r, TBevelCut cut) const
{
    if (cut == bvNone)
        return;
    const QPalette pal = QApplication::palette();
    QColor topLeft = pal.color(QPalette::Light), bottomRight = pal.color(QPalette::Dark);
    if (cut == bvLowered)
        std::swap(topLeft, bottomRight);
    if (cut == bvSpace)
        topLeft = bottomRight = m_color;
    for (int i = 0; i < m_bevelWidth; ++i) {
        p.setPen(topLeft);
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        p.drawLine(r.left(), r.top(), r.left(), r.bottom());
        // Drawn second, so the top right and bottom left corners take this colour.
        p.setPen(bottomRight);
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        r.adjust(1, 1, -1, -1);
    }
}

void Tx11CustomPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QRect r = rect();
    // Covers the whole panel first, so border and bevels are drawn over it.
    if (m_gradFill)
        PaintGradient(p, width(), height(), m_colorFrom, m_colorTo, m_direction);
    const bool ownBackground = !m_parentBackground || m_gradFill;
    if (m_singleBorder) {
        p.setPen(QApplication::palette().color(QPalette::Dark));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    frameBevel(p, r, m_bevelOuter);
    // Colours the band between the bevels. It must come before the inner bevel, which it would
    // otherwise paint over; with no band the last fill is enough.
    if (ownBackground && !m_gradFill && m_borderWidth > 0)
        p.fillRect(r, m_color);
    r.adjust(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    frameBevel(p, r, m_bevelInner);
    if (ownBackground && !m_gradFill)
        p.fillRect(r, m_color);
}

void Tx11CustomPanel::mousePressEvent(QMouseEvent *event)
{
    if (movable()) {
        if (QWindow *handle = window()->windowHandle())
            handle->startSystemMove();
    }
    // QWidget leaves the press ignored, so it goes on to the parent. A press on the inner label
    // reaches this method the same way.
    QWidget::mousePressEvent(event);
}

Tx11Panel::Tx11Panel(const QString &captionA, const QString &captionE, QWidget *parent)
    : Tx11CustomPanel(parent)
{
    SetCaptionA(captionA);
    SetCaptionE(captionE);
}
