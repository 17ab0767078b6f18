/*
 * Converts between text and values and cuts delimited text into tokens. Text that spells no number
 * or Boolean falls back to 0 or false instead of raising an error, whereas a null variant or
 * pattern lists of unequal length do raise one. The token readers share one scheme: each call
 * shortens the caller's string, so consecutive calls walk through the fields, and the typed
 * readers pass the cut token to the plain conversions.
 */
#include "core/values.h"

#include "core/errors.h"

#include <QLocale>

#include <cmath>

QString AsString(const QVariant &pData)
{
    if (!pData.isValid() || pData.isNull())
        throw AppError(QStringLiteral("Could not convert variant of type (Null) into type (String)"));
    if (pData.typeId() == QMetaType::Bool)
        return pData.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    return pData.toString();
}

bool AsBoolean(const QString &pStr)
{
    return pStr.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
}

int AsInteger(const QString &pString)
{
    bool ok = false;
    const int v = pString.trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

double AsFloat(const QString &pString)
{
    const QString s = pString.trimmed();
    bool ok = false;
    // The system's format is tried first, so a text that both formats accept takes the system's
    // meaning.
    double v = QLocale::system().toDouble(s, &ok);
    if (!ok)
        v = QLocale::c().toDouble(s, &ok);
    // The parser also accepts words such as "inf" and "nan"; these become 0 as well.
    return ok && std::isfinite(v) ? v : 0.0;
}

QString trimControls(const QString &s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b).unicode() <= 32)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

bool IsEmpty(const QString &pString)
{
    return trimControls(pString).isEmpty();
}

QString Int2Str(qint64 pValue, int pDigits)
{
    // The second modulo brings a negative remainder into 0..15: -3 gives 13, and 17 gives 1.
    const int width = ((pDigits % 16) + 16) % 16;
    QString text = QString::number(pValue);
    if (text.size() < width)
        text.prepend(QString(width - text.size(), QLatin1Char('0')));
    return text;
}

namespace {
bool isDelimiter(QChar c, TDelimiters set)
{
    if (c.unicode() > 255)
        return false;
    for (const char d : set) {
        // The cast maps a delimiter above 127 to 128..255; a signed char would be negative and
        // match no code unit.
        if (uchar(d) == c.unicode())
            return true;
    }
    return false;
}
} // namespace

QString GetToken(QString &pSource, TDelimiters pDelimiters)
{
    qsizetype start = 0;
    if (!pSource.isEmpty() && isDelimiter(pSource.front(), pDelimiters))
        start = 1;
    qsizetype end = start;
    while (end < pSource.size() && !isDelimiter(pSource.at(end), pDelimiters))
        ++end;
    const QString token = pSource.mid(start, end - start);
    // The delimiter that ended the token stays, and the next call drops it. From "a||b" the first
    // call leaves "||b", the second returns an empty token and leaves "|b". An empty source yields
    // empty tokens for good.
    pSource.remove(0, end);
    return token;
}

int GetInteger(QString &pSource, TDelimiters pDelimiters)
{
    return AsInteger(GetToken(pSource, pDelimiters));
}

bool GetBoolean(QString &pSource, TDelimiters pDelimiters)
{
    return AsBoolean(GetToken(pSource, pDelimiters));
}

QString Replace(const QString &S, const QString &OldPattern, const QString &NewPattern, int Flags)
{
    // An empty pattern would match at every position and insert the new text there.
    if (OldPattern.isEmpty())
        return S;
    const Qt::CaseSensitivity cs = (Flags & rfIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (Flags & rfReplaceAll)
        return QString(S).replace(OldPattern, NewPattern, cs);
    QString result = S;
    const qsizetype at = result.indexOf(OldPattern, 0, cs);
    if (at >= 0)
        result.replace(at, OldPattern.size(), NewPattern);
    return result;
}

QString Replace(const QString &S, const QStringList &Patterns, const QStringList &Data, int Flags)
{
    if (Patterns.size() != Data.size())
        RaiseError(QStringLiteral("Replace: number of patterns doesn't match number of data elements."));
    QString result = S;
    // A later pattern also hits text put in by an earlier one: a to b, then b to c, turns "a" into
    // "c".
    for (qsizetype i = 0; i < Patterns.size(); ++i)
        result = Replace(result, Patterns[i], Data[i], Flags);
    return result;
}
