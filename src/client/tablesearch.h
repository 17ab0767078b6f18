// The object-table chooser: a small modal list of the registered object tables (Table_List)
// and SelectTable, which hands back the chosen table's registration.
#pragma once

#include <QDialog>
#include <QString>

class DataSet;
class DataSource;
class QPushButton;
class Tx60DBGrid;

class TTableSearch : public QDialog
{
    Q_OBJECT
public:
    explicit TTableSearch(QWidget *parent = nullptr);
    ~TTableSearch() override;

    DataSet *DB;
    DataSource *DS;
    Tx60DBGrid *GValueList;
    QPushButton *btnOk, *btnCancel;

    // Filled by Ok from the current row.
    int Table_id = 0;
    QString Table_Name;
    int Class_ID = 0;

    // Binds the list to the provider and opens it (errors shown; the list stays empty).
    void FxBeforeOpen();
    // Ok: takes the current row; an empty list closes as Cancel.
    void okClick();
};

// Shows the chooser. True when a table was chosen: the seven variables hold its id, class,
// name, custom SQL, schema file (a new temporary ".Xml" file, left as passed when the table has
// no stored schema), list fields and parent field. False leaves them unchanged.
bool SelectTable(int &Id_, int &PClass_ID_, QString &Name_, QString &SQL, QString &SchemName, QString &ListFields,
                 QString &ParentField);
