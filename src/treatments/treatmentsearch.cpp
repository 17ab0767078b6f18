// The treatment search panel, window and picker.
#include "treatments/treatmentsearch.h"

#include "archive/pickers.h"
#include "archive/searchpanel.h"
#include "client/clientmainform.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "client/listhelpers.h"
#include "client/notifications.h"
#include "client/screenwindow.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "data/field.h"
#include "treatments/treatmentlate.h"
#include "treatments/treatmentprocs.h"
#include "treatments/treatmentrelation.h"
#include "ui/formroutines.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/lookupcombo.h"
#include "ui/modal.h"
#include "ui/dateboxes.h"
#include "ui/tx11form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Builds the treatment search: one panel with criteria and a result grid, placed either in a
// screen window or in a modal picker. ShowTreatment_Search creates the panel inside a host widget,
// and IntializeFrame must then run to bind the result, fill the lists and set the buttons for the
// mode. A search gathers the widgets into a TreatmentSearchCriteria, turns it into WHERE text and
// opens the result with it; editing, history and the picker's answer work on the current row of
// searchDb. The free helper functions take their widgets and datasets as parameters and so aren't
// tied to the panel.
const QString kProvider = QStringLiteral("Treatment_Searchdb");
const QString kWindowName = QStringLiteral("Treatmentsearch");

QString lockedMessage()
{
    return BiStr(QStringLiteral("هذه المعاملة مغلقة"), QStringLiteral("This treatment is locked"));
}

} // namespace

QDateEdit *newCriteriaDateEdit(QWidget *parent)
{
    QDateEdit *d = newDateBox(parent);
    // Stored dates may be Hijri (years 1300-1499): the picker reaches them as typed numbers.
    d->setMinimumDate(QDate(1300, 1, 1));
    return d;
}

// Only declares the field; showStatusDateText has to fill it from the dataset's onCalcFields, or
// the column stays blank.
void addStatusDateText(DataSet &results)
{
    results.addCalculatedField(QStringLiteral("Status_dateText"), FieldType::String, 20);
}

// Writes into the record being calculated, so it belongs inside an onCalcFields handler.
void showStatusDateText(DataSet &results)
{
    results.fieldByName(u"Status_dateText")->setAsString(displayDate(results.fieldByName(u"Status_date")->asInteger()));
}

// Puts the caller's columns first and the shared ones after them. The shared part shows
// Status_dateText, not the raw Status_date, so the dataset behind the grid needs addStatusDateText
// as well.
void addTreatmentResultColumns(Tx60DBGrid *grid, std::span<const FieldColumnSpec> own)
{
    static const FieldColumnSpec tail[] = {
        {"Status_dateText", "تاريخ الحالة", "Status date", 80},
        {"Class_name", "اسم الفئة", "Class name", 90},
        {"Init_EntityName", "جهة المصدر", "Init Entity", 90},
        {"Receipt_EntityName", "جهة الاستلام", "Receipt Entity", 90},
        {"From_EntityName", "من جهة", "From Entity", 90},
        {"To_EntityName", "الى جهة", "To Entity", 90},
        {"DepartmentA", "القسم", "Department", 90, "DepartmentE"},
        {"Remarks", "ملحوظات", "Remarks", 150},
    };
    addReadOnlyFieldColumns(grid, own);
    addReadOnlyFieldColumns(grid, tail);
}

// Creates the three widgets and stores them in range, whose fromDate and toDate read them later.
// The check box covers grid columns 0 to checkSpan - 1 and the date boxes the next two: a
// checkSpan of 2 gives columns 0-1 and 2-3.
void addDateRangeRow(QGridLayout *g, QWidget *parent, int row, int checkSpan, TreatmentDateRange &range,
                     const QString &captionA, const QString &captionE)
{
    range.check = new QCheckBox(BiStr(captionA, captionE), parent);
    range.from = newCriteriaDateEdit(parent);
    range.to = newCriteriaDateEdit(parent);
    g->addWidget(range.check, row, 0, 1, checkSpan);
    // The range's two boxes side by side, each as wide as a date, whatever the columns' widths.
    auto *boxes = new QHBoxLayout;
    boxes->addWidget(range.from);
    boxes->addWidget(range.to);
    boxes->addStretch(1);
    g->addLayout(boxes, row, checkSpan, 1, 2);
}

// Hands the new widgets back through the reference parameters; the combo stays empty until
// fillUsersUnderMyManage loads it.
void addUsersUnderMyManageRow(QGridLayout *g, QWidget *parent, int row, int checkSpan, QCheckBox *&check,
                              Tx60LookupCombo *&combo)
{
    check = new QCheckBox(BiStr(QStringLiteral("موظفين تحت ادارتى "), QStringLiteral("Employee under my manage")), parent);
    combo = new Tx60LookupCombo(parent);
    combo->setObjectName(QStringLiteral("cmbUnderMyCntr"));
    g->addWidget(check, row, 0, 1, checkSpan);
    g->addWidget(combo, row, checkSpan, 1, 2);
}

// The text from GeUsersUnderMyManage goes straight into the IN list, and the inner join drops
// users without an employee record. The selection starts at -1, which chosenUsersUnderMyManage
// reads as no single user picked.
void fillUsersUnderMyManage(Tx60LookupCombo *combo)
{
    FillListData(
        combo,
        QStringLiteral("select secUsers.*, Employees.Name_a, Employees.Name_e  from secUsers inner  join Employees on (secUsers.Emp_ID = "
                       "Employees.Emp_ID)   where secUsers.user_ID in (")
            + GeUsersUnderMyManage(secUser.User_id) + QStringLiteral(") "),
        QStringLiteral("user_ID"), QStringLiteral("Name_a"), QStringLiteral("Name_e"), false, true,
        QStringLiteral("-1"));
    combo->SetData(QStringLiteral("-1"));
}

// Gives the user ids to search by: picking user 12 gives 12 alone, while an empty or -1 choice
// widens to the whole GeUsersUnderMyManage list.
QString chosenUsersUnderMyManage(Tx60LookupCombo *combo)
{
    const QString chosen = combo->GetData();
    return chosen.isEmpty() || chosen == QLatin1String("-1") ? GeUsersUnderMyManage(secUser.User_id) : chosen;
}

void editResultTreatment(DataSet *result)
{
    // No open result or no rows means there is no current record to act on, so the call ends
    // quietly.
    if (!result->active() || result->isEmpty())
        return;
    // Any nonzero Locked is refused, so the Locked value passed on below is 0.
    if (result->fieldByName(u"Locked")->asInteger() != 0)
        RaiseError(lockedMessage());
    callTreatmentEdits(result->fieldByName(u"Treatment_id")->asCurrency(), result->fieldByName(u"Locked")->asInteger(),
                       result->fieldByName(u"Folder_id")->asInteger());
}

void showResultTreatmentHistory(DataSet *result)
{
    if (!result->active() || result->isEmpty())
        return;
    if (result->fieldByName(u"Locked")->asInteger() == 1)
        RaiseError(lockedMessage());
    callShowTreatmentHistory(result->fieldByName(u"Treatment_id")->asCurrency());
}

// 0 stands for no date: an unchecked box switches off both ends of the range, whatever the date
// boxes show. The null test covers a range whose widgets addDateRangeRow hasn't created yet.
int TreatmentDateRange::fromDate() const
{
    return check && check->isChecked() ? QDateToInt(typedDateOf(from)) : 0;
}
int TreatmentDateRange::toDate() const
{
    return check && check->isChecked() ? QDateToInt(typedDateOf(to)) : 0;
}

// Builds widgets, dataset and connections but runs no query: the combos are empty and the grid has
// no result until IntializeFrame and then a search have run.
TTreatmentMainSearch::TTreatmentMainSearch(QWidget *parent) : SearchPanel(parent)
{
    setObjectName(QStringLiteral("TreatmentMainSearch"));
    auto *pages = new QTabWidget(this);
    auto *page = new QWidget(pages);
    pages->addTab(page, BiStr(QStringLiteral("بيانات البحث"), QStringLiteral("Search data")));
    auto *g = new QGridLayout(page);
    auto label = [&](QGridLayout *grid, QWidget *p, int r, int c, const QString &a, const QString &e) {
        grid->addWidget(new QLabel(BiStr(a, e), p), r, c);
    };
    // The base panel lays out its own criteria first and returns the grid row after them, where
    // the treatment number goes.
    int row = addCriteriaRows(g, page,
                              {QStringLiteral("المستند"), QStringLiteral("Name"),
                               [](QWidget *p, const QString &name) {
                                   return addCommandButton(p, name, QStringLiteral("..."), QStringLiteral("..."));
                               },
                               newCriteriaDateEdit, true});
    label(g, page, row, 0, QStringLiteral("رقم المعاملة :"), QStringLiteral("Treatment id :"));
    xTreatment_ID = new QLineEdit(page);
    g->addWidget(xTreatment_ID, row++, 1);
    g->setColumnStretch(1, 1);
    // row has moved past the last field by now, so this empty row takes the spare height and keeps
    // the fields together at the top.
    g->setRowStretch(row, 1);

    // The treatment's own data.
    auto *page2 = new QWidget(pages);
    pages->addTab(page2, BiStr(QStringLiteral("بيانات المعاملة"), QStringLiteral("Treatment data")));
    auto *t = new QGridLayout(page2);
    // c counts label-and-box pairs, not grid columns: c = 1 puts the label in column 2 and the
    // combo in column 3.
    auto combo = [&](int r, int c, const QString &a, const QString &e, const char *name) {
        label(t, page2, r, c * 2, a, e);
        auto *cb = new Tx60LookupCombo(page2);
        cb->setObjectName(QLatin1String(name));
        t->addWidget(cb, r, c * 2 + 1);
        return cb;
    };
    cmbDepartment = combo(0, 0, QStringLiteral("القسم"), QStringLiteral("Department"), "cmbDepartment");
    cmbTreat_type = combo(0, 1, QStringLiteral("النوع"), QStringLiteral("Type"), "cmbTreat_type");
    cmbTreat_Source_type = combo(1, 0, QStringLiteral("نوع المصدر"), QStringLiteral("Source type"),
                                 "cmbTreat_Source_type");
    cmbInit_Entity = combo(1, 1, QStringLiteral("جهة المصدر"), QStringLiteral("Init Entity"), "cmbInit_Entity");
    cmbFrom_Entity = combo(2, 0, QStringLiteral("من جهة"), QStringLiteral("From Entity"), "cmbFrom_Entity");
    cmbTreat_priority_level = combo(2, 1, QStringLiteral("الأولوية"), QStringLiteral("Priority"),
                                    "cmbTreat_priority_level");
    cmbTreat_Direction = combo(3, 0, QStringLiteral("الاتجاه"), QStringLiteral("Direction"), "cmbTreat_Direction");
    cmbTreat_File_OF_Saved = combo(3, 1, QStringLiteral("ملف الحفظ"), QStringLiteral("Save File"),
                                   "cmbTreat_File_OF_Saved");
    cmbReceipt_Entity = combo(4, 0, QStringLiteral("جهة الاستلام"), QStringLiteral("Receipt Entity"),
                              "cmbReceipt_Entity");
    cmbTo_Entity = combo(4, 1, QStringLiteral("الى جهة"), QStringLiteral("To Entity"), "cmbTo_Entity");
    ChNeedFollow = new QCheckBox(BiStr(QStringLiteral("يحتاج متابعة"), QStringLiteral("Need follow ")), page2);
    t->addWidget(ChNeedFollow, 5, 0, 1, 2);
    addDateRangeRow(t, page2, 6, 2, mustReply, QStringLiteral("تاريخ وجوب الرد"), QStringLiteral("Must Reply  Date"));
    addDateRangeRow(t, page2, 7, 2, reply, QStringLiteral("تاريخ الرد"), QStringLiteral("Reply  Date"));
    addUsersUnderMyManageRow(t, page2, 8, 2, ChUnderMyCntr, cmbUnderMyCntr);
    // Columns 1 and 3 hold the combos, so they share the spare width while the label columns keep
    // their size.
    t->setColumnStretch(1, 1);
    t->setColumnStretch(3, 1);
    t->setRowStretch(9, 1);

    searchDb = new DataSet(this);
    searchDb->setReadOnly(true);
    searchDb->addCalculatedField(QStringLiteral("bLocked"), FieldType::Boolean);
    addStatusDateText(*searchDb);
    // The integer Locked is reduced to a Boolean for the grid's column: 0 gives false, 1 or 2
    // gives true. The handler captures nothing and works through the dataset it is given.
    searchDb->onCalcFields = [](DataSet &d) {
        d.fieldByName(u"bLocked")->setValue(d.fieldByName(u"Locked")->asInteger() != 0);
        showStatusDateText(d);
    };
    DS = new DataSource(searchDb, this);
    G = new Tx60DBGrid(this);
    // The panel's own columns; the shared ones follow after them. bLocked is the calculated field
    // declared on searchDb above, not one from the provider.
    const FieldColumnSpec columns[] = {
        {"type_Name", "النوع", "Type", 80},
        {"File_OF_Saved_Name", "ملف الحفظ", "Saved File", 80},
        {"Treat_Direction_Name", "الاتجاه", "Direction", 70},
        {"Treat_Source_type_Name", "نوع المصدر", "Source type", 80},
        {"Treatment_id", "رقم المعاملة", "Treat  id", 70},
        {"treatment_Serial", "السريال", "Serial", 90},
        {"Treatment_Name", "اسم المعاملة", "Treatment  name", 180},
        {"priority_level_Name", "الأولوية", "Priority", 70},
        {"Caption", "اسم المجلد", "Folder ", 100},
        {"bLocked", "مغلق", "Locked", 50},
        {"FlowName", "خريطة التدفق", "Flow Name", 90},
        {"State", "الحالة", "State", 90},
    };
    addTreatmentResultColumns(G, columns);
    G->setDataSource(DS);
    SetGridBooleanColumProb(this, QStringLiteral("bLocked"));

    xRecordCount = new QLabel(this);
    xRecordCount->setObjectName(QStringLiteral("xRecordCount"));
    // Hands dataset, count label and provider name to the base class, whose bindResult,
    // closeResult and openResult are later called without naming a dataset.
    setResult(searchDb, xRecordCount, kProvider);
    QVBoxLayout *side = addTreatmentResultCommands(this);
    btnOk = addCommandButton(this, QStringLiteral("btnOk"), QStringLiteral("موافق"), QStringLiteral("Ok"));
    btnCancel = addCommandButton(this, QStringLiteral("btnCancel"), QStringLiteral("إهمال"), QStringLiteral("Cancel"));
    side->addWidget(btnOk);
    side->addWidget(btnCancel);
    layOutPanel(pages, side, G);

    // The two buttons only pass their clicks on as signals of the panel. The picker connects to
    // these signals; the search window hides both buttons and doesn't listen.
    connect(btnOk, &QPushButton::clicked, this, &TTreatmentMainSearch::okClicked);
    connect(btnCancel, &QPushButton::clicked, this, &TTreatmentMainSearch::cancelClicked);
    connect(G, &QAbstractItemView::doubleClicked, this, [this] {
        // In the picker a double click counts as Ok. In the window it opens the editor, where a
        // locked treatment raises, so HandleErrors has to keep the error from leaving the Qt
        // handler.
        if (m_modal)
            emit okClicked();
        else
            HandleErrors([this] { editTreatment(); });
    });
}

// Finishes the panel for its host: true shows Ok and Cancel and hides printing, editing and
// history, false does the reverse. The lookup lists are loaded here too, so a failing query
// surfaces in this call and not in the constructor.
void TTreatmentMainSearch::IntializeFrame(bool ISModalFrom)
{
    bindResult(ISModalFrom);
    btnCancel->setVisible(ISModalFrom);
    btnOk->setVisible(ISModalFrom);
    btnPrint->setVisible(!ISModalFrom);
    btnEdit->setVisible(!ISModalFrom);
    btnHistory->setVisible(!ISModalFrom);
    // One entry per combo, so a new lookup needs a line here and a place in criteria(). The four
    // entity combos read the same table, each with a query of its own.
    const struct
    {
        Tx60LookupCombo *combo;
        const char *table, *key, *name;
        const char *nameE = nullptr; // the English interface's name, where it is another column
    } lookups[] = {
        {cmbDepartment, "department", "Dept_id", "Name_a", "Name_e"},
        {cmbTreat_type, "Treat_type", "Type_ID", "type_Name"},
        {cmbTreat_Source_type, "Treat_Source_type", "Treat_Source_type_ID", "Treat_Source_type_Name"},
        {cmbInit_Entity, "Treat_Entity", "Entity_ID", "Entity_Name"},
        {cmbFrom_Entity, "Treat_Entity", "Entity_ID", "Entity_Name"},
        {cmbTreat_priority_level, "Treat_priority_level", "priority_level_ID", "priority_level_Name"},
        {cmbTreat_Direction, "Treat_Direction", "Treat_Direction_ID", "Treat_Direction_Name"},
        {cmbTreat_File_OF_Saved, "Treat_File_OF_Saved", "File_OF_Saved_ID", "File_OF_Saved_Name"},
        {cmbReceipt_Entity, "Treat_Entity", "Entity_ID", "Entity_Name"},
        {cmbTo_Entity, "Treat_Entity", "Entity_ID", "Entity_Name"},
    };
    for (const auto &l : lookups) {
        // Where nameE is null, the one name column serves both languages; only the department list
        // has a separate English name.
        FillListData(l.combo, QStringLiteral("select * from %1 ").arg(QLatin1String(l.table)), QLatin1String(l.key),
                     QLatin1String(l.name), QLatin1String(l.nameE ? l.nameE : l.name), false, true, QStringLiteral("-1"));
        // Each list starts on -1, the same value criteria() puts in for an empty combo.
        l.combo->SetData(QStringLiteral("-1"));
    }
    fillUsersUnderMyManage(cmbUnderMyCntr);
}

// Reads the widgets without changing them and returns plain data, which treatmentSearchWhere turns
// into the search text.
TreatmentSearchCriteria TTreatmentMainSearch::criteria() const
{
    TreatmentSearchCriteria c;
    putCriteria(c, &TreatmentSearchCriteria::name);
    // The values go in without names, so only the position tells which combo each came from. This
    // order differs from the one on screen and has to match what treatmentSearchWhere reads;
    // adding or moving a combo means changing both.
    for (Tx60LookupCombo *cb :
         {cmbDepartment, cmbTreat_type, cmbInit_Entity, cmbReceipt_Entity, cmbFrom_Entity, cmbTo_Entity,
          cmbTreat_priority_level, cmbTreat_File_OF_Saved, cmbTreat_Direction, cmbTreat_Source_type})
        c.lookups << (cb->GetData().isEmpty() ? QStringLiteral("-1") : cb->GetData());
    c.treatmentId = xTreatment_ID->text();
    c.needFollow = ChNeedFollow->isChecked();
    c.mustReplyFrom = mustReply.fromDate();
    c.mustReplyTo = mustReply.toDate();
    c.replyFrom = reply.fromDate();
    c.replyTo = reply.toDate();
    c.underMyControl = ChUnderMyCntr->isChecked();
    // The employee combo counts only while its box is checked; otherwise others keeps its default.
    if (c.underMyControl)
        c.others = chosenUsersUnderMyManage(cmbUnderMyCntr);
    c.userId = secUser.User_id;
    c.groupId = secUser.Parent_ID;
    return c;
}

void TTreatmentMainSearch::Search()
{
    // The previous result is closed first, so if reading the criteria or opening the new result
    // raises, no old rows are left beside criteria they don't match.
    closeResult();
    openResult(treatmentSearchWhere(criteria()));
}

void TTreatmentMainSearch::editTreatment()
{
    editResultTreatment(searchDb);
}

void TTreatmentMainSearch::showHistory()
{
    showResultTreatmentHistory(searchDb);
}

void TTreatmentMainSearch::Print()
{
    printSearchResult(searchDb, QStringLiteral("Treatment_Search"),
                      BiStr(QStringLiteral("قائمة المعاملات "), QStringLiteral("Treatment list Report")));
}

// ---- the search window

QPointer<TTreatmentMainSearch> TreatmentMainSearch;

// Makes a new panel on each call and points TreatmentMainSearch at it, so with several panels open
// the pointer follows the latest. Being a QPointer, it turns null when that panel is deleted. The
// host widget owns the panel.
TTreatmentMainSearch *ShowTreatment_Search(QWidget *ownerPanel)
{
    auto *panel = new TTreatmentMainSearch(ownerPanel);
    TreatmentMainSearch = panel;
    QLayout *fill = ownerPanel->layout();
    // A host without a layout gets one without margins; a layout already there is kept and the
    // panel is added to it.
    if (!fill) {
        fill = new QVBoxLayout(ownerPanel);
        fill->setContentsMargins(0, 0, 0, 0);
    }
    fill->addWidget(panel);
    panel->show();
    return panel;
}

TTreatmentsearch::TTreatmentsearch(QWidget *parent)
    : ScreenWindow(kWindowName, QStringLiteral("البحث عن معاملة "), QStringLiteral("Treatment search"), parent)
{
    auto *host = new QWidget(this);
    host->setObjectName(QStringLiteral("PanelHost"));
    windowLayout()->addWidget(host, 1);
    Panel = ShowTreatment_Search(host);
    // Window mode: no Ok or Cancel, and a double click edits the treatment.
    Panel->IntializeFrame(false);
    resize(960, 640);
    Fx->Loaded();
}

// ---- the picker

TTreatmentFind::TTreatmentFind(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TreatmentFind"));
    auto *layout = dialogFrame(this, QStringLiteral("البحث عن معاملة "), QStringLiteral("Treatment search"));
    auto *host = new QWidget(this);
    host->setObjectName(QStringLiteral("PanelHost"));
    layout->addWidget(host, 1);
    Panel = ShowTreatment_Search(host);
    // Picker mode: Ok and Cancel become visible, and a double click answers like Ok.
    Panel->IntializeFrame(true);
    // okClick raises when there is no row to take, so it runs inside HandleErrors; cancelClick
    // raises nothing itself and is connected directly.
    connect(Panel, &TTreatmentMainSearch::okClicked, this, [this] { HandleErrors([this] { okClick(); }); });
    connect(Panel, &TTreatmentMainSearch::cancelClicked, this, &TTreatmentFind::cancelClick);
    resize(920, 620);
}

void TTreatmentFind::okClick()
{
    DataSet *db = Panel->searchDb;
    if (!db->active() || db->isEmpty())
        RaiseError(BiMsg(QStringLiteral("يجب اختيار معاملة "), QStringLiteral("You must Select treatment")));
    // Copied out before closing, because SelectTreatment2 reads these members and not the dataset
    // once the dialog is done. They come from the result's current row.
    treatmentId = db->fieldByName(u"Treatment_id")->asCurrency();
    serial = db->fieldByName(u"treatment_Serial")->asString();
    name = db->fieldByName(u"Treatment_Name")->asString();
    accept();
}

void TTreatmentFind::cancelClick()
{
    // Drops an id taken earlier. Escape goes to reject without passing here, so the dialog's
    // result code, not the id, tells whether a choice was made.
    treatmentId = Currency();
    reject();
}

void SearchTreatment()
{
    // Kept between calls. A QPointer turns null when the window is deleted, so a later call
    // doesn't meet a dangling pointer.
    static QPointer<TTreatmentsearch> window;
    openScreen(window, QStringLiteral("Treatment_search"), [] { return new TTreatmentsearch; });
}

bool SelectTreatment2(Currency &treatmentId, QString &serial, QString &name)
{
    // The out values are written only after Ok; on a cancel the caller's variables stay untouched.
    // Rejected is also what execModal is given as the answer for a run without a display.
    TTreatmentFind f(QApplication::activeWindow());
    if (execModal(&f, QDialog::Rejected, QStringLiteral("Treatment search: cancelled (no display)"))
        != QDialog::Accepted)
        return false;
    treatmentId = f.treatmentId;
    serial = f.serial;
    name = f.name;
    return true;
}

void RegisterTreatmentSearchScreens()
{
    // The same key as the one SearchTreatment hands to openScreen; the two have to stay equal.
    AddToScreenList(QStringLiteral("Treatment_search"), QStringLiteral("Treatment search"),
                    QStringLiteral("البحث عن معاملة "));
    AddToScreenList(QStringLiteral("Treatment_Late"), QStringLiteral("Treatments Late"),
                    QStringLiteral("المعاملات المتأخرة"));
    // HandleErrors wraps the body, so an error raised while the window opens is dealt with here
    // and doesn't reach whoever ran the procedure.
    RegisterProc(QStringLiteral("SearchTreatment"), [] { HandleErrors(SearchTreatment); });
    // The main window's button and menu ask for the immediate late search.
    RegisterProc(QStringLiteral("SearchTreatmentLate"), [] { HandleErrors([] { SearchTreatmentLate(true); }); },
                 {QStringLiteral("Treatment_Late")});
    // Keys in treatments/treatmentprocs.h; an empty map when cancelled.
    RegisterProcArgs(QStringLiteral("GetTreatmentRelationData"), [](const QVariantMap &a) {
        // Stays empty when the dialog is cancelled or HandleErrors catches an error, and
        // callGetTreatmentRelationData takes both as a cancel.
        QVariantMap chosen;
        HandleErrors([&] {
            Currency rel;
            QString remarks, relName;
            int relId = 0;
            if (GetTreatmentRelationData(currencyArg(a, QStringLiteral("Treatment_ID")), rel,
                                         remarks, relId, relName))
                chosen = {{QStringLiteral("REL_Treatment_ID"), procArg(rel)},
                          {QStringLiteral("Remarks"), remarks},
                          {QStringLiteral("Rel_Id"), relId},
                          {QStringLiteral("RelName"), relName}};
        });
        return QVariant(chosen);
    });
}
