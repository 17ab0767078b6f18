// The document list's column choice per folder: the ini keys with their one-level fallback
// (the folder's own key, its parent's, then the global one), and the column dialog that edits
// them ("Customize Columns").
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QCheckBox;

// [Shown Columns] kind + folder id, else kind + parent id, else kind alone (kind is
// "SystemColumns", default "Doc_name", or "CustomColumns", default empty).
QString shownColumnsSetting(const QString &kind, int folderId, int parentId);

class TCustomizeColumns : public QDialog
{
    Q_OBJECT
public:
    TCustomizeColumns(int folderId, int parentId, QWidget *parent = nullptr);

    // The six standard boxes (key in the object name) and one per custom field (Field_id).
    QList<QCheckBox *> systemBoxes;
    QList<QCheckBox *> customBoxes;
    class QPushButton *btnOk = nullptr, *btnCancel = nullptr;

    // Writes the ticked choice for the folder (or the global keys for folder 0) and closes.
    void okClick();

private:
    int m_folderId, m_parentId;
};

// Shows the dialog modally; true when it was closed with "Ok" (the choice is then saved).
bool EditCustomizeColumns(int FolderID, int ParentId);
