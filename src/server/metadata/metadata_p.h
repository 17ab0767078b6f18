// Shared pieces of the metadata methods' source files: bound statements that throw with the
// database's text, ids as bound values, the refusal text and today's date and time.
#pragma once

#include "core/currency.h"
#include "core/errors.h"
#include "core/language.h"
#include "server/security/securitysql.h"

#include <QDate>
#include <QTime>
#include <QVariant>

namespace MetaSql {

using SecuritySql::field;

inline QString noPermissionText()
{
    return BiMsg(QStringLiteral("ليس لديك الصلاحية لتنفيذ هذا الامر"),
                 QStringLiteral("You have no premission to do this task"));
}

// A money id as a bound value: whole ids as integers, others as decimals.
inline QVariant idValue(Currency c)
{
    return c.isWhole() ? QVariant(c.toWhole()) : QVariant(c.toDouble());
}

// A money id as the text of audit remarks.
inline QString idText(Currency c) { return c.toString(); }

inline int today()
{
    const QDate d = QDate::currentDate();
    return d.year() * 10000 + d.month() * 100 + d.day();
}

inline int nowHhmm()
{
    const QTime t = QTime::currentTime();
    return t.hour() * 100 + t.minute();
}

// One statement that must succeed (throws AppError with the database's text).
inline int run(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values)
{
    QString error;
    int affected = 0;
    if (!SecuritySql::exec(conn, sql, values, &error, &affected))
        throw AppError(error);
    return affected;
}

inline QList<QVariantMap> rows(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values)
{
    QString error;
    auto r = SecuritySql::select(conn, sql, values, &error);
    if (!r)
        throw AppError(error);
    return *r;
}

// The first column of the first row; an invalid value when there is no row (throws on failure).
inline QVariant value(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values)
{
    QString error;
    const QVariant v = SecuritySql::scalar(conn, sql, values, &error);
    if (!v.isValid() && !error.isEmpty())
        throw AppError(error);
    return v;
}

inline QString text(const QVariantMap &row, const QString &name)
{
    const QVariant v = field(row, name);
    return v.isNull() ? QString() : v.toString();
}

inline int integer(const QVariantMap &row, const QString &name) { return field(row, name).toInt(); }

} // namespace MetaSql
