// Changes to documents, heard by the open lists (see docchanges.h).
#include "client/docchanges.h"

#include "client/datamodule.h"
#include "client/sqlconnection.h"
#include "core/errors.h"
#include "data/dataset.h"
#include "data/field.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMetaObject>
#include <QTimer>

#include <utility>

// Gathers the folders whose documents changed and tells the open lists of them in one signal.
// note() adds to a pending set and raises a generation count; deliver() runs later from the event
// loop, empties the set and emits changed(). A DocumentListFollower compares the delivered
// generation with the one it stored at its last read, so a list read after the change does
// nothing. When it does reread, it carries the current and selected rows over by their Doc_id
// values.
DocumentChanges *DocumentChanges::instance()
{
    static DocumentChanges changes;
    return &changes;
}

void DocumentChanges::note(std::initializer_list<int> folderIds)
{
    for (int id : folderIds)
        m_pending.insert(id);
    // Counted even when a delivery is already queued, so that delivery goes out with the
    // generation of the last note it covers.
    ++m_generation;
    if (m_queued)
        return;
    m_queued = true;
    QMetaObject::invokeMethod(this, &DocumentChanges::deliver, Qt::QueuedConnection);
}

void DocumentChanges::deliver()
{
    // Not while a server call waits for its answer (the lists would read through the busy
    // connection) or a dialog is open (a command is still in its middle): a little later.
    if ((DM && DM->Conn && DM->Conn->busy()) || QApplication::activeModalWidget()) {
        // m_queued stays true during the wait, so further notes only add to m_pending and no
        // second delivery starts.
        QTimer::singleShot(50, this, &DocumentChanges::deliver);
        return;
    }
    // The flag and the pending set are reset before the signal, so a note() made by a receiving
    // slot queues a delivery of its own.
    m_queued = false;
    const QSet<int> folders = std::exchange(m_pending, {});
    emit changed(folders, m_generation);
}

bool DocumentChanges::concerns(const QSet<int> &folders, quint64 generation, quint64 readAt, int folderId)
{
    // A list read at generation 5 is current for a delivery of generation 5; one read at 4 goes on
    // to the folder test.
    if (readAt >= generation)
        return false;
    return folderId == 0 || folders.contains(0) || folders.contains(folderId);
}

DocumentListFollower::DocumentListFollower(DataSet *list, QAbstractItemView *grid,
                                           std::function<bool(const QSet<int> &)> shows, std::function<void()> reread)
    : QObject(grid), m_list(list), m_grid(grid), m_shows(std::move(shows)), m_reread(std::move(reread))
{
    connect(DocumentChanges::instance(), &DocumentChanges::changed, this, &DocumentListFollower::catchUp);
}

void DocumentListFollower::markRead()
{
    m_readAt = DocumentChanges::instance()->generation();
}

bool DocumentListFollower::listsFolderOf(const QSet<int> &folders) const
{
    const Field *folder = m_list->active() ? m_list->findField(u"Folder_id") : nullptr;
    if (!folder)
        return false;
    for (int r = 0; r < m_list->rowCount(); ++r)
        if (folders.contains(m_list->valueAt(r, folder->index()).toInt()))
            return true;
    return false;
}

void DocumentListFollower::catchUp(const QSet<int> &folders, quint64 generation)
{
    if (generation <= m_readAt || !m_list->active())
        return;
    if (!folders.contains(0) && !m_shows(folders))
        return;
    HandleErrors([this] {
        const Field *key = m_list->findField(u"Doc_id");
        QItemSelectionModel *selection = m_grid->selectionModel();
        // Doc_id values are kept instead of row numbers, because the reread may move, add or drop
        // rows.
        QList<int> selected;
        int current = 0;
        if (key && selection) {
            for (const QModelIndex &i : selection->selectedRows())
                selected << m_list->valueAt(i.row(), key->index()).toInt();
            if (m_list->currentRow() >= 0 && m_list->currentRow() < m_list->rowCount())
                current = m_list->valueAt(m_list->currentRow(), key->index()).toInt();
        }
        m_reread();
        // An exception from reread() skips this line, so a failed read is not marked as done here.
        markRead();
        key = m_list->active() ? m_list->findField(u"Doc_id") : nullptr;
        selection = m_grid->selectionModel();
        if (!key || !selection || !m_grid->model())
            return;
        if (current != 0)
            m_list->locate(QStringLiteral("Doc_id"), current);
        QItemSelection again;
        const int columns = m_grid->model()->columnCount();
        for (int r = 0; r < m_list->rowCount() && !selected.isEmpty(); ++r)
            if (selected.contains(m_list->valueAt(r, key->index()).toInt()))
                again.select(m_grid->model()->index(r, 0), m_grid->model()->index(r, qMax(0, columns - 1)));
        if (!again.isEmpty())
            selection->select(again, QItemSelectionModel::ClearAndSelect);
    });
}
