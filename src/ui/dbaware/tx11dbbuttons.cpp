// Data-action buttons.
#include "ui/dbaware/tx11dbbuttons.h"

#include "core/errors.h"
#include "ui/dbaware/datasourcebinding.h"

#include <QKeyEvent>
#include <QMouseEvent>

// Decides when a data button is enabled and carries out its action on the linked dataset. Notices
// from the data link lead to refreshEnabled, which applies dataActionEnabled to the current rule.
// A click reaches perform, which runs the dataset call inside HandleErrors and, if asked to, sends
// the pending changes afterwards. The speed and icon buttons enter through Click, while the bit
// button first lets its base class emit clicked() and then acts in afterClick.
bool dataActionEnabled(TxEnabledWhenType when, const DataSet *ds)
{
    if (!ds || !ds->active())
        return false;
    const bool editing = ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert;
    switch (when) {
    case txAllways: return true;
    // A dataset in edit or insert state still has to be modifiable for Save and Cancel to be
    // enabled.
    case txEditing: return ds->canModify() && editing;
    case txBrowsing: return !editing;
    case txBrowsingNotEmpty: return !editing && !ds->isEmpty();
    }
    return false;
}

TxEnabledWhenType enabledWhenOfAction(TxActionType action, TxEnabledWhenType current)
{
    switch (action) {
    case atSave: case atCancel:
        return txEditing;
    case atAdd: case atEdit: case atCloseForm: case atFirst: case atPrior: case atNext: case atLast:
    case atRefresh:
        return txBrowsing;
    case atDelete:
        return txBrowsingNotEmpty;
    case atApplyUpdates:
        return txAllways;
    case atUserOnClick:
        break;
    }
    return current;
}

TxDataAction::TxDataAction(QWidget *button)
    : m_button(button), m_link(button, [this] { refreshEnabled(); })
{
}

void TxDataAction::set_DataSource(DataSource *source)
{
    m_link.setDataSource(source);
    // While loading, the setters just store their values; Loaded() then evaluates the rule once
    // with all of them in place.
    if (!m_loading)
        refreshEnabled();
}

void TxDataAction::set_DataAction(TxActionType action)
{
    m_action = action;
    // The action replaces the rule set before it, so a rule that differs from the action's own
    // must be set afterwards. For example, txAllways followed by atSave ends as txEditing.
    m_enabledWhen = enabledWhenOfAction(action, m_enabledWhen);
    if (!m_loading)
        refreshEnabled();
}

void TxDataAction::set_EnabledWhen(TxEnabledWhenType when)
{
    m_enabledWhen = when;
    if (!m_loading)
        refreshEnabled();
}

void TxDataAction::refreshEnabled()
{
    if (m_loading || !m_button)
        return;
    // An inactive link passes null, for which the rule answers false, so even an atUserOnClick
    // button is disabled without an open dataset.
    m_button->setEnabled(dataActionEnabled(m_enabledWhen, m_link.active() ? m_link.dataSet() : nullptr));
}

void TxDataAction::applyPendingChanges()
{
    DataSet *ds = m_link.dataSet();
    // Without a remote server this returns at once, so _ApplyUpdates has no effect on such a
    // dataset.
    if (!ds || !ds->active() || !ds->remoteServer())
        return;
    try {
        DataSourceBinding::of(m_link.dataSource())->applyUpdates(0);
    } catch (const EAbort &) {
        // Caught ahead of the general handler, so an abort shows no message here and leaves the
        // pending changes in place.
        throw;
    } catch (const std::exception &e) {
        // A change the server refused is reported, and the pending changes are dropped so the
        // rows show what the server holds.
        ShowError(QStringLiteral("Error: ") + errorMessage(e));
        // An error while dropping the changes is swallowed, as the first error has already been
        // shown; the abort below still ends the action.
        try {
            ds->cancelUpdates();
        } catch (const std::exception &) {
        }
        throw EAbort();
    }
}

void TxDataAction::perform(bool cancelErrorsIgnored)
{
    DataSet *ds = m_link.active() ? m_link.dataSet() : nullptr;
    HandleErrors([&] {
        auto applyAfter = [&] {
            if (m_applyUpdates)
                applyPendingChanges();
        };
        switch (m_action) {
        // Handled apart from the other actions because the click handlers must run even when no
        // dataset is open.
        case atUserOnClick:
            if (m_ordinaryClick)
                m_ordinaryClick();
            if (m_onClick)
                m_onClick();
            // ds tells that a dataset was open before the handlers ran. applyPendingChanges checks
            // again, so nothing is sent if a handler closed it.
            if (ds)
                applyAfter();
            return;
        default:
            break;
        }
        if (!ds)
            return;
        switch (m_action) {
        case atSave:
            // If post throws, the lambda is left here and nothing is sent to the server.
            ds->post();
            applyAfter();
            break;
        case atCancel:
            try {
                ds->cancel();
            } catch (const std::exception &) {
                if (!cancelErrorsIgnored)
                    throw;
            }
            break;
        case atAdd: ds->append(); break;
        case atEdit: ds->edit(); break;
        case atDelete:
            ds->deleteRecord();
            applyAfter();
            break;
        case atCloseForm:
            // The form that owns the data source, which need not be the button's.
            if (auto *form = qobject_cast<QWidget *>(DataSourceBinding::of(m_link.dataSource())->ownerForm()))
                form->close();
            break;
        case atFirst: ds->first(); applyAfter(); break;
        case atPrior: ds->prior(); applyAfter(); break;
        case atNext: ds->next(); applyAfter(); break;
        case atLast: ds->last(); applyAfter(); break;
        case atRefresh: ds->refresh(); break;
        // An explicit apply does not depend on _ApplyUpdates.
        case atApplyUpdates: applyPendingChanges(); break;
        case atUserOnClick: break;
        }
    });
}

// ---------------------------------------------------------------- the three buttons

Tx11dbSpeedButton::Tx11dbSpeedButton(QWidget *parent) : Tx11SpeedButton(parent), TxDataAction(this)
{
    // The qualified call runs the base class's click. A plain Click() would come back to the
    // override below and perform the action again.
    m_ordinaryClick = [this] { SpeedButtonBase::Click(); };
    refreshEnabled();
}

void Tx11dbSpeedButton::Click()
{
    // The control being edited writes its value to its field before the action.
    if (!takeFocusAway(this))
        return;
    perform(true);
}

Tx11dbIconButton::Tx11dbIconButton(QWidget *parent) : Tx11IconButton(parent), TxDataAction(this)
{
    m_ordinaryClick = [this] { SpeedButtonBase::Click(); };
    refreshEnabled();
}

void Tx11dbIconButton::Click()
{
    // Unlike in the other two buttons, an error of the cancel goes on to HandleErrors.
    perform(false);
}

Tx11dbBitBtn::Tx11dbBitBtn(QWidget *parent) : Tx11BitBtn(parent), TxDataAction(this)
{
    // The push button has already emitted clicked() when the action runs.
    connect(this, &QPushButton::clicked, this, [this] { m_clicked = true; });
    refreshEnabled();
}

void Tx11dbBitBtn::afterClick()
{
    if (!m_clicked)
        return;
    // The flag is used up before the action, so another afterClick without a new clicked() does
    // nothing.
    m_clicked = false;
    if (!takeFocusAway(this))
        return;
    perform(true);
}

void Tx11dbBitBtn::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared first so that only a clicked() emitted by this very release counts. Releasing the
    // mouse outside the button emits none, and afterClick then returns.
    m_clicked = false;
    Tx11BitBtn::mouseReleaseEvent(event);
    afterClick();
}

void Tx11dbBitBtn::keyReleaseEvent(QKeyEvent *event)
{
    m_clicked = false;
    Tx11BitBtn::keyReleaseEvent(event);
    afterClick();
}

bool Tx11dbBitBtn::MyOnKeyDown(QKeyCombination key)
{
    m_clicked = false;
    // If the base class emits clicked() while handling the key, the action has run by the time the
    // result is returned.
    const bool used = Tx11BitBtn::MyOnKeyDown(key);
    afterClick();
    return used;
}
