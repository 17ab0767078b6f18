// The key lists of a search's condition read first on PostgreSQL.
#include "server/frame/searchkeylists.h"

#include <QRegularExpression>

namespace {

// The index after the parenthesis that closes the one at open, outside quoted literals; -1 if
// none does.
qsizetype closingParenthesis(const QString &text, qsizetype open)
{
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\'')
            quoted = !quoted; // a doubled quote closes and opens again
        else if (quoted)
            continue;
        else if (c == u'(')
            ++depth;
        else if (c == u')' && --depth == 0)
            return i + 1;
    }
    return -1;
}

} // namespace

QString searchKeyListsFirst(DbEngine engine, const QString &where, const QString &keyColumn)
{
    if (engine != DbEngine::PostgreSQL)
        return where;
    // "Doc_Store.Doc_id", "[Doc_Store].[Doc_id]", any case, then "in (select".
    const qsizetype dot = keyColumn.indexOf(u'.');
    const QString table = QRegularExpression::escape(keyColumn.left(dot));
    const QString column = QRegularExpression::escape(keyColumn.mid(dot + 1));
    const QRegularExpression listed(QStringLiteral("\\[?%1\\]?\\s*\\.\\s*\\[?%2\\]?\\s+(in)\\s*(\\()\\s*select\\b").arg(table, column),
                                    QRegularExpression::CaseInsensitiveOption);
    QString out = where;
    bool quoted = false;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i] == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted || (i > 0 && (out[i - 1].isLetterOrNumber() || out[i - 1] == u'_')))
            continue;
        const QRegularExpressionMatch m = listed.match(out, i, QRegularExpression::NormalMatch,
                                                       QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch())
            continue;
        const qsizetype in = m.capturedStart(1), open = m.capturedStart(2);
        const qsizetype close = closingParenthesis(out, open);
        if (close < 0)
            return where; // not a condition that runs: left to the engine's message
        // "in (" → "= ANY (ARRAY(" and the closing ")" → "))".
        out.insert(close, u')');
        out.replace(in, open + 1 - in, QStringLiteral("= ANY (ARRAY("));
        i = in;
    }
    return out;
}
