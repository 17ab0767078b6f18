// The workflow designer's modal tools: the condition window (a named list of custom field,
// operator and value rows that a state uses to be entered, left or changed automatically) and
// the state-property window (the custom fields a state's "Set properties" action names).
#pragma once

#include "workflow/editbuttons.h"

#include <QDialog>

class DataSet;
class DataSource;
class QLineEdit;
class QPushButton;
class Tx11dbEdit;
class Tx11dbGrid;


class TFilterEdit : public QDialog
{
    Q_OBJECT
public:
    explicit TFilterEdit(int id, QWidget *parent = nullptr);
    ~TFilterEdit() override;

    // Binds the header, the custom fields and the condition's rows; errors are shown.
    void OpenDBs();
    // The header is stored before a row is touched: a missing one is made and posted, a
    // pending one posted, so every row has its condition's id.
    void ensureHeader();
    // OK: refuses an empty condition ("Filter is empty"), else posts and closes.
    void Confirm();
    int filterId() const;

    DataSet *DBHead, *DBFields, *DBRows;
    DataSource *DSHead, *DSRows;
    Tx11dbEdit *edtCode, *edtName;
    Tx11dbGrid *G;
    RowButtons headButtons, rowButtons;
    QWidget *BottomBar; // header buttons and OK, shown only to users who may assign
    QPushButton *btnOk, *btnCancel;

private:
    void bindRows();
    int m_filterId;
    bool m_ensuring = false;
};

class TStatePropertyEdit : public QDialog
{
    Q_OBJECT
public:
    TStatePropertyEdit(int flowId, int stateId, QWidget *parent = nullptr);
    ~TStatePropertyEdit() override;

    void OpenDBs();
    // OK: refuses an empty list ("Filter is empty"), else posts and closes.
    void Confirm();

    DataSet *DBFields, *DBRows;
    DataSource *DSRows;
    Tx11dbGrid *G;
    RowButtons rowButtons;
    QWidget *BottomBar;
    QPushButton *btnOk, *btnCancel;

private:
    int m_flowId, m_stateId;
};

// Edits condition Filter_ID_ (0: a new one); on OK writes its id back and answers true.
// Rows applied before a cancel stay stored; only the hand-back is skipped.
bool Filter_Edits(int &Filter_ID_);
// Edits the properties of a state of a workflow; true when closed with OK.
bool State_PropertyEdits(int flowId, int stateId);
