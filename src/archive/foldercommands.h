// The folder commands the archive window and the treatment browser share: add, delete,
// rename, move (by command and by dropping a folder on another), lock, unlock and properties,
// each checked against the user's folder rights before the server (which checks them again)
// is asked. The window supplies its folder dataset and tree, its numbered messages (1, 2, 3,
// 10, 16, 17 and 18 mean the same in both windows), whether its list holds rows, and how the
// tree is re-read.
#pragma once

#include <QString>

#include <functional>

class DataSet;
class Tx11dbTreeView;

class FolderCommands
{
public:
    struct Window
    {
        DataSet *folders = nullptr;
        Tx11dbTreeView *tree = nullptr;
        std::function<QString(int)> msg;
        std::function<bool()> listHasRows;
        // Re-opens the folders, selects this folder (else the first node) and rebuilds the list.
        std::function<void(int folderId)> reload;
    };

    explicit FolderCommands(Window w) : m_w(std::move(w)) {}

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
    [[noreturn]] void noRight() const;
    Window m_w;
};
