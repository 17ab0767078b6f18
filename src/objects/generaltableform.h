// The object-table data-entry window: browses, searches, adds, edits, bulk-updates and deletes
// the rows of one object table through field controls built at run time from the table's
// schema, with picture fields stored on the server and record reports whose codes and pictures
// come from the current row. The user can rearrange the generated controls per table.
#pragma once

#include "data/dataset.h"
#include "objects/controlplacement.h"
#include "objects/objectrules.h"
#include "reports/reportengine.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class DataSource;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;
class Tx60DBGrid;

class TGeneralTableForm : public TFormComponent_Fitting
{
    Q_OBJECT
public:
    // SetMyParams: the table's id, name, stored schema file (may be empty) and parent field.
    TGeneralTableForm(int tableId, const QString &tableName, const QString &schemFileName, const QString &parentField,
                      QWidget *parent = nullptr);
    ~TGeneralTableForm() override;

    // A schema field as the controls use it.
    struct FieldInfo
    {
        QString name;
        int kind = 0;          // ObjectFieldType
        bool storedFile = false; // a picture kept as a file of the server's storage
        int listId = 0;
        int fieldId = 0;
        bool unique = false;
    };

    int TableId = 0;
    QString TableName, schem_File_Name, Parent_Field;
    int ParentListID = 0;
    QStringList RequiredList, ShownList;
    bool scroll = false, ShowPerv = false, CanEdit = false;

    DataSet *dbTable;
    DataSource *dsTable;
    DataSet *DBG;
    DataSet *dbReports;
    Tx60DBGrid *dbgrd1, *G1;
    QWidget *ScrollBox1; // the container of the generated controls
    QScrollArea *scrollArea;
    QLabel *lblCaption, *lblLoading, *lblCount;
    QCheckBox *chkLock;
    QProgressBar *progress;
    QPushButton *btnAdd, *btnSave, *btnCancel, *btnDelete, *btnEdit, *btnPrev, *btnSearch, *btnReset, *btnClose;
    // Search panel.
    QFrame *pnlSearch;
    QListWidget *lstSearchFields;
    QComboBox *cbOperator;
    QLineEdit *xSearchValue, *xCriteria;
    QPushButton *btnAddCriteria, *btnDoSearch, *btnSearchCancel;
    QCheckBox *chkSelectAll;
    // Bulk-update panel.
    QFrame *pnlUpdate;
    QListWidget *lstUpdateFields;
    QLineEdit *xUpdateValue;
    QPushButton *btnUpdate, *btnUpdateClose;
    QCheckBox *chkUpdateSelectAll;
    // Report list.
    QFrame *pnlReports;
    QListWidget *lstReports;

    // Opening: builds the controls once and binds the (empty) row view; errors raise.
    void ConnectDB();
    const QList<FieldInfo> &fields() const { return m_fields; }
    // The provider the rows are bound to.
    QString rowProvider() const;

    // Record commands (the toolbar's).
    void Add();
    void Save();
    void cancelEdit();
    void Delete();
    void Reset();
    // Search panel: adds the typed condition; runs the criteria (empty: every row).
    void addToCriteria();
    void runSearch();
    // Bulk update of the selected grid rows: sets field to value row by row; stops at the first
    // failing row and raises a message naming that row and how many rows were updated.
    int bulkUpdate(const QString &field, const QString &value);
    void selectAllRows(bool on);
    // Parent list: shows the rows whose parent field holds the entry.
    void showParentRows(const QString &entry);

    // Pictures of the current row; storing a picture file into a field of the current row.
    void LoadImages();
    void Upload_Image(const QString &fileName, const QString &fieldName);
    void clearImage(const QString &fieldName);
    QLabel *pictureControl(const QString &fieldName) const;
    // Files fetched from the server: stored name + AutoNo -> local file.
    int cachedPictureCount() const { return int(m_cache.size()); }
    int pictureFetches() const { return m_fetches; }

    // Record report: the chosen Table_Reports row (none: a layout of the row's fields with a QR
    // code of the key) filled from the current row. The hook gives QR, barcode and picture
    // objects their values from the row (description: columns joined by "|").
    std::unique_ptr<Report> recordReport(int repId = 0);
    void previewReport(int repId = 0);
    void fillReportObject(const ReportObject &object, ObjectValues &values);

    // Moves the focus to the control of a field.
    void focusOnItem(const QString &fieldName);
    // Refreshes the other-calendar companions of the date fields.
    void LoadDateFields();

    // Test hooks: the picture file dialogs and sources.
    static void setPictureChooser(std::function<QString(QWidget *)> chooser);

    // The row's unsaved part, named by its table, while it is edited or inserted or holds a
    // change the server has not taken; empty otherwise. No close drops it (Save or Cancel first).
    QString unsavedWork() const;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildUi();
    void loadSchema(DataSet &schema);
    void CreateTableControls();
    QWidget *createFieldControls(const FieldInfo &f, int column, int &row, int w, int w2, int fontSize);
    void bindRows(const QString &where);
    void sendChanges();
    void beforePost(DataSet &ds);
    void onNewRecord(DataSet &ds);
    void afterScroll();
    void updateCount(bool found);
    void adjustGridColumns();
    void showPicture(QLabel *label, const QString &file);
    QString pictureFile(const FieldInfo &f);
    void pictureButton(const QString &field, int which);
    FieldInfo *fieldInfo(const QString &name);
    QList<ObjectRules::SearchField> searchFields() const;

    QList<FieldInfo> m_fields;
    bool m_built = false;
    bool m_connecting = false;
    QString m_lastWhere;
    QHash<QString, QString> m_cache; // "AutoNo|stored name" -> local file
    int m_fetches = 0;
};

// Shows the object-table chooser and opens a new data-entry window for the chosen table.
void ShowGeneralTableForms();
