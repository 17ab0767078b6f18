// Names and classes of field types.
#include "data/fielddef.h"

#include <array>

namespace {
// Converts field types to stable names and back, and sorts types into numeric, text and
// exact-decimal classes. The table is indexed by the enum's value, so its order must follow
// FieldType; a missing entry would leave a null pointer at the end.
constexpr std::array<const char *, FieldTypeCount> typeNames = {
    "unknown", "string", "smallint", "integer", "word", "largeint", "autoinc", "boolean",
    "float", "currency", "bcd", "date", "time", "datetime", "memo", "blob",
};
}

QString fieldTypeName(FieldType type)
{
    const int i = int(type);
    return QString::fromLatin1(i >= 0 && i < FieldTypeCount ? typeNames[size_t(i)] : "unknown");
}

FieldType fieldTypeFromName(const QString &name)
{
    // Starts at 1 because "unknown" ends in the same result as a name that is not found.
    for (int i = 1; i < FieldTypeCount; ++i)
        if (name.compare(QLatin1String(typeNames[size_t(i)]), Qt::CaseInsensitive) == 0)
            return FieldType(i);
    return FieldType::Unknown;
}

bool isNumericType(FieldType type)
{
    switch (type) {
    case FieldType::SmallInt: case FieldType::Integer: case FieldType::Word: case FieldType::LargeInt:
    case FieldType::AutoInc: case FieldType::Float: case FieldType::Currency: case FieldType::BCD:
        return true;
    default:
        return false;
    }
}

bool isTextType(FieldType type) { return type == FieldType::String || type == FieldType::Memo; }
bool isExactDecimalType(FieldType type) { return type == FieldType::Currency || type == FieldType::BCD; }
