// The rules of object tables the client applies without widgets: names, the search conditions
// it composes, value-list entries, the generated layout of field controls and the name of the
// placement file of a table.
#pragma once

#include <QList>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

namespace ObjectRules {

// A table or column name: a letter or "_", then letters, digits and "_" (Arabic allowed), at
// most 63 characters; the server refuses anything else.
bool isObjectName(const QString &name);
// Raises (RaiseError) a bilingual message naming what is not a valid name.
QString checkedObjectName(const QString &name);
// "[name]" of a checked name; the server turns brackets into the engine's quoting.
QString bracketed(const QString &name);

// The search panel's operators; "Like" first.
QStringList searchOperators();
// An operator as the panel's list shows it in the interface's language: in Arabic held left to
// right, so that the right-to-left list does not mirror "<=" into "=>".
QString operatorCaption(const QString &op);

// What a field holds, as far as a search condition must know it.
enum class SearchKind { Text, Number, Date, Logical };
struct SearchField
{
    SearchField(const QString &fieldName, SearchKind fieldKind = SearchKind::Text) : name(fieldName), kind(fieldKind) {}
    QString name;
    SearchKind kind;
};

// One search condition on a field of the table. A text field: a whole number compares bare,
// "Like" searches for the value anywhere ("*" in it becoming "%"), every other operator compares
// the text. A number field compares the typed number (decimals and sign kept); a date field the
// date typed as the screen shows it (dd-MM-yyyy, "/" also taken) in its stored form; a logical
// field 1/0, True/False, Yes/No or نعم/لا, an empty value reading as false. "Like" on these
// compares equal. fields lists the table's columns: an unknown field or operator, or a value the
// field's kind cannot read, raises a message in the user's language.
QString searchCondition(const QString &field, const QString &op, const QString &value, const QList<SearchField> &fields);

// Entries of a value list as GetList answers it ("id.text|id.text..."): each item is split
// at its first "." only, so "4.Dr. Ali" gives "Dr. Ali"; empty texts are skipped.
QStringList valueListEntries(const QString &listText);

// Where the field controls go: label position L and control position C of a column (0, 1, 2),
// with label width w, control width w2 and the scroll box's width sbw.
struct ColumnPlace
{
    int label = 0;
    int control = 0;
};
ColumnPlace columnPlace(int column, int w, int w2, int sbw, bool rightToLeft);
// Top of a field on a column's row: row 0 at 5, then 30 a row.
int rowTop(int row);

// The placement file of a table: ProgPath() + a name made safe from the table's (no path
// separators, no "..", nothing but letters, digits, "_" and "-") + ".ini".
QString placementFileName(const QString &tableName);
// A stored placement applied to a control: negative coordinates become 0.
QRect clampedPlacement(const QRect &stored);

} // namespace ObjectRules
