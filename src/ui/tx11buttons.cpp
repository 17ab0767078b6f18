// The bilingual buttons (see tx11buttons.h).
#include "ui/tx11buttons.h"

#include "ui/hotkeys.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace {

// Implements two button families: speed buttons, which take no focus and can latch in groups, and
// push buttons, which can close their dialog with a result. Both hold Arabic and English captions,
// fonts and hints, apply the matching set when the layout direction changes, register a hot key
// handler and paint through paintContent, which gets its positions from CalcButtonLayout. A popup
// menu, when set, opens in place of the click. Tx11SpeedButton first calls takeFocusAway, which
// learns through the flag set by markExitAborted whether the focused control refused to be left.
bool blank(const QString &s)
{
    return s.trimmed().isEmpty();
}

// One flag for the whole program; it has meaning only while takeFocusAway is clearing the focus.
bool g_exitAborted = false;

void paintContent(QPainter &p, const QRect &client, const QPoint &offset, const QString &text,
                  const QFont &font, const QIcon &icon, const QSize &glyph, TButtonLayout layout,
                  int margin, int spacing, bool rtl, bool enabled, const QColor &textColor)
{
    // The font must be set before p.fontMetrics() is read, or the text would be measured in
    // another font than it is drawn in.
    p.setFont(font);
    const ButtonLayoutResult r = CalcButtonLayout(client, offset, text, p.fontMetrics(), glyph, layout,
                                                  margin, spacing, rtl);
    if (!icon.isNull() && glyph.isValid())
        p.drawPixmap(r.glyphPos, icon.pixmap(glyph, enabled ? QIcon::Normal : QIcon::Disabled));
    if (!text.isEmpty())
        drawEffectText(p, r.textRect, Qt::AlignCenter | Qt::TextShowMnemonic, text, textColor, enabled,
                       TxNormal, QColor(), 0);
}

} // namespace

ButtonLayoutResult CalcButtonLayout(const QRect &client, const QPoint &offset, const QString &caption,
                                    const QFontMetrics &fm, const QSize &glyph, TButtonLayout layout,
                                    int margin, int spacing, bool rightToLeft)
{
    // Only the horizontal sides mirror; glyphs above or below the text stay where they are.
    if (rightToLeft) {
        if (layout == blGlyphLeft)
            layout = blGlyphRight;
        else if (layout == blGlyphRight)
            layout = blGlyphLeft;
    }
    const int cw = client.width(), ch = client.height();
    // An invalid QSize is -1 x -1, so it is turned into zero before it can enter the sums.
    const int gw = glyph.isValid() ? glyph.width() : 0, gh = glyph.isValid() ? glyph.height() : 0;
    QSize t(0, 0);
    if (!caption.isEmpty())
        t = fm.boundingRect(QRect(0, 0, cw, 0), Qt::AlignCenter | Qt::TextShowMnemonic, caption).size();
    QPoint g;
    QPoint tp;
    const bool horizontal = layout == blGlyphLeft || layout == blGlyphRight;
    if (horizontal) {
        // Across the layout direction glyph and text are centred separately, odd remainders
        // rounded up: a 16 pixel glyph in 23 starts at (23 - 16 + 1) / 2 = 4.
        g.setY((ch - gh + 1) / 2);
        tp.setY((ch - t.height() + 1) / 2);
    } else {
        g.setX((cw - gw + 1) / 2);
        tp.setX((cw - t.width() + 1) / 2);
    }
    // Spacing separates two things; with only one of them present it would push that one off
    // centre.
    if (t.width() == 0 || gw == 0)
        spacing = 0;
    const int span = horizontal ? cw : ch;
    const int gs = horizontal ? gw : gh;
    const int ts = horizontal ? t.width() : t.height();
    // A margin of -1 centres the pair. For width 100, glyph 16, text 40 and spacing 4 the margin
    // is 41 / 2 = 20. A negative spacing spreads the free 44 pixels evenly instead: 44 / 3 = 14
    // for both margin and spacing.
    if (margin == -1) {
        if (spacing < 0)
            margin = spacing = (span - gs - ts) / 3;
        else
            margin = (span - gs - spacing - ts + 1) / 2;
    } else if (spacing < 0) {
        // With a fixed margin the text is centred in what is left beside the glyph: margin 6 in
        // the same example gives (100 - 6 - 16 - 40) / 2 = 19.
        spacing = (span - margin - gs - ts) / 2;
    }
    switch (layout) {
    case blGlyphLeft: g.setX(margin); tp.setX(margin + gw + spacing); break;
    // Placed from the far edge. With margin 20 and spacing 4 in that example, the glyph starts at
    // 64 and the text at 20.
    case blGlyphRight: g.setX(cw - margin - gw); tp.setX(g.x() - spacing - t.width()); break;
    case blGlyphTop: g.setY(margin); tp.setY(margin + gh + spacing); break;
    case blGlyphBottom: g.setY(ch - margin - gh); tp.setY(g.y() - spacing - t.height()); break;
    }
    // Everything so far is relative to the client's corner. The offset moves glyph and text
    // together, which gives the pressed look.
    const QPoint shift = client.topLeft() + offset;
    return {g + shift, QRect(tp + shift, t)};
}

void markExitAborted()
{
    g_exitAborted = true;
}

bool takeFocusAway(QWidget *anyControlOfWindow)
{
    QWidget *focus = QApplication::focusWidget();
    // If the focus is in another window, the control this window remembers is looked at instead;
    // unless it really has the focus, there is nothing to leave and the click may go on.
    if (!focus || focus->window() != anyControlOfWindow->window())
        focus = anyControlOfWindow->window()->focusWidget();
    if (!focus || !focus->hasFocus())
        return true;
    // Any earlier mark is dropped first. clearFocus delivers the focus-out event before it
    // returns, so a check run there has set the flag by the time it is read.
    g_exitAborted = false;
    focus->clearFocus();
    const bool ok = !g_exitAborted;
    g_exitAborted = false;
    return ok;
}

// ---------------------------------------------------------------------------------------------

SpeedButtonBase::SpeedButtonBase(QWidget *parent)
    : QAbstractButton(parent)
    , m_color(QApplication::palette().color(QPalette::Button))
{
    initBiFonts();
    // Clicking such a button leaves the focus in the edited control, so that control's exit checks
    // do not run by themselves.
    setFocusPolicy(Qt::NoFocus);
    resize(22, 23);
    setAttribute(Qt::WA_Hover);
    registerHotKeyButton(this, [this](QKeyCombination key) { return MyOnKeyDown(key); });
}

void SpeedButtonBase::applyPair(bool arabic)
{
    // A blank caption keeps the text and font shown so far.
    const QString &cap = m_bi.caption(arabic);
    if (!blank(cap)) {
        setText(cap);
        setFont(m_bi.font(arabic));
    }
    setToolTip(m_bi.hint(arabic));
}

void SpeedButtonBase::SetBiDiMode()
{
    applyPair(isArabic(this));
    update();
}

void SpeedButtonBase::SetHotKey(const QKeySequence &key)
{
    m_hotKey = key;
    // The key's name serves as tooltip only while there is no other.
    if (blank(toolTip()))
        setToolTip(key.toString(QKeySequence::NativeText));
}

bool SpeedButtonBase::MyOnKeyDown(QKeyCombination key)
{
    // False means the key was not used by this button.
    if (!isEnabled() || !hotKeyMatches(m_hotKey, key))
        return false;
    Click();
    return true;
}

void SpeedButtonBase::Click()
{
    if (m_popup) {
        ShowPopup(this, m_popup);
        return;
    }
    emit clicked(m_down);
}

void SpeedButtonBase::SetDown(bool value)
{
    // A button outside a group cannot latch.
    if (m_groupIndex == 0)
        value = false;
    if (value == m_down)
        return;
    // A latched button cannot be released by itself unless its group allows all to be up; pressing
    // another member releases it through UpdateExclusive.
    if (m_down && !m_allowAllUp)
        return;
    m_down = value;
    if (value)
        UpdateExclusive();
    update();
}

void SpeedButtonBase::UpdateExclusive()
{
    if (m_groupIndex == 0 || !parentWidget())
        return;
    // A group consists of the direct children of one parent with the same non-zero index; equal
    // numbers under other parents do not interact.
    const auto siblings = parentWidget()->findChildren<SpeedButtonBase *>(Qt::FindDirectChildrenOnly);
    for (SpeedButtonBase *b : siblings) {
        if (b == this || b->m_groupIndex != m_groupIndex)
            continue;
        // Only a latched button releases the others. m_down is written directly because SetDown
        // would refuse to release a button when m_allowAllUp is false.
        if (m_down && b->m_down) {
            b->m_down = false;
            b->update();
        }
        // The whole group takes over this button's setting, so its members cannot disagree.
        b->m_allowAllUp = m_allowAllUp;
    }
}

void SpeedButtonBase::SetGroupIndex(int value)
{
    if (m_groupIndex != value) {
        m_groupIndex = value;
        UpdateExclusive();
    }
}

void SpeedButtonBase::SetAllowAllUp(bool value)
{
    if (m_allowAllUp != value) {
        m_allowAllUp = value;
        UpdateExclusive();
    }
}

void SpeedButtonBase::SetFlat(bool value) { if (m_flat != value) { m_flat = value; update(); } }
void SpeedButtonBase::SetLayout(TButtonLayout layout) { if (m_layout != layout) { m_layout = layout; update(); } }
// -1 asks for centring, and lower values are ignored.
void SpeedButtonBase::SetMargin(int value) { if (value >= -1 && m_margin != value) { m_margin = value; update(); } }
void SpeedButtonBase::SetSpacing(int value) { if (m_spacing != value) { m_spacing = value; update(); } }
void SpeedButtonBase::SetTransparent(bool value) { m_transparent = value; update(); }

QSize SpeedButtonBase::glyphSize() const
{
    // The invalid size for a null icon tells the layout code that there is no glyph.
    return icon().isNull() ? QSize() : iconSize();
}

QSize SpeedButtonBase::sizeHint() const
{
    const QSize g = glyph().isNull() ? QSize(0, 0) : glyphSize();
    const QSize t = text().isEmpty() ? QSize(0, 0) : fontMetrics().size(Qt::TextShowMnemonic, text());
    // Leaves 12 pixels across and 8 down around the content, and never goes below 22 x 23. A 16 x
    // 16 glyph with 40 x 15 text asks for 68 x 24.
    return QSize(qMax(22, g.width() + t.width() + 12), qMax(23, qMax(g.height(), t.height()) + 8));
}

void SpeedButtonBase::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // m_down is the latched state of a group, isDown() the mouse button being held; both look
    // pressed.
    const bool pressed = m_down || isDown();
    const bool hot = m_mouseIn && isEnabled();
    if (m_flat) {
        if (!m_transparent)
            p.fillRect(rect(), m_color);
        // A flat button shows a frame only while it is pressed or under the mouse.
        if ((pressed || hot) && isEnabled()) {
            QStyleOptionFrame opt;
            opt.initFrom(this);
            opt.rect = rect();
            opt.lineWidth = 1;
            opt.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
            style()->drawPrimitive(QStyle::PE_Frame, &opt, &p, this);
        }
    } else {
        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &opt, &p, this);
    }
    const QPoint offset = pressed ? QPoint(1, 1) : QPoint(0, 0);
    // m_layout keeps the side as it was set and mirroring happens at each painting, unlike
    // Tx11BitBtn, which stores the mirrored side.
    paintContent(p, rect().adjusted(1, 1, -1, -1), offset, text(), font(), glyph(), glyphSize(), m_layout,
                 m_margin, m_spacing, isArabic(this), isEnabled(), palette().color(QPalette::ButtonText));
}

void SpeedButtonBase::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        SetBiDiMode();
    QAbstractButton::changeEvent(event);
}

void SpeedButtonBase::mousePressEvent(QMouseEvent *event)
{
    // This is Qt's setDown, the passing pressed look; the latch is changed by SetDown on release.
    if (event->button() == Qt::LeftButton && isEnabled())
        setDown(true);
    event->accept();
}

void SpeedButtonBase::mouseReleaseEvent(QMouseEvent *event)
{
    // A release that did not begin with a press on this button is passed on.
    if (event->button() != Qt::LeftButton || !isDown()) {
        event->ignore();
        return;
    }
    setDown(false);
    // Dragging off the button before letting go cancels the click, after the pressed look has been
    // removed.
    if (!hitButton(event->position().toPoint()))
        return;
    // The latch changes before Click so that the clicked signal carries the new state. Where
    // all-up is not allowed, a second click leaves the button down and still emits.
    if (m_groupIndex != 0)
        SetDown(!m_down);
    Click();
}

void SpeedButtonBase::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_down)
        emit doubleClicked();
    QAbstractButton::mouseDoubleClickEvent(event);
}

void SpeedButtonBase::enterEvent(QEnterEvent *event)
{
    m_mouseIn = true;
    // Only the flat frame depends on m_mouseIn, so other buttons need no repaint here.
    if (m_flat)
        update();
    QAbstractButton::enterEvent(event);
}

void SpeedButtonBase::leaveEvent(QEvent *event)
{
    m_mouseIn = false;
    if (m_flat)
        update();
    QAbstractButton::leaveEvent(event);
}

// ---------------------------------------------------------------------------------------------

Tx11IconButton::Tx11IconButton(QWidget *parent)
    : SpeedButtonBase(parent)
{
}

QSize Tx11IconButton::glyphSize() const
{
    const QIcon &i = m_iconEnabled;
    if (i.isNull())
        return QSize();
    // The first size the icon offers is used unscaled; an icon that lists no sizes is drawn at 16
    // x 16.
    const QList<QSize> sizes = i.availableSizes();
    return sizes.isEmpty() ? QSize(16, 16) : sizes.first();
}

// ---------------------------------------------------------------------------------------------

Tx11SpeedButton::Tx11SpeedButton(QWidget *parent)
    : SpeedButtonBase(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void Tx11SpeedButton::SetBiDiMode()
{
    // Only the two real directions switch the texts.
    applyPair(isArabic(this));
    update();
}

void Tx11SpeedButton::Click()
{
    // The focused control runs its exit checks first; an error there ends the click.
    if (!takeFocusAway(this))
        return;
    SpeedButtonBase::Click();
}

void Tx11SpeedButton::mouseReleaseEvent(QMouseEvent *event)
{
    SpeedButtonBase::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------------------------

Tx11BitBtn::Tx11BitBtn(QWidget *parent)
    : QPushButton(parent)
{
    initBiFonts();
    setCursor(Qt::PointingHandCursor);
    registerHotKeyButton(this, [this](QKeyCombination key) { return MyOnKeyDown(key); });
    // Connected in the constructor, so it runs before clicked handlers connected later: the dialog
    // is already done when they are called.
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_modalResult != mrNone)
            if (auto *dialog = qobject_cast<QDialog *>(window()))
                dialog->done(m_modalResult);
    });
}

Tx11BitBtn::Tx11BitBtn(const QString &captionA, const QString &captionE, QWidget *parent)
    : Tx11BitBtn(parent)
{
    SetCaptionA(captionA);
    SetCaptionE(captionE);
}

// Meant to run once per change of direction: the glyph side is flipped in place, so a second call
// for the same direction would put it back.
void Tx11BitBtn::SetBiDiMode()
{
    const bool arabic = isArabic(this);
    const QString &cap = m_bi.caption(arabic);
    if (!blank(cap)) {
        setText(cap);
        setFont(m_bi.font(arabic));
    }
    setToolTip(m_bi.hint(arabic));
    // The glyph side mirrors at every switch.
    if (m_layout == blGlyphLeft)
        m_layout = blGlyphRight;
    else if (m_layout == blGlyphRight)
        m_layout = blGlyphLeft;
    update();
}

void Tx11BitBtn::SetHotKey(const QKeySequence &key)
{
    m_hotKey = key;
    if (blank(toolTip()))
        setToolTip(key.toString(QKeySequence::NativeText));
}

bool Tx11BitBtn::MyOnKeyDown(QKeyCombination key)
{
    if (!m_inChain || !isEnabled() || !hotKeyMatches(m_hotKey, key))
        return false;
    // In a dialog the hot key closes it directly, without emitting clicked. Outside a dialog the
    // modal result has no effect and the key acts as a click.
    if (m_modalResult != mrNone) {
        if (auto *dialog = qobject_cast<QDialog *>(window())) {
            dialog->done(m_modalResult);
            return true;
        }
    }
    Click();
    return true;
}

void Tx11BitBtn::Click()
{
    if (m_popup) {
        ShowPopup(this, m_popup);
        return;
    }
    // Qt's click() does nothing on a disabled button and otherwise emits clicked, which also
    // reaches the constructor's modal result handler.
    click();
}

void Tx11BitBtn::mouseReleaseEvent(QMouseEvent *event)
{
    // The menu replaces the click, so clicked is not emitted. As the base handler is skipped, the
    // pressed look must be removed here, before the menu opens.
    if (m_popup && event->button() == Qt::LeftButton && isDown() && hitButton(event->position().toPoint())) {
        setDown(false);
        ShowPopup(this, m_popup);
        return;
    }
    QPushButton::mouseReleaseEvent(event);
}

void Tx11BitBtn::keyPressEvent(QKeyEvent *event)
{
    QPushButton::keyPressEvent(event);
}

void Tx11BitBtn::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        SetBiDiMode();
    QPushButton::changeEvent(event);
}

QSize Tx11BitBtn::sizeHint() const
{
    QSize s = QPushButton::sizeHint();
    return s.expandedTo(QSize(75, 25));
}

void Tx11BitBtn::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // The style draws only the button's surface; text and icon are cleared because paintContent
    // draws them at the stored side and would otherwise double them.
    opt.text.clear();
    opt.icon = QIcon();
    style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
    const QPoint offset = isDown() ? QPoint(1, 1) : QPoint(0, 0);
    // The stored side is already the mirrored one; draw it as stored, not mirrored again.
    paintContent(p, rect().adjusted(2, 2, -2, -2), offset, text(), font(), icon(),
                 icon().isNull() ? QSize() : iconSize(), m_layout, -1, 4, false, isEnabled(),
                 palette().color(QPalette::ButtonText));
}
