// The engines' differences in the list planners' statements.
#include "db/listplansql.h"

#include "db/enginesql.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

namespace {

// The index after the parenthesis that closes the one at open, outside quoted literals; -1 if
// none does.
qsizetype closingParenthesis(const QString &text, qsizetype open)
{
    // open must be the index of the "(" itself, which brings depth to 1. For "(a (b) ')')" the
    // quoted parenthesis is passed over and the result is 11, just after the last character.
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

bool ListPlanSql::keepsJoinOrder() const
{
    return m_engine != DbEngine::PostgreSQL;
}

bool ListPlanSql::joinsLaterally() const
{
    return m_engine == DbEngine::PostgreSQL;
}

bool ListPlanSql::fencesSubqueries() const
{
    return m_engine == DbEngine::PostgreSQL;
}

bool ListPlanSql::prefersPerRowLookups() const
{
    return EngineSql::prefersPerRowLookups(m_engine);
}

QString ListPlanSql::fencedSubquery(const QString &body) const
{
    // The text is appended unseen, so body must end where an OFFSET clause may stand and have none
    // of its own.
    return fencesSubqueries() ? body + QStringLiteral(" OFFSET 0") : body;
}

QString ListPlanSql::existsPerRow(const QString &tests) const
{
    if (!fencesSubqueries())
        return tests;
    // Each match ends just after an opening parenthesis, and the search goes on from there, so an
    // EXISTS nested in another is found as well.
    static const QRegularExpression exists(QStringLiteral("\\bEXISTS\\s*\\("), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression offset(QStringLiteral("\\bOFFSET\\s+0\\s*$"), QRegularExpression::CaseInsensitiveOption);
    QList<qsizetype> closing;
    for (auto it = exists.globalMatch(tests); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The match has already taken the opening parenthesis, so counting starts at 1.
        int depth = 1;
        bool quoted = false;
        qsizetype i = m.capturedEnd();
        for (; i < tests.size() && depth > 0; ++i) {
            const QChar c = tests[i];
            if (c == u'\'')
                quoted = !quoted;
            else if (!quoted && c == u'(')
                ++depth;
            else if (!quoted && c == u')')
                --depth;
        }
        // i is now one past the closing parenthesis. A subquery that already ends in OFFSET 0 is
        // left alone, as a second OFFSET would be a syntax error, and so is one that never closes.
        if (depth == 0 && !tests.left(i - 1).contains(offset))
            closing.append(i - 1);
    }
    QString out = tests;
    // Inserted from the back, so the places still to come stay valid. In "EXISTS (a EXISTS (b))"
    // the outer subquery closes at 20 and the inner at 19; inserting at 19 first would push the
    // outer one nine characters on.
    std::sort(closing.begin(), closing.end(), std::greater<>());
    for (const qsizetype at : closing)
        out.insert(at, QStringLiteral(" OFFSET 0"));
    return out;
}

QString ListPlanSql::indexedBy(const QString &index) const
{
    return m_engine == DbEngine::SQLite ? QStringLiteral(" INDEXED BY ") + index : QString();
}

QString ListPlanSql::sortedOnceRead(const QString &column) const
{
    return m_engine == DbEngine::SQLite ? u'+' + column : column;
}

QString ListPlanSql::lookedUpInOrder(const QString &subquery) const
{
    return m_engine == DbEngine::SQLite ? subquery + QStringLiteral(" COLLATE TARVANE") : subquery;
}

QString ListPlanSql::inListFirst(const QString &expr, const QString &subquery) const
{
    return m_engine == DbEngine::PostgreSQL ? QStringLiteral("%1 = ANY (ARRAY(%2))").arg(expr, subquery)
                                            : QStringLiteral("%1 IN (%2)").arg(expr, subquery);
}

// keyColumn must have the form Table.Column. NOT IN is left as it stands, because the pattern
// wants "in" straight after the column.
QString ListPlanSql::keyListsFirst(const QString &where, const QString &keyColumn) const
{
    if (m_engine != DbEngine::PostgreSQL)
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
        // A match may start only where a name starts, so the end of a longer name, such as
        // Old_Doc_Store for Doc_Store, is not taken for the key's table.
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
        // The closing side was inserted first because it lies further back and leaves in and open
        // valid. With the key D.Id, "D.Id in (select 1)" becomes "D.Id = ANY (ARRAY(select 1))".
        out.replace(in, open + 1 - in, QStringLiteral("= ANY (ARRAY("));
        // The scan goes on inside the new text, so a key list nested in this subquery is rewritten
        // too. The part skipped holds no quote, so quoted stays right.
        i = in;
    }
    return out;
}

QString ListPlanSql::keysListed(const QString &expr, const QStringList &literals) const
{
    const QString list = literals.join(u',');
    // The literals 3 and -7 give "= ANY ('{3,-7}')". A quoted literal such as 'a' fails the
    // pattern and takes the IN form, since its quotes would end the array constant early.
    static const QRegularExpression numbers(QStringLiteral("^-?[0-9]+(,-?[0-9]+)*$"));
    if (m_engine == DbEngine::PostgreSQL && numbers.match(list).hasMatch())
        return QStringLiteral("%1 = ANY ('{%2}')").arg(expr, list);
    return QStringLiteral("%1 IN (%2)").arg(expr, list);
}

QString ListPlanSql::nullsOrder(bool descending) const
{
    return EngineSql::nullsOrder(descending, m_engine);
}
