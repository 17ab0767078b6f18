// The archive's pickers: small modal windows other screens open to pick a document class, a
// folder, a row of any query, or the object table and fields that feed a value list. Each
// function creates its window, shows it modally, copies the choice out only on "Ok" (or a
// double click on the list) and frees the window; "Cancel" and Escape answer false.
#pragma once

#include "core/commontypes.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class DataSet;
class DataSource;
class QLabel;
class QPushButton;
class Tx11dbTreeView;
class Tx11FixedDropList;
class Tx60DBGrid;

// The class picker. True with the current class on "Ok" (id 0 and an empty name over an empty
// list); false leaves the outputs untouched.
bool SelectClass(int &Class_Id, QString &Class_Name);

// The folder picker ("Search folder"). FolderName is emptied first; true with the folder's id
// and caption on "Ok".
bool SelectFolder(int &FolderID, QString &FolderName);
// The folder picker as the target of moves ("Select folder"): the chosen folder's id, 0 when
// cancelled.
int SelectFolder();

// The general picker over the rows of SQL; V_Id_Str and V_Name_Str name the id and text
// columns. True on "Ok" with the row's id (0 when null) and text ("0" when null). Columns
// beyond the titles keep their field names as titles.
bool SelectGeneral(const QString &SQL, const QString &V_Id_Str, const QString &V_Name_Str, int &V_ID, QString &V_NAme,
                   const TSearchColumnsTitle &colums);

// The value-list source picker. The three texts are emptied first; true with the object
// table's id and name and the key and text fields on "Ok"; tableID is left alone otherwise.
bool GetObjectList(int &tableID, QString &TableNAme, QString &ItemKey, QString &ItemText);

// ---- the windows (for the functions above and their tests)

// A modal list with a title panel and Ok/Cancel; Enter is Ok, Escape Cancel.
class TPickerDialog : public QDialog
{
    Q_OBJECT
public:
    TPickerDialog(const QString &name, const QString &captionA, const QString &captionE, QWidget *parent = nullptr);
    ~TPickerDialog() override;

    DataSet *DB;
    DataSource *DS;
    QPushButton *btnOk = nullptr, *btnCancel = nullptr;

protected:
    // Closes with "Ok" when the choice is complete (may raise).
    virtual void okClick() { accept(); }
    void finishLayout();

    class QVBoxLayout *m_layout;
    // The server provider the list was read from; closed with the window so the next picker
    // reads the rows afresh.
    QString m_provider;
};

class TClassSearch : public TPickerDialog
{
    Q_OBJECT
public:
    explicit TClassSearch(QWidget *parent = nullptr);
    Tx60DBGrid *Grid;
    void FxBeforeOpen();
    int Class_Id = 0;
    QString Class_Name;

protected:
    void okClick() override;
};

class TFolderSearch : public TPickerDialog
{
    Q_OBJECT
public:
    // moveTarget: the "Select folder" form used by the move commands.
    explicit TFolderSearch(bool moveTarget = false, QWidget *parent = nullptr);
    Tx11dbTreeView *Tree;
    void FxBeforeOpen();
    int Folder_id = 0;
    QString Caption;

protected:
    void okClick() override;
};

class TGeneralSearch : public TPickerDialog
{
    Q_OBJECT
public:
    explicit TGeneralSearch(QWidget *parent = nullptr);
    Tx60DBGrid *Grid;
    // Opens the rows of SQL and titles the columns.
    void FxBeforeOpen(const QString &SQL, const TSearchColumnsTitle &titles);
};

class TGetObjectList : public TPickerDialog
{
    Q_OBJECT
public:
    explicit TGetObjectList(QWidget *parent = nullptr);
    QPushButton *btnSelect;
    QLabel *lblObjectName;
    Tx11FixedDropList *lsKey, *lsText;
    int Table_id = 0;
    QString Table_Name;
    // "...": lets the user choose the object table and loads its fields.
    void selectObjectTable();

protected:
    void okClick() override;
};
