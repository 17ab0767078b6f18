// The employee register: the department tree, the employees of the selected department and a
// detail panel with the custom fields of the employee's class; and the one-line prompt with
// which it asks for an employee number or name. An employee's password, login and manager
// columns are shown to, and written by, users who may edit permissions only (the server keeps
// the same rule).
#pragma once

#include "core/currency.h"

#include <QDialog>
#include <QWidget>

class DataSet;
class DataSource;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class Tx11dbCheckBox;
class Tx11dbEdit;
class Tx11dbGrid;
class Tx11dbTreeView;
class Tx11Form;
class Tx60ADOLookupCombo;

class TEmpList : public QWidget
{
    Q_OBJECT
public:
    explicit TEmpList(QWidget *parent = nullptr);
    ~TEmpList() override;

    Tx11Form *Fx;
    DataSet *DBDept, *DBEmp;
    DataSource *DSDept, *DSEmp;
    Tx11dbTreeView *Tree;
    Tx11dbGrid *Grid;
    Tx11dbEdit *edtName, *edtNameE, *edtEmpNo, *edtEmail, *edtPassword;
    Tx11dbCheckBox *chkIsManager, *chkAllowLogin;
    Tx60ADOLookupCombo *cbManagedDept, *cbManagedGroup, *cbClass;
    QWidget *AdminPanel;
    QScrollArea *ScrollBox1;
    QPushButton *btnAdd, *btnDelete, *btnSave, *btnCancel, *btnSelect, *btnFind, *btnClose, *btnSaveFields;
    QMenu *GridMenu;

    // Fills the lists and the tree; false (after message 100) when there are no departments,
    // and the caller closes the window.
    bool FxBeforeOpen();
    void addEmployee();
    void deleteEmployee();
    // "Select": asks for a number and jumps to that employee.
    void Jump();
    // "Find": asks for a name pattern ("*" for any text) and jumps to the first match.
    void Find();
    // Moves the selected employees (else the current one) to a department picked by the user.
    void moveToDept();
    // The panel's own "Save": the custom-field values only.
    void saveFields();
    // Moves the tree and the grid to the employee; false when he is not found.
    bool goToEmployee(qint64 empId);

private:
    void loadEmployees();
    void beforePost();
    void afterPost();
    void afterScroll();
    void updateButtons();
    Currency currentDept() const;
    Currency currentEmp() const;
    int currentClass() const;
    bool mayEditPerm() const;
    bool m_loading = false;
};

// Entry procedure of the screen "Emp_List": does nothing when a register is open already or
// the right is refused.
void EmpList();

class TFormAskFor : public QDialog
{
    Q_OBJECT
public:
    explicit TFormAskFor(const QString &caption, const QString &prompt, QWidget *parent = nullptr);
    QLabel *lblPrompt;
    QLineEdit *edtData;
    QPushButton *btnOk, *btnCancel;
    bool AllowNull = true;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void okClick();
};

// The one-line prompt: true with the typed text in Data on "Ok"; an empty text is refused
// while AllowNull is false. "Cancel" answers false and leaves Data alone.
bool AskForStr(const QString &Caption, const QString &Prompt, QString &Data, bool AllowNull);
