// The groups and users security tree: every group and user account as one tree, from which
// administrators add, modify and delete them and open a user's activity log.
#pragma once

#include <QWidget>

class DataSet;
class DataSource;
class QAction;
class QMenu;
class QPushButton;
class Tx11dbTreeView;
class Tx11Form;

class TGroupsUsersSec : public QWidget
{
    Q_OBJECT
public:
    explicit TGroupsUsersSec(QWidget *parent = nullptr);
    ~TGroupsUsersSec() override;

    Tx11Form *Fx;
    DataSet *DB;
    DataSource *DS;
    Tx11dbTreeView *Tree;
    QPushButton *btnTask, *btnClose, *btnAddMain;
    QMenu *Popup;
    QAction *miAddGroup, *miAddUser, *miDelete, *miModify, *miLog;

    void FxBeforeOpen();
    // Re-reads the accounts (pending changes applied first), keeping the current one.
    void refreshTree();
    // Shows or hides the popup's commands for the selected row; raises message 5 without one.
    void preparePopup();

    void addMain();
    void addGroup();
    void addUser();
    void Modify();
    void Delete();
    void showLog();

    // A row without a parent, or marked as a group, is a group; the others are users.
    bool currentIsGroup() const;
    int currentId() const;

private:
    int field(const char16_t *name) const;
    // Refuses with message unless the user holds the administration right (an AdminRight bit).
    void require(int right, int message);
};

// Entry procedure of the screen "Group_Sec": a new window on every call; a refused right
// shows nothing.
void ShowGroupSec();
