// The group editor: creates or edits a group of accounts (its name, department, the six
// administration rights its members receive, and the folder, document and treatment rights a
// new member starts from).
#pragma once

#include <QDialog>

#include "ui/unsavedwork.h"

class DataSet;
class DataSource;
class QPushButton;
class TAdminRightsBox;
class TWorkRightsBox;
class Tx11dbEdit;
class Tx60DBFixedLookupCombo;

class TGroupDetails : public QDialog
{
    Q_OBJECT
public:
    explicit TGroupDetails(QWidget *parent = nullptr);
    ~TGroupDetails() override;

    DataSet *DB;
    DataSource *DS;
    Tx11dbEdit *edtName;
    Tx60DBFixedLookupCombo *cbDept;
    QPushButton *btnDept, *btnOk, *btnCancel;
    TAdminRightsBox *Rights;
    TWorkRightsBox *WorkRights;

    // Group 0: a new group under parentId with the rights features (4095 when 0).
    void Open(int groupId, int parentId, int features);
    // Checks, saves and passes the group's rights and department on to its members; false
    // (with the reason shown, the dialog left open) when anything was refused.
    bool Save();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void beforePost();
    void pickDepartment();

    // What the window opened with: the title bar and Escape keep typed changes.
    OpenedValues m_opened;
};

// True when the dialog closed with OK. Without the screen right "Group_Details" it answers
// false at once and shows nothing.
bool ShowGroupDetails(int pGroup_ID, int pParent_Id, int pFeatures);
