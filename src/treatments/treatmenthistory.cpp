// The treatment history window (see treatmenthistory.h).
#include "treatments/treatmenthistory.h"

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
#include "treatments/latedays.h"
#include "treatments/treatmentsearch.h"
#include "ui/formroutines.h"
#include "ui/screencommands.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/tx11buttons.h"
#include "ui/tx11form.h"
#include "ui/tx11panel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The window runs on four read-only datasets, each with its own provider name from this list.
// openData() loads the header row, showTreatment() fills the boxes from it and opens the document
// list, and openDocumentDetails() then loads the state changes and versions of the current
// document, again whenever the list scrolls. The treatment id given at construction and the
// current row of the document list are the state these steps share. The destructor closes the
// providers by these same names, so a provider added here must be added there too.
const QString kWindowName = QStringLiteral("TreatmentHistory");
const QString kProviderTr = QStringLiteral("Treatment_HistoryTr");
const QString kProviderDocs = QStringLiteral("Treatment_HistoryDoc");
const QString kProviderTransition = QStringLiteral("Treatment_HistoryTransition");
const QString kProviderVer = QStringLiteral("Treatment_HistoryDocVer");

} // namespace

// Lookups are joined with left joins, so a treatment whose department, workflow or entity is unset
// still returns its row, with empty names. Treat_Entity is joined four times under E1 to E4, and
// each alias renames its Entity_Name so that the four entity boxes stay distinct. nullif turns an
// empty stored state into null and coalesce then takes States.State_name; a stored text such as
// 'Closed' wins over the list. The result names must match those passed to box() in the
// constructor, since showTreatment() blanks a box whose column it can't find.
QString treatmentHistoryHeaderSql(Currency treatment)
{
    // The state's name as the engine wrote it at the change; the States list names a state
    // that was set without the engine.
    return QStringLiteral(
               "select Doc_TreatmentStore.*, Folders.Caption, TreatClass.Class_name as TreatmentClassName, ")
           + departmentNameColumns() + QStringLiteral(", workflow.FlowName, "
               "coalesce(nullif(Doc_TreatmentStore.State, ''), States.State_name) as State_name, Treat_type.type_Name, "
               "E1.Entity_Name as Init_EntityName, E2.Entity_Name as Receipt_EntityName, "
               "E3.Entity_Name as To_EntityName, E4.Entity_Name as From_EntityName, "
               "Treat_Source_type.Treat_Source_type_Name, Treat_priority_level.priority_level_Name, "
               "Treat_Direction.Treat_Direction_Name, Treat_File_OF_Saved.File_OF_Saved_Name, secUsers.User_name "
               "from (((((((((((((Doc_TreatmentStore left join Folders on (Doc_TreatmentStore.Folder_id=Folders.Folder_ID)) "
               "left join Classes as TreatClass on (Doc_TreatmentStore.Class_id=TreatClass.Class_Id)) "
               "left join department on (Doc_TreatmentStore.Dept_id=department.Dept_id)) "
               "left join workflow on (Doc_TreatmentStore.Flow_ID=workflow.flow_ID)) "
               "left join States on (Doc_TreatmentStore.State_ID=States.state_ID)) "
               "left join Treat_type on (Doc_TreatmentStore.Treat_type_Id=Treat_type.Type_ID)) "
               "left join Treat_Entity as E1 on (Doc_TreatmentStore.Init_Entity=E1.Entity_ID)) "
               "left join Treat_Entity as E2 on (Doc_TreatmentStore.Receipt_Entity=E2.Entity_ID)) "
               "left join Treat_Entity as E3 on (Doc_TreatmentStore.To_Entity=E3.Entity_ID)) "
               "left join Treat_Entity as E4 on (Doc_TreatmentStore.From_Entity=E4.Entity_ID)) "
               "left join Treat_Source_type on (Doc_TreatmentStore.Treat_Source_type_ID=Treat_Source_type.Treat_Source_type_ID)) "
               "left join Treat_priority_level on (Doc_TreatmentStore.priority_level_Id=Treat_priority_level.priority_level_ID)) "
               "left join Treat_Direction on (Doc_TreatmentStore.Treat_Direction_ID=Treat_Direction.Treat_Direction_ID)) "
               "left join Treat_File_OF_Saved on (Doc_TreatmentStore.File_OF_Saved=Treat_File_OF_Saved.File_OF_Saved_ID) "
               "left join secUsers on (Doc_TreatmentStore.User_id=secUsers.User_id) "
               " where Doc_TreatmentStore.Treatment_id=")
           + currencyText(treatment) + QStringLiteral("  order by  Doc_TreatmentStore.Treatment_id ");
}

// For document 57 this returns the treatment's rows with Doc_Id 0 or 57; for docId 0 both halves
// of the condition are the same and only the treatment's own changes remain. The outer parentheses
// around the "or" keep the Treatment_ID filter in force for both halves. The highest Trans_Order
// comes first.
QString treatmentTransitionsSql(Currency treatment, int docId)
{
    // The treatment's own changes (Doc_Id 0) have no document row: both joins keep them.
    return QStringLiteral("select DocumentTransitionHistory.*, secUsers.User_name, Doc_Store.Doc_name, Doc_Store.State, "
                          "Doc_Store.Doc_ver from (DocumentTransitionHistory left join secUsers on "
                          "(DocumentTransitionHistory.User_ID=secUsers.User_ID)) left join Doc_Store on "
                          "(DocumentTransitionHistory.Doc_Id=Doc_Store.Doc_Id)  where DocumentTransitionHistory.Treatment_ID=")
           + currencyText(treatment) + QStringLiteral(" and((DocumentTransitionHistory.Doc_Id=0) or ( DocumentTransitionHistory.Doc_Id=")
           + QString::number(docId) + QStringLiteral("))  order by  DocumentTransitionHistory.Trans_Order desc");
}

// Lists the stored versions of one document, highest version number first. The left joins keep a
// version whose user or folder no longer has a row.
QString documentVersionsSql(int docId)
{
    // The folder is joined on the version's own Folder_Id, and its caption is renamed VerCaption,
    // so each row names the folder recorded with that version.
    return QStringLiteral("select ") + versionColumnsSql()
           + QStringLiteral(", secUsers.User_name, F1.Caption as VerCaption from (Doc_Ver left join secUsers on "
                          "(Doc_Ver.User_id=secUsers.User_id)) left join Folders as F1 on (Doc_Ver.Folder_Id=F1.Folder_ID) "
                          " where Doc_Ver.Doc_ID=")
           + QString::number(docId) + QStringLiteral(" order by  Doc_Ver.Doc_ver desc");
}

// Builds the datasets, controls and connections but runs no query; openData() has to follow before
// the window shows anything. The layout is fixed here: header grid, follow-up box, remarks, then a
// splitter with the documents above the two detail pages, then the buttons.
TTreatmentHistory::TTreatmentHistory(Currency treatmentId, QWidget *parent)
    : ScreenWindow(kWindowName, QStringLiteral("تاريخ المعاملة"), QStringLiteral("Treatment History"), parent),
      iTreatment_ID(treatmentId)
{
    setWindowTitle(BiStr(QStringLiteral("تاريخ المعاملة"), QStringLiteral("Treatment History")));
    captionPanel()->setObjectName(QStringLiteral("CapTitle"));

    DBTr = new DataSet(this);
    DBTr->setReadOnly(true);
    DBdocs = new DataSet(this);
    DBdocs->setReadOnly(true);
    addDocStatusTexts(*DBdocs);
    DSdocs = new DataSource(DBdocs, this);
    DBTransition = new DataSet(this);
    DBTransition->setReadOnly(true);
    addTransitionTexts(*DBTransition);
    DSTransition = new DataSource(DBTransition, this);
    DBVer = new DataSet(this);
    DBVer->setReadOnly(true);
    addVersionTexts(*DBVer, false);
    DSVer = new DataSource(DBVer, this);

    QVBoxLayout *layout = windowLayout();

    // ---- header (read-only)
    auto *header = new QGridLayout;
    // Counts the header boxes placed so far and so gives the next position: three label and box
    // pairs to a row, over six grid columns. Cell 7 gives row 7 / 3 = 2 and column (7 % 3) * 2 =
    // 2, so its label is in column 2 and its edit in column 3. The order of the box() calls is
    // therefore the order on screen.
    int cell = 0;
    auto box = [&](const char *field, const QString &a, const QString &e) {
        auto *edit = new QLineEdit(this);
        edit->setReadOnly(true);
        edit->setObjectName(QStringLiteral("x") + QLatin1String(field));
        const int row = cell / 3, col = (cell % 3) * 2;
        header->addWidget(new QLabel(BiStr(a, e), this), row, col);
        header->addWidget(edit, row, col + 1);
        ++cell;
        // showTreatment() uses this name both to find the column and to choose the format: a name
        // ending in "Date" is shown as a date, and "NeedFollow" and "Treatment_id_" have their own
        // rules. The name given to a new box decides how its value is read.
        m_boxes.append({QLatin1String(field), edit});
        return edit;
    };
    // The Code people see and keep in their register, as the editor shows it; never the key.
    box("Treatment_id_", QStringLiteral("كود"), QStringLiteral("Code"));
    box("Treatment_Name", QStringLiteral("الاسم"), QStringLiteral("Name"));
    box("treatment_Serial", QStringLiteral("السريال"), QStringLiteral("Serial"));
    box("Treatment_Date", QStringLiteral("التاريخ"), QStringLiteral("Date"));
    // Just one of the two department columns gets a box, chosen by the layout direction when the
    // window is built. headerBox() finds no box for the other one.
    box(::isRightToLeft() ? "DepartmentA" : "DepartmentE", QStringLiteral("القسم / الادارة"), QStringLiteral("Department"));
    box("Caption", QStringLiteral("المجلد :"), QStringLiteral("Folder :"));
    box("FlowName", QStringLiteral("خريطة التدفق "), QStringLiteral("Workflow"));
    box("State_name", QStringLiteral("الحالة"), QStringLiteral("State"));
    box("type_Name", QStringLiteral("النوع"), QStringLiteral("Type"));
    box("Treat_Source_type_Name", QStringLiteral("نوع المصدر"), QStringLiteral("Source type"));
    box("Treat_Direction_Name", QStringLiteral("الاتجاه"), QStringLiteral("Direction"));
    box("priority_level_Name", QStringLiteral("الأولوية"), QStringLiteral("Priority"));
    box("File_OF_Saved_Name", QStringLiteral("ملف الحفظ"), QStringLiteral("Save File"));
    box("Init_EntityName", QStringLiteral("جهة المصدر"), QStringLiteral("Init Entity"));
    box("Receipt_EntityName", QStringLiteral("جهة الاستلام"), QStringLiteral("Receipt Entity"));
    box("From_EntityName", QStringLiteral("من جهة "), QStringLiteral("From Entity"));
    box("To_EntityName", QStringLiteral("الى جهة"), QStringLiteral("To Entity"));
    layout->addLayout(header);

    auto *follow = new QGroupBox(BiStr(QStringLiteral("بيانات المتابعة"), QStringLiteral("Follow data")), this);
    auto *followLayout = new QHBoxLayout(follow);
    // Puts its boxes side by side in the follow-up group instead of the grid, but registers them
    // in the same m_boxes list, so showTreatment() and headerBox() treat them like the header
    // ones.
    auto followBox = [&](const char *field, const QString &a, const QString &e) {
        auto *edit = new QLineEdit(follow);
        edit->setReadOnly(true);
        edit->setObjectName(QStringLiteral("x") + QLatin1String(field));
        followLayout->addWidget(new QLabel(BiStr(a, e), follow));
        followLayout->addWidget(edit);
        m_boxes.append({QLatin1String(field), edit});
    };
    followBox("NeedFollow", QStringLiteral("يحتاج متابعة"), QStringLiteral("Need Follow"));
    followBox("FollowPeriod", QStringLiteral("المدة"), QStringLiteral("Period"));
    followBox("FollowMustReplyDate", QStringLiteral("تاريخ وجوب الرد"), QStringLiteral("Must Reply  Date"));
    followBox("FollowReplyDate", QStringLiteral("تاريخ  الرد"), QStringLiteral("Reply  Date"));
    // Kept out of m_boxes because its text is no column of the row: showTreatment() works it out
    // from the two follow-up dates and today.
    lblLateDays = new QLabel(follow);
    lblLateDays->setObjectName(QStringLiteral("lblLateDays"));
    followLayout->addWidget(lblLateDays);
    layout->addWidget(follow);
    auto *remarksRow = new QHBoxLayout;
    remarksRow->addWidget(new QLabel(BiStr(QStringLiteral("الوصف"), QStringLiteral("Description")), this));
    // Filled separately from the Remarks column, since m_boxes holds line edits only. The height
    // limit leaves the room to the splitter below.
    m_remarks = new QPlainTextEdit(this);
    m_remarks->setReadOnly(true);
    m_remarks->setMaximumHeight(48);
    remarksRow->addWidget(m_remarks);
    layout->addLayout(remarksRow);

    // ---- documents and the selected document's details
    auto *docsBox = new QGroupBox(BiStr(QStringLiteral("الوثائق"), QStringLiteral("Dcuments")), this);
    auto *docsLayout = new QVBoxLayout(docsBox);
    GridDocs = new Tx60DBGrid(docsBox);
    GridDocs->setObjectName(QStringLiteral("GridDocs"));
    static const FieldColumnSpec docColumns[] = {
        {"Doc_id", "رقم الوثيقة", "Doc Id", 60},
        {"Doc_name", "اسم الوثيقة", "Doc name", 180},
        {"Doc_ver", "الاصدار", "Version", 50},
        {"bLocked", "مغلق", "Locked", 50},
        {"Status", "الحالة", "Status", 90},
        {"Class_name", "اسم الفئة", "Class name", 110},
        {"Remarks", "ملحوظات", "Remarks", 160},
    };
    addReadOnlyFieldColumns(GridDocs, docColumns);
    GridDocs->setDataSource(DSdocs);
    docsLayout->addWidget(GridDocs);

    Pages = new QTabWidget(this);
    GridTransitions = new Tx60DBGrid(Pages);
    GridTransitions->setObjectName(QStringLiteral("GridTransitions"));
    // The document number tells the two kinds of rows on this page apart: 0 marks a change of the
    // treatment itself, another number a change of the selected document.
    addHistoryColumn(GridTransitions, QStringLiteral("Doc_Id"), QStringLiteral("رقم الملف"), QStringLiteral("Doc id"), 50);
    addTransitionColumns(GridTransitions);
    // Comes from the left join on Doc_Store, so it is empty on the treatment's own rows.
    addHistoryColumn(GridTransitions, QStringLiteral("Doc_name"), QStringLiteral("اسم الوثيقة"), QStringLiteral("Doc name"), 100, false);
    GridTransitions->setDataSource(DSTransition);
    Pages->addTab(GridTransitions, BiStr(QStringLiteral("تغيرات فى حالة المعاملة"), QStringLiteral("Document State changes")));
    GridVersions = new Tx60DBGrid(Pages);
    GridVersions->setObjectName(QStringLiteral("GridVersions"));
    addVersionColumns(GridVersions, QStringLiteral("TrDatestr"), 90, QStringLiteral("TrTimestr"), 70);
    GridVersions->setDataSource(DSVer);
    Pages->addTab(GridVersions, BiStr(QStringLiteral("اصدارات الملف "), QStringLiteral("Document Versions")));

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(docsBox);
    split->addWidget(Pages);
    // The splitter is the one item with a stretch factor, so extra window height goes to the grids
    // and the header keeps its size.
    layout->addWidget(split, 1);

    auto *buttons = new QHBoxLayout;
    btnEdit = new Tx11BitBtn(QStringLiteral("تعديل(F2)"), QStringLiteral("Edit(F2)"), this);
    btnEdit->setObjectName(QStringLiteral("btnEdit"));
    btnEdit->setShortcut(Qt::Key_F2);
    btnPrint = new Tx11BitBtn(QStringLiteral("طباعة"), QStringLiteral("Print"), this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnPrint->setShortcut(Qt::Key_F10);
    btnClose = new Tx11BitBtn(QStringLiteral("خروج"), QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // Edit and Print are gated under the keys of the editor screen and the report; Close is not
    // gated.
    gateScreenCommand(btnEdit, QStringLiteral("Treatment_Edit"));
    gateScreenCommand(btnPrint, QStringLiteral("Rep_DocHistory"));
    buttons->addWidget(btnEdit);
    buttons->addStretch(1);
    buttons->addWidget(btnPrint);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    resize(900, 680);

    // Moving to another document reloads both detail pages. The handler holds a plain pointer to
    // the window, which is why the destructor detaches it before closing anything. It is set after
    // the detail datasets exist, because openDocumentDetails() closes and reopens them.
    DBdocs->afterScroll = [this](DataSet &) { HandleErrors([this] { openDocumentDetails(); }); };
    connect(btnClose, &QPushButton::clicked, this, [this] { closeWindow(); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { HandleErrors([this] { print(); }); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { HandleErrors([this] { edit(); }); });
    Fx->Loaded();
}

TTreatmentHistory::~TTreatmentHistory()
{
    // Must come first: the detail datasets are closed before the document list, and a scroll
    // reported while the list closes would run openDocumentDetails() and open them again.
    DBdocs->afterScroll = nullptr;
    for (DataSet *d : {DBVer, DBTransition, DBdocs, DBTr})
        d->close();
    // The providers are released after the datasets that read from them have been closed.
    for (const QString &p : {kProviderTr, kProviderDocs, kProviderTransition, kProviderVer})
        closeServerProvider(p);
}

// Can be called again to reload the same treatment. A query that fails leaves DBTr inactive and
// ends in EAbort, while one that finds no row is no error: showTreatment() then blanks the window.
void TTreatmentHistory::openData()
{
    DBTr->close();
    SetTable(*DBTr, kProviderTr, treatmentHistoryHeaderSql(iTreatment_ID), QString(), true);
    if (!DBTr->active())
        throw EAbort(); // SetTable has shown the server's text
    showTreatment();
}

void TTreatmentHistory::showTreatment()
{
    // The lists are closed before the header is read, so when the treatment has no row the early
    // return below leaves them empty instead of showing rows from an earlier load.
    DBdocs->close();
    DBTransition->close();
    DBVer->close();
    DBTr->first();
    const bool any = !DBTr->isEmpty();
    // Gives 0 when there is no row, so the late-days calculation below needs no separate case for
    // an empty result.
    const auto intOf = [&](const QString &f) { return any ? DBTr->fieldByName(f)->asInteger() : 0; };
    // findField gives null for a column the row doesn't have, and that box is left blank. The
    // columns read with fieldByName elsewhere in this method are ones the query has to supply.
    for (const auto &[field, edit] : std::as_const(m_boxes)) {
        Field *f = any ? DBTr->findField(field) : nullptr;
        QString text = f ? f->asString() : QString();
        if (field.endsWith(QLatin1String("Date"))) {
            const int d = f ? f->asInteger() : 0;
            // A date is stored as a number, and 0 means no date: the box stays empty instead of
            // showing a converted zero.
            text = d > 0 ? displayDate(d) : QString();
        } else if (field == QLatin1String("NeedFollow")) {
            // A flag of 0 gives an empty box, not a "No".
            text = f && f->asInteger() != 0 ? BiStr(QStringLiteral("نعم"), QStringLiteral("Yes")) : QString();
        } else if (field == QLatin1String("Treatment_id_") && f) {
            text = currencyText(f->asCurrency());
        }
        edit->setText(text);
    }
    m_remarks->setPlainText(any ? DBTr->fieldByName(u"Remarks")->asString() : QString());
    const int late = treatmentLateDays(intOf(QStringLiteral("FollowMustReplyDate")), intOf(QStringLiteral("FollowReplyDate")), todayInt());
    // A negative result means there is nothing to show. 0 still gets a text here, whereas the
    // late-treatments list leaves its days column empty for 0.
    lblLateDays->setText(late >= 0 ? lateDaysText(late) : QString());
    if (!any)
        return;
    SetTable(*DBdocs, kProviderDocs, treatmentDocumentsSql(DBTr->fieldByName(u"Treatment_id")->asCurrency()), QString(), true);
    // Called directly so that the detail pages are filled even if opening the list reports no
    // scroll, and also when the treatment has no documents.
    openDocumentDetails();
}

// Runs from showTreatment() and from each scroll of the document list. Both datasets are closed
// before the document is looked up, so with no current document the versions of the previous one
// can't stay on the page.
void TTreatmentHistory::openDocumentDetails()
{
    DBTransition->close();
    DBVer->close();
    // Without a document the treatment's own changes still show; the versions page stays empty.
    const int doc = DBdocs->active() && !DBdocs->isEmpty() ? DBdocs->fieldByName(u"Doc_id")->asInteger() : 0;
    SetTable(*DBTransition, kProviderTransition, treatmentTransitionsSql(iTreatment_ID, doc), QString(), true);
    if (doc > 0)
        SetTable(*DBVer, kProviderVer, documentVersionsSql(doc), QString(), true);
}

// Ignores case, so "treatment_name" finds the "Treatment_Name" box; the follow-up boxes are found
// as well. Returns null for a name without a box, which the caller must check.
QLineEdit *TTreatmentHistory::headerBox(const QString &field) const
{
    for (const auto &[name, edit] : m_boxes)
        if (name.compare(field, Qt::CaseInsensitive) == 0)
            return edit;
    return nullptr;
}

QString TTreatmentHistory::remarks() const
{
    return m_remarks->toPlainText();
}

void TTreatmentHistory::print()
{
    PrintRepDocHistory(iTreatment_ID, false);
}

// Hands over the header dataset, whose single row stands in for the current row of a search
// result; the late-treatments window calls the same helper with its list.
void TTreatmentHistory::edit()
{
    editResultTreatment(DBTr);
}

void ShowTreatmentHistory(Currency pTreatment_ID)
{
    // A QPointer resets itself to null when the window is destroyed, so a closed window leaves no
    // dangling pointer behind between calls.
    static QPointer<TTreatmentHistory> window;
    openScreen(window, QStringLiteral("Treatment_History"), [pTreatment_ID] {
        // The window is owned here until its data is open. If openData() throws, the unique_ptr
        // deletes it and its destructor closes the providers; release() hands it on only after a
        // successful load.
        auto w = std::make_unique<TTreatmentHistory>(pTreatment_ID);
        w->openData();
        return w.release();
    });
}
