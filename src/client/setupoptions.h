// The client options dialog: the shared options (treatment numbering, department and employee
// object tables and classes, mail sender) and this machine's default printer and scanner.
#pragma once

#include "client/clientoptions.h"

#include <QDialog>
#include <QHash>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class Tx11Edit;
class Tx11EditButton;
class Tx11FixedDropList;
class Tx11Label;
class Tx11PageControl;

class TSetupOptions : public QDialog
{
    Q_OBJECT
public:
    explicit TSetupOptions(QWidget *parent = nullptr);

    Tx11PageControl *Pages;
    // General page.
    QCheckBox *xEachDeptSerial, *xEachTreatTypeSerial, *xCustomSerial, *xUseHijri, *xDisallowEditID;
    Tx11EditButton *edtDeptTable, *edtEmpTable;
    Tx11Label *lblDeptTable, *lblEmpTable;
    Tx11FixedDropList *lsDeptKey, *lsDeptName, *lsEmpKey, *lsEmpName;
    Tx11FixedDropList *lsDeptClass, *lsEmpClass;
    Tx11FixedDropList *lsPart1, *lsPart2, *lsPart3, *lsSeparator;
    Tx11Edit *edtDigits1, *edtDigits2, *edtDigits3;
    QComboBox *cbPrinter, *cbScanner;
    // Mail page.
    QCheckBox *xAllowMailSender, *xAutoMail, *xSendAutoToManager, *xPrevMonthReport;
    QLineEdit *edtFrom, *edtHost, *edtPort, *edtPassword, *edtBCC, *edtCC, *edtSendTime, *edtAbsenceDay;
    QComboBox *cbDayNumber;
    QPushButton *btnOk, *btnCancel;

    // Loads the options, the printers, the scanners and the lists.
    void FxBeforeOpen();
    // Checks and saves everything, then closes; a value that does not convert keeps the dialog
    // open with a message and saves nothing. When the server does not store every option (a
    // user without "Edit permissions"), the dialog stays open with the values typed, a message
    // names what was not saved and why and what was, and SetupData is read again so that it
    // holds what is stored.
    void okClick();
    void chooseTable(bool department);

    // The option's caption in the dialog (its name when the dialog shows no control for it).
    QString optionCaption(const QString &option) const;

private:
    void showsOption(const char *option, const QString &caption);
    QString unsavedText(const QList<OptionsSaveResult::Refusal> &refused, const QStringList &stored) const;

    QHash<QString, QString> m_captions; // upper-cased option name -> caption
};

// Entry procedure of the screen "Setup_Options".
void ShowSetupOptions();
