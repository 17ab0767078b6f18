// The notification template editor "Notification Edit": subject, body and recipients of a
// template, held in a dataset on the provider "Notification_Edit" and saved at once when a
// recipient is added or removed.
#pragma once

#include <QDialog>

class DataSet;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TUserIdList;

class TNotificationEdit : public QDialog
{
    Q_OBJECT
public:
    explicit TNotificationEdit(int notifyId, QWidget *parent = nullptr);
    ~TNotificationEdit() override;

    QLabel *lbCode;
    QLineEdit *xSubject;
    QPlainTextEdit *xBody;
    TUserIdList *Users;
    QPushButton *btnAdd, *btnRemove, *btnOk, *btnCancel;

    int notifyId() const { return m_notifyId; }
    // Opens the template (an empty form for 0).
    void open();
    // Saves the form; "Please write subject" aborts when the subject is empty.
    void save();
    // "Add " with a chosen user: saved at once; "User Already Exist" when listed.
    void addUser(int userId, const QString &userName);
    void removeCurrentUser();
    void ok();

private:
    DataSet *m_db;
    int m_notifyId;
};

// Opens the editor on Notify_ID (0: a new template); true on "Ok", Notify_ID then the template's.
bool Notification_Edits(int &Notify_ID);
