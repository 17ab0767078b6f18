// One field of a dataset: typed access to the value of the current record, its old value,
// display text and the properties grids and data-aware controls read.
#pragma once

#include "core/currency.h"
#include "data/fielddef.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>

class DataSet;

enum class FieldKind : quint8 { Data, Calculated, Lookup };

class Field
{
public:
    DataSet *dataSet() const { return m_dataSet; }
    const FieldDef &def() const { return m_def; }
    QString fieldName() const { return m_def.name; }
    FieldType dataType() const { return m_def.type; }
    int size() const { return m_def.size; }
    FieldKind kind() const { return m_kind; }
    int index() const { return m_index; } // position in DataSet::fields()

    bool isNull() const;
    QVariant value() const; // null as an invalid QVariant; Currency and BCD as Currency
    void setValue(const QVariant &value);
    void clear();

    QString asString() const; // empty for null; numbers with the machine's decimal separator
    void setAsString(const QString &text);
    int asInteger() const;
    void setAsInteger(int v);
    qint64 asLargeInt() const;
    void setAsLargeInt(qint64 v);
    double asFloat() const;
    void setAsFloat(double v);
    Currency asCurrency() const;
    void setAsCurrency(Currency v);
    bool asBoolean() const;
    void setAsBoolean(bool v);
    QDate asDate() const;
    QTime asTime() const;
    QDateTime asDateTime() const;
    void setAsDateTime(const QDateTime &v);
    QByteArray asBytes() const;
    void setAsBytes(const QByteArray &v);

    // The value as the record was before the current edit, or as the server sent it
    // when the record is in the change log; null for an inserted record.
    QVariant oldValue() const;
    QVariant newValue() const { return value(); }

    QString displayText() const; // as asString, Booleans "True"/"False"
    QString displayLabel() const { return m_displayLabel.isEmpty() ? m_def.name : m_displayLabel; }
    void setDisplayLabel(const QString &label) { m_displayLabel = label; }
    bool visible() const { return !m_def.has(FieldDef::Hidden); }
    void setVisible(bool v);
    int displayWidth() const; // characters
    void setDisplayWidth(int chars) { m_displayWidth = chars; }
    Qt::Alignment alignment() const;
    void setAlignment(Qt::Alignment a) { m_alignment = a; }
    bool readOnly() const { return m_def.has(FieldDef::ReadOnly) || m_kind == FieldKind::Lookup; }
    void setReadOnly(bool v);
    bool required() const { return m_def.has(FieldDef::Required); }
    bool inKey() const { return m_def.has(FieldDef::InKey); }

    // Lookup fields: value of lookupResultField in lookupDataSet where lookupKeyFields
    // equal this dataset's keyFields (";"-separated names).
    DataSet *lookupDataSet = nullptr;
    QString keyFields, lookupKeyFields, lookupResultField;

private:
    friend class DataSet;
    Field(DataSet *ds, const FieldDef &def, FieldKind kind) : m_dataSet(ds), m_def(def), m_kind(kind) {}
    int readSlot() const;
    void writeCheck() const;

    DataSet *m_dataSet;
    FieldDef m_def;
    FieldKind m_kind;
    int m_index = -1;
    int m_col = -1; // column in the store; -1 for lookups
    QString m_displayLabel;
    int m_displayWidth = 0;
    Qt::Alignment m_alignment;
};
