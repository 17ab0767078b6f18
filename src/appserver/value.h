// Typed values that travel as method arguments, var/out values and results, on both sides of
// the connection.
#pragma once

#include "core/currency.h"

#include <QByteArray>
#include <QIODevice>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

enum class ValueKind : quint8 {
    None = 0,
    Int32 = 1,
    Int16 = 2,
    Double = 3,
    Currency = 4, // fixed point: 64-bit integer holding the value x 10,000
    Boolean = 5,
    String = 6,
    Stream = 7,   // binary content sent in chunks, never whole in memory
    Callback = 8, // server-to-client messages during the call
    Bytes = 9,    // opaque byte array held in memory (data packets)
};

QString valueKindName(ValueKind kind);
bool isValidValueKind(quint8 raw);

// Currency travels as core's fixed-point value; its text form on the wire (JSON) is core's
// strict decimal text with "." whatever the locale (currencyText / parseCurrency Strict).

using CallbackFunction = std::function<void(const QJsonValue &)>;

class Value
{
public:
    Value() = default;

    static Value int32(qint32 v);
    static Value int16(qint16 v);
    static Value real(double v);
    static Value currency(Currency v);
    static Value boolean(bool v);
    static Value string(const QString &v);
    static Value bytes(const QByteArray &v);
    // A stream is read from (when sent) from its current position to its end.
    static Value stream(std::shared_ptr<QIODevice> device);
    // Opens the file for reading; an unreadable file gives a stream value without a device.
    static Value streamFromFile(const QString &path);
    static Value callback(CallbackFunction function);

    ValueKind kind() const { return m_kind; }
    bool isNone() const { return m_kind == ValueKind::None; }

    qint32 toInt32() const { return m_data.toInt(); }
    qint16 toInt16() const { return qint16(m_data.toInt()); }
    double toDouble() const { return m_data.toDouble(); }
    Currency toCurrency() const { return Currency{m_data.toLongLong()}; }
    bool toBool() const { return m_data.toBool(); }
    QString toString() const { return m_data.toString(); }
    QByteArray toBytes() const { return m_data.toByteArray(); }
    std::shared_ptr<QIODevice> device() const { return m_stream; }
    const CallbackFunction *callbackFunction() const { return m_callback.get(); }

    // JSON form of the HTTP transport; streams and callbacks have none (null).
    QJsonValue toJson() const;
    // Converts a JSON value to the given kind; nullopt when it does not fit (wrong type, out of
    // range). Int16/Int32 refuse fractions; Currency accepts a number or a decimal string;
    // Bytes travel as base64 text.
    static std::optional<Value> fromJson(const QJsonValue &json, ValueKind kind);

    // Debug text for logs (never for secrets: strings are shown by length only).
    QString describe() const;

    friend bool operator==(const Value &a, const Value &b);

private:
    ValueKind m_kind = ValueKind::None;
    QVariant m_data;
    std::shared_ptr<QIODevice> m_stream;
    std::shared_ptr<CallbackFunction> m_callback;
};
