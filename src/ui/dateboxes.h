// Date boxes (QDateEdit) that show their date as every screen does (displayDate: "17-12-2026",
// Latin digits, left to right, in both languages), with a drop-down calendar in the interface's
// language.
#pragma once

#include <QDate>

class QDateEdit;
class QWidget;

// A new box that takes typed dates (TypedDateEdit), with a drop-down calendar, on date (today
// when none is given).
QDateEdit *newDateBox(QWidget *parent, const QDate &date = QDate::currentDate());
// The date a box holds for the screen to use: a box's text that is no date (being typed, or
// impossible such as 31-02-2026) is refused in the user's language, with the box focused and
// its text kept, never taken as the box's last date.
QDate typedDateOf(QDateEdit *box);
// Gives an existing box the display form and its calendar the interface's language.
void showAsDisplayDate(QDateEdit *box);
