// The departments: the window that keeps the organisation's department tree with each
// department's document class and custom-field values, and the modal department picker.
#pragma once

#include "core/currency.h"

#include <QDialog>
#include <QWidget>

class DataSet;
class DataSource;
class QPushButton;
class QScrollArea;
class Tx11dbEdit;
class Tx11dbTreeView;
class Tx11Form;
class Tx60ADOLookupCombo;

class TDepTree : public QWidget
{
    Q_OBJECT
public:
    explicit TDepTree(QWidget *parent = nullptr);
    ~TDepTree() override;

    Tx11Form *Fx;
    DataSet *DB;
    DataSource *DS;
    Tx11dbTreeView *Tree;
    Tx11dbEdit *edtDeptId, *edtCode, *edtNameA, *edtNameE;
    Tx60ADOLookupCombo *cbClass;
    QScrollArea *ScrollBox1;
    QPushButton *btnSave, *btnCancel, *btnAdd, *btnDelete, *btnMain, *btnClose, *btnSaveFields;

    // Fills the class list and the tree.
    void FxBeforeOpen();
    // Re-reads the departments (pending changes applied first) and keeps the current one.
    void fillTree();
    // A new department under the current one (Add) or at the top (Main).
    void addDepartment(bool underCurrent);
    void deleteDepartment();
    // Saves only the custom fields of the current department.
    void saveFields();

    // The code of a new department: the parent's id followed by its next child number.
    static QString newDeptCode(Currency parent, int nextChild);

private:
    void beforePost();
    void afterPost();
    void afterScroll();
    void updateButtons();
    Currency currentId() const;
    int currentClass() const;

    Currency m_newParent;
    bool m_refilling = false;
};

// Entry procedure of the screen "Dep_Tree" (an open window comes to the front; a refused right
// shows nothing).
void DepTree();

class TDepSelect : public QDialog
{
    Q_OBJECT
public:
    explicit TDepSelect(QWidget *parent = nullptr);
    ~TDepSelect() override;

    DataSet *DB;
    DataSource *DS;
    Tx11dbTreeView *Tree;
    QPushButton *btnOk, *btnCancel;

    void FxBeforeOpen();

};

// Shows the department picker: the chosen Dept_id (0 when cancelled); DeptName receives the
// Arabic name of the department that was current when the picker closed.
Currency SelectDept(QString &DeptName);

// The department tree (id, parent, Arabic name) over ds, read-only, named "Tree".
Tx11dbTreeView *createDepartmentTree(QWidget *parent, DataSource *ds);
