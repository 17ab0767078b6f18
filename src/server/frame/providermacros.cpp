// Macro filling of provider SQL texts.
#include "server/frame/providermacros.h"

#include <QRegularExpression>

// Prepares the SQL texts of providers by raising them, filling their numbered macros and splitting
// a client's condition. Filling raises the text first and then puts the split values in, one macro
// at a time. The condition splitter stands apart from the macros: it scans once, character by
// character, and refuses what it cannot follow.
QString upperAsciiLetters(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}

QStringList SplitProviderValues(const QString &values)
{
    QStringList parts;
    QString part;
    bool quoted = false;
    for (QChar c : values) {
        // The quotes stay in the value, and a doubled quote toggles twice: 'it''s;x';5 gives two
        // values, 'it''s;x' and 5.
        if (c == u'\'')
            quoted = !quoted;
        if (c == u';' && !quoted) {
            parts << part;
            part.clear();
        } else {
            part += c;
        }
    }
    // Appended even when empty, so an empty input gives one empty value and "a;" gives "a" and "".
    parts << part;
    return parts;
}

QString fillProviderMacros(const QString &originalSql, const QString &values)
{
    QString sql = upperAsciiLetters(originalSql);
    if (values.isEmpty())
        return sql;
    QStringList parts = SplitProviderValues(values);
    // "a;;" becomes "a" and "", so :P2 is filled with nothing; a lone ";" still leaves one empty
    // value for :P1.
    if (parts.size() > 1 && parts.last().isEmpty()) // a closing ";" names no further value
        parts.removeLast();
    for (int n = 1; n <= parts.size(); ++n) {
        const QString macro = QStringLiteral(":P") + QString::number(n);
        const qsizetype at = sql.indexOf(macro);
        if (at >= 0)
            sql.replace(at, macro.size(), parts.at(n - 1));
    }
    return sql;
}

bool hasProviderMacro(const QString &sql)
{
    return upperAsciiLetters(sql).contains(QLatin1String(":P"));
}

// The two outputs are written only on success; after a refusal they hold what the caller had in
// them.
bool SplitProviderCondition(const QString &text, QString *condition, QString *orderBy)
{
    static const QRegularExpression orderByAt(QStringLiteral("^ORDER\\s+BY\\b"), QRegularExpression::CaseInsensitiveOption);
    const auto identifierChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    // May never drop below zero: "a) OR (b" balances in total, yet its first ")" is refused.
    int depth = 0;
    QChar close;          // the character that ends the quoted text we are in
    bool escapes = false; // an E'...' string, where PostgreSQL reads backslash escapes
    // Set only at depth 0, so the ORDER BY of a subquery or an OVER (...) stays in the condition.
    qsizetype orderAt = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!close.isNull()) {
            // A backslash would end the string where one engine sees it and not the other.
            if (escapes && c == u'\\')
                return false;
            if (c == close)
                close = QChar();
            continue;
        }
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (c == u'\'' || c == u'"' || c == u'`') {
            close = c;
            // The E must stand alone: in nameE'x' it ends an identifier.
            escapes = c == u'\'' && i > 0 && (text.at(i - 1) == u'E' || text.at(i - 1) == u'e')
                && (i == 1 || !identifierChar(text.at(i - 2)));
        } else if (c == u'[') {
            close = u']';
            escapes = false;
        } else if (c == u'(')
            ++depth;
        else if (c == u')' && --depth < 0)
            return false;
        else if (c == u';' || c == u'$' || (c == u'-' && next == u'-') || (c == u'/' && next == u'*'))
            return false; // a statement's end, a comment, PostgreSQL's dollar quoting
        else if (depth == 0 && (c == u'O' || c == u'o') && (i == 0 || !identifierChar(text.at(i - 1)))
                 && orderByAt.match(QStringView(text).mid(i)).hasMatch())
            orderAt = i;
    }
    if (depth != 0 || !close.isNull())
        return false;
    *condition = (orderAt < 0 ? text : text.left(orderAt)).trimmed();
    *orderBy = orderAt < 0 ? QString() : text.mid(orderAt).trimmed();
    return true;
}
