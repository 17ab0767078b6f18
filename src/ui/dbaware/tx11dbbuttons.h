// Data-action buttons: the bilingual buttons joined to a data source. They enable themselves
// from the state of its dataset and, when clicked, perform one dataset operation (save, cancel,
// add, edit, delete, close the form, move, refresh, apply the pending changes).
#pragma once

#include "data/datasource.h"
#include "ui/tx11buttons.h"

#include <functional>

enum TxActionType {
    atUserOnClick = 0, atSave = 1, atCancel = 2, atAdd = 3, atEdit = 4, atDelete = 5, atCloseForm = 6,
    atFirst = 7, atPrior = 8, atNext = 9, atLast = 10, atRefresh = 11, atApplyUpdates = 12
};

enum TxEnabledWhenType { txAllways = 0, txEditing = 1, txBrowsing = 2, txBrowsingNotEmpty = 3 };

// The enabled rule for a dataset state (closed datasets disable every button).
bool dataActionEnabled(TxEnabledWhenType when, const DataSet *dataSet);
// The rule an action brings with it; atUserOnClick keeps the current one.
TxEnabledWhenType enabledWhenOfAction(TxActionType action, TxEnabledWhenType current);

// What the three button classes share: the link to the data source and the action.
class Tx11dbButtonDataLink : public DataLink
{
public:
    explicit Tx11dbButtonDataLink(QWidget *button, std::function<void()> refresh)
        : m_button(button), m_refresh(std::move(refresh)) {}
    ~Tx11dbButtonDataLink() override { m_refresh = nullptr; }
    QWidget *button() const { return m_button; }

protected:
    void activeChanged() override { if (m_refresh) m_refresh(); }
    void dataSetChanged() override { if (m_refresh) m_refresh(); }
    void editingChanged() override { if (m_refresh) m_refresh(); }
    void stateChanged() override { if (m_refresh) m_refresh(); }

private:
    QWidget *m_button;
    std::function<void()> m_refresh;
};

class TxDataAction
{
public:
    explicit TxDataAction(QWidget *button);

    DataSource *_DataSource() const { return m_link.dataSource(); }
    void set_DataSource(DataSource *source);
    TxActionType _DataAction() const { return m_action; }
    void set_DataAction(TxActionType action);
    TxEnabledWhenType _EnabledWhen() const { return m_enabledWhen; }
    void set_EnabledWhen(TxEnabledWhenType when);
    bool _ApplyUpdates() const { return m_applyUpdates; }
    void set_ApplyUpdates(bool on) { m_applyUpdates = on; }
    void setOnClick(std::function<void()> handler) { m_onClick = std::move(handler); }

    // Evaluates the enabled rule and enables or disables the button.
    void refreshEnabled();
    // Performs the action; userClick runs the button's ordinary click for atUserOnClick.
    // cancelErrorsIgnored: speed and bit buttons ignore an error of the cancel.
    void perform(bool cancelErrorsIgnored);
    // Called by the form once built (re-evaluates the enabled state).
    void Loaded() { m_loading = false; refreshEnabled(); }
    void setLoading(bool on) { m_loading = on; }

protected:
    // The button's ordinary click (its clicked() signal), run for atUserOnClick.
    std::function<void()> m_ordinaryClick;

private:
    // Sends the pending changes; a failure is shown and the changes are cancelled.
    void applyPendingChanges();

    QWidget *m_button;
    Tx11dbButtonDataLink m_link;
    TxActionType m_action = atUserOnClick;
    TxEnabledWhenType m_enabledWhen = txAllways;
    bool m_applyUpdates = false;
    bool m_loading = false;
    std::function<void()> m_onClick;
};

class Tx11dbSpeedButton : public Tx11SpeedButton, public TxDataAction
{
    Q_OBJECT
public:
    explicit Tx11dbSpeedButton(QWidget *parent = nullptr);

protected:
    void Click() override;
};

class Tx11dbIconButton : public Tx11IconButton, public TxDataAction
{
    Q_OBJECT
public:
    explicit Tx11dbIconButton(QWidget *parent = nullptr);

protected:
    void Click() override;
};

class Tx11dbBitBtn : public Tx11BitBtn, public TxDataAction
{
    Q_OBJECT
public:
    explicit Tx11dbBitBtn(QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool MyOnKeyDown(QKeyCombination key) override;

private:
    void afterClick();
    bool m_clicked = false;
};
