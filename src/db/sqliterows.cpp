// A forward-only SQLite result read from its statement.
#include "db/sqliterows.h"

#include "core/errors.h"

#include <QSqlQuery>
#include <QSqlResult>

#include <sqlite3.h>

// Reads values straight from the sqlite3_stmt beneath a Qt query. This function and the SqliteRows
// constructor both take the pointer from the result's handle after checking its type name, so a
// query of another engine yields nothing. SqliteRows then steps the statement itself: next() has
// to return true before the value readers are called, and they read the current row only. The
// statement still belongs to the query and is not finalized here, so the query must outlive the
// reader.
QString sqliteDeclaredType(const QSqlQuery &query, int column)
{
    if (!query.result())
        return QString();
    const QVariant h = query.result()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3_stmt*") != 0)
        return QString();
    sqlite3_stmt *stmt = *static_cast<sqlite3_stmt *const *>(h.constData());
    if (!stmt || column < 0 || column >= sqlite3_column_count(stmt))
        return QString();
    return QString::fromUtf8(sqlite3_column_decltype(stmt, column));
}

SqliteRows::SqliteRows(const QSqlQuery &query)
{
    if (!query.isForwardOnly() || query.numericalPrecisionPolicy() != QSql::LowPrecisionDouble || !query.result())
        return;
    const QVariant h = query.result()->handle();
    if (h.isValid() && qstrcmp(h.typeName(), "sqlite3_stmt*") == 0)
        m_stmt = *static_cast<sqlite3_stmt *const *>(h.constData());
}

bool SqliteRows::next()
{
    if (m_done || !m_stmt)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    // Set on an error as well as at the end, so a call after the exception returns false and does
    // not step again.
    m_done = true;
    if (rc != SQLITE_DONE)
        throw AppError(QStringLiteral("The rows cannot be read: %1").arg(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_stmt)))));
    return false;
}

SqliteRows::Kind SqliteRows::kind(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_NULL: return Kind::Null;
    case SQLITE_INTEGER: return Kind::Integer;
    case SQLITE_FLOAT: return Kind::Real;
    case SQLITE_BLOB: return Kind::Blob;
    default: return Kind::Text;
    }
}

qint64 SqliteRows::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double SqliteRows::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QByteArray SqliteRows::blob(int column) const
{
    return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, column)), sqlite3_column_bytes(m_stmt, column));
}

bool SqliteRows::asciiText(int column, QLatin1String *text) const
{
    // The result is not a copy: it points into SQLite's buffer and lasts only until the next step
    // or a conversion of the same column, such as text() makes.
    const char *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    const int len = sqlite3_column_bytes(m_stmt, column);
    for (int k = 0; k < len; ++k)
        if (uchar(p[k]) >= 0x80)
            return false;
    *text = QLatin1String(p, len);
    return true;
}

QString SqliteRows::text(int column) const
{
    // The size comes in bytes and QString wants UTF-16 units: 10 bytes are 5 units.
    return QString(reinterpret_cast<const QChar *>(sqlite3_column_text16(m_stmt, column)),
                   sqlite3_column_bytes16(m_stmt, column) / qsizetype(sizeof(QChar)));
}

QVariant SqliteRows::value(int column) const
{
    switch (kind(column)) {
    case Kind::Integer: return QVariant(integer(column));
    case Kind::Real: return QVariant(real(column));
    case Kind::Null: return QVariant();
    case Kind::Blob: return blob(column);
    case Kind::Text: return text(column);
    }
    return QVariant();
}
