// The folder side the archive window and the treatment browser share: opening and re-reading
// the folder tree, its popup menu, a folder dragged off it, and the folder commands: add,
// delete, rename, move (by command and by dropping a folder on another), lock, unlock and
// properties, each checked against the user's folder rights before the server (which checks
// them again) is asked. The window supplies its folder dataset and tree, its actions, its
// numbered messages (1, 2, 3, 10, 16, 17, 18 and 21 mean the same in both windows), whether its
// list holds rows, and what follows a change of the selected folder.
#pragma once

#include <QMetaObject>
#include <QString>

#include <functional>

class DataSet;
class ListWindowActions;
class QLabel;
class QMenu;
class QMouseEvent;
class QObject;
class QSplitter;
class QWidget;
class Tx11dbTreeView;
class Tx11Panel;

class FolderCommands
{
public:
    struct Window
    {
        DataSet *folders = nullptr;
        Tx11dbTreeView *tree = nullptr;
        // The splitter of the folder side and the list, whose width is kept under the form's name.
        QSplitter *split = nullptr;
        QString formName;
        ListWindowActions *actions = nullptr;
        std::function<QString(int)> msg;
        std::function<bool()> listHasRows;
        // The window's answer to another folder being selected (rebuilding its list).
        std::function<void()> folderChanged;
    };
    // The window's names of the folder menu's items; an empty name leaves the item out.
    struct MenuNames
    {
        QString add, del, edit, move, lock, unlock, customize, properties;
    };

    explicit FolderCommands(Window w);
    ~FolderCommands();
    FolderCommands(const FolderCommands &) = delete;
    FolderCommands &operator=(const FolderCommands &) = delete;

    // Gives the folder side its saved width, opens the folders from the archive all expanded
    // and selects the first node (the window's list follows from then on).
    void open();
    // True once the folders opened.
    bool opened() const { return m_opened; }
    // Re-opens the folders, selects this folder (else the first node) and tells the window.
    void reload(int folderId);
    // Re-reads the folders (F5), keeping the selected one where it still exists.
    void refresh();
    // Closes the folders, keeping the folder side's width when they were open.
    void close();

    // Runs the folder command of that button; false when it names none.
    bool run(const QString &button);
    // The tree's popup menu with the window's item names; a right click opens it prepared.
    QMenu *createMenu(QWidget *window, const MenuNames &names);
    // Shows the menu items the selected folder allows.
    void prepareMenu() const;
    // Ctrl + press on a node drags that folder; true when a drag ran.
    bool startDrag(QMouseEvent *press, QObject *source) const;

    // Lock or Unlock, whichever the selected folder allows.
    void showLockButtons() const;
    // The root folder is neither deleted nor moved; the caption names the folder's path.
    void showFolder(Tx11Panel *caption) const;
    // Message 21 and the selected folder's total size of documents.
    void showTotalSize(QLabel *label) const;

    int folderId() const;
    int parentId() const;
    bool locked() const;
    int count() const;
    // Raises message 18 when the current folder is locked.
    void requireUnlocked() const;

    void add();
    void remove();
    void rename();
    void move();
    void lock();
    void unlock();
    void properties();
    // A folder dropped on another node of the tree.
    void dropFolder(int draggedId, int targetFolderId);

private:
    void reread(int folderId, bool focus);
    // After the user changed the folders here: this tree shows folderId, every other open tree
    // of the program re-reads them too (a folder made in one window shows in the others).
    void changed(int folderId);
    void selectFirst();

    Window m_w;
    MenuNames m_menuNames;
    bool m_opened = false;
    // A login on a renewed connection (a restore may have changed the archive) re-reads the
    // folders and the list once the program has settled.
    QMetaObject::Connection m_loggedInAgain;
};

// The caption names the folder's full path; nothing for no folder (0).
void showFolderPath(Tx11Panel *caption, int folderId);
