// Conversions between field values, their stored form and text: the user's text (machine
// locale, either decimal separator accepted, nothing dropped) and the canonical text of the
// XML form (locale-free, exact).
#pragma once

#include "core/currency.h"
#include "data/fielddef.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <QMetaType>
#include <QStringView>

#include <optional>

inline int currencyTypeId() { return QMetaType::fromType<Currency>().id(); }

// Money texts (parseCurrency, currencyText, currencyFixedText) live with Currency in core.
std::optional<Currency> currencyFromDouble(double value); // empty when out of range

struct StoredValue
{
    enum Kind { Null, Int, Float, Text, Bytes } kind = Null;
    qint64 i = 0;
    double d = 0;
    QString text;
    QByteArray bytes;
};

// Raises DataSetError with a clear text when the value does not fit the field.
StoredValue valueToStored(const FieldDef &def, const QVariant &value);
QVariant storedToVariant(FieldType type, const StoredValue &v);

// A number typed by a user: the machine's decimal separator or ".", no group separators.
std::optional<double> parseDecimal(const QString &text);
QChar localeDecimalSeparator();

QString valueToText(FieldType type, const QVariant &value, bool forDisplay);

QString canonicalText(FieldType type, const QVariant &value);
QVariant parseCanonical(FieldType type, const QString &text, bool *ok);
