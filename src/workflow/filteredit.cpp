// The condition window and the state-property window of the workflow designer.
#include "workflow/filteredit.h"

#include "workflow/editbuttons.h"

#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "client/listhelpers.h"
#include "core/errors.h"
#include "core/language.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "data/field.h"
#include "ui/dbaware/tx11dbcontrols.h"
#include "ui/grids/tx11dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/modal.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {

// Each provider key appears in three places that must agree: SetTable binds a dataset under it,
// AfterPost_ receives it after a post or delete, and closeProviderDataSets uses it when the window
// is destroyed. The custom-field keys are only bound and closed, as nothing here posts to those
// datasets.
const QString kHeadProvider = QStringLiteral("Filter_Edit");
const QString kFieldsProvider = QStringLiteral("Filter_EditProperty");
const QString kRowsProvider = QStringLiteral("Filter_EditProp");
// The state window reads the same CustomFields table as the condition window but under its own
// key, so closing one window's providers does not name the other's.
const QString kStateFieldsProvider = QStringLiteral("State_Property_EditProperty");
const QString kStateRowsProvider = QStringLiteral("State_Property_EditProp2");

// Both Confirm methods raise this text, the one of the state-property window included, so a change
// of wording shows in both.
QString emptyFilterText()
{
    return BiMsg(QStringLiteral("لا يوجد بيانات "), QStringLiteral("Filter is empty"));
}

// The custom field a row names, picked and shown by its name.
void addPropertyLookup(DataSet *rows, DataSet *fields)
{
    // Property is a calculated text field, not a column the query returns. A row with Property_ID
    // 7 shows the Field_name of the CustomFields row whose Field_id is 7. Both OpenDBs methods
    // therefore bind the custom fields before the rows.
    rows->addLookupField(QStringLiteral("Property"), FieldType::String, 255, fields, QStringLiteral("Property_ID"),
                         QStringLiteral("Field_id"), QStringLiteral("Field_name"));
}

} // namespace

// ---------------------------------------------------------------- condition window

TFilterEdit::TFilterEdit(int id, QWidget *parent)
    : QDialog(parent), m_filterId(id)
{
    setObjectName(QStringLiteral("FilterEdit"));
    auto *layout = dialogFrame(this, QStringLiteral("تعريف الشرط"), QStringLiteral("Define Filter"), FrameMargins::Narrow);
    layout->addWidget(new QLabel(BiStr(QStringLiteral("حدد الشرط حتى يتم الانتقال"),
                                       QStringLiteral("Spcify condition in order to transition proceed ")),
                                 this));

    // The datasets are only created and wired here; no table is bound until OpenDBs runs, so a
    // caller must call that before showing the window.
    DBHead = new DataSet(this);
    DSHead = new DataSource(DBHead, this);
    DBFields = new DataSet(this);
    DBRows = new DataSet(this);
    DSRows = new DataSource(DBRows, this);
    addPropertyLookup(DBRows, DBFields);

    auto *form = new QFormLayout;
    edtCode = new Tx11dbEdit(this);
    edtCode->setObjectName(QStringLiteral("edtCode"));
    edtCode->setDataSource(DSHead);
    edtCode->setDataField(QStringLiteral("Filter_ID"));
    // The user never types the id: it comes from the stored row or, for a new header, from
    // onNewRecord below.
    edtCode->setReadOnly(true);
    edtName = new Tx11dbEdit(this);
    edtName->setObjectName(QStringLiteral("edtName"));
    edtName->setDataSource(DSHead);
    edtName->setDataField(QStringLiteral("Filter_Name"));
    form->addRow(new QLabel(BiStr(QStringLiteral("الرمز"), QStringLiteral("Code")), this), edtCode);
    form->addRow(new QLabel(BiStr(QStringLiteral("الاسم"), QStringLiteral("Name")), this), edtName);
    layout->addLayout(form);

    auto *page = new QGroupBox(BiStr(QStringLiteral("الخصائص"), QStringLiteral("Properties ")), this);
    auto *pageLayout = new QVBoxLayout(page);
    G = new Tx11dbGrid(page);
    G->setObjectName(QStringLiteral("G"));
    addFieldColumn(G, QStringLiteral("Property"), QStringLiteral("الخاصية"), QStringLiteral("Property "), 200);
    addFieldColumn(G, QStringLiteral("Filter_Operator"), QStringLiteral("المعامل"), QStringLiteral("Operator"), 80)
        ->setPickList({QStringLiteral("="), QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("<="),
                       QStringLiteral(">=")});
    addFieldColumn(G, QStringLiteral("Filter_Value"), QStringLiteral("القيمة"), QStringLiteral("Value "), 160);
    G->setDataSource(DSRows);
    pageLayout->addWidget(G, 1);
    auto *rowBar = new QHBoxLayout;
    // No shortcuts for the row buttons: the header buttons further down take F12, Ctrl+Delete, F4
    // and Ctrl+F12, and in Qt the same key on two buttons of one window is ambiguous.
    rowButtons = addRowButtons(page, rowBar, QStringLiteral("btnRow"), false);
    rowBar->addStretch(1);
    pageLayout->addLayout(rowBar);
    layout->addWidget(page, 1);

    BottomBar = new QWidget(this);
    auto *bottom = new QHBoxLayout(BottomBar);
    bottom->setContentsMargins(0, 0, 0, 0);
    headButtons = addRowButtons(BottomBar, bottom, QStringLiteral("btnHead"), true);
    auto *okRow = new QVBoxLayout;
    okRow->setContentsMargins(0, 0, 0, 0);
    bottom->addLayout(okRow, 1);
    addOkCancel(this, okRow, &btnOk, &btnCancel);
    layout->addWidget(BottomBar);
    // OK and Cancel sit in this bar beside the header buttons, so hiding it leaves a user without
    // the right only the ways of closing that do not accept, and Filter_Edits then answers false.
    BottomBar->setVisible(secUser.secFolder.CanAssign);

    // Post and delete share one handler, so a removed header goes through the same AfterPost_ step
    // as a saved one.
    DBHead->afterPost = DBHead->afterDelete = [](DataSet &d) { AfterPost_(d, kHeadProvider); };
    DBRows->afterPost = DBRows->afterDelete = [](DataSet &d) { AfterPost_(d, kRowsProvider); };
    // A condition's id is reserved by the server when its header is made.
    DBHead->onNewRecord = [](DataSet &d) {
        d.fieldByName(u"Filter_ID")->setValue(Get_Next_ID_S(QStringLiteral("Filter_condition"), QStringLiteral("Filter_ID")));
    };
    // This hook runs before the row changes state, and thus before onNewRecord below asks for
    // filterId(). An exception from ensureHeader keeps the row from being edited or inserted.
    DBRows->beforeEdit = DBRows->beforeInsert = [this](DataSet &) { ensureHeader(); };
    DBRows->onNewRecord = [this](DataSet &d) { d.fieldByName(u"Filter_ID")->setValue(filterId()); };

    wireRowButtons(this, headButtons, DBHead, [this] { DBHead->append(); });
    wireRowButtons(this, rowButtons, DBRows, [this] { DBRows->append(); });
    // Confirm reports a refusal by throwing; the guard catches it here, since an exception must
    // not leave a Qt slot, and the dialog stays open because accept() was not reached.
    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { Confirm(); }); });
    resize(560, 461);
}

TFilterEdit::~TFilterEdit()
{
    // Closing belongs in the destructor's body: the datasets are children of the dialog and are
    // still alive here, but QObject's destructor deletes them afterwards. The rows go first and
    // the header they belong to last.
    closeProviderDataSets({{DBRows, kRowsProvider}, {DBFields, kFieldsProvider}, {DBHead, kHeadProvider}});
}

// Reads the id from the header row rather than from m_filterId, which stays at the value given to
// the constructor. A header still being inserted counts as a row; without one the answer is 0.
int TFilterEdit::filterId() const
{
    return hasCurrentRow(*DBHead) ? DBHead->fieldByName(u"Filter_ID")->asInteger() : 0;
}

// The header must be bound before the rows, because bindRows takes its id from the header's
// current row. Opened with 12, both queries ask for Filter_ID 12; opened with 0 and no such
// header, the rows query asks for 0 until ensureHeader binds it again.
void TFilterEdit::OpenDBs()
{
    setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    SetTable(*DBHead, kHeadProvider, QStringLiteral("select * from Filter_condition  where Filter_ID= %1").arg(m_filterId),
             QString(), true);
    SetTable(*DBFields, kFieldsProvider, QStringLiteral("select * from CustomFields"), QString(), true);
    bindRows();
}

void TFilterEdit::bindRows()
{
    SetTable(*DBRows, kRowsProvider,
             QStringLiteral("select * from Filter_condition_Properties  where Filter_ID= %1").arg(filterId()), QString(),
             true);
}

void TFilterEdit::ensureHeader()
{
    if (m_ensuring || !DBHead->active())
        return;
    // Appending, posting and rebinding below can fire dataset events; the flag makes a nested call
    // return at once instead of starting a second header.
    m_ensuring = true;
    // The guard clears the flag on every way out, the EAbort below and a throwing post included;
    // otherwise later calls would return early and rows would go in without a stored header.
    const auto done = qScopeGuard([this] { m_ensuring = false; });
    // A header that is being inserted is not missing, even though the dataset may still count as
    // empty; without the second test a second header would be appended over it.
    const bool missing = DBHead->isEmpty() && !isEditing(*DBHead);
    if (missing)
        DBHead->append();
    // Covers both cases: the header just appended and one the user left half edited.
    if (isEditing(*DBHead)) {
        DBHead->post();
        // A refused header (already reported) leaves nothing to hang the row on.
        if (DBHead->isEmpty())
            throw EAbort();
    }
    // If the window opened with id 0 and the server gave the new header 35, the rows are still
    // bound to 0 and must be read again for 35. The rebind is limited to an empty list in Browse
    // state, so it cannot discard a row being typed.
    if (missing && DBRows->active() && DBRows->isEmpty() && DBRows->state() == DataSetState::Browse)
        bindRows(); // the rows now follow the stored header
}

void TFilterEdit::Confirm()
{
    // The header is posted before the rows are looked at, so a refusal that throws stops
    // everything while the row edit is still pending.
    if (isEditing(*DBHead))
        DBHead->post();
    // A first row still being typed counts as a condition, hence the isEditing test beside
    // isEmpty. RaiseError leaves the method by throwing, so nothing below runs for an empty list.
    if (!DBHead->active() || DBHead->isEmpty() || !DBRows->active() || (DBRows->isEmpty() && !isEditing(*DBRows)))
        RaiseError(emptyFilterText());
    if (isEditing(*DBRows))
        DBRows->post();
    accept();
}

bool Filter_Edits(int &Filter_ID_)
{
    // The dialog lives on the stack, so its destructor closes the providers on each return path,
    // after the id has been read.
    TFilterEdit f(Filter_ID_);
    f.OpenDBs();
    if (execModal(&f, QDialog::Rejected, QStringLiteral("Define Filter: cancelled (no display)")) != QDialog::Accepted)
        return false;
    // For a new condition this is the id the server gave the header, not the 0 passed in.
    Filter_ID_ = f.filterId();
    return true;
}

// ---------------------------------------------------------------- state-property window

TStatePropertyEdit::TStatePropertyEdit(int flowId, int stateId, QWidget *parent)
    : QDialog(parent), m_flowId(flowId), m_stateId(stateId)
{
    setObjectName(QStringLiteral("StatePropertyEdit"));
    auto *layout = dialogFrame(this, QStringLiteral("خصائص الحالة"), QStringLiteral("State properties"), FrameMargins::Narrow);
    layout->addWidget(new QLabel(BiStr(QStringLiteral("حدد الخصائص التي تحدد عند تغيير الحالة"),
                                       QStringLiteral("Specify properties that are set when state changed ")),
                                 this));
    DBFields = new DataSet(this);
    DBRows = new DataSet(this);
    DSRows = new DataSource(DBRows, this);
    addPropertyLookup(DBRows, DBFields);

    auto *page = new QGroupBox(BiStr(QStringLiteral("الخصائص"), QStringLiteral("Properties ")), this);
    auto *pageLayout = new QVBoxLayout(page);
    G = new Tx11dbGrid(page);
    G->setObjectName(QStringLiteral("G"));
    // Read-only because the number follows from the choice in the Property column, whose lookup is
    // keyed on Property_ID.
    addFieldColumn(G, QStringLiteral("Property_ID"), QStringLiteral("#"), QStringLiteral("#"), 60)->setReadOnly(true);
    addFieldColumn(G, QStringLiteral("Property"), QStringLiteral("الخاصية"), QStringLiteral("Property "), 240);
    G->setDataSource(DSRows);
    pageLayout->addWidget(G, 1);
    auto *rowBar = new QHBoxLayout;
    // This window has a single set of row buttons, so they can take the shortcuts.
    rowButtons = addRowButtons(page, rowBar, QStringLiteral("btnRow"), true);
    rowBar->addStretch(1);
    pageLayout->addLayout(rowBar);
    layout->addWidget(page, 1);

    BottomBar = new QWidget(this);
    auto *bottom = new QVBoxLayout(BottomBar);
    bottom->setContentsMargins(0, 0, 0, 0);
    addOkCancel(this, bottom, &btnOk, &btnCancel);
    layout->addWidget(BottomBar);
    BottomBar->setVisible(secUser.secFolder.CanAssign);

    DBRows->afterPost = DBRows->afterDelete = [](DataSet &d) { AfterPost_(d, kStateRowsProvider); };
    // A new row needs both ids to match the where clause in OpenDBs; without them it would not
    // come back at the next reading. They are fixed at construction, so no header has to be stored
    // first as in the condition window.
    DBRows->onNewRecord = [this](DataSet &d) {
        d.fieldByName(u"flow_ID")->setValue(m_flowId);
        d.fieldByName(u"StateID")->setValue(m_stateId);
    };
    wireRowButtons(this, rowButtons, DBRows, [this] { DBRows->append(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { Confirm(); }); });
    resize(480, 461);
}

TStatePropertyEdit::~TStatePropertyEdit()
{
    closeProviderDataSets({{DBRows, kStateRowsProvider}, {DBFields, kStateFieldsProvider}});
}

// The custom fields are bound first so that the rows' lookup finds its names. Each arg fills the
// lowest marker left: m_flowId goes to %1, then m_stateId to %2.
void TStatePropertyEdit::OpenDBs()
{
    SetformTheme(this);
    setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    SetTable(*DBFields, kStateFieldsProvider, QStringLiteral("select * from CustomFields"), QString(), true);
    SetTable(*DBRows, kStateRowsProvider,
             QStringLiteral("select * from workflowStates_Properties  where (flow_ID= %1) and (StateID=%2)")
                 .arg(m_flowId)
                 .arg(m_stateId),
             QString(), true);
}

// Same rule as in the condition window without the header step: a row still being typed counts, an
// empty list is refused, and accept() follows only when the post did not throw.
void TStatePropertyEdit::Confirm()
{
    if (!DBRows->active() || (DBRows->isEmpty() && !isEditing(*DBRows)))
        RaiseError(emptyFilterText());
    if (isEditing(*DBRows))
        DBRows->post();
    accept();
}

// Nothing is handed back besides the answer, since the caller already holds both ids.
bool State_PropertyEdits(int flowId, int stateId)
{
    TStatePropertyEdit f(flowId, stateId);
    f.OpenDBs();
    return execModal(&f, QDialog::Rejected, QStringLiteral("State properties: cancelled (no display)")) ==
           QDialog::Accepted;
}
