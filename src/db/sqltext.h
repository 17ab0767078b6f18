// Text-level SQL helpers: the script splitter, comment stripper, literal quoting and the
// rewriting of bracketed identifiers for engines that do not know them.
#pragma once

#include "core/commonroutines.h" // sqlQuote

#include <QSet>
#include <QString>
#include <QStringList>

// Splits a script at ";" outside quoted literals ('…'), quoted identifiers ("…") and
// bracketed identifiers ([…]). Pieces are trimmed; blank pieces are dropped.
QStringList splitSqlScript(const QString &script);

// Removes "/* … */" blocks and "//" line comments. Markers inside quoted literals are kept,
// so a literal such as 'http://host' survives. An unclosed "/*" leaves the rest unchanged.
QString StripSQLComments(const QString &script);

// Rewrites [name] as a plain identifier folded to lower case and double-quoted ("name"),
// which is what PostgreSQL makes of an unquoted name but also safe for reserved words.
// Text inside literals and double-quoted identifiers is left alone.
QString bracketsToPgIdentifiers(const QString &sql);
// The same with the catalogue's names that keep their letter case (object tables are created
// with their designed names, "Suppliers"): a bracketed name, or a plain one outside literals
// and quotes, that equals one of keepCase exactly becomes that quoted name. A plain word that is
// a keyword or is followed by "(" is never taken for a name. Every other name folds as above,
// so archive tables and tables made before names kept their case are found as they were.
// known holds every table and column name of the catalogue folded to lower case; *unknown (when
// given) receives the names with capitals that neither set knows, so the caller can read the
// catalogue again for a table another server has just made.
QString pgIdentifiers(const QString &sql, const QSet<QString> &keepCase, const QSet<QString> &known = {},
                      QSet<QString> *unknown = nullptr);

// True for names made of letters, digits and "_" that do not start with a digit.
bool isPlainIdentifier(const QString &name);
// A plain identifier in ASCII only: what a database name handed to CREATE DATABASE, pg_dump
// or pg_restore may be, so that it never needs quoting.
bool validPgName(const QString &name);

// SQLite only: "col LIKE 'text%'" (a plain prefix) gains the range conditions
// "col COLLATE TARVANE >= 'text' AND col COLLATE TARVANE < 'text\uFFFF'", which select the same
// rows under the folding rule and let an index on the column serve the search; a pattern
// without wildcards gains "col COLLATE TARVANE = 'text'" the same way.
QString addSqlitePrefixRanges(const QString &sql);

// PostgreSQL only: "col IN ('a', 'b')" (a column and two or more text literals) becomes
// "(col = 'a' OR col = 'b')". The archive's folded "=" on texts is a function that the planner
// inlines into "fold(col) = fold('a')", which the column's folded index serves; inside
// "= ANY (array)", which PostgreSQL makes of such a list, it is not inlined, so every row of the
// table would be folded and compared.
QString pgInListsAsEqualities(const QString &sql);

// PostgreSQL only: why the translated text of a client statement may not run, or an empty
// string. The client role is taken with SET ROLE, which any statement could undo (RESET ROLE,
// set_config('role', …), a DO block, a second statement in the same text, transaction control
// that rolls the SET ROLE back), or step around with functions that run SQL given as text. So a
// client text must be one plain query or data change, and must not call those functions.
QString pgClientStatementRefusal(const QString &sql);

// The text with every quoted literal ('…') shown as '?': statements as logged when their values
// may be secrets (a client's change of a password column).
QString maskSqlLiterals(const QString &sql);
