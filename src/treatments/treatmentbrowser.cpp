// The treatment browser (see treatmentbrowser.h).
#include "treatments/treatmentbrowser.h"

#include "archive/docadminform.h"
#include "archive/doccolumns.h"
#include "archive/doclistcommands.h"
#include "archive/doclistmodel.h"
#include "archive/foldercommands.h"
#include "archive/pickers.h"
#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/folderrights.h"
#include "client/screenwindow.h"
#include "core/assignees.h"
#include "core/commonroutines.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "treatments/treatmentprocs.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/formroutines.h"
#include "ui/icons.h"
#include "ui/modal.h"
#include "ui/msgdialogs.h"
#include "ui/screencommands.h"
#include "ui/tx11panel.h"

#include <QAction>
#include <QCheckBox>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

// A QPointer turns null by itself when the window is destroyed, so docTreatmentAdminInstance and
// treatmentBrowserGoTo cannot reach a browser that no longer exists.
QPointer<TDocTreatmentAdmin> g_browser;
const QString kFormName = QStringLiteral("DocTreatmentAdmin");
const QString kScreen = QStringLiteral("Doc_Treatment_Admin");
const QString kSection = QStringLiteral("Shown ColumnsTr");

struct Message
{
    int id;
    const char *e, *a;
};
// The browser's own texts; its other numbers are the archive window's.
const Message kMessages[] = {
    {7, "This Treatment will be deleted and all attachement belong to it", "سيتم حذف هذه المعاملة وكل الملفات التابعة لها "},
    {8, "You will move this Treatment to another folder", "ستقوم بنقل المعاملة الى مجلد آخر"},
    {25, "Treatment has been assigned to user ", "هذه المعاملة موجهة لمستخدم"},
};
// The numbers msg() passes on to the archive window. A number that is neither here nor in
// kMessages yields an empty text, so a newly used number must be added to one of the two tables.
const int kArchiveWindowMessages[] = {1, 2, 3, 10, 16, 17, 18, 19, 20, 21};

QString lockedTreatmentText()
{
    return BiMsg(QStringLiteral("هذا المستند مغلق"), QStringLiteral("This document is locked"));
}

// The treatments whose current assignment names the user or his group. Both ids are the
// session's numbers, never typed text; the assignees' rows are found by the ids (core/assignees.h).
QString assignedCondition(int user, int group)
{
    return assignmentNamesAnyOf(QStringLiteral("Doc_TreatmentStore.Current_Assignment_Id"), {user, group});
}

// The static is built on the first call and lives until the program ends, so callers may keep the
// reference. Each row starts with the field name, then the English and the Arabic title.
const ColumnCatalogue &treatmentColumns()
{
    static const ColumnCatalogue c{kSection,
                                   {{"Treatment_id_", "Treatment id", "رقم المعاملة", true, true},
                                    {"treatment_Serial", "Serial", "سريال", true, true},
                                    {"type_Name", "Type", "النوع", true},
                                    {"Treat_Direction_Name", "Direction", "الاتجاه", true},
                                    {"Treat_Source_type_Name", "Source type", "نوع المصدر"},
                                    {"File_OF_Saved_Name", "Saved File", "ملف الحفظ", true},
                                    {"priority_level_Name", "Priority", "الأولوية", true},
                                    {"FlowName", "Flow Name", "التدفق", true},
                                    {"State", "State", "الحالة", true},
                                    {"Status_date", "Status date", "تاريخ الحالة"},
                                    {"Locked", "Locked", "مغلق", true},
                                    {"Init_EntityName", "Init Entity", "المصدر"},
                                    {"Receipt_EntityName", "Receipt ", "المستلم"},
                                    {"From_EntityName", "From Entity", "من جهة"},
                                    {"To_EntityName", "To Entity", "الى جهة"},
                                    {"Remarks", "Remarks", "ملحوظة"}}};
    return c;
}

} // namespace

// The browser's own texts win over the archive window's: msg(8) is found in kMessages, msg(18)
// comes from TDocAdminForm, and msg(5) is empty because neither table has it.
QString TDocTreatmentAdmin::msg(int id)
{
    for (const Message &m : kMessages)
        if (m.id == id)
            return BiMsg(QString::fromUtf8(m.a), QString::fromUtf8(m.e));
    if (std::find(std::begin(kArchiveWindowMessages), std::end(kArchiveWindowMessages), id) != std::end(kArchiveWindowMessages))
        return TDocAdminForm::msg(id);
    return QString();
}

// ---------------------------------------------------------------- construction

TDocTreatmentAdmin::TDocTreatmentAdmin(QWidget *parent)
    : ListWindow(parent, kFormName, QStringLiteral("معاملات الوثائق"), QStringLiteral("Document Treatments"))
{
    m_sort = {0, false}; // see headerClicked

    // The data sets and the source have this window as parent, so Qt deletes them with it; the
    // destructor only has to close them.
    dbFolders = new DataSet(this);
    dsFolders = new DataSource(dbFolders, this);
    dbDocStore = new DataSet(this);

    // ---- folder side
    const FolderPane folderPane = createFolderPane(this, m_actions, dsFolders, this);
    QWidget *left = folderPane.pane;
    Folders = folderPane.tree;
    Folders->setIndentation(27);

    // ---- treatment side
    const ListSide listSide = createListSide(this, QStringLiteral("TreatmentToolBar"));
    QWidget *right = listSide.side;
    QVBoxLayout *rightLayout = listSide.layout;
    QToolBar *bar = listSide.bar;
    bar->addAction(m_actions.addButton(QStringLiteral("btnDocAdd"), QStringLiteral("document-new"), QStringLiteral("Add "), QStringLiteral("إضافة")));
    bar->addAction(m_actions.addButton(QStringLiteral("btn_Edit"), QStringLiteral("document-edit"), QStringLiteral("Edit(F2)"), QStringLiteral("تعديل(F2)"), Qt::Key_F2));
    bar->addAction(m_actions.addButton(QStringLiteral("btnDeleteDoc"), QStringLiteral("edit-delete"), QStringLiteral("Delete Treatment"), QStringLiteral("حذف  معاملة")));
    bar->addAction(m_actions.addButton(QStringLiteral("btnDocMove"), QStringLiteral("go-jump"), QStringLiteral("Move Treatment"), QStringLiteral("نقل معاملة")));
    bar->addAction(m_actions.addButton(QStringLiteral("btnLockDoc"), QStringLiteral("system-lock-screen"), QStringLiteral("Lock treatment"), QStringLiteral("قفل معاملة")));
    bar->addAction(m_actions.addButton(QStringLiteral("btnUnlockDoc"), QStringLiteral("emblem-readonly"), QStringLiteral("Unlock treatment"), QStringLiteral("الغاء القفل")));
    bar->addAction(m_actions.addButton(QStringLiteral("btnHistory"), QStringLiteral("document-open-recent"), QStringLiteral("History(F1)"), QStringLiteral("تاريخ المعاملة(F1)"), Qt::Key_F1));
    bar->addAction(m_actions.addButton(QStringLiteral("btnDocSearch"), QStringLiteral("edit-find"), QStringLiteral("Search(F3)"), QStringLiteral("بحث(F3)"), Qt::Key_F3));
    bar->addAction(m_actions.addButton(QStringLiteral("btnRefresh"), QStringLiteral("view-refresh"), QStringLiteral("Refresh (F5)"), QStringLiteral("تحديث (F5)"), Qt::Key_F5));
    bar->addAction(m_actions.addButton(QStringLiteral("btnDocLsitView"), QStringLiteral("view-fullscreen"), QStringLiteral("change document view style"), QStringLiteral("تغيير شكل العرض للملفات")));
    // Delete, move and lock get no screen gate here: their right depends on the folder, so it is
    // tested when the command runs (requireTreatmentRight).
    gateScreenCommand(m_actions.value(QStringLiteral("btnDocAdd")), QStringLiteral("Treatment_Edit"));
    gateScreenCommand(m_actions.value(QStringLiteral("btn_Edit")), QStringLiteral("Treatment_Edit"));
    gateScreenCommand(m_actions.value(QStringLiteral("btnHistory")), QStringLiteral("Treatment_History"));
    gateScreenCommand(m_actions.value(QStringLiteral("btnDocSearch")), QStringLiteral("Treatment_search"));
    bar->addSeparator();
    bar->addAction(m_actions.addButton(QStringLiteral("btnExit"), QStringLiteral("system-log-out"), QStringLiteral("Exit"), QStringLiteral("خروج")));
    xShowAssigned = new QCheckBox(BiStr(QStringLiteral("اظهار الملفات الموجهة لي "), QStringLiteral("Show Assigned to me")), right);
    xShowAssigned->setObjectName(QStringLiteral("xShowAssigned"));
    rightLayout->addWidget(xShowAssigned);
    CapDocs = createListCaption(right);
    rightLayout->addWidget(CapDocs);

    model = new TreatmentListModel(this);
    const ListViews views = createViews(right, model, QAbstractItemView::SingleSelection);
    List->setMouseTracking(true); // hot track
    views.dragOut();
    for (QAbstractItemView *v : views.both()) {
        connect(v, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &) {
            HandleErrors([this] {
                // m_current is kept apart from the view's selection and can still name a treatment
                // when no row is selected, hence the separate test of the selected rows.
                const TreatmentRow *t = currentTreatment();
                if (t && !List->selectionModel()->selectedRows().isEmpty() && dbFolders->active() && !dbFolders->isEmpty())
                    callTreatmentEdits(t->Treatment_id, folderLocked() ? 1 : 0, folderId());
            });
        });
        // For a scrolling view the requested point is in viewport coordinates, so it is mapped
        // through the viewport; mapping through the view itself would shift the menu by the header
        // and frame.
        connect(v, &QWidget::customContextMenuRequested, this,
                [this, v](const QPoint &p) { MOper->popup(v->viewport()->mapToGlobal(p)); });
    }
    rightLayout->addWidget(Views, 1);
    Split = layOutFolderWindow(this, left, right, Status0, Status1);

    // ---- menus
    MOper = new QMenu(this);
    MOper->setObjectName(QStringLiteral("MOper"));
    m_actions.addMenuItem(MOper, QStringLiteral("mDeleteDoc"), QStringLiteral("Delete Treatment"), QStringLiteral("حذف  معاملة"), QStringLiteral("btnDeleteDoc"));
    m_actions.addMenuItem(MOper, QStringLiteral("mLockDoc"), QStringLiteral("Lock Treatment"), QStringLiteral("قفل معاملة"), QStringLiteral("btnLockDoc"));
    m_actions.addMenuItem(MOper, QStringLiteral("mUnlockdoc"), QStringLiteral("Unlock Treatment"), QStringLiteral("الغاء القفل"), QStringLiteral("btnUnlockDoc"));

    // FolderCommands does the folder work on this window's data set and tree. It asks back through
    // the callbacks: whether the list holds rows, and onFolderChanged when the list must follow
    // the folder.
    m_folderCommands = std::make_unique<FolderCommands>(FolderCommands::Window{
        dbFolders, Folders, Split, kFormName, &m_actions, &TDocTreatmentAdmin::msg, [this] { return model->rowCount() > 0; },
        [this] { onFolderChanged(); }});
    mFolder = m_folderCommands->createMenu(
        this, {QStringLiteral("mAddFolder"), QStringLiteral("mDeleteFolder"), QStringLiteral("mEditFolder"),
               QStringLiteral("mMoveFolder"), QStringLiteral("mLockFolder"), QStringLiteral("mUnLockFolder"), QString(),
               QStringLiteral("mfolderProperties")});
    connect(Folders, &Tx11dbTreeView::changed, this, [this] { HandleErrors([this] { onFolderChanged(); }); });
    // The check box changes only the criteria, but it takes the same path as a folder change,
    // because the criteria are applied when the list is re-opened.
    connect(xShowAssigned, &QCheckBox::toggled, this, [this] { HandleErrors([this] { onFolderChanged(); }); });
    connect(List->header(), &QHeaderView::sectionClicked, this, [this](int c) { HandleErrors([this, c] { headerClicked(c); }); });
    // The treatment's id is remembered, not its row, since rows move when the list is sorted or
    // read again. An invalid index leaves the id as it is; ScanDocs is what clears it.
    connect(List->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &cur) {
        if (cur.isValid())
            m_current = model->row(cur.row()).Treatment_id;
        onTreatmentChanged();
    });
    resize(980, 560);
}

// Same order as in ResetDocDB: the model drops its rows while the data set it is bound to is still
// open, then the data set closes, then its provider on the server. The folder side is closed last.
TDocTreatmentAdmin::~TDocTreatmentAdmin()
{
    model->clear();
    dbDocStore->close();
    closeServerProvider(dbDocStore->providerName());
    m_folderCommands->close();
}

// The result is true only if every step ran and the folders are open; an error on the way leaves
// it false, and showDocTreatmentAdmin then discards the window. The remote server must be set
// before onFolderChanged, which opens dbDocStore.
bool TDocTreatmentAdmin::fxOpen()
{
    bool opened = false;
    HandleErrors([&] {
        dbDocStore->setRemoteServer(&DM->TdocAdmin);
        Custom_Fields_Names.clear();
        if (::isRightToLeft()) {
            Status0->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            Status1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        m_folderCommands->open();
        onFolderChanged();
        opened = dbFolders->active();
    });
    return opened;
}

// ---------------------------------------------------------------- list

int TDocTreatmentAdmin::folderId() const { return m_folderCommands->folderId(); }
int TDocTreatmentAdmin::parentId() const { return m_folderCommands->parentId(); }
bool TDocTreatmentAdmin::folderLocked() const { return m_folderCommands->locked(); }
bool TDocTreatmentAdmin::selectFolder(int id) { return Folders->SelectItem(id); }

// Builds the SQL condition for the list. For user 7 in folder 12 without the "Open" right it
// reads: folder 12, and (assigned to the user or group, or User_id=7). With the right it is folder
// 12 alone, or folder 12 and assigned when the box is checked. Without the right the box has no
// effect.
QString TDocTreatmentAdmin::listCriteria() const
{
    const int folder = folderId();
    // With no folder selected (id 0) the server is not asked. A folder that may not be viewed is
    // replaced by -1, which keeps the condition valid SQL while naming no real folder.
    const bool canView = folder && docSec->UserCanViewFolder(secUser.User_id, folder, 0, Currency());
    QString criteria = QStringLiteral(" (Doc_TreatmentStore.Folder_id = ") + (canView ? QString::number(folder) : QStringLiteral("-1"))
                       + QStringLiteral(") ");
    // The user's Parent_ID serves as the group id here.
    const QString assigned = assignedCondition(secUser.User_id, secUser.Parent_ID);
    if (!CanUserDoOperation(kScreen, QStringLiteral("Open")))
        criteria += QStringLiteral(" and (( ") + assigned + QStringLiteral(") or (Doc_TreatmentStore.User_id=")
                    + QString::number(secUser.User_id) + QStringLiteral("))");
    else if (xShowAssigned->isChecked())
        criteria += QStringLiteral(" and ( ") + assigned + u')';
    return criteria;
}

// Re-opens the treatment data set for the selected folder. TreatmentList1 serves a list with
// custom columns, TreatmentList one without. On return Custom_Fields_Names holds the custom
// columns really in use, and ScanDocs builds the view's columns from it.
void TDocTreatmentAdmin::ResetDocDB()
{
    const int folder = folderId(), parent = parentId();
    m_folderCommands->showFolder(CapDocs);
    // The model lets go of its rows before the data set under it closes, and the old provider is
    // closed while its name is still set; further down the name may change to the other provider.
    model->clear();
    dbDocStore->close();
    closeServerProvider(dbDocStore->providerName());
    QString custom = shownColumnsSetting(QStringLiteral("CustomColumns"), folder, parent, kSection);
    // A stored "-1" stands for no custom columns and is treated like an empty setting.
    if (custom == QLatin1String("-1"))
        custom.clear();
    const QString criteria = listCriteria();
    Custom_Fields_Names.clear();
    if (!custom.isEmpty()) {
        QString names;
        if (docAdmin->AddCalssFieldsEncrToTreatmentListView(custom, criteria, names)) {
            dbDocStore->setProviderName(QStringLiteral("TreatmentList1"));
            // The names come back bracketed, as in "[Ref]|[Owner]". Without the brackets,
            // "Ref|Owner" can be split and compared with titles and with the CustomFields table.
            Custom_Fields_Names = names.remove(u'[').remove(u']');
        } else {
            // The list still opens, without the custom columns.
            ShowError(docAdmin->ErrorMessage());
            custom.clear();
        }
    }
    // Not an else branch: custom is also empty after the failure above, and that case must fall
    // through to the plain list.
    if (custom.isEmpty()) {
        dbDocStore->setProviderName(QStringLiteral("TreatmentList"));
        SetProviderEncrParams(QStringLiteral("TreatmentList"), criteria);
    }
    dbDocStore->open();
}

// Reads the whole list again: column settings, data, columns, then the counts in the status bar.
// The current treatment is forgotten, so a caller that wants to stay on a row saves its id first
// and calls selectTreatment afterwards, as treatmentLock does.
void TDocTreatmentAdmin::ScanDocs()
{
    const int folder = folderId();
    // When no choice of system columns is stored, the default passed in is the full set joined
    // with "|".
    System_Fields_Names = shownColumnsSetting(QStringLiteral("SystemColumns"), folder, parentId(), kSection,
                                              treatmentSystemColumns().join(u'|'));
    const QStringList system = System_Fields_Names.split(u'|', Qt::SkipEmptyParts);
    // Must come before the custom columns are worked out, because it fills Custom_Fields_Names.
    ResetDocDB();
    // A custom column whose name a system column already shows as its title is not added twice.
    QStringList titles;
    for (const QString &f : system)
        titles << treatmentColumnTitle(f);
    QStringList custom;
    // Repeated names are dropped as well. With "Ref|Serial|Ref" and a system column titled Serial,
    // only one Ref column is added.
    for (const QString &n : Custom_Fields_Names.split(u'|', Qt::SkipEmptyParts))
        if (!custom.contains(n) && !titles.contains(n))
            custom << n;
    // Each custom column's field type, so values show as a person reads them.
    QList<int> types;
    // One lookup per column, appended in the same order, so types[i] belongs to custom[i]. A
    // result that is not a number counts as type 0.
    for (const QString &n : std::as_const(custom))
        types << DLookup_S(QStringLiteral("CustomFields"), QStringLiteral("Data_type"),
                           QStringLiteral("Field_name = ") + sqlQuote(n)).toInt();
    model->setColumns(system, custom, types);
    model->bind(dbDocStore);
    // Column 0 stands before the system columns, which take 1 to n; the custom ones follow from n
    // + 1. With 5 system columns the first custom column is number 6. A 12-character name makes it
    // 120 wide, a 3-character name 50, the minimum.
    List->setColumnWidth(0, 200);
    for (int c = 1; c <= system.size(); ++c)
        List->setColumnWidth(c, 100);
    for (int i = 0; i < custom.size(); ++i)
        List->setColumnWidth(1 + int(system.size()) + i, qMax(50, 10 * int(custom[i].size())));
    // A zero id means no current treatment. It is cleared before onTreatmentChanged below, so that
    // the lock buttons do not reflect a row of the previous list.
    m_current = Currency();
    Status0->setText(msg(20) + u' ' + QString::number(dbDocStore->recordCount()));
    m_folderCommands->showTotalSize(Status1);
    onTreatmentChanged();
}

void TDocTreatmentAdmin::headerClicked(int column)
{
    // The same column flips the direction; another keeps it (a first click on column 0 sorts
    // ascending, on any other column descending).
    m_sort.clickAndSort(column, *model, List->header());
}

// Looks the remembered id up in the model at each call. The pointer leads into the model's rows,
// so it must not be used after ScanDocs or anything else that can refill the list; commands that
// go on after a dialog work on a copy.
const TreatmentRow *TDocTreatmentAdmin::currentTreatment() const
{
    if (m_current == Currency())
        return nullptr;
    const int r = model->rowOfTreatment(m_current);
    return r < 0 ? nullptr : &model->row(r);
}

// Makes the treatment current in the view and in m_current. It returns false and leaves the
// selection alone when the list does not contain the id, for example because the criteria exclude
// it.
bool TDocTreatmentAdmin::selectTreatment(Currency id)
{
    int r = model->rowOfTreatment(id);
    // The rows already in the model are searched first; the rest is read only when the treatment
    // is not among them, since reading everything can take long in a large folder.
    if (r < 0) {
        model->readAll();
        r = model->rowOfTreatment(id);
    }
    if (r < 0)
        return false;
    const QModelIndex i = model->index(r, 0);
    List->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    List->scrollTo(i);
    // The view reports a change only if the current index really differs, so the id and the lock
    // buttons are set here too. After a re-read this also restores the id that ScanDocs cleared.
    m_current = id;
    onTreatmentChanged();
    return true;
}

// The common path for a new folder, the check box and the first opening. The folder lock buttons
// are refreshed in any case, the list only once the folder side has been opened.
void TDocTreatmentAdmin::onFolderChanged()
{
    m_folderCommands->showLockButtons();
    if (m_folderCommands->opened())
        ScanDocs();
}

void TDocTreatmentAdmin::onTreatmentChanged()
{
    const TreatmentRow *t = currentTreatment();
    // No current treatment is shown like an unlocked one.
    showRowLockButtons(t && t->Locked != 0);
}

void TDocTreatmentAdmin::prepareFolderMenu()
{
    m_folderCommands->prepareMenu();
}

// ---------------------------------------------------------------- commands

void TDocTreatmentAdmin::Button_Click(const QString &name)
{
    // Errors raised by any command end here, so the commands may simply call RaiseError to stop.
    HandleErrors([this, &name] {
        // The folder commands get the name first and return true when they have handled it. Names
        // matched nowhere below go on to runWindowCommand.
        if (m_folderCommands->run(name))
            return;
        if (name == QLatin1String("btnCustomize"))
            customizeColumns();
        else if (name == QLatin1String("btnDocAdd"))
            treatmentAdd();
        else if (name == QLatin1String("btn_Edit"))
            treatmentEdit();
        else if (name == QLatin1String("btnDeleteDoc"))
            treatmentDelete();
        else if (name == QLatin1String("btnDocMove"))
            treatmentMove();
        else if (name == QLatin1String("btnLockDoc"))
            treatmentLock(true);
        else if (name == QLatin1String("btnUnlockDoc"))
            treatmentLock(false);
        else if (name == QLatin1String("btnHistory"))
            treatmentHistory();
        else if (name == QLatin1String("btnDocSearch"))
            ExecProc(QStringLiteral("SearchTreatment"));
        else if (name == QLatin1String("btnRefresh"))
            m_folderCommands->refresh();
        else
            runWindowCommand(name);
    });
}

// Shows the message itself and returns true, so a caller only has to return. A locked treatment is
// handled differently: there RaiseError ends the command.
bool TDocTreatmentAdmin::folderLockedError() const
{
    if (!folderLocked())
        return false;
    ShowError(msg(18));
    return true;
}

void TDocTreatmentAdmin::customizeColumns()
{
    // The new column choice takes effect through a full re-read, and only when the dialog was
    // accepted.
    if (EditTrCustomizeColumns(folderId(), parentId()))
        ScanDocs();
}

void TDocTreatmentAdmin::treatmentAdd()
{
    // A zero id opens the editor without an existing treatment; the selected folder is passed
    // along.
    callTreatmentEdits(Currency(), folderLocked() ? 1 : 0, folderId());
}

void TDocTreatmentAdmin::treatmentEdit()
{
    const TreatmentRow *t = currentTreatment();
    if (!t)
        return;
    if (t->Locked != 0)
        RaiseError(lockedTreatmentText());
    callTreatmentEdits(t->Treatment_id, t->Locked, t->Folder_Id);
}

void TDocTreatmentAdmin::requireTreatmentRight(int right) const
{
    // A treatment's commands need the document right in the treatment's folder, as the server
    // tests it.
    const TreatmentRow *t = currentTreatment();
    // With no current treatment the selected folder is tested instead, so a missing right is
    // reported even when there is no row to work on.
    RequireFolderRight(RightKind::Documents, right, t ? t->Folder_Id : folderId());
}

// The shared entry test of delete and move, in this order: the right, the folder's lock, a row
// that is not skipped, the row's lock. An empty result means stop without further word. The row is
// returned as a copy, because the callers go on to ask questions and call the server.
std::optional<TreatmentRow> TDocTreatmentAdmin::changeableTreatment(int right,
                                                                    const std::function<bool(const TreatmentRow &)> &skip) const
{
    requireTreatmentRight(right);
    if (folderLockedError())
        return std::nullopt;
    const TreatmentRow *t = currentTreatment();
    if (!t || skip(*t))
        return std::nullopt;
    if (t->Locked != 0)
        RaiseError(msg(19));
    return *t;
}

void TDocTreatmentAdmin::treatmentDelete()
{
    // A treatment in a workflow state is not deleted.
    const auto row = changeableTreatment(DocRight::CanDel, [](const TreatmentRow &t) { return t.status_Id > 0; });
    // An assigned treatment needs two confirmations, the general one and then the one about its
    // assignment; a No to either leaves it untouched.
    if (!row || !Sure(msg(7), false))
        return;
    if (row->Current_Assignment_Id > 0 && !Sure(msg(25), false))
        return;
    if (!docAdmin->TreatmentDelete(row->Treatment_id, secUser.User_id)) {
        ShowMsg(docAdmin->ErrorMessage());
        return;
    }
    ScanDocs();
}

void TDocTreatmentAdmin::treatmentMove()
{
    // The skip test ignores the row and looks at the folders: with one folder or none there is no
    // target to move to, and the command ends silently.
    const auto row = changeableTreatment(DocRight::CanMove, [this](const TreatmentRow &) { return m_folderCommands->count() <= 1; });
    if (!row || !Sure(msg(8), false))
        return;
    const int target = SelectFolder();
    // SelectFolder gives no positive id when no folder was chosen.
    if (target <= 0)
        return;
    if (!docAdmin->TreatmentMove(row->Treatment_id, row->Folder_Id, target, secUser.User_id)) {
        ShowError(docAdmin->ErrorMessage());
        return;
    }
    // The source folder stays selected, so the re-read list no longer holds the moved treatment.
    ScanDocs();
}

void TDocTreatmentAdmin::treatmentLock(bool lock)
{
    requireTreatmentRight(DocRight::CanLock);
    if (folderLockedError())
        return;
    const TreatmentRow *t = currentTreatment();
    // Nothing is sent to the server when the treatment already is in the wanted state, or when its
    // status id is 1.
    if (!t || t->status_Id == 1 || (lock ? t->Locked != 0 : t->Locked == 0))
        return;
    // The id is copied because ScanDocs replaces the rows that t points into; the copy is then
    // used to return to the same treatment.
    const Currency id = t->Treatment_id;
    const bool ok = lock ? docAdmin->TreatmentLock(id, secUser.User_id) : docAdmin->TreatmentUnLock(id, secUser.User_id);
    if (!ok) {
        ShowError(docAdmin->ErrorMessage());
        return;
    }
    ScanDocs();
    selectTreatment(id);
}

void TDocTreatmentAdmin::treatmentHistory()
{
    const TreatmentRow *t = currentTreatment();
    if (!t)
        return;
    if (t->Locked == 1)
        RaiseError(lockedTreatmentText());
    callShowTreatmentHistory(t->Treatment_id);
}

// ---------------------------------------------------------------- drag and drop

void TDocTreatmentAdmin::dropTreatments(int targetFolderId)
{
    // The right is tested for the treatment's own folder, before the target is selected.
    requireTreatmentRight(DocRight::CanMove);
    const TreatmentRow *t = currentTreatment();
    if (!t || !dbFolders->active() || m_folderCommands->count() <= 1)
        return;
    if (t->Locked != 0)
        RaiseError(msg(19));
    // Copied before the question and before selectFolder: selecting another folder can refill the
    // list, after which t would point to a row that is gone. The copy also keeps the source
    // folder's id for the move.
    const TreatmentRow row = *t;
    if (!Sure(msg(8), false))
        return;
    // The target becomes the selected folder first, so the lock test below applies to the target,
    // and the final ScanDocs shows the folder that received the treatment. Dropping on the
    // treatment's own folder ends there without a move.
    selectFolder(targetFolderId);
    if (folderLockedError() || row.Folder_Id == targetFolderId)
        return;
    if (!docAdmin->TreatmentMove(row.Treatment_id, row.Folder_Id, targetFolderId, secUser.User_id)) {
        ShowError(docAdmin->ErrorMessage());
        return;
    }
    ScanDocs();
}

void TDocTreatmentAdmin::dropFolder(int draggedId, int targetFolderId)
{
    m_folderCommands->dropFolder(draggedId, targetFolderId);
}

// Handles mouse presses, drags and drops on the folder tree's viewport. Returning true keeps the
// event from the tree's own handling; the other events go on as usual.
bool TDocTreatmentAdmin::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != Folders->viewport())
        return QWidget::eventFilter(watched, event);
    const QString folderMime = QString::fromLatin1(FolderDragMimeType), treatmentMime = QString::fromLatin1(TreatmentDragMimeType);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // When startDrag takes the press, it is swallowed and the tree does not see it.
        if (m_folderCommands->startDrag(static_cast<QMouseEvent *>(event), this))
            return true;
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *d = static_cast<QDropEvent *>(event);
        // Only this window's treatments and folders: a document dragged from the archive window
        // is not a treatment.
        if (d->mimeData()->hasFormat(folderMime)
            || (d->mimeData()->hasFormat(treatmentMime) && d->source() && isAncestorOf(qobject_cast<QWidget *>(d->source())))) {
            d->acceptProposedAction();
            return true;
        }
        // Refused, but still reported as handled, so the tree cannot accept the drag on its own.
        d->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *d = static_cast<QDropEvent *>(event);
        d->acceptProposedAction();
        QTreeWidgetItem *item = Folders->itemAt(d->position().toPoint());
        // A drop on the empty area below the folders has no target and does nothing.
        if (!item)
            return true;
        const int target = Tx11dbTreeView::nodeId(item);
        const QMimeData *m = d->mimeData();
        // Errors are caught here because an exception must not travel out through Qt's event
        // dispatch. A folder drop reads the dragged id from the mime data; a treatment drop uses
        // the current treatment, and its format only tells the kind of drag.
        HandleErrors([&] {
            if (m->hasFormat(folderMime))
                dropFolder(m->data(folderMime).toInt(), target);
            else if (m->hasFormat(treatmentMime))
                dropTreatments(target);
        });
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TDocTreatmentAdmin::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The list is rebuilt whenever the browser becomes the active window again after another
    // window of the main window was (the editor or another screen may have changed treatments);
    // the program losing and regaining the focus, or a dialog, does not count.
    if (QMdiSubWindow *sub = hostSubWindow(this)) {
        // showEvent can run many times for one window; the property makes sure the signal is
        // connected once, otherwise one activation would re-read the list several times.
        if (QMdiArea *area = sub->mdiArea(); area && !property("watchesActivation").toBool()) {
            setProperty("watchesActivation", true);
            connect(area, &QMdiArea::subWindowActivated, this, [this, sub](QMdiSubWindow *w) {
                // A null window means no subwindow is active, for instance when the program loses
                // the focus. It does not count as another window, so coming back reads nothing.
                if (!w)
                    return;
                if (w != sub) {
                    m_otherWindowActive = true;
                    return;
                }
                if (!m_otherWindowActive || !m_folderCommands->opened())
                    return;
                // Reset before the read, so a further activation of this window while ScanDocs
                // runs starts no second read. Example: another screen, then the browser, then the
                // browser again gives one read.
                m_otherWindowActive = false;
                HandleErrors([this] {
                    // ScanDocs clears m_current, so the id is saved and selected again afterwards.
                    // If the treatment has left the list, no row is current.
                    const Currency keep = m_current;
                    ScanDocs();
                    if (keep != Currency())
                        selectTreatment(keep);
                });
            });
        }
    }
}

void TDocTreatmentAdmin::retitleColumns()
{
    // Makes the header ask the model for its captions again in place, without reading any data.
    emit model->headerDataChanged(Qt::Horizontal, 0, model->columnCount() - 1);
}

// ---------------------------------------------------------------- entry

TDocTreatmentAdmin *docTreatmentAdminInstance()
{
    return g_browser;
}

QStringList treatmentWindowScreens()
{
    // Doc_Treatment_Admin also lets its holder see every treatment of his folders; without it the
    // lists show the treatments assigned to him and his own.
    return {QStringLiteral("Doc_Treatment_Admin"), QStringLiteral("Treatment_Edit")};
}

void showDocTreatmentAdmin()
{
    // The window is handed over only when fxOpen succeeds; otherwise the unique_ptr deletes it and
    // null is returned.
    openScreen(g_browser, treatmentWindowScreens(), []() -> TDocTreatmentAdmin * {
        auto form = std::make_unique<TDocTreatmentAdmin>();
        return form->fxOpen() ? form.release() : nullptr;
    });
}

// Opens the browser if needed, selects the folder, then the treatment. It returns true only when
// the treatment was found in the list; if just the treatment is missing, the window is still
// raised with the folder selected.
bool treatmentBrowserGoTo(int folderId, Currency treatmentId)
{
    if (!g_browser)
        showDocTreatmentAdmin();
    TDocTreatmentAdmin *b = g_browser;
    // The browser may be null even after the call above, when opening failed or was refused. A
    // folder that is not in the tree also ends here, before the selection changes.
    if (!b || !b->Folders->itemOfId(folderId))
        return false;
    if (b->folderId() != folderId)
        b->selectFolder(folderId);
    // Selecting is checked by its result: if the tree did not move to the folder, the list still
    // belongs to another one and must not be searched.
    if (b->folderId() != folderId)
        return false;
    raiseWindow(b);
    b->List->setFocus();
    return b->selectTreatment(treatmentId);
}

bool EditTrCustomizeColumns(int FolderID, int ParentId)
{
    TCustomizeColumns d(FolderID, ParentId, nullptr, treatmentColumns());
    return execModal(&d, QDialog::Rejected, QStringLiteral("Customize columns: cancelled (no display)")) == QDialog::Accepted;
}

void RegisterTreatmentBrowser()
{
    AddToScreenList(kScreen, QStringLiteral("Document Treatments"), QStringLiteral("معاملات الوثائق"));
    RegisterProc(kFormName, [] { HandleErrors(showDocTreatmentAdmin); }, treatmentWindowScreens());
    RegisterProcArgs(QStringLiteral("TreatmentBrowserGoTo"), [](const QVariantMap &args) -> QVariant {
        // Stays false if an error is raised on the way, so the caller gets a plain no instead of
        // an exception.
        bool shown = false;
        HandleErrors([&] {
            shown = treatmentBrowserGoTo(args.value(QStringLiteral("Folder_ID")).toInt(),
                                         currencyArg(args, QStringLiteral("Treatment_ID")));
        });
        return shown;
    });
}
