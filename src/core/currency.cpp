/*
 * Converts money between doubles, text and a 64-bit count of ten-thousandths. Parsing and
 * formatting stay in integer arithmetic, so a value printed by currencyText reads back unchanged
 * if parseCurrency gets the same separator; only fromDouble touches floating point. Malformed text
 * yields an empty optional, while an unusable double yields zero.
 */
#include "core/currency.h"

#include <QLocale>

#include <cmath>
#include <limits>

Currency Currency::fromDouble(double v)
{
    // Under the default rounding mode an exact tie goes to the even unit: 0.03125 becomes 312
    // units, whereas parseCurrency makes 313 of the same text. The 9.2e18 bound lies below the
    // qint64 maximum, keeping the cast defined.
    const double s = std::nearbyint(v * double(Scale));
    if (!std::isfinite(s) || std::fabs(s) >= 9.2e18)
        return Currency{};
    return Currency{qint64(s)};
}

QString Currency::toString() const
{
    return currencyText(*this, QLocale::system().decimalPoint().at(0));
}

std::optional<Currency> parseCurrency(QStringView text, QChar decimalSeparator, CurrencyParse mode)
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
    const bool strict = mode == CurrencyParse::Strict;
    const auto isDigit = [&](QChar c) { return strict ? (c >= u'0' && c <= u'9') : c.isDigit(); };
    for (; i < text.size() && isDigit(text[i]); ++i, ++digits) {
        units = units * 10 + quint64(text[i].digitValue());
        // Checked after each digit, so the next multiplication by ten cannot wrap.
        if (units > limit / quint64(Currency::Scale))
            return std::nullopt;
    }
    quint64 fraction = 0;
    int fractionDigits = 0;
    bool roundUp = false;
    if (i < text.size() && (text[i] == u'.' || text[i] == decimalSeparator)) {
        ++i;
        for (; i < text.size() && isDigit(text[i]); ++i, ++fractionDigits) {
            const int d = text[i].digitValue();
            if (fractionDigits < 4)
                fraction = fraction * 10 + quint64(d);
            else if (fractionDigits == 4)
                roundUp = d >= 5;
        }
    }
    // Leftover characters fail here, as does a lone sign or separator; ".5" and "5." pass.
    if (i != text.size() || digits + fractionDigits == 0 || (strict && fractionDigits > 4))
        return std::nullopt;
    for (int k = fractionDigits; k < 4; ++k)
        fraction *= 10;
    // The carry may reach the whole part: "1.99995" gives 10000 + 9999 + 1 = 20000, which is 2.
    // The sign comes later, so negatives round away from zero too.
    quint64 raw = units * quint64(Currency::Scale) + fraction + (roundUp ? 1 : 0);
    if (raw > limit)
        return std::nullopt;
    return Currency::fromScaled(negative ? -qint64(raw) : qint64(raw));
}

QString currencyFixedText(Currency c)
{
    const bool negative = c.scaled < 0;
    // Through unsigned so that the smallest value does not overflow on negation.
    const quint64 magnitude = negative ? quint64(0) - quint64(c.scaled) : quint64(c.scaled);
    QString s = negative ? QStringLiteral("-") : QString();
    s += QString::number(magnitude / quint64(Currency::Scale));
    s += u'.';
    s += QStringLiteral("%1").arg(magnitude % quint64(Currency::Scale), 4, 10, QLatin1Char('0'));
    return s;
}

QString currencyText(Currency c, QChar decimalSeparator)
{
    QString s = currencyFixedText(c);
    // The point stops the trimming, so "100.0000" ends as "100", not "1".
    while (s.endsWith(u'0'))
        s.chop(1);
    if (s.endsWith(u'.'))
        s.chop(1);
    const qsizetype dot = s.indexOf(u'.');
    if (dot >= 0)
        s[dot] = decimalSeparator;
    return s;
}
