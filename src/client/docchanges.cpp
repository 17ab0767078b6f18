// Changes to documents, heard by the open lists (see docchanges.h).
#include "client/docchanges.h"

#include "client/datamodule.h"
#include "client/sqlconnection.h"

#include <QApplication>
#include <QMetaObject>
#include <QTimer>

#include <utility>

DocumentChanges *DocumentChanges::instance()
{
    static DocumentChanges changes;
    return &changes;
}

void DocumentChanges::note(std::initializer_list<int> folderIds)
{
    for (int id : folderIds)
        m_pending.insert(id);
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
        QTimer::singleShot(50, this, &DocumentChanges::deliver);
        return;
    }
    m_queued = false;
    const QSet<int> folders = std::exchange(m_pending, {});
    emit changed(folders, m_generation);
}

bool DocumentChanges::concerns(const QSet<int> &folders, quint64 generation, quint64 readAt, int folderId)
{
    if (readAt >= generation)
        return false;
    return folderId == 0 || folders.contains(0) || folders.contains(folderId);
}
