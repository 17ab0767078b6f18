// The date picker.
#include "client/formcalendar.h"

#include "core/dates.h"
#include "core/language.h"

#include <QDate>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Both tables begin with Saturday to agree with columnOf(): column c takes entry c - 1.
const char *const DayNamesE[] = {"Saturday", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday"};
const char *const DayNamesA[] = {"السبت", "الأحد", "الإثنين", "الثلاثاء", "الأربعاء", "الخميس", "الجمعة"};

// Saturday = 1 ... Friday = 7.
int columnOf(const QDate &d) { return (d.dayOfWeek() + 1) % 7 + 1; }

QToolButton *spin(QWidget *parent, const char *name, Qt::ArrowType arrow)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setArrowType(arrow);
    b->setAutoRaise(true);
    return b;
}
} // namespace

TTFormCalendar::TTFormCalendar(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormCalendar"));
    const bool arabic = isRightToLeft();
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    setWindowTitle(arabic ? QStringLiteral(" التقويم") : QStringLiteral("Calendar"));

    auto *layout = new QVBoxLayout(this);
    auto *toolbar = new QHBoxLayout;
    lblDate = new QLabel(this);
    lblDate->setObjectName(QStringLiteral("lblDate"));
    QFont f = lblDate->font();
    f.setBold(true);
    lblDate->setFont(f);
    toolbar->addWidget(lblDate);
    toolbar->addStretch();
    udYearUp = spin(this, "udYearUp", Qt::UpArrow);
    udYearDown = spin(this, "udYearDown", Qt::DownArrow);
    udMonthUp = spin(this, "udMonthUp", Qt::UpArrow);
    udMonthDown = spin(this, "udMonthDown", Qt::DownArrow);
    edtDay = new QLineEdit(this);
    edtDay->setObjectName(QStringLiteral("edtDay"));
    edtDay->setMaxLength(2);
    edtMonth = new QLineEdit(this);
    edtMonth->setObjectName(QStringLiteral("edtMonth"));
    edtMonth->setMaxLength(2);
    edtYear = new QLineEdit(this);
    edtYear->setObjectName(QStringLiteral("edtYear"));
    edtYear->setMaxLength(4);
    for (QLineEdit *e : {edtDay, edtMonth, edtYear}) {
        e->setFixedWidth(e == edtYear ? 52 : 32);
        e->setAlignment(Qt::AlignCenter);
        // eventFilter() sees the keys of these fields first and keeps out characters that are not
        // digits.
        e->installEventFilter(this);
    }
    toolbar->addWidget(edtDay);
    toolbar->addWidget(edtMonth);
    toolbar->addWidget(udMonthUp);
    toolbar->addWidget(udMonthDown);
    toolbar->addWidget(edtYear);
    toolbar->addWidget(udYearUp);
    toolbar->addWidget(udYearDown);
    layout->addLayout(toolbar);

    auto *grid = new QGridLayout;
    grid->setSpacing(2);
    for (int c = 1; c <= 7; ++c) {
        auto *head = new QLabel(arabic ? QString::fromUtf8(DayNamesA[c - 1]) : QString::fromLatin1(DayNamesE[c - 1]), this);
        head->setAlignment(Qt::AlignCenter);
        grid->addWidget(head, 0, c - 1);
    }
    // Six weeks of seven days are enough for any month: 31 days starting in the last column need 6
    // + 31 = 37 cells.
    m_days.resize(42);
    for (int w = 1; w <= 6; ++w)
        for (int c = 1; c <= 7; ++c) {
            auto *b = new QPushButton(this);
            b->setObjectName(QStringLiteral("W%1%2").arg(w).arg(c));
            b->setMinimumSize(44, 28);
            b->installEventFilter(this);
            // The day is read from the caption at the time of the click, because DrawCalendar()
            // gives the same buttons new days for each month.
            connect(b, &QPushButton::clicked, this, [this, b] { dayClick(b->text().toInt()); });
            // Stored week by week: week 2, column 3 lands at index 9. DrawCalendar() relies on
            // this order.
            m_days[(w - 1) * 7 + c - 1] = b;
            grid->addWidget(b, w, c - 1);
        }
    layout->addLayout(grid);
    Box = new QFrame(this);
    Box->setObjectName(QStringLiteral("Box"));
    Box->setStyleSheet(QStringLiteral("QFrame#Box{border:2px solid red;background:transparent}"));
    // The frame lies on top of the chosen day's button; without this attribute it would take the
    // clicks meant for that button.
    Box->setAttribute(Qt::WA_TransparentForMouseEvents);

    rgType = new QGroupBox(arabic ? QStringLiteral(" نوع التقويم ") : QStringLiteral(" Calendar type "), this);
    auto *types = new QHBoxLayout(rgType);
    rbGregorian = new QRadioButton(arabic ? QStringLiteral("ميلادي") : QStringLiteral("Gregorian"), rgType);
    rbHijri = new QRadioButton(arabic ? QStringLiteral("هجري") : QStringLiteral("Hijri"), rgType);
    rbGregorian->setObjectName(QStringLiteral("rbGregorian"));
    rbHijri->setObjectName(QStringLiteral("rbHijri"));
    types->addWidget(rbGregorian);
    types->addWidget(rbHijri);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(rgType, 1);
    btnOk = new QPushButton(arabic ? QStringLiteral("موافق") : QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(arabic ? QStringLiteral("إهمال") : QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    layout->addLayout(bottom);

    connect(udYearUp, &QToolButton::clicked, this, [this] { yearStep(1); });
    connect(udYearDown, &QToolButton::clicked, this, [this] { yearStep(-1); });
    connect(udMonthUp, &QToolButton::clicked, this, [this] { monthStep(1); });
    connect(udMonthDown, &QToolButton::clicked, this, [this] { monthStep(-1); });
    // The two radio buttons exclude each other, so the state of this one tells the calendar type.
    // toggled also fires on setChecked(), and m_updating keeps such changes made by the code from
    // converting the date again.
    connect(rbHijri, &QRadioButton::toggled, this, [this](bool on) {
        if (!m_updating)
            setCalendarHijri(on);
    });
    // textEdited fires only for the user's edits, so the setText() calls in showFields() and in
    // the handlers do not start them again.
    connect(edtDay, &QLineEdit::textEdited, this, [this] { dayTyped(); });
    connect(edtMonth, &QLineEdit::textEdited, this, [this] { monthTyped(); });
    connect(edtYear, &QLineEdit::textEdited, this, [this] { yearTyped(); });
    connect(btnOk, &QPushButton::clicked, this, &TTFormCalendar::okClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Brings the controls in line with CurDate and CalendarHijri. Both must be set before, and CurDate
// must be a date of the calendar that CalendarHijri names.
void TTFormCalendar::FxBeforeOpen()
{
    m_updating = true;
    (CalendarHijri ? rbHijri : rbGregorian)->setChecked(true);
    m_updating = false;
    showFields();
    DrawCalendar();
}

void TTFormCalendar::showFields()
{
    // CurY, CurM and CurD are refreshed from CurDate here; dayClick(), yearTyped() and placeBox()
    // work with these parts.
    DateDecode(CurDate, CurY, CurM, CurD);
    edtDay->setText(QString::number(CurD));
    edtMonth->setText(QString::number(CurM));
    edtYear->setText(QString::number(CurY));
    lblDate->setText(DateToString(CurDate));
}

// Weekdays are worked out on a Gregorian QDate, so the first day of a Hijri month is converted
// before its column is looked up.
int TTFormCalendar::firstDayColumn() const
{
    int y = 0, m = 0, d = 0;
    DateDecode(CurDate, y, m, d);
    int first = DateEncode(y, m, 1);
    if (CalendarHijri)
        first = ConvertDate(first);
    const QDate g = intToQDate(first);
    // Qt counts Monday as 1, so Saturday (6) gives column 1, Sunday (7) column 2 and Friday (5)
    // column 7. A date that cannot be converted starts the month in column 1.
    return g.isValid() ? columnOf(g) : 1;
}

void TTFormCalendar::DrawCalendar()
{
    int y = 0, m = 0, d = 0;
    DateDecode(CurDate, y, m, d);
    const int days = CalendarHijri ? GetDaysInMonth(CurDate) : QDate(y, m, 1).daysInMonth();
    const int start = firstDayColumn() - 1;
    for (int i = 0; i < 42; ++i) {
        QPushButton *b = m_days[i];
        // For a month starting on Monday (column 3) start is 2: cells 0 and 1 give -1 and 0 and
        // stay blank, and cell 2 shows day 1.
        const int day = i - start + 1;
        const bool inMonth = day >= 1 && day <= days;
        b->setText(inMonth ? QString::number(day) : QString());
        b->setEnabled(inMonth);
        b->setFlat(!inMonth);
    }
    placeBox();
}

// Finds the button by its caption, skipping the disabled blank cells, and frames it with one pixel
// to spare on each side. If CurD is not a day of the month shown, the frame is hidden.
void TTFormCalendar::placeBox()
{
    for (QPushButton *b : std::as_const(m_days))
        if (b->isEnabled() && b->text().toInt() == CurD) {
            Box->setGeometry(b->geometry().adjusted(-1, -1, 1, 1));
            Box->raise();
            Box->show();
            return;
        }
    Box->hide();
}

void TTFormCalendar::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The frame is not part of the layout, so it has to follow the buttons by hand whenever they
    // move.
    placeBox();
}

void TTFormCalendar::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The layout has given the buttons their places by the time the dialog is shown; a frame
    // placed earlier may sit on old geometry.
    placeBox();
}

void TTFormCalendar::dayClick(int day)
{
    if (day <= 0)
        return;
    CurDate = DateEncode(CurY, CurM, day);
    showFields();
    DrawCalendar();
    // Day buttons are auto-default in a dialog, so with the focus left on one, Enter would press
    // it again instead of Ok.
    lblDate->setFocus();
}

void TTFormCalendar::yearStep(int step)
{
    CurDate = YearsInc(CurDate, step);
    // Must come before DrawCalendar(), whose placeBox() looks for the CurD that showFields()
    // refreshes.
    showFields();
    DrawCalendar();
}

void TTFormCalendar::monthStep(int step)
{
    CurDate = MonthsInc(CurDate, step);
    showFields();
    DrawCalendar();
}

void TTFormCalendar::setCalendarHijri(bool hijri)
{
    if (hijri != CalendarHijri) {
        // ConvertDate() turns the date into the other calendar, so it may run only when the type
        // really changes. The date and the flag have to change together before DrawCalendar(),
        // which reads CurDate according to CalendarHijri.
        CurDate = ConvertDate(CurDate);
        showFields();
        CalendarHijri = hijri;
    }
    m_updating = true;
    (CalendarHijri ? rbHijri : rbGregorian)->setChecked(true);
    m_updating = false;
    lblDate->setText(DateToString(CurDate));
    DrawCalendar();
}

bool TTFormCalendar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (auto *b = qobject_cast<QPushButton *>(watched); b && m_days.contains(b) && b->isEnabled()) {
            // Has to run before okClick(), which takes the date from the edit fields that
            // dayClick() fills.
            dayClick(b->text().toInt());
            okClick();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && (watched == edtDay || watched == edtMonth || watched == edtYear)) {
        auto *k = static_cast<QKeyEvent *>(event);
        if (k->key() == Qt::Key_Backspace)
            return true;
        const QString t = k->text();
        // Only printable characters other than 0 to 9 are stopped; keys without printable text,
        // such as Tab, Enter and the arrows, go on to the field.
        if (!t.isEmpty() && t.at(0).isPrint() && !(t.size() == 1 && t.at(0) >= u'0' && t.at(0) <= u'9'))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Waits for two digits: "5" does nothing yet, "05" moves on to the month, and "00" or "45" becomes
// 1. The day is not applied to CurDate here; okClick() reads it from the field.
void TTFormCalendar::dayTyped()
{
    if (edtDay->text().size() < 2)
        return;
    const int v = edtDay->text().toInt();
    if (v >= 32 || v == 0)
        edtDay->setText(QStringLiteral("1"));
    else
        edtMonth->setFocus();
}

void TTFormCalendar::monthTyped()
{
    if (edtMonth->text().size() < 2)
        return;
    const int v = edtMonth->text().toInt();
    // A month such as 13 or 00 goes back to the last applied one and the focus stays; a valid one
    // moves on to the year.
    if (v > 12 || v == 0)
        edtMonth->setText(QString::number(CurM));
    else
        edtYear->setFocus();
}

void TTFormCalendar::yearTyped()
{
    if (edtYear->text().size() < 4)
        return;
    const int v = edtYear->text().toInt();
    // Both limits are inclusive and depend on the calendar: 2049 is accepted as a Gregorian year,
    // 2050 is replaced by the current CurY.
    const bool bad = CalendarHijri ? (v < 1334 || v > 1482) : (v < 1911 || v > 2049);
    if (bad)
        edtYear->setText(QString::number(CurY));
    CurY = edtYear->text().toInt();
    // The year takes effect at once, with the last applied month and day; a newly typed month or
    // day waits for okClick().
    CurDate = DateEncode(CurY, CurM, CurD);
    lblDate->setText(DateToString(CurDate));
    DrawCalendar();
}

// Reads the three fields again, because a typed day or month has not reached CurDate yet, and
// brings them into range before encoding.
void TTFormCalendar::okClick()
{
    CurD = edtDay->text().toInt();
    CurM = edtMonth->text().toInt();
    CurY = edtYear->text().toInt();
    if (CurM < 1 || CurM > 12)
        CurM = 1;
    // A day past the month's end (31 in a 30-day month) would make a date that does not exist.
    const int last = GetDaysInMonth(DateEncode(CurY, CurM, 1));
    // Day 31 typed for a 30-day month becomes 30, and an empty field, read as 0, becomes 1. If no
    // month length is known (last is 0), the upper limit is not applied.
    if (CurD < 1)
        CurD = 1;
    else if (last > 0 && CurD > last)
        CurD = last;
    // Set before accept(), so that whatever reacts to the dialog's closing finds the final date.
    CurDate = DateEncode(CurY, CurM, CurD);
    accept();
}
