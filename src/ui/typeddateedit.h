// A date box that takes a date typed in full ("01-12-2026", also with "/" or "." between the
// parts and with Arabic-Indic digits), besides its arrow keys and calendar. Qt's own date box
// takes typing only into a selected part, so a date typed after a click was dropped. A text
// that is no date when the box is left goes back to the last date.
#pragma once

#include <QDate>
#include <QDateEdit>

class TypedDateEdit : public QDateEdit
{
    Q_OBJECT
public:
    explicit TypedDateEdit(QWidget *parent = nullptr);
    explicit TypedDateEdit(const QDate &date, QWidget *parent = nullptr);

    // The date of a text typed as day, month and four-digit year; invalid for anything else.
    static QDate parseTyped(const QString &text);

    QValidator::State validate(QString &input, int &pos) const override;

protected:
    QDateTime dateTimeFromText(const QString &text) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void init();
    // A date is being typed: the next character goes on it. The first one after the box gets
    // the focus or a click starts a new date.
    bool m_typing = false;
};
