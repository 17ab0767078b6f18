// The login dialog and its entry function: three attempts; a successful login fills the
// logged-in user's record, remembers the user name in the client ini and loads the options.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class Tx11Form;

class TSecLogin : public QDialog
{
    Q_OBJECT
public:
    explicit TSecLogin(QWidget *owner = nullptr);

    QLineEdit *xUserName, *xPassword;
    QPushButton *btnOk, *btnCancel;
    int Trials = 3;
    Tx11Form *Fx;

    void Button_Click();
};

// Shows the login dialog; true when a user logged in.
bool AppLogin();
