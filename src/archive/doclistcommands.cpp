// The shared document-list commands (see doclistcommands.h).
#include "archive/doclistcommands.h"

#include "archive/archiveprocs.h"
#include "archive/docadminform.h"
#include "archive/doccopy.h"
#include "archive/listwindow.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/docchanges.h"
#include "core/errors.h"
#include "core/language.h"
#include "ui/msgdialogs.h"
#include "ui/screencommands.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMap>
#include <QMenu>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>
#include <utility>

// selectedRows yields only rows whose every column is selected, in the order of selection. Sorting
// puts the documents in list order: rows clicked as 5, 2, 3 come back as 2, 3, 5.
QList<DocRow> selectedDocRows(const DocListModel &model, const QItemSelectionModel &selection)
{
    QList<int> rows;
    for (const QModelIndex &i : selection.selectedRows())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    QList<DocRow> docs;
    for (int r : rows)
        docs.append(model.row(r));
    return docs;
}

// Selects the rows of the given documents and returns the row of the last id found, or -1. Ids no
// longer in the list are skipped. With none found, the old selection is still cleared, but the
// current index is left alone.
int selectDocRows(const DocListModel &model, QItemSelectionModel &selection, const QList<int> &ids)
{
    QItemSelection sel;
    int last = -1;
    for (int id : ids) {
        const int r = model.rowOfDoc(id);
        if (r < 0)
            continue;
        // Spans all columns, because selectedRows, on which the other functions here rely, ignores
        // rows that are only partly selected.
        sel.select(model.index(r, 0), model.index(r, model.columnCount() - 1));
        last = r;
    }
    selection.clearSelection();
    // NoUpdate moves the current row without touching the selection, which is then added as a
    // whole. In a DocListWindow this move also fires currentChanged and so updates the remembered
    // document id.
    if (last >= 0)
        selection.setCurrentIndex(model.index(last, 0), QItemSelectionModel::NoUpdate);
    selection.select(sel, QItemSelectionModel::Select);
    return last;
}

namespace {

QString selectDocumentFirst()
{
    return BiMsg(QStringLiteral("من فضلك اختر الوثيقة أولا"), QStringLiteral("Please select document first"));
}

} // namespace

// Stops a command by raising an error when no full row is selected, so code after the call can
// count on at least one.
void requireDocSelection(const QItemSelectionModel &selection)
{
    if (selection.selectedRows().isEmpty())
        RaiseError(selectDocumentFirst());
}

// Prefers the remembered document, found by id, wherever its row is now. An id of 0 or one no
// longer listed falls back to the last selected row, and with no selection the result is null. The
// pointer leads into the model's own data, so don't keep it across a reread of the list.
const DocRow *currentDocRow(const DocListModel &model, const QItemSelectionModel &selection, int currentDocId)
{
    int r = currentDocId ? model.rowOfDoc(currentDocId) : -1;
    if (r < 0) {
        const QModelIndexList sel = selection.selectedRows();
        if (sel.isEmpty())
            return nullptr;
        r = sel.last().row();
    }
    return &model.row(r);
}

// Builds three parallel texts in the same order. For documents 7 "a" and 9 "b" they are "7|9",
// "7:a|9:b" and "a | b"; the second has the "id:name" form that TDocCopy takes in Doc_Names, the
// third is for display.
DocNameLists docNameLists(const QList<DocRow> &docs)
{
    QStringList ids, names, view;
    for (const DocRow &d : docs) {
        ids << QString::number(d.Doc_Id);
        names << QString::number(d.Doc_Id) + u':' + d.Doc_name;
        view << d.Doc_name;
    }
    return {ids.join(u'|'), names.join(u'|'), view.join(QStringLiteral(" | "))};
}

DocNameLists selectedDocNameLists(const QList<DocRow> &selected)
{
    if (selected.isEmpty())
        RaiseError(selectDocumentFirst());
    return docNameLists(selected);
}

// A copy-out call takes a single folder, so the documents are grouped first. Folders are handled
// in ascending id, and within a folder the given order is kept. The result is true when at least
// one folder succeeded, and false for an empty list.
bool copyOutDocsByFolder(const QList<DocRow> &docs)
{
    QMap<int, QList<DocRow>> byFolder;
    for (const DocRow &d : docs)
        byFolder[d.Folder_Id].append(d);
    bool done = false;
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
        const DocNameLists l = docNameLists(it.value());
        // The call stands left of "||" on purpose: the other way round, one success would skip the
        // copy-out of all later folders.
        done = DocCopyOutForMultiDocs(it.key(), l.ids, l.names, l.view, QString()) || done;
    }
    return done;
}

// Returns true only when the server changed the lock. No row, a checked-out document (Status_id 1)
// or a document already in the wanted state gives false without a server call or a message:
// locking with Locked 1 does nothing, for example. A refusal by the server is shown and also gives
// false.
bool lockDocRow(const DocRow *d, bool lock)
{
    if (!d || d->Status_id == 1 || (lock ? d->Locked != 0 : d->Locked == 0))
        return false;
    const bool ok = lock ? docAdmin->DocLock(d->Folder_Id, d->Doc_Id, secUser.User_id)
                         : docAdmin->DocUnLock(d->Folder_Id, d->Doc_Id, secUser.User_id);
    if (!ok)
        ShowError(docAdmin->ErrorMessage());
    return ok;
}

namespace {

// The row with its workflow as stored now: the document's properties may have put it into one
// since the list was read.
DocRow workflowDoc(const DocRow *d)
{
    if (!d)
        RaiseError(selectDocumentFirst());
    // Works on a copy, so the fresh Flow_ID does not alter the row in the model, and the caller's
    // values stay valid even if the list is reread meanwhile.
    DocRow row = *d;
    row.Flow_ID =
        DLookup_S(QStringLiteral("Doc_Store"), QStringLiteral("Flow_ID"), QStringLiteral("Doc_id=") + QString::number(d->Doc_Id)).toInt();
    // A missing or non-numeric answer converts to 0 as well, so it ends here like a document
    // without a workflow.
    if (row.Flow_ID == 0)
        RaiseError(BiMsg(QStringLiteral("يجب اخيار خريطة التدفق للمستند أولا من خصائص المستند"),
                         QStringLiteral("You must select workflow from properties")));
    return row;
}

} // namespace

// Reads the assignment id from the store at the moment of the command, as the row's workflow is.
// The employee and department passed on are the document's own, unlike in changeDocRowState.
void assignDocRow(const DocRow *row)
{
    const DocRow d = workflowDoc(row);
    const int assignment =
        DLookup_S(QStringLiteral("Doc_Store"), QStringLiteral("Current_Assignment_Id"), QStringLiteral("Doc_id=") + QString::number(d.Doc_Id))
            .toInt();
    callDocAssignUserEdits(assignment, d.Folder_Id, d.Doc_Id, QString(), d.Doc_name, d.Treatment_id, d.Emp_id, d.Dept_id);
}

// Passes the signed-in user's employee and department, not the document's, together with the flow
// just read by workflowDoc.
void changeDocRowState(const DocRow *row)
{
    const DocRow d = workflowDoc(row);
    callStateChangeEdits(d.Doc_Id, d.Folder_Id, d.Flow_ID, d.Treatment_id, secUser.Emp_Id, secUser.Dept_ID);
}

// The document needs a workflow here too: workflowDoc raises before the server is asked if there
// is none.
void markDocRowComplete(const DocRow *row)
{
    const DocRow d = workflowDoc(row);
    docAdmin->MarkAssignedTaskComplted(d.Doc_Id, secUser.User_id);
}

// Returns false for a name it does not know, before checking the selection, so a caller can try
// other commands without an error being raised. True means the item was run; a missing selection
// or a failure inside it leaves as an exception.
bool runDocWorkflowItem(const QString &name, const QItemSelectionModel &selection, const DocRow *current)
{
    static const QHash<QString, void (*)(const DocRow *)> items = {
        {QStringLiteral("miAssign"), &assignDocRow},
        {QStringLiteral("miChangeState"), &changeDocRowState},
        {QStringLiteral("miMarkComplete"), &markDocRowComplete},
    };
    // For an unknown name, value gives a null function pointer.
    const auto run = items.value(name);
    if (!run)
        return false;
    requireDocSelection(selection);
    run(current);
    return true;
}

namespace {

struct Command
{
    const char *name, *icon, *e, *a;
};

// A menu item's button (the command it runs); none for the workflow items.
struct Item
{
    // An empty button text marks an item that is its own command; addItems then looks up the
    // screen under the item's name.
    const char *name, *e, *a, *button;
};

// The screen each command that opens one needs (by the command's or its button's name).
QString screenOfCommand(const QString &name)
{
    static const QHash<QString, QString> screens = {
        {QStringLiteral("btnCheckOut"), QStringLiteral("Doc_Copy")},
        {QStringLiteral("btnCheckIn"), QStringLiteral("Doc_Check_IN")},
        {QStringLiteral("btnHistory"), QStringLiteral("Doc_History")},
        {QStringLiteral("btnDocSearch"), QStringLiteral("Doc_Search")},
        {QStringLiteral("btndocProperity"), QStringLiteral("Doc_Prop")},
        {QStringLiteral("btnPreview"), QStringLiteral("Doc_Preview")},
        {QStringLiteral("miAssign"), QStringLiteral("Doc_Assign_User_Edits")},
        {QStringLiteral("miChangeState"), QStringLiteral("State_Change_Edit")},
    };
    return screens.value(name);
}

void addItems(QMenu *menu, ListWindowActions &actions, std::initializer_list<Item> items)
{
    for (const Item &i : items) {
        const QString name = QString::fromLatin1(i.name), button = QString::fromLatin1(i.button);
        QAction *a = actions.addMenuItem(menu, name, QString::fromUtf8(i.e), QString::fromUtf8(i.a), button);
        // The button's name goes first, so a menu item and its toolbar button are gated by the
        // same screen: miCheckIn has btnCheckIn and thus Doc_Check_IN. miAssign has no button and
        // is found under its own name.
        if (const QString screen = screenOfCommand(button.isEmpty() ? name : button); !screen.isEmpty())
            gateScreenCommand(a, screen);
    }
}

} // namespace

void addDocCommandButtons(QToolBar *bar, ListWindowActions &actions)
{
    static const Command commands[] = {
        {"btnCheckOut", "go-up", "Document check out", "اخراج مستند "},
        {"btnCheckIn", "go-down", "Document check in", "اعادة مستند"},
        {"btnUndoCheckOut", "edit-undo", "Undo Check out", "اعادة حالة المستند الاصلية"},
        {"btnRefresh", "view-refresh", "Refresh", "تحديث"},
        {"btnDeleteDoc", "edit-delete", "Delete document", "حذف مستند"},
        {"btnHistory", "document-open-recent", "Document history", "تاريخ مستند"},
        {"btnDocMove", "go-jump", "Move Document", "تغيير مكان ملف"},
        {"btnDocSearch", "edit-find", "Document search", "بحث عن مستند"},
        {"btndocProperity", "document-properties", "Document properties", "خصائص المستند"},
        {"btnPreview", "document-print-preview", "Preview document", "عرض المستند"},
        {"btnLockDoc", "system-lock-screen", "Lock Document", "قفل ملف"},
        {"btnUnlockDoc", "emblem-readonly", "Unlock document", "الغاء القفل "},
        {"btnDocLsitView", "view-fullscreen", "change document view style", "تغيير شكل العرض للملفات"},
    };
    for (const Command &c : commands) {
        // Only btnRefresh gets a shortcut, F5; the others get an empty key sequence.
        QAction *a = actions.addButton(QString::fromLatin1(c.name), QString::fromLatin1(c.icon), QString::fromUtf8(c.e),
                                       QString::fromUtf8(c.a),
                                       qstrcmp(c.name, "btnRefresh") == 0 ? QKeySequence(Qt::Key_F5) : QKeySequence());
        if (const QString screen = screenOfCommand(QString::fromLatin1(c.name)); !screen.isEmpty())
            gateScreenCommand(a, screen);
        bar->addAction(a);
    }
    bar->addSeparator();
    bar->addAction(actions.addButton(QStringLiteral("btnExit"), QStringLiteral("system-log-out"), QStringLiteral("Exit"),
                                     QStringLiteral("خروج")));
}

void addDocCommandMenuItems(QMenu *menu, ListWindowActions &actions)
{
    addItems(menu, actions,
             {{"miCheckIn", "Check In", "ادخال وثيقة", "btnCheckIn"},
              {"miCheckOut", "Check Out", "خروج وثيقة", "btnCheckOut"},
              {"miUndoCheckOut", "Undo Check Out", "الغاء خروج وثيقة", "btnUndoCheckOut"},
              {"miDocMove", "Move document", "تغيير مكان وثيقة", "btnDocMove"},
              {"miDocDelete", "Delete Document", "حذف وثيقة", "btnDeleteDoc"},
              {"miDocProperties", "Document properties", "خصائص وثيقة", "btndocProperity"},
              {"miHistory", "Document history", "تاريخ وثيقة", "btnHistory"},
              {"miPreview", "Document Preview", "معاينة وثيقة", "btnPreview"}});
}

// The lock items share the toolbar's commands, while the three workflow items have none and carry
// the names that runDocWorkflowItem knows. A name changed here must change there too.
void addDocLockAndWorkflowItems(QMenu *menu, ListWindowActions &actions)
{
    addItems(menu, actions,
             {{"miLockDoc", "Lock Document", "قفل وثيقة", "btnLockDoc"},
              {"miUnlockDoc", "Unlock document", "الغاء القفل", "btnUnlockDoc"}});
    menu->addSeparator();
    addItems(menu, actions,
             {{"miAssign", "Document Assign", "توجيه مستند", ""},
              {"miChangeState", "Document change state", "تغيير حالة مستند", ""},
              {"miMarkComplete", "Mark as complete", "تمت المهمة الموجهة", ""}});
}

// Hides ten items, then shows those that fit the selection. With nothing selected, or one row but
// no current document, they all stay hidden. The workflow items are not touched. Every name must
// already be among the actions, since the result of value is used without a null test; both
// functions that add the menu items have to run first.
void prepareDocListMenu(const ListWindowActions &actions, const QList<DocRow> &selected, const DocRow *current)
{
    auto show = [&actions](const char *name, bool on) { actions.value(QString::fromLatin1(name))->setVisible(on); };
    for (const char *n : {"miDocProperties", "miHistory", "miPreview", "miCheckOut", "miCheckIn", "miUndoCheckOut",
                          "miDocDelete", "miLockDoc", "miUnlockDoc", "miDocMove"})
        show(n, false);
    if (selected.size() == 1 && current) {
        for (const char *n : {"miDocProperties", "miHistory", "miPreview", "miDocDelete", "miDocMove"})
            show(n, true);
        // Status and lock decide for a single document: status 0 offers check-out, status 1 offers
        // check-in and undo. Any other status offers none of the three.
        show("miCheckOut", current->Status_id == 0);
        show("miCheckIn", current->Status_id == 1);
        show("miUndoCheckOut", current->Status_id == 1);
        show("miLockDoc", current->Locked == 0);
        show("miUnlockDoc", current->Locked == 1);
    } else if (selected.size() > 1) {
        for (const char *n : {"miDocProperties", "miCheckOut", "miCheckIn", "miUndoCheckOut", "miDocDelete", "miDocMove"})
            show(n, true);
    }
}

void DocListWindow::ChangeListColumnCaption()
{
    const auto msg = &TDocAdminForm::msg;
    model->setFixedCaptions({msg(11), msg(12), msg(13), msg(14), msg(15), msg(24)});
    List->viewport()->update();
}

// Raises when nothing is selected, before any of the three output texts is changed.
void DocListWindow::GetSelectedDocs(QString &pDoc_Ids, QString &pDocNames, QString &pDocNamesView) const
{
    const DocNameLists l = selectedDocNameLists(selectedDocs());
    pDoc_Ids = l.ids;
    pDocNames = l.names;
    pDocNamesView = l.view;
}

QList<DocRow> DocListWindow::selectedDocs() const
{
    return selectedDocRows(*model, *List->selectionModel());
}

void DocListWindow::headerClicked(int column)
{
    m_sort.clickAndSort(column, *model, List->header());
}

// Must run before the other methods, which use the model and List without checking them.
ListViews DocListWindow::createDocViews(QWidget *parent)
{
    model = new DocListModel(this);
    const ListViews views = createViews(parent, model, QAbstractItemView::ExtendedSelection);
    List->setIconSize(QSize(24, 24));
    connect(List->header(), &QHeaderView::sectionClicked, this, [this](int c) { HandleErrors([this, c] { headerClicked(c); }); });
    // Remembers the document by id rather than by row, because sorting or a reread moves rows. The
    // id is stored before onDocChanged runs, so currentDoc already gives the new document there;
    // an invalid index stores 0, meaning none.
    connect(List->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &cur) {
        m_currentDocId = cur.isValid() ? model->row(cur.row()).Doc_Id : 0;
        HandleErrors([this] { onDocChanged(); });
    });
    return views;
}

const DocRow *DocListWindow::currentDoc() const
{
    return currentDocRow(*model, *List->selectionModel(), m_currentDocId);
}

void DocListWindow::requireSelection() const
{
    requireDocSelection(*List->selectionModel());
}

// Collects changes instead of acting on each at once. If folder 3 changes at generation 8 and
// folder 5 at generation 9 while a command runs, folders 3 and 5 are kept with generation 9, and
// commandEnded catches up once for both.
void DocListWindow::followDocumentChanges()
{
    connect(DocumentChanges::instance(), &DocumentChanges::changed, this, [this](const QSet<int> &folders, quint64 generation) {
        m_changedFolders.unite(folders);
        m_changedAt = generation;
        if (!commandRunning())
            catchUp();
    });
}

// Notes the generation the list was read at, which catchUp hands to DocumentChanges::concerns
// along with the generation of the change.
void DocListWindow::markRead()
{
    m_readAt = DocumentChanges::instance()->generation();
}

void DocListWindow::commandEnded()
{
    // 0 means that no change is waiting.
    if (m_changedAt != 0)
        catchUp();
}

void DocListWindow::catchUp()
{
    // Both notes are taken and reset before the reread, so a change that arrives during it is
    // gathered afresh and not wiped out afterwards.
    const QSet<int> folders = std::exchange(m_changedFolders, {});
    const quint64 changedAt = std::exchange(m_changedAt, 0);
    if (!DocumentChanges::concerns(folders, changedAt, m_readAt, listedFolder()))
        return;
    HandleErrors([this] { rereadKeepingSelection(); });
}

// The ids are gathered before the reread because row numbers may mean other documents after it. An
// empty selection passes an empty list.
void DocListWindow::rereadKeepingSelection()
{
    QList<int> ids;
    for (const DocRow &d : selectedDocs())
        ids << d.Doc_Id;
    rereadList(ids);
}
