// A client statement's result through libpq (see pgresultrows.h).
#include "db/pgresultrows.h"

#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QSqlField>
#include <QTime>
#include <QTimeZone>

#include <cmath>
#include <limits>

// Runs one statement, sent behind a preamble in a single message, and serves its rows through Qt's
// QSqlResult interface. run() sends the text, drops the preamble's results and keeps the
// statement's own in m_result; the fetch methods move through it, and data() converts the current
// field by the types describe() noted. Read whole, m_result holds all the rows and at() is the
// index; row by row, it holds one row at a time, at index 0. m_finished tells whether the
// connection still owes results, which drain() reads so that another statement can be sent.
Q_DECLARE_OPAQUE_POINTER(PGresult *)
Q_DECLARE_METATYPE(PGresult *)

// The types of the catalogue's built-in oids, as Qt's driver maps them.
int pgMetaTypeOf(Oid oid)
{
    switch (oid) {
    case 16: return QMetaType::Bool;                                        // bool
    case 20: return QMetaType::LongLong;                                    // int8
    case 21: case 23: case 24: case 26: case 28: case 29: return QMetaType::Int; // int2, int4, regproc, oid, xid, cid
    case 700: case 701: case 1700: return QMetaType::Double;                // float4, float8, numeric
    case 1082: return QMetaType::QDate;
    case 1083: case 1266: return QMetaType::QTime;
    case 1114: case 1184: return QMetaType::QDateTime;
    case 17: return QMetaType::QByteArray;                                  // bytea
    // An oid not listed, such as varchar's 1043, is read as text.
    default: return QMetaType::QString;
    }
}

namespace {

QSqlError errorOf(const PGresult *result, PGconn *pg)
{
    // Without a result there is no SQLSTATE, and the message comes from the connection itself.
    const char *code = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QString text = QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(pg)).trimmed();
    return QSqlError(QStringLiteral("Unable to run the statement"), text, QSqlError::StatementError,
                     code ? QString::fromLatin1(code) : QString());
}

} // namespace

void discardPendingResults(PGconn *pg)
{
    // What a statement of Qt's driver left unread (a forward-only result its reader stopped
    // reading); the driver itself discards it before its own next statement.
    while (PGresult *r = PQgetResult(pg))
        PQclear(r);
}

PgResultRows::PgResultRows(const QSqlDriver *driver, PGconn *pg, bool rowByRow)
    : QSqlResult(driver), m_pg(pg), m_rowByRow(rowByRow)
{
    setForwardOnly(rowByRow);
}

PgResultRows::~PgResultRows()
{
    drain();
}

void PgResultRows::drain()
{
    if (m_result) {
        PQclear(m_result);
        m_result = nullptr;
    }
    m_pendingRow = false;
    // Once finished, the connection may already carry another statement, whose results must not be
    // eaten here.
    if (m_finished)
        return;
    m_finished = true;
    while (PGresult *r = PQgetResult(m_pg))
        PQclear(r);
}

// Takes ownership of result. The error is copied out before PQclear() frees its text, and drain()
// then leaves the connection ready for the next statement.
void PgResultRows::failWith(PGresult *result)
{
    setLastError(errorOf(result, m_pg));
    if (result)
        PQclear(result);
    drain();
    setActive(false);
}

void PgResultRows::describe(const PGresult *result)
{
    // Replaces a record given by setRecord(), so a caller's own column names must be set after
    // run().
    m_record.clear();
    m_types.clear();
    m_oids.clear();
    for (int i = 0; i < PQnfields(result); ++i) {
        const Oid oid = PQftype(result, i);
        const int type = pgMetaTypeOf(oid);
        QSqlField f(QString::fromUtf8(PQfname(result, i)), QMetaType(type));
        const int mod = PQfmod(result, i);
        // The modifier packs both numbers and adds 4: numeric(19,4) arrives as 1245192; less 4,
        // the upper half is 19 and the lower half 4.
        if (oid == 1700 && mod >= 4) { // numeric(p, s)
            f.setLength(((mod - 4) >> 16) & 0xffff);
            f.setPrecision((mod - 4) & 0xffff);
        } else if ((oid == 1043 || oid == 1042) && mod >= 4) { // varchar(n), char(n)
            // varchar(50) arrives as 54. A column without a length has -1 and fails the test
            // above.
            f.setLength(mod - 4);
        }
        m_record.append(f);
        m_types << type;
        m_oids << oid;
    }
}

bool PgResultRows::run(const QByteArray &text, int preamble)
{
    drain();
    setAt(QSql::BeforeFirstRow);
    discardPendingResults(m_pg);
    if (!PQsendQuery(m_pg, text.constData())) {
        failWith(nullptr);
        return false;
    }
    m_finished = false;
    // libpq accepts this only between sending the text and the first PQgetResult().
    if (m_rowByRow)
        PQsetSingleRowMode(m_pg);
    // With a preamble of 2, the first two results are cleared and the third is kept. Each preamble
    // statement must therefore give exactly one result; one that returned rows would give several
    // in single-row mode and shift the count.
    for (int skipped = 0;; ++skipped) {
        PGresult *r = PQgetResult(m_pg);
        if (!r) { // the message ended without the statement's result
            m_finished = true;
            failWith(nullptr);
            return false;
        }
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_SINGLE_TUPLE) {
            failWith(r);
            return false;
        }
        if (skipped < preamble) {
            PQclear(r);
            continue;
        }
        m_result = r;
        break;
    }
    const ExecStatusType status = PQresultStatus(m_result);
    setSelect(status != PGRES_COMMAND_OK);
    describe(m_result);
    if (status == PGRES_COMMAND_OK) {
        bool ok = false;
        // A command without a row count, such as CREATE TABLE, gives an empty text here; toInt()
        // then fails and the count is -1.
        m_affected = QByteArray(PQcmdTuples(m_result)).toInt(&ok);
        if (!ok)
            m_affected = -1;
    }
    // The first row was already read above, so the first fetchNext() must hand it out instead of
    // asking for another.
    m_pendingRow = status == PGRES_SINGLE_TUPLE || (m_rowByRow && PQntuples(m_result) > 0);
    if (status != PGRES_SINGLE_TUPLE) {
        // Whole: the message's other results (none follow our statement) are read now, so the
        // connection is free while the rows are read.
        while (PGresult *rest = PQgetResult(m_pg)) {
            // A failure after the statement fails the whole run, and its result is freed rather
            // than shown.
            if (PQresultStatus(rest) == PGRES_FATAL_ERROR) {
                PQclear(m_result);
                m_result = nullptr;
                failWith(rest);
                return false;
            }
            PQclear(rest);
        }
        m_finished = true;
    }
    setActive(true);
    return true;
}

bool PgResultRows::fetch(int i)
{
    if (!isActive() || !m_result)
        return false;
    if (m_rowByRow) {
        // Rows pass by once, so only the next one can be asked for. at() is -1 before the first,
        // which makes 0 the first valid index.
        if (i != at() + 1)
            return false;
        return fetchNext();
    }
    if (i < 0 || i >= PQntuples(m_result))
        return false;
    setAt(i);
    return true;
}

bool PgResultRows::fetchNext()
{
    if (!m_rowByRow)
        return fetch(at() < 0 ? 0 : at() + 1);
    if (!isActive() || !m_result)
        return false;
    if (m_pendingRow) {
        m_pendingRow = false;
        setAt(at() < 0 ? 0 : at() + 1);
        return true;
    }
    // Frees the row just left; values already returned by data() are copies and stay valid.
    PQclear(m_result);
    m_result = PQgetResult(m_pg);
    if (!m_result) {
        m_finished = true;
        setAt(QSql::AfterLastRow);
        return false;
    }
    switch (PQresultStatus(m_result)) {
    case PGRES_SINGLE_TUPLE:
        setAt(at() + 1);
        return true;
    case PGRES_TUPLES_OK: // the end of the rows
        // An empty PGRES_TUPLES_OK closes a single-row stream. drain() frees it and reads on to
        // the null that ends the message.
        drain();
        setAt(QSql::AfterLastRow);
        return false;
    default: {
        PGresult *failed = m_result;
        // failWith() frees the result and then calls drain(), which would free it again if
        // m_result still held it.
        m_result = nullptr;
        failWith(failed);
        setAt(QSql::AfterLastRow);
        return false;
    }
    }
}

bool PgResultRows::fetchFirst()
{
    if (m_rowByRow)
        return at() == QSql::BeforeFirstRow && fetchNext();
    return fetch(0);
}

bool PgResultRows::fetchLast()
{
    if (m_rowByRow) {
        while (fetchNext()) {
        }
        // The end is known only when the last row has already been freed, so there is no last row
        // to stand on.
        return false;
    }
    return fetch(PQntuples(m_result) - 1);
}

int PgResultRows::size()
{
    return !m_rowByRow && m_result && isSelect() ? PQntuples(m_result) : -1;
}

int PgResultRows::numRowsAffected()
{
    return m_affected;
}

QSqlRecord PgResultRows::record() const
{
    return m_record;
}

QVariant PgResultRows::handle() const
{
    return QVariant::fromValue(m_result);
}

void PgResultRows::detachFromResultSet()
{
    drain();
}

bool PgResultRows::isNull(int field)
{
    return !m_result || PQgetisnull(m_result, row(), field);
}

QVariant PgResultRows::data(int field)
{
    if (!m_result || field < 0 || field >= m_types.size())
        return QVariant();
    return pgFieldValue(m_result, row(), field, m_types.at(field), m_oids.at(field));
}

QVariant pgFieldValue(const PGresult *result, int row, int field, int type, Oid oid)
{
    if (PQgetisnull(result, row, field))
        return QVariant(QMetaType(type));
    const char *v = PQgetvalue(result, row, field);
    switch (type) {
    case QMetaType::Bool:
        return QVariant(v[0] == 't');
    case QMetaType::Int:
        return QVariant(QByteArray::fromRawData(v, qstrlen(v)).toInt());
    case QMetaType::LongLong:
        return QVariant(QByteArray::fromRawData(v, qstrlen(v)).toLongLong());
    case QMetaType::Double: {
        const QByteArray text = QByteArray::fromRawData(v, qstrlen(v));
        if (text == "NaN")
            return std::numeric_limits<double>::quiet_NaN();
        if (text == "Infinity")
            return std::numeric_limits<double>::infinity();
        if (text == "-Infinity")
            return -std::numeric_limits<double>::infinity();
        return text.toDouble();
    }
    case QMetaType::QDate:
        return QDate::fromString(QString::fromLatin1(v), Qt::ISODate);
    case QMetaType::QTime:
        return QTime::fromString(QString::fromLatin1(v), Qt::ISODateWithMs);
    case QMetaType::QDateTime: {
        // "2024-05-01 10:00:00+03" becomes "...+03:00" before parsing. An offset such as "+05:30"
        // has a colon at the tested place and is left alone.
        QString s = QString::fromLatin1(v);
        if (oid == 1114)
            return QDateTime::fromString(s, Qt::ISODateWithMs);
        // timestamptz: "+hh" is not ISO's "+hh:mm"
        if (s.size() > 3 && (s.at(s.size() - 3) == u'+' || s.at(s.size() - 3) == u'-'))
            s += QStringLiteral(":00");
        return QDateTime::fromString(s, Qt::ISODateWithMs).toLocalTime();
    }
    case QMetaType::QByteArray: {
        size_t length = 0;
        // libpq allocates the bytes, so they are copied and then released with PQfreemem(). The
        // length is needed because the data may hold zero bytes.
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(v), &length);
        const QByteArray data(reinterpret_cast<const char *>(bytes), qsizetype(length));
        PQfreemem(bytes);
        return data;
    }
    default:
        return QString::fromUtf8(v, PQgetlength(result, row, field));
    }
}
