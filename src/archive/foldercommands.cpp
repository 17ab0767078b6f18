// The folder commands of the archive window and the treatment browser (see foldercommands.h).
#include "archive/foldercommands.h"

#include "archive/doclistmodel.h"
#include "archive/docproperties.h"
#include "archive/folderedit.h"
#include "archive/listwindow.h"
#include "archive/pickers.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/folderrights.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "data/dataset.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/screencommands.h"
#include "ui/msgdialogs.h"
#include "ui/tx11panel.h"

#include <QAction>
#include <QDrag>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSplitter>
#include <QVariant>

// Drives a window's folder tree from a server dataset and runs the folder commands on it. A
// command that alters folders checks rights and state, asks the user where needed, calls docAdmin
// and, on success, goes through changed(), which re-reads this tree and then the other registered
// ones. The small accessors read the dataset's current row, so their answers change when the
// selection moves or the folders are re-read. The constructor enters the object in a program-wide
// list and the destructor takes it out; that list decides which trees a change reaches. open()
// comes first: until it has succeeded refresh() does nothing and close() saves no width.
int FolderCommands::folderId() const
{
    // 0 stands for "no folder": showTotalSize and showFolderPath test for it and skip the server
    // call.
    if (!m_w.folders->active() || m_w.folders->isEmpty())
        return 0;
    return m_w.folders->fieldByName(u"Folder_id")->asInteger();
}

int FolderCommands::parentId() const
{
    // The result 0 has two meanings, a root folder or no current row; showFolder treats both alike
    // and disables delete and move.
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

void FolderCommands::open()
{
    // The folder side as wide as the user last left it.
    const int width = ReadSetting(m_w.formName, QStringLiteral("Panel folders"), 240).toInt();
    // The list side gets at least 200: with a width of 240, a parent 1000 wide gives 240 and 760,
    // one 300 wide gives 240 and 200, which the splitter then scales to the room it has.
    m_w.split->setSizes({width, qMax(200, m_w.split->parentWidget()->width() - width)});
    m_w.folders->setRemoteServer(&DM->TdocAdmin);
    m_w.folders->setProviderName(QStringLiteral("Folders"));
    m_w.folders->open();
    m_w.tree->expandAll();
    // Set only after the dataset opened, so if that throws, refresh() and close() still treat the
    // folder side as not opened.
    m_opened = true;
    selectFirst();
}

void FolderCommands::selectFirst()
{
    if (m_w.tree->topLevelItemCount() > 0)
        m_w.tree->setCurrentItem(m_w.tree->topLevelItem(0));
}

namespace {
// The folder sides of the open windows.
QList<FolderCommands *> &folderSides()
{
    // One list for the whole program, made on first use. It holds plain pointers and owns nothing;
    // the constructor and destructor keep it matching the living objects.
    static QList<FolderCommands *> sides;
    return sides;
}
} // namespace

FolderCommands::FolderCommands(Window w)
    : m_w(std::move(w))
{
    // Without this entry changed() in another window would not reach this tree.
    folderSides().append(this);
    if (DM)
        m_loggedInAgain = QObject::connect(DM->Conn, &TSQLConnection::loggedInAgain, m_w.tree, [this] {
            // The re-read is put off until the connection has settled, and this object may be
            // destroyed in between while the tree still lives. The list is therefore asked for the
            // pointer before it is used.
            DM->Conn->whenSettled(m_w.tree, [this] {
                if (folderSides().contains(this))
                    refresh();
            });
        });
}

FolderCommands::~FolderCommands()
{
    // The connection is bound to the tree, not to this object, so it would outlive it and call
    // into freed memory. When no connection was made, disconnecting the empty handle does nothing.
    QObject::disconnect(m_loggedInAgain);
    folderSides().removeAll(this);
}

void FolderCommands::reload(int folderId)
{
    reread(folderId, true);
}

void FolderCommands::refresh()
{
    // folderId() is evaluated before reread() closes the dataset; read any later it would give 0
    // and the selection would be lost. Focus stays where it is, since this also runs for windows
    // the user is not working in.
    if (m_opened)
        reread(folderId(), false);
}

// Common path of reload() and refresh(). The tree is expanded and a node selected before
// folderChanged() runs, so the window rebuilds its list for the folder that is now current. A
// folder that no longer exists, or id 0, falls back to the first node.
void FolderCommands::reread(int folderId, bool focus)
{
    m_w.folders->close();
    closeServerProvider(QStringLiteral("Folders"));
    m_w.folders->open();
    m_w.tree->expandAll();
    if (folderId == 0 || !m_w.tree->SelectItem(folderId))
        selectFirst();
    if (focus)
        m_w.tree->setFocus();
    m_w.folderChanged();
}

void FolderCommands::changed(int folderId)
{
    reload(folderId);
    // A copy is walked because a refresh may open or close windows and so alter the list. Each
    // pointer is looked up in the live list again before use, which skips a side destroyed
    // meanwhile.
    const QList<FolderCommands *> others = folderSides();
    for (FolderCommands *other : others)
        if (other != this && folderSides().contains(other))
            HandleErrors([other] { other->refresh(); });
}

void FolderCommands::close()
{
    // The first size is the folder side's. It is saved only after open() applied the stored width;
    // otherwise the splitter's starting size would overwrite the user's setting.
    if (m_opened && !m_w.split->sizes().isEmpty())
        SaveSetting(m_w.formName, QStringLiteral("Panel folders"), m_w.split->sizes().first());
    m_w.folders->close();
    closeServerProvider(QStringLiteral("Folders"));
}

bool FolderCommands::run(const QString &button)
{
    static const QHash<QString, void (FolderCommands::*)()> commands = {
        {QStringLiteral("btnFolderAdd"), &FolderCommands::add},
        {QStringLiteral("btnFolderDel"), &FolderCommands::remove},
        {QStringLiteral("btnFolderEdit"), &FolderCommands::rename},
        {QStringLiteral("btnFolderMove"), &FolderCommands::move},
        {QStringLiteral("btnLockFolder"), &FolderCommands::lock},
        {QStringLiteral("btnUnlockFolder"), &FolderCommands::unlock},
        {QStringLiteral("btnFolderProperities"), &FolderCommands::properties},
    };
    // An unknown name gives a null member pointer, hence false. The menu's btnCustomize is such a
    // name: it has no entry here and is left to the caller.
    const auto f = commands.value(button);
    if (!f)
        return false;
    (this->*f)();
    return true;
}

QMenu *FolderCommands::createMenu(QWidget *window, const MenuNames &names)
{
    m_menuNames = names;
    auto *menu = new QMenu(window);
    menu->setObjectName(QStringLiteral("mFolder"));
    const struct
    {
        // A reference into the caller's names; it is used only inside this call, so it need not
        // outlive it.
        const QString &name;
        const char *e, *a, *button;
    } items[] = {
        {names.add, "Add Folder", "مجلد جديد", "btnFolderAdd"},
        {names.del, "Delete Folder", "حذف مجلد", "btnFolderDel"},
        {names.edit, "Edit Folder", "تعديل مجلد", "btnFolderEdit"},
        {names.move, "Move Folder", "تحريك مجلد", "btnFolderMove"},
        {names.lock, "Lock Folder", "قفل مجلد", "btnLockFolder"},
        {names.unlock, "UnLock Folder", "الغاء القفل", "btnUnlockFolder"},
        {names.customize, "Customize Columns", "تحديد الأعمدة", "btnCustomize"},
        {names.properties, "Properties", "خصائص", "btnFolderProperities"},
    };
    for (const auto &i : items)
        if (!i.name.isEmpty())
            m_w.actions->addMenuItem(menu, i.name, QString::fromUtf8(i.e), QString::fromUtf8(i.a), QString::fromLatin1(i.button));
    // Making, renaming and the properties open screens of their own.
    for (const QString &name : {QStringLiteral("btnFolderAdd"), names.add, QStringLiteral("btnFolderEdit"), names.edit})
        gateScreenCommand(m_w.actions->value(name), QStringLiteral("Folder_Edit"));
    for (const QString &name : {QStringLiteral("btnFolderProperities"), names.properties})
        gateScreenCommand(m_w.actions->value(name), QStringLiteral("Doc_Prop"));
    QObject::connect(m_w.tree, &QWidget::customContextMenuRequested, menu, [this, menu](const QPoint &p) {
        prepareMenu();
        menu->popup(m_w.tree->viewport()->mapToGlobal(p));
    });
    return menu;
}

void FolderCommands::prepareMenu() const
{
    const bool any = m_w.tree->currentItem() != nullptr;
    // Parent_id 0 marks a root folder, which is offered neither delete, move, lock nor unlock.
    const bool root = any && parentId() == 0;
    auto show = [this](const QString &name, bool on) {
        if (!name.isEmpty())
            m_w.actions->value(name)->setVisible(on);
    };
    const MenuNames &n = m_menuNames;
    show(n.add, any);
    show(n.edit, any);
    show(n.del, any && !root);
    show(n.move, any && !root);
    show(n.lock, any && !root && !locked());
    show(n.unlock, any && !root && locked());
    show(n.properties, true);
}

bool FolderCommands::startDrag(QMouseEvent *press, QObject *source) const
{
    if (!(press->modifiers() & Qt::ControlModifier))
        return false;
    QTreeWidgetItem *item = m_w.tree->itemAt(press->position().toPoint());
    if (!item)
        return false;
    // Qt takes over both objects: the drag owns its mime data and is itself a child of source.
    // exec() returns only when the drop is finished or cancelled.
    auto *drag = new QDrag(source);
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(FolderDragMimeType), QByteArray::number(Tx11dbTreeView::nodeId(item)));
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
    return true;
}

void FolderCommands::showLockButtons() const
{
    const bool isLocked = locked();
    m_w.actions->value(QStringLiteral("btnLockFolder"))->setVisible(!isLocked);
    m_w.actions->value(QStringLiteral("btnUnlockFolder"))->setVisible(isLocked);
}

void FolderCommands::showFolder(Tx11Panel *caption) const
{
    const bool root = parentId() == 0;
    m_w.actions->value(QStringLiteral("btnFolderDel"))->setEnabled(!root);
    m_w.actions->value(QStringLiteral("btnFolderMove"))->setEnabled(!root);
    showFolderPath(caption, folderId());
}

void FolderCommands::showTotalSize(QLabel *label) const
{
    const int folder = folderId();
    // The server answers nothing for a folder whose documents the user may not see.
    const QString size = folder ? docAdmin->FolderTotalDocSize(folder, secUser.User_id) : QString();
    label->setText(size.isEmpty() ? QString() : m_w.msg(21) + u' ' + size);
}

void FolderCommands::add()
{
    RequireFolderRight(RightKind::Folders, FolderRight::CanAdd, folderId());
    requireUnlocked();
    QString name, users;
    const QString caption = m_w.folders->fieldByName(u"Caption")->asString();
    if (!FolderEdit(0, name, users, caption, folderId()))
        return;
    // The result is the new folder's id, and anything below 1 is a failure whose text the server
    // holds. On success the new folder becomes the selected one.
    const int id = docAdmin->FolderAdd(folderId(), name, users, secUser.User_id);
    if (id < 1) {
        ShowMsg(docAdmin->ErrorMessage());
        return;
    }
    changed(id);
}

void FolderCommands::remove()
{
    RequireFolderRight(RightKind::Folders, FolderRight::CanDel, folderId());
    // Either sign of content blocks the deletion: the count stored in the folder's row or rows in
    // the window's list.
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
    // The dataset has not been re-read yet and still stands on the deleted row, so parentId()
    // gives its parent. Deleting folder 12 under folder 5 selects 5.
    changed(parentId());
}

void FolderCommands::rename()
{
    // Renaming asks for the CanAdd right, the same one as add().
    RequireFolderRight(RightKind::Folders, FolderRight::CanAdd, folderId());
    requireUnlocked();
    const int id = folderId();
    QString name = m_w.folders->fieldByName(u"Caption")->asString(), users;
    if (!FolderEdit(id, name, users, name, parentId()))
        return;
    if (!docAdmin->FolderEdit(id, name, users, secUser.User_id)) {
        ShowMsg(docAdmin->ErrorMessage());
        return;
    }
    changed(id);
}

void FolderCommands::move()
{
    if (count() <= 1)
        return;
    RequireFolderRight(RightKind::Folders, FolderRight::CanMove, folderId());
    if (!m_w.tree->currentItem())
        RaiseError(m_w.msg(17));
    requireUnlocked();
    if (!Sure(m_w.msg(16), false))
        return;
    // Both ids are taken before the picker opens, because the server call needs the folder's old
    // parent as well as the target.
    const int id = folderId(), parent = parentId();
    const int target = SelectFolder();
    if (target == 0)
        return;
    if (!docAdmin->FolderMove(id, target, parent, secUser.User_id)) {
        ShowMsg(docAdmin->ErrorMessage());
        return;
    }
    changed(id);
}

void FolderCommands::lock()
{
    RequireFolderRight(RightKind::Folders, FolderRight::CanLock, folderId());
    if (locked())
        return;
    const int id = folderId();
    if (!docAdmin->FolderLock(id, secUser.User_id)) {
        ShowMsg(docAdmin->ErrorMessage());
        return;
    }
    changed(id);
}

void FolderCommands::unlock()
{
    // An unlocked folder ends the command quietly, before the right is checked; lock() checks the
    // right first.
    if (!locked())
        return;
    RequireFolderRight(RightKind::Folders, FolderRight::CanLock, folderId());
    const int id = folderId();
    if (!docAdmin->FolderUnlock(id, secUser.User_id)) {
        ShowMsg(docAdmin->ErrorMessage());
        return;
    }
    changed(id);
}

void FolderCommands::properties()
{
    if (count() <= 1)
        return;
    if (!secUser.secFolder.CanAssign)
        RaiseError(m_w.msg(10));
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
    // Selecting the target makes requireUnlocked() test the target; the dragged folder's lock was
    // tested by lookup above. A folder dropped on itself ends up merely selected.
    m_w.tree->SelectItem(targetFolderId);
    requireUnlocked();
    if (targetFolderId == draggedId)
        return;
    // The right is asked for draggedId explicitly, since folderId() now speaks of the target.
    RequireFolderRight(RightKind::Folders, FolderRight::CanMove, draggedId);
    if (!m_w.tree->currentItem())
        RaiseError(m_w.msg(17));
    if (!Sure(m_w.msg(16), false))
        return;
    if (!docAdmin->FolderMove(draggedId, targetFolderId, oldParent, secUser.User_id)) {
        ShowMsg(docAdmin->ErrorMessage());
        return;
    }
    changed(draggedId);
}

void showFolderPath(Tx11Panel *caption, int folderId)
{
    const QString path = folderId ? docAdmin->FolderFullPath(folderId, QStringLiteral(" :: ")) : QString();
    caption->SetCaptionA(path);
    caption->SetCaptionE(path);
}
