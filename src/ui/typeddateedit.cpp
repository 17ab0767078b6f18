// The date box that takes typed dates (see typeddateedit.h).
#include "ui/typeddateedit.h"

#include "core/errors.h"
#include "ui/datetyping.h"
#include "ui/tx11buttons.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalBlocker>

TypedDateEdit::TypedDateEdit(QWidget *parent) : QDateEdit(parent)
{
    init();
}

TypedDateEdit::TypedDateEdit(const QDate &date, QWidget *parent) : QDateEdit(date, parent)
{
    init();
}

void TypedDateEdit::init()
{
    // The clicks come to the line edit, the keys and the focus to the box.
    m_typing = new DateTyping(lineEdit(), false);
}

QDate TypedDateEdit::parseTyped(const QString &text)
{
    return parseTypedDate(text);
}

QValidator::State TypedDateEdit::validate(QString &input, int &pos) const
{
    const QDate d = parseTyped(input);
    if (d.isValid())
        return d >= minimumDate() && d <= maximumDate() ? QValidator::Acceptable : QValidator::Intermediate;
    // On the way to a date: up to two digits, a separator, two digits, a separator, four digits.
    static const QRegularExpression partial(QStringLiteral("^\\s*\\d{0,2}([-/.]\\d{0,2}([-/.]\\d{0,4})?)?\\s*$"));
    if (partial.match(asciiDigits(input)).hasMatch())
        return QValidator::Intermediate;
    // Anything else is Qt's own text (a month name, another display format).
    return QDateEdit::validate(input, pos);
}

void TypedDateEdit::fixup(QString &input) const
{
    // A text typed as a date is the user's to correct: Qt's box would make "31-02-2026" into
    // "28-02-2026" without a word.
    static const QRegularExpression typed(QStringLiteral("^[\\s\\d./-]*$"));
    if (typed.match(asciiDigits(input)).hasMatch())
        return;
    QDateEdit::fixup(input);
}

QDateTime TypedDateEdit::dateTimeFromText(const QString &text) const
{
    const QDate d = parseTyped(text);
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateEdit::dateTimeFromText(text);
}

bool TypedDateEdit::hasTypedDate() const
{
    const QDate d = parseTyped(text());
    return d.isValid() && d >= minimumDate() && d <= maximumDate();
}

QDate TypedDateEdit::typedDate()
{
    if (!hasTypedDate())
        RaiseError(typedDateRefusal(text()), this);
    return date();
}

void TypedDateEdit::keyPressEvent(QKeyEvent *event)
{
    // Enter on a text that is no date is refused here, before the window's default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !isReadOnly() && !hasTypedDate()) {
        HandleErrors([this] { typedDate(); });
        event->accept();
        return;
    }
    if (isReadOnly()) {
        QDateEdit::keyPressEvent(event);
        return;
    }
    QLineEdit *edit = lineEdit();
    if (event->matches(QKeySequence::SelectAll)) {
        m_typing->keyPress(event);
        edit->selectAll();
        event->accept();
        return;
    }
    // Characters and the editing keys work on the text as in any box: Qt's own date box would
    // take them into its current part only.
    if (m_typing->keyPress(event)) {
        edit->insert(event->text());
        event->accept();
        return;
    }
    if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Backspace) {
        edit->backspace();
        event->accept();
        return;
    }
    if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Delete) {
        edit->del();
        event->accept();
        return;
    }
    QDateEdit::keyPressEvent(event);
}

bool TypedDateEdit::focusNextPrevChild(bool next)
{
    // Tab leaves the box as it leaves any box: Qt's date box would go to its next part and put
    // its last date back over a text that is no date.
    return QWidget::focusNextPrevChild(next);
}

void TypedDateEdit::focusInEvent(QFocusEvent *event)
{
    QDateEdit::focusInEvent(event);
    // Taking the focus back after a refusal, Qt's box would show its last date again.
    if (!m_refusedText.isNull()) {
        // Unseen by the box, which would put its date back when the cursor moves.
        const QSignalBlocker quiet(lineEdit());
        lineEdit()->setText(m_refusedText);
        m_refusedText.clear();
    }
    m_typing->restart();
}

void TypedDateEdit::focusOutEvent(QFocusEvent *event)
{
    if (isReadOnly() || hasTypedDate()) {
        QDateEdit::focusOutEvent(event);
        return;
    }
    // Qt's box would put its last date back: the text stays for the user to correct, and he
    // is told why when he leaves the box himself (not for the calendar or another window).
    QCoreApplication::sendEvent(lineEdit(), event);
    QWidget::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    if (isVisible() && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason
        || reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason)) {
        m_refusedText = text();
        HandleErrors([this] { typedDate(); });
        markExitAborted();
        setFocus();
    }
}
