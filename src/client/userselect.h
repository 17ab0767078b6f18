// The user picker: a modal tree of every group and user account (never the system account 0)
// in which one is chosen, and the three routines that hand the choice back.
#pragma once

#include <QDialog>

class DataSet;
class DataSource;
class QPushButton;
class Tx11dbTreeView;

class TSelectUser : public QDialog
{
    Q_OBJECT
public:
    explicit TSelectUser(QWidget *parent = nullptr);
    ~TSelectUser() override;

    DataSet *DB;
    DataSource *DS;
    Tx11dbTreeView *Tree;
    QPushButton *btnOk, *btnCancel;

    // Opens the accounts (id, parent and name only); errors are shown, the tree stays empty.
    void FxBeforeOpen();
    int User_id() const;
    QString User_name() const;

};

// True on Ok with the chosen id and name; on cancel userID becomes 0, UserName is kept.
bool SelectUsers(int &userID, QString &UserName);
// True on Ok with both; on cancel UserName is emptied and userID kept.
bool SelectUserData(int &userID, QString &UserName);
// The chosen name, empty on cancel.
QString SelectUser();
