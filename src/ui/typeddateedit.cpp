// The date box that takes typed dates (see typeddateedit.h).
#include "ui/typeddateedit.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>

namespace {

const QString kSeparators = QStringLiteral("-/.");

// Digits of any script as ASCII digits, so "١٠-١٢-٢٠٢٦" reads as "10-12-2026".
QString asciiDigits(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const int v = c.digitValue();
        out += v >= 0 ? QChar(u'0' + v) : c;
    }
    return out;
}

bool typedCharacter(const QKeyEvent *event)
{
    const QString t = event->text();
    return t.size() == 1 && (t.at(0).digitValue() >= 0 || kSeparators.contains(t.at(0)))
           && (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0;
}

} // namespace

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
    // A click into the text comes to the line edit, not to the box.
    lineEdit()->installEventFilter(this);
}

QDate TypedDateEdit::parseTyped(const QString &text)
{
    static const QRegularExpression full(QStringLiteral("^\\s*(\\d{1,2})[-/.](\\d{1,2})[-/.](\\d{4})\\s*$"));
    const auto m = full.match(asciiDigits(text));
    return m.hasMatch() ? QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt()) : QDate();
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

QDateTime TypedDateEdit::dateTimeFromText(const QString &text) const
{
    const QDate d = parseTyped(text);
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateEdit::dateTimeFromText(text);
}

void TypedDateEdit::keyPressEvent(QKeyEvent *event)
{
    QLineEdit *edit = lineEdit();
    if (typedCharacter(event) && !isReadOnly()) {
        // The first character starts a new date; the next ones go where the cursor is.
        if (!m_typing)
            edit->selectAll();
        m_typing = true;
        edit->insert(event->text());
        event->accept();
        return;
    }
    const bool plain = event->modifiers() == Qt::NoModifier;
    if (m_typing && plain && event->key() == Qt::Key_Backspace) {
        edit->backspace();
        event->accept();
        return;
    }
    if (m_typing && plain && event->key() == Qt::Key_Delete) {
        edit->del();
        event->accept();
        return;
    }
    m_typing = false;
    QDateEdit::keyPressEvent(event);
}

bool TypedDateEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress)
        m_typing = false;
    return QDateEdit::eventFilter(watched, event);
}

void TypedDateEdit::focusOutEvent(QFocusEvent *event)
{
    m_typing = false;
    QDateEdit::focusOutEvent(event);
}
