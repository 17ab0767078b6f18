// Document history: the window of one document (header, every stored version and every
// workflow transition; prints the versions) and the treatment history report (the treatment,
// its documents, their versions and transitions).
#pragma once

#include "core/currency.h"

#include <QWidget>

class DataSet;
class DataSource;
class QLabel;
class QLineEdit;
class Tx11BitBtn;
class Tx11Form;
class Tx60DBGrid;

class TDocHistory : public QWidget
{
    Q_OBJECT
public:
    explicit TDocHistory(int docId, QWidget *parent = nullptr);
    ~TDocHistory() override;

    int DocId;
    Tx11Form *Fx;
    DataSet *DB, *DB1; // versions ("Doc_His"), transitions ("Doc_Historydb2")
    DataSource *DS, *DS1;
    Tx60DBGrid *GridVersions, *GridTransitions;
    QLineEdit *xDocName, *xFolder, *xClass, *xStatus, *xCurrentVer, *xRemark;
    Tx11BitBtn *btnOk, *btnPrint;

    // Reads the versions and the transitions.
    void openData();
    // Prints the versions with the template "DocHist"; gives the prepared report's page count.
    int Print();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fillHeader();
    void closeWindow();
};

// The SQL texts the history reads, for the window and the treatment report.
QString docTransitionsSql(const QString &where);
QString treatmentHistorySql(Currency treatment);
QString treatmentDocumentsSql(Currency treatment);
QString treatmentVersionsSql(Currency treatment);

// The calculated texts of the history's lists: a versions list's date, time and size (and status),
// a transitions list's date and time, a documents list's locked flag and status.
void addVersionTexts(DataSet &d, bool withStatus);
void addTransitionTexts(DataSet &d);
void addDocStatusTexts(DataSet &d);

// Screen "Doc_History": the history window of a document.
void ShowDocHistory(int pDoc_ID);
// Screen right "Rep_DocHistory": the treatment history report, or its designer.
void PrintRepDocHistory(Currency pTreatment, bool DesignMode);
