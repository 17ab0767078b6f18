// Date boxes in the one display form (see dateboxes.h).
#include "ui/dateboxes.h"

#include "core/dates.h"
#include "core/language.h"
#include "ui/typeddateedit.h"

#include <QCalendarWidget>
#include <QDateEdit>

QDateEdit *newDateBox(QWidget *parent, const QDate &date)
{
    auto *box = new TypedDateEdit(date, parent);
    box->setCalendarPopup(true);
    showAsDisplayDate(box);
    return box;
}

QDate typedDateOf(QDateEdit *box)
{
    if (auto *typed = qobject_cast<TypedDateEdit *>(box))
        return typed->typedDate();
    return box->date();
}

void showAsDisplayDate(QDateEdit *box)
{
    // The box's own locale only draws the digits of the fixed form: Latin, as on every screen.
    box->setLocale(QLocale::c());
    // Left to right before the format: a right-to-left box reverses the format's sections for
    // good when it is set (17-12-2026 would read 2026-12-17 in Arabic).
    box->setLayoutDirection(Qt::LeftToRight);
    box->setDisplayFormat(displayDateFormat());
    // The month and day names of the popup follow the interface's language.
    if (::isRightToLeft() && box->calendarPopup() && box->calendarWidget())
        box->calendarWidget()->setLocale(QLocale(QLocale::Arabic, QLocale::SaudiArabia));
}
