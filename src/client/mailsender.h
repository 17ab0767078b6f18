// The mail sender window: the inbox notifications whose e-mail has not gone out yet, and the
// command that mails the selected one to its recipient. Opened by the procedure "MailSenderMan".
#pragma once

#include <QWidget>

class DataSet;
class DataSource;
class QLabel;
class Tx11BitBtn;
class Tx11dbGrid;
class Tx11Form;
class Tx11Panel;

class TMailSender : public QWidget
{
    Q_OBJECT
public:
    explicit TMailSender(QWidget *parent = nullptr);
    ~TMailSender() override;

    Tx11Form *Fx;
    Tx11Panel *Caption;
    Tx11dbGrid *G;
    Tx11BitBtn *btnSend, *btnCancel;
    QLabel *Status; // the outcome of the last send
    DataSet *DB2;
    DataSource *DS2;

    // The list's statement without its criteria.
    static QString baseSql();
    void OpenDB();
    // "Send Email" on the current row; true when the mail went out.
    bool sendCurrent();

private:
    void FxBeforeOpen();
};

// The screen's entry procedure (one window at a time, right "Open" of "Mail_Sender").
void MailSenderMan();
// Registers the screen key and the entry procedure; the client's start-up calls it.
void RegisterMailSenderScreens();
