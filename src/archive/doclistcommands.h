// What the archive window and the assigned-documents list do alike on a list of documents
// (a DocListModel in a view): the selection in list order, the current document, the joined id
// and name lists of the multi-document calls, the popup menu's document items, and the commands
// that act on one document alone (lock, and the workflow items: assign, change state, mark as
// complete); and the window over such a list (DocListWindow).
#pragma once

#include "archive/doclistmodel.h"
#include "archive/listwindow.h"

#include <QList>
#include <QSet>

class ListWindowActions;
class QItemSelectionModel;
class QMenu;
class QToolBar;

// The selected documents in list order.
QList<DocRow> selectedDocRows(const DocListModel &model, const QItemSelectionModel &selection);
// Selects the listed documents of these ids; the last becomes the current one. Its row, or -1
// when none is listed.
int selectDocRows(const DocListModel &model, QItemSelectionModel &selection, const QList<int> &ids);
// The row of the current document's id when listed, else the last selected row; nullptr when
// there is neither.
const DocRow *currentDocRow(const DocListModel &model, const QItemSelectionModel &selection, int currentDocId);
// Refuses an empty selection ("Please select document first").
void requireDocSelection(const QItemSelectionModel &selection);

// The documents as the multi-document calls take them: ids "|"-joined, "id:name" items
// "|"-joined and the names " | "-joined.
struct DocNameLists
{
    QString ids, names, view;
};
DocNameLists docNameLists(const QList<DocRow> &docs);
// The same of the selected documents, refused when none is selected.
DocNameLists selectedDocNameLists(const QList<DocRow> &selected);
// Checks out several documents, each folder's documents with their own folder; true when any
// went out.
bool copyOutDocsByFolder(const QList<DocRow> &docs);

// Locks or unlocks the document; nothing when there is none, it is checked out or it is so
// already. True when it changed; false after showing the server's refusal.
bool lockDocRow(const DocRow *d, bool lock);

// The workflow items on the current document; refused when there is none or it has no flow.
void assignDocRow(const DocRow *d);
void changeDocRowState(const DocRow *d);
void markDocRowComplete(const DocRow *d);
// Runs the workflow item of that name ("miAssign", "miChangeState", "miMarkComplete") on the
// current document, refused when nothing is selected; false when the name is none of them.
bool runDocWorkflowItem(const QString &name, const QItemSelectionModel &selection, const DocRow *current);

// The document commands' buttons, from check-out to the view style, then Exit.
void addDocCommandButtons(QToolBar *bar, ListWindowActions &actions);
// The document commands' menu items from check-in to preview.
void addDocCommandMenuItems(QMenu *menu, ListWindowActions &actions);
// The lock items, then the workflow items after a separator.
void addDocLockAndWorkflowItems(QMenu *menu, ListWindowActions &actions);
// Shows the document items of the popup menu that the selection and the current document's
// status and lock allow.
void prepareDocListMenu(const ListWindowActions &actions, const QList<DocRow> &selected, const DocRow *current);

// A list window over documents: the list's model and views, its columns' titles, the header
// sort, the selection and the current document (kept by id as the list is read on).
class DocListWindow : public ListWindow
{
    Q_OBJECT
public:
    void ChangeListColumnCaption();
    // The selected documents in list order: ids "|"-joined, "id:name" items "|"-joined and the
    // names " | "-joined. Raises message 6 when nothing is selected.
    void GetSelectedDocs(QString &pDoc_Ids, QString &pDocNames, QString &pDocNamesView) const;
    QList<DocRow> selectedDocs() const;
    // Sorts as a click on the column's header does.
    void headerClicked(int column);

    DocListModel *model = nullptr;

protected:
    using ListWindow::ListWindow;

    // The model and the views of several selected rows in `parent`; a click on a header sorts,
    // and onDocChanged follows the current row.
    ListViews createDocViews(QWidget *parent);
    // The current row of the list (the last selected item); nullptr when none.
    const DocRow *currentDoc() const;
    // Message 6 when nothing is selected.
    void requireSelection() const;
    virtual void onDocChanged() = 0;
    void retitleColumns() override { ChangeListColumnCaption(); }

    // Keeps the list current with the documents the user changes in other windows: when a
    // change concerns the listed folder (listedFolder(), 0 for a list of any folder's
    // documents), the list is read again and these documents selected again (rereadList);
    // while one of the window's own commands runs, only after it ended.
    void followDocumentChanges();
    virtual int listedFolder() const { return 0; }
    virtual void rereadList(const QList<int> &selectedIds) = 0;
    // After a command on the selected documents (check-out, check-in): the list read again
    // with the same documents selected, so the next command finds them.
    void rereadKeepingSelection();
    // The list read its rows now (changes noted before are in them).
    void markRead();
    void commandEnded() override;

    int m_currentDocId = 0;

private:
    void catchUp();

    QSet<int> m_changedFolders;
    quint64 m_changedAt = 0;
    quint64 m_readAt = 0;
};
