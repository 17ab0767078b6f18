// The object-table designer: defines a user-designed table (fields, kinds, sizes, uniqueness,
// required flag, order, list bindings, parent field), starts a design from a document class,
// creates the table on the server from the design, loads an existing table's design and sends
// changes back (renames and deletions recorded), moves embedded pictures into stored files,
// resets the stored order, and migrates a table from another database.
#pragma once

#include "objects/objectmigration.h"

#include <QStringList>
#include <QWidget>

#include <memory>

class DataSet;
class DataSource;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class Tx60DBGrid;

class TMigrateDb : public QWidget
{
    Q_OBJECT
public:
    explicit TMigrateDb(QWidget *parent = nullptr);
    ~TMigrateDb() override;

    // Form state.
    QString TableName, DeletedField, FieldNameChange;
    bool UpdateMode = false, InsertMode = false, AutoAdd = false;
    int ClassId = 0;

    DataSet *DB; // designer rows
    DataSource *dsDB;
    Tx60DBGrid *grid;
    QLineEdit *xTableName;
    QLabel *lblClass;
    QTabWidget *pages;
    QPushButton *btnCreate, *btnUpdate, *btnImageToArchive, *btnResetOrder;
    // The field editor below the grid.
    QLineEdit *xFieldName;
    QComboBox *cbType = nullptr, *cbList = nullptr;
    QSpinBox *spSize, *spOrder;
    QCheckBox *chkDuplicate, *chkAllowNull, *chkImage, *chkParent;
    QPushButton *btnNewField, *btnApplyField, *btnDeleteField;
    // Migration page.
    QComboBox *cbDriver;
    QLineEdit *xSourceDb, *xSourceHost, *xSourceUser, *xSourcePassword, *xJoin;
    QSpinBox *spSourcePort;
    QListWidget *lstTables, *lstFields;
    QCheckBox *chkCopyData;
    QPushButton *btnOpenSource, *btnMigrate, *btnClearSelection, *btnCancelMigration;
    QProgressBar *progress;

    // Designer commands.
    void appendField(const QString &name, int kind, int size = 250, bool unique = false, bool allowNull = true,
                     int listId = 0, bool parent = false);
    void startFromClass(int classId, const QString &className);
    // Whether the design has its key, the counter column AutoNo; offerKey asks to add it before
    // a table without one is saved.
    bool hasKey() const;
    void offerKey();
    void createTable();
    void loadTable(const QString &tableName, const QString &schemaFile = QString());
    void updateTable();
    void imageToArchive();
    void resetOrder();
    // The design as the server receives it.
    QByteArray designXml() const;

    // Migration.
    ObjectMigration::Source &source() { return m_source; }
    bool openSource();
    void chooseSourceTable(const QString &table);
    QList<MigrationColumn> selectedColumns() const;
    // Creates the table from the selected source columns (rows too with "Copy Data from
    // source"); false when cancelled.
    bool migrateSelected();
    void ClearSelection();
    void cancelMigration() { m_cancel = true; }

private:
    void buildUi();
    void beforePost(DataSet &ds);
    void beforeDelete(DataSet &ds);
    void showRow();
    void applyEditor();
    QString takeName() const;
    void afterTableExists();
    static bool keyAllowed(QChar c);

    ObjectMigration::Source m_source;
    QList<MigrationColumn> m_sourceColumns;
    QString m_sourceTable;
    QString m_editedName; // the field's name when its row went into edit mode
    bool m_cancel = false;
};

// The screen entry ("ObjectEdit").
void ObjectEdits();
// The designer inside a setup page; nothing without the Open right of "Migrate_Form".
TMigrateDb *ObjectEdits_(QWidget *host);
