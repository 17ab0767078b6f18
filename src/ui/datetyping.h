// Typing a whole date into a date box, shared by every date box of the client (the date
// widgets, the data-aware edits of date fields, the treatment editor's boxes): the form they
// read is the one they show, day-month-year with four-digit years ("01-12-2026"; "/" or "."
// also taken between the parts, digits of any script), and a date typed after the box was
// clicked or entered replaces the date it showed instead of mixing with it.
#pragma once

#include <QDate>
#include <QObject>

class QKeyEvent;
class QLineEdit;

// Digits of any script as ASCII digits, so "١٠-١٢-٢٠٢٦" reads as "10-12-2026".
QString asciiDigits(const QString &text);
// Day, month and year of a text typed as the boxes show dates; false for any other text. The
// parts are not checked against a calendar (a Hijri date has its own month lengths).
bool splitTypedDate(const QString &text, int &year, int &month, int &day);
// The Gregorian date of a typed text; invalid for another form or an impossible date.
QDate parseTypedDate(const QString &text);
// The refusal of a text that is no date, in the user's language.
QString typedDateRefusal(const QString &text);

// The typing rule of one date box's line edit. The first key after the box got the focus or a
// click decides: a character of a date (or a paste) with nothing selected starts a new date in
// place of the old one; anything else (Backspace, Delete, the arrows, Home, End, a selection
// made) means the user edits the text where he put the cursor, and typing goes there.
class DateTyping : public QObject
{
    Q_OBJECT
public:
    // Watches edit's clicks and focus changes; with watchKeys also its key presses (a date
    // widget that gets the keys itself calls keyPress instead).
    explicit DateTyping(QLineEdit *edit, bool watchKeys = true);

    // Before a key press reaches the edit: selects the whole text when the key starts a new
    // date. Returns true when the key is a character of a date (the caller may insert it).
    bool keyPress(const QKeyEvent *event);
    // A new date starts with the next character typed. A selection the box itself made on
    // getting the focus (a date widget selects a part) is not the user's: it is replaced too.
    void restart();
    static bool isDateCharacter(const QKeyEvent *event);
    // A box that shows something else for a while (a data-aware edit moved to another field)
    // types as any box meanwhile.
    void setActive(bool on) { m_active = on; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_edit;
    bool m_watchKeys;
    bool m_active = true;
    bool m_fresh = true;
    int m_boxSelectionStart = -1;
    int m_boxSelectionLength = 0;
};
