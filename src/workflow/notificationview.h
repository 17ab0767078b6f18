// The workflow inbox "Notification View": the user's inbox rows (and, on request, those of the
// users he manages) in two lists, treatments and general, with "Mark Read" and "Ignore"
// through the server, which allows them only on the user's own rows and his managed users'.
// Opened by the procedure "Notification_Views".
#pragma once

#include <QColor>
#include <QWidget>

class DataSet;
class DataSource;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTabWidget;
class Tx11BitBtn;
class Tx11dbGrid;
class Tx11FixedDropList;
class Tx11Form;

class TNotificationView : public QWidget
{
    Q_OBJECT
public:
    explicit TNotificationView(QWidget *parent = nullptr);
    ~TNotificationView() override;

    struct Page
    {
        DataSet *db = nullptr;
        DataSource *ds = nullptr;
        Tx11dbGrid *grid = nullptr;
        QCheckBox *showAll = nullptr;
        QLabel *subject = nullptr;
        QPlainTextEdit *body = nullptr;
        Tx11BitBtn *btnRead = nullptr, *btnIgnore = nullptr;
        bool treatments = false;
        QString provider;
    };

    Tx11Form *Fx;
    QTabWidget *Pages;
    Page Treat, General;
    QCheckBox *xUnderManage;
    Tx11FixedDropList *cbEmployees;
    Tx11BitBtn *btnSendNotify, *btnExit;

    static QString baseSql();
    // The recipients of the lists: the user, and with "Employee under my manage" the chosen
    // employee or every user he manages.
    QString recipients() const;
    void load(Page &page);
    // The text colour of a list row: red when ignored, green when read, else invalid (the
    // grid's own).
    static QColor rowTextColor(const Page &page, int row);
    // "Mark Read" (ignore false) or "Ignore" on the page's current row; the lists and the main
    // window's counters follow at once.
    void mark(Page &page, bool ignore);
    // "Send Notify": a new template delivered to its recipients.
    void sendNotify();

private:
    void FxBeforeOpen();
    void buildPage(Page &page, bool treatments);
    void showCurrent(Page &page);
};

void Notification_Views();
