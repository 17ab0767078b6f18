// The folder details window: choose a folder, optionally with its subfolders, and print the
// folder details report in folder-tree order.
#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;

class TRepFolderDocDetails : public QWidget
{
    Q_OBJECT
public:
    explicit TRepFolderDocDetails(QWidget *parent = nullptr);

    int folderId() const { return m_folderId; }
    void setFolder(int id, const QString &caption);
    void setShowSubFolders(bool on);
    // Reads the rows from the server and shows the report's preview.
    void print();

private:
    int m_folderId = 0;
    QLineEdit *xFolderName = nullptr;
    QCheckBox *cbShowSubFolders = nullptr;
};

// Screen "Rep_Folder_Documents": opens the window (or raises the open one).
void ShowRepFolderDetails();
