// Values a client sends for a table's columns (change-log fields), taken in the type the schema
// declares for the column before any check reads them, so a check and the database see the same
// value: a Currency key, a double or the text "63e0" of an integer column is the number the
// database would store, or is refused when it is not exactly one value of the column's type.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

struct SchemaColumn;
struct SchemaTable;

namespace ColumnValues {

// value in column's declared type: int (Integer, SmallInt, TinyInt), qlonglong (BigInt), bool
// (Bit), Currency (Money), QString (texts), QByteArray (Blob); null stays null. Numbers fit an
// integer column when they are whole and in its range (a Currency, a double, a Boolean, or a
// text of plain ASCII digits with an optional sign); a money column takes numbers and texts of
// at most four decimals; texts take only text and blobs only bytes. Empty with *error (naming
// table and column) when the value does not fit.
std::optional<QVariant> fit(const QString &table, const SchemaColumn &column, const QVariant &value,
                            QString *error = nullptr);

// Every value of values whose name is a declared column of table (letter case ignored), taken
// in place; false with *error at the first that does not fit. Names that are not columns are
// left as they are.
bool fitAll(const SchemaTable &table, QVariantMap &values, QString *error = nullptr);

// A value read from the database (stored, so it fits) in the same types, for comparing with
// what fit() gives; a value the column's type cannot hold is kept as read.
QVariant stored(const SchemaColumn &column, const QVariant &value);

// True when an inserted value writes something: not null, and not an empty text.
bool writesSomething(const QVariant &value);

} // namespace ColumnValues
