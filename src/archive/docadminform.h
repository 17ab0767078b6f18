// The archive window: the folder tree on the left, the open folder's documents on the right
// (four view styles, sorting by header, the user's columns and custom-field columns), two tool
// bars, two popup menus, drag and drop between folders and files dropped from the desktop.
// Every command is one named action; a menu item and its button run the same action.
#pragma once

#include "archive/doclistcommands.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class DataSet;
class DataSource;
class QCheckBox;
class QSplitter;
class Tx11dbTreeView;

class TDocAdminForm : public DocListWindow
{
    Q_OBJECT
public:
    explicit TDocAdminForm(QWidget *parent = nullptr);
    ~TDocAdminForm() override;

    // Binds the datasets, opens the folders and selects the first node; false (after showing
    // the error) when the folders cannot be opened.
    bool fxOpen();

    // Builds the list's criterion for the selected folder and reopens the document dataset.
    void ResetDocDB();
    // ResetDocDB, then fills the list and the status bar.
    void ScanDocs();
    // Selects the listed documents of these ids (the last becomes the current one).
    void selectDocs(const QList<int> &ids);

    void Button_Click(const QString &name) override;

    // Drag and drop, also called by the tests: documents or a folder dropped on a folder
    // node, and files or folders dropped from the desktop.
    void dropDocuments(int targetFolderId);
    void dropFolder(int folderId, int targetFolderId);
    void dropFiles(const QStringList &paths);

    // The popup menus as they would open now (items shown or hidden).
    void prepareListMenu();
    void prepareFolderMenu();

    int folderId() const;
    int parentId() const;
    bool folderLocked() const;
    int folderCount() const;
    // Selects the folder node of that id (moving the folder dataset and reloading the list).
    bool selectFolder(int id);

    DataSet *dbFolders, *dbDocStore;
    DataSource *dsFolders;
    Tx11dbTreeView *Folders;
    QCheckBox *xShowAssigned;
    QMenu *mFolder;
    QSplitter *Split;
    QString Custom_Fields_Names;

    // The window's messages (1-24) in the program's language.
    static QString msg(int id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Refuses, naming it, a document right the user lacks on the current document (in the
    // folder when there is none), before the command asks anything.
    void requireDocRight(int right) const;
    // Greys the commands of the screens the user was not given.
    void offerScreenCommands();
    void onFolderChanged();
    void onDocChanged() override;
    int listedFolder() const override { return folderId(); }
    void rereadList(const QList<int> &selectedIds) override;

    // Commands (the folder commands run in m_folderCommands).
    void customizeColumns();
    void docAdd();
    void docScan();
    void docAddMultiple();
    void checkOut();
    void deleteDocs();
    void checkIn();
    void undoCheckOut();
    void history();
    void docProperties();
    void moveDocs();
    void preview();
    void lockDoc(bool lock);

    // Checks shared by the document commands.
    void requireFolderUnlocked() const;
    // The selected documents that pass the command's own tests (status, lock); the others are
    // named in one message. Raises when none is left.
    QList<DocRow> eligible(const std::function<bool(const DocRow &)> &statusOk) const;
    // Before a document is added: the right to add (else message 10), an unlocked folder (else
    // message 18), and a folder the user may view or his consent to add where he cannot see.
    bool mayAddHere() const;

    std::unique_ptr<class FolderCommands> m_folderCommands;
};

// Entry procedure "DocAdminForm": raises the open window or opens a new one (no screen right).
// The screens whose "Open" right lets a user open the archive window (any one of them).
QStringList archiveWindowScreens();
void showDocAdminForm();
// The open archive window, if any.
TDocAdminForm *docAdminFormInstance();
// "Go To" of a related document: the open archive window shows the folder, selects the
// document and comes to the front; false when no archive window is open.
bool goToArchiveDocument(int folderId, int docId);
