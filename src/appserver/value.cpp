// Typed values of the wire protocol: constructors, JSON form and currency text.
#include "appserver/value.h"

#include <QFile>
#include <QJsonArray>

#include <cmath>
#include <limits>

// Each value carries a kind tag beside its data, and that tag decides how the data is converted,
// compared or printed. Plain kinds sit in a QVariant, while streams and callbacks hold shared
// pointers, so copies of such a value share one device or one function. toJson() and fromJson()
// are counterparts for the kinds that have a JSON form; the JSON does not name the kind, so the
// receiver has to say which one it expects. Input that does not fit that kind ends as nullopt, not
// as a default value.
QString valueKindName(ValueKind kind)
{
    switch (kind) {
    case ValueKind::None: return QStringLiteral("none");
    case ValueKind::Int32: return QStringLiteral("Integer");
    case ValueKind::Int16: return QStringLiteral("SmallInt");
    case ValueKind::Double: return QStringLiteral("Double");
    case ValueKind::Currency: return QStringLiteral("Currency");
    case ValueKind::Boolean: return QStringLiteral("Boolean");
    case ValueKind::String: return QStringLiteral("string");
    case ValueKind::Stream: return QStringLiteral("stream");
    case ValueKind::Callback: return QStringLiteral("callback");
    case ValueKind::Bytes: return QStringLiteral("bytes");
    }
    return QStringLiteral("unknown");
}

// Relies on the kinds being numbered without gaps from 0 with Bytes as the last: 9 passes, 10 is
// refused. A kind added after Bytes has to move this bound, or readers reject it.
bool isValidValueKind(quint8 raw)
{
    return raw <= quint8(ValueKind::Bytes);
}

Value Value::int32(qint32 v) { Value r; r.m_kind = ValueKind::Int32; r.m_data = v; return r; }
// Held as int because QVariant has no short accessor; toInt16() narrows it back without loss,
// since it came from a qint16.
Value Value::int16(qint16 v) { Value r; r.m_kind = ValueKind::Int16; r.m_data = int(v); return r; }
Value Value::real(double v) { Value r; r.m_kind = ValueKind::Double; r.m_data = v; return r; }
Value Value::currency(Currency v) { Value r; r.m_kind = ValueKind::Currency; r.m_data = v.scaled; return r; }
Value Value::boolean(bool v) { Value r; r.m_kind = ValueKind::Boolean; r.m_data = v; return r; }
Value Value::string(const QString &v) { Value r; r.m_kind = ValueKind::String; r.m_data = v; return r; }
Value Value::bytes(const QByteArray &v) { Value r; r.m_kind = ValueKind::Bytes; r.m_data = v; return r; }

// The device goes to m_stream and m_data stays empty. A null device is allowed: the frame reader
// makes such a value when only the stream's size has arrived.
Value Value::stream(std::shared_ptr<QIODevice> device)
{
    Value r;
    r.m_kind = ValueKind::Stream;
    r.m_stream = std::move(device);
    return r;
}

Value Value::streamFromFile(const QString &path)
{
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return stream(nullptr);
    // The value shares ownership of the open file, which closes when the last copy of the value is
    // gone.
    return stream(file);
}

Value Value::callback(CallbackFunction function)
{
    Value r;
    r.m_kind = ValueKind::Callback;
    // The function is wrapped even when it is empty, so callbackFunction() is non-null for every
    // value made here. Test the function itself as well before calling it.
    r.m_callback = std::make_shared<CallbackFunction>(std::move(function));
    return r;
}

QJsonValue Value::toJson() const
{
    switch (m_kind) {
    case ValueKind::Int32:
    case ValueKind::Int16: return QJsonValue(m_data.toInt());
    case ValueKind::Double: return QJsonValue(m_data.toDouble());
    case ValueKind::Currency: {
        // Whole amounts (ids) as numbers; fractions as exact decimal text.
        const Currency c = toCurrency();
        // The scaled integer holds ten-thousandths: 120000 leaves no remainder and goes out as the
        // number 12, while 15000 leaves 5000 and goes out as text for 1.5, which a binary double
        // might not carry exactly in other cases.
        if (c.scaled % 10000 == 0 && std::llabs(c.scaled / 10000) < (1LL << 53))
            return QJsonValue(double(c.scaled / 10000));
        return QJsonValue(currencyText(c));
    }
    case ValueKind::Boolean: return QJsonValue(m_data.toBool());
    case ValueKind::String: return QJsonValue(m_data.toString());
    case ValueKind::Bytes: return QJsonValue(QString::fromLatin1(m_data.toByteArray().toBase64()));
    case ValueKind::None:
    case ValueKind::Stream:
    case ValueKind::Callback: break;
    }
    return QJsonValue(QJsonValue::Null);
}

std::optional<Value> Value::fromJson(const QJsonValue &json, ValueKind kind)
{
    auto wholeNumber = [&](double lo, double hi) -> std::optional<qint64> {
        if (!json.isDouble())
            return std::nullopt;
        const double d = json.toDouble();
        // The range is tested before the cast, because converting a double that does not fit the
        // integer type is undefined. 3.0 passes as 3; 3.5 fails since its floor is 3.
        if (!std::isfinite(d) || d != std::floor(d) || d < lo || d > hi)
            return std::nullopt;
        return qint64(d);
    };
    switch (kind) {
    case ValueKind::Int32:
        if (auto v = wholeNumber(-2147483648.0, 2147483647.0))
            return int32(qint32(*v));
        return std::nullopt;
    case ValueKind::Int16:
        if (auto v = wholeNumber(-32768.0, 32767.0))
            return int16(qint16(*v));
        return std::nullopt;
    case ValueKind::Double:
        if (json.isDouble())
            return real(json.toDouble());
        return std::nullopt;
    case ValueKind::Currency:
        if (json.isString()) {
            if (auto c = parseCurrency(json.toString(), u'.', CurrencyParse::Strict))
                return currency(*c);
            return std::nullopt;
        }
        // The scaled value must fit 64 bits: the largest amount is about 9.22e14, so the 9.0e14
        // limit leaves room for the multiplication by 10,000.
        if (json.isDouble() && std::isfinite(json.toDouble())
            && std::fabs(json.toDouble()) < 9.0e14)
            return currency(Currency::fromDouble(json.toDouble()));
        return std::nullopt;
    case ValueKind::Boolean:
        if (json.isBool())
            return boolean(json.toBool());
        return std::nullopt;
    case ValueKind::String:
        if (json.isString())
            return string(json.toString());
        return std::nullopt;
    case ValueKind::Bytes: {
        if (!json.isString())
            return std::nullopt;
        // Without the abort option Qt skips characters that are not base64 and would return
        // altered bytes. Empty text decodes to an empty Bytes value, not to nullopt.
        auto decoded = QByteArray::fromBase64Encoding(json.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return bytes(*decoded);
    }
    case ValueKind::None:
        // Undefined is what Qt returns for a key absent from an object, so a left-out value counts
        // as None too.
        if (json.isNull() || json.isUndefined())
            return Value();
        return std::nullopt;
    case ValueKind::Stream:
    case ValueKind::Callback: break;
    }
    return std::nullopt;
}

QString Value::describe() const
{
    switch (m_kind) {
    case ValueKind::String: return QStringLiteral("string(%1 chars)").arg(toString().size());
    case ValueKind::Bytes: return QStringLiteral("bytes(%1)").arg(toBytes().size());
    case ValueKind::Currency: return QStringLiteral("Currency(%1)").arg(currencyText(toCurrency()));
    case ValueKind::Stream:
    case ValueKind::Callback:
    case ValueKind::None: return valueKindName(m_kind);
    default: return QStringLiteral("%1(%2)").arg(valueKindName(m_kind), m_data.toString());
    }
}

// Values of different kinds are never equal, even with the same number inside: int32(5) differs
// from int16(5). Streams and callbacks compare by identity, not by content, so two streams on
// separately opened files differ, while two without a device are equal.
bool operator==(const Value &a, const Value &b)
{
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case ValueKind::Stream: return a.m_stream == b.m_stream;
    case ValueKind::Callback: return a.m_callback == b.m_callback;
    default: return a.m_data == b.m_data;
    }
}
