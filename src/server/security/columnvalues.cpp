// Client values in their columns' declared types (see columnvalues.h).
#include "server/security/columnvalues.h"

#include "core/currency.h"
#include "db/archiveschema.h"

#include <QMetaType>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace ColumnValues {

namespace {

// Turns a loosely typed QVariant into the one value its column's declared type would hold, or
// refuses it. convert() picks the rule by column type, relying on wholeOf() for exact whole
// numbers, inRange() for the width limits and moneyOf() for amounts. fit() adds the error text,
// fitAll() applies it to a map in place, and stored() runs the same conversion on database values
// so both sides compare in like types. An empty optional means refused, while an optional holding
// an invalid QVariant means null, so the two must be kept apart.
bool isCurrency(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<Currency>();
}

// The whole number a value is exactly; empty for fractions, texts other than plain digits
// ("63e0", " 63", "0x3F"), and every other type.
std::optional<qint64> wholeOf(const QVariant &v)
{
    // Currency is a custom type whose id is registered at run time, so it cannot be a case label
    // and is tested before the switch.
    if (isCurrency(v)) {
        const Currency c = v.value<Currency>();
        return c.isWhole() ? std::optional<qint64>(c.toWhole()) : std::nullopt;
    }
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong: return v.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        // Anything above the qint64 maximum would turn negative in the cast, so it is refused
        // instead.
        return u <= qulonglong(std::numeric_limits<qint64>::max()) ? std::optional<qint64>(qint64(u)) : std::nullopt;
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        // 63.0 gives 63 and 63.5 is refused; infinity needs its own test because trunc() returns
        // it unchanged.
        const double d = v.toDouble();
        // 2^63 is exact as a double; every whole double below it converts exactly.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return qint64(d);
    }
    case QMetaType::QString: {
        // The length limit alone does not prevent overflow: 9999999999999999999 has 19 digits and
        // passes here, then toLongLong() rejects it through ok.
        static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]{1,19}$"));
        const QString text = v.toString();
        if (!digits.match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    default: return std::nullopt;
    }
}

std::optional<Currency> moneyOf(const QVariant &v)
{
    if (isCurrency(v))
        return v.value<Currency>();
    // The largest whole amount that can be multiplied by the scale without overflowing qint64.
    constexpr qint64 maxWhole = std::numeric_limits<qint64>::max() / Currency::Scale;
    switch (v.metaType().id()) {
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = v.toDouble();
        // The bound itself is refused for floating values, while the whole-number path below still
        // accepts it.
        if (!std::isfinite(d) || std::fabs(d) >= double(maxWhole))
            return std::nullopt;
        return Currency::fromDouble(d);
    }
    case QMetaType::QString: return parseCurrency(v.toString(), u'.', CurrencyParse::Strict);
    default: break;
    }
    const std::optional<qint64> whole = wholeOf(v);
    // Compared with -maxWhole rather than negating the value, since negating the smallest qint64
    // would overflow.
    if (!whole || *whole > maxWhole || *whole < -maxWhole)
        return std::nullopt;
    return Currency::fromWhole(*whole);
}

// Both bounds are inclusive and must lie within int, because the result is narrowed to int; BigInt
// therefore does not pass through here.
std::optional<QVariant> inRange(const QVariant &v, qint64 low, qint64 high)
{
    const std::optional<qint64> n = wholeOf(v);
    if (!n || *n < low || *n > high)
        return std::nullopt;
    return QVariant(int(*n));
}

std::optional<QVariant> convert(const SchemaColumn &column, const QVariant &value)
{
    // Null is accepted for every column type and loses its own type; whether the column permits
    // null is not decided here.
    if (!value.isValid() || value.isNull())
        return QVariant();
    switch (column.type) {
    case ColumnType::Integer: return inRange(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    case ColumnType::SmallInt: return inRange(value, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max());
    case ColumnType::TinyInt: return inRange(value, 0, 255);
    case ColumnType::Bit: {
        // 2 is refused rather than read as true.
        const std::optional<QVariant> n = inRange(value, 0, 1);
        return n ? std::optional<QVariant>(QVariant(n->toInt() != 0)) : std::nullopt;
    }
    case ColumnType::BigInt: {
        const std::optional<qint64> n = wholeOf(value);
        return n ? std::optional<QVariant>(QVariant(qlonglong(*n))) : std::nullopt;
    }
    case ColumnType::Money: {
        const std::optional<Currency> c = moneyOf(value);
        return c ? std::optional<QVariant>(QVariant::fromValue(*c)) : std::nullopt;
    }
    case ColumnType::VarChar:
    case ColumnType::VarCharMax:
    case ColumnType::Text:
        // Nothing is converted to text: the number 63 sent for a text column is refused.
        return value.metaType().id() == QMetaType::QString ? std::optional<QVariant>(value) : std::nullopt;
    case ColumnType::Blob:
        return value.metaType().id() == QMetaType::QByteArray ? std::optional<QVariant>(value) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<QVariant> fit(const QString &table, const SchemaColumn &column, const QVariant &value, QString *error)
{
    std::optional<QVariant> fitted = convert(column, value);
    if (!fitted && error)
        *error = QStringLiteral("The value sent for the column %1 of %2 does not fit the column's type.").arg(column.name, table);
    return fitted;
}

bool fitAll(const SchemaTable &table, QVariantMap &values, QString *error)
{
    // Entries are replaced as the loop goes, so after a false return the earlier ones are already
    // converted and the map is a mix of both forms.
    for (auto it = values.begin(); it != values.end(); ++it) {
        const SchemaColumn *column = table.column(it.key());
        if (!column)
            continue;
        const std::optional<QVariant> fitted = fit(table.name, *column, it.value(), error);
        if (!fitted)
            return false;
        it.value() = *fitted;
    }
    return true;
}

QVariant stored(const SchemaColumn &column, const QVariant &value)
{
    const std::optional<QVariant> fitted = convert(column, value);
    return fitted ? *fitted : value;
}

bool writesSomething(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    // Only texts are tested for emptiness; 0, false and an empty byte array count as written.
    return value.metaType().id() != QMetaType::QString || !value.toString().isEmpty();
}

} // namespace ColumnValues
