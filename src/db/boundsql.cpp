// Bound statements of the server code (see boundsql.h).
#include "db/boundsql.h"

#include "core/currency.h"
#include "core/errors.h"
#include "core/logfile.h"
#include "db/tx11adoconnection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>

namespace BoundSql {

namespace {

bool prepareAndRun(Tx11AdoConnection &conn, QSqlQuery &q, const QString &sql, const QVariantList &values,
                   QString *error)
{
    q.setForwardOnly(true);
    const bool ok = q.prepare(conn.translate(sql)) && [&] {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        return q.exec();
    }();
    if (ok)
        return true;
    // The statement and the driver's text go to the log; the caller gets the short text.
    AddToLog(QStringLiteral("SQL: %1\r\n%2").arg(q.lastError().text(), sql));
    if (error)
        *error = q.lastError().text();
    return false;
}

} // namespace

std::optional<QList<QVariantMap>> select(Tx11AdoConnection &conn, const QString &sql,
                                         const QVariantList &values, QString *error)
{
    QSqlQuery q(conn.database());
    if (!prepareAndRun(conn, q, sql, values, error))
        return std::nullopt;
    QList<QVariantMap> rows;
    while (q.next()) {
        const QSqlRecord rec = q.record();
        QVariantMap row;
        for (int i = 0; i < rec.count(); ++i)
            row.insert(rec.fieldName(i), rec.value(i));
        rows.append(row);
    }
    return rows;
}

std::optional<QVariantMap> selectOne(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values,
                                     QString *error)
{
    auto rows = select(conn, sql, values, error);
    if (!rows)
        return std::nullopt;
    return rows->isEmpty() ? QVariantMap() : rows->first();
}

QVariant scalar(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values, QString *error)
{
    QSqlQuery q(conn.database());
    if (!prepareAndRun(conn, q, sql, values, error) || !q.next())
        return {};
    return q.value(0);
}

bool exec(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values, QString *error,
          int *rowsAffected)
{
    QSqlQuery q(conn.database());
    if (!prepareAndRun(conn, q, sql, values, error))
        return false;
    if (rowsAffected)
        *rowsAffected = q.numRowsAffected();
    return true;
}

QList<QVariantMap> rows(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values)
{
    QString error;
    auto r = select(conn, sql, values, &error);
    if (!r)
        throw AppError(error);
    return *r;
}

int run(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values)
{
    QString error;
    int affected = 0;
    if (!exec(conn, sql, values, &error, &affected))
        throw AppError(error);
    return affected;
}

QVariant value(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values)
{
    QString error;
    const QVariant v = scalar(conn, sql, values, &error);
    if (!v.isValid() && !error.isEmpty())
        throw AppError(error);
    return v;
}

QVariant field(const QVariantMap &row, const QString &name)
{
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    return {};
}

QString text(const QVariantMap &row, const QString &name)
{
    const QVariant v = field(row, name);
    return v.isNull() ? QString() : v.toString();
}

int integer(const QVariantMap &row, const QString &name)
{
    return field(row, name).toInt();
}

qint64 wholeNumber(const QVariant &value)
{
    // Change logs carry money values as the dataset layer's Currency.
    if (value.metaType() == QMetaType::fromType<Currency>())
        return value.value<Currency>().toWhole();
    return qRound64(value.toDouble());
}

int nowHhmm()
{
    const QTime t = QTime::currentTime();
    return t.hour() * 100 + t.minute();
}

} // namespace BoundSql
