// The document history window and the treatment history report.
#include "archive/dochistory.h"

#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/screenwindow.h"
#include "core/commonroutines.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "data/field.h"
#include "reports/reportdesigner.h"
#include "reports/reportengine.h"
#include "reports/reportfiles.h"
#include "reports/reportpreview.h"
#include "reports/reporttemplate.h"
#include "ui/formroutines.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/msgdialogs.h"
#include "ui/tx11buttons.h"
#include "ui/tx11form.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// The name handed to the ScreenWindow base. It differs from the key "Doc_History" that
// ShowDocHistory gives to openScreen, so renaming one leaves the other as it is.
const QString kWindowName = QStringLiteral("DocHistory");

QString dateText(int yyyymmdd)
{
    return displayDate(intToQDate(yyyymmdd));
}

// Splits the packed time by division and remainder: 1435 gives hour 14 and minute 35, 905 gives 9
// and 5, and 0 is midnight. A number whose last two digits exceed 59, such as 1275, makes an
// invalid QTime, which displayTime then receives.
QString timeText(int hhmm)
{
    return displayTime(QTime(hhmm / 100, hhmm % 100));
}

} // namespace

// Declares the text fields and installs the handler that fills them row by row. The handler reads
// Doc_size, Date_in and Time_In, and also Status_id when withStatus is true, so the query behind
// the dataset must deliver those columns. Assigning onCalcFields replaces an earlier handler, so
// only one of the add...Texts helpers can serve a dataset.
void addVersionTexts(DataSet &d, bool withStatus)
{
    if (withStatus)
        d.addCalculatedField(QStringLiteral("Status"), FieldType::String, 30);
    d.addCalculatedField(QStringLiteral("SizeDB"), FieldType::String, 30);
    d.addCalculatedField(QStringLiteral("TrDatestr"), FieldType::String, 20);
    d.addCalculatedField(QStringLiteral("TrTimestr"), FieldType::String, 10);
    // withStatus is captured by value because the handler stays in the dataset and runs long after
    // this function has returned.
    d.onCalcFields = [withStatus](DataSet &ds) {
        if (withStatus)
            ds.fieldByName(u"Status")->setAsString(documentStatusText(ds.fieldByName(u"Status_id")->asInteger()));
        ds.fieldByName(u"SizeDB")->setAsString(FileSizeToString(ds.fieldByName(u"Doc_size")->asFloat()));
        ds.fieldByName(u"TrDatestr")->setAsString(dateText(ds.fieldByName(u"Date_in")->asInteger()));
        ds.fieldByName(u"TrTimestr")->setAsString(timeText(ds.fieldByName(u"Time_In")->asInteger()));
    };
}

// Uses the same field names as addVersionTexts but fills them from TransitionDate and
// TransitionTime. A grid or report column bound to TrDatestr therefore shows the transition's date
// here and the version's entry date there.
void addTransitionTexts(DataSet &d)
{
    d.addCalculatedField(QStringLiteral("TrDatestr"), FieldType::String, 20);
    d.addCalculatedField(QStringLiteral("TrTimestr"), FieldType::String, 10);
    d.onCalcFields = [](DataSet &ds) {
        ds.fieldByName(u"TrDatestr")->setAsString(dateText(ds.fieldByName(u"TransitionDate")->asInteger()));
        ds.fieldByName(u"TrTimestr")->setAsString(timeText(ds.fieldByName(u"TransitionTime")->asInteger()));
    };
}

// Only 0 counts as archived; every other number reads as checked out. prepareDocListMenu is
// stricter and compares with both 0 and 1, so a new status value would have to be considered in
// both places.
QString documentStatusText(int statusId)
{
    // The archive list's and the reports' words, so a document's status reads alike everywhere.
    return statusId == 0 ? BiStr(QStringLiteral("في الأرشيف"), QStringLiteral("Archived"))
                         : BiStr(QStringLiteral("خارج الأرشيف"), QStringLiteral("Checked-out"));
}

void addDocStatusTexts(DataSet &d)
{
    d.addCalculatedField(QStringLiteral("bLocked"), FieldType::Boolean);
    d.addCalculatedField(QStringLiteral("Status"), FieldType::String, 30);
    d.onCalcFields = [](DataSet &ds) {
        // Turns the stored number into a real Boolean: 0 gives false, and 1 or any other value
        // gives true.
        ds.fieldByName(u"bLocked")->setValue(ds.fieldByName(u"Locked")->asInteger() != 0);
        ds.fieldByName(u"Status")->setAsString(documentStatusText(ds.fieldByName(u"Status_id")->asInteger()));
    };
}

// Adds one column through addFieldColumn, then makes it read-only, since the history lists only
// show what is stored. The returned column lets a caller adjust it further.
Tx60Column *addHistoryColumn(Tx60DBGrid *grid, const QString &field, const QString &a, const QString &e, int width, bool visible)
{
    Tx60Column *c = addFieldColumn(grid, field, a, e, width);
    c->setReadOnly(true);
    c->setVisible(visible);
    return c;
}

void addTransitionColumns(Tx60DBGrid *grid)
{
    static const FieldColumnSpec columns[] = {
        {"TrTimestr", "وقت الحالة", "Transition Time", 80},
        {"TrDatestr", "تاريخ الحالة", "Transition Date", 90},
        {"Doc_ver", "اصدار", "Version", 50},
        {"Trans_Order", "ترتيب الفئة", "Trans Order", 60},
        {"Description", "الوصف", "Description", 180},
        {"User_name", "اسم المستخدم", "User name", 100},
        {"DestinationState", "الحالة", "State", 120},
    };
    addReadOnlyFieldColumns(grid, columns);
}

// The caller chooses the date and time fields and their widths, because a dataset may carry raw
// numbers or the calculated texts. TDocHistory passes TrDatestr and TrTimestr, which exist only
// after addVersionTexts has run on its dataset. The SizeDB column depends on that call too.
void addVersionColumns(Tx60DBGrid *grid, const QString &dateField, int dateWidth, const QString &timeField, int timeWidth)
{
    addHistoryColumn(grid, dateField, QStringLiteral("تاريخ الاصدار"), QStringLiteral("Date in"), dateWidth);
    addHistoryColumn(grid, timeField, QStringLiteral("وقت الدخول"), QStringLiteral("Time In"), timeWidth);
    static const FieldColumnSpec columns[] = {
        {"Doc_ver", "اصدار", "Version", 50},
        {"Remarks", "العملية", "Operation", 180},
        {"User_name", "اسم المستخدم", "User name", 100},
        {"SizeDB", "حجم الملف", "Doc size", 70},
        {"VerCaption", "مجلد الاصدار", "Ver Folder ", 110},
    };
    addReadOnlyFieldColumns(grid, columns);
    // Added hidden, so the grid has a column for the document id without showing it.
    addHistoryColumn(grid, QStringLiteral("Doc_id"), QStringLiteral("رقم الملف"), QStringLiteral("Doc id"), 50, false);
}

namespace {

// A transition with its user's name and its document's name, state and version. Left joins: a
// treatment's own change (Doc_Id 0) has no document row, and an account may be gone.
QString transitionsSql(const QString &documentJoin, const QString &where, const QString &order)
{
    // documentJoin lands inside the parentheses of the "on" clause, while the where text follows
    // its keyword bare. A top-level "or" in it works because it is the whole condition; anything
    // later appended with "and" would bind to the last part only, unless the text is put in
    // parentheses first.
    return QStringLiteral("select DocumentTransitionHistory.*,secUsers.User_name ,Doc_Store.Doc_name,Doc_Store.[State],"
                          "Doc_Store.Doc_ver from (DocumentTransitionHistory left join secUsers on "
                          "(DocumentTransitionHistory.User_ID=secUsers.User_ID)) left join Doc_Store on (")
           + documentJoin + QStringLiteral(")  where ") + where + QStringLiteral("  order by  ") + order;
}

} // namespace

// For document 12 in treatment 5 this finds the rows with Doc_ID 12 and the rows with Doc_Id 0 and
// Treatment_id 5. The test for a non-zero Treatment_id keeps a document without a treatment from
// matching history rows whose treatment is also 0, and a null from the subquery matches nothing.
QString documentTransitionsSql(int docId)
{
    // A treatment's change moves its documents without rows of their own: the document's history
    // is its own changes and those of the treatment it belongs to, all about this document, in
    // the order they happened (each kind counts its Trans_Order apart).
    const QString doc = QString::number(docId);
    // The join compares Doc_Store with the fixed id and not with the history row's own Doc_Id.
    // That is how a treatment's row, whose Doc_Id is 0, still gets this document's name and
    // version. Newest rows come first; Transition_Id settles the order of changes with the same
    // date and time, as the time holds no seconds.
    return transitionsSql(QStringLiteral("Doc_Store.Doc_Id=") + doc,
                          QStringLiteral("(DocumentTransitionHistory.Doc_ID=") + doc
                              + QStringLiteral(") or ((DocumentTransitionHistory.Doc_Id=0) and "
                                               "(DocumentTransitionHistory.Treatment_id<>0) and "
                                               "(DocumentTransitionHistory.Treatment_id=(select D.Treatment_id from "
                                               "Doc_Store D where D.Doc_id=")
                              + doc + QStringLiteral(")))"),
                          QStringLiteral("DocumentTransitionHistory.TransitionDate desc, DocumentTransitionHistory.TransitionTime "
                                         "desc, DocumentTransitionHistory.Transition_Id desc"));
}

// Here the join does use the row's own Doc_Id, because the result mixes several documents. The
// rows are ordered by Trans_Order alone, highest first, not by date as in documentTransitionsSql.
QString treatmentReportTransitionsSql(Currency treatment)
{
    // The treatment's own changes, with empty document columns, and its documents' changes.
    return transitionsSql(QStringLiteral("DocumentTransitionHistory.Doc_Id=Doc_Store.Doc_Id"),
                          QStringLiteral("DocumentTransitionHistory.Treatment_ID=") + currencyText(treatment) + u' ',
                          QStringLiteral("DocumentTransitionHistory.Trans_Order desc"));
}

// nullif turns an empty name into null and coalesce then takes the other one: with Name_a '' and
// Name_e 'Sales', both columns read 'Sales'. A null name falls through the same way. When the left
// join finds no department, both columns are null.
QString departmentNameColumns()
{
    // A department named in one language only shows that name in the other.
    return QStringLiteral("coalesce(nullif(department.Name_a, ''), department.Name_e) as DepartmentA, "
                          "coalesce(nullif(department.Name_e, ''), department.Name_a) as DepartmentE");
}

// Reads the one treatment with the names behind its ids. The left joins keep the treatment's row
// even when its folder, class, department, flow, state, type or user no longer exists. The state
// is matched on flow and state together, so state 2 of flow 3 can't pick up the name of state 2 of
// flow 4.
QString treatmentHistorySql(Currency treatment)
{
    // The id as the invariant shortest decimal text: never the user's locale.
    return QStringLiteral(
               "select Doc_TreatmentStore.*, Folders.Caption, Classes.Class_name as TreatmentClassName, ")
           + departmentNameColumns() + QStringLiteral(", workflow.FlowName, workflowStates.StateName as State_name, "
               "Treat_type.type_Name, secUsers.User_name from ((((((Doc_TreatmentStore left join Folders on "
               "(Doc_TreatmentStore.Folder_id=Folders.Folder_ID)) left join Classes on "
               "(Doc_TreatmentStore.Class_id=Classes.Class_Id)) left join department on "
               "(Doc_TreatmentStore.Dept_id=department.Dept_id)) left join workflow on "
               "(Doc_TreatmentStore.Flow_ID=workflow.flow_ID)) left join workflowStates on "
               "((Doc_TreatmentStore.Flow_ID=workflowStates.flow_ID) and (Doc_TreatmentStore.State_ID=workflowStates.StateID))) "
               "left join Treat_type on (Doc_TreatmentStore.Treat_type_Id=Treat_type.Type_ID)) left join secUsers on "
               "(Doc_TreatmentStore.User_id=secUsers.User_id)  where Doc_TreatmentStore.Treatment_id=")
           + currencyText(treatment) + QStringLiteral("  order by  Doc_TreatmentStore.Treatment_id ");
}

// Status_id and Locked must stay in this list, since addDocStatusTexts derives the report's status
// text and locked flag from them. Folder and class are left joins, so a document without either is
// still listed.
QString treatmentDocumentsSql(Currency treatment)
{
    return QStringLiteral("select distinct Doc_Store.Doc_id, Doc_Store.Doc_name, Doc_Store.Doc_ver, Doc_Store.Status_id, "
                          "Doc_Store.Locked, Doc_Store.Remarks, Doc_Store.Folder_id, Doc_Store.Current_Assignment_Id, "
                          "Folders.Caption, Classes.Class_name from (Doc_Store left join Folders on "
                          "(Doc_Store.Folder_id=Folders.Folder_ID)) left join Classes on (Doc_Store.Class_id=Classes.Class_Id) "
                          " where Doc_Store.Treatment_id =")
           + currencyText(treatment);
}

// The columns are qualified because queries join Doc_Ver to tables with columns of the same name,
// such as User_id in secUsers. Doc_size, Date_in and Time_In feed addVersionTexts and can't be
// dropped.
QString versionColumnsSql()
{
    return QStringLiteral("Doc_Ver.Folder_ID, Doc_Ver.Doc_id, Doc_Ver.Treatment_id, Doc_Ver.Dept_id, Doc_Ver.Emp_id, "
                          "Doc_Ver.Doc_ver, Doc_Ver.Date_in, Doc_Ver.Time_In, Doc_Ver.Doc_size, Doc_Ver.Doc_CRC, "
                          "Doc_Ver.Remarks, Doc_Ver.User_id, Doc_Ver.Crc_Checked, Doc_Ver.Sound_Stamp");
}

// VerCaption is the folder stored with the version itself, which may differ from the document's
// folder in treatmentDocumentsSql. The order is by version number across all the documents, so
// version 3 of one document stands before version 2 of another; rows are not grouped by document.
QString treatmentVersionsSql(Currency treatment)
{
    // Only the versions of the treatment's documents, never every version in the archive.
    return QStringLiteral("select ") + versionColumnsSql()
           + QStringLiteral(", secUsers.User_name, Folders.Caption as VerCaption from (Doc_Ver left join "
                          "secUsers on (Doc_Ver.User_id=secUsers.User_id)) left join Folders on "
                          "(Doc_Ver.Folder_id=Folders.Folder_ID) where Doc_Ver.Doc_id in (select Doc_Store.Doc_id from "
                          "Doc_Store where Doc_Store.Treatment_id =")
           + currencyText(treatment) + QStringLiteral(")  order by  Doc_Ver.Doc_ver desc");
}

// Builds the controls and the two unopened datasets only. The window stays empty until openData is
// called, which ShowDocHistory does before handing it over.
TDocHistory::TDocHistory(int docId, QWidget *parent)
    : ScreenWindow(kWindowName, QStringLiteral("تاريخ الوثيقة"), QStringLiteral("Document History"), parent), DocId(docId)
{
    QVBoxLayout *layout = windowLayout();
    auto *header = new QFormLayout;
    // Makes one read-only header line and returns its edit, which fillHeader later fills by
    // position-independent member pointers.
    auto line = [&](const QString &a, const QString &e) {
        auto *edit = new QLineEdit(this);
        edit->setReadOnly(true);
        header->addRow(BiStr(a, e), edit);
        return edit;
    };
    xDocName = line(QStringLiteral("اسم الملف:"), QStringLiteral("Filename:"));
    xFolder = line(QStringLiteral("المجلد :"), QStringLiteral("Folder :"));
    xClass = line(QStringLiteral("الفئة :"), QStringLiteral("Class :"));
    xStatus = line(QStringLiteral("الحالة :"), QStringLiteral("Status :"));
    xCurrentVer = line(QStringLiteral("الاصدار الحالى :"), QStringLiteral("Current Ver :"));
    xRemark = line(QStringLiteral("ملحوظة :"), QStringLiteral("Remark :"));
    layout->addLayout(header);

    DB = new DataSet(this);
    DB->setReadOnly(true);
    // The calculated fields are declared here, before openData opens the dataset. The status is
    // wanted because fillHeader shows it in the header.
    addVersionTexts(*DB, true);
    DS = new DataSource(DB, this);
    DB1 = new DataSet(this);
    DB1->setReadOnly(true);
    addTransitionTexts(*DB1);
    DS1 = new DataSource(DB1, this);

    GridTransitions = new Tx60DBGrid(this);
    addTransitionColumns(GridTransitions);
    // The document's id and name are the same on every row of this window, so both columns start
    // hidden.
    addHistoryColumn(GridTransitions, QStringLiteral("Doc_Id"), QStringLiteral("رقم الملف"), QStringLiteral("Doc id"), 50, false);
    addHistoryColumn(GridTransitions, QStringLiteral("Doc_name"), QStringLiteral("اسم الوثيقة"), QStringLiteral("Doc name"), 100, false);
    GridTransitions->setDataSource(DS1);

    GridVersions = new Tx60DBGrid(this);
    addVersionColumns(GridVersions, QStringLiteral("TrDatestr"), 90, QStringLiteral("TrTimestr"), 70);
    addHistoryColumn(GridVersions, QStringLiteral("Doc_name"), QStringLiteral("اسم الوثيقة"), QStringLiteral("Doc name"), 100, false);
    addHistoryColumn(GridVersions, QStringLiteral("Class_name"), QStringLiteral("الفئة"), QStringLiteral("Class name"), 100, false);
    GridVersions->setDataSource(DS);

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(GridTransitions);
    split->addWidget(GridVersions);
    layout->addWidget(split, 1);

    auto *buttons = new QHBoxLayout;
    btnPrint = new Tx11BitBtn(QStringLiteral("طباعة"), QStringLiteral("Print"), this);
    btnOk = new Tx11BitBtn(QStringLiteral("موافق"), QStringLiteral("Ok"), this);
    buttons->addStretch(1);
    buttons->addWidget(btnPrint);
    buttons->addWidget(btnOk);
    layout->addLayout(buttons);
    resize(820, 600);

    // Closes the versions dataset before the window that displays it goes away.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        DB->close();
        closeWindow();
    });
    connect(btnPrint, &QPushButton::clicked, this, [this] { HandleErrors([this] { Print(); }); });
    // Comes last, when all controls, columns and connections exist.
    Fx->Loaded();
}

TDocHistory::~TDocHistory() = default;

// Loads the two lists by different routes: the versions through the server provider "Doc_His",
// narrowed by a condition, and the transitions through SQL text given to SetTable. The header
// comes last, since it is read from the opened versions.
void TDocHistory::openData()
{
    DB->close();
    DB->setRemoteServer(&DM->TdocAdmin);
    DB->setProviderName(QStringLiteral("Doc_His"));
    // The condition has to reach the server before the dataset opens, as it is what limits the
    // provider to this document; for id 12 it ends in "[Doc_id] =12". If the server refuses it,
    // its message is raised and nothing is opened.
    if (!docAdmin->SetProviderParams(QStringLiteral("Doc_His"), QStringLiteral(" [Doc_Ver].[Doc_id] =") + QString::number(DocId)))
        RaiseError(docAdmin->ErrorMessage());
    DB->open();
    SetTable(*DB1, QStringLiteral("Doc_Historydb2"), documentTransitionsSql(DocId), QString(), true);
    fillHeader();
}

// Takes the header from the first version row, whose columns also carry the document's name,
// folder, class and remark. It moves the dataset's cursor to that row. With no versions, no field
// is read and every line is set to an empty text, so nothing of an earlier load stays visible.
void TDocHistory::fillHeader()
{
    DB->first();
    const bool any = !DB->isEmpty();
    auto text = [&](const char16_t *f) { return any ? DB->fieldByName(f)->asString() : QString(); };
    xDocName->setText(text(u"Doc_name"));
    xFolder->setText(text(u"Caption"));
    xClass->setText(text(u"Class_name"));
    xStatus->setText(text(u"Status"));
    xCurrentVer->setText(text(u"CurrentVer"));
    xRemark->setText(text(u"GenRemark"));
}

int TDocHistory::Print()
{
    // The report walks through the same dataset that the grid displays, so the grid is disabled
    // until the report is done.
    GridVersions->setEnabled(false);
    int pages = 0;
    try {
        Report rep;
        // Without a loaded template nothing is prepared or shown, and the result is 0 pages.
        if (loadReportTemplate(rep, QStringLiteral("DocHist"))) {
            rep.setDataSet(QStringLiteral("frxDBDataset1"), DB);
            const auto prepared = rep.prepare();
            // The count is taken before the preview opens, so an error while showing the pages
            // still returns how many were prepared. An error in loading or preparing returns 0.
            pages = prepared->pageCount();
            showPreparedReport(prepared);
        }
    } catch (const std::exception &) {
        // Printing errors are not shown; the controls come back either way.
    }
    GridVersions->setEnabled(true);
    return pages;
}

void ShowDocHistory(int pDoc_ID)
{
    // One pointer serves all documents. QPointer turns null by itself when the window is
    // destroyed, so it never refers to a deleted window.
    static QPointer<TDocHistory> window;
    openScreen(window, QStringLiteral("Doc_History"), [pDoc_ID] {
        // The unique_ptr owns the window until its data is read. If openData raises, the
        // half-filled window is deleted and the error goes on to the caller; release passes
        // ownership on only after success.
        auto w = std::make_unique<TDocHistory>(pDoc_ID);
        w->openData();
        return w.release();
    });
}

// Checks the right before reading anything, fills four datasets, binds them to the template and
// either shows the report or opens its designer.
void PrintRepDocHistory(Currency pTreatment, bool DesignMode)
{
    if (!CanUserDoOperation(QStringLiteral("Rep_DocHistory"), QStringLiteral("Open"))) {
        ShowError(BiStr(QStringLiteral("ليس لديك صلاحية عرض  تاريخ المعاملة"), QStringLiteral("You have no permission to show Treatment history.")));
        return;
    }
    // The report receives plain pointers to these locals. They are declared before it, so on
    // return the report is destroyed first and never outlives its data.
    DataSet tr, docs, transitions, versions;
    tr.addCalculatedField(QStringLiteral("treatmentDatestr"), FieldType::String, 20);
    tr.addCalculatedField(QStringLiteral("treatmentTimestr"), FieldType::String, 10);
    tr.onCalcFields = [](DataSet &d) {
        d.fieldByName(u"treatmentDatestr")->setAsString(DateToString(d.fieldByName(u"Treatment_Date")->asInteger()));
        d.fieldByName(u"treatmentTimestr")->setAsString(Time2String(d.fieldByName(u"Treatment_Time")->asInteger()));
    };
    // Calculated fields and handlers are set up before SetTable fills the datasets, so each row
    // can get its texts.
    addDocStatusTexts(docs);
    addTransitionTexts(transitions);
    // No status here: treatmentVersionsSql delivers no Status_id, and the handler would look for
    // that field.
    addVersionTexts(versions, false);
    SetTable(tr, QStringLiteral("Rep_DocHistoryTr"), treatmentHistorySql(pTreatment), QString(), true);
    SetTable(docs, QStringLiteral("Rep_DocHistoryDoc"), treatmentDocumentsSql(pTreatment), QString(), true);
    SetTable(transitions, QStringLiteral("Rep_DocHistoryTransition"), treatmentReportTransitionsSql(pTreatment), QString(), true);
    SetTable(versions, QStringLiteral("Rep_DocHistoryDocVer"), treatmentVersionsSql(pTreatment), QString(), true);
    Report rep;
    if (!loadReportTemplate(rep, QStringLiteral("Treatment_History")))
        return;
    // The layout is mirrored once, after loading and before the report is used, and only for a
    // right-to-left language. The template itself is loaded the same way for both directions.
    if (isRightToLeft())
        FlipFastReport(rep.layout());
    // These names are the link to the template, which refers to its data by them. They must be
    // kept exactly as spelled, whatever the variables here are called.
    rep.setDataSet(QStringLiteral("frxDBTr"), &tr);
    rep.setDataSet(QStringLiteral("frxDBDoc"), &docs);
    rep.setDataSet(QStringLiteral("FrDBDocVer"), &versions);
    rep.setDataSet(QStringLiteral("frxDBTransistion"), &transitions);
    if (DesignMode)
        designReport(rep);
    else
        showReport(rep);
    // Each name here repeats one passed to SetTable above; a dataset added to the report needs its
    // provider added to this list as well. Closing waits until the report or designer call has
    // returned.
    for (const QString &p : {QStringLiteral("Rep_DocHistoryTr"), QStringLiteral("Rep_DocHistoryDoc"),
                             QStringLiteral("Rep_DocHistoryTransition"), QStringLiteral("Rep_DocHistoryDocVer")})
        docAdmin->CloseProvider(p);
}
