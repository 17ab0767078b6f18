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

void showAsDisplayDate(QDateEdit *box)
{
    // The box's own locale only draws the digits of the fixed form: Latin, as on every screen.
    box->setLocale(QLocale::c());
    box->setDisplayFormat(displayDateFormat());
    // The month and day names of the popup follow the interface's language.
    if (::isRightToLeft() && box->calendarPopup() && box->calendarWidget())
        box->calendarWidget()->setLocale(QLocale(QLocale::Arabic, QLocale::SaudiArabia));
}
