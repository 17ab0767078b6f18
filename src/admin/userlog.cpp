// The user-activity log window and the date-range dialog.
#include "admin/userlog.h"

#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/logfile.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "reports/reportdata.h"
#include "reports/reportengine.h"
#include "reports/reportfiles.h"
#include "reports/reportpreview.h"
#include "ui/formroutines.h"
#include "ui/grids/tx11dbgrid.h"
#include "ui/modal.h"
#include "ui/tx11buttons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <span>

namespace {

// Shows one user's logged operations for a period in a read-only grid, prints them and clears
// them. ShowUserLog checks the right, has FxBeforeOpen bind the dataset and set both dates to
// today, and then runs the window. Search builds the condition from the user number and the date
// boxes and reopens DB, whose calculated fields turn the stored numbers into readable text.
// Clearing asks for its period in a dialog of its own and then searches again. The date boxes
// carry dates as yyyymmdd numbers, with 0 for no limit.
const QString ScreenKey = QStringLiteral("User_Log");
const QString Provider = QStringLiteral("User_log");

// Names of the bits 1, 2, 4, ... of each code column (each stored with a leading space).
const char *const SecurityNames[] = {" Add_edit_group",   " Delete_group", " Add_edit_user", " Delete_user",
                                     " Edit_permissions", " Add_edit_op",  " Delete_op",     " Log_in_user"};
const char *const FolderNames[] = {" Add_edit_Folder", " Delete_Folder", " Move_Folder", " Lock_unlock_Folder",
                                   " Assignment_Folder"};
const char *const DocNames[] = {" Add_import_Doc",         " Extract_copy_out_Doc", " Delete_Doc",
                                " Check_out_check_in_Doc", " Undo_check_out_Doc",   " Move_Doc",
                                " Edit_properties_Doc",    " Lock_unlock_Doc"};

// Finds the name of a code that is exactly one bit. The array's length comes from its type, so a
// name added to one of the lists is found without a change here. Entries must stay in bit order,
// since their position is their meaning.
template <size_t N>
QString nameOfCode(int code, const char *const (&names)[N])
{
    // For a document code of 4 the match comes at i = 2 and gives " Delete_Doc". Zero, a sum of
    // several bits or a bit past the end of the list matches nothing and gives an empty string.
    for (size_t i = 0; i < N; ++i)
        if (code == 1 << i)
            return QString::fromLatin1(names[i]);
    return QString();
}

// "##:##:##:##" of the time number, as the log shows it.
QString maskDigits(qint64 value, int width, const QList<int> &breaks, QChar separator)
{
    // The leading zeros matter, because the separators go in by position: 9051207 is first padded
    // to "09051207" and then shown as "09:05:12:07". A number with more digits than width is not
    // cut; the extra ones stay in the last group.
    const QString digits = QString::number(value).rightJustified(width, u'0');
    QString out;
    for (int i = 0; i < digits.size(); ++i) {
        // The separator goes in front of the digit at each listed position, so breaks at 2, 4 and
        // 6 divide eight digits into four pairs.
        if (breaks.contains(i))
            out += separator;
        out += digits.at(i);
    }
    return out;
}

void addColumn(Tx11dbGrid *g, const char *field, const QString &captionA, const QString &captionE, int width,
               bool visible = true)
{
    Tx11Column *c = addFieldColumn(g, QString::fromLatin1(field), captionA, captionE, width);
    c->setReadOnly(true);
    c->setVisible(visible);
}

QPushButton *dotsButton(QWidget *parent, const char *name)
{
    auto *b = new QPushButton(QStringLiteral("..."), parent);
    b->setObjectName(QLatin1String(name));
    // A push button in a dialog is auto-default unless told otherwise, and would then answer to
    // Enter.
    b->setAutoDefault(false);
    b->setFixedWidth(32);
    return b;
}

} // namespace

// The three codes are tried in the order document, folder, security, and the first one that has a
// name wins: document code 4 with folder code 2 gives " Delete_Doc". When none of them has a name
// the result is empty.
QString userLogOperationName(int opSecurity, int opFolder, int opDoc)
{
    QString name = nameOfCode(opDoc, DocNames);
    if (name.isEmpty())
        name = nameOfCode(opFolder, FolderNames);
    if (name.isEmpty())
        name = nameOfCode(opSecurity, SecurityNames);
    return name;
}

// ---------------------------------------------------------------- date box

TLogDateBox::TLogDateBox(QWidget *parent) : QLineEdit(parent)
{
    // Typing is shut out so that the text cannot drift from m_date; the date changes only through
    // setDate.
    setReadOnly(true);
    setMaximumWidth(120);
}

// Keeps the number and shows it as a date. Callers read the number back, so the display format has
// no effect on a search.
void TLogDateBox::setDate(int yyyymmdd)
{
    m_date = yyyymmdd;
    const QDate d = intToQDate(yyyymmdd);
    setText(displayDate(d));
}

void TLogDateBox::pickDate()
{
    setDate(todayInt());
    int picked = m_date;
    if (Select_Date(picked, false))
        setDate(picked);
}

// Backspace empties the whole box, even though it is read-only. The date becomes 0, which Search
// takes as no limit on that side.
void TLogDateBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace) {
        setDate(0);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------- log window

TUserLog::TUserLog(int userId, QWidget *parent) : QDialog(parent), m_userId(userId)
{
    setObjectName(QStringLiteral("UserLog"));
    auto *layout = dialogFrame(this, QStringLiteral("سجل مستخدم"), QStringLiteral("User Log"), FrameMargins::Narrow);

    auto *period = new QHBoxLayout;
    lblUserName = new QLabel(this);
    lblUserName->setObjectName(QStringLiteral("lblUserName"));
    period->addWidget(new QLabel(BiStr(QStringLiteral("اسم المستخدم :"), QStringLiteral("User Name :")), this));
    period->addWidget(lblUserName, 1);
    edtFrom = new TLogDateBox(this);
    edtFrom->setObjectName(QStringLiteral("edtFrom"));
    edtTo = new TLogDateBox(this);
    edtTo->setObjectName(QStringLiteral("edtTo"));
    btnFrom = dotsButton(this, "btnFrom");
    btnTo = dotsButton(this, "btnTo");
    btnSearch = new Tx11BitBtn(QStringLiteral("بحث"), QStringLiteral("Search"), this);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnSearch->setIcon(QIcon::fromTheme(QStringLiteral("system-search")));
    btnSearch->setToolTip(
        BiStr(QStringLiteral("بحث فى فترة زمنية محددة"), QStringLiteral("Search in specific period ")));
    period->addWidget(new QLabel(BiStr(QStringLiteral("من :"), QStringLiteral("From")), this));
    period->addWidget(edtFrom);
    period->addWidget(btnFrom);
    period->addWidget(new QLabel(BiStr(QStringLiteral("إلى"), QStringLiteral("To")), this));
    period->addWidget(edtTo);
    period->addWidget(btnTo);
    period->addWidget(btnSearch);
    layout->addLayout(period);

    DB = new DataSet(this);
    DB->setReadOnly(true);
    // The three calculated fields are not columns of the log; they are declared here, ahead of the
    // first open, so that the grid can show them. Eleven characters hold a time of eight digits
    // and three colons.
    DB->addCalculatedField(QStringLiteral("LogDate"), FieldType::String, 10);
    DB->addCalculatedField(QStringLiteral("LogTime"), FieldType::String, 11);
    DB->addCalculatedField(QStringLiteral("Operation"), FieldType::String, 40);
    // Works out the three texts for a record from its own number columns. It captures nothing from
    // the window and uses only the dataset it is handed.
    DB->onCalcFields = [](DataSet &d) {
        // The date as the boxes above show it (and every screen); the print keeps its template's.
        d.fieldByName(u"LogDate")->setValue(displayDate(d.fieldByName(u"Log_date")->asInteger()));
        d.fieldByName(u"LogTime")->setValue(maskDigits(d.fieldByName(u"Log_time")->asLargeInt(), 8, {2, 4, 6}, u':'));
        d.fieldByName(u"Operation")
            ->setValue(userLogOperationName(d.fieldByName(u"Op_security")->asInteger(),
                                            d.fieldByName(u"Op_folder")->asInteger(),
                                            d.fieldByName(u"Op_doc")->asInteger()));
    };
    DS = new DataSource(DB, this);
    Grid = new Tx11dbGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    addColumn(Grid, "User_id", QStringLiteral("#"), QStringLiteral("#"), 40, false);
    addColumn(Grid, "LogDate", QStringLiteral("التاريخ"), QStringLiteral("Date"), 90);
    addColumn(Grid, "LogTime", QStringLiteral("الوقت"), QStringLiteral("Time"), 90);
    // As wide as the longest operation's name, so none is cut.
    int operationWidth = 170;
    using Names = std::span<const char *const>;
    // The lists hold 8, 5 and 8 names, so they are arrays of different types. A span carries each
    // one's length, and one loop can measure them all.
    for (Names names : {Names(SecurityNames), Names(FolderNames), Names(DocNames)})
        for (const char *name : names)
            operationWidth = qMax(operationWidth, Grid->fontMetrics().horizontalAdvance(QLatin1String(name)) + 16);
    addColumn(Grid, "Operation", QStringLiteral("الاجراء"), QStringLiteral("Operation"), operationWidth);
    addColumn(Grid, "OP_Remarks", QStringLiteral("ملحوظة"), QStringLiteral("Remark"), 300);
    Grid->setDataSource(DS);
    layout->addWidget(Grid, 1);

    auto *buttons = new QHBoxLayout;
    btnOk = new Tx11BitBtn(QStringLiteral("موافق"), QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnClear = new Tx11BitBtn(QStringLiteral("حذف سجل مستخدم"), QStringLiteral("Clear Log"), this);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    btnPrint = new Tx11BitBtn(QStringLiteral("طباعة"), QStringLiteral("Print"), this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    // None of these buttons may take Enter by having the focus, which matters most for the one
    // that clears the log.
    for (QPushButton *b : {btnOk, btnClear, btnPrint, btnSearch})
        b->setAutoDefault(false);
    buttons->addWidget(btnClear);
    buttons->addWidget(btnPrint);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    layout->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, [this] {
        DB->close();
        accept();
    });
    connect(btnSearch, &QPushButton::clicked, this, [this] { HandleErrors([this] { Search(); }); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { HandleErrors([this] { Print(); }); });
    connect(btnClear, &QPushButton::clicked, this, [this] { HandleErrors([this] { clearLog(); }); });
    connect(btnFrom, &QPushButton::clicked, this, [this] { HandleErrors([this] { edtFrom->pickDate(); }); });
    connect(btnTo, &QPushButton::clicked, this, [this] { HandleErrors([this] { edtTo->pickDate(); }); });
    resize(760, 460);
}

TUserLog::~TUserLog()
{
    DB->onCalcFields = nullptr;
    DB->close();
}

// Plain Escape closes the dataset before the window, as the OK button does. Escape with a modifier
// goes on to QDialog like any other key.
void TUserLog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        DB->close();
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Must run once before the window is shown. The server and the provider are set before Search,
// because Search opens DB through them. With both boxes at today, the first list holds that day's
// entries.
void TUserLog::FxBeforeOpen()
{
    DB->setRemoteServer(&DM->TdocAdmin);
    DB->setProviderName(Provider);
    edtFrom->setDate(todayInt());
    edtTo->setDate(todayInt());
    Search();
}

void TUserLog::Search()
{
    // DB is closed before the condition changes, so that the open further down fetches the rows
    // anew.
    DB->close();
    // For user 7 and January 2024 the condition becomes User_id =7, Log_Date >=20240101 and
    // Log_Date <=20240131, both ends included. Since yyyymmdd numbers sort like the dates they
    // stand for, comparing them as numbers is enough. A box at 0 adds no condition, and with both
    // at 0 the user's whole log is listed.
    QString criteria = QStringLiteral("Where ([secLog].[User_id] =%1)").arg(m_userId);
    if (edtFrom->date() > 0)
        criteria += QStringLiteral(" and ([secLog].[Log_Date] >=%1)").arg(edtFrom->date());
    if (edtTo->date() > 0)
        criteria += QStringLiteral(" and ([secLog].[Log_Date] <=%1)").arg(edtTo->date());
    criteria += QStringLiteral(" order by [secLog].[Log_date], [secLog].[Log_time]");
    // The condition has to reach the provider before DB is opened. If it is refused, the error
    // leaves DB closed and the old rows are not shown under the new dates.
    if (!docAdmin->SetProviderParams(Provider, criteria))
        RaiseError(docAdmin->ErrorMessage());
    DB->open();
    // Read again on each search. A user who is not found gives an invalid value, which turns into
    // an empty label.
    const QVariant name = DLookup_S(QStringLiteral("secUsers"), QStringLiteral("User_name"),
                                    QStringLiteral("User_id=%1").arg(m_userId));
    lblUserName->setText(name.toString());
}

void TUserLog::Print()
{
    // The template is loaded before painting is switched off, so the early return has nothing to
    // restore.
    Report rep;
    if (!loadReportTemplate(rep, QStringLiteral("UserLog"))) {
        ShowError(rep.errorText());
        return;
    }
    // The grid shows the same dataset the report reads, so its painting is held back until the
    // rows have been taken over.
    Grid->setUpdatesEnabled(false);
    try {
        // The report gets the rows DB holds now, which are those of the last search. Dates changed
        // in the boxes since then have no effect on it.
        rep.setTable(QStringLiteral("db"), ReportTable::fromDataSet(*DB));
        m_preview = showReport(rep);
    } catch (const std::exception &e) {
        // A failing report must not leave the list frozen; the reason goes to the log.
        LogAdd(QStringLiteral("User log report: ") + errorMessage(e));
    }
    Grid->setUpdatesEnabled(true);
}

// Deletes this user's entries for the period confirmed in the range dialog. Cancelling there
// leaves the log as it is, and a refusal by the server raises its message before the list is read
// again.
void TUserLog::clearLog()
{
    int from = edtFrom->date(), to = edtTo->date();
    if (!GetDateRange(from, to))
        return;
    if (!docSec->CLearUserLog(m_userId, from, to))
        RaiseError(docSec->ErrorMessage());
    // The list is read again for the dates in this window's own boxes, which may differ from the
    // period just cleared.
    Search();
}

// The right is checked before the window is built. The first search comes before the window is
// run, so an error there leaves the function without showing an empty log.
void ShowUserLog(int pUser_ID)
{
    requireScreenRight(ScreenKey);
    TUserLog f(pUser_ID);
    f.FxBeforeOpen();
    execModal(&f, QDialog::Rejected, QStringLiteral("User log: closed (no display)"));
}

// ---------------------------------------------------------------- range dialog

TAskForRangeF::TAskForRangeF(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AskForRangeF"));
    auto *layout = dialogFrame(this, QStringLiteral("الفترة"), QStringLiteral("Date range"), FrameMargins::Narrow);
    auto *row = new QHBoxLayout;
    edtStart = new TLogDateBox(this);
    edtStart->setObjectName(QStringLiteral("edtStart"));
    edtEnd = new TLogDateBox(this);
    edtEnd->setObjectName(QStringLiteral("edtEnd"));
    btnStart = dotsButton(this, "btnStart");
    btnEnd = dotsButton(this, "btnEnd");
    row->addWidget(new QLabel(BiStr(QStringLiteral("من :"), QStringLiteral("From")), this));
    row->addWidget(edtStart);
    row->addWidget(btnStart);
    row->addWidget(new QLabel(BiStr(QStringLiteral("إلى"), QStringLiteral("To")), this));
    row->addWidget(edtEnd);
    row->addWidget(btnEnd);
    layout->addLayout(row);
    addOkCancel(this, layout, &btnOk, &btnCancel);
    btnCancel->setText(BiStr(QStringLiteral("إلغاء"), QStringLiteral("Cancel")));
    // Both ends start at today, so pressing OK at once means today alone. Backspace in a box makes
    // that end 0.
    edtStart->setDate(todayInt());
    edtEnd->setDate(todayInt());
    // The picker starts from the date in the box, and cancelling it leaves the box untouched. The
    // handlers below copy this function, as the local one is gone when the constructor returns.
    const auto pick = [](TLogDateBox *box) {
        int d = box->date();
        if (Select_Date(d, false))
            box->setDate(d);
    };
    connect(btnStart, &QPushButton::clicked, this, [this, pick] { HandleErrors([&] { pick(edtStart); }); });
    connect(btnEnd, &QPushButton::clicked, this, [this, pick] { HandleErrors([&] { pick(edtEnd); }); });
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

// Both arguments are written only after OK; on cancel, or without a display, they keep the
// caller's values and the result is false. The order of the two dates is not checked, so a start
// after the end is passed on as chosen.
bool GetDateRange(int &pStartDate, int &pEndDate)
{
    TAskForRangeF f;
    if (execModal(&f, QDialog::Rejected, QStringLiteral("Date range: cancelled (no display)")) != QDialog::Accepted)
        return false;
    pStartDate = f.edtStart->date();
    pEndDate = f.edtEnd->date();
    return true;
}
