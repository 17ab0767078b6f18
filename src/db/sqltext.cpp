// Text-level SQL helpers (see sqltext.h).
#include "db/sqltext.h"

namespace {

// Index just past the quoted run that starts at i (s[i] is the opening quote). A doubled
// closing quote stands for itself. An unclosed run ends at the end of the text.
qsizetype skipQuoted(const QString &s, qsizetype i, QChar close)
{
    const qsizetype n = s.size();
    ++i;
    while (i < n) {
        if (s[i] == close) {
            if (close != u']' && i + 1 < n && s[i + 1] == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return n;
}

QChar closingOf(QChar open)
{
    if (open == u'\'')
        return u'\'';
    if (open == u'"')
        return u'"';
    if (open == u'[')
        return u']';
    return QChar();
}

} // namespace

QStringList splitSqlScript(const QString &script)
{
    QStringList pieces;
    const qsizetype n = script.size();
    qsizetype start = 0;
    qsizetype i = 0;
    auto flush = [&](qsizetype end) {
        const QString piece = script.mid(start, end - start).trimmed();
        if (!piece.isEmpty())
            pieces << piece;
    };
    while (i < n) {
        const QChar c = script[i];
        const QChar close = closingOf(c);
        if (!close.isNull()) {
            i = skipQuoted(script, i, close);
            continue;
        }
        if (c == u';') {
            flush(i);
            start = i + 1;
        }
        ++i;
    }
    flush(n);
    return pieces;
}

QString StripSQLComments(const QString &script)
{
    QString out;
    out.reserve(script.size());
    const qsizetype n = script.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = script[i];
        if (c == u'\'' || c == u'"') {
            const qsizetype end = skipQuoted(script, i, c);
            out += QStringView(script).mid(i, end - i);
            i = end;
            continue;
        }
        if (c == u'/' && i + 1 < n && script[i + 1] == u'*') {
            const qsizetype end = script.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0) { // never closed: keep the rest as it stands
                out += QStringView(script).mid(i);
                break;
            }
            i = end + 2;
            continue;
        }
        if (c == u'/' && i + 1 < n && script[i + 1] == u'/') {
            while (i < n && script[i] != u'\n' && script[i] != u'\r')
                ++i;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

QString sqlQuote(const QString &text)
{
    QString q = text;
    q.replace(u'\'', QLatin1String("''"));
    return u'\'' + q + u'\'';
}

QString bracketsToPgIdentifiers(const QString &sql)
{
    if (!sql.contains(u'['))
        return sql;
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            const qsizetype end = skipQuoted(sql, i, c);
            out += QStringView(sql).mid(i, end - i);
            i = end;
            continue;
        }
        if (c == u'[') {
            const qsizetype end = sql.indexOf(u']', i + 1);
            if (end < 0) {
                out += QStringView(sql).mid(i);
                break;
            }
            QString name = sql.mid(i + 1, end - i - 1);
            // Unquoted names fold only ASCII letters on PostgreSQL; do the same.
            for (QChar &ch : name)
                if (ch.unicode() < 128)
                    ch = ch.toLower();
            name.replace(u'"', QLatin1String("\"\""));
            out += u'"' + name + u'"';
            i = end + 1;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

bool isPlainIdentifier(const QString &name)
{
    if (name.isEmpty() || name.size() > 63 || name[0].isDigit())
        return false;
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == u'_'))
            return false;
    return true;
}
