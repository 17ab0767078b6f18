// Changes to documents, heard by the open lists (see docchanges.h).
#include "client/docchanges.h"

#include <QMetaObject>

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
