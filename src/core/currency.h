// Fixed-point money with four decimals, as the records and the wire carry it (64-bit × 10,000).
// Ids of employees, departments and treatments are whole numbers kept in this type.
#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <compare>
#include <optional>

struct Currency
{
    static constexpr qint64 Scale = 10000;
    qint64 scaled = 0;  // value × 10,000

    static constexpr Currency fromScaled(qint64 s) { return Currency{s}; }
    // 0 when the whole number does not fit (beyond ±922,337,203,685,477).
    static constexpr Currency fromWhole(qint64 v)
    {
        return (v > INT64_MAX / Scale || v < INT64_MIN / Scale) ? Currency{} : Currency{v * Scale};
    }
    // Rounded to four decimals; 0 when out of range or not finite.
    static Currency fromDouble(double v);

    constexpr qint64 toWhole() const { return scaled / Scale; }  // truncates
    constexpr bool isWhole() const { return scaled % Scale == 0; }
    double toDouble() const { return double(scaled) / Scale; }
    // Plain digits for a whole number; otherwise the decimals without trailing zeros, after
    // the machine's decimal separator.
    QString toString() const;

    friend constexpr bool operator==(Currency a, Currency b) { return a.scaled == b.scaled; }
    friend constexpr auto operator<=>(Currency a, Currency b) { return a.scaled <=> b.scaled; }
};

// Exact text forms of money, never through floating point.
enum class CurrencyParse {
    Lenient, // digits of any script; a fifth decimal rounds half away from zero (typed values)
    Strict   // ASCII digits and at most four decimals (the wire's text form)
};
// An optional sign, digits and one decimal separator ('.' or the one given). No exponent and
// no group separators, so no digit is silently dropped. Empty when out of range or malformed.
std::optional<Currency> parseCurrency(QStringView text, QChar decimalSeparator = u'.',
                                      CurrencyParse mode = CurrencyParse::Lenient);
QString currencyText(Currency c, QChar decimalSeparator = u'.'); // shortest exact: "12.5"
QString currencyFixedText(Currency c);                           // four decimals: "12.5000"
