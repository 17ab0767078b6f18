// The calendar dialog (see calendar.h).
#include "ui/calendar.h"

#include "core/dates.h"
#include "core/language.h"
#include "ui/icons.h"
#include "ui/modal.h"
#include "ui/tx11buttons.h"
#include "ui/tx11form.h"
#include "ui/tx11label.h"
#include "ui/tx11panel.h"

#include <QApplication>
#include <QDate>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QRadioButton>
#include <QStyle>

namespace {

// Shows one month as a grid of day buttons, weekdays down and weeks across, with a red frame on
// the current day, and hands back the day picked as an int date. SelectDate sets CurDate and
// CalendarHijri, runs the dialog and converts the result to the caller's calendar. CurDate is held
// in the calendar that CalendarHijri names, so the two must change together. Day clicks, month
// steps and the calendar switch update this state first and then call showDate for the toolbar
// caption and DrawCalendar for the grid.
class RedBox : public QWidget
{
public:
    explicit RedBox(QWidget *parent) : QWidget(parent)
    {
        // The frame lies on top of a day button, so clicks have to pass through it to reach that
        // button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(27, 27);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QPen(Qt::red, 2));
        p.setBrush(Qt::NoBrush);
        // The pen is 2 pixels wide and centred on the rectangle's edge; the inset of 1 keeps the
        // whole stroke inside the widget.
        p.drawRect(QRectF(1, 1, width() - 2, height() - 2));
    }
};

// Row of a weekday, Saturday first.
int weekdayRow(const QDate &date)
{
    // Qt numbers Monday 1 to Sunday 7. Saturday gives (6 + 1) % 7 + 1 = 1, Sunday (7 + 1) % 7 + 1
    // = 2 and Friday (5 + 1) % 7 + 1 = 7.
    return (date.dayOfWeek() + 1) % 7 + 1;
}

// Makes a flat icon button for the toolbar; the caller still has to place it and connect its
// click.
Tx11SpeedButton *toolButton(QWidget *parent, const char *name, const char *icon, const QString &hint)
{
    auto *b = new Tx11SpeedButton(parent);
    b->setObjectName(QLatin1String(name));
    b->resize(32, 34);
    b->SetFlat(true);
    b->setIcon(themeIcon(QString::fromLatin1(icon)));
    b->setIconSize(QSize(16, 16));
    b->setToolTip(hint);
    return b;
}

} // namespace

TT11FormCalendar::TT11FormCalendar(QWidget *owner)
    : QDialog(owner, Qt::Tool | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("T11FormCalendar"));
    setWindowTitle(QStringLiteral("Calendar"));
    // The group box and toolbar below are placed with literal coordinates taken from this size, so
    // a change here has to be carried over to them.
    setFixedSize(225, 270);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0xFA, 0xEB));
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    static const char *namesE[] = {"Saturday", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday"};
    static const char *namesA[] = {"السبت", "الأحد", "الإثنين", "الثلاثاء", "الأربعاء", "الخميس", "الجمعة"};
    // The names start on Saturday to match weekdayRow, and use the same 24 pixel step as the day
    // buttons so that names and rows line up.
    for (int b = 1; b <= 7; ++b) {
        auto *l = new Tx11Label(QString::fromUtf8(namesA[b - 1]), QString::fromLatin1(namesE[b - 1]), this);
        l->setObjectName(QStringLiteral("LD%1").arg(b));
        l->setTransparent(true);
        l->setGeometry(4, 4 + (b - 1) * 24, 68, 25);
        m_dayNames.append(l);
    }
    // Six weeks are needed at worst: a 31-day month starting in row 7 takes 6 blank cells and 31
    // days, 37 of the 42 buttons.
    for (int a = 1; a <= 6; ++a) {
        for (int b = 1; b <= 7; ++b) {
            auto *w = new Tx11SpeedButton(this);
            w->setObjectName(QStringLiteral("W%1%2").arg(a).arg(b));
            w->setGeometry(76 + (a - 1) * 24, 4 + (b - 1) * 24, 25, 25);
            w->SetGroupIndex(1);
            w->setCursor(Qt::ArrowCursor);
            connect(w, &QAbstractButton::clicked, this, [this, w] { selectDay(w->text().toInt()); });
            // The first click of the pair has already put the day into CurDate through selectDay,
            // so accepting is enough here.
            connect(w, &SpeedButtonBase::doubleClicked, this, [this] { done(mrOk); });
            // Appended week by week, so week a, row b sits at (a - 1) * 7 + b - 1; dayButton and
            // DrawCalendar rely on this order.
            m_days.append(w);
        }
    }
    Box = new RedBox(this);
    Box->setObjectName(QStringLiteral("Box"));

    G = new QGroupBox(QStringLiteral(" Calendar type "), this);
    G->setObjectName(QStringLiteral("G"));
    G->setGeometry(4, 177, 217, 50);
    auto *gl = new QHBoxLayout(G);
    GGregorian = new QRadioButton(QStringLiteral("Gregorian"), G);
    GHijri = new QRadioButton(QStringLiteral("Hijri"), G);
    gl->addWidget(GGregorian);
    gl->addWidget(GHijri);
    // Connected to clicked, which setChecked does not emit, so the preset made in BeforeOpen does
    // not run GClick and convert the date.
    connect(GGregorian, &QRadioButton::clicked, this, &TT11FormCalendar::GClick);
    connect(GHijri, &QRadioButton::clicked, this, &TT11FormCalendar::GClick);

    Toolbar = new Tx11Panel(this);
    Toolbar->setObjectName(QStringLiteral("Toolbar"));
    Toolbar->setGeometry(0, 270 - 38, 225, 38);
    BtnOk = toolButton(Toolbar, "BtnOk", "x-office-calendar", QStringLiteral("[Enter]"));
    BtnCancel = toolButton(Toolbar, "BtnCancel", "process-stop", QStringLiteral("[Esc]"));
    BtnPrevMonth = toolButton(Toolbar, "BtnPrevMonth", "go-previous", QStringLiteral("Previous month [PgUp]"));
    BtnNextMonth = toolButton(Toolbar, "BtnNextMonth", "go-next", QStringLiteral("Next month [PgDn]"));
    BtnOk->move(2, 2);
    BtnCancel->move(36, 2);
    BtnPrevMonth->move(225 - 70, 2);
    BtnNextMonth->move(225 - 36, 2);
    connect(BtnOk, &QAbstractButton::clicked, this, [this] { done(mrOk); });
    connect(BtnCancel, &QAbstractButton::clicked, this, [this] { done(mrCancel); });
    connect(BtnPrevMonth, &QAbstractButton::clicked, this, [this] { changeMonth(-1); });
    connect(BtnNextMonth, &QAbstractButton::clicked, this, [this] { changeMonth(1); });

    Fx = new Tx11Form(this);
    Fx->SetOptions({});
    Fx->SetCapE(QStringLiteral("Calendar"));
    Fx->SetCapA(QStringLiteral(" التقويم"));
    // The first drawing waits for this hook because SelectDate sets CalendarHijri and CurDate
    // after the constructor has returned.
    Fx->BeforeOpen = [this](QWidget *, bool &) {
        (CalendarHijri ? GHijri : GGregorian)->setChecked(true);
        showDate();
        DrawCalendar();
    };
    if (::isRightToLeft()) {
        G->setTitle(QStringLiteral(" نوع التقويم "));
        GGregorian->setText(QStringLiteral("ميلادي"));
        GHijri->setText(QStringLiteral("هجري"));
        BtnNextMonth->setToolTip(QStringLiteral("الشهر التالي [PgDn]"));
        BtnPrevMonth->setToolTip(QStringLiteral("الشهر السابق [PgUp]"));
    }
    // The language (and with it the mirrored layout) is set at creation.
    Fx->Loaded();
}

void TT11FormCalendar::showDate()
{
    // The date reads the same in both languages, so one text serves as both captions.
    const QString text = DateToString(CurDate);
    Toolbar->SetCaptionA(text);
    Toolbar->SetCaptionE(text);
}

void TT11FormCalendar::DrawCalendar()
{
    int y = 0, m = 0, d = 0;
    DateDecode(CurDate, y, m, d);
    // The weekday has to come from a Gregorian QDate, so the first day of a Hijri month is
    // converted before it is looked up.
    const QDate first = CalendarHijri ? intToQDate(ConvertDate(DateEncode(y, m, 1))) : QDate(y, m, 1);
    // If the first day gives no valid date, the month is drawn from the Saturday row.
    const int startRow = first.isValid() ? weekdayRow(first) : 1;
    const int days = GetDaysInMonth(CurDate);
    for (int k = 0; k < m_days.size(); ++k) {
        Tx11SpeedButton *w = m_days[k];
        // For a month starting on Tuesday, startRow is 4: button 0 gives day -2, button 3 gives
        // day 1 and button 33 gives day 31. Values outside 1 to days become blank, disabled cells.
        const int day = k - (startRow - 1) + 1;
        const bool inMonth = day >= 1 && day <= days;
        w->setEnabled(inMonth);
        w->SetFlat(!inMonth);
        w->setText(inMonth ? QString::number(day) : QString());
    }
    // Runs after the texts are set, because the current day is found by its number; blank cells
    // cannot match.
    for (Tx11SpeedButton *w : std::as_const(m_days)) {
        if (w->text() == QString::number(d)) {
            w->SetDown(true);
            // The frame is 27 pixels wide and the button 25, so one pixel up and left centres it
            // around the button.
            Box->move(w->x() - 1, w->y() - 1);
            Box->raise();
            break;
        }
    }
}

void TT11FormCalendar::selectDay(int day)
{
    // A blank button's text converts to 0, which is not a day.
    if (day <= 0)
        return;
    int y = 0, m = 0, d = 0;
    DateDecode(CurDate, y, m, d);
    // The year and month stay those on display, in whichever calendar is shown, so no conversion
    // is needed.
    CurDate = DateEncode(y, m, day);
    showDate();
    Toolbar->setFocus();
    DrawCalendar();
}

void TT11FormCalendar::GClick()
{
    const bool hijri = GHijri->isChecked();
    // A radio button also emits clicked when it is already checked; without this test the date
    // would be converted although the calendar stayed the same.
    if (hijri == CalendarHijri)
        return;
    // Both values change before the redraw, since DrawCalendar reads CurDate by the rules of
    // CalendarHijri.
    CurDate = ConvertDate(CurDate);
    CalendarHijri = hijri;
    showDate();
    DrawCalendar();
}

void TT11FormCalendar::changeMonth(int step)
{
    CurDate = MonthsInc(CurDate, step);
    showDate();
    DrawCalendar();
}

bool SelectDate(int &pDate, bool PHijriCalendar)
{
    TT11FormCalendar form(QApplication::activeWindow());
    form.CalendarHijri = PHijriCalendar;
    // A date passed in is taken to be in the caller's calendar already; today's date is Gregorian
    // and is converted for a Hijri caller.
    form.CurDate = pDate != 0 ? pDate : (PHijriCalendar ? ConvertDate(todayInt()) : todayInt());
    const int result = execModal(&form, mrCancel,
                                 QStringLiteral("Calendar (cancelled without a display): ") + DateToString(form.CurDate));
    if (result != mrOk)
        return false;
    // The user may have switched calendars in the dialog. A Hijri caller whose user ended in
    // Gregorian gets the date converted back; on any result but mrOk, pDate keeps its old value.
    pDate = form.CalendarHijri != PHijriCalendar ? ConvertDate(form.CurDate) : form.CurDate;
    return true;
}
