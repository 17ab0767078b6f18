// Document history: the window of one document (header, every stored version and every
// workflow transition; prints the versions) and the treatment history report (the treatment,
// its documents, their versions and transitions).
#pragma once

#include "client/screenwindow.h"
#include "core/currency.h"

class DataSet;
class DataSource;
class QLabel;
class QLineEdit;
class Tx11BitBtn;
class Tx60Column;
class Tx60DBGrid;

class TDocHistory : public ScreenWindow
{
    Q_OBJECT
public:
    explicit TDocHistory(int docId, QWidget *parent = nullptr);
    ~TDocHistory() override;

    int DocId;
    DataSet *DB, *DB1; // versions ("Doc_His"), transitions ("Doc_Historydb2")
    DataSource *DS, *DS1;
    Tx60DBGrid *GridVersions, *GridTransitions;
    QLineEdit *xDocName, *xFolder, *xClass, *xStatus, *xCurrentVer, *xRemark;
    Tx11BitBtn *btnOk, *btnPrint;

    // Reads the versions and the transitions.
    void openData();
    // Prints the versions with the template "DocHist"; gives the prepared report's page count.
    int Print();

private:
    void fillHeader();
};

// The SQL texts the history reads, for the window and the treatment report. A document's
// transitions are its own and its treatment's (which moved it); the report's are the
// treatment's own and its documents'.
QString documentTransitionsSql(int docId);
QString treatmentReportTransitionsSql(Currency treatment);
QString treatmentHistorySql(Currency treatment);
// The treatment's department in each language, for SQL over Doc_TreatmentStore joined to
// department: DepartmentA (Arabic) and DepartmentE (English).
QString departmentNameColumns();
QString treatmentDocumentsSql(Currency treatment);
QString treatmentVersionsSql(Currency treatment);
// A versions list's columns of Doc_Ver (qualified): every one but the stored file's name, which
// the server never lets client SQL read.
QString versionColumnsSql();

// The calculated texts of the history's lists: a versions list's date, time and size (and status),
// a transitions list's date and time, a documents list's locked flag and status.
void addVersionTexts(DataSet &d, bool withStatus);
void addTransitionTexts(DataSet &d);
void addDocStatusTexts(DataSet &d);
// A document's status (Doc_Store.Status_id): in the archive (0) or checked out.
QString documentStatusText(int statusId);

// The columns of the history's lists: one read-only column (hidden unless visible); a
// transitions list's time, date, version, order, description, user and state; a versions
// list's date and time (dateField, timeField: the stored numbers or their texts), version,
// operation, user, size and folder, and its hidden document id.
Tx60Column *addHistoryColumn(Tx60DBGrid *grid, const QString &field, const QString &a, const QString &e, int width,
                             bool visible = true);
void addTransitionColumns(Tx60DBGrid *grid);
void addVersionColumns(Tx60DBGrid *grid, const QString &dateField, int dateWidth, const QString &timeField, int timeWidth);

// Screen "Doc_History": the history window of a document.
void ShowDocHistory(int pDoc_ID);
// Screen right "Rep_DocHistory": the treatment history report, or its designer.
void PrintRepDocHistory(Currency pTreatment, bool DesignMode);
