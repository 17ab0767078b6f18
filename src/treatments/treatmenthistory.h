// Treatment history: a read-only window of one treatment with its header data and follow-up
// dates, its documents, and for the selected document its workflow state changes (the
// treatment's own changes included) and its stored versions. Prints the treatment's history
// report and opens the treatment in the editor.
#pragma once

#include "client/screenwindow.h"
#include "core/currency.h"

class DataSet;
class DataSource;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class Tx11BitBtn;
class Tx60DBGrid;

class TTreatmentHistory : public ScreenWindow
{
    Q_OBJECT
public:
    explicit TTreatmentHistory(Currency treatmentId, QWidget *parent = nullptr);
    ~TTreatmentHistory() override;

    Currency iTreatment_ID;
    DataSet *DBTr, *DBdocs, *DBTransition, *DBVer;
    DataSource *DSdocs, *DSTransition, *DSVer;
    Tx60DBGrid *GridDocs, *GridTransitions, *GridVersions;
    QTabWidget *Pages;
    QLabel *lblLateDays;
    Tx11BitBtn *btnClose, *btnPrint, *btnEdit;

    // Opens the treatment, then its documents and the first document's changes and versions.
    void openData();
    // The header box of a treatment column ("Treatment_Name", "DepartmentA", ...).
    QLineEdit *headerBox(const QString &field) const;
    QString remarks() const;
    // "Print": the treatment history report.
    void print();
    // "Edit(F2)": the editor, refused for a locked treatment.
    void edit();

private:
    void showTreatment();
    void openDocumentDetails();

    QList<QPair<QString, QLineEdit *>> m_boxes;
    QPlainTextEdit *m_remarks = nullptr;
};

// The SQL texts of the window (the treatment with its names, and a document's state changes
// with the treatment's own).
QString treatmentHistoryHeaderSql(Currency treatment);
QString treatmentTransitionsSql(Currency treatment, int docId);
QString documentVersionsSql(int docId);

// Screen "Treatment_History": the history window of a treatment.
void ShowTreatmentHistory(Currency pTreatment_ID);
