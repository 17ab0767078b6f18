// Shared pieces of the document store's source files.
#pragma once

#include "core/errors.h"
#include "core/language.h"
#include "db/tx11adoconnection.h"
#include "server/security/securitysql.h"
#include "server/store/docstore.h"

#include <QDate>
#include <QTime>
#include <QVariant>

namespace StoreSql {

using SecuritySql::field;

inline QString noPermissionText()
{
    return BiMsg(QStringLiteral("ليس لديك الصلاحية لتنفيذ هذا الامر"),
                 QStringLiteral("You have no premission to do this task"));
}

inline QString notFoundText(const QString &what)
{
    return QStringLiteral("The required document (@) not found in database!.").replace(u'@', what);
}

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

// A treatment id as a bound value: whole ids as integers, others as decimals.
inline QVariant treatmentValue(Currency t)
{
    return t.scaled % 10000 == 0 ? QVariant(t.scaled / 10000) : QVariant(t.toDouble());
}

// One statement that must succeed (throws with the database's text).
inline void run(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values, int *affected = nullptr)
{
    QString error;
    if (!SecuritySql::exec(conn, sql, values, &error, affected))
        throw AppError(error);
}

inline QList<QVariantMap> rows(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values)
{
    QString error;
    auto r = SecuritySql::select(conn, sql, values, &error);
    if (!r)
        throw AppError(error);
    return *r;
}

// A writing transaction that rolls back unless committed.
class WriteTransaction
{
public:
    explicit WriteTransaction(Tx11AdoConnection &conn) : m_conn(conn)
    {
        if (!m_conn.beginWrite())
            throw AppError(m_conn.ErrorMessage());
    }
    ~WriteTransaction()
    {
        if (!m_done)
            m_conn.rollback();
    }
    void commit()
    {
        m_done = true;
        if (!m_conn.commit()) {
            const QString text = m_conn.ErrorMessage();
            m_conn.rollback();
            throw AppError(text);
        }
    }

private:
    Tx11AdoConnection &m_conn;
    bool m_done = false;
};

} // namespace StoreSql
