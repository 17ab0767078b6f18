// SQLite: the rest of a forward-only client result read from its statement directly, as Qt's
// driver steps it but without its cache of QVariants and its UTF-16 copy of every text (a list
// of 100,000 rows holds millions of values).
#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QVariant>

class QSqlQuery;
struct sqlite3_stmt;

// The type a column of an SQLite query's result was declared with in its table ("DATE",
// "VARCHAR(50)"); empty for any other engine and for computed columns.
QString sqliteDeclaredType(const QSqlQuery &query, int column);

class SqliteRows
{
public:
    enum class Kind { Null, Integer, Real, Blob, Text };

    // The statement under a forward-only SQLite query of the default precision; isValid() is
    // false for any other query (its values are then read through the query).
    explicit SqliteRows(const QSqlQuery &query);
    bool isValid() const { return m_stmt != nullptr; }

    // The next row of the statement (never stepped once it is done: SQLite would run it again).
    // False at the end; throws AppError with the database's text when a row fails (the client
    // time limit among them).
    bool next();

    // The current row's values.
    Kind kind(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    QByteArray blob(int column) const;
    // A text of ASCII alone as it is stored (no conversion needed); false for any other text.
    bool asciiText(int column, QLatin1String *text) const;
    // A text through UTF-16, as the driver reads it.
    QString text(int column) const;
    // The value as the engine holds it (integers as 64-bit, reals as doubles; null: a null
    // QVariant).
    QVariant value(int column) const;

private:
    sqlite3_stmt *m_stmt = nullptr;
    bool m_done = false;
};
