// The assignment window "Assign to user" (one Doc_Assignent row of a document or a treatment,
// saved by the server's DocAssignmentSave, which stamps dates, day counts and completion) and
// the small editor of a state's user-id list.
#pragma once

#include "core/currency.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TUserIdList;

class TDocAssignUserEdit : public QDialog
{
    Q_OBJECT
public:
    TDocAssignUserEdit(int assignmentId, int docId, const QString &docName, Currency treatmentId, QWidget *parent = nullptr);

    QLabel *lbItem, *lbItemName, *lbCode, *lbClass, *lbDeadline;
    QLineEdit *xName;
    QCheckBox *xCompleted;
    QPlainTextEdit *xDescription;
    TUserIdList *Users;
    QPushButton *btnClass, *btnDeadline, *btnAdd, *btnRemove, *btnOk, *btnCancel;

    int assignmentId() const { return m_assignmentId; }
    QString userIds() const;
    void open();
    void setClass(int classId, const QString &name);
    void setDeadline(int date);
    // Saves the row through the server (a new one gets its id there); makeCurrent: a
    // document's row becomes its current assignment in the same call.
    void save(bool makeCurrent = false);
    void ok();

private:
    int m_assignmentId;
    int m_docId;
    Currency m_treatmentId;
    int m_classId = 0;
    int m_deadline = 0;
};

// The window for one document (Doc_ID_ 0: a treatment). True on "Ok": Assignment_Id_ and UserIDs
// are the assignment's, and a document's current assignment was set to it with the row.
bool Doc_Assign_User_Edits(int &Assignment_Id_, int Folder_ID_, int Doc_ID_, QString &UserIDs, const QString &Path,
                           const QString &DocName, Currency Treatment_id_, Currency Emp_ID_, Currency Dept_ID_);

class TStateAssignUserEdit : public QDialog
{
    Q_OBJECT
public:
    explicit TStateAssignUserEdit(const QString &list, QWidget *parent = nullptr);
    TUserIdList *Users;
    QPushButton *btnAdd, *btnRemove, *btnOk, *btnCancel;
    void addUser(int userId, const QString &userName);
};

// The user-id list editor of a workflow state; true on "Ok" with list replaced.
bool State_Assign_User_Edits(QString &list);
