// The bilingual choice controls (see tx11choice.h).
#include "ui/tx11choice.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {
// Whitespace alone counts as no caption. The check box and the group box use this on a language
// switch to decide whether to keep the text and font they already have.
bool blank(const QString &s)
{
    return s.trimmed().isEmpty();
}
} // namespace

// The square is filled with an opaque colour, so the glyph hides whatever was painted beneath it.
// The half coordinates keep one-pixel lines sharp under antialiasing: a box from 1.5 to 13.5 with
// a pen of width 1 covers exactly pixels 1 and 13.
QPixmap checkBoxGlyph(TxCheckBoxStyles style, bool checked)
{
    QPixmap pm(16, 16);
    pm.fill(QColor(212, 208, 200));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    switch (style) {
    case cbsStyle_1:
        p.setPen(QPen(QColor(0, 0, 128), 1));
        p.setBrush(QColor(240, 248, 255));
        p.drawRect(QRectF(1.5, 1.5, 12, 12));
        if (checked) {
            p.setPen(QPen(QColor(0, 150, 0), 2));
            p.drawPolyline(QPolygonF({QPointF(4, 8), QPointF(7, 11), QPointF(12, 4)}));
        }
        break;
    case cbsStyle_2:
        p.setPen(QPen(QColor(150, 160, 180), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 3.5, 10, 10));
        if (checked) {
            p.setPen(QPen(Qt::black, 2.5));
            // This tick leaves its box on purpose of its coordinates: the box spans 2.5 to 12.5
            // across, while the stroke ends at 15, 1, near the corner of the pixmap.
            p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(7, 12), QPointF(15, 1)}));
        }
        break;
    // Both styles share the rounded box and differ only in the mark, a tick for the third and a
    // cross for the fourth.
    case cbsStyle_3:
    case cbsStyle_4:
        p.setPen(QPen(QColor(128, 128, 128), 1));
        p.setBrush(QColor(224, 224, 224));
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
        if (checked) {
            p.setPen(QPen(QColor(64, 64, 64), 2));
            if (style == cbsStyle_3)
                p.drawPolyline(QPolygonF({QPointF(4, 8), QPointF(7, 11), QPointF(12, 4)}));
            else {
                p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
                p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
            }
        }
        break;
    }
    return pm;
}

Tx11CheckBox::Tx11CheckBox(QWidget *parent)
    : QWidget(parent)
{
    setFont(designFont(QStringLiteral("Tahoma"), 8));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
    setPalette(pal);
    initBiFonts();
    resize(100, 16);
    // The glyph is 16 pixels high and drawn from the top edge, so a lower widget would cut it off.
    setMinimumHeight(16);
    // A plain QWidget takes no focus by default. Without this policy neither Tab nor the Space key
    // would reach the box.
    setFocusPolicy(Qt::StrongFocus);
}

Tx11CheckBox::Tx11CheckBox(const QString &captionA, const QString &captionE, QWidget *parent)
    : Tx11CheckBox(parent)
{
    SetCaptionA(captionA);
    SetCaptionE(captionE);
}

void Tx11CheckBox::SetChecked(bool value)
{
    // An unchanged value returns early, so it neither repaints nor touches the enabled state of
    // the linked control, even if other code has changed that state meanwhile.
    if (value == m_checked)
        return;
    m_checked = value;
    if (m_control)
        m_control->setEnabled(m_checked);
    update();
}

void Tx11CheckBox::SetControl(QWidget *control)
{
    // The new control takes over the current state at once. A control that was linked before keeps
    // the enabled state it last had, and null simply ends the link.
    m_control = control;
    if (m_control)
        m_control->setEnabled(m_checked);
}

void Tx11CheckBox::Click()
{
    // The state and the linked control are settled before the focus moves and before clicked()
    // goes out, so code run by either already sees the new value.
    m_checked = !m_checked;
    if (m_control)
        m_control->setEnabled(m_checked);
    setFocus(Qt::MouseFocusReason);
    update();
    emit clicked();
}

void Tx11CheckBox::SetBiDiMode()
{
    const bool arabic = isArabic(this);
    const QString &cap = arabic ? m_bi.captionA : m_bi.captionE;
    // Text and font change together or not at all, so a language without a caption does not put
    // its font on the other language's text.
    if (!blank(cap)) {
        m_caption = cap;
        setFont(arabic ? m_bi.fontA : m_bi.fontE);
    }
    update();
}

QRect Tx11CheckBox::textRect() const
{
    // The 20 pixels are the 16 of the glyph plus a gap of 4. In a box 100 wide the text gets 20 to
    // 100, or 0 to 80 in Arabic.
    return isArabic(this) ? rect().adjusted(0, 0, -20, 0) : rect().adjusted(20, 0, 0, 0);
}

QPoint Tx11CheckBox::glyphPos() const
{
    return isArabic(this) ? QPoint(width() - 16, 0) : QPoint(0, 0);
}

void Tx11CheckBox::DoDrawText(QPainter &painter, const QRect &rect, int flags)
{
    // The text always comes from the current language's pair, a blank caption included.
    const bool arabic = isArabic(this);
    // Drawing also stores the text, so caption() returns what was last painted.
    m_caption = arabic ? m_bi.captionA : m_bi.captionE;
    painter.setFont(arabic ? m_bi.fontA : m_bi.fontE);
    drawEffectText(painter, rect, flags, m_caption, palette().color(QPalette::WindowText), isEnabled(),
                   m_textStyle, m_shade, m_shadowPos);
}

void Tx11CheckBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect tr = textRect();
    // The side is chosen here already: absolute, or the painter mirrors it a second time.
    const int flags = (isArabic(this) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter
                    | Qt::TextWordWrap;
    DoDrawText(p, tr, flags);
    p.drawPixmap(glyphPos(), checkBoxGlyph(m_style, m_checked));
    if (hasFocus()) {
        // initFrom() sets the option's rectangle to the whole widget, so the text rectangle must
        // be assigned after it.
        QStyleOptionFocusRect opt;
        opt.initFrom(this);
        opt.rect = tr;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
    }
}

void Tx11CheckBox::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that was pressed, even when the pointer has left it. The
    // position test lets the user cancel a click by dragging away.
    if (isEnabled() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Click();
}

void Tx11CheckBox::keyPressEvent(QKeyEvent *event)
{
    // Enter moves on instead of toggling. Returning without the base call keeps the event
    // accepted, so it does not travel up to a dialog and press its default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        focusNextControl(this, true);
        return;
    }
    if (event->key() == Qt::Key_Space) {
        Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Tx11CheckBox::changeEvent(QEvent *event)
{
    // The layout direction is the signal for a language switch; nothing else in this class calls
    // SetBiDiMode().
    if (event->type() == QEvent::LayoutDirectionChange)
        SetBiDiMode();
    QWidget::changeEvent(event);
}

void Tx11CheckBox::focusInEvent(QFocusEvent *event)
{
    // The focus frame is drawn only while hasFocus() is true, so gaining and losing the focus both
    // need a repaint.
    update();
    QWidget::focusInEvent(event);
}

void Tx11CheckBox::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

// ---------------------------------------------------------------------------------------------

Tx11RadioButton::Tx11RadioButton(QWidget *parent)
    : QRadioButton(parent)
{
    initBiFonts();
    // toggled() also fires for setChecked() and when a sibling in the same group takes the check
    // away, so the linked control follows every change and not just clicks.
    connect(this, &QRadioButton::toggled, this, [this](bool on) {
        if (m_control)
            m_control->setEnabled(on);
    });
}

Tx11RadioButton::Tx11RadioButton(const QString &captionA, const QString &captionE, QWidget *parent)
    : Tx11RadioButton(parent)
{
    SetCaptionA(captionA);
    SetCaptionE(captionE);
}

void Tx11RadioButton::SetControl(QWidget *control)
{
    m_control = control;
    // toggled() reports changes only, so the state at the moment of linking has to be applied
    // here.
    if (m_control)
        m_control->setEnabled(isChecked());
}

void Tx11RadioButton::SetBiDiMode()
{
    // The radio button shows the current language's pair as it is, a blank caption included.
    const bool arabic = isArabic(this);
    setText(arabic ? m_bi.captionA : m_bi.captionE);
    setFont(arabic ? m_bi.fontA : m_bi.fontE);
}

void Tx11RadioButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        SetBiDiMode();
    QRadioButton::changeEvent(event);
}

// ---------------------------------------------------------------------------------------------

Tx11GroupBox::Tx11GroupBox(QWidget *parent)
    : QGroupBox(parent)
{
    initBiFonts();
}

Tx11GroupBox::Tx11GroupBox(const QString &captionA, const QString &captionE, QWidget *parent)
    : Tx11GroupBox(parent)
{
    SetCaptionA(captionA);
    SetCaptionE(captionE);
}

void Tx11GroupBox::SetBiDiMode()
{
    const bool arabic = isArabic(this);
    const QString &cap = arabic ? m_bi.captionA : m_bi.captionE;
    // With a blank caption for the new language the old title stays in its own font, as in the
    // check box.
    if (!blank(cap)) {
        setTitle(cap);
        setFont(arabic ? m_bi.fontA : m_bi.fontE);
    }
}

void Tx11GroupBox::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        SetBiDiMode();
    QGroupBox::changeEvent(event);
}
