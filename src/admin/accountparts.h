// Pieces the user and group editors share: the six administration rights as check boxes,
// the department list and the "edit permissions" guard.
#pragma once

#include <QGroupBox>

class QCheckBox;
class Tx60DBFixedLookupCombo;

// Raises "You have no premission to do this task" unless the logged-in user may edit
// permissions.
void requireEditPerm();

// The administration rights (bits 1, 2, 4, 8, 16, 32 of Features). Ticking a box needs the
// right to edit permissions; without it the tick is undone and refused.
class TAdminRightsBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit TAdminRightsBox(QWidget *parent = nullptr);
    void setFeatures(int features);
    int features() const;

    QCheckBox *GGAdd, *GGDelete, *GAddUser, *GDeleteUser, *GEditPerm, *GViewUserLog;

signals:
    void edited();
};

// Departments of the department table (or of the object table the options name), an empty
// first item and item numbers shown.
void fillDepartmentList(Tx60DBFixedLookupCombo *cb);
// True when name may be stored as an account name: not blank, no "|" (the user string's
// separator).
bool accountNameValid(const QString &name);
