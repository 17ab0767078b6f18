// The treatment code tables and the state catalogue: one id + name editor over each of eight
// small tables, hosted as pages of the setup window; the state editor also opens by itself.
#pragma once

#include "workflow/editbuttons.h"

#include <QString>
#include <QWidget>

class DataSet;
class DataSource;
class QPushButton;
class Tx11dbGrid;
class Tx11Form;
class Tx11Panel;
class Tx11TabSheet;

// What one editor edits and how it is named.
struct LookupTable
{
    QString screenKey;     // also the provider name
    QString windowClass;   // the editor's object name
    QString table;
    QString idColumn;
    QString nameColumn;
    QString registeredE, registeredA; // captions in the screen list
    QString captionE, captionA;       // caption of the window and its page
};

// The eight tables, the state catalogue first.
const QList<LookupTable> &lookupTables();
// The table of a screen key; raises for an unknown key.
const LookupTable &lookupTableOf(const QString &screenKey);

class TLookupTableEdit : public QWidget
{
    Q_OBJECT
public:
    explicit TLookupTableEdit(const LookupTable &table, QWidget *parent = nullptr);
    ~TLookupTableEdit() override;

    const LookupTable &table() const { return m_table; }
    // "select * from [table] " bound under the table's provider; a failure is shown and
    // leaves the grid empty.
    void openTable();
    // A new row with the next free id of the table.
    void addRow();
    // Makes the editor a window of its own: caption, saved position, table bound when shown.
    void makeWindow();

    Tx11Form *Fx = nullptr; // only a window of its own has one
    Tx11Panel *Caption;
    Tx11dbGrid *G;
    QWidget *Buttons; // shown only to users who may assign
    RowButtons buttons;
    QPushButton *btnRefresh;
    DataSet *DB;
    DataSource *DS;

private:
    LookupTable m_table;
};

// Embedding procedures of the setup window: with the Open right on the table's screen key the
// editor fills the tab sheet (the treatment tables also give the sheet their caption);
// without it nothing is created. They return the editor, or null.
TLookupTableEdit *embedLookupTable(const QString &screenKey, Tx11TabSheet *sheet);
TLookupTableEdit *StateEdits_(Tx11TabSheet *sheet);
TLookupTableEdit *Treat_EntityEdits_(Tx11TabSheet *sheet);
TLookupTableEdit *Treat_File_OF_SavedEdits_(Tx11TabSheet *sheet);
TLookupTableEdit *Treat_priority_leveledits_Edits_(Tx11TabSheet *sheet);
TLookupTableEdit *Treat_Source_typeEdits_(Tx11TabSheet *sheet);
TLookupTableEdit *Treat_typedits_(Tx11TabSheet *sheet);
TLookupTableEdit *Treat_DirectionEdits_(Tx11TabSheet *sheet);
TLookupTableEdit *Treat_Relationships_(Tx11TabSheet *sheet);

// The state editor as a window of its own (one at a time, right "Open" of "State_Edit").
void StateEdits();
// Registers the eight screen keys and the procedure "StateEdit".
void RegisterLookupTableScreens();
