// The date picker: a month calendar in the Gregorian or the Hijri calendar, with year and month
// spinners and typed day, month and year fields.
#pragma once

#include <QDialog>
#include <QVector>

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

class TTFormCalendar : public QDialog
{
    Q_OBJECT
public:
    explicit TTFormCalendar(QWidget *owner = nullptr);

    bool CalendarHijri = false;
    int CurDate = 0; // yyyymmdd in the shown calendar
    int CurY = 0, CurM = 0, CurD = 0;

    // Day button of week (1..6) and column (1..7, Saturday first); named "W" + week + column.
    QPushButton *W(int week, int column) const { return m_days[(week - 1) * 7 + column - 1]; }
    QFrame *Box;
    QGroupBox *rgType;
    QRadioButton *rbGregorian, *rbHijri;
    QLabel *lblDate;
    QToolButton *udYearUp, *udYearDown, *udMonthUp, *udMonthDown;
    QLineEdit *edtYear, *edtMonth, *edtDay;
    QPushButton *btnOk, *btnCancel;

    // Opening: the calendar type, the fields and the month of CurDate.
    void FxBeforeOpen();
    void DrawCalendar();
    // Column (1..7, Saturday first) of the first day of CurDate's month.
    int firstDayColumn() const;
    void dayClick(int day);
    void yearStep(int step);
    void monthStep(int step);
    void setCalendarHijri(bool hijri);
    void okClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showFields();
    void placeBox();
    void dayTyped();
    void monthTyped();
    void yearTyped();

    QVector<QPushButton *> m_days;
    bool m_updating = false;
};
