// The folder editor: a folder's name and, for users who may assign folders, the groups and
// users that may use it. The caller sends the answers to the server (FolderAdd, FolderEdit).
#pragma once

#include <QDialog>
#include <QString>

#include "ui/unsavedwork.h"

class DataSet;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

class TFolderEdit : public QDialog
{
    Q_OBJECT
public:
    TFolderEdit(int folderId, int parentId, QWidget *parent = nullptr);

    int pFolder_Id, pParent_ID;
    QString strUsersList;  // the chosen account ids joined by "|"

    QLineEdit *FolderName;
    QListWidget *cbSelected;
    QWidget *P1, *P2;
    QPushButton *btnAdd, *btnAddAll, *btnDelete, *btnDeleteAll, *btnOk, *btnCancel;
    DataSet *DB;

    // Reads the accounts and, for an existing folder, its users (all ticked).
    void FxBeforeOpen();
    void addName(const QString &name);
    void addAllClick();
    void deleteClick();
    void okClick();

private:
    // The name and users it opened with: the title bar and Escape keep typed changes.
    OpenedValues m_opened;
};

// Shows the editor; true on "Ok" with the name and the "|"-joined user ids.
bool FolderEdit(int iFolder_ID, QString &pFolderName, QString &UsersList, const QString &pParentFolder, int iParent_Id);
