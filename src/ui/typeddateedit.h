// A date box that takes a date typed in full ("01-12-2026", also with "/" or "." between the
// parts and with Arabic-Indic digits), besides its arrow keys and calendar. Qt's own date box
// takes typing only into a selected part, so a date typed after a click was dropped; here the
// typing follows the rule every date box shares (DateTyping). A text that is no date is refused
// when the box is left or Enter is pressed, and kept to be corrected: never replaced by the last
// date in silence.
#pragma once

#include <QDate>
#include <QDateEdit>

class DateTyping;

class TypedDateEdit : public QDateEdit
{
    Q_OBJECT
public:
    explicit TypedDateEdit(QWidget *parent = nullptr);
    explicit TypedDateEdit(const QDate &date, QWidget *parent = nullptr);

    // The date of a text typed as day, month and four-digit year; invalid for anything else.
    static QDate parseTyped(const QString &text);

    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
    // True when the text reads as a date the box takes.
    bool hasTypedDate() const;
    // The date of the text; throws the refusal (focusing the box) when the text is no date.
    QDate typedDate();

protected:
    QDateTime dateTimeFromText(const QString &text) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void init();
    DateTyping *m_typing = nullptr;
    QString m_refusedText;
};
