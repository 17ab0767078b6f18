// The late-treatments window (TTreatmentLate): treatments whose follow-up reply is overdue or
// whose current assignment passed its deadline, for the user, his group or the users he manages.
// Its criteria become the WHERE text of the server's provider "Treatment_Latedb"
// (treatments/treatmentsearchcriteria.h); "late" is workflow/latecondition.h's definition.
#pragma once

#include "treatments/treatmentsearch.h"

class TTreatmentLate : public ScreenWindow
{
    Q_OBJECT
public:
    explicit TTreatmentLate(bool showLate, QWidget *parent = nullptr);

    QCheckBox *ChNeedFollow, *chDeadeLine_Date, *ChUnderMyCntr;
    TreatmentDateRange mustReply, reply;
    Tx60LookupCombo *cmbUnderMyCntr;
    Tx60DBGrid *G;
    DataSet *searchDb;
    DataSource *DS;
    QLabel *xRecordCount;
    QPushButton *btnSearch, *btnEdit, *btnHistory, *btnClear, *btnPrint;
    // The next search uses the automatic late expression.
    bool iShowLatetreatment = false;

    TreatmentLateCriteria criteria() const;
    void Search();
    void searchClear();
    void editTreatment();
    void showHistory();
    void Print();

private:
    int m_today = 0; // the server's date of the last search
};

// Screen "Treatment_Late": opens the window; showLate runs the automatic late search at once.
void SearchTreatmentLate(bool showLate);
