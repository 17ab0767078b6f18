// The treatment browser: the folder tree on the left, the open folder's treatments on the right
// (the user's system and custom-field columns, four view styles, sorting by header), the folder
// and treatment tool bars, two popup menus, and drag and drop of treatments and folders onto the
// tree. At most one is open. Every command is a named action; a menu item runs its button's.
// Entry procedures: "DocTreatmentAdmin" (open or bring to front) and "TreatmentBrowserGoTo"
// (Folder_ID, Treatment_ID: show that treatment in the browser).
#pragma once

#include "archive/listwindow.h"
#include "core/currency.h"
#include "treatments/treatmentlistmodel.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class DataSet;
class DataSource;
class FolderCommands;
class QCheckBox;
class QSplitter;
class Tx11dbTreeView;

class TDocTreatmentAdmin : public ListWindow
{
    Q_OBJECT
public:
    explicit TDocTreatmentAdmin(QWidget *parent = nullptr);
    ~TDocTreatmentAdmin() override;

    // Binds the datasets, opens the folders and selects the first node; false (after showing
    // the error) when the folders cannot be opened.
    bool fxOpen();
    // The list's condition for the selected folder (folder, rights, "Show Assigned to me").
    QString listCriteria() const;
    // Reopens the treatment list for the selected folder with the current filter.
    void ResetDocDB();
    // Rebuilds the columns, ResetDocDB, fills the list and the status bar.
    void ScanDocs();

    void Button_Click(const QString &name) override;
    // Treatments (the selected rows) or a folder dropped on a folder node; also used by tests.
    void dropTreatments(int targetFolderId);
    void dropFolder(int folderId, int targetFolderId);
    void prepareFolderMenu();
    void headerClicked(int column);

    int folderId() const;
    int parentId() const;
    bool folderLocked() const;
    bool selectFolder(int id);
    // Selects the listed treatment of that id (reading on until found); false when not listed.
    bool selectTreatment(Currency id);
    // The treatment the commands act on (the last selected); nullptr when none.
    const TreatmentRow *currentTreatment() const;

    // The window's messages in the program's language (the numbers of its message table).
    static QString msg(int id);

    DataSet *dbFolders, *dbDocStore;
    DataSource *dsFolders;
    Tx11dbTreeView *Folders;
    TreatmentListModel *model;
    QCheckBox *xShowAssigned;
    QMenu *mFolder;
    QSplitter *Split;
    QString Custom_Fields_Names;
    QString System_Fields_Names;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void retitleColumns() override;

private:
    void onFolderChanged();
    void onTreatmentChanged();
    // Message 18 shown as an error when the folder is locked; true then (the command ends).
    bool folderLockedError() const;
    // The current treatment for a command that changes it: message 10 without the right;
    // nothing (the command ends) when the folder is locked, none is current or `skip` holds;
    // message 19 when the treatment is locked.
    // Refuses, naming it, a document right the user lacks in the current treatment's folder.
    void requireTreatmentRight(int right) const;
    std::optional<TreatmentRow> changeableTreatment(int right, const std::function<bool(const TreatmentRow &)> &skip) const;

    void customizeColumns();
    void treatmentAdd();
    void treatmentEdit();
    void treatmentDelete();
    void treatmentMove();
    void treatmentLock(bool lock);
    void treatmentHistory();

    std::unique_ptr<FolderCommands> m_folderCommands;
    bool m_otherWindowActive = false;
    Currency m_current;
};

// The screens whose "Open" right lets a user open the browser and the assigned treatments.
QStringList treatmentWindowScreens();
// Entry procedure "DocTreatmentAdmin": brings the open browser to the front or opens one (for a
// user holding one of treatmentWindowScreens(); the others are refused naming them).
void showDocTreatmentAdmin();
// The open browser, if any.
TDocTreatmentAdmin *docTreatmentAdminInstance();
// "TreatmentBrowserGoTo": opens the browser when needed, selects the folder and the treatment.
bool treatmentBrowserGoTo(int folderId, Currency treatmentId);
// The column chooser of the treatment list for a folder ([Shown ColumnsTr]); true on OK.
bool EditTrCustomizeColumns(int FolderID, int ParentId);
// Registers the screen key, its captions and the two entry procedures.
void RegisterTreatmentBrowser();
