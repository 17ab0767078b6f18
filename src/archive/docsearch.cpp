// The document search panel, window and picker.
#include "archive/docsearch.h"

#include "archive/dochistory.h"
#include "archive/docpreview.h"
#include "archive/docproperties.h"
#include "archive/pickers.h"
#include "archive/searchpanel.h"
#include "client/clientmainform.h"
#include "client/datamodule.h"
#include "client/docchanges.h"
#include "client/screenwindow.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "core/dates.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "data/field.h"
#include "ui/grids/tx11dbgrid.h"
#include "ui/screencommands.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/modal.h"
#include "ui/msgdialogs.h"
#include "ui/tx11buttons.h"
#include "ui/tx11edits.h"
#include "ui/tx11form.h"
#include "ui/dateboxes.h"
#include "ui/tx11panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Searches archived documents through one panel that serves two hosts: a search window that stays
// open, and a modal picker that returns one document id. A search gathers the editors into
// criteria, turns them into WHERE text and opens the result in DB, which the grid shows; the
// history, properties and preview commands then act on DB's current row. The panel's constructor
// does not know its host, so the host must call IntializeFrame before showing it. Errors raised by
// the commands are caught at the button connections.
const QString kProvider = QStringLiteral("Doc_Search");
const QString kSearchName = QStringLiteral("DocSearch");

// The result is for reading only, so editing is turned off for the column; a is the Arabic caption
// and e the English one.
void addColumn(Tx60DBGrid *grid, const QString &field, const QString &a, const QString &e, int width)
{
    addFieldColumn(grid, field, a, e, width)->setReadOnly(true);
}

// Shared by the three row commands, so a locked document is refused with the same words in each.
QString lockedMessage()
{
    return BiStr(QStringLiteral("هذا المستند مغلق"), QStringLiteral("This document is locked"));
}

// The button has no caption: hint is its only text, and the icon comes from the desktop theme, so
// it stays blank where the theme lacks that name.
QToolButton *iconButton(const QString &icon, const QString &hint, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setIcon(QIcon::fromTheme(icon));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

} // namespace

// Builds the widgets and connections for both hosts; no search runs here. What differs between
// window and picker is left to IntializeFrame.
TDocSearchFrame::TDocSearchFrame(QWidget *parent) : SearchPanel(parent)
{
    setObjectName(QStringLiteral("DocSearchFrame"));
    auto *pages = new QTabWidget(this);
    auto *page = new QWidget(pages);
    pages->addTab(page, BiStr(QStringLiteral("بيانات البحث"), QStringLiteral("Search data")));
    auto *g = new QGridLayout(page);
    // The dates count only when checked: their editors follow the check boxes.
    const int row = addCriteriaRows(
        g, page,
        {QStringLiteral("اسم المستند"), QStringLiteral("Document Name"),
         [](QWidget *p, const QString &) { return new QPushButton(QStringLiteral("..."), p); },
         [](QWidget *p) {
             // toggled fires only when a check box changes, so the editor has to start disabled to
             // agree with a box that starts unchecked.
             QDateEdit *d = newDateBox(p);
             d->setEnabled(false);
             return d;
         },
         false});
    g->setColumnStretch(1, 1);
    g->setRowStretch(row, 1);

    DB = new DataSet(this);
    DB->setReadOnly(true);
    DB->addCalculatedField(QStringLiteral("DocStatus"), FieldType::String, 30);
    DB->addCalculatedField(QStringLiteral("bLocked"), FieldType::Boolean);
    // The status date as every screen shows dates (empty for a document never checked out).
    DB->addCalculatedField(QStringLiteral("Status_dateText"), FieldType::String, 20);
    // Derives the display columns from the row's stored numbers: Status_date is a yyyymmdd number
    // and becomes date text, Status_id becomes its wording, and Locked becomes a Boolean, so 0
    // gives false and 1 gives true.
    DB->onCalcFields = [](DataSet &d) {
        d.fieldByName(u"Status_dateText")->setAsString(displayDate(d.fieldByName(u"Status_date")->asInteger()));
        const int status = d.fieldByName(u"Status_id")->asInteger();
        d.fieldByName(u"DocStatus")->setAsString(documentStatusText(status));
        d.fieldByName(u"bLocked")->setValue(d.fieldByName(u"Locked")->asInteger() != 0);
    };
    DS = new DataSource(DB, this);
    Grid = new Tx60DBGrid(this);
    addColumn(Grid, QStringLiteral("Doc_id"), QStringLiteral("رقم الملف"), QStringLiteral("Doc id"), 60);
    addColumn(Grid, QStringLiteral("Doc_name"), QStringLiteral("اسم الوثيقة"), QStringLiteral("Doc name"), 180);
    addColumn(Grid, QStringLiteral("Caption"), QStringLiteral("اسم المجلد"), QStringLiteral("Folder "), 110);
    addColumn(Grid, QStringLiteral("Doc_ver"), QStringLiteral("اصدار"), QStringLiteral("Version"), 50);
    addColumn(Grid, QStringLiteral("bLocked"), QStringLiteral("مقفل"), QStringLiteral("Locked"), 50);
    addColumn(Grid, QStringLiteral("DocStatus"), QStringLiteral("الحالة"), QStringLiteral("Status"), 80);
    // 80 is the minimum: if dateColumnWidth asks for 95 the column gets 95, if it asks for 70 it
    // stays 80.
    addColumn(Grid, QStringLiteral("Status_dateText"), QStringLiteral("تاريخ الحالة"), QStringLiteral("Status date"), qMax(80, dateColumnWidth(Grid)));
    addColumn(Grid, QStringLiteral("Class_name"), QStringLiteral("الفئة"), QStringLiteral("Class name"), 100);
    addColumn(Grid, QStringLiteral("Remarks"), QStringLiteral("ملحوظة"), QStringLiteral("Remarks"), 150);
    Grid->setDataSource(DS);

    lblCount = new QLabel(this);
    // Search() passes only the WHERE text to openResult, so the base panel must be given the
    // dataset, count label and provider name beforehand.
    setResult(DB, lblCount, kProvider);
    btnSearch = new Tx11BitBtn(QStringLiteral("ابحث"), QStringLiteral("Search"), this);
    btnClear = new Tx11BitBtn(QStringLiteral("مسح البحث"), QStringLiteral("Search Clear"), this);
    btnOk = new Tx11BitBtn(QStringLiteral("موافق"), QStringLiteral("OK"), this);
    btnCancel = new Tx11BitBtn(QStringLiteral("الغاء"), QStringLiteral("Cancel"), this);
    btnPrint = new Tx11BitBtn(QStringLiteral("طباعة"), QStringLiteral("Print"), this);
    // Hidden by default along with the report title; the search window shows both after
    // IntializeFrame, while the picker leaves them hidden.
    btnPrint->hide();
    xReportTitle = new QLineEdit(this);
    xReportTitle->setPlaceholderText(BiStr(QStringLiteral("عنوان التقرير"), QStringLiteral("Report title")));
    xReportTitle->hide();
    btnHistory = iconButton(QStringLiteral("document-open-recent"), BiStr(QStringLiteral("تاريخ الوثيقة"), QStringLiteral("Document history")), this);
    btnProperties = iconButton(QStringLiteral("document-properties"), BiStr(QStringLiteral("خصائص الوثيقة"), QStringLiteral("Document properties")), this);
    btnPreview = iconButton(QStringLiteral("document-print-preview"), BiStr(QStringLiteral("عرض الوثيقة"), QStringLiteral("Preview document")), this);

    auto *side = new QVBoxLayout;
    side->addWidget(btnSearch);
    side->addWidget(btnClear);
    auto *icons = new QHBoxLayout;
    icons->addWidget(btnHistory);
    icons->addWidget(btnProperties);
    icons->addWidget(btnPreview);
    side->addLayout(icons);
    side->addStretch(1);
    side->addWidget(xReportTitle);
    side->addWidget(btnPrint);
    side->addWidget(btnOk);
    side->addWidget(btnCancel);
    layOutPanel(pages, side, Grid);

    connect(cbLastModify, &QCheckBox::toggled, xLastModify, &QWidget::setEnabled);
    connect(cbCheckIn, &QCheckBox::toggled, xCheckindate, &QWidget::setEnabled);
    // The slots run their command inside HandleErrors because Qt does not support exceptions
    // passing out of a slot into its event loop.
    connect(btnSearch, &QPushButton::clicked, this, [this] { HandleErrors([this] { Search(); }); });
    connect(btnClear, &QPushButton::clicked, this, [this] { HandleErrors([this] { searchClear(); }); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { HandleErrors([this] { Print(); }); });
    // OK and Cancel are only passed on as signals; the host decides whether they close a window or
    // accept or reject a dialog.
    connect(btnOk, &QPushButton::clicked, this, &TDocSearchFrame::okClicked);
    connect(btnCancel, &QPushButton::clicked, this, &TDocSearchFrame::cancelClicked);
    gateScreenCommand(btnHistory, QStringLiteral("Doc_History"));
    gateScreenCommand(btnProperties, QStringLiteral("Doc_Prop"));
    gateScreenCommand(btnPreview, QStringLiteral("Doc_Preview"));
    btnHistory->setObjectName(QStringLiteral("btnHistory"));
    btnProperties->setObjectName(QStringLiteral("btnProperties"));
    btnPreview->setObjectName(QStringLiteral("btnPreview"));
    connect(btnHistory, &QToolButton::clicked, this, [this] { HandleErrors([this] { historyClick(); }); });
    connect(btnProperties, &QToolButton::clicked, this, [this] { HandleErrors([this] { propertiesClick(); }); });
    connect(btnPreview, &QToolButton::clicked, this, [this] { HandleErrors([this] { previewClick(); }); });
    // m_modal is read at the time of the click, because the mode is not yet known when this
    // connection is made. In the picker this handler does nothing.
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this] {
        if (!m_modal)
            HandleErrors([this] { previewClick(); });
    });
}

TDocSearchFrame::~TDocSearchFrame() = default;

// Adapts the panel to its host: the picker gets OK and Cancel without the row commands, the window
// gets the row commands and a single Close button. The follower is made for the window alone, and
// the null test keeps a repeated call from making a second one.
void TDocSearchFrame::IntializeFrame(bool ISModalFrom)
{
    bindResult(ISModalFrom);
    // Today is just a starting value for the editors; the dates stay out of the search until their
    // boxes are checked.
    xLastModify->setDate(QDate::currentDate());
    xCheckindate->setDate(QDate::currentDate());
    btnCancel->setVisible(ISModalFrom);
    if (ISModalFrom) {
        btnOk->SetCaptionA(QStringLiteral("موافق"));
        btnOk->SetCaptionE(QStringLiteral("OK"));
    } else {
        btnOk->SetCaptionA(QStringLiteral("إغلاق"));
        btnOk->SetCaptionE(QStringLiteral("Close"));
    }
    btnHistory->setVisible(!ISModalFrom);
    btnProperties->setVisible(!ISModalFrom);
    btnPreview->setVisible(!ISModalFrom);
    // Any changed document may now match the criteria, or match them no more.
    if (!ISModalFrom && !m_follower)
        m_follower = new DocumentListFollower(
            DB, Grid, [](const QSet<int> &) { return true; }, [this] { reopenResult(); });
}

// The session user and group are not typed criteria: docSearchWhere uses them to limit rows to
// permitted folders. User 12 in group 3 gives "SF.User_Id in (12,3)".
DocSearchCriteria TDocSearchFrame::criteria() const
{
    DocSearchCriteria c;
    putCriteria(c, &DocSearchCriteria::docName);
    c.userId = secUser.User_id;
    c.groupId = secUser.Parent_ID;
    return c;
}

void TDocSearchFrame::Search()
{
    // The old result is closed before the criteria are looked at, so a search without criteria
    // leaves no rows of an earlier one on display.
    closeResult();
    // With only the name "inv" typed, the text starts with Where ( ([Doc_Store].[Doc_name] like
    // 'inv%' ) and ends with the folder permission test.
    const QString where = docSearchWhere(criteria());
    // Empty means no criterion was given. The permission test is never sent alone, so an empty
    // panel does not list every permitted document.
    if (where.isEmpty())
        return;
    openResult(where);
    // The picker has no follower. Reached only once openResult has returned, so a failed search is
    // not marked as read.
    if (m_follower)
        m_follower->markRead();
}

void TDocSearchFrame::Print()
{
    printSearchResult(DB, QStringLiteral("Doc_Search"), xReportTitle->text(),
                      BiMsg(QStringLiteral("البحث عن وثيقة"), QStringLiteral("Document search")));
}

// Works on the current row and does nothing without one. For a locked document the error ends the
// method before the history opens.
void TDocSearchFrame::historyClick()
{
    if (!DB->active() || DB->isEmpty())
        return;
    if (DB->fieldByName(u"Locked")->asInteger() == 1)
        RaiseError(lockedMessage());
    ShowDocHistory(DB->fieldByName(u"Doc_id")->asInteger());
}

void TDocSearchFrame::propertiesClick()
{
    if (!DB->active() || DB->isEmpty())
        return;
    if (DB->fieldByName(u"Locked")->asInteger() == 1)
        RaiseError(lockedMessage());
    // findField is used because the result may come without Treatment_id; a default Currency is
    // then passed on.
    const Field *treatment = DB->findField(u"Treatment_id");
    ShowDocProperities(treatment ? treatment->asCurrency() : Currency(), DB->fieldByName(u"Doc_id")->asInteger(),
                       DB->fieldByName(u"Folder_id")->asInteger(), DB->fieldByName(u"Doc_path")->asString(),
                       DB->fieldByName(u"Doc_name")->asString());
}

// The order of the tests decides what the user sees: no row ends quietly, a missing right gives a
// message, a document not in the archive ends quietly, and only then is the lock reported.
void TDocSearchFrame::previewClick()
{
    if (!DB->active() || DB->isEmpty())
        return;
    // Tested here as well as at the button, since a double-click on the grid comes straight to
    // this method.
    if (!secUser.secDoc.CanCheck)
        RaiseError(BiStr(QStringLiteral("عفوا ليس لديك الصلاحية لتنفيذ هذه المهمة"), QStringLiteral("You have no permission to do this job")));
    // Status 0 is archived and 1 is checked out, so a row with Status_id 1 and Locked 1 returns
    // here without the locked message.
    if (DB->fieldByName(u"Status_id")->asInteger() > 0)
        return;
    if (DB->fieldByName(u"Locked")->asInteger() == 1)
        RaiseError(lockedMessage());
    PreviewDoc(DB->fieldByName(u"Folder_id")->asInteger(), DB->fieldByName(u"Doc_id")->asInteger(), DB->fieldByName(u"Doc_name")->asString());
}

// ---- the search window

TDocSearch::TDocSearch(QWidget *parent)
    : ScreenWindow(kSearchName, QStringLiteral("البحث عن وثيقة"), QStringLiteral("Document search"), parent)
{
    Frame = new TDocSearchFrame(this);
    windowLayout()->addWidget(Frame, 1);
    // Window mode: this also creates the follower that reopens the result after document changes.
    Frame->IntializeFrame(false);
    Frame->btnPrint->show();
    Frame->xReportTitle->show();
    // In this mode the OK button reads Close, and Cancel is hidden, so its signal needs no
    // connection.
    connect(Frame, &TDocSearchFrame::okClicked, this, &TDocSearch::closeWindow);
    resize(900, 620);
    Fx->Loaded();
}

// ---- the picker

TDocFind::TDocFind(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DocFind"));
    Fx = new Tx11Form(this);
    Fx->SetCapA(QStringLiteral("البحث عن وثيقة"));
    Fx->SetCapE(QStringLiteral("Document search"));
    auto *layout = new QVBoxLayout(this);
    auto *caption = new Tx11Panel(QStringLiteral("البحث عن وثيقة"), QStringLiteral("Document search"), this);
    caption->setFixedHeight(28);
    layout->addWidget(caption);
    Frame = new TDocSearchFrame(this);
    layout->addWidget(Frame, 1);
    Frame->IntializeFrame(true);
    // OK is accepted even when no row is there to choose; chosenDocId() then answers 0.
    connect(Frame, &TDocSearchFrame::okClicked, this, &QDialog::accept);
    connect(Frame, &TDocSearchFrame::cancelClicked, this, &QDialog::reject);
    resize(880, 600);
    Fx->Loaded();
}

// The grid's current row is the choice. A result that was never opened, or is empty, gives 0,
// which callers must read as no document.
int TDocFind::chosenDocId() const
{
    DataSet *db = Frame->DB;
    return db->active() && !db->isEmpty() ? db->fieldByName(u"Doc_id")->asInteger() : 0;
}

void SearchDoc()
{
    // The QPointer turns null when the window is deleted, so the next call can tell that a new one
    // is needed.
    static QPointer<TDocSearch> window;
    openScreen(window, QStringLiteral("Doc_Search"), [] { return new TDocSearch; });
}

int GetDocId()
{
    // Checked before the dialog is built, so a user without the right never sees it.
    requireScreenRight(QStringLiteral("Doc_Find"));
    TDocFind f(QApplication::activeWindow());
    // Rejected is also the answer handed in for running without a display, which makes this
    // function return 0 there.
    const int result = execModal(&f, QDialog::Rejected, QStringLiteral("Document search: cancelled (no display)"));
    // The id is read from the dialog's dataset, so this must happen while f still exists.
    return result == QDialog::Accepted ? f.chosenDocId() : 0;
}
