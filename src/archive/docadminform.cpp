// The archive window (see docadminform.h).
#include "archive/docadminform.h"

#include "archive/dochistory.h"
#include "archive/docpreview.h"
#include "archive/docproperties.h"
#include "archive/docsearch.h"
#include "archive/docadd.h"
#include "archive/doccolumns.h"
#include "archive/doccopy.h"
#include "archive/doclistcommands.h"
#include "archive/folderedit.h"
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
#include "imaging/scanform.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/formroutines.h"
#include "ui/icons.h"
#include "ui/msgdialogs.h"
#include "ui/tx11panel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A QPointer turns null by itself when the window is destroyed, so goToArchiveDocument and
// docAdminFormInstance can test it without the window having to clear it.
QPointer<TDocAdminForm> g_form;
const QString kFormName = QStringLiteral("DocAdminForm");

// Both texts are UTF-8 literals, e the English and a the Arabic; msg decodes them and hands the
// pair to BiMsg.
struct Message
{
    const char *e, *a;
};
// A message's id is its position counted from 1, and callers use bare numbers such as msg(19). New
// messages therefore go at the end; inserting or removing one in the middle shifts each later id
// to the wrong text.
const Message kMessages[] = {
    {"Folder not empty. Can't delete.", "لايمكن إلغاء هذا المجلد لإحتواءه على مستندات."},
    {"Folder has childrens. Can't delete.", "لايمكن إلغاء هذا المجلد لوجود مجلدات فرعية تابعة له."},
    {"Attempt to delete the following folder:", "سيتم إلغاء المجلد التالي:"},
    {"Archived", "في الأرشيف"},
    {"Checked-out", "خارج الأرشيف"},
    {"Please select document first", "من فضلك اختر الوثيقة أولا"},
    {"This document will be deleted", "سيتم حذف هذه الوثيقة"},
    {"You will move this document to another folder", "ستقوم بنقل الملف الى مجلد آخر"},
    {"The system will undo check out for this document", "سيقوم البرنامج باعادة الملف الى حلته السابقة والغاء حالة الخروج من الأرشيف"},
    {"You don't have the permission to access this task", " عفوا ليس لديك الصلاحية "},
    {"File Name", "اسم الملف"},
    {"Size", "الحجم"},
    {"Version", "الاصدار"},
    {"Status", "الحالة"},
    {"User", "المستخدم"},
    {"You will move this folder to another folder", "ستقوم بتغيير مكان هذا المجلد الى مجلد اخر"},
    {"Please Select folder first", "من فضلك اختر المجلد اولا"},
    {"This folder is locked by another user.", "هذا المجلد مغلق بواسطة مستخدم آخر."},
    {"This Document is locked by another user.", "هذا المستند مغلق بواسطة مستخدم آخر."},
    {"Total documents :", "عدد المستندات :"},
    {"Total size :", "حجم الملفات الكلى :"},
    {"Locked", "مغلق"},
    {"You can't view this  folder content , do you want to continue adding file(s)?",
     "لا يمكنك عرض محتويات هذا المجلد , هل تريد الاستمرار فى اضافة الملف ؟ "},
    {"State", "الوضع الحالى"},
};

// The assignment condition: the documents whose current assignment names @1 or @2.
QString assignedCondition(int user, int group)
{
    // ResetDocDB passes the user's own id and his Parent_ID, so a document assigned to either one
    // matches.
    return assignmentNamesAnyOf(QStringLiteral("Doc_Store.Current_Assignment_Id"), {user, group});
}

} // namespace

QString TDocAdminForm::msg(int id)
{
    // Ids run from 1 to 24, the size of the table: msg(24) reads kMessages[23], while msg(0) and
    // msg(25) give an empty string instead of reading outside the array.
    if (id < 1 || id > int(std::size(kMessages)))
        return QString();
    return BiMsg(QString::fromUtf8(kMessages[id - 1].a), QString::fromUtf8(kMessages[id - 1].e));
}

// ---------------------------------------------------------------- construction

TDocAdminForm::TDocAdminForm(QWidget *parent)
    : DocListWindow(parent, kFormName, QStringLiteral("الأرشيف"), QStringLiteral("Archive"))
{
    // Lets files be dropped on parts of the window outside the views; those drops arrive at
    // dragEnterEvent and dropEvent, while drops on a view's viewport go through eventFilter.
    setAcceptDrops(true);

    dbFolders = new DataSet(this);
    dsFolders = new DataSource(dbFolders, this);
    dbDocStore = new DataSet(this);

    // ---- folder side
    const FolderPane folderPane = createFolderPane(this, m_actions, dsFolders, this);
    QWidget *left = folderPane.pane;
    Folders = folderPane.tree;
    // Toggling this box re-reads the list through onFolderChanged, and ResetDocDB reads its state
    // while building the criterion.
    xShowAssigned = new QCheckBox(BiStr(QStringLiteral("اظهار الملفات الموجهة لي "), QStringLiteral("Show Assigned to me")), left);
    xShowAssigned->setObjectName(QStringLiteral("xShowAssigned"));
    folderPane.layout->insertWidget(2, xShowAssigned);

    // ---- document side
    const ListSide listSide = createListSide(this, QStringLiteral("DocToolBar"));
    QWidget *right = listSide.side;
    QVBoxLayout *rightLayout = listSide.layout;
    QToolBar *docBar = listSide.bar;
    docBar->addAction(m_actions.addButton(QStringLiteral("btnDocAdd"), QStringLiteral("document-new"), QStringLiteral("Add new document"), QStringLiteral("إضافة مستند جديد")));
    docBar->addAction(m_actions.addButton(QStringLiteral("btnScanDoc"), QStringLiteral("camera-photo"), QStringLiteral("Scanning a document"), QStringLiteral("مسح ضوئى لمستند")));
    docBar->addAction(m_actions.addButton(QStringLiteral("btnAddMultipleDoc"), QStringLiteral("list-add"), QStringLiteral("Add multiple new document"), QStringLiteral("إضافة عدة مستندات جديد")));
    docBar->addSeparator();
    addDocCommandButtons(docBar, m_actions);
    CapDocs = createListCaption(right);
    rightLayout->addWidget(CapDocs);

    const ListViews views = createDocViews(right);
    views.dragOut();
    for (QAbstractItemView *v : views.both()) {
        v->viewport()->setCursor(Qt::PointingHandCursor);
        // An item view receives its mouse and drag events on the viewport, not on the view itself,
        // so accepting drops and installing the filter must both be done there.
        v->viewport()->setAcceptDrops(true);
        v->viewport()->installEventFilter(this);
        connect(v, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &) {
            HandleErrors([this] {
                const DocRow *d = currentDoc();
                // A current document may exist while no row is selected, so both are tested, and
                // the folder dataset must be open because folderId() is taken from it.
                if (d && !List->selectionModel()->selectedRows().isEmpty() && dbFolders->active())
                    PreviewDoc(folderId(), d->Doc_Id, d->Doc_name);
            });
        });
        connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint &p) {
            // The visibility of the items depends on the selection at this moment, so it is set
            // before the menu pops up.
            prepareListMenu();
            MOper->popup(v->viewport()->mapToGlobal(p));
        });
    }
    rightLayout->addWidget(Views, 1);
    Split = layOutFolderWindow(this, left, right, Status0, Status1);

    // ---- menus
    MOper = new QMenu(this);
    MOper->setObjectName(QStringLiteral("MOper"));
    m_actions.addMenuItem(MOper, QStringLiteral("miDocAdd"), QStringLiteral("Add document"), QStringLiteral("اضافة وثيقة جديدة"), QStringLiteral("btnDocAdd"));
    m_actions.addMenuItem(MOper, QStringLiteral("miScanDoc"), QStringLiteral("Scan document"), QStringLiteral("مسح ضوئى لوثيقة"), QStringLiteral("btnScanDoc"));
    m_actions.addMenuItem(MOper, QStringLiteral("miAddMultiple"), QStringLiteral("Add multiple document"), QStringLiteral("اضافة عدة وثائق"), QStringLiteral("btnAddMultipleDoc"));
    addDocCommandMenuItems(MOper, m_actions);
    m_actions.addMenuItem(MOper, QStringLiteral("miSearch"), QStringLiteral("Search document"), QStringLiteral("البحث عن وثيقة"), QStringLiteral("btnDocSearch"));
    addDocLockAndWorkflowItems(MOper, m_actions);

    // Created after the tree, the splitter and the model because it receives them or captures
    // their use. The first callback tells it whether the listed folder has documents; the second
    // lets it have the list re-read after a folder command.
    m_folderCommands = std::make_unique<FolderCommands>(FolderCommands::Window{
        dbFolders, Folders, Split, kFormName, &m_actions, &TDocAdminForm::msg, [this] { return model->rowCount() > 0; },
        [this] { onFolderChanged(); }});
    mFolder = m_folderCommands->createMenu(
        this, {QStringLiteral("miFolderAdd"), QStringLiteral("miFolderDel"), QStringLiteral("miFolderEdit"),
               QStringLiteral("miFolderMove"), QStringLiteral("miFolderLock"), QStringLiteral("miFolderUnlock"),
               QStringLiteral("miCustomize"), QStringLiteral("miFolderProperties")});
    // Qt does not support exceptions leaving a slot, and the list code can throw, so both
    // connections run it inside HandleErrors.
    connect(Folders, &Tx11dbTreeView::changed, this, [this] { HandleErrors([this] { onFolderChanged(); }); });
    connect(xShowAssigned, &QCheckBox::toggled, this, [this] { HandleErrors([this] { onFolderChanged(); }); });
    followDocumentChanges();
    resize(900, 560);
}

TDocAdminForm::~TDocAdminForm()
{
    // The list goes before the folder commands, and the provider's name is still readable here
    // because Qt deletes child objects such as dbDocStore only after this destructor body has
    // ended.
    dbDocStore->close();
    closeServerProvider(dbDocStore->providerName());
    m_folderCommands->close();
}

// Connects the list to its server, opens the folders, gates the commands and reads the first list,
// in that order: ScanDocs needs both the remote server and an open folder dataset. The answer
// stays false when a step throws before the last assignment, and showDocAdminForm then drops the
// window.
bool TDocAdminForm::fxOpen()
{
    bool opened = false;
    HandleErrors([&] {
        dbDocStore->setRemoteServer(&DM->TdocAdmin);
        Custom_Fields_Names.clear();
        m_folderCommands->open();
        offerScreenCommands();
        onFolderChanged();
        opened = dbFolders->active();
    });
    return opened;
}

void TDocAdminForm::offerScreenCommands()
{
    // The document and folder commands it shares with the other lists are gated where they
    // are made (doclistcommands.h, foldercommands.h); these are the archive's own.
    static const QHash<QString, QString> screens = [] {
        // Written screen by screen for easy reading, then turned round into action to screen,
        // which is what offerScreens takes. For example, miScanDoc ends up mapped to Doc_Add_One.
        // The toolbar button and its menu twin are both listed, so they are gated alike. The
        // static is built once, at the first call.
        const QList<QPair<QString, QStringList>> byScreen = {
            {QStringLiteral("Doc_Add_One"), {QStringLiteral("btnDocAdd"), QStringLiteral("miDocAdd"), QStringLiteral("btnScanDoc"), QStringLiteral("miScanDoc")}},
            {QStringLiteral("Add_Many_Docs"), {QStringLiteral("btnAddMultipleDoc"), QStringLiteral("miAddMultiple")}},
            {QStringLiteral("Doc_Search"), {QStringLiteral("miSearch")}},
        };
        QHash<QString, QString> out;
        for (const auto &[screen, actions] : byScreen)
            for (const QString &a : actions)
                out.insert(a, screen);
        return out;
    }();
    m_actions.offerScreens(screens);
}

// ---------------------------------------------------------------- list

int TDocAdminForm::folderId() const { return m_folderCommands->folderId(); }
int TDocAdminForm::parentId() const { return m_folderCommands->parentId(); }
bool TDocAdminForm::folderLocked() const { return m_folderCommands->locked(); }
int TDocAdminForm::folderCount() const { return m_folderCommands->count(); }
bool TDocAdminForm::selectFolder(int id) { return Folders->SelectItem(id); }

void TDocAdminForm::ResetDocDB()
{
    // Builds the criterion of the current folder and opens the list with it. The folder's column
    // setting picks the provider: DocList1 when custom columns are set, DocList when there are
    // none. On return Custom_Fields_Names matches the opened dataset, which ScanDocs relies on.
    const int folder = folderId(), parent = parentId();
    m_folderCommands->showFolder(CapDocs);
    dbDocStore->close();
    // Must come before the setProviderName calls below: it closes the provider the dataset still
    // names, and once the name has changed the former one could no longer be found here.
    closeServerProvider(dbDocStore->providerName());
    const QString custom = shownColumnsSetting(QStringLiteral("CustomColumns"), folder, parent);
    const QString assigned = assignedCondition(secUser.User_id, secUser.Parent_ID);
    const QString u = QString::number(secUser.User_id);
    QString criterion = QStringLiteral(" (Doc_Store.Folder_id = ") + QString::number(folder) + QStringLiteral(") ");
    // Without this right the user gets the documents assigned to him or his group and those he
    // stored himself, whatever the check box says. With it he sees the whole folder, and the box
    // narrows it to the assigned ones.
    const bool viewAll = CanUserDoOperation(QStringLiteral("Doc_Admin_Form"), QStringLiteral("Open"));
    // For folder 12 and user 7 without the right, the criterion reads (Doc_Store.Folder_id = 12)
    // and (( assigned ) or (Doc_Store.User_id=7)). The outer parentheses round the "or" matter:
    // without them documents of other folders stored by user 7 would match too.
    if (xShowAssigned->isChecked() && viewAll)
        criterion += QStringLiteral(" and ( ") + assigned + u')';
    else if (!viewAll)
        criterion += QStringLiteral(" and (( ") + assigned + QStringLiteral(") or (Doc_Store.User_id=") + u + QStringLiteral("))");
    // Both an empty setting and "-1" mean that no custom columns are shown.
    if (!custom.isEmpty() && custom != QStringLiteral("-1")) {
        dbDocStore->setProviderName(QStringLiteral("DocList1"));
        Custom_Fields_Names.clear();
        QString names;
        // Fills names as well as setting up the provider. The names come back joined by "|", and
        // the next line strips square brackets, so "[A]|[B]" is kept as "A|B".
        AddCalssFieldsEncrToDocListView(custom, criterion, names);
        Custom_Fields_Names = names.remove(u'[').remove(u']');
    } else {
        dbDocStore->setProviderName(QStringLiteral("DocList"));
        SetProviderEncrParams(QStringLiteral("DocList"), criterion);
        Custom_Fields_Names.clear();
    }
    dbDocStore->open();
}

// Re-reads the whole list: settings, dataset, model, column visibility and totals. Commands call
// it after a change on the server. The rows are replaced, so DocRow pointers and the selection
// taken before it must not be relied on afterwards; rereadList restores a selection by ids.
void TDocAdminForm::ScanDocs()
{
    markRead();
    const int folder = folderId();
    const QStringList keys = shownColumnsSetting(QStringLiteral("SystemColumns"), folder, parentId()).split(u'|', Qt::SkipEmptyParts);
    // Sets Custom_Fields_Names, so it has to run before the names are split into columns below.
    ResetDocDB();
    QStringList custom;
    // A name listed twice gives one column; the order of first appearance is kept, and types below
    // follows the same order, index for index.
    for (const QString &n : Custom_Fields_Names.split(u'|', Qt::SkipEmptyParts))
        if (!custom.contains(n))
            custom.append(n);
    // Each custom column's field type, so values show as a person reads them.
    QList<int> types;
    for (const QString &n : std::as_const(custom))
        types << DLookup_S(QStringLiteral("CustomFields"), QStringLiteral("Data_type"),
                           QStringLiteral("Field_name = ") + sqlQuote(n)).toInt();
    // The columns are set before the rows are filled, since the model needs their names and types
    // to show the values.
    model->setCustomColumns(custom, types);
    model->fill(*dbDocStore, msg(4), msg(5), msg(22));
    List->setColumnWidth(0, qMax(List->columnWidth(0), 220));
    // Starts from all fixed columns hidden except the name in column 0, then shows those the
    // setting lists. With "User_id|Doc_size" columns 4 and 1 appear. Without this step a column
    // shown for the previous folder would stay visible.
    for (int c = 1; c < DocListModel::FixedColumns; ++c)
        List->setColumnHidden(c, true);
    const struct
    {
        const char *key;
        // These numbers are the model's fixed column positions; they must be changed together with
        // the order in DocListModel.
        int column, width;
    } shown[] = {{"User_id", 4, 200}, {"Status_id", 3, 100}, {"Doc_ver", 2, 60}, {"Doc_size", 1, 100}, {"State", 5, 200}};
    for (const auto &s : shown) {
        if (keys.contains(QString::fromLatin1(s.key))) {
            List->setColumnHidden(s.column, false);
            List->setColumnWidth(s.column, s.width);
        }
    }
    for (int i = 0; i < custom.size(); ++i) {
        List->setColumnHidden(DocListModel::FixedColumns + i, false);
        // Ten pixels per character of the name, at least 50: a 3-letter name gets 50 and a
        // 12-letter name gets 120. Custom columns come right after the fixed ones, hence the
        // offset.
        List->setColumnWidth(DocListModel::FixedColumns + i, qMax(50, 10 * int(custom[i].size())));
    }
    // The remembered id belongs to the former rows; it is cleared before onDocChanged works out
    // the current document again.
    m_currentDocId = 0;
    Status0->setText(msg(20) + u' ' + QString::number(model->rowCount()));
    m_folderCommands->showTotalSize(Status1);
    onDocChanged();
}

void TDocAdminForm::selectDocs(const QList<int> &ids)
{
    selectDocRows(*model, *List->selectionModel(), ids);
}

void TDocAdminForm::rereadList(const QList<int> &selectedIds)
{
    // With the folders not open there is no folder to read. Otherwise the list is filled first and
    // selected after, because the ids can only be matched to rows that are already there.
    if (!m_folderCommands->opened())
        return;
    ScanDocs();
    selectDocs(selectedIds);
}

void TDocAdminForm::onFolderChanged()
{
    // The lock buttons are updated even when the folder dataset is not open; the list is read only
    // when it is.
    m_folderCommands->showLockButtons();
    if (m_folderCommands->opened())
        ScanDocs();
}

void TDocAdminForm::onDocChanged()
{
    const DocRow *d = currentDoc();
    // Keeps the dataset on the same record as the view's current row. With no current document the
    // dataset stays where it is and the lock buttons are shown as for an unlocked one.
    if (d)
        dbDocStore->locate(QStringLiteral("Doc_Id"), d->Doc_Id);
    showRowLockButtons(d && d->Locked == 1);
}

// ---------------------------------------------------------------- menus

void TDocAdminForm::prepareListMenu()
{
    const QList<DocRow> sel = selectedDocs();
    const DocRow *d = currentDoc();
    auto show = [this](const char *name, bool on) { action(QString::fromLatin1(name))->setVisible(on); };
    // Adding, scanning and searching concern the folder and not a document, so they are offered
    // only while nothing is selected.
    for (const char *n : {"miDocAdd", "miAddMultiple", "miScanDoc", "miSearch"})
        show(n, sel.isEmpty());
    prepareDocListMenu(m_actions, sel, d);
}

void TDocAdminForm::prepareFolderMenu()
{
    m_folderCommands->prepareMenu();
}

// ---------------------------------------------------------------- commands

void TDocAdminForm::Button_Click(const QString &name)
{
    // The shared handlers are asked first, and the first one that answers true ends the search.
    // Then come the window's own methods without arguments, the few that need one or belong
    // elsewhere, and last the commands common to list windows. A refusal thrown by any of them is
    // caught by HandleErrors here.
    HandleErrors([this, &name] {
        if (m_folderCommands->run(name) || runDocWorkflowItem(name, *List->selectionModel(), currentDoc()))
            return;
        static const QHash<QString, void (TDocAdminForm::*)()> commands = {
            {QStringLiteral("btnCustomize"), &TDocAdminForm::customizeColumns},
            {QStringLiteral("btnDocAdd"), &TDocAdminForm::docAdd},
            {QStringLiteral("btnScanDoc"), &TDocAdminForm::docScan},
            {QStringLiteral("btnAddMultipleDoc"), &TDocAdminForm::docAddMultiple},
            {QStringLiteral("btnCheckOut"), &TDocAdminForm::checkOut},
            {QStringLiteral("btnCheckIn"), &TDocAdminForm::checkIn},
            {QStringLiteral("btnUndoCheckOut"), &TDocAdminForm::undoCheckOut},
            {QStringLiteral("btnDeleteDoc"), &TDocAdminForm::deleteDocs},
            {QStringLiteral("btnHistory"), &TDocAdminForm::history},
            {QStringLiteral("btnDocMove"), &TDocAdminForm::moveDocs},
            {QStringLiteral("btndocProperity"), &TDocAdminForm::docProperties},
            {QStringLiteral("btnPreview"), &TDocAdminForm::preview},
        };
        // QHash gives a null method pointer for an unknown name, so this test also tells whether
        // the name is in the table.
        if (auto f = commands.value(name)) {
            (this->*f)();
        } else if (name == QLatin1String("btnRefresh")) {
            m_folderCommands->refresh();
        } else if (name == QLatin1String("btnDocSearch")) {
            SearchDoc();
        } else if (name == QLatin1String("btnLockDoc")) {
            lockDoc(true);
        } else if (name == QLatin1String("btnUnlockDoc")) {
            lockDoc(false);
        } else {
            runWindowCommand(name);
        }
    });
}

void TDocAdminForm::requireFolderUnlocked() const
{
    m_folderCommands->requireUnlocked();
}

// Splits the selection for a command: rows whose status does not suit are skipped silently, locked
// ones are collected and named in one message, the rest are returned. It never returns an empty
// list but throws EAbort, so callers may use first() and ask their question without testing. The
// rows are copies and outlive a re-read of the list.
QList<DocRow> TDocAdminForm::eligible(const std::function<bool(const DocRow &)> &statusOk) const
{
    // Each selected document is tested on its own status and lock, not only the current one.
    QList<DocRow> out;
    QStringList locked;
    for (const DocRow &d : selectedDocs()) {
        if (!statusOk(d))
            continue;
        if (d.Locked != 0) {
            locked << d.Doc_name;
            continue;
        }
        out.append(d);
    }
    // With three documents selected and one of them locked, its name is shown and the other two
    // are returned.
    if (!locked.isEmpty())
        ShowError(msg(19) + QStringLiteral("\r\n") + locked.join(QStringLiteral("\r\n")));
    if (out.isEmpty())
        throw EAbort();
    return out;
}

void TDocAdminForm::requireDocRight(int right) const
{
    // The current document's own rows, else its folder's: what the server tests.
    const DocRow *d = model->rowCount() ? currentDoc() : nullptr;
    // The document id is 0 when no document is current, which makes this a question about the
    // folder alone.
    RequireFolderRight(RightKind::Documents, right, d ? d->Folder_Id : folderId(), d ? d->Doc_Id : 0);
}

// Shared by the three add commands. The right to add and the folder's lock come first; a user who
// may add but cannot view the folder is then asked whether to go on, and his answer is the result.
bool TDocAdminForm::mayAddHere() const
{
    RequireFolderRight(RightKind::Documents, DocRight::CanAdd, folderId());
    requireFolderUnlocked();
    if (docSec->UserCanViewFolder(secUser.User_id, folderId(), 0, Currency()))
        return true;
    return Sure(msg(23), false);
}

void TDocAdminForm::customizeColumns()
{
    // The column settings are read anew by ScanDocs, so a re-read is enough to show a changed
    // choice.
    if (EditCustomizeColumns(folderId(), parentId()))
        ScanDocs();
}

namespace {
Currency treatmentOf(const DocRow *d)
{
    // A new document takes over the treatment of the current one; with no current document a
    // default Currency is passed.
    return d ? d->Treatment_id : Currency();
}
} // namespace

void TDocAdminForm::docAdd()
{
    if (!mayAddHere())
        return;
    // The overload without Doc_ID is used, so a successful add also opens the new document's
    // properties before the list is re-read.
    if (DocAddOne(folderId(), QString(), treatmentOf(model->rowCount() ? currentDoc() : nullptr)))
        ScanDocs();
}

void TDocAdminForm::docScan()
{
    if (!mayAddHere())
        return;
    QStringList files;
    if (!ImageScan(files))
        return;
    // Taken once before the loop: ScanDocs replaces the rows and clears the current document, so
    // asking again after the first file could give the later files another treatment.
    const Currency treatment = treatmentOf(currentDoc());
    for (const QString &f : std::as_const(files))
        if (DocAddOne(folderId(), f, treatment))
            ScanDocs();
}

void TDocAdminForm::docAddMultiple()
{
    if (!mayAddHere())
        return;
    // The empty list with count 0 makes DocAddMultiple ask for the files itself; dropFiles passes
    // the paths it already has.
    if (DocAddMultiple(treatmentOf(currentDoc()), folderId(), QString(), 0))
        ScanDocs();
}

void TDocAdminForm::checkOut()
{
    requireDocRight(DocRight::CanCheck);
    requireFolderUnlocked();
    requireSelection();
    const QList<DocRow> docs = eligible([](const DocRow &d) { return d.Status_id <= 0; });
    bool done = false;
    // Both sizes are compared. With two selected and one of them locked, docs holds one row but
    // the selection two, so the copy still goes by folder, as for several documents.
    if (docs.size() == 1 && selectedDocs().size() == 1) {
        const DocRow &d = docs.first();
        done = DocCopyOut(d.Folder_Id, d.Doc_Id, d.Doc_name, d.Doc_path);
    } else {
        done = copyOutDocsByFolder(docs);
    }
    if (done)
        rereadKeepingSelection();
}

void TDocAdminForm::deleteDocs()
{
    requireDocRight(DocRight::CanDel);
    requireFolderUnlocked();
    requireSelection();
    // Runs before the question, so the user is not asked to confirm when nothing in his selection
    // can be deleted.
    const QList<DocRow> docs = eligible([](const DocRow &d) { return d.Status_id <= 0; });
    if (!Sure(msg(7), false))
        return;
    // Each failure is shown and the others go on.
    for (const DocRow &d : docs)
        if (!docAdmin->DocDelete(d.Doc_Id, d.Folder_Id, secUser.User_id))
            ShowMsg(docAdmin->ErrorMessage());
    ScanDocs();
}

void TDocAdminForm::checkIn()
{
    requireDocRight(DocRight::CanCheck);
    requireFolderUnlocked();
    requireSelection();
    // One document at a time. As exactly one is selected here, eligible either throws or returns
    // that one row.
    if (selectedDocs().size() != 1)
        return;
    const QList<DocRow> docs = eligible([](const DocRow &d) { return d.Status_id != 0; });
    const DocRow d = docs.first();
    // The path and name are joined as they are, so Doc_path must end with a separator.
    if (DocumentCheckIn(d.Treatment_id, d.Doc_Id, d.Folder_Id, d.Doc_path + d.Doc_name))
        rereadKeepingSelection();
}

void TDocAdminForm::undoCheckOut()
{
    requireDocRight(DocRight::CanUndo);
    requireFolderUnlocked();
    requireSelection();
    const QList<DocRow> docs = eligible([](const DocRow &d) { return d.Status_id != 0; });
    if (!Sure(msg(9), false))
        return;
    for (const DocRow &d : docs)
        if (!docAdmin->DocUndoCheckout(d.Folder_Id, d.Doc_Id, secUser.User_id))
            ShowMsg(docAdmin->ErrorMessage());
    // The documents stay in this folder, so their selection is restored; deleteDocs and moveDocs
    // use plain ScanDocs because their rows leave it.
    rereadKeepingSelection();
}

void TDocAdminForm::history()
{
    requireFolderUnlocked();
    requireSelection();
    if (selectedDocs().size() > 1)
        return;
    // The condition accepts any status, which leaves the lock as the one thing that can stop the
    // command.
    ShowDocHistory(eligible([](const DocRow &) { return true; }).first().Doc_Id);
}

void TDocAdminForm::docProperties()
{
    requireDocRight(DocRight::CanEdit);
    requireFolderUnlocked();
    requireSelection();
    if (selectedDocs().size() > 1)
        return;
    // Copied into a value, because the list returned by eligible is a temporary that is gone after
    // this statement.
    const DocRow d = eligible([](const DocRow &) { return true; }).first();
    ShowDocProperities(d.Treatment_id, d.Doc_Id, folderId(), d.Doc_path, d.Doc_name);
}

void TDocAdminForm::moveDocs()
{
    requireDocRight(DocRight::CanMove);
    requireFolderUnlocked();
    requireSelection();
    // With a single folder there is nowhere to move to.
    if (folderCount() <= 1)
        return;
    const QList<DocRow> docs = eligible([](const DocRow &) { return true; });
    if (!Sure(msg(8), false))
        return;
    const int target = SelectFolder();
    // SelectFolder gives 0 when no folder was chosen; nothing has been sent yet.
    if (target == 0)
        return;
    // Each document is moved from its own Folder_Id, and a refusal is shown without stopping the
    // rest.
    for (const DocRow &d : docs)
        if (!docAdmin->DocMove(d.Doc_Id, d.Folder_Id, target, secUser.User_id))
            ShowError(docAdmin->ErrorMessage());
    ScanDocs();
}

void TDocAdminForm::preview()
{
    requireSelection();
    if (selectedDocs().size() > 1)
        return;
    requireDocRight(DocRight::CanCheck);
    const DocRow d = eligible([](const DocRow &r) { return r.Status_id <= 0; }).first();
    PreviewDoc(d.Folder_Id, d.Doc_Id, d.Doc_name);
}

void TDocAdminForm::lockDoc(bool lock)
{
    requireDocRight(DocRight::CanLock);
    requireFolderUnlocked();
    requireSelection();
    if (selectedDocs().size() > 1)
        return;
    // Works on the current row directly and not through eligible, which drops locked documents and
    // would make unlocking impossible.
    if (lockDocRow(currentDoc(), lock))
        ScanDocs();
}

// ---------------------------------------------------------------- drag and drop

void TDocAdminForm::dropDocuments(int targetFolderId)
{
    requireDocRight(DocRight::CanMove);
    requireSelection();
    if (!dbFolders->active() || folderCount() <= 1)
        return;
    // Asked while the source folder is still selected, so declining leaves the tree and the list
    // as they were.
    if (!Sure(msg(8), false))
        return;
    // Every dragged document moves (each tested for its own lock), not only the current one.
    const QList<DocRow> docs = eligible([](const DocRow &) { return true; });
    // docs is taken before this call, because a change of folder re-reads the list and loses the
    // dragged selection. From here on the target is the current folder, so the next check tests
    // the target's lock, and ScanDocs at the end shows the target's contents.
    selectFolder(targetFolderId);
    requireFolderUnlocked();
    for (const DocRow &d : docs) {
        // Dropping a document on the folder it is already in changes nothing, so the server is not
        // called for it.
        if (d.Folder_Id == targetFolderId)
            continue;
        if (!docAdmin->DocMove(d.Doc_Id, d.Folder_Id, targetFolderId, secUser.User_id))
            ShowMsg(docAdmin->ErrorMessage());
    }
    ScanDocs();
}

void TDocAdminForm::dropFolder(int draggedId, int targetFolderId)
{
    m_folderCommands->dropFolder(draggedId, targetFolderId);
}

// Turns dropped paths into a flat list of files for DocAddMultiple. One file together with a
// folder holding two files and a subfolder gives three paths, joined by "|", and the count 3; the
// subfolder is left out. Paths that are neither a file nor a folder are skipped, and nothing
// happens when no file is left.
void TDocAdminForm::dropFiles(const QStringList &paths)
{
    requireFolderUnlocked();
    QStringList files;
    for (const QString &p : paths) {
        const QFileInfo info(p);
        if (info.isFile()) {
            files << info.absoluteFilePath();
        } else if (info.isDir()) {
            // Only the files directly inside a dropped folder.
            const QFileInfoList inside = QDir(p).entryInfoList(QDir::Files, QDir::Name);
            for (const QFileInfo &f : inside)
                files << f.absoluteFilePath();
        }
    }
    if (files.isEmpty())
        return;
    if (DocAddMultiple(treatmentOf(model->rowCount() ? currentDoc() : nullptr), folderId(), files.join(u'|'), int(files.size())))
        ScanDocs();
}

bool TDocAdminForm::eventFilter(QObject *watched, QEvent *event)
{
    // The filter serves the tree and the list views alike; folders and documents may be dropped on
    // the tree only, files on any of them. Returning true keeps the view from handling the event
    // itself.
    const bool onTree = watched == Folders->viewport();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (onTree && m_folderCommands->startDrag(static_cast<QMouseEvent *>(event), this))
            return true;
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Drag enter and drag move events both derive from QDropEvent, so one cast serves the two
        // cases.
        auto *d = static_cast<QDropEvent *>(event);
        const QMimeData *m = d->mimeData();
        if (m->hasUrls() || (onTree && (m->hasFormat(QString::fromLatin1(DocDragMimeType)) || m->hasFormat(QString::fromLatin1(FolderDragMimeType))))) {
            d->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto *d = static_cast<QDropEvent *>(event);
        const QMimeData *m = d->mimeData();
        d->acceptProposedAction();
        // Files are tested first, wherever they fall. They go to the current folder through
        // dropEvent, not to the tree node under the pointer.
        if (m->hasUrls()) {
            dropEvent(d);
            return true;
        }
        if (!onTree)
            return true;
        // The position is relative to the viewport the filter watches, which is what itemAt
        // expects. A drop below the last node finds no item and is swallowed.
        QTreeWidgetItem *item = Folders->itemAt(d->position().toPoint());
        if (!item)
            return true;
        const int target = Tx11dbTreeView::nodeId(item);
        HandleErrors([&] {
            // The mime data of a dragged folder carries its id as text. For documents no ids are
            // read from it: dropDocuments uses the list's selection.
            if (m->hasFormat(QString::fromLatin1(FolderDragMimeType)))
                dropFolder(m->data(QString::fromLatin1(FolderDragMimeType)).toInt(), target);
            else
                dropDocuments(target);
        });
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TDocAdminForm::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Reached in two ways: by Qt for the window itself, and from eventFilter for the viewports. URLs
// that are not local files are left out, since only paths on disk can be read and sent.
void TDocAdminForm::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &u : event->mimeData()->urls())
        if (u.isLocalFile())
            paths << u.toLocalFile();
    event->acceptProposedAction();
    HandleErrors([this, &paths] { dropFiles(paths); });
}

void TDocAdminForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
}

// ---------------------------------------------------------------- entry

bool goToArchiveDocument(int folderId, int docId)
{
    // Works on an open archive window and answers false when there is none; it does not open one.
    // The folder is selected before the document, as selectDocs can find only rows of the folder
    // being listed.
    TDocAdminForm *form = g_form.data();
    if (!form)
        return false;
    form->selectFolder(folderId);
    form->selectDocs({docId});
    raiseWindow(form);
    return true;
}

TDocAdminForm *docAdminFormInstance()
{
    return g_form;
}

QStringList archiveWindowScreens()
{
    // The names Doc_Add_One, Add_Many_Docs and Doc_Search are also used by offerScreenCommands to
    // gate its commands, so a renamed screen has to be changed in both places.
    return {QStringLiteral("Doc_Admin_Form"), QStringLiteral("Doc_Add_One"), QStringLiteral("Add_Many_Docs"),
            QStringLiteral("Doc_Copy"),       QStringLiteral("Doc_Check_IN"), QStringLiteral("Folder_Edit"),
            QStringLiteral("Doc_Preview"),    QStringLiteral("Doc_History"), QStringLiteral("Doc_Prop"),
            QStringLiteral("Doc_Search")};
}

void showDocAdminForm()
{
    openScreen(g_form, archiveWindowScreens(), []() -> TDocAdminForm * {
        // The unique_ptr owns the window until fxOpen succeeds; then release hands it over to
        // openScreen. When opening fails, null is returned and the half-built window is destroyed
        // on leaving the lambda.
        auto form = std::make_unique<TDocAdminForm>();
        form->ChangeListColumnCaption();
        return form->fxOpen() ? form.release() : nullptr;
    });
}
