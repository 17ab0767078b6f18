// Filling a benchmark's archive: one statement with bound values, or a script of statements;
// a failure is printed. The generated rows come from a recursive query of the numbers 1..n, so
// both engines fill large tables in a few statements.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

class Tx11AdoConnection;

bool run(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values = {});

// Each statement of script in turn; the first that fails is printed with the database's text
// and stops the rest.
bool runScript(Tx11AdoConnection &conn, const QStringList &script);

// The common table expression "n" of the numbers 1..count, to stand before a SELECT ... FROM n.
QString numbersUpTo(int count);

// Folders 1000..999 + count under the root, owned by user 2, each open to user 2.
QStringList foldersScript(int count);

// Documents 1..count named "document i.pdf" with their first version, of class 1, owned by user
// 2; folderOf is the SQL expression of i giving each one's folder.
QStringList documentsScript(int count, const QString &folderOf);
