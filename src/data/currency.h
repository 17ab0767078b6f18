// Exact money values: a 64-bit count of ten-thousandths, never binary floating point.
#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>
#include <optional>

class Currency
{
public:
    static constexpr qint64 Scale = 10000;

    constexpr Currency() = default;
    static constexpr Currency fromRaw(qint64 raw) { Currency c; c.m_raw = raw; return c; }
    static constexpr Currency fromInt(qint64 units) { return fromRaw(units * Scale); }
    // Rounded half away from zero to four decimals; out-of-range values fail.
    static std::optional<Currency> fromDouble(double value);
    // Accepts an optional sign, digits and one decimal separator ('.' or the one given);
    // a fifth decimal rounds half away from zero. Nothing else is accepted: no exponent,
    // no group separators, so no digit is silently dropped.
    static std::optional<Currency> parse(QStringView text, QChar decimalSeparator = u'.');

    constexpr qint64 raw() const { return m_raw; }
    double toDouble() const { return double(m_raw) / double(Scale); }
    // Shortest exact text: "12.5", "-0.0001", "7".
    QString toString(QChar decimalSeparator = u'.') const;
    // Exactly four decimals: "12.5000" (the XML form).
    QString toFixedString() const;

    friend constexpr bool operator==(Currency a, Currency b) { return a.m_raw == b.m_raw; }
    friend constexpr auto operator<=>(Currency a, Currency b) { return a.m_raw <=> b.m_raw; }
    friend constexpr Currency operator+(Currency a, Currency b) { return fromRaw(a.m_raw + b.m_raw); }
    friend constexpr Currency operator-(Currency a, Currency b) { return fromRaw(a.m_raw - b.m_raw); }

private:
    qint64 m_raw = 0;
};

Q_DECLARE_METATYPE(Currency)
