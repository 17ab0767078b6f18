// The state-change dialog and its routines (see statechangeedit.h).
#include "workflow/statechangeedit.h"

#include "client/commonclient.h"
#include "client/dialoghelpers.h"
#include "client/listhelpers.h"
#include "client/workflowclient.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "ui/lookupcombo.h"
#include "ui/modal.h"
#include "ui/tx11label.h"

#include <QFormLayout>
#include <QScopeGuard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Moves a document or a treatment to another workflow state, either by a dialog or directly with a
// given target. Both ways read the present state, check the user's right on one screen key and
// hand the change to the server together with the state they started from. The dialog is built
// with empty lists, so it has to be prepared before it is shown; its "Ok" then sends the change
// and closes it when the server agrees. A refusal is raised as an error with the server's text.
const QString kScreenKey = QStringLiteral("State_Change_Edit");

// Has no result: callers rely on a refusal leaving by an error, so it has to stand before the
// server call.
void checkRight()
{
    requireScreenRight(kScreenKey);
}

// Declared noreturn, so a caller needs no return after it.
[[noreturn]] void noChange() { RaiseErrr(BiMsg(QStringLiteral("لا يوجد تغيير فى الحالة "), QStringLiteral("No state change"))); }

// Gives 0 when the lookup yields no number, for example for a document without a state.
int docState(int docId)
{
    return DLookup_S(QStringLiteral("Doc_Store"), QStringLiteral("State_ID"), QStringLiteral("Doc_id=%1").arg(docId)).toInt();
}

} // namespace

TStateChangeEdit::TStateChangeEdit(int docId, Currency treatmentId, int flowId, int currentState, bool notify, QWidget *parent)
    : QDialog(parent), m_docId(docId), m_treatmentId(treatmentId), m_flowId(flowId), m_currentState(currentState),
      m_notify(notify)
{
    setObjectName(QStringLiteral("State_Change_Edit"));
    auto *layout = dialogFrame(this, QStringLiteral("تغيير الحالة"), QStringLiteral("Change State"), FrameMargins::Narrow);
    auto *form = new QFormLayout;
    cbFlow = new Tx11FixedDropList(this);
    cbFlow->setObjectName(QStringLiteral("cbFlow"));
    cbState = new Tx11FixedDropList(this);
    cbState->setObjectName(QStringLiteral("cbState"));
    // Workflow and state names show whole: the dialog widens for them.
    for (Tx11FixedDropList *names : {cbFlow, cbState}) {
        names->SetFixedSize(0);
        names->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    xDescription = new QPlainTextEdit(this);
    xDescription->setObjectName(QStringLiteral("xDescription"));
    form->addRow(new Tx11Label(QStringLiteral("خريطة التدفق"), QStringLiteral("WorkFlow"), this), cbFlow);
    form->addRow(new Tx11Label(QStringLiteral("الحالة"), QStringLiteral("State"), this), cbState);
    form->addRow(new Tx11Label(QStringLiteral("الوصف"), QStringLiteral("Description"), this), xDescription);
    layout->addLayout(form, 1);
    addOkCancel(this, layout, &btnOk, &btnCancel);
    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { post(); }); });
    // Another workflow has other states, so the second list is filled again whenever the first one
    // changes.
    connect(cbFlow, &LookupComboBase::changed, this, [this] { HandleErrors([this] { fillStates(); }); });
    resize(420, 260);
}

// The order matters: the workflow is selected first because fillStates() reads it, and the state
// last because it can be selected only once its list is filled.
void TStateChangeEdit::prepare()
{
    FillListData(cbFlow, QStringLiteral("select flow_ID,FlowName  as NameA from workflow "), QStringLiteral("flow_ID"),
                 QStringLiteral("NameA"), QStringLiteral("NameA"), false, false);
    cbFlow->SetData(QString::number(m_flowId));
    // Called outright, so the states are there whether or not SetData() reports a change.
    fillStates();
    cbState->SetData(QString::number(m_currentState));
}

void TStateChangeEdit::fillStates()
{
    // With no workflow chosen this is 0, and the query asks for the states of workflow 0.
    const int flow = cbFlow->GetData().toInt();
    FillListData(cbState, QStringLiteral("select StateID ,StateName from  workflowStates where flow_Id=  %1").arg(flow),
                 QStringLiteral("StateID"), QStringLiteral("StateName"), QStringLiteral("StateName"), false, false);
}

void TStateChangeEdit::post()
{
    // One change per dialog: a press while the change is on its way, or after it was stored,
    // must not ask for it again (the server would see a state already changed).
    if (m_posting || result() == QDialog::Accepted)
        return;
    m_posting = true;
    btnOk->setEnabled(false);
    // Runs on every way out, raised errors included. After a failure the button works again for
    // another try; after accept() the result is Accepted and it stays disabled.
    const auto done = qScopeGuard([this] {
        m_posting = false;
        btnOk->setEnabled(result() != QDialog::Accepted);
    });
    const int flow = cbFlow->GetData().toInt();
    const int dest = cbState->GetData().toInt();
    // A target of 0 means no state is chosen. Starting from state 3 of workflow 1, choosing 3 in
    // workflow 1 is refused, while 3 in workflow 2 goes through as a change.
    if (dest == 0 || (dest == m_currentState && flow == m_flowId))
        noChange();
    // Sends the state read when the dialog was made, not a fresh one, as the starting point of the
    // change.
    if (!WorkflowCalls::ChangeState(m_docId, m_treatmentId, flow, dest, m_currentState, xDescription->toPlainText(), m_notify))
        RaiseErrr(WorkflowCalls::lastError());
    // Reached only after the server agreed; it sets the result that the test at the top and the
    // guard look at.
    accept();
}

bool State_Change_Edits(int Doc_ID_, int /*Folder_Id_*/, int Flow_ID_, Currency Treatment_Id_, Currency /*Emp_ID_*/,
                        Currency /*Dept_ID_*/)
{
    // Comes before the dialog is built, so a user without the right does not get to fill it in.
    checkRight();
    // The folder, employee and department come from the document's row and the session on the server.
    TStateChangeEdit f(Doc_ID_, Treatment_Id_, Flow_ID_, docState(Doc_ID_), true);
    f.prepare();
    // Closing, cancelling or having no display all give false.
    return execModal(&f, QDialog::Rejected, QStringLiteral("Change State: cancelled (no display)")) == QDialog::Accepted;
}

bool State_Change_EditsHidden(int Doc_ID_, int /*Folder_Id_*/, int Flow_ID_, int DestStateID_, Currency Treatment_Id_,
                              Currency /*Emp_ID_*/, Currency /*Dept_ID_*/, bool AllowDocNotification)
{
    // A treatment's own state is the one stored with it before this change.
    const int current = Doc_ID_ == 0 && Treatment_Id_.scaled > 0
        ? DLookup_S(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("State_ID"),
                    QStringLiteral("Treatment_id=%1").arg(Treatment_Id_.toString()))
              .toInt()
        : docState(Doc_ID_);
    // Ends before the right is checked, so asking for the state already reached raises no error
    // for anyone.
    if (DestStateID_ == current)
        return false;
    checkRight();
    // No one is asked for a description here, so an empty one is sent.
    if (!WorkflowCalls::ChangeState(Doc_ID_, Treatment_Id_, Flow_ID_, DestStateID_, current, QString(), AllowDocNotification))
        RaiseErrr(WorkflowCalls::lastError());
    return false;
}
