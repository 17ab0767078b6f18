// Text-level SQL helpers: the script splitter, comment stripper, literal quoting and the
// rewriting of bracketed identifiers for engines that do not know them.
#pragma once

#include <QString>
#include <QStringList>

// Splits a script at ";" outside quoted literals ('…'), quoted identifiers ("…") and
// bracketed identifiers ([…]). Pieces are trimmed; blank pieces are dropped.
QStringList splitSqlScript(const QString &script);

// Removes "/* … */" blocks and "//" line comments. Markers inside quoted literals are kept,
// so a literal such as 'http://host' survives. An unclosed "/*" leaves the rest unchanged.
QString StripSQLComments(const QString &script);

// 'text' with inner quotes doubled.
QString sqlQuote(const QString &text);

// Rewrites [name] as a plain identifier folded to lower case and double-quoted ("name"),
// which is what PostgreSQL makes of an unquoted name but also safe for reserved words.
// Text inside literals and double-quoted identifiers is left alone.
QString bracketsToPgIdentifiers(const QString &sql);

// True for names made of letters, digits and "_" that do not start with a digit.
bool isPlainIdentifier(const QString &name);

// SQLite only: "col LIKE 'text%'" (a plain prefix) gains the range conditions
// "col COLLATE TARVANE >= 'text' AND col COLLATE TARVANE < 'text\uFFFF'", which select the same
// rows under the folding rule and let an index on the column serve the search.
QString addSqlitePrefixRanges(const QString &sql);
