// The user-activity log: one user's audit rows within a date period, with the name of each
// operation, printed through the report layer and cleared by date range; and the small
// date-range dialog the clearing asks with.
#pragma once

#include "reports/reportpreview.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>

class DataSet;
class DataSource;
class QLabel;
class QPushButton;
class Tx11dbGrid;

// The name shown for an audit row's codes: the document operation when Op_doc holds one,
// else the folder operation, else the security operation; empty when none does.
QString userLogOperationName(int opSecurity, int opFolder, int opDoc);

// A date box: a yyyymmdd date (0: no date), shown yyyy/mm/dd right-to-left and dd/mm/yyyy
// otherwise; Backspace empties it.
class TLogDateBox : public QLineEdit
{
    Q_OBJECT
public:
    explicit TLogDateBox(QWidget *parent = nullptr);
    int date() const { return m_date; }
    void setDate(int yyyymmdd);
    // Resets to today, then lets the user pick a date in the calendar.
    void pickDate();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    int m_date = 0;
};

class TUserLog : public QDialog
{
    Q_OBJECT
public:
    explicit TUserLog(int userId, QWidget *parent = nullptr);
    ~TUserLog() override;

    DataSet *DB;
    DataSource *DS;
    Tx11dbGrid *Grid;
    QLabel *lblUserName;
    TLogDateBox *edtFrom, *edtTo;
    QPushButton *btnOk, *btnClear, *btnPrint, *btnSearch, *btnFrom, *btnTo;

    int userId() const { return m_userId; }
    // Today's rows of the user.
    void FxBeforeOpen();
    // Lists the user's rows within the dates the boxes show (an empty box: no bound).
    void Search();
    void Print();
    // Asks for a range and deletes the user's rows in it (on the server, which needs the
    // right to view the log), then lists again.
    void clearLog();
    // The preview the last Print opened.
    TReportPreview *preview() const { return m_preview; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    int m_userId;
    QPointer<TReportPreview> m_preview;
};

class TAskForRangeF : public QDialog
{
    Q_OBJECT
public:
    explicit TAskForRangeF(QWidget *parent = nullptr);
    TLogDateBox *edtStart, *edtEnd;
    QPushButton *btnStart, *btnEnd, *btnOk, *btnCancel;
};

// Entry procedure of the screen "User_Log": the user's log, modal.
void ShowUserLog(int pUser_ID);
// The range dialog: true with both dates (yyyymmdd) on OK, false on Cancel or Escape.
bool GetDateRange(int &pStartDate, int &pEndDate);
