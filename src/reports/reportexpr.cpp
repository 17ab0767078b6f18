// Expansion of report expressions and formats.
#include "reports/reportexpr.h"

#include "core/dates.h"

namespace {

// Turns the bracketed names in a report text into values, and values into printed text. expandText
// walks the text and asks ExprContext::value for each name; what it finds goes through
// formatValue, which picks a conversion by the word before the format's first colon. The context
// carries the state: variables, tables and the current row of each dataset, so it must be up to
// date before a text is expanded. The page count is the exception, leaving a mark in the text
// instead of a value.
QString plainText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QDate:
        return displayDate(v.toDate());
    case QMetaType::QDateTime:
        return displayDateTime(v.toDateTime());
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("hh:mm"));
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3, not
        // 0.30000000000000004.
        return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray:
        return {};
    default:
        return v.toString();
    }
}

// Fills the mask from its right end, so a short value keeps its last digits in the last places.
// Under "####-##-##", 20240315 gives 2024-03-15 and 315 gives 3-15. A "0" place pads where "#"
// stays empty: 45 under "0000" gives 0045.
QString maskText(const QVariant &v, QStringView mask)
{
    QString digits;
    for (QChar c : v.toString())
        if (c.isDigit())
            digits += c;
    // A value without digits, or with zeros only, counts as not filled in and prints empty, even
    // under a mask of "0" places.
    if (digits.isEmpty() || digits.count(u'0') == digits.size())
        return {};
    QString out;
    int d = int(digits.size()) - 1;
    for (int i = int(mask.size()) - 1; i >= 0; --i) {
        if (mask[i] == u'#' || mask[i] == u'0') {
            if (d >= 0)
                out.prepend(digits[d--]);
            else if (mask[i] == u'0')
                out.prepend(u'0');
        } else if (d >= 0 || mask[i] != u'-') {
            // Once the digits run out a dash is dropped, so none is left hanging in front; other
            // literals stay, so 5 under "(##)" gives (5).
            out.prepend(mask[i]);
        }
    }
    // Digits beyond the mask are kept in front, not cut: 1234567 under "##-##" gives 12345-67.
    if (d >= 0)
        out.prepend(digits.left(d + 1));
    return out;
}

QDate dateOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    bool ok = false;
    const int n = v.toInt(&ok);
    // 20240315 splits into 2024, 3 and 15. An impossible date such as 20241345 gives an invalid
    // QDate, so callers must test isValid().
    if (ok && n > 0)
        return QDate(n / 10000, n / 100 % 100, n % 100);
    return {};
}

QTime timeOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QTime)
        return v.toTime();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().time();
    bool ok = false;
    const int n = v.toInt(&ok);
    // Zero is accepted here, unlike for dates, because it is midnight; 1430 gives 14:30 and 1475
    // an invalid time.
    if (ok && n >= 0)
        return QTime(n / 100, n % 100);
    return {};
}

} // namespace

QString formatValue(const QVariant &value, const QString &format)
{
    if (value.isNull() || !value.isValid())
        return {};
    if (format.isEmpty())
        return plainText(value);
    const qsizetype colon = format.indexOf(u':');
    // Without a colon the index is -1 and left(-1) returns the whole string, so "date" alone is a
    // kind with no pattern. Only the first colon splits: "time:hh:mm" keeps "hh:mm" as its
    // pattern.
    const QString kind = format.left(colon).trimmed().toLower();
    const QString arg = colon < 0 ? QString() : format.mid(colon + 1);
    if (kind == u"mask")
        return maskText(value, arg);
    if (kind == u"number") {
        bool ok = false;
        const double d = value.toDouble(&ok);
        // A missing or unreadable count of decimals becomes 0.
        return ok ? QString::number(d, 'f', qBound(0, arg.toInt(), 10)) : plainText(value);
    }
    if (kind == u"date") {
        const QDate d = dateOf(value);
        if (!d.isValid())
            return value.toString() == u"0" ? QString() : plainText(value); // 0: no date
        // Without a pattern a date prints as every screen shows it.
        return arg.isEmpty() ? displayDate(d) : d.toString(arg);
    }
    if (kind == u"time") {
        const QTime t = timeOf(value);
        // Without a pattern a time prints as every screen shows it.
        return t.isValid() ? (arg.isEmpty() ? displayTime(t) : t.toString(arg)) : plainText(value);
    }
    return plainText(value);
}

QVariant ExprContext::value(const QString &rawName, bool *found, bool *totalPages) const
{
    *found = true;
    *totalPages = false;
    QString name = rawName.trimmed();
    // The trailing "#" is ignored for the system names only; variables and fields are looked up by
    // the name as written.
    const QString bare = name.endsWith(u'#') ? name.chopped(1) : name;
    const QString key = bare.toLower();
    // Variables come first, so one called "date" hides the system name.
    if (variables) {
        const auto it = variables->constFind(name.toLower());
        if (it != variables->constEnd())
            return *it;
    }
    if (key == u"page")
        return page;
    if (key == u"totalpages") {
        *totalPages = true;
        // The value is empty although the name was found, so the caller must test *totalPages
        // before using it.
        return {};
    }
    if (key == u"date")
        return date;
    if (key == u"time")
        return time;
    if (key == u"line")
        return line;

    // Clears *ok for an unknown dataset or field and for a row outside the table, so the lookup
    // can go on to the next place. The dataset name must already be in lower case.
    auto fieldOf = [this](const QString &ds, const QString &field, bool *ok) -> QVariant {
        *ok = false;
        if (!tables)
            return {};
        const auto t = tables->constFind(ds);
        const auto r = currentRows.constFind(ds);
        if (t == tables->constEnd() || r == currentRows.constEnd())
            return {};
        const int f = (*t)->fieldIndex(field);
        if (f < 0 || *r < 0 || *r >= (*t)->rowCount())
            return {};
        *ok = true;
        return (*t)->value(*r, f);
    };

    bool ok = false;
    const qsizetype dot = name.indexOf(u'.');
    // When the part before the dot leads to no field, the whole name is still tried below, dot
    // included.
    if (dot > 0) {
        QString field = name.mid(dot + 1).trimmed();
        if (field.size() >= 2 && field.startsWith(u'"') && field.endsWith(u'"'))
            field = field.mid(1, field.size() - 2);
        const QVariant v = fieldOf(name.left(dot).trimmed().toLower(), field, &ok);
        if (ok)
            return v;
    }
    // The band's own dataset goes before the others, so its field wins over one of the same name
    // elsewhere.
    if (!bandDataset.isEmpty()) {
        const QVariant v = fieldOf(bandDataset, name, &ok);
        if (ok)
            return v;
    }
    for (auto it = currentRows.constBegin(); it != currentRows.constEnd(); ++it) {
        const QVariant v = fieldOf(it.key(), name, &ok);
        if (ok)
            return v;
    }
    *found = false;
    return {};
}

QString expandText(const QString &text, const QString &format, const ExprContext &ctx)
{
    if (!text.contains(u'['))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        // "[[Page]" prints as "[Page]": the pair gives one bracket and the rest is copied as plain
        // text.
        if (c == u'[' && i + 1 < text.size() && text[i + 1] == u'[') {
            out += u'[';
            i += 2;
            continue;
        }
        // A "[" that is never closed is copied like any other character.
        const qsizetype close = c == u'[' ? text.indexOf(u']', i + 1) : -1;
        if (close < 0) {
            out += c;
            ++i;
            continue;
        }
        const QString name = text.mid(i + 1, close - i - 1);
        bool found = false, total = false;
        const QVariant v = ctx.value(name, &found, &total);
        if (total)
            out += kTotalPagesMark;
        else if (!found) {
            if (ctx.logMissing)
                ctx.logMissing(name);
        } else
            out += formatValue(v, format);
        // Scanning resumes after the bracket in the source text, so brackets inside an inserted
        // value are not expanded.
        i = close + 1;
    }
    return out;
}
