// Folding rule of archive text and its installation on SQLite and PostgreSQL.
#include "db/folding.h"

#include <sqlite3.h>

#include <QVarLengthArray>

namespace {

// Asked of decomposed text, one code point at a time. foldText and pgDroppedClass both use it, so
// the SQLite functions and the PostgreSQL regular expression drop the same characters. A change
// here changes the folded values, so indexes already built on them would no longer agree with
// their rows.
bool dropped(char32_t cp)
{
    // Tatweel is a modifier letter by category, not a mark, so the category test below would keep
    // it.
    if (cp == 0x0640) // tatweel
        return true;
    // Spacing combining marks (Mark_SpacingCombining) are not listed and so stay in the text.
    const QChar::Category cat = QChar::category(cp);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing;
}

// An empty text counts as ASCII, and its pointer is not read.
bool isAscii(const unsigned char *s, int len)
{
    for (int i = 0; i < len; ++i)
        if (s[i] >= 0x80)
            return false;
    return true;
}

// Touches only the bytes A to Z ('A', 65, becomes 'a', 97), whatever the locale; the bytes of
// longer UTF-8 sequences pass unchanged.
inline unsigned char asciiLower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// LIKE over already folded sequences (code units of QString or bytes of ASCII text).
template <typename Ch>
bool likeMatch(const Ch *v, qsizetype vn, const Ch *p, qsizetype pn, Ch esc, bool hasEsc)
{
    // starP is the place of the last "%" met in the pattern (-1 before the first) and starV the
    // place in the value where the run it covers now ends. Value "abcbd" with pattern "a%bd": "%"
    // first covers nothing and "b" matches, but "d" meets "c"; the run then grows to "b" and to
    // "bc", after which "bd" matches the rest.
    qsizetype vi = 0, pi = 0, starP = -1, starV = 0;
    while (vi < vn) {
        if (pi < pn) {
            Ch pc = p[pi];
            // An escape makes the next pattern unit literal, so an escaped "%" matches only "%"; a
            // mismatch falls through to the retry below. An escape that ends the pattern has
            // nothing to protect and is compared like any other unit.
            if (hasEsc && pc == esc && pi + 1 < pn) {
                if (v[vi] == p[pi + 1]) {
                    vi++;
                    pi += 2;
                    continue;
                }
            } else if (pc == Ch('%')) {
                // The run starts empty: the pattern moves on while the value stays where it is.
                starP = pi++;
                starV = vi;
                continue;
            } else if (pc == Ch('_') || pc == v[vi]) {
                vi++;
                pi++;
                continue;
            }
        }
        // Without an earlier "%" there is no other way to match. With one, its run takes one more
        // unit and the pattern starts again just after it; going back to a "%" before that is not
        // needed, as the last one can cover whatever the earlier one would.
        if (starP < 0)
            return false;
        pi = starP + 1;
        vi = ++starV;
    }
    // The value is used up, so only "%" signs, which can match nothing, may remain. An empty value
    // thus matches "" and "%" but not "_".
    while (pi < pn && p[pi] == Ch('%'))
        pi++;
    return pi == pn;
}

// Orders two texts by their folded forms. Texts that differ only in case, dropped marks or tatweel
// compare as 0, so a unique index with this collation takes them for duplicates. Both branches
// must give one consistent order, since SQLite's indexes rely on it.
int collateFolded(void *, int an, const void *a, int bn, const void *b)
{
    const auto *as = static_cast<const unsigned char *>(a);
    const auto *bs = static_cast<const unsigned char *>(b);
    if (isAscii(as, an) && isAscii(bs, bn)) {
        const int n = qMin(an, bn);
        for (int i = 0; i < n; ++i) {
            // Same result as folding both, without building strings: "Ab" and "abc" agree for two
            // bytes, then 2 - 3 = -1 puts the shorter first.
            const int d = int(asciiLower(as[i])) - int(asciiLower(bs[i]));
            if (d)
                return d;
        }
        return an - bn;
    }
    const QString fa = foldText(QString::fromUtf8(static_cast<const char *>(a), an));
    const QString fb = foldText(QString::fromUtf8(static_cast<const char *>(b), bn));
    return fa.compare(fb);
}

void likeFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    // SQLite calls like(pattern, value[, escape]).
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The text is asked for before its byte count: the first call turns a number or a UTF-16 value
    // into UTF-8, and the second gives the length of that form.
    const auto *p = sqlite3_value_text(argv[0]);
    const int pn = sqlite3_value_bytes(argv[0]);
    const auto *v = sqlite3_value_text(argv[1]);
    const int vn = sqlite3_value_bytes(argv[1]);
    // A null QChar stands for "no escape". Its code is 0, so a call with two arguments can still
    // take the ASCII path.
    QChar esc;
    if (argc == 3) {
        // The size is in UTF-16 units, so a character outside the Basic Multilingual Plane is
        // refused too, as is a NULL escape, which reads as an empty string.
        const QString e = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[2])));
        if (e.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        esc = e[0];
    }
    if (isAscii(p, pn) && isAscii(v, vn) && esc.unicode() < 128) {
        // Fast path for plain ASCII: fold in place on the stack.
        QVarLengthArray<unsigned char, 256> fv(vn), fp(pn);
        for (int i = 0; i < vn; ++i)
            fv[i] = asciiLower(v[i]);
        for (int i = 0; i < pn; ++i)
            fp[i] = asciiLower(p[i]);
        // The pattern has been lowered, so the escape must be too: with ESCAPE 'X' the pattern
        // "aX%" is now "ax%", and the match has to look for "x".
        const unsigned char e = asciiLower(static_cast<unsigned char>(esc.unicode()));
        sqlite3_result_int(ctx, likeMatch<unsigned char>(fv.data(), vn, fp.data(), pn, e, !esc.isNull()));
        return;
    }
    const QString value = QString::fromUtf8(reinterpret_cast<const char *>(v), vn);
    const QString pattern = QString::fromUtf8(reinterpret_cast<const char *>(p), pn);
    sqlite3_result_int(ctx, foldedLike(value, pattern, esc));
}

void foldFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArray folded = foldText(QString::fromUtf8(
        reinterpret_cast<const char *>(sqlite3_value_text(argv[0])), sqlite3_value_bytes(argv[0]))).toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since folded is gone when this function
    // returns.
    sqlite3_result_text(ctx, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

// A PostgreSQL regular-expression class of every code point that foldText drops.
QString pgDroppedClass()
{
    QString cls = QStringLiteral("[");
    char32_t start = 0;
    bool inRun = false;
    auto esc = [](char32_t cp) {
        return cp <= 0xFFFF ? QStringLiteral("\\u%1").arg(uint(cp), 4, 16, QLatin1Char('0'))
                            : QStringLiteral("\\U%1").arg(uint(cp), 8, 16, QLatin1Char('0'));
    };
    // Runs one step past the last code point, 0x10FFFF: 0x110000 never counts as dropped, so a run
    // reaching the end is still closed. Surrogates are left out because they are not characters in
    // a PostgreSQL text.
    for (char32_t cp = 0; cp <= 0x110000; ++cp) {
        const bool d = cp < 0x110000 && !(cp >= 0xD800 && cp <= 0xDFFF) && dropped(cp);
        if (d && !inRun) {
            start = cp;
            inRun = true;
        } else if (!d && inRun) {
            cls += esc(start);
            if (cp - 1 != start)
                cls += u'-' + esc(cp - 1);
            inRun = false;
        }
    }
    return cls + u']';
}

} // namespace

QString foldText(const QString &text)
{
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    // ASCII has nothing to decompose or drop, so lowering it is the whole fold.
    if (ascii)
        return text.toLower();
    // Decomposition parts a letter from its marks, "é" into "e" and U+0301, so that the mark can
    // be dropped alone. The result is not composed again, so compare it only with text that has
    // also been folded.
    const QString nfd = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(nfd.size());
    for (qsizetype i = 0; i < nfd.size(); ++i) {
        char32_t cp = nfd[i].unicode();
        // A surrogate pair is judged as one code point and kept or dropped whole, the extra step
        // skipping its second half. A lone surrogate goes on below and is kept.
        if (nfd[i].isHighSurrogate() && i + 1 < nfd.size()) {
            cp = QChar::surrogateToUcs4(nfd[i], nfd[i + 1]);
            if (!dropped(cp))
                out += nfd.mid(i, 2);
            ++i;
            continue;
        }
        if (!dropped(cp))
            out += nfd[i];
    }
    return out.toLower();
}

bool foldedLike(const QString &value, const QString &pattern, QChar escape)
{
    const QString v = foldText(value);
    const QString p = foldText(pattern);
    // The escape is folded like the pattern it is searched for in. If folding drops it, fe is
    // empty and the character is taken as given, so fe[0] is never read from an empty string.
    const QString fe = escape.isNull() ? QString() : foldText(QString(escape));
    const QChar e = fe.isEmpty() ? escape : fe[0];
    return likeMatch<QChar>(v.constData(), v.size(), p.constData(), p.size(), e, !escape.isNull());
}

bool registerSqliteFolding(sqlite3 *db, QString *error)
{
    // SQLite accepts only functions declared deterministic in an index expression, which tv_fold
    // is meant for.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    int rc = sqlite3_create_collation(db, "TARVANE", SQLITE_UTF8, nullptr, collateFolded);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "tv_fold", 1, flags, nullptr, foldFunction, nullptr, nullptr);
    // The first failure skips the registrations after it, so the connection's message still
    // belongs to the one that failed.
    if (rc != SQLITE_OK && error)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    return rc == SQLITE_OK;
}

QString pgFoldFunctionDdl()
{
    // fold is one SQL expression, IMMUTABLE and not STRICT, so that the planner inlines it: in a
    // query and in the expression indexes on tarvane.fold(col) alike (their expressions are
    // inlined when the planner reads them), so the two still match, while a row that an index
    // range found is tested again by the expression itself rather than by a call of a
    // procedural function (a prefix matching a hundred thousand values paid that call for
    // each). A null gives null either way. A text of ASCII alone (as many bytes as characters:
    // ids, codes, lists of ids) has no marks and no composed forms, so lowering its letters is
    // the whole fold: four times cheaper. Both branches end in the "C" collation, the one the
    // indexes and comparisons use.
    return QStringLiteral("CREATE OR REPLACE FUNCTION tarvane.fold(t text) RETURNS text "
                          "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT CASE "
                          "WHEN octet_length(t) = length(t) THEN lower(t COLLATE \"C\") "
                          "ELSE lower(regexp_replace(normalize(t COLLATE \"C\", NFD), E'%1', '', 'g') "
                          "COLLATE \"und-x-icu\") COLLATE \"C\" END $f$")
        .arg(pgDroppedClass().replace(u'\\', QLatin1String("\\\\")));
}

QStringList pgFoldingDdl()
{
    // The order matters: the schema comes first, fold before the functions that call it, and those
    // before their operators. The functions name pg_catalog's operators outright, because with
    // tarvane first in the search path a bare "=" would mean the operator being defined. A NEGATOR
    // may name an operator that comes later; PostgreSQL keeps a placeholder until it is created.
    // CREATE OPERATOR has no "or replace" form, so a second run fails there.
    return {
        QStringLiteral("CREATE SCHEMA IF NOT EXISTS tarvane"),
        QStringLiteral("CREATE COLLATION IF NOT EXISTS tarvane.tarvane_ci_ai "
                       "(provider = icu, locale = 'und-u-ks-level1', deterministic = false)"),
        pgFoldFunctionDdl(),
        QStringLiteral("CREATE OR REPLACE FUNCTION tarvane.like_fold(a text, b text) RETURNS boolean "
                       "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS "
                       "$f$ SELECT (tarvane.fold(a) COLLATE \"C\") OPERATOR(pg_catalog.~~) tarvane.fold(b) $f$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION tarvane.notlike_fold(a text, b text) RETURNS boolean "
                       "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS "
                       "$f$ SELECT (tarvane.fold(a) COLLATE \"C\") OPERATOR(pg_catalog.!~~) tarvane.fold(b) $f$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION tarvane.eq_fold(a text, b text) RETURNS boolean "
                       "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS "
                       "$f$ SELECT (tarvane.fold(a) COLLATE \"C\") OPERATOR(pg_catalog.=) tarvane.fold(b) $f$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION tarvane.ne_fold(a text, b text) RETURNS boolean "
                       "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS "
                       "$f$ SELECT (tarvane.fold(a) COLLATE \"C\") OPERATOR(pg_catalog.<>) tarvane.fold(b) $f$"),
        QStringLiteral("CREATE OPERATOR tarvane.~~ (LEFTARG = text, RIGHTARG = text, "
                       "FUNCTION = tarvane.like_fold, NEGATOR = OPERATOR(tarvane.!~~))"),
        QStringLiteral("CREATE OPERATOR tarvane.!~~ (LEFTARG = text, RIGHTARG = text, "
                       "FUNCTION = tarvane.notlike_fold, NEGATOR = OPERATOR(tarvane.~~))"),
        QStringLiteral("CREATE OPERATOR tarvane.= (LEFTARG = text, RIGHTARG = text, "
                       "FUNCTION = tarvane.eq_fold, COMMUTATOR = OPERATOR(tarvane.=), "
                       "NEGATOR = OPERATOR(tarvane.<>))"),
        QStringLiteral("CREATE OPERATOR tarvane.<> (LEFTARG = text, RIGHTARG = text, "
                       "FUNCTION = tarvane.ne_fold, COMMUTATOR = OPERATOR(tarvane.<>), "
                       "NEGATOR = OPERATOR(tarvane.=))"),
    };
}
