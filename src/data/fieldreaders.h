// Field readers that never raise, and the two index helpers the list screens call when a
// user clicks a column title or needs a unique key.
#pragma once

#include "core/currency.h"

#include <QString>
#include <QVariant>

class DataSet;
class Field;

int AsIntegerF(const Field *field, bool OldValue = false);
int AsIntegerF_(const QString &text);
QString AsStringF(const Field *field);
QString AsStringF_(const QVariant &value);
Currency AscurrencyF(const Field *field, bool OldValue = false);
QString currAsStrF(const Field *field);

// Switches the order on the field: ascending, then descending on the next call, and so on.
bool SortCustomClientDataSet(DataSet *dataSet, const QString &fieldName);
// Selects, creating once, a unique index field + "__IdxUnique" on the field.
bool CreateCustomUniqueIdex(DataSet *dataSet, const QString &fieldName);
