// Treatment search: the search panel (TTreatmentMainSearch) hosted by the search window
// (TTreatmentsearch, not modal, prints its result) and by the modal treatment picker
// (TTreatmentFind, SelectTreatment2). The panel's criteria become the WHERE text of the server's
// provider "Treatment_Searchdb" (treatments/treatmentsearchcriteria.h).
#pragma once

#include "core/currency.h"
#include "treatments/treatmentsearchcriteria.h"

#include <QDialog>
#include <QWidget>

class DataSet;
class DataSource;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class Tx11Form;
class Tx60DBGrid;
class Tx60LookupCombo;

// A date range of two pickers behind a check box.
struct TreatmentDateRange
{
    QCheckBox *check = nullptr;
    QDateEdit *from = nullptr, *to = nullptr;
    int fromDate() const;
    int toDate() const;
};

// What the search and the late list share: a criteria date picker (it reaches stored Hijri
// years), the users-under-my-manage list and its choice (every such user when none is chosen),
// and the edit and history commands on the current row of a result.
QDateEdit *newCriteriaDateEdit(QWidget *parent);
void fillUsersUnderMyManage(Tx60LookupCombo *combo);
QString chosenUsersUnderMyManage(Tx60LookupCombo *combo);
void editResultTreatment(DataSet *result);
void showResultTreatmentHistory(DataSet *result);

class TTreatmentMainSearch : public QWidget
{
    Q_OBJECT
public:
    explicit TTreatmentMainSearch(QWidget *parent = nullptr);

    // Binds the result to the server and fills the lookup combos; modal: hosted by the picker.
    void IntializeFrame(bool ISModalFrom);

    QLineEdit *xDocName, *xFolderName, *xClassName, *xKeyword, *xTreatment_ID;
    int xFolder_ID = 0, xClassID = 0;
    QPushButton *btnFolder, *btnClass;
    QScrollArea *ScrollBox1;
    QCheckBox *cbLastModify, *cbCheckIn, *ChNeedFollow, *ChUnderMyCntr;
    QDateEdit *xLastModify, *xCheckindate;
    TreatmentDateRange mustReply, reply;
    QComboBox *lbStatus, *lbLocked;
    // department, type, source type, initiating, from, priority, direction, saved file,
    // receiving and to entity, as the panel shows them
    Tx60LookupCombo *cmbDepartment, *cmbTreat_type, *cmbTreat_Source_type, *cmbInit_Entity, *cmbFrom_Entity,
        *cmbTreat_priority_level, *cmbTreat_Direction, *cmbTreat_File_OF_Saved, *cmbReceipt_Entity, *cmbTo_Entity,
        *cmbUnderMyCntr;
    Tx60DBGrid *G;
    DataSet *searchDb;
    DataSource *DS;
    QLabel *xRecordCount;
    QPushButton *btnSearch, *btnEdit, *btnHistory, *btnClear, *btnPrint, *btnOk, *btnCancel;

    TreatmentSearchCriteria criteria() const;
    void Search();
    void searchClear();
    void editTreatment();
    void showHistory();
    void Print();
    void setClass(int classId, const QString &className);
    void setFolder(int folderId, const QString &caption);

signals:
    void okClicked();
    void cancelClicked();

private:
    bool m_modal = false;
};

class TTreatmentsearch : public QWidget
{
    Q_OBJECT
public:
    explicit TTreatmentsearch(QWidget *parent = nullptr);
    Tx11Form *Fx;
    TTreatmentMainSearch *Panel;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void closeWindow();
};

class TTreatmentFind : public QDialog
{
    Q_OBJECT
public:
    explicit TTreatmentFind(QWidget *parent = nullptr);
    TTreatmentMainSearch *Panel;
    // OK: keeps the current row's treatment; none raises "You must Select treatment".
    void okClick();
    void cancelClick();
    Currency treatmentId;
    QString serial, name;
};

// Screen "Treatment_search": opens the search window (or raises the open one).
void SearchTreatment();
// The treatment picker (no screen right): true and the chosen treatment when closed with OK.
bool SelectTreatment2(Currency &treatmentId, QString &serial, QString &name);
// The screen keys and entry procedures of the search, the late list and the related-treatment
// picker.
void RegisterTreatmentSearchScreens();
