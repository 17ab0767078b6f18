// The document label window: prints a label with a Code 39 barcode and a QR code of a serial,
// with a date, an attachment count, a title and a logo. Opened from the main window it issues
// consecutive serials kept by the server; opened for a treatment it prints that number.
#pragma once

#include "core/currency.h"

#include <QWidget>

class QDateEdit;
class QLabel;
class QLineEdit;
class Report;

class TDocBarcodePrint : public QWidget
{
    Q_OBJECT
public:
    explicit TDocBarcodePrint(Currency docId = {}, QWidget *parent = nullptr);

    QLineEdit *serialBox() const { return xDocSerial; }
    QLineEdit *titleBox() const { return xTitle; }
    QLineEdit *attachmentBox() const { return xAttachement; }
    QDateEdit *dateBox() const { return xDate; }
    QString logoPath() const { return m_logoPath; }

    // Checks the serial and fills the label's report; false (after the message) when refused.
    bool prepareLabel(Report &rep);
    void print();
    void changeLogo(const QString &path);

private:
    Currency m_docId; // 0: consecutive labels
    QString m_logoPath;
    QLineEdit *xDocSerial = nullptr;
    QDateEdit *xDate = nullptr;
    QLineEdit *xAttachement = nullptr;
    QLineEdit *xTitle = nullptr;
    QLabel *m_logo = nullptr;
};

// Screen "Doc_Barcode_Print" for consecutive labels.
void ShowDocBarcode();
// The same screen for one treatment: its number, date (yyyymmdd) and attachment count.
void PrintDocBarCode(Currency Doc_ID, int date_, int attachementCount);
