// The state-change dialog "Change State" and the routines of the workflow state change: the
// dialog gathers the workflow, the destination and a description; the change itself is one call
// of the server's engine (WorkflowChangeState), which checks the conditions and rights, writes
// the history, assignment and inbox rows in one transaction and mails after it.
#pragma once

#include "core/currency.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class Tx11FixedDropList;

class TStateChangeEdit : public QDialog
{
    Q_OBJECT
public:
    TStateChangeEdit(int docId, Currency treatmentId, int flowId, int currentState, bool notify, QWidget *parent = nullptr);

    Tx11FixedDropList *cbFlow, *cbState;
    QPlainTextEdit *xDescription;
    QPushButton *btnOk, *btnCancel;

    // Fills the lists (the item's workflow and current state selected).
    void prepare();
    // The change to the chosen destination; aborts with the server's text when refused.
    void post();

private:
    void fillStates();

    int m_docId;
    Currency m_treatmentId;
    int m_flowId;
    int m_currentState;
    bool m_notify;
    bool m_posting = false;
};

// The dialog for one document; true when the user confirmed a change.
bool State_Change_Edits(int Doc_ID_, int Folder_Id_, int Flow_ID_, Currency Treatment_Id_, Currency Emp_ID_,
                        Currency Dept_ID_);
// The same change to DestStateID_ without a window (Doc_ID_ 0: the treatment itself). Always
// false, as callers expect; a refusal aborts with its text.
bool State_Change_EditsHidden(int Doc_ID_, int Folder_Id_, int Flow_ID_, int DestStateID_, Currency Treatment_Id_,
                              Currency Emp_ID_, Currency Dept_ID_, bool AllowDocNotification);
