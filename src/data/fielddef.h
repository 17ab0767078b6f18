// Field types and field definitions shared by the dataset, its packets and its XML form.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

enum class FieldType : quint8 {
    Unknown = 0,
    String,    // text limited to FieldDef::size characters
    SmallInt,  // 16-bit signed
    Integer,   // 32-bit signed
    Word,      // 16-bit unsigned
    LargeInt,  // 64-bit signed
    AutoInc,   // 32-bit signed, filled by the database
    Boolean,
    Float,     // binary double
    Currency,  // exact, 64-bit x 10,000
    BCD,       // exact decimal, stored like Currency (at most four decimals)
    Date,
    Time,
    DateTime,
    Memo,      // text without a size limit
    Blob,      // bytes
};
constexpr int FieldTypeCount = int(FieldType::Blob) + 1;

// Stable names used by the XML form and by error texts.
QString fieldTypeName(FieldType type);
FieldType fieldTypeFromName(const QString &name); // Unknown when the name is not one of ours

bool isNumericType(FieldType type);
bool isTextType(FieldType type);   // String, Memo
bool isExactDecimalType(FieldType type); // Currency, BCD

struct FieldDef
{
    enum Flag : quint8 {
        Required = 0x01, // posting a record with this field null fails
        InKey = 0x02,    // part of the key that a change log names rows by
        ReadOnly = 0x04,
        Hidden = 0x08,   // not shown by grids (Field::visible)
    };

    QString name;
    FieldType type = FieldType::Unknown;
    int size = 0;     // characters for String; precision for BCD; 0 otherwise
    quint8 flags = 0;

    FieldDef() = default;
    FieldDef(QString n, FieldType t, int s = 0, quint8 f = 0) : name(std::move(n)), type(t), size(s), flags(f) {}
    bool has(Flag f) const { return (flags & f) != 0; }
    friend bool operator==(const FieldDef &, const FieldDef &) = default;
};

using FieldDefs = QList<FieldDef>;
