// The single-line edits (see tx11edits.h).
#include "ui/tx11edits.h"

#include "core/errors.h"
#include "core/language.h"
#include "core/values.h"
#include "ui/t11controls.h"
#include "ui/tx11buttons.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QPointer>
#include <QTimer>

namespace {

// A width of zero or less means free width. Both limits must then be reset, because an earlier
// setFixedWidth() set the minimum and the maximum alike. The height is fixed in either case.
void applyFixedSize(QWidget *w, int code)
{
    const int width = fixedSizeWidth(code);
    if (width > 0) {
        w->setFixedWidth(width);
    } else {
        w->setMinimumWidth(0);
        w->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    w->setFixedHeight(FixedControlHeight);
}

void setBase(QWidget *w, const QColor &color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, color);
    w->setPalette(pal);
}

// Up and Down move between controls; true when the key was handled so.
bool navigationKey(QWidget *w, QKeyEvent *event)
{
    // Only these three modifiers count. Arrow keys from the keypad can carry KeypadModifier, which
    // would make a direct comparison with NoModifier fail.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && mods == Qt::NoModifier) {
        focusNextControl(w, event->key() == Qt::Key_Down);
        return true;
    }
    return false;
}

// Switching windows or opening a popup is no exit from the control.
bool leavesControl(const QFocusEvent *event)
{
    return event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
}

bool isEnter(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// The zero timer runs once control is back in the event loop. Setting the focus right inside the
// focus-out event would collide with the focus change still in progress. The guard covers a widget
// deleted in between.
void refocusLater(QWidget *w)
{
    QPointer<QWidget> guard(w);
    QTimer::singleShot(0, w, [guard] {
        if (guard)
            guard->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace

Tx11Edit::Tx11Edit(QWidget *parent)
    : QLineEdit(parent)
{
    setFont(QFont(QStringLiteral("Microsoft Sans Serif"), 8));
    applyFixedSize(this, m_fixedSize);
    applyColor();
}

void Tx11Edit::SetFixedSize(int code)
{
    m_fixedSize = code;
    applyFixedSize(this, code);
    update();
}

void Tx11Edit::applyColor()
{
    setBase(this, isEnabled() ? m_colorEnabled : m_colorDisabled);
}

void Tx11Edit::changeEvent(QEvent *event)
{
    // This event also arrives when a parent is enabled or disabled, so the colour follows the
    // effective state.
    if (event->type() == QEvent::EnabledChange)
        applyColor();
    QLineEdit::changeEvent(event);
}

// Text that is empty, malformed or too large for 64 bits gives 0: " 42 " yields 42 and "12a"
// yields 0. Callers that must tell an empty box from a real zero ask IsEmpty() as well.
qint64 Tx11Edit::AsInteger() const
{
    bool ok = false;
    const qint64 v = text().trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

bool Tx11Edit::IsEmpty() const
{
    // The leading colons select the global function; without them the name would find this member,
    // which takes no argument.
    return ::IsEmpty(text());
}

void Tx11Edit::keyPressEvent(QKeyEvent *event)
{
    if (navigationKey(this, event))
        return;
    if (isEnter(event)) {
        // Enter is consumed either way, but the focus moves only in a visible window.
        if (window()->isVisible())
            focusNextControl(this, true);
        return;
    }
    // Keys such as Left or Home have no text and skip the filter. So does pasting, which is why
    // DoExit() parses the whole content again.
    const QString t = event->text();
    // Only printable characters are filtered: X11 sends Delete as U+007F.
    if (m_dataEntry != DeAnything && t.size() == 1 && t[0].isPrint()) {
        const QChar c = t[0];
        // isDigit() also accepts digits of other scripts, so the range test limits input to 0 to
        // 9.
        bool pass = c.isDigit() && c.unicode() < 128;
        // A minus is accepted only as the first character typed into an empty box, in both number
        // modes.
        if (c == QLatin1Char('-'))
            pass = text().isEmpty();
        if (c == QLatin1Char('.') && m_dataEntry == DeFloat)
            pass = !text().contains(QLatin1Char('.'));
        if (!pass) {
            QApplication::beep();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void Tx11Edit::DoExit()
{
    // Blank text passes in every mode. Otherwise the parsed value is discarded and only the
    // success flag counts.
    const QString t = text().trimmed();
    bool ok = true;
    if (!t.isEmpty() && m_dataEntry == DeInteger)
        t.toLongLong(&ok);
    else if (!t.isEmpty() && m_dataEntry == DeFloat)
        QLocale().toDouble(t, &ok);
    if (!ok) {
        refocusLater(this);
        // Messages follow the application's language, not the edit's.
        ShowError(BiStr(QStringLiteral("الرقم غير صحيح."), QStringLiteral("Incorrect number.")));
    }
    emit exited();
}

void Tx11Edit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (!leavesControl(event))
        return;
    // Exceptions must not travel through Qt's event delivery, so the exit check and the handlers
    // of exited() run inside HandleErrors().
    HandleErrors([this] { DoExit(); });
}

// ---------------------------------------------------------------------------------------------

Tx11EditButton::Tx11EditButton(QWidget *parent)
    : Tx11Edit(parent)
    , m_button(new Tx11BitBtn(this))
{
    m_button->setObjectName(QStringLiteral("FButton"));
    m_button->setText(QStringLiteral("..."));
    QFont bold = m_button->font();
    bold.setBold(true);
    m_button->setFont(bold);
    // Clicking the button must not take the focus from the edit, or the exit check would run
    // before the button's action.
    m_button->setFocusPolicy(Qt::NoFocus);
    // Otherwise the button would inherit the text cursor of the edit around it.
    m_button->setCursor(Qt::ArrowCursor);
    m_button->setInHotKeyChain(false);
    // The edit places its button itself on both sides; the form's mirroring leaves it alone.
    m_button->setProperty("tarvaneNoMirror", true);
    connect(m_button, &QPushButton::clicked, this, [this] { ButtonClick(); });
    SetEditRect();
}

QKeySequence Tx11EditButton::GetHotKey() const
{
    return m_button->hotKey();
}

void Tx11EditButton::SetHotKey(const QKeySequence &key)
{
    // The button is the only holder of the key; the edit keeps no copy.
    m_button->SetHotKey(key);
}

void Tx11EditButton::ButtonClick()
{
    if (!isEnabled())
        return;
    emit buttonClicked(this);
    // A handler may have moved the focus, for instance by opening a dialog, so it is brought back
    // after the signal.
    setFocus(Qt::OtherFocusReason);
}

// The text margin is the button's 18 pixels plus 2 of space. In an edit 100 wide the button starts
// at 82, or at 0 from right to left, and the text keeps 20 pixels clear on that side. This must
// run again after each change of size or direction.
void Tx11EditButton::SetEditRect()
{
    const int w = 18;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    m_button->setGeometry(rtl ? 0 : width() - w, 0, w, height());
    if (rtl)
        setTextMargins(w + 2, 0, 0, 0);
    else
        setTextMargins(0, 0, w + 2, 0);
}

void Tx11EditButton::resizeEvent(QResizeEvent *event)
{
    Tx11Edit::resizeEvent(event);
    SetEditRect();
}

void Tx11EditButton::changeEvent(QEvent *event)
{
    Tx11Edit::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        SetEditRect();
}

// ---------------------------------------------------------------------------------------------

Tx11TimeEdit::Tx11TimeEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setFont(QFont(QStringLiteral("Microsoft Sans Serif"), 8));
    applyFixedSize(this, m_fixedSize);
    setBase(this, m_colorEnabled);
}

void Tx11TimeEdit::SetFixedSize(int code)
{
    m_fixedSize = code;
    applyFixedSize(this, code);
}

void Tx11TimeEdit::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        setBase(this, isEnabled() ? m_colorEnabled : m_colorDisabled);
    QLineEdit::changeEvent(event);
}

// Returns hours times 100 plus minutes, without a range check. One leading separator is dropped,
// the next one splits the parts, and each part is cut to two characters: "12.345" gives 1234,
// "1230" gives 1200 and an empty box gives 0.
int Tx11TimeEdit::AsIntegerTime() const
{
    QString t = text();
    if (!t.isEmpty() && (t[0] == QLatin1Char('.') || t[0] == QLatin1Char(':')))
        t.remove(0, 1);
    int sep = -1;
    for (int i = 0; i < t.size(); ++i)
        if (t[i] == QLatin1Char('.') || t[i] == QLatin1Char(':')) {
            sep = i;
            break;
        }
    const QString first = sep < 0 ? t : t.left(sep);
    const QString second = sep < 0 ? QString() : t.mid(sep + 1);
    QString hours = first.left(2);
    if (hours.size() < 2)
        hours.prepend(QLatin1Char('0'));
    QString minutes = second.left(2);
    // Hours are padded on the left but minutes on the right, so "9:5" means 9:50 and gives 950.
    if (minutes.size() < 2)
        minutes.append(QLatin1Char('0'));
    bool okH = false, okM = false;
    const int h = hours.toInt(&okH);
    const int m = minutes.toInt(&okM);
    // toInt() accepts a minus sign, so "-5" would pass as a number without the extra tests.
    if (!okH || !okM || hours.contains(QLatin1Char('-')) || minutes.contains(QLatin1Char('-')))
        throw AppError(QStringLiteral("'%1' is not a valid integer value").arg(okH ? minutes : hours));
    return h * 100 + m;
}

void Tx11TimeEdit::keyPressEvent(QKeyEvent *event)
{
    if (navigationKey(this, event))
        return;
    if (isEnter(event)) {
        focusNextControl(this, true);
        return;
    }
    const QString t = event->text();
    // Control characters (Backspace, X11's U+007F for Delete) edit as in any box.
    if (!t.isEmpty() && t[0].isPrint()) {
        const QChar c = t[0];
        bool pass = c.isDigit() && c.unicode() < 128;
        if (c == QLatin1Char('.'))
            pass = !text().contains(QLatin1Char('.'));
        if (c == QLatin1Char(':'))
            pass = !text().contains(QLatin1Char(':'));
        if (!pass) {
            QApplication::beep();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void Tx11TimeEdit::DoExit()
{
    // Handlers run before the text is read, so they see it as typed and may still change it.
    emit exited();
    const int value = AsIntegerTime();
    // For 2360 the parts are 23 and 60, and the minutes fail. With the check off, 9999 is
    // accepted.
    if (m_checkTime && (value / 100 > 23 || value % 100 > 59))
        RaiseError(BiStr(QStringLiteral("الوقت غير صحيح."), QStringLiteral("Incorrect time.")));
    // Padding to four digits makes the split work for early hours: 950 becomes "0950" and then
    // "09:50". An empty box ends up as "00:00".
    const QString digits = QStringLiteral("%1").arg(value, 4, 10, QLatin1Char('0'));
    setText(digits.left(2) + QLatin1Char(':') + digits.mid(2));
}

void Tx11TimeEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (!leavesControl(event))
        return;
    // An invalid time keeps the focus here and ends whatever moved it.
    if (!HandleErrors([this] { DoExit(); })) {
        // The mark tells takeFocusAway() that the exit failed, so its caller can stop. The focus
        // itself returns later, through the timer.
        markExitAborted();
        refocusLater(this);
    }
}
