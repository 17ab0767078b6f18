// The folder commands of the archive window and the treatment browser (see foldercommands.h).
#include "archive/foldercommands.h"

#include "archive/docproperties.h"
#include "archive/folderedit.h"
#include "archive/pickers.h"
#include "client/datamodule.h"
#include "core/errors.h"
#include "data/dataset.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/msgdialogs.h"

#include <QVariant>

int FolderCommands::folderId() const
{
    if (!m_w.folders->active() || m_w.folders->isEmpty())
        return 0;
    return m_w.folders->fieldByName(u"Folder_id")->asInteger();
}

int FolderCommands::parentId() const
{
    if (!m_w.folders->active() || m_w.folders->isEmpty())
        return 0;
    return m_w.folders->fieldByName(u"Parent_id")->asInteger();
}

bool FolderCommands::locked() const
{
    return m_w.folders->active() && !m_w.folders->isEmpty() && m_w.folders->fieldByName(u"Locked")->asInteger() == 1;
}

int FolderCommands::count() const
{
    return m_w.folders->active() ? m_w.folders->recordCount() : 0;
}

void FolderCommands::requireUnlocked() const
{
    if (locked())
        RaiseError(m_w.msg(18));
}

void FolderCommands::noRight() const
{
    RaiseError(m_w.msg(10));
}

void FolderCommands::add()
{
    if (!secUser.secFolder.CanAdd)
        noRight();
    requireUnlocked();
    QString name, users;
    const QString caption = m_w.folders->fieldByName(u"Caption")->asString();
    if (!FolderEdit(0, name, users, caption, folderId()))
        return;
    const int id = docAdmin->FolderAdd(folderId(), name, users, secUser.User_id);
    if (id < 1) {
        ShowMsg(docAdmin->ErrorMessage());
        return;
    }
    m_w.reload(id);
}

void FolderCommands::remove()
{
    if (!secUser.secFolder.CanDel)
        noRight();
    if (m_w.folders->fieldByName(u"Doc_count")->asInteger() > 0 || m_w.listHasRows())
        RaiseError(m_w.msg(1), m_w.tree);
    if (m_w.tree->currentItem() && m_w.tree->currentItem()->childCount() > 0)
        RaiseError(m_w.msg(2), m_w.tree);
    requireUnlocked();
    const QString caption = m_w.folders->fieldByName(u"Caption")->asString();
    if (!Sure(m_w.msg(3) + QStringLiteral("\r\n") + caption + QStringLiteral("\r\n"), false))
        return;
    if (!docAdmin->FolderDelete(folderId(), secUser.User_id)) {
        ShowMsg(docAdmin->ErrorMessage());
        return;
    }
    m_w.reload(parentId());
}

void FolderCommands::rename()
{
    if (!secUser.secFolder.CanAdd)
        noRight();
    requireUnlocked();
    const int id = folderId();
    QString name = m_w.folders->fieldByName(u"Caption")->asString(), users;
    if (!FolderEdit(id, name, users, name, parentId()))
        return;
    if (!docAdmin->FolderEdit(id, name, users, secUser.User_id)) {
        ShowMsg(docAdmin->ErrorMessage());
        return;
    }
    m_w.reload(id);
}

void FolderCommands::move()
{
    if (count() <= 1)
        return;
    if (!secUser.secFolder.CanMove)
        noRight();
    if (!m_w.tree->currentItem())
        RaiseError(m_w.msg(17));
    requireUnlocked();
    if (!Sure(m_w.msg(16), false))
        return;
    const int id = folderId(), parent = parentId();
    const int target = SelectFolder();
    if (target == 0)
        return;
    if (!docAdmin->FolderMove(id, target, parent, secUser.User_id)) {
        ShowMsg(docAdmin->ErrorMessage());
        return;
    }
    m_w.reload(id);
}

void FolderCommands::lock()
{
    if (!secUser.secFolder.CanLock)
        noRight();
    if (locked())
        return;
    const int id = folderId();
    if (!docAdmin->FolderLock(id, secUser.User_id)) {
        ShowMsg(docAdmin->ErrorMessage());
        return;
    }
    m_w.reload(id);
}

void FolderCommands::unlock()
{
    if (!locked())
        return;
    if (!secUser.secFolder.CanLock)
        noRight();
    const int id = folderId();
    if (!docAdmin->FolderUnlock(id, secUser.User_id)) {
        ShowMsg(docAdmin->ErrorMessage());
        return;
    }
    m_w.reload(id);
}

void FolderCommands::properties()
{
    if (count() <= 1)
        return;
    if (!secUser.secFolder.CanAssign)
        noRight();
    if (!m_w.tree->currentItem())
        RaiseError(m_w.msg(17));
    requireUnlocked();
    ShowFolderProperities(folderId(), m_w.folders->fieldByName(u"Caption")->asString());
}

void FolderCommands::dropFolder(int draggedId, int targetFolderId)
{
    // The dragged folder is read without moving the dataset: the tree follows it, and a drop that
    // ends early must leave the tree and the list on the same folder.
    const QVariant parent = m_w.folders->lookup(QStringLiteral("Folder_id"), draggedId, QStringLiteral("Parent_id"));
    if (count() <= 1 || !parent.isValid())
        return;
    const int oldParent = parent.toInt();
    if (oldParent == 0)
        return;
    if (m_w.folders->lookup(QStringLiteral("Folder_id"), draggedId, QStringLiteral("Locked")).toInt() == 1)
        RaiseError(m_w.msg(18));
    m_w.tree->SelectItem(targetFolderId);
    requireUnlocked();
    if (targetFolderId == draggedId)
        return;
    if (!secUser.secFolder.CanMove)
        noRight();
    if (!m_w.tree->currentItem())
        RaiseError(m_w.msg(17));
    if (!Sure(m_w.msg(16), false))
        return;
    if (!docAdmin->FolderMove(draggedId, targetFolderId, oldParent, secUser.User_id)) {
        ShowMsg(docAdmin->ErrorMessage());
        return;
    }
    m_w.reload(draggedId);
}
