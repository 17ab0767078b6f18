// The document list's column choice per folder: the ini keys with their one-level fallback
// (the folder's own key, its parent's, then the global one), and the column dialog that edits
// them ("Customize Columns").
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QCheckBox;

// [section] kind + folder id, else kind + parent id, else kind alone (kind is "SystemColumns",
// default systemDefault, or "CustomColumns", default empty). The document list keeps its choice
// in [Shown Columns], the treatment list in [Shown ColumnsTr].
QString shownColumnsSetting(const QString &kind, int folderId, int parentId,
                            const QString &section = QStringLiteral("Shown Columns"),
                            const QString &systemDefault = QStringLiteral("Doc_name"));

// The system columns a list offers in the dialog: field name (the key stored), titles, whether
// the box starts ticked and whether it is always shown (ticked and disabled).
struct ListColumn
{
    const char *key, *captionE, *captionA;
    bool ticked = false, fixed = false;
};
struct ColumnCatalogue
{
    QString section;
    QList<ListColumn> system;
};
// The document list's catalogue: [Shown Columns], six columns, "File Name" always shown.
const ColumnCatalogue &docListColumns();

class TCustomizeColumns : public QDialog
{
    Q_OBJECT
public:
    TCustomizeColumns(int folderId, int parentId, QWidget *parent = nullptr,
                      const ColumnCatalogue &catalogue = docListColumns());

    // The six standard boxes (key in the object name) and one per custom field (Field_id).
    QList<QCheckBox *> systemBoxes;
    QList<QCheckBox *> customBoxes;
    class QPushButton *btnOk = nullptr, *btnCancel = nullptr;

    // Writes the ticked choice for the folder (or the global keys for folder 0) and closes.
    void okClick();

private:
    int m_folderId, m_parentId;
    QString m_section;
};

// Shows the dialog modally; true when it was closed with "Ok" (the choice is then saved).
bool EditCustomizeColumns(int FolderID, int ParentId);
