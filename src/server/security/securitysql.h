// Small helpers for the security classes' own statements: one statement, values bound,
// rows as maps. Identifiers are written plainly (PostgreSQL folds them, the dataset layer
// compares field names without regard to case); failures keep their text on the connection's
// caller through *error.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class Tx11AdoConnection;

namespace SecuritySql {

// The rows of a SELECT; nullopt when the statement failed (*error holds the text).
std::optional<QList<QVariantMap>> select(Tx11AdoConnection &conn, const QString &sql,
                                         const QVariantList &values, QString *error = nullptr);
// The first row, an empty map when there is none; nullopt when the statement failed.
std::optional<QVariantMap> selectOne(Tx11AdoConnection &conn, const QString &sql,
                                     const QVariantList &values, QString *error = nullptr);
// The first column of the first row; an invalid QVariant when there is no row or on failure.
QVariant scalar(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values,
                QString *error = nullptr);
// One INSERT/UPDATE/DELETE; false with *error on failure.
bool exec(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values,
          QString *error = nullptr, int *rowsAffected = nullptr);

// A whole-number id from a money column (PostgreSQL answers NUMERIC as text or double).
qint64 wholeNumber(const QVariant &value);

// Field of a row by name, without regard to case (PostgreSQL reports lower-case names).
QVariant field(const QVariantMap &row, const QString &name);

} // namespace SecuritySql
