// The label window: prints a label with a Code 39 barcode (and, for documents, a QR code) of a
// serial, with a date, an attachment count, a title and a logo. The document label opened from
// the main window issues consecutive serials kept by the server; opened for one number it
// prints that number. The treatment label has its own settings section, template (with a
// built-in design when the file cannot be loaded) and a Design button, and never changes the
// stored serial.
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
    enum Kind { DocumentLabel, TreatmentLabel };

    explicit TDocBarcodePrint(Currency docId = {}, QWidget *parent = nullptr);
    TDocBarcodePrint(Kind kind, Currency docId, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    QLineEdit *serialBox() const { return xDocSerial; }
    QLineEdit *titleBox() const { return xTitle; }
    QLineEdit *attachmentBox() const { return xAttachement; }
    QDateEdit *dateBox() const { return xDate; }
    QString logoPath() const { return m_logoPath; }

    // The label of one item (a document, a treatment): its id, serial, date (yyyymmdd; an
    // invalid one leaves the date shown) and attachment count.
    void showItem(Currency itemId, const QString &serial, int date, int attachments);
    // Checks the serial and fills the label's report; false (after the message) when refused.
    bool prepareLabel(Report &rep);
    void print();
    // Treatment labels: the prepared label in the report designer (the title is not saved).
    void design();
    void changeLogo(const QString &path);

private:
    // The variables both label kinds print, over a cleared report.
    void setLabelVariables(Report &rep, const QString &serial) const;
    QString section() const;
    Kind m_kind = DocumentLabel;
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
// Screen "Treatment_Barcode_Print": the treatment label window with the proposed serial.
void ShowTreatmentBarcode();
// The same screen filled with a treatment's serial, date (yyyymmdd) and attachment count.
void PrintTreatmentBarCode(Currency Treatment_ID, int date_, int attachementCount, const QString &document_Serial);
// The treatment label's design used when its template file cannot be loaded, in the user's
// language and direction.
QByteArray builtInTreatmentLabel();
