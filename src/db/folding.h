// The archive's text folding rule, the same on both engines: canonical decomposition,
// non-spacing and enclosing marks dropped (hamza forms of alef meet bare alef, vowel marks
// vanish), tatweel dropped, case folded. ى/ي and ة/ه stay distinct.
#pragma once

#include <QString>
#include <QStringList>

struct sqlite3;

QString foldText(const QString &text);

// SQL LIKE on folded texts: "%" any run, "_" one character, optional escape character.
bool foldedLike(const QString &value, const QString &pattern, QChar escape = QChar());

// Registers on one SQLite connection: the collation TARVANE, the functions like(2/3 args)
// (replacing the built-in LIKE) and tv_fold(x) for expression indexes. Returns false with
// SQLite's message in *error when a registration fails.
bool registerSqliteFolding(sqlite3 *db, QString *error);

// Statements that install the rule in one PostgreSQL database: schema "tarvane" (which, first
// in the search path, also receives the archive's tables) with
// fold(text), the equality, inequality and LIKE operators on text that call it, and the
// collation tarvane_ci_ai for ordering and unique keys. Run once when the archive is created.
QStringList pgFoldingDdl();
// The statement of pgFoldingDdl() that (re)defines tarvane.fold; an archive made by an older
// version gets it at start, as it gets added indexes (the results do not change).
QString pgFoldFunctionDdl();

// The search_path every PostgreSQL session of an archive runs with.
inline constexpr char PgSearchPath[] = "tarvane, pg_catalog, public";
