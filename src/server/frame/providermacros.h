// The text macros ":P1", ":P2", ... of named providers' SQL texts.
#pragma once

#include <QString>
#include <QStringList>

// The SQL text with only the letters a..z raised to upper case (the whole text, quoted
// literals included), as the providers have always compared and filled their texts.
QString upperAsciiLetters(const QString &text);

// The ";"-separated values of a provider parameter. A ";" inside a quoted literal belongs to
// the literal, so a typed value never splits the parameter.
QStringList SplitProviderValues(const QString &values);

// Fills the macros: the text is raised (upperAsciiLetters), then the ";"-separated values
// replace, in order, the first occurrence of ":P1", ":P2", ... The values keep their own case;
// an empty value is used as it is; missing values leave their macros in the text.
QString fillProviderMacros(const QString &originalSql, const QString &values);

// True while the text still holds a macro.
bool hasProviderMacro(const QString &sql);

// A condition a client gives for a provider's WHERE: split into the condition and a trailing
// top-level "ORDER BY ..." (either may be empty). False when the text could reach beyond its
// own parentheses: unbalanced parentheses or quotes, a ";" or a comment outside quotes. Quoted
// text is followed as both engines read it: '...', "...", `...` and [...]; an E'...' string
// holding a backslash and PostgreSQL's $-quoting are refused.
bool SplitProviderCondition(const QString &text, QString *condition, QString *orderBy);
