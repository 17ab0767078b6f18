// Exact money values: parsing and text forms without floating point.
#include "data/currency.h"

#include <cmath>
#include <limits>

// Turns doubles and typed text into counts of ten-thousandths, and those counts back into text.
// Both ways in round at the fourth decimal, so 12.34567 becomes 123457, and return nothing for
// input they cannot take. On the way out, toString() trims the four-decimal form that
// toFixedString() builds.
std::optional<Currency> Currency::fromDouble(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double scaled = std::round(value * double(Scale));
    // The bound lies just under 2^63 (about 9.223e18), so the cast below cannot overflow.
    if (scaled >= 9.2e18 || scaled <= -9.2e18)
        return std::nullopt;
    return fromRaw(qint64(scaled));
}

std::optional<Currency> Currency::parse(QStringView text, QChar decimalSeparator)
{
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'-' || text[0] == u'+') {
        negative = text[0] == u'-';
        ++i;
    }
    constexpr quint64 limit = quint64(std::numeric_limits<qint64>::max());
    quint64 units = 0;
    int digits = 0;
    // Any script's decimal digits count (Arabic-Indic digits typed on an Arabic keyboard).
    for (; i < text.size() && text[i].isDigit(); ++i, ++digits) {
        units = units * 10 + quint64(text[i].digitValue());
        // Tested after each digit, so neither the next multiplication by ten nor the scaling below
        // can overflow.
        if (units > limit / quint64(Scale))
            return std::nullopt;
    }
    quint64 fraction = 0;
    int fractionDigits = 0;
    bool roundUp = false;
    if (i < text.size() && (text[i] == u'.' || text[i] == decimalSeparator)) {
        ++i;
        for (; i < text.size() && text[i].isDigit(); ++i, ++fractionDigits) {
            const int d = text[i].digitValue();
            if (fractionDigits < 4)
                fraction = fraction * 10 + quint64(d);
            else if (fractionDigits == 4)
                roundUp = d >= 5;
        }
    }
    if (i != text.size() || digits + fractionDigits == 0)
        return std::nullopt;
    // Brings short fractions to ten-thousandths: ".5" gives 5, then 5000.
    for (int k = fractionDigits; k < 4; ++k)
        fraction *= 10;
    // Rounding may carry into the units: "1.99995" gives 10000 + 9999 + 1 = 20000.
    quint64 raw = units * quint64(Scale) + fraction + (roundUp ? 1 : 0);
    if (raw > limit)
        return std::nullopt;
    return fromRaw(negative ? -qint64(raw) : qint64(raw));
}

QString Currency::toString(QChar decimalSeparator) const
{
    QString s = toFixedString();
    // The point ends this loop at the latest, so 100 keeps its own zeros.
    while (s.endsWith(u'0'))
        s.chop(1);
    if (s.endsWith(u'.'))
        s.chop(1);
    const qsizetype dot = s.indexOf(u'.');
    if (dot >= 0)
        s[dot] = decimalSeparator;
    return s;
}

QString Currency::toFixedString() const
{
    const bool negative = m_raw < 0;
    // Through unsigned so that the smallest value does not overflow on negation.
    const quint64 magnitude = negative ? quint64(0) - quint64(m_raw) : quint64(m_raw);
    // The sign is written apart from the digits, since the whole part of -0.0001 is 0.
    QString s = negative ? QStringLiteral("-") : QString();
    s += QString::number(magnitude / quint64(Scale));
    s += u'.';
    s += QStringLiteral("%1").arg(magnitude % quint64(Scale), 4, 10, QLatin1Char('0'));
    return s;
}
