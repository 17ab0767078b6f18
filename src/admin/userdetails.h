// The user account editor: an account's name, password, contact and expiry, department,
// employee and group, its six administration rights, its folder, document and treatment rights
// (a new user starts from his group's) and its rights on every registered screen.
// Passwords are never read back: a new one is typed twice and sent for the server to hash;
// left empty on an existing account, the stored one stays.
#pragma once

#include "core/commontypes.h"

#include <QDialog>

#include "ui/unsavedwork.h"

class DataSet;
class DataSource;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TAdminRightsBox;
class TWorkRightsBox;
class Tx11dbEdit;
class Tx60DBFixedLookupCombo;

class TUserDetails : public QDialog
{
    Q_OBJECT
public:
    explicit TUserDetails(QWidget *parent = nullptr);
    ~TUserDetails() override;

    DataSet *DB;
    DataSource *DS;
    Tx11dbEdit *edtName, *edtPhone, *edtEmail;
    QLineEdit *edtPass, *edtConfirm;
    QCheckBox *chkExpires;
    QPushButton *btnExpireDate;
    QLabel *lblExpireDate, *lblGroup;
    Tx60DBFixedLookupCombo *cbDept, *cbEmp;
    QPushButton *btnDept;
    TAdminRightsBox *Rights;
    TWorkRightsBox *WorkRights;
    QCheckBox *OperateAll, *AddAll, *EditAll, *DeleteAll;
    QTableWidget *ScreenGrid;
    QPushButton *btnSave, *btnOk, *btnCancel;

    // User 0: a new account in groupId, starting from deptId and the rights features.
    void Open(int userId, int groupId, int deptId, int empId, int features);
    // Checks and saves the account, then its rights; false (the reason shown, the dialog left
    // open) when anything was refused.
    bool Save();

    // The screen rights as the grid holds them.
    QList<TzSecUsersFormPreviliges> screenRights() const;
    // Sets one column (1 open, 2 add, 3 edit, 4 delete) of every screen row.
    void setColumn(int column, bool on);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void beforePost();
    void fillScreenGrid(const QList<TzSecUsersFormPreviliges> &rights);
    void fillEmployees(const QString &criteria);
    void pickDepartment();
    void pickExpiryDate();
    void showExpiry();
    void updateButtons();

    int m_groupId = 0;
    // The folder, document and treatment masks as stored when the account was opened (an
    // existing one): a save that changes them offers them to the folders he is ticked in.
    QList<int> m_storedMasks;
    QString m_groupName;
    bool m_filling = false;
    // What the window opened with: the title bar and Escape keep typed changes.
    OpenedValues m_opened;
};

// True when the dialog closed with OK or Save. Without the screen right "User_Details" it
// answers false at once and shows nothing.
bool ShowUserDetails(int pUSer_ID, int Group_Id, int Dept_ID, int Emp_Id, int sFeatures);
