// The assigned-documents list (see assignmentlistedit.h).
#include "treatments/assignmentlistedit.h"

#include "archive/docadminform.h"
#include "archive/doccopy.h"
#include "archive/doclistcommands.h"
#include "archive/dochistory.h"
#include "archive/docpreview.h"
#include "archive/docproperties.h"
#include "archive/docsearch.h"
#include "archive/foldercommands.h"
#include "archive/pickers.h"
#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/listhelpers.h"
#include "client/screenwindow.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "ui/formroutines.h"
#include "ui/icons.h"
#include "ui/msgdialogs.h"
#include "ui/tx11panel.h"
#include "workflow/workflowtimer.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

const QString kFormName = QStringLiteral("AssignmentListEdit");
// The main window's counter counts this list through the same provider and condition.
const QString kProvider = assignedDocumentsProvider();

// Stops a command by raising the error for a missing right. Being noreturn, it lets the commands
// test a right and go on without an else branch.
[[noreturn]] void noRight()
{
    RaiseError(TAssignmentListEdit::msg(10));
}


} // namespace

QString TAssignmentListEdit::msg(int id)
{
    // The list runs the archive window's document commands, with their messages.
    return TDocAdminForm::msg(id);
}

QString TAssignmentListEdit::assignedCondition(int userId, int groupId)
{
    return assignedDocumentsCondition(userId, groupId);
}

// Builds the window without reading any rows; those come with fxOpen, which can still fail and
// leave the window unused.
TAssignmentListEdit::TAssignmentListEdit(QWidget *parent)
    : DocListWindow(parent, kFormName, QStringLiteral("قائمة المحول لى"), QStringLiteral("Assignment List"))
{
    dbDocStore = new DataSet(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto *caption = new Tx11Panel(QStringLiteral("قائمة المحول لى"), QStringLiteral("Assignment List"), this);
    caption->setObjectName(QStringLiteral("CapTitle"));
    caption->setMinimumHeight(26);
    layout->addWidget(caption);
    QToolBar *bar = createCommandBar(this, QStringLiteral("DocToolBar"));
    addDocCommandButtons(bar, m_actions);
    layout->addWidget(bar);
    CapDocs = createListCaption(this);
    layout->addWidget(CapDocs);

    const ListViews views = createDocViews(this);
    layout->addWidget(Views, 1);
    QStatusBar *status = createStatusPair(this, Status0, Status1);
    Status0->setObjectName(QStringLiteral("Status0"));
    layout->addWidget(status);

    MOper = new QMenu(this);
    MOper->setObjectName(QStringLiteral("MOper"));
    addDocCommandMenuItems(MOper, m_actions);
    addDocLockAndWorkflowItems(MOper, m_actions);

    for (QAbstractItemView *v : views.both()) {
        // A double click can land where no row is selected, so both a current document and a
        // selection are required before the preview opens.
        connect(v, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &) {
            HandleErrors([this] {
                const DocRow *d = currentDoc();
                if (d && !List->selectionModel()->selectedRows().isEmpty())
                    PreviewDoc(d->Folder_Id, d->Doc_Id, d->Doc_name);
            });
        });
        // The items are set for the present selection just before the menu shows. Qt gives the
        // position of a scrollable view in viewport coordinates, so the viewport has to translate
        // it.
        connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint &p) {
            prepareMenu();
            MOper->popup(v->viewport()->mapToGlobal(p));
        });
    }
    followDocumentChanges();
    resize(900, 520);
}

// The dataset is closed before its provider on the server, in the same order as in ResetDocDB, so
// it is never left open on a provider that is gone.
TAssignmentListEdit::~TAssignmentListEdit()
{
    dbDocStore->close();
    closeServerProvider(kProvider);
}

// The server and provider name must be set before ScanDocs opens the dataset. A cancelled open
// ends silently, other errors are shown, and false tells the caller to drop the window.
bool TAssignmentListEdit::fxOpen()
{
    try {
        ChangeListColumnCaption();
        dbDocStore->setRemoteServer(&DM->TdocAdmin);
        dbDocStore->setProviderName(kProvider);
        ScanDocs();
        return dbDocStore->active();
    } catch (const EAbort &) {
        return false;
    } catch (const std::exception &e) {
        ShowError(errorMessage(e));
        return false;
    }
}

void TAssignmentListEdit::ResetDocDB()
{
    // The list lets go of the old rows before they go, so no view reads on from the new ones.
    model->clear();
    m_currentDocId = 0;
    dbDocStore->close();
    closeServerProvider(kProvider);
    // The condition is sent between closing and opening because the provider needs it when the
    // dataset opens. It is built from the signed-in user each time, not kept from an earlier read.
    SetProviderEncrParams(kProvider, assignedCondition(secUser.User_id, secUser.Parent_ID));
    dbDocStore->open();
}

// Reads the whole list again, for the first opening and for every refresh. The selection is lost
// on the way; rereadList puts it back where a command wants it kept.
void TAssignmentListEdit::ScanDocs()
{
    markRead();
    ResetDocDB();
    // The first packet shows at once; the rest are read as the list scrolls.
    model->fillHeld(*dbDocStore, msg(4), msg(5), msg(22));
    // 220 is a lower bound: a first column that was widened to 300 keeps its 300.
    List->setColumnWidth(0, qMax(List->columnWidth(0), 220));
    // Widths of the columns after the first: column 1 takes widths[0], which is 100, and column 5
    // takes widths[4], which is 200. A further fixed column needs an entry here, or the loop reads
    // past the end.
    const int widths[] = {100, 60, 100, 200, 200};
    for (int c = 1; c < DocListModel::FixedColumns; ++c)
        List->setColumnWidth(c, widths[c - 1]);
    // The refill brings the rows in the provider's order, so a sort chosen earlier is applied
    // again; a negative column means none was chosen.
    if (m_sort.column >= 0)
        model->sortBy(m_sort.column, m_sort.ascending);
    m_currentDocId = 0;
    showRecordCountLater(Status0, dbDocStore, [](int n) { return msg(20) + u' ' + QString::number(n); });
    onDocChanged();
}

void TAssignmentListEdit::selectDocs(const QList<int> &ids)
{
    // The last row found becomes the current document. When none of the ids is in the list any
    // more the answer is negative, and the current document is cleared.
    const int last = selectDocRows(*model, *List->selectionModel(), ids);
    m_currentDocId = last >= 0 ? model->row(last).Doc_Id : 0;
    onDocChanged();
}

// The ids have to be collected before this call, since ScanDocs clears the model. A list that was
// never opened is left alone.
void TAssignmentListEdit::rereadList(const QList<int> &selectedIds)
{
    if (!dbDocStore->active())
        return;
    ScanDocs();
    selectDocs(selectedIds);
}

// Brings the folder caption and the lock buttons in line with the current document. With no
// current document, folder 0 is passed and the buttons show the unlocked state.
void TAssignmentListEdit::onDocChanged()
{
    const DocRow *d = currentDoc();
    showFolderPath(CapDocs, d ? d->Folder_Id : 0);
    showRowLockButtons(d && d->Locked != 0);
}

void TAssignmentListEdit::prepareMenu()
{
    prepareDocListMenu(m_actions, selectedDocs(), currentDoc());
}

// ---------------------------------------------------------------- commands

void TAssignmentListEdit::Button_Click(const QString &name)
{
    // A name is tried in a fixed order: the lock test, the shared workflow items, the table of
    // commands, the few with arguments, and last the commands common to all windows. Errors raised
    // by any of them end up in HandleErrors.
    HandleErrors([this, &name] {
        // A locked current document stops every command on documents; Refresh and Unlock do
        // not act on a locked document's content, and Unlock is the way out of the lock.
        static const QStringList exempt = {QStringLiteral("btnRefresh"), QStringLiteral("btnUnlockDoc"), QStringLiteral("btnExit")};
        if (!exempt.contains(name)) {
            if (const DocRow *d = currentDoc(); d && d->Locked != 0)
                RaiseError(msg(19));
        }
        // A true answer means the name was a workflow item and is done, so it must not be looked
        // up again below.
        if (runDocWorkflowItem(name, *List->selectionModel(), currentDoc()))
            return;
        static const QHash<QString, void (TAssignmentListEdit::*)()> commands = {
            {QStringLiteral("btnCheckOut"), &TAssignmentListEdit::checkOut},
            {QStringLiteral("btnCheckIn"), &TAssignmentListEdit::checkIn},
            {QStringLiteral("btnUndoCheckOut"), &TAssignmentListEdit::undoCheckOut},
            {QStringLiteral("btnDeleteDoc"), &TAssignmentListEdit::deleteDocs},
            {QStringLiteral("btnHistory"), &TAssignmentListEdit::history},
            {QStringLiteral("btndocProperity"), &TAssignmentListEdit::docProperties},
            {QStringLiteral("btnDocMove"), &TAssignmentListEdit::moveDocs},
            {QStringLiteral("btnPreview"), &TAssignmentListEdit::preview},
        };
        // An unknown name gives a null member pointer, and the search goes on with the names
        // below.
        if (auto f = commands.value(name)) {
            (this->*f)();
        } else if (name == QLatin1String("btnRefresh")) {
            ScanDocs();
        } else if (name == QLatin1String("btnLockDoc")) {
            lockDoc(true);
        } else if (name == QLatin1String("btnUnlockDoc")) {
            lockDoc(false);
        } else if (name == QLatin1String("btnDocSearch")) {
            SearchDoc();
        } else {
            runWindowCommand(name);
        }
    });
}

const DocRow &TAssignmentListEdit::unlockedCurrent() const
{
    // The returned reference points into the list's own rows. Commands copy it into a DocRow
    // before they act, because a reread clears the model and would leave the reference dangling.
    const DocRow *d = currentDoc();
    if (!d)
        RaiseError(msg(6));
    if (d->Locked != 0)
        RaiseError(msg(19));
    return *d;
}

void TAssignmentListEdit::checkOut()
{
    if (!secUser.secDoc.CanCheck)
        noRight();
    requireSelection();
    const DocRow d = unlockedCurrent();
    // A status above 0 marks a document that is already out, so there is nothing to do and no
    // message. Only the current document is tested here, not the whole selection.
    if (d.Status_id > 0)
        return;
    const QList<DocRow> docs = selectedDocs();
    bool done = false;
    if (docs.size() == 1) {
        done = DocCopyOut(d.Folder_Id, d.Doc_Id, d.Doc_name, d.Doc_path);
    } else {
        // The list spans folders: each folder's documents go out with their own folder.
        done = copyOutDocsByFolder(docs);
    }
    if (done)
        rereadKeepingSelection();
}

void TAssignmentListEdit::checkIn()
{
    if (!secUser.secDoc.CanCheck)
        noRight();
    requireSelection();
    // Check-in handles one document at a time; with several selected it does nothing.
    if (selectedDocs().size() != 1)
        return;
    const DocRow d = unlockedCurrent();
    if (d.Status_id == 0)
        return;
    // Path and name are joined as they are, so Doc_path has to end with its separator. The list is
    // read again only after a check-in that succeeded.
    if (DocumentCheckIn(d.Treatment_id, d.Doc_Id, d.Folder_Id, d.Doc_path + d.Doc_name))
        rereadKeepingSelection();
}

void TAssignmentListEdit::undoCheckOut()
{
    if (!secUser.secDoc.CanUndo)
        noRight();
    requireSelection();
    const DocRow d = unlockedCurrent();
    if (d.Status_id == 0)
        return;
    if (!Sure(msg(9), false))
        return;
    // The question is asked once for the whole selection. A document that fails shows its message
    // and the rest go on, so the list is reread in every case.
    for (const DocRow &r : selectedDocs())
        if (!docAdmin->DocUndoCheckout(r.Folder_Id, r.Doc_Id, secUser.User_id))
            ShowMsg(docAdmin->ErrorMessage());
    rereadKeepingSelection();
}

void TAssignmentListEdit::deleteDocs()
{
    if (!secUser.secDoc.CanDel)
        noRight();
    requireSelection();
    const DocRow d = unlockedCurrent();
    if (d.Status_id > 0)
        return;
    if (!Sure(msg(7), false))
        return;
    // Each document with its own folder (the server tests its rights there); each failure is
    // shown and the others go on.
    for (const DocRow &r : selectedDocs())
        if (!docAdmin->DocDelete(r.Doc_Id, r.Folder_Id, secUser.User_id))
            ShowMsg(docAdmin->ErrorMessage());
    // The deleted rows are gone, so the list is read without restoring the selection.
    ScanDocs();
}

void TAssignmentListEdit::history()
{
    requireSelection();
    // A selection does not guarantee a current document, so both are tested before its id is used.
    if (selectedDocs().size() != 1 || !currentDoc())
        return;
    ShowDocHistory(currentDoc()->Doc_Id);
}

void TAssignmentListEdit::docProperties()
{
    if (!secUser.secDoc.CanEdit)
        noRight();
    requireSelection();
    if (selectedDocs().size() != 1)
        return;
    const DocRow d = unlockedCurrent();
    ShowDocProperities(d.Treatment_id, d.Doc_Id, d.Folder_Id, d.Doc_path, d.Doc_name);
}

void TAssignmentListEdit::moveDocs()
{
    if (!secUser.secDoc.CanMove)
        noRight();
    requireSelection();
    // Called only for its refusals, when there is no current document or it is locked; the row
    // itself is not needed.
    unlockedCurrent();
    if (!Sure(msg(8), false))
        return;
    // No folder chosen gives 0 or less and ends the command before anything is moved.
    const int target = SelectFolder();
    if (target <= 0)
        return;
    // Each document leaves from its own folder, since the list spans several. A failed move is
    // shown and the others still go to the target.
    for (const DocRow &r : selectedDocs())
        if (!docAdmin->DocMove(r.Doc_Id, r.Folder_Id, target, secUser.User_id))
            ShowError(docAdmin->ErrorMessage());
    ScanDocs();
}

// Opens one document that is not checked out, and asks for the check right because the document's
// content is fetched.
void TAssignmentListEdit::preview()
{
    requireSelection();
    if (selectedDocs().size() != 1)
        return;
    if (!secUser.secDoc.CanCheck)
        noRight();
    const DocRow d = unlockedCurrent();
    if (d.Status_id > 0)
        return;
    PreviewDoc(d.Folder_Id, d.Doc_Id, d.Doc_name);
}

void TAssignmentListEdit::lockDoc(bool lock)
{
    if (!secUser.secDoc.CanLock)
        noRight();
    requireSelection();
    if (selectedDocs().size() != 1)
        return;
    // Takes the current row directly and not through unlockedCurrent, which would refuse a locked
    // document and make unlocking impossible.
    if (lockDocRow(currentDoc(), lock))
        ScanDocs();
}

void Assignment_ListViews()
{
    // The pointer becomes null by itself when the window is destroyed, so it never refers to a
    // closed one. The unique_ptr deletes a window whose fxOpen failed, and ownership is released
    // only for one that opened.
    static QPointer<TAssignmentListEdit> window;
    openScreen(window, QStringLiteral("Assignment_List_Edit"), []() -> TAssignmentListEdit * {
        auto form = std::make_unique<TAssignmentListEdit>();
        return form->fxOpen() ? form.release() : nullptr;
    });
}
