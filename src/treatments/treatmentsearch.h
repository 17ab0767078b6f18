// Treatment search: the search panel (TTreatmentMainSearch) hosted by the search window
// (TTreatmentsearch, not modal, prints its result) and by the modal treatment picker
// (TTreatmentFind, SelectTreatment2). The panel's criteria become the WHERE text of the server's
// provider "Treatment_Searchdb" (treatments/treatmentsearchcriteria.h).
#pragma once

#include "archive/searchpanel.h"
#include "client/dialoghelpers.h"
#include "client/screenwindow.h"
#include "core/currency.h"
#include "core/errors.h"
#include "treatments/treatmentsearchcriteria.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/screencommands.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

class DataSource;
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
// years), the follow-up rows (a date range; the users-under-my-manage check box and list) with
// their check box over checkSpan columns from column 0 and the editors after it, the list's
// filling and its choice (every such user when none is chosen), and the edit and history
// commands on the current row of a result.
QDateEdit *newCriteriaDateEdit(QWidget *parent);
// The status date as screens show dates, a calculated Status_dateText the result columns show:
// added to a result list, and set by its calculation (empty for no date).
void addStatusDateText(DataSet &results);
void showStatusDateText(DataSet &results);
// A treatment result's read-only columns: the list's own, then those both lists end with
// (status date, class, the four entities, department, remarks).
void addTreatmentResultColumns(Tx60DBGrid *grid, std::span<const FieldColumnSpec> own);
void addDateRangeRow(QGridLayout *g, QWidget *parent, int row, int checkSpan, TreatmentDateRange &range,
                     const QString &captionA, const QString &captionE);
void addUsersUnderMyManageRow(QGridLayout *g, QWidget *parent, int row, int checkSpan, QCheckBox *&check,
                              Tx60LookupCombo *&combo);
void fillUsersUnderMyManage(Tx60LookupCombo *combo);
QString chosenUsersUnderMyManage(Tx60LookupCombo *combo);
void editResultTreatment(DataSet *result);
void showResultTreatmentHistory(DataSet *result);

// The side column of the commands on a treatment result (the search and the late list):
// Search (F3), Edit (F2), History (F1), Clear and Print (F10), each running the window's
// function of that job inside HandleErrors.
template <class Window>
QVBoxLayout *addTreatmentResultCommands(Window *w)
{
    w->btnSearch = addCommandButton(w, QStringLiteral("btnSearch"), QStringLiteral("بحث"), QStringLiteral("Search"), Qt::Key_F3);
    w->btnEdit = addCommandButton(w, QStringLiteral("btnEdit"), QStringLiteral("تعديل"), QStringLiteral("Edit"), Qt::Key_F2);
    w->btnHistory = addCommandButton(w, QStringLiteral("btnHistory"), QStringLiteral("تاريخ المعاملة"), QStringLiteral("History"),
                                     Qt::Key_F1);
    w->btnClear = addCommandButton(w, QStringLiteral("btnClear"), QStringLiteral("مسح"), QStringLiteral("Clear"));
    w->btnPrint = addCommandButton(w, QStringLiteral("btnPrint"), QStringLiteral("طباعة"), QStringLiteral("Print"), Qt::Key_F10);
    gateScreenCommand(w->btnEdit, QStringLiteral("Treatment_Edit"));
    gateScreenCommand(w->btnHistory, QStringLiteral("Treatment_History"));
    const std::pair<QPushButton *, void (Window::*)()> commands[] = {{w->btnSearch, &Window::Search},
                                                                     {w->btnEdit, &Window::editTreatment},
                                                                     {w->btnHistory, &Window::showHistory},
                                                                     {w->btnClear, &Window::searchClear},
                                                                     {w->btnPrint, &Window::Print}};
    auto *side = new QVBoxLayout;
    for (const auto &[button, job] : commands) {
        side->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, w, [w, job = job] { HandleErrors([w, job] { (w->*job)(); }); });
    }
    side->addStretch(1);
    return side;
}

class TTreatmentMainSearch : public SearchPanel
{
    Q_OBJECT
public:
    explicit TTreatmentMainSearch(QWidget *parent = nullptr);

    // Binds the result to the server and fills the lookup combos; modal: hosted by the picker.
    void IntializeFrame(bool ISModalFrom);

    QLineEdit *xTreatment_ID;
    QCheckBox *ChNeedFollow, *ChUnderMyCntr;
    TreatmentDateRange mustReply, reply;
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
    void editTreatment();
    void showHistory();
    void Print();
};

class TTreatmentsearch : public ScreenWindow
{
    Q_OBJECT
public:
    explicit TTreatmentsearch(QWidget *parent = nullptr);
    TTreatmentMainSearch *Panel;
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

// Makes a search panel owned by ownerPanel, filling it, and keeps it as TreatmentMainSearch;
// the search window and the picker embed their panel through it.
TTreatmentMainSearch *ShowTreatment_Search(QWidget *ownerPanel);
// The panel the last host embedded (null once it is gone).
extern QPointer<TTreatmentMainSearch> TreatmentMainSearch;

// Screen "Treatment_search": opens the search window (or raises the open one).
void SearchTreatment();
// The treatment picker (no screen right): true and the chosen treatment when closed with OK.
bool SelectTreatment2(Currency &treatmentId, QString &serial, QString &name);
// The screen keys and entry procedures of the search, the late list and the related-treatment
// picker.
void RegisterTreatmentSearchScreens();
