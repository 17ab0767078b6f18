// Routines many screens call while they open: lookup combos filled from a query, the common
// colour scheme of a form, flag columns of grids drawn as check marks, and the field list of an
// object table read into two drop-down lists.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>

class DataSet;
class QLabel;
class QWidget;
class Tx11FixedDropList;
class Tx11dbFixedDropList;
class Tx60ADOLookupCombo;
class Tx60DBFixedLookupCombo;
class Tx60LookupCombo;

// Fills cbBox from the rows of SQL (read through the run-time provider "ProvNameQ12sd"): Key
// is the key column, Name_a / Name_E the name columns of the two languages. The texts use the
// name of the program's language, preceded by the key and ": " when ShowItemNo (always for
// the ADO combo). AddEmptyItem puts an empty first item with key Emptyvalue ("0" for the
// drop lists). Nothing is selected afterwards.
void FillListData(Tx60ADOLookupCombo *cbBox, const QString &SQL, const QString &Key, const QString &Name_a,
                  const QString &Name_E);
void FillListData(Tx60LookupCombo *cbBox, const QString &SQL, const QString &Key, const QString &Name_a,
                  const QString &Name_E, bool ShowItemNo, bool AddEmptyItem, const QString &Emptyvalue);
void FillListData(Tx11FixedDropList *cbBox, const QString &SQL, const QString &Key, const QString &Name_a,
                  const QString &Name_E, bool ShowItemNo, bool AddEmptyItem);
void FillListData(Tx60DBFixedLookupCombo *cbBox, const QString &SQL, const QString &Key, const QString &Name_a,
                  const QString &Name_E, bool ShowItemNo, bool AddEmptyItem);
void FillListData(Tx11dbFixedDropList *cbBox, const QString &SQL, const QString &Key, const QString &Name_a,
                  const QString &Name_E, bool ShowItemNo, bool AddEmptyItem);

// The colours of the common scheme.
namespace Theme {
inline const QColor Grid(221, 238, 225);
inline const QColor evenColumn(236, 232, 224), EvenTitle(230, 220, 180);
inline const QColor oddColumn(240, 240, 240), OddTitle(250, 240, 200);
inline const QColor panelFrom(245, 250, 249), PanelTo(198, 214, 227);
inline const QColor face(198, 214, 227);
inline const QColor Text(240, 240, 240);
inline const QColor Label(245, 250, 249);
} // namespace Theme

// Gives the components of mForm the common colour scheme (grids with alternating column
// colours, gradient panels, labels, check boxes, group boxes and edits). The caption panel
// ("FormCap") keeps its colours.
void SetformTheme(QWidget *mForm);

// Every grid column of mForm whose field is named in bFields (names joined by "|", letter case
// ignored) shows its flag as a painted check mark: a true value gets a bold red tick, a false
// or empty one nothing. An empty bFields changes nothing.
void SetGridBooleanColumProb(QWidget *mForm, const QString &bFields);
// Whether a flag cell's text counts as set.
bool flagTextIsSet(const QString &text);

// The field names of an object table, in design order: from the schema file the chooser gave
// (a dataset file), else fetched with GetTableSchema. Missing Duplicate, ISIMAge and
// Design_order values read as 1, False and 0. Raises with the server's text when no schema
// comes back.
QStringList objectTableFieldNames(const QString &schemaFile, const QString &tableName, int classId);

// Fills LsListKey and LsListKey2 with the field names of an object table. With ShowSelect the
// table is chosen in the object-table chooser (tableID_ and TableNAme_ receive it); without,
// tableID_ and TableNAme_ name it. False (errors shown) when no table or no field list.
bool SelectGetTableFieldAsLsit_(int &tableID_, Tx11FixedDropList *LsListKey, Tx11FixedDropList *LsListKey2,
                                QString &TableNAme_, bool ShowSelect);

// Shows the record count of db in label, as text(count), once the rows already read are on
// screen: for a list read in packets the count is a server call of its own, made after the
// first packet is painted (a new search meanwhile, or closing the list, drops it). A failed
// count leaves the label empty and is shown as any other error.
void showRecordCountLater(QLabel *label, DataSet *db, std::function<QString(int count)> text);
