// Small routines of the data grids that need no widget.
#include "ui/grids/gridsupport.h"

#include <cmath>

// Converts between what a grid displays and plain values: captions into lines, dropped paths into
// one string, column widths into shares of the available space, and doubles to and from text in a
// given locale. The routines share no state. For numbers, formatTotal goes to FloatToStr without a
// format and to FormatFloat with one; FormatFloat picks a section of the format by sign,
// applySection renders the magnitude, and the minus sign is added last.
QStringList splitTitleLines(const QString &caption)
{
    QStringList lines;
    QString current;
    bool first = true;
    for (int i = 0; i < caption.size(); ++i) {
        const QChar c = caption.at(i);
        if (c == u'\n' || c == u';' || c == u'|') {
            // A leading delimiter is dropped, like the token routine does before the first line.
            if (first && i == 0)
                continue;
            lines << current;
            current.clear();
            first = false;
            continue;
        }
        // Dropped so that a CR LF pair makes one break, not a line ending in a stray character.
        if (c == u'\r')
            continue;
        current += c;
        first = false;
    }
    // Added even when empty, so the result has at least one line: "A;" gives "A" and "", and an
    // empty caption gives "".
    lines << current;
    return lines;
}

QString joinDroppedFiles(const QStringList &paths)
{
    QString list;
    for (const QString &p : paths) {
        if (!list.isEmpty())
            list += u'|';
        list += p.left(MaxDroppedPathLength);
    }
    return list;
}

QList<int> autoColumnWidths(const QList<int> &displayWidths, int netWidth)
{
    qint64 total = 0;
    for (int w : displayWidths)
        total += w;
    QList<int> result;
    result.reserve(displayWidths.size());
    for (int w : displayWidths) {
        // The product is taken in 64 bits, as two large ints could overflow. Widths 100, 200, 100
        // in 300 become 75, 150, 75. Division rounds down, so 1, 1, 1 in 100 become 33 each and
        // one pixel stays unused. A zero total gives zero widths, and negative results are raised
        // to zero below.
        qint64 width = total > 0 ? (qint64(w) * netWidth) / total : 0;
        result << int(qMax<qint64>(0, width));
    }
    return result;
}

QString FloatToStr(double value, const QLocale &locale)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 comes out as 0.3.
    QString s = QString::number(value, 'g', 15);
    if (s.contains(u'e')) {
        // The general form writes exponents as E+NN / E-NN.
        const int e = s.indexOf(u'e');
        // Splits "1.5e-07" into "1.5" and -7, then rebuilds it as "1.5E-07" with at least two
        // exponent digits.
        QString mant = s.left(e);
        int exp = s.mid(e + 1).toInt();
        s = mant + (exp < 0 ? QStringLiteral("E-") : QStringLiteral("E+"))
            + QStringLiteral("%1").arg(std::abs(exp), 2, 10, QLatin1Char('0'));
    }
    // Done last, so the point inside a mantissa is localised too; no group separators are added.
    return s.replace(u'.', locale.decimalPoint());
}

namespace {

// Splits a format at semicolons outside quotes. The quotes stay in the sections because
// applySection needs them to tell literal text from placeholders. There is at least one section,
// even for an empty format, so FormatFloat can read the first unchecked.
QStringList formatSections(const QString &format)
{
    QStringList sections;
    QString cur;
    QChar quote;
    for (QChar c : format) {
        if (!quote.isNull()) {
            cur += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            cur += c;
        } else if (c == u';') {
            sections << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    sections << cur;
    return sections;
}

// One section of a display format applied to a non-negative value.
QString applySection(const QString &section, double value, const QLocale &locale)
{
    // The first and last placeholders outside quotes bound the number; what lies before and after
    // them is literal text.
    int firstPh = -1, lastPh = -1, dot = -1;
    QChar quote;
    for (int i = 0; i < section.size(); ++i) {
        const QChar c = section.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            continue;
        }
        if (c == u'0' || c == u'#' || ((c == u'.' || c == u',') && firstPh >= 0)) {
            if (firstPh < 0)
                firstPh = i;
            lastPh = i;
        }
        if (c == u'.' && dot < 0 && firstPh >= 0)
            dot = i;
    }
    auto literal = [](const QString &s) {
        QString out;
        for (QChar c : s)
            if (c != u'"' && c != u'\'')
                out += c;
        return out;
    };
    // A section without placeholders is pure text and the value is not shown.
    if (firstPh < 0)
        return literal(section);
    const QString body = section.mid(firstPh, lastPh - firstPh + 1);
    const int bodyDot = dot >= 0 ? dot - firstPh : -1;
    const QString intPart = bodyDot >= 0 ? body.left(bodyDot) : body;
    const QString fracPart = bodyDot >= 0 ? body.mid(bodyDot + 1) : QString();
    // For "#,##0.00" the integer part is "#,##0": grouping on, at least one integer digit, and
    // exactly two decimals. 1234.5 then becomes "1234.50" and, with a comma as separator,
    // "1,234.50".
    const bool group = intPart.contains(u',');
    const int minInt = int(intPart.count(u'0'));
    const int minFrac = int(fracPart.count(u'0'));
    const int maxFrac = minFrac + int(fracPart.count(u'#'));

    // Rounds to the most decimals allowed; zeros beyond the required ones are trimmed below, so
    // "0.0##" shows 2.5 as "2.5", not "2.500".
    QString digits = QString::number(value, 'f', maxFrac);
    QString ip = digits, fp;
    if (const int d = digits.indexOf(u'.'); d >= 0) {
        ip = digits.left(d);
        fp = digits.mid(d + 1);
    }
    while (fp.size() > minFrac && fp.endsWith(u'0'))
        fp.chop(1);
    // Without a required integer digit the lone zero goes: "#.##" shows 0.5 as ".5".
    if (ip == QLatin1String("0") && minInt == 0)
        ip.clear();
    while (ip.size() < minInt)
        ip.prepend(u'0');
    if (group && ip.size() > 3) {
        const QString sep = locale.groupSeparator();
        // Working from the right keeps the remaining positions valid: 1234567 gets separators at
        // 4, then at 1.
        for (int pos = int(ip.size()) - 3; pos > 0; pos -= 3)
            ip.insert(pos, sep);
    }
    QString number = ip;
    if (!fp.isEmpty())
        number += locale.decimalPoint() + fp;
    return literal(section.left(firstPh)) + number + literal(section.mid(lastPh + 1));
}

} // namespace

QString FormatFloat(const QString &format, double value, const QLocale &locale)
{
    if (format.isEmpty())
        return FloatToStr(value, locale);
    const QStringList sections = formatSections(format);
    // The negative section supplies its own sign or brackets, so it gets the magnitude:
    // "0.00;(0.00)" shows -5 as "(5.00)". An empty section falls back to the first one.
    if (value < 0 && sections.size() > 1 && !sections.at(1).isEmpty())
        return applySection(sections.at(1), -value, locale);
    // Only an exact zero comes here; a small value that merely rounds to zero keeps the section of
    // its sign.
    if (value == 0 && sections.size() > 2 && !sections.at(2).isEmpty())
        return applySection(sections.at(2), 0, locale);
    const QString s = applySection(sections.at(0), std::fabs(value), locale);
    // A value that rounds to zero is written without its sign.
    bool allZero = true;
    for (QChar c : s)
        if (c.isDigit() && c != u'0')
            allZero = false;
    // With "0.00", -0.004 shows as "0.00" and -0.006 as "-0.01".
    return (value < 0 && !allZero) ? QStringLiteral("-") + s : s;
}

QString formatTotal(double total, const QString &displayFormat, const QLocale &locale)
{
    return displayFormat.isEmpty() ? FloatToStr(total, locale) : FormatFloat(displayFormat, total, locale);
}

bool parseDecimalInput(const QString &text, double *value, const QLocale &locale)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    // The locale's reading comes first and wins where both would fit: in German "1.234" is 1234,
    // not 1.234.
    double v = locale.toDouble(t, &ok);
    if (!ok) {
        // Some locales' group separator is a no-break space that users type as a plain one.
        QString alt = t;
        if (locale.groupSeparator() == QString(QChar(0x00A0)) || locale.groupSeparator() == QString(QChar(0x202F)))
            alt.replace(u' ', locale.groupSeparator());
        v = locale.toDouble(alt, &ok);
    }
    // Last resort, the plain form with a decimal point, such as "1.5" where the locale writes a
    // comma.
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    // On failure the caller's variable keeps its old value; a null pointer just tests the text.
    if (ok && value)
        *value = v;
    return ok;
}

QString normalizeDecimalInput(const QString &text, const QLocale &locale)
{
    const QString t = text.trimmed();
    bool ok = false;
    // Only tells whether the locale can read the text; the double itself is discarded.
    locale.toDouble(t, &ok);
    if (ok) {
        // Rewritten character by character, so no digit is lost to a binary double.
        QString out;
        const QString group = locale.groupSeparator(), point = locale.decimalPoint();
        const QString minus = locale.negativeSign(), plus = locale.positiveSign();
        for (qsizetype i = 0; i < t.size();) {
            // Group separators are skipped and the locale's point becomes ".": German "1.234,50"
            // gives "1234.50", its trailing zero kept.
            if (!group.isEmpty() && t.mid(i, group.size()) == group && group != point) {
                i += group.size();
            } else if (t.mid(i, point.size()) == point) {
                out += u'.';
                i += point.size();
            } else if (!minus.isEmpty() && t.mid(i, minus.size()) == minus) {
                out += u'-';
                i += minus.size();
            } else if (!plus.isEmpty() && t.mid(i, plus.size()) == plus) {
                i += plus.size();
            } else {
                const QChar c = t.at(i);
                // Digits of other scripts (Arabic-Indic) become ASCII digits.
                out += c.isDigit() ? QChar(u'0' + c.digitValue()) : c;
                ++i;
            }
        }
        return out;
    }
    // Text already in plain form, or blank, comes back trimmed; text neither locale can read comes
    // back exactly as typed.
    QLocale::c().toDouble(t, &ok);
    return t.isEmpty() || ok ? t : text;
}
