// Text-level SQL helpers (see sqltext.h).
#include "db/sqltext.h"

#include "db/archiveschema.h"

namespace {

// Index just past the quoted run that starts at i (s[i] is the opening quote). A doubled
// closing quote stands for itself. An unclosed run ends at the end of the text.
qsizetype skipQuoted(const QString &s, qsizetype i, QChar close)
{
    const qsizetype n = s.size();
    // Steps over the opening quote first, or it would be taken for the closing one of an empty
    // run.
    ++i;
    while (i < n) {
        if (s[i] == close) {
            // Brackets have no doubled form here, so [a]] ends at its first closing bracket. In
            // 'it''s' the quotes at 3 and 4 count as one character, the scan goes on at 5, and the
            // quote at 6 gives the answer 7.
            if (close != u']' && i + 1 < n && s[i + 1] == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    // The same value comes back for a run that closes on the last character, so a caller that must
    // tell the two apart looks at the text itself.
    return n;
}

// Copies sql, its quoted runs as they stand. At any other index i, rewrite may append its own
// text for a run that starts there and answer the index just past that run; answering i has the
// character copied as it is.
template <typename Rewrite>
QString rewriteOutsideQuotes(const QString &sql, Rewrite &&rewrite)
{
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        // Bracketed names are not skipped here: they reach rewrite, which is how the PostgreSQL
        // rewriters get to translate them.
        if (c == u'\'' || c == u'"') {
            const qsizetype end = skipQuoted(sql, i, c);
            out += QStringView(sql).mid(i, end - i);
            i = end;
            continue;
        }
        // An answer equal to i means "not mine", so a rewrite that drops a run without appending
        // anything must still answer an index past it.
        const qsizetype next = rewrite(out, i);
        if (next != i) {
            i = next;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// Gives a null QChar for a character that opens no quoted run; callers test for that before they
// call skipQuoted.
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

// Cuts at the semicolons that stand outside quoted runs and bracketed names. The pieces come
// without their semicolon and trimmed, and empty ones are dropped: "a; ;b" gives "a" and "b".
QStringList splitSqlScript(const QString &script)
{
    QStringList pieces;
    const qsizetype n = script.size();
    qsizetype start = 0;
    qsizetype i = 0;
    // Reads start by reference, so start may move past the semicolon only after the piece before
    // it has been flushed.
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
    // The last statement needs no semicolon; what follows the last one found is a piece too,
    // unless it is blank.
    flush(n);
    return pieces;
}

QString StripSQLComments(const QString &script)
{
    return rewriteOutsideQuotes(script, [&script](QString &out, qsizetype i) -> qsizetype {
        const qsizetype n = script.size();
        if (script[i] == u'/' && i + 1 < n && script[i + 1] == u'*') {
            const qsizetype end = script.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0) { // never closed: keep the rest as it stands
                out += QStringView(script).mid(i);
                return n;
            }
            return end + 2;
        }
        if (script[i] == u'/' && i + 1 < n && script[i + 1] == u'/') {
            // Stops on the line break without consuming it, so the lines before and after the
            // comment stay apart.
            while (i < n && script[i] != u'\n' && script[i] != u'\r')
                ++i;
            return i;
        }
        return i;
    });
}

// A bracketed name as PostgreSQL must read it: quoted, and folded as an unquoted name folds
// there (only ASCII letters) unless its case is kept.
static QString quotedPgName(QString name, bool keepCase)
{
    // Works on its own copy of the name. Letters beyond ASCII keep their case: ÄB becomes Äb.
    if (!keepCase)
        for (QChar &ch : name)
            if (ch.unicode() < 128)
                ch = ch.toLower();
    // A quote inside the name is doubled before the outer quotes are added: a"b becomes "a""b".
    name.replace(u'"', QLatin1String("\"\""));
    return u'"' + name + u'"';
}

// Turns [Order Date] into "order date". Names are always folded here; pgIdentifiers is the variant
// that can keep their case.
QString bracketsToPgIdentifiers(const QString &sql)
{
    if (!sql.contains(u'['))
        return sql;
    return rewriteOutsideQuotes(sql, [&sql](QString &out, qsizetype i) -> qsizetype {
        if (sql[i] != u'[')
            return i;
        const qsizetype end = sql.indexOf(u']', i + 1);
        // Without a closing bracket the rest is copied as it stands, and answering the full length
        // ends the scan.
        if (end < 0) {
            out += QStringView(sql).mid(i);
            return sql.size();
        }
        out += quotedPgName(sql.mid(i + 1, end - i - 1), false);
        return end + 1;
    });
}

// Extends the bracket translation to plain words: a name found in keepCase with exactly this
// spelling is quoted, so the server does not fold it, and other plain words are copied unchanged.
// With keepCase holding OrderId, both [OrderId] and OrderId become "OrderId", while orderid stays
// bare. If unknown is given, names with capitals that keepCase lacks are added to it; it is not
// cleared first.
QString pgIdentifiers(const QString &sql, const QSet<QString> &keepCase, const QSet<QString> &known, QSet<QString> *unknown)
{
    // With no case to keep and nothing to collect, plain words would come out unchanged, so the
    // bracket pass alone gives the same result.
    if (keepCase.isEmpty() && !unknown)
        return bracketsToPgIdentifiers(sql);
    Q_UNUSED(known);
    // A name with capitals that the catalogue read does not keep (names the archive declares
    // always fold).
    const auto note = [&](const QString &name) {
        if (unknown && name != name.toLower() && !keepCase.contains(name) && !isArchiveName(name))
            unknown->insert(name);
    };
    // The word before index i ("INTO" makes "T (" a table, not a function call).
    const auto wordBefore = [&sql](qsizetype i) {
        // Works backwards over spaces, then over the word itself; at the start of the text the
        // answer is an empty string.
        qsizetype e = i;
        while (e > 0 && sql[e - 1].isSpace())
            --e;
        qsizetype b = e;
        while (b > 0 && (sql[b - 1].isLetterOrNumber() || sql[b - 1] == u'_'))
            --b;
        return sql.mid(b, e - b);
    };
    // Held in capitals because the lookup below uses word.toUpper(). A word listed here is never
    // quoted or noted when written plainly, even if keepCase has it; in brackets it is treated as
    // a name.
    static const QSet<QString> keywords = {
        QStringLiteral("SELECT"), QStringLiteral("FROM"), QStringLiteral("WHERE"), QStringLiteral("AND"), QStringLiteral("OR"),
        QStringLiteral("NOT"), QStringLiteral("NULL"), QStringLiteral("IS"), QStringLiteral("IN"), QStringLiteral("LIKE"),
        QStringLiteral("AS"), QStringLiteral("ON"), QStringLiteral("JOIN"), QStringLiteral("ORDER"), QStringLiteral("BY"),
        QStringLiteral("GROUP"), QStringLiteral("HAVING"), QStringLiteral("DISTINCT"), QStringLiteral("INSERT"),
        QStringLiteral("INTO"), QStringLiteral("VALUES"), QStringLiteral("UPDATE"), QStringLiteral("SET"),
        QStringLiteral("DELETE"), QStringLiteral("CASE"), QStringLiteral("WHEN"), QStringLiteral("THEN"), QStringLiteral("ELSE"),
        QStringLiteral("END"), QStringLiteral("BETWEEN"), QStringLiteral("EXISTS"), QStringLiteral("UNION"), QStringLiteral("ALL"),
        QStringLiteral("LIMIT"), QStringLiteral("OFFSET"), QStringLiteral("ASC"), QStringLiteral("DESC"), QStringLiteral("LEFT"),
        QStringLiteral("RIGHT"), QStringLiteral("INNER"), QStringLiteral("OUTER"), QStringLiteral("TRUE"), QStringLiteral("FALSE"),
        QStringLiteral("DATE"), QStringLiteral("TIME"), QStringLiteral("INTEGER"), QStringLiteral("TEXT"), QStringLiteral("NUMERIC")};
    const qsizetype n = sql.size();
    auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    return rewriteOutsideQuotes(sql, [&](QString &out, qsizetype i) -> qsizetype {
        const QChar c = sql[i];
        if (c == u'[') {
            const qsizetype end = sql.indexOf(u']', i + 1);
            if (end < 0) {
                out += QStringView(sql).mid(i);
                return n;
            }
            // The lookup uses the spelling between the brackets, before any folding or doubling of
            // quotes.
            const QString name = sql.mid(i + 1, end - i - 1);
            note(name);
            out += quotedPgName(name, keepCase.contains(name));
            return end + 1;
        }
        // A plain word: only where one starts (not inside a number or another word).
        if (!(c.isLetter() || c == u'_') || (i > 0 && (isWordChar(sql[i - 1]) || sql[i - 1] == u'$')))
            return i;
        // Takes the whole word, so the scan does not resume in its middle. In 1e5 the digit is
        // copied alone, and the e is then refused as a start because a word character precedes it.
        qsizetype end = i;
        while (end < n && isWordChar(sql[end]))
            ++end;
        const QString word = sql.mid(i, end - i);
        // Looks past spaces for a parenthesis, so "lower (x)" counts as a function call just as
        // "lower(x)" does.
        qsizetype after = end;
        while (after < n && sql[after].isSpace())
            ++after;
        if (keywords.contains(word.toUpper())
            || (after < n && sql[after] == u'(' && wordBefore(i).compare(QLatin1String("INTO"), Qt::CaseInsensitive) != 0)) {
            out += word;
            return end;
        }
        note(word);
        if (!keepCase.contains(word)) {
            out += word;
            return end;
        }
        // No doubling is needed as in quotedPgName: the word holds only letters, digits and
        // underscores.
        out += u'"' + word + u'"';
        return end;
    });
}

// Accepts 1 to 63 letters, digits or underscores, not starting with a digit. Letters of any script
// pass; validPgName narrows that to ASCII.
bool isPlainIdentifier(const QString &name)
{
    if (name.isEmpty() || name.size() > 63 || name[0].isDigit())
        return false;
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == u'_'))
            return false;
    return true;
}

// Größe passes the first test and fails the second. For what remains, the length in characters is
// also the length in UTF-8 bytes. Capitals are allowed.
bool validPgName(const QString &name)
{
    if (!isPlainIdentifier(name))
        return false;
    for (QChar ch : name)
        if (ch.unicode() > 127)
            return false;
    return true;
}

namespace {

struct Token
{
    // Numbers are Word tokens too, so code looking for a name also checks the first character for
    // a digit. Quoted covers "a" and [a]; Other is a single character.
    enum Kind { Word, Quoted, Literal, Space, Other } kind;
    qsizetype start;
    qsizetype end;
};

// Loses nothing: each token starts where the one before it ended, spaces included, so the
// rewriters can copy the original text by token positions.
QList<Token> tokenize(const QString &s)
{
    QList<Token> tokens;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        const qsizetype start = i;
        if (c == u'\'') {
            i = skipQuoted(s, i, u'\'');
            tokens.append({Token::Literal, start, i});
        } else if (c == u'"' || c == u'[') {
            i = skipQuoted(s, i, closingOf(c));
            tokens.append({Token::Quoted, start, i});
        } else if (c.isLetterOrNumber() || c == u'_') {
            while (i < n && (s[i].isLetterOrNumber() || s[i] == u'_'))
                ++i;
            tokens.append({Token::Word, start, i});
        } else if (c.isSpace()) {
            while (i < n && s[i].isSpace())
                ++i;
            tokens.append({Token::Space, start, i});
        } else {
            // start was saved before the increment, so the token spans exactly one character.
            tokens.append({Token::Other, start, ++i});
        }
    }
    return tokens;
}

// A statement's tokens with the steps the rewriters below take over them.
struct TokenWalk
{
    // A reference, and the views from text() point into it, so the string must outlive the walk.
    // It is declared before t because t is built from it.
    const QString &sql;
    const QList<Token> t = tokenize(sql);

    QStringView text(const Token &k) const { return QStringView(sql).mid(k.start, k.end - k.start); }
    QStringView text(qsizetype i) const { return text(t[i]); }
    // An index outside the list answers false, so callers may pass what nextSolid and prevSolid
    // return at either end. A quoted "in" is a name and never matches.
    bool isWord(qsizetype i, const char *word) const
    {
        return i >= 0 && i < t.size() && t[i].kind == Token::Word && text(i).compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    // Answers t.size() when only spaces follow; prevSolid answers -1 at the other end.
    qsizetype nextSolid(qsizetype i) const
    {
        ++i;
        while (i < t.size() && t[i].kind == Token::Space)
            ++i;
        return i;
    }
    qsizetype prevSolid(qsizetype i) const
    {
        --i;
        while (i >= 0 && t[i].kind == Token::Space)
            --i;
        return i;
    }
};

} // namespace

// Keeps each LIKE and adds comparisons that an index of the named collation can serve. The LIKE
// still decides which rows match; the added terms are joined by AND and can only narrow the
// search.
QString addSqlitePrefixRanges(const QString &sql)
{
    if (!sql.contains(QLatin1String("like"), Qt::CaseInsensitive))
        return sql;
    const TokenWalk w{sql};
    const QList<Token> &t = w.t;
    auto nextSolid = [&](qsizetype i) { return w.nextSolid(i); };
    auto prevSolid = [&](qsizetype i) { return w.prevSolid(i); };
    QString out;
    // Everything before this index of sql is already in out, rewritten or copied; zero at the end
    // means that nothing was rewritten.
    qsizetype copied = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (!w.isWord(i, "like"))
            continue;
        const qsizetype lit = nextSolid(i);
        if (lit >= t.size() || t[lit].kind != Token::Literal)
            continue;
        // An ESCAPE clause changes what % and _ mean in the pattern, so such a LIKE is left alone.
        const qsizetype after = nextSolid(lit);
        if (after < t.size() && t[after].kind == Token::Word
            && w.text(t[after]).compare(QLatin1String("escape"), Qt::CaseInsensitive) == 0)
            continue;
        // The operand: a column name, optionally qualified (a.b).
        qsizetype first = prevSolid(i);
        if (first < 0 || (t[first].kind != Token::Word && t[first].kind != Token::Quoted) || w.text(t[first])[0].isDigit())
            continue;
        // In "x NOT LIKE 'a%'" the token before LIKE is NOT, which would otherwise be taken for
        // the column.
        if (w.text(t[first]).compare(QLatin1String("not"), Qt::CaseInsensitive) == 0)
            continue;
        if (first >= 2 && t[first - 1].kind == Token::Other && w.text(t[first - 1]) == u"."
            && (t[first - 2].kind == Token::Word || t[first - 2].kind == Token::Quoted))
            first -= 2;
        // The view includes both quotes; the length and the last character are checked before they
        // are cut off.
        const QStringView litText = w.text(t[lit]);
        if (litText.size() < 2 || !litText.endsWith(u'\''))
            continue;
        // Doubled quotes are undone so that the prefix is the real text; sqlQuote is given that
        // text again below.
        const QString pattern = litText.mid(1, litText.size() - 2).toString().replace(QLatin1String("''"), QLatin1String("'"));
        const bool exact = !pattern.isEmpty() && !pattern.contains(u'%') && !pattern.contains(u'_');
        // A pattern of % alone has no prefix to compare with and is skipped.
        if (!exact && (pattern.size() < 2 || !pattern.endsWith(u'%')))
            continue;
        const QString prefix = exact ? pattern : pattern.chopped(1);
        // A wildcard further in, as in 'a%b%' or 'a_c%', leaves no fixed prefix up to the last %.
        if (prefix.contains(u'%') || prefix.contains(u'_'))
            continue;
        const QString operand = sql.mid(t[first].start, t[i].start - t[first].start).trimmed();
        out += QStringView(sql).mid(copied, t[first].start - copied);
        // name LIKE 'ab%' gets the bounds >= 'ab' and < 'ab' followed by U+FFFF; name LIKE 'ab'
        // gets = 'ab'. The parentheses keep the terms together beside an OR or after a NOT.
        if (exact) // no wildcard: LIKE is folded equality, which the column's index serves
            out += QStringLiteral("(%1 LIKE %2 AND %1 COLLATE TARVANE = %2)").arg(operand, litText.toString());
        else
            out += QStringLiteral("(%1 LIKE %2 AND %1 COLLATE TARVANE >= %3 AND %1 COLLATE TARVANE < %4)")
                       .arg(operand, litText.toString(), sqlQuote(prefix), sqlQuote(prefix + QChar(0xFFFF)));
        copied = t[lit].end;
        i = lit;
    }
    if (copied == 0)
        return sql;
    out += QStringView(sql).mid(copied);
    return out;
}

// Rewrites x IN ('a', 'b') as (x = 'a' OR x = 'b'). Only a plain column against two or more text
// literals qualifies; any other IN stays as written.
QString pgInListsAsEqualities(const QString &sql)
{
    if (!sql.contains(QLatin1String(" in"), Qt::CaseInsensitive))
        return sql;
    const TokenWalk w{sql};
    const QList<Token> &t = w.t;
    auto is = [&](qsizetype i, const char *word) { return w.isWord(i, word); };
    auto isChar = [&](qsizetype i, char16_t c) { return i >= 0 && i < t.size() && t[i].kind == Token::Other && w.text(t[i]) == QChar(c); };
    auto nextSolid = [&](qsizetype i) { return w.nextSolid(i); };
    auto prevSolid = [&](qsizetype i) { return w.prevSolid(i); };
    // Checks the lower bound only, which covers the -1 from prevSolid; the index must be below
    // t.size().
    auto name = [&](qsizetype i) {
        return i >= 0 && (t[i].kind == Token::Quoted || (t[i].kind == Token::Word && !w.text(t[i])[0].isDigit()));
    };
    QString out;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (!is(i, "in"))
            continue;
        // The operand: a column, perhaps qualified, standing alone in a condition.
        qsizetype first = prevSolid(i);
        if (!name(first) || is(first, "not"))
            continue;
        // Steps back two tokens for each qualifier, so for s.t.x it ends on s.
        while (first >= 2 && isChar(first - 1, u'.') && name(first - 2))
            first -= 2;
        // Whatever precedes the column must begin a condition. In "a || b IN (...)" the operand is
        // the whole expression, and taking b alone would change the meaning.
        const qsizetype before = prevSolid(first);
        if (!(before < 0 || isChar(before, u'(') || is(before, "where") || is(before, "and") || is(before, "or")
              || is(before, "on") || is(before, "not")))
            continue;
        // The list: two or more text literals.
        qsizetype at = nextSolid(i);
        if (!isChar(at, u'('))
            continue;
        QStringList literals;
        // Alternates between literal and comma. A number, parameter or subquery ends the loop on a
        // token that is not the closing parenthesis, and the check after the loop then rejects the
        // list.
        for (at = nextSolid(at); at < t.size() && t[at].kind == Token::Literal; at = nextSolid(at)) {
            literals << w.text(t[at]).toString();
            at = nextSolid(at);
            if (!isChar(at, u','))
                break;
        }
        if (!isChar(at, u')') || literals.size() < 2)
            continue;
        // The list must also end its condition: an operator behind it would bind to the last
        // equality instead of the IN.
        const qsizetype after = nextSolid(at);
        if (!(after >= t.size() || isChar(after, u')') || is(after, "and") || is(after, "or") || is(after, "order")
              || is(after, "group") || is(after, "limit") || is(after, "union")))
            continue;
        const QString operand = sql.mid(t[first].start, t[i].start - t[first].start).trimmed();
        QStringList terms;
        // Literals go in with their own quotes, unchanged. The two-argument arg() fills both
        // places in one pass, so a %1 inside a value is not replaced.
        for (const QString &literal : std::as_const(literals))
            terms << QStringLiteral("%1 = %2").arg(operand, literal);
        out += QStringView(sql).mid(copied, t[first].start - copied);
        // OR binds weaker than AND, so without the parentheses "n = 1 AND x IN ('a', 'b')" would
        // also match rows where only x = 'b' holds.
        out += u'(' + terms.join(QStringLiteral(" OR ")) + u')';
        copied = t[at].end;
        // Resumes behind the closing parenthesis; t[at] is already covered by copied.
        i = at;
    }
    if (copied == 0)
        return sql;
    out += QStringView(sql).mid(copied);
    return out;
}

namespace {

bool isPgIdentStart(QChar c) { return c.isLetter() || c == u'_'; }
// The dollar sign may continue a name but not start one, so a$b$ is one word and opens no
// dollar-quoted literal.
bool isPgIdentPart(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

} // namespace

// Answers an empty string when the statement is accepted, otherwise the reason to show. One pass
// skips spaces, comments and literals, checks each name against the forbidden list and remembers
// the first token, which is judged only at the end; an unclosed literal or a forbidden name is
// therefore reported first. Text without a token is accepted.
QString pgClientStatementRefusal(const QString &sql)
{
    // Functions that change the role or run SQL given to them as text (which could in turn
    // change the role before a later part of the same statement runs).
    static const QStringList forbidden = {
        QStringLiteral("set_config"),   QStringLiteral("query_to_xml"),
        QStringLiteral("query_to_xmlschema"), QStringLiteral("query_to_xml_and_xmlschema"),
        QStringLiteral("ts_stat"),      QStringLiteral("ts_rewrite"),
        QStringLiteral("dblink"),       QStringLiteral("dblink_exec"),
    };
    // In lower case, because unquoted words are lowered before they are compared.
    static const QStringList starts = {QStringLiteral("select"), QStringLiteral("insert"), QStringLiteral("update"),
                                       QStringLiteral("delete"), QStringLiteral("with"),   QStringLiteral("values"),
                                       QStringLiteral("table")};
    const qsizetype n = sql.size();
    qsizetype i = 0;
    QString first;
    bool seenToken = false, ended = false;
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') { // comments nest on PostgreSQL
            int depth = 0;
            while (i < n) {
                if (sql[i] == u'/' && i + 1 < n && sql[i + 1] == u'*') {
                    ++depth;
                    i += 2;
                } else if (sql[i] == u'*' && i + 1 < n && sql[i + 1] == u'/') {
                    i += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++i;
                }
            }
            if (depth > 0)
                return QStringLiteral("The statement has an unclosed comment.");
            continue;
        }
        if (c == u';') {
            // Spaces, comments and further semicolons may still follow; any other token is refused
            // as a second statement.
            ended = true;
            ++i;
            continue;
        }
        if (ended)
            return QStringLiteral("A client statement must be a single statement.");
        QString word;
        if (c == u'\'') {
            // E'…' takes backslash escapes; the prefix was read as a word just before.
            qsizetype j = i + 1;
            // The E counts as a prefix only if it stands alone: in type'x' the character before it
            // belongs to the same word.
            const bool escapes = i > 0 && (sql[i - 1] == u'e' || sql[i - 1] == u'E')
                                 && (i < 2 || !isPgIdentPart(sql[i - 2]));
            while (j < n) {
                if (escapes && sql[j] == u'\\') {
                    // May step past n when the backslash is the last character, hence the test for
                    // j >= n below.
                    j += 2;
                    continue;
                }
                if (sql[j] == u'\'') {
                    if (j + 1 < n && sql[j + 1] == u'\'') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            if (j >= n)
                return QStringLiteral("The statement has an unclosed literal.");
            i = j + 1;
        } else if (c == u'$' && (i == 0 || !isPgIdentPart(sql[i - 1]))) {
            qsizetype j = i + 1;
            if (j < n && isPgIdentStart(sql[j]))
                while (j < n && isPgIdentPart(sql[j]) && sql[j] != u'$')
                    ++j;
            if (j < n && sql[j] == u'$') { // a dollar-quoted literal
                // The tag includes both dollar signs: $x$ closes at the next $x$, and $$ at the
                // next $$. Nothing between them is read as names.
                const QString tag = sql.mid(i, j - i + 1);
                const qsizetype close = sql.indexOf(tag, j + 1);
                if (close < 0)
                    return QStringLiteral("The statement has an unclosed literal.");
                i = close + tag.size();
            } else { // a parameter such as $1
                i = j;
                while (i < n && sql[i].isDigit())
                    ++i;
            }
        } else if (c == u'"') {
            // U&"…" spells a name with escapes, which could hide any of the names refused below.
            if (i >= 2 && sql[i - 1] == u'&' && (sql[i - 2] == u'u' || sql[i - 2] == u'U'))
                return QStringLiteral("A client statement cannot use names written with Unicode escapes.");
            const qsizetype end = skipQuoted(sql, i, u'"');
            // A lone quote at the end of the text comes back with end - i equal to 1, and is its
            // own last character; the length test catches it.
            if (end > n || sql[end - 1] != u'"' || end - i < 2)
                return QStringLiteral("The statement has an unclosed identifier.");
            // Case is kept, as the server keeps it for quoted names, while unquoted words below
            // are lowered as the server folds them.
            word = sql.mid(i + 1, end - i - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
            i = end;
        } else if (isPgIdentStart(c)) {
            const qsizetype start = i;
            while (i < n && isPgIdentPart(sql[i]))
                ++i;
            word = sql.mid(start, i - start).toLower();
        } else {
            ++i;
        }
        if (!seenToken) {
            seenToken = true;
            first = word.isEmpty() ? QString(c) : word;
        }
        // The name is matched wherever it stands as a word, whether or not a parenthesis follows.
        // In a qualified name the dot is a token of its own, so the last part is checked by
        // itself.
        if (!word.isEmpty() && forbidden.contains(word))
            return QStringLiteral("The function %1 is not available to client statements.").arg(word);
    }
    // An opening parenthesis is let through for queries such as "(select 1) union (select 2)";
    // "set role x" is refused with "set" as its first word.
    if (seenToken && first != u"(" && !starts.contains(first))
        return QStringLiteral("A client statement must be a query or a change of rows, not \"%1\".").arg(first);
    return QString();
}

// Puts '?' in place of each single-quoted literal and keeps the rest, numbers included: a =
// 'it''s' AND b = 5 becomes a = '?' AND b = 5. An unclosed literal is masked to the end of the
// text.
QString maskSqlLiterals(const QString &sql)
{
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'') {
            i = skipQuoted(sql, i, c);
            out += QLatin1String("'?'");
            continue;
        }
        if (c == u'"' || c == u'[') {
            // Names are copied whole, so an apostrophe inside "it's" does not start a literal.
            const qsizetype end = skipQuoted(sql, i, closingOf(c));
            out += QStringView(sql).mid(i, end - i);
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}
