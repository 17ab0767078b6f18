// Field-type groups of the data binding.
#include "ui/dbaware/databinding.h"

// Stateless groupings of field types, one predicate per question a grid or entry control asks.
// Each lists its types explicitly, so a new TxFieldType value belongs to no group until it is
// added, and alignmentMirrorsInRightToLeft() answers true for it through its default branch.
bool isTotalFieldType(TxFieldType type)
{
    switch (type) {
    case TxFieldType::Smallint: case TxFieldType::Integer: case TxFieldType::Word:
    case TxFieldType::Float: case TxFieldType::Currency: case TxFieldType::BCD:
    case TxFieldType::AutoInc: case TxFieldType::LargeInt:
        return true;
    default:
        return false;
    }
}

bool isDecimalFieldType(TxFieldType type)
{
    return type == TxFieldType::Float || type == TxFieldType::Currency || type == TxFieldType::BCD
           || type == TxFieldType::FMTBCD;
}

bool isEnglishKeyboardFieldType(TxFieldType type)
{
    switch (type) {
    case TxFieldType::Smallint: case TxFieldType::Integer: case TxFieldType::Word:
    case TxFieldType::Float: case TxFieldType::Currency: case TxFieldType::BCD:
    case TxFieldType::Date: case TxFieldType::DateTime: case TxFieldType::LargeInt:
    case TxFieldType::FMTBCD:
        return true;
    default:
        return false;
    }
}

bool isNumericFieldType(TxFieldType type)
{
    // FMTBCD counts as a number although isTotalFieldType() leaves it out, so a numeric column is
    // not necessarily one that is summed.
    return isTotalFieldType(type) || type == TxFieldType::FMTBCD;
}

bool alignmentMirrorsInRightToLeft(TxFieldType type)
{
    switch (type) {
    case TxFieldType::Smallint: case TxFieldType::Integer: case TxFieldType::Word:
    case TxFieldType::Float: case TxFieldType::Currency: case TxFieldType::BCD:
    case TxFieldType::Date: case TxFieldType::Time: case TxFieldType::DateTime:
    case TxFieldType::AutoInc:
        return false;
    default:
        return true;
    }
}
