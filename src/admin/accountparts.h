// Pieces the user and group editors share: the six administration rights as check boxes,
// the department list and its picker, saving the account row, Escape, and the "edit
// permissions" guard.
#pragma once

#include "core/currency.h"

#include <QGroupBox>

class DataSet;
class QCheckBox;
class QDialog;
class QFormLayout;
class QKeyEvent;
class QPushButton;
class Tx60DBFixedLookupCombo;

// Raises "You have no premission to do this task", its second line naming "Edit permissions",
// unless the logged-in user may edit permissions.
void requireEditPerm();

// Raises "You have no premission to do this task", its second line naming the right, unless the
// logged-in user holds the administration right (an AdminRight bit, core/rightnames.h).
void requireAdminRight(int right);
// Whether the logged-in user holds the administration right (an AdminRight bit).
bool holdsAdminRight(int right);
// Writes account id's screen-rights list with every registered screen closed, and its
// administration rights; false with the server's reason shown when refused.
bool storeClosedScreens(int id, const QString &name, int features);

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

// The account's default masks: its rights in the folders ticked for it or its group (a folder
// row without rights of its own gives way to them): folder rights (Folder_perm bits 1-16),
// document and treatment rights (Doc_perm, Treat_perm bits 1-128). Ticking needs the right to
// edit permissions, as for the administration rights; the server refuses any right the editor
// does not hold himself.
class TWorkRightsBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit TWorkRightsBox(QWidget *parent = nullptr);
    void setMasks(int folder, int doc, int treat);
    int folderMask() const;
    int docMask() const;
    int treatMask() const;
    // The box of one right: kind 0 folder, 1 document, 2 treatment; bit as in the mask.
    QCheckBox *box(int kind, int bit) const;

signals:
    void edited();

private:
    QList<QCheckBox *> m_boxes[3];
};

// Departments of the department table (or of the object table the options name), an empty
// first item and item numbers shown.
void fillDepartmentList(Tx60DBFixedLookupCombo *cb);
// True when name may be stored as an account name: not blank, no "|" (the user string's
// separator).
bool accountNameValid(const QString &name);

// The "Department" row of form: the department list and its "..." picker button.
void addDepartmentRow(QWidget *owner, QFormLayout *form, Tx60DBFixedLookupCombo *&list, QPushButton *&picker);
// The department the user picks, written to the account row's Dept_ID; Currency() when the
// user chose none (the row is left as it was).
Currency pickAccountDepartment(DataSet &db);
// Posts the account row with the rights of box in its Features and those of work in its masks
// (the bits above them kept as the row has them) and applies it; false, with the reason shown
// and the row left as typed so that the user can correct it, when the server refuses it.
bool postAccountRow(DataSet &db, const TAdminRightsBox &box, const TWorkRightsBox &work);
// After account id's folder, document or treatment rights were changed on its page: when it is
// ticked in folders (its own permission rows), asks whether those rows take the new rights too
// and, on Yes, has the server give them folder by folder, within the editor's own rights. The
// folders it refused are named in one message. name is the account's name for the question.
void offerPageRightsInFolders(int id, const QString &name);
// Escape without modifiers cancels the row's edit and closes dialog; false for any other key.
bool cancelOnEscape(QDialog *dialog, DataSet &db, QKeyEvent *event);
