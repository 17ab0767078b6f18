// The workflow designer: the workflow window (workflows with the document class they serve and
// the states each uses) and the modal state window (one state of one workflow: its conditions,
// entry actions, period and expiry actions). It stores definitions; the server's state-change
// engine reads them.
#pragma once

#include <QDialog>
#include <QWidget>

class DataSet;
class DataSource;
class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class Tx11dbCheckBox;
class Tx11dbEdit;
class Tx11dbGrid;
class Tx11Form;
class Tx11TabSheet;

class TWorkFlowEdit : public QWidget
{
    Q_OBJECT
public:
    explicit TWorkFlowEdit(QWidget *parent = nullptr);
    ~TWorkFlowEdit() override;

    // Binds the state catalogue, the classes, the workflows and the current workflow's states;
    // a failure is shown and leaves the window open with what could be bound.
    void OpenDBs();
    void bindStates();
    // The class name and the states of the current workflow.
    void showCurrentFlow();
    int flowId() const;
    int currentStateId() const;
    // States list commands.
    void addState();
    void editState();
    void deleteState();
    void chooseClass();
    // Makes the editor a window of its own (caption, saved position, data bound when shown).
    void makeWindow();

    Tx11Form *Fx = nullptr;
    DataSet *DBStateN, *DBClass, *DBFlow, *DBStates;
    DataSource *DSFlow, *DSStates;
    Tx11dbEdit *edtCode, *edtName, *edtDescription;
    QLabel *lblClass;
    QPushButton *btnClass;
    QPushButton *btnFirst, *btnPrior, *btnNext, *btnLast, *btnSave, *btnCancel, *btnAdd, *btnDelete, *btnRefresh;
    Tx11dbGrid *GStates;
    QPushButton *btnStateAdd, *btnStateEdit, *btnStateDelete;

private:
    int m_boundFlow = -1;
};

class TFlowStateList : public QDialog
{
    Q_OBJECT
public:
    // CreateFlowState: the workflow and the catalogue state (0 for a new state).
    TFlowStateList(int flowId, int stateId, QWidget *parent = nullptr);
    ~TFlowStateList() override;

    // (Re)reads the state.
    void OpenDB();
    void chooseState();
    // "Define" of a condition, user list or template: acts only on a current row whose box
    // is ticked, and stores what the editor returns.
    void defineCondition(const char *allowField, const char *idField);
    void defineUsers(const char *allowField, const char *listField);
    void defineNotification(const char *allowField, const char *idField);
    void Confirm();
    int StateId() const { return m_stateId; }

    DataSet *DB;
    DataSource *DS;
    QTabWidget *Pages;
    QLabel *lblState;
    Tx11dbEdit *edtStateId, *edtPeriod;
    QPushButton *btnState;
    Tx11dbCheckBox *chkPre, *chkPost, *chkAssign, *chkNotify, *chkExpireAssign, *chkExpireNotify;
    QPushButton *btnPre, *btnPost, *btnAssign, *btnNotify, *btnExpireAssign, *btnExpireNotify;
    QWidget *BottomBar; // shown only to users who may assign
    QPushButton *btnAdd, *btnSave, *btnCancelEdit, *btnOk, *btnCancel;

private:
    int m_flowId, m_stateId;
    bool m_refused = false; // the last post was refused by the server
};

// Entry procedure of the workflow window (one at a time, right "Open" of "WorkFlow_Edit").
void WorkFlow_Edits();
// Embeds the workflow window in a setup page; nothing without the Open right.
TWorkFlowEdit *WorkFlow_Edits_(Tx11TabSheet *sheet);
// Edits one state of a workflow modally; true when closed with OK.
bool Flow_State_ListEdits(int flow_ID_, int State_ID_);
// Registers the two screen keys and the procedure "WorkFlowEdit".
void RegisterWorkflowDesignerScreens();
