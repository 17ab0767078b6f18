// Custom-field editors built at run time from a class's fields, and the class-field value
// string they are filled from and collected into: items of field id, ";" and value, joined by
// "|" (12;Invoice|14;True). There is no escaping, so the editors refuse a typed "|" or ";".
#pragma once

#include "core/currency.h"

#include <QString>

class QComboBox;
class QObject;
class QScrollArea;
class QWidget;

// Custom-field data types (CustomFields.Data_type).
enum CustomFieldType { cftText = 0, cftNumber = 1, cftDate = 2, cftTime = 3, cftCheckBox = 4, cftValueList = 5,
                       cftAutoinc = 6 };

// Layout of the editors: one row of 30 pixels per field.
namespace ClassFieldLayout {
constexpr int ColumnWidth = 121;
constexpr int RowHeight = 30;
// Left edges of label and editor for a box of that width in the program's direction.
int labelLeft(int boxWidth);
int editorLeft(int boxWidth);
} // namespace ClassFieldLayout

// A stored field value as a person reads it: a value list's entry without the row number the
// list gives it ("1.Normal" reads "Normal"), a check box's "True"/"False" as yes or no in the
// interface's language; other values as stored. Only what is shown changes, never what is stored.
QString classValueForDisplay(int dataType, const QString &stored);

// The message shown when a typed value holds a separator of the value string.
QString classValueSeparatorMessage();
// True when text can be stored in a value string (no "|" or ";").
bool classValueAllowed(const QString &text);

// Builds a label and an editor per field of the class whose id is ClassCaption into the scroll
// box (its widget is the container; one is made when missing), filled from sClassData. Existing
// editors stay (callers clear first). Errors opening the field list reach the caller.
void CreateClassControls(QObject *owner, QScrollArea *ScrllBox, const QString &sClassData, const QString &ClassCaption);
// The value of Field_ID in a value string (empty when absent).
QString GetFieldData(int Field_ID, const QString &sCalssData);
// Adds the trimmed non-empty parts of ListValues ("|"-separated) to the combo's items.
void FillValueList(QComboBox *ACombo, const QString &ListValues);
// The value string of the editors in the scroll box, in field order.
QString UpdateClassNormalDataString(QScrollArea *ScrollBox1);
QString UpdateClassDataString(QScrollArea *ScrollBox1);
// Saves the editors' values for an employee or a department (the other id 0) when Class_ID > 0;
// a refusal shows the server's text.
void UpdateEmpDeptClassDataString(QScrollArea *ScrollBox1, Currency Emp_ID, Currency Dept_ID, int Class_ID);
// Shows the stored values of an employee or department (errors swallowed).
void AfterScroll_(QObject *owner, QScrollArea *ScrollBox1, Currency Emp_ID, Currency Dept_ID, int Class_ID);
// Rebuilds the editors empty after another class was chosen (class 0: only clears).
void Class_idChange_(QObject *owner, QScrollArea *ScrollBox1, Currency Emp_ID, Currency Dept_ID, int Class_ID);
// Removes every label and editor of the scroll box.
void clearClassControls(QScrollArea *ScrollBox1);
