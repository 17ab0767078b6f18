// The bilingual label (see tx11label.h).
#include "ui/tx11label.h"

#include <QEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <QStyle>
#include <QWindow>

namespace {
// A caption of spaces only counts as missing, so SetBiDiMode never switches to it.
bool blank(const QString &s)
{
    return s.trimmed().isEmpty();
}
} // namespace

Tx11CustomLabel::Tx11CustomLabel(QWidget *parent)
    : QWidget(parent)
{
    initBiFonts();
    setFont(designFont(QStringLiteral("Tahoma"), 8));
    setFontColor(QColor(0, 0, 128));
    resize(101, 21);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void Tx11CustomLabel::setCaption(const QString &caption)
{
    if (m_caption == caption)
        return;
    m_caption = caption;
    // The mnemonic letter is part of the caption, so the shortcut is renewed with it.
    updateAccelerator();
    textChanged();
}

// Common tail for changes that can alter the text's size: with AutoSize on it resizes first, then
// tells the layout that the size hint may differ, then repaints.
void Tx11CustomLabel::textChanged()
{
    if (m_autoSize)
        AdjustBounds();
    updateGeometry();
    update();
}

void Tx11CustomLabel::showBiFont(const QFont &font)
{
    setFont(font);
    textChanged();
}

// Caption and font switch together or not at all: in Arabic direction with a blank Arabic caption
// neither branch runs, and the present text and font stay.
void Tx11CustomLabel::SetBiDiMode()
{
    if (isArabic(this) && !blank(m_bi.captionA)) {
        setCaption(m_bi.captionA);
        setFont(m_bi.fontA);
    } else if (!isArabic(this) && !blank(m_bi.captionE)) {
        setCaption(m_bi.captionE);
        setFont(m_bi.fontE);
    }
    // setCaption may have measured with the old font, so the size is worked out again after
    // setFont.
    textChanged();
}

void Tx11CustomLabel::SetTextStyle(TxTextStyle style) { m_textStyle = style; update(); }
void Tx11CustomLabel::SetTextShade(const QColor &color) { m_textShade = color; update(); }
void Tx11CustomLabel::SetTextShadowPos(int pos) { m_shadowPos = pos; update(); }
void Tx11CustomLabel::SetShowRect(bool on) { m_showRect = on; update(); }
void Tx11CustomLabel::SetRectColor(const QColor &color) { m_rectColor = color; update(); }
void Tx11CustomLabel::SetRectStyle(Qt::PenStyle style) { m_rectStyle = style; update(); }

void Tx11CustomLabel::setAlignment(Qt::Alignment horizontal)
{
    // Vertical bits are dropped, since m_layout alone decides the vertical place.
    horizontal &= Qt::AlignHorizontal_Mask;
    if (m_alignment != horizontal) {
        m_alignment = horizontal;
        update();
    }
}

void Tx11CustomLabel::setTextLayout(TTextLayout layout)
{
    if (m_layout != layout) {
        m_layout = layout;
        update();
    }
}

void Tx11CustomLabel::SetAutoSize(bool on)
{
    if (m_autoSize != on) {
        m_autoSize = on;
        textChanged();
    }
}

void Tx11CustomLabel::setWordWrap(bool on)
{
    if (m_wordWrap != on) {
        m_wordWrap = on;
        textChanged();
    }
}

void Tx11CustomLabel::setShowAccelChar(bool on)
{
    m_showAccel = on;
    updateAccelerator();
    textChanged();
}

void Tx11CustomLabel::setFocusControl(QWidget *control)
{
    m_focusControl = control;
    updateAccelerator();
}

void Tx11CustomLabel::setTransparent(bool on)
{
    m_transparent = on;
    update();
}

void Tx11CustomLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QColor Tx11CustomLabel::fontColor() const
{
    return palette().color(QPalette::WindowText);
}

void Tx11CustomLabel::setFontColor(const QColor &color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
}

// Mirrors the stored alignment for the layout direction: AlignLeft becomes right-aligned in a
// right-to-left label. It adds no vertical flag, so text starts at the top of its rectangle and
// paintEvent shifts that rectangle instead.
int Tx11CustomLabel::textFlags() const
{
    int flags = Qt::TextExpandTabs | QStyle::visualAlignment(layoutDirection(), m_alignment);
    flags |= m_wordWrap ? Qt::TextWordWrap : 0;
    flags |= m_showAccel ? Qt::TextShowMnemonic : 0;
    return flags;
}

void Tx11CustomLabel::DoDrawText(QPainter &painter, QRect &rect, int flags, bool measure)
{
    QString text = GetLabelText();
    if (measure) {
        // Empty text, or a lone & that shows as nothing, gets a space so that the result still has
        // a line's height.
        if (text.isEmpty() || (m_showAccel && text == QLatin1String("&")))
            text += QLatin1Char(' ');
        rect = painter.fontMetrics().boundingRect(rect, flags, text);
        return;
    }
    painter.setFont(font());
    drawEffectText(painter, rect, flags, text, fontColor(), isEnabled(), m_textStyle, m_textShade,
                   m_shadowPos);
}

void Tx11CustomLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_transparent)
        painter.fillRect(rect(), m_color);
    QRect r = rect();
    if (m_showRect) {
        painter.setPen(QPen(m_rectColor, 1, m_rectStyle));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen makes drawRect cover one pixel more each way, so a 101 by 21 label
        // passes 100 by 20.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(2, 1, -2, -1);
    }
    const int flags = textFlags();
    painter.setFont(font());
    if (m_layout != tlTop) {
        // Measured on a copy, because DoDrawText overwrites the rectangle it is given.
        QRect measured = r;
        DoDrawText(painter, measured, flags, true);
        // Space left below top-aligned text. With height 21, text 13 high and no frame, bottom()
        // is 12 and free is 8: centred text moves down 4, bottom text 8.
        const int free = height() - measured.bottom() - 1;
        r.translate(0, m_layout == tlBottom ? free : free / 2);
    }
    DoDrawText(painter, r, flags, false);
}

void Tx11CustomLabel::AdjustBounds()
{
    if (!m_autoSize)
        return;
    QString text = GetLabelText();
    if (text.isEmpty())
        text = QStringLiteral(" ");
    const QFontMetrics fm(font());
    const int flags = textFlags() & ~Qt::AlignHorizontal_Mask;
    // With word wrap the current width is the limit and the text grows downwards; without it the
    // box is wide enough to leave ordinary captions on their own lines.
    const QRect measured = fm.boundingRect(QRect(0, 0, m_wordWrap ? width() : 100000, 100000),
                                           flags, text);
    const bool keepRight = QStyle::visualAlignment(layoutDirection(), m_alignment) & Qt::AlignRight;
    // resize() keeps the left edge, so visually right-aligned text needs a move to keep the right
    // one: x 50 and width 101 give 151, and a new width of 60 puts x at 91.
    const int right = x() + width();
    resize(measured.width(), measured.height());
    if (keepRight)
        move(right - width(), y());
}

QSize Tx11CustomLabel::sizeHint() const
{
    if (!m_autoSize)
        return QSize(101, 21);
    const QFontMetrics fm(font());
    const QRect r = fm.boundingRect(QRect(0, 0, 100000, 100000), textFlags() & ~Qt::AlignHorizontal_Mask,
                                    m_caption.isEmpty() ? QStringLiteral(" ") : GetLabelText());
    return r.size();
}

void Tx11CustomLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        SetBiDiMode();
    else if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

// Releases the old shortcut before grabbing, so the label holds at most one. "&Name" gives Alt+N;
// a caption without a mnemonic leaves the id at 0.
void Tx11CustomLabel::updateAccelerator()
{
    if (textShortcutId) {
        releaseShortcut(textShortcutId);
        textShortcutId = 0;
    }
    if (m_showAccel && m_focusControl) {
        const QKeySequence seq = QKeySequence::mnemonic(m_caption);
        if (!seq.isEmpty())
            textShortcutId = grabShortcut(seq, Qt::WindowShortcut);
    }
}

bool Tx11CustomLabel::event(QEvent *event)
{
    if (event->type() == QEvent::Shortcut) {
        auto *se = static_cast<QShortcutEvent *>(event);
        // Otherwise the event goes on to QWidget. The null test covers a control that has been
        // destroyed.
        if (se->shortcutId() == textShortcutId && isEnabled() && m_focusControl
            && m_focusControl->isEnabled() && m_focusControl->isVisible()) {
            m_focusControl->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
    }
    return QWidget::event(event);
}

void Tx11CustomLabel::MyMouseDown()
{
    if (!m_movable)
        return;
    // Before the native window exists the handle is null and no move starts.
    if (QWindow *handle = window()->windowHandle())
        handle->startSystemMove();
}

void Tx11CustomLabel::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    MyMouseDown();
    QWidget::mousePressEvent(event);
}

void Tx11CustomLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // The flag is read and cleared before the signal, so each click needs its own press; a release
    // outside the label emits nothing.
    const bool wasPressed = m_pressed;
    m_pressed = false;
    if (wasPressed && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

void Tx11CustomLabel::enterEvent(QEnterEvent *event)
{
    emit mouseEnter();
    QWidget::enterEvent(event);
}

void Tx11CustomLabel::leaveEvent(QEvent *event)
{
    emit mouseLeave();
    QWidget::leaveEvent(event);
}

Tx11Label::Tx11Label(const QString &captionA, const QString &captionE, QWidget *parent)
    : Tx11CustomLabel(parent)
{
    SetCaptionA(captionA);
    SetCaptionE(captionE);
}
