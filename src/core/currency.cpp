#include "core/currency.h"

#include <QLocale>

#include <cmath>

Currency Currency::fromDouble(double v)
{
    const double s = std::nearbyint(v * double(Scale));
    if (!std::isfinite(s) || std::fabs(s) >= 9.2e18)
        return Currency{};
    return Currency{qint64(s)};
}

QString Currency::toString() const
{
    const qint64 whole = scaled / Scale;
    const qint64 frac = scaled % Scale;
    if (frac == 0)
        return QString::number(whole);
    QString digits = QString::number(qAbs(frac)).rightJustified(4, QLatin1Char('0'));
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    const QString sign = (scaled < 0 && whole == 0) ? QStringLiteral("-") : QString();
    return sign + QString::number(whole) + QLocale::system().decimalPoint() + digits;
}
