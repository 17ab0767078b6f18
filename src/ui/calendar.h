// The month calendar dialog: the user picks a day in the Gregorian or the Hijri calendar.
#pragma once

#include <QDialog>
#include <QVector>

class QGroupBox;
class QRadioButton;
class Tx11Form;
class Tx11Label;
class Tx11Panel;
class Tx11SpeedButton;

class TT11FormCalendar : public QDialog
{
    Q_OBJECT
public:
    explicit TT11FormCalendar(QWidget *owner = nullptr);

    bool CalendarHijri = false;
    int CurDate = 0;

    // Day button of week a (1..6, a column) and weekday b (1..7 from Saturday, a row).
    Tx11SpeedButton *dayButton(int week, int row) const { return m_days[(week - 1) * 7 + row - 1]; }
    QWidget *Box;
    QGroupBox *G;
    QRadioButton *GGregorian, *GHijri;
    Tx11Panel *Toolbar;
    Tx11SpeedButton *BtnOk, *BtnCancel, *BtnPrevMonth, *BtnNextMonth;
    Tx11Form *Fx;

    void showDate();
    void DrawCalendar();
    void selectDay(int day);
    void GClick();
    void changeMonth(int step);

private:
    QVector<Tx11SpeedButton *> m_days;
    QVector<Tx11Label *> m_dayNames;
};

// The calendar dialog; true when the user confirmed a day, which is then in pDate (in the
// calendar PHijriCalendar names). pDate 0 opens on today.
bool SelectDate(int &pDate, bool PHijriCalendar);
