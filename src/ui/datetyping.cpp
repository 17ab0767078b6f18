// The shared typing rule and form of date boxes (see datetyping.h).
#include "ui/datetyping.h"

#include "core/language.h"

#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QRegularExpression>

namespace {

// Reads dates typed as day, month and four-digit year, and decides when typing replaces the date a
// box shows. Text goes through asciiDigits and splitTypedDate, and parseTypedDate adds the
// Gregorian calendar check. DateTyping filters its line edit's events: a focus change or click
// calls restart, and the next deciding key goes through keyPress, which may select the whole text
// so that the edit's own insertion overwrites it.
const QString kSeparators = QStringLiteral("-/.");

} // namespace

QString asciiDigits(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // digitValue is -1 for a character that is no digit, which is copied as it is, so the text
        // keeps its length.
        const int v = c.digitValue();
        out += v >= 0 ? QChar(u'0' + v) : c;
    }
    return out;
}

bool splitTypedDate(const QString &text, int &year, int &month, int &day)
{
    // The separators repeat kSeparators, so change both together. Mixed separators pass; a
    // two-digit year does not.
    static const QRegularExpression full(QStringLiteral("^\\s*(\\d{1,2})[-/.](\\d{1,2})[-/.](\\d{4})\\s*$"));
    const auto m = full.match(asciiDigits(text));
    // On failure the three outputs keep the values the caller gave them.
    if (!m.hasMatch())
        return false;
    day = m.captured(1).toInt();
    month = m.captured(2).toInt();
    year = m.captured(3).toInt();
    return true;
}

QDate parseTypedDate(const QString &text)
{
    int y = 0, m = 0, d = 0;
    return splitTypedDate(text, y, m, d) ? QDate(y, m, d) : QDate();
}

QString typedDateRefusal(const QString &text)
{
    return BiMsg(QStringLiteral("التاريخ غير صحيح: %1\nاكتب التاريخ كما يظهر على الشاشة، يوم-شهر-سنة مثل 01-12-2026.")
                     .arg(text.trimmed()),
                 QStringLiteral("The date is not valid: %1\nType the date as the screen shows it, day-month-year such as "
                                "01-12-2026.")
                     .arg(text.trimmed()));
}

// The edit becomes the parent, so this object is deleted along with it and m_edit does not outlive
// its target.
DateTyping::DateTyping(QLineEdit *edit, bool watchKeys) : QObject(edit), m_edit(edit), m_watchKeys(watchKeys)
{
    edit->installEventFilter(this);
}

bool DateTyping::isDateCharacter(const QKeyEvent *event)
{
    const QString t = event->text();
    // Shift and the keypad flag are let through because digits and separators can be typed with
    // them; with Ctrl or Alt the key is a command.
    return t.size() == 1 && (t.at(0).digitValue() >= 0 || kSeparators.contains(t.at(0)))
           && (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0;
}

void DateTyping::restart()
{
    m_fresh = true;
    // When called from the filter, this runs before the edit handles the event, so it records the
    // selection as it stood before the click or focus change.
    m_boxSelectionStart = m_edit->selectionStart();
    m_boxSelectionLength = int(m_edit->selectedText().size());
}

bool DateTyping::keyPress(const QKeyEvent *event)
{
    const bool character = isDateCharacter(event);
    const bool paste = event->matches(QKeySequence::Paste);
    // Keys that neither change nor move (Shift, Ctrl pressed alone) leave the decision open.
    const bool modifierOnly = event->key() == Qt::Key_Shift || event->key() == Qt::Key_Control
                              || event->key() == Qt::Key_Alt || event->key() == Qt::Key_Meta
                              || event->key() == Qt::Key_AltGr;
    // Nor does a character no date holds, which the box refuses.
    const bool refused = !character && event->text().size() == 1 && event->text().at(0).isPrint()
                         && (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0;
    if (modifierOnly || refused)
        return false;
    // A selection counts as the user's when its start or length differs from the recorded one:
    // recorded start 0, length 2, then extended to length 10, is the user's and is left alone.
    const bool userSelection = m_edit->hasSelectedText()
                               && (m_edit->selectionStart() != m_boxSelectionStart
                                   || m_edit->selectedText().size() != m_boxSelectionLength);
    if ((character || paste) && m_fresh && !userSelection && !m_edit->isReadOnly())
        m_edit->selectAll();
    // Cleared by arrows and Backspace too, so the second digit of a date no longer selects, and
    // overwrites, the first.
    m_fresh = false;
    return character;
}

bool DateTyping::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && m_active) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::MouseButtonPress:
            restart();
            break;
        case QEvent::KeyPress:
            if (m_watchKeys)
                keyPress(static_cast<QKeyEvent *>(event));
            break;
        default:
            break;
        }
    }
    // The base filter returns false, so the edit still receives the key and inserts it over the
    // selection just made.
    return QObject::eventFilter(watched, event);
}
