// Bound statements of the server code (see boundsql.h).
#include "db/boundsql.h"

#include "core/currency.h"
#include "core/errors.h"
#include "core/logfile.h"
#include "db/clientsql.h"
#include "db/failedstatement.h"
#include "db/pgparameters.h"
#include "db/pgresultrows.h"
#include "db/tx11adoconnection.h"

#include <libpq-fe.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>

#include <optional>
#include <utility>
#include <vector>

namespace BoundSql {

namespace {

// The query a statement runs on: the connection's kept one for its text, else one of its own.
class Statement
{
public:
    Statement() = default;
    ~Statement()
    {
        if (m_kept)
            m_kept->finish(); // a kept query never holds a read open between calls
    }
    QSqlQuery &q() { return m_kept ? *m_kept : *m_own; }
    bool run(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values, QString *error);

private:
    // Made only where no kept query serves: a new query costs a driver result and a lookup of
    // the connection by name.
    QSqlQuery &own(Tx11AdoConnection &conn)
    {
        if (!m_own)
            m_own.emplace(conn.database());
        return *m_own;
    }

    std::optional<QSqlQuery> m_own;
    std::shared_ptr<QSqlQuery> m_kept;
};

bool Statement::run(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values, QString *error)
{
    if (conn.lost()) { // the call fails at once; the next one connects again
        if (error)
            *error = conn.ErrorMessage();
        return false;
    }
    const QString text = conn.translate(sql);
    m_kept = conn.keptQuery(text);
    auto bindAndRun = [&](QSqlQuery &q) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        return q.exec();
    };
    bool ok;
    if (m_kept) {
        ok = bindAndRun(*m_kept);
        if (!ok) {
            conn.dropKeptQuery(text); // prepared afresh at its next run
            // "cached plan must not change result type" (a column's type changed meanwhile):
            // once more as a new statement, unless the failure took the transaction with it.
            if (m_kept->lastError().nativeErrorCode() == QLatin1String("0A000") && !conn.inWriteTransaction()) {
                m_kept.reset();
                own(conn).setForwardOnly(true);
                ok = own(conn).prepare(text) && bindAndRun(own(conn));
            }
        }
    } else {
        own(conn).setForwardOnly(true);
        ok = own(conn).prepare(text) && bindAndRun(own(conn));
    }
    if (ok)
        return true;
    // The statement and the driver's text go to the log; the caller gets the short text.
    logFailedStatement(conn, q().lastError().text(), sql);
    if (error)
        *error = conn.failureText(q().lastError());
    return false;
}

QList<QVariantMap> readRows(QSqlQuery &q, QStringList *columns = nullptr)
{
    QList<QVariantMap> rows;
    QStringList names; // read once: a record per row costs a field object per column
    if (columns) {
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            names.append(rec.fieldName(i));
    }
    while (q.next()) {
        if (names.isEmpty()) {
            const QSqlRecord rec = q.record();
            for (int i = 0; i < rec.count(); ++i)
                names.append(rec.fieldName(i));
        }
        QVariantMap row;
        for (int i = 0; i < names.size(); ++i)
            row.insert(names.at(i), q.value(i));
        rows.append(row);
    }
    if (columns)
        *columns = names;
    return rows;
}

} // namespace

std::optional<QList<QVariantMap>> select(Tx11AdoConnection &conn, const QString &sql,
                                         const QVariantList &values, QString *error)
{
    Statement st;
    if (!st.run(conn, sql, values, error))
        return std::nullopt;
    return readRows(st.q());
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
    Statement st;
    if (!st.run(conn, sql, values, error) || !st.q().next())
        return {};
    return st.q().value(0);
}

bool exec(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values, QString *error,
          int *rowsAffected)
{
    Statement st;
    if (!st.run(conn, sql, values, error))
        return false;
    if (rowsAffected)
        *rowsAffected = st.q().numRowsAffected();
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

Prepared::Prepared(Tx11AdoConnection &conn, const QString &sql)
    : m_conn(conn), m_sql(sql), m_text(conn.translate(sql))
{
    // The connection's kept statement when it has one for the text: a loop run once per call
    // (an assignment's users) is not prepared and freed again each time.
    m_kept = conn.lost() ? nullptr : conn.keptQuery(m_text);
    if (!m_kept)
        own();
}

Prepared::~Prepared()
{
    if (m_kept)
        m_kept->finish();
}

QSqlQuery &Prepared::own()
{
    if (!m_query) {
        m_query = std::make_unique<QSqlQuery>(m_conn.database());
        m_query->setForwardOnly(true);
        if (m_conn.lost() || !m_query->prepare(m_text)) {
            const QString text = m_conn.failureText(m_query->lastError());
            logFailedStatement(m_conn, m_query->lastError().text(), m_sql);
            throw AppError(text);
        }
    }
    return *m_query;
}

QSqlQuery &Prepared::exec(QSqlQuery &q, const QVariantList &values)
{
    m_conn.sendPendingBegin();
    q.finish();
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (m_conn.lost() || !q.exec()) {
        if (&q == m_kept.get()) {
            m_conn.dropKeptQuery(m_text); // prepared afresh at its next use
            std::shared_ptr<QSqlQuery> kept = std::exchange(m_kept, nullptr);
            // A column's type changed since it was kept: once more on a statement of its own,
            // unless the failure took the transaction with it.
            if (kept->lastError().nativeErrorCode() == QLatin1String("0A000") && !m_conn.inWriteTransaction())
                return exec(own(), values);
            const QString text = m_conn.failureText(kept->lastError());
            logFailedStatement(m_conn, kept->lastError().text(), m_sql);
            throw AppError(text);
        }
        const QString text = m_conn.failureText(q.lastError());
        logFailedStatement(m_conn, q.lastError().text(), m_sql);
        throw AppError(text);
    }
    return q;
}

int Prepared::run(const QVariantList &values)
{
    QSqlQuery &q = exec(m_kept ? *m_kept : own(), values);
    const int affected = q.numRowsAffected();
    q.finish();
    return affected;
}

QVariant Prepared::value(const QVariantList &values)
{
    QSqlQuery &q = exec(m_kept ? *m_kept : own(), values);
    const QVariant v = q.next() ? q.value(0) : QVariant();
    q.finish();
    return v;
}

void Prepared::each(const QVariantList &values, const std::function<void(const QVariantList &row)> &reader)
{
    // Its own statement: the reader may run the same text meanwhile, which would take over a
    // kept one mid-read.
    QSqlQuery &q = exec(own(), values);
    const int columns = q.record().count();
    while (q.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row << q.value(i);
        reader(row);
    }
    q.finish();
}

Batch::Batch(Tx11AdoConnection &conn) : m_conn(conn) {}

Batch::~Batch() = default;

bool Batch::savesRoundTrips(const Tx11AdoConnection &conn)
{
    return conn.engine() == DbEngine::PostgreSQL;
}

int Batch::add(const QString &sql, const QVariantList &values)
{
    m_items.append(Item{sql, values, {}, {}, 0, false});
    return int(m_items.size()) - 1;
}

int Batch::addGuard(const QString &sql, const QVariantList &values)
{
    m_items.append(Item{sql, values, {}, {}, 0, true});
    return int(m_items.size()) - 1;
}

QVariant Batch::value(int statement) const
{
    const Item &item = m_items.at(statement);
    if (item.rows.isEmpty() || item.columns.isEmpty())
        return {};
    return item.rows.first().value(item.columns.first());
}

void Batch::run()
{
    run(false);
}

void Batch::run(bool commit)
{
    m_guardMissed = false;
    if (m_items.isEmpty())
        return;
    if (m_conn.engine() == DbEngine::PostgreSQL)
        runPipelined(commit);
    else
        runInTurn();
}

void Batch::runInTurn()
{
    for (Item &item : m_items) {
        Statement st;
        QString error;
        if (!st.run(m_conn, item.sql, item.values, &error))
            throw AppError(error);
        item.affected = st.q().numRowsAffected();
        if (st.q().isSelect())
            item.rows = readRows(st.q(), &item.columns);
        if (item.guard && item.affected < 1) {
            m_guardMissed = true;
            return;
        }
    }
}

namespace {

// Appends a result's rows to the item's, converted as Qt's driver converts them.
template<class Item>
void takeRows(Item &item, const PGresult *r)
{
    const int columns = PQnfields(r);
    std::vector<int> types(static_cast<size_t>(columns));
    std::vector<Oid> oids(static_cast<size_t>(columns));
    item.columns.clear();
    for (int c = 0; c < columns; ++c) {
        oids[size_t(c)] = PQftype(r, c);
        types[size_t(c)] = pgMetaTypeOf(oids[size_t(c)]);
        item.columns << QString::fromUtf8(PQfname(r, c));
    }
    for (int row = 0; row < PQntuples(r); ++row) {
        QVariantMap map;
        for (int c = 0; c < columns; ++c)
            map.insert(item.columns.at(c), pgFieldValue(r, row, c, types[size_t(c)], oids[size_t(c)]));
        item.rows.append(map);
    }
}

} // namespace

namespace {

// A guard as one statement that fails when its UPDATE changes no row (a division by zero, the
// one failure plain SQL can raise at will): the pipeline's statements after it, its COMMIT
// included, are skipped then.
QByteArray guardText(const QByteArray &update)
{
    return "WITH tarvane_guard AS (" + update + " RETURNING 1) SELECT COUNT(*) / COUNT(*) FROM tarvane_guard";
}

const QLatin1String kGuardMissed("22012"); // division_by_zero

} // namespace

void Batch::runPipelined(bool commit)
{
    if (m_conn.lost())
        throw AppError(m_conn.ErrorMessage());
    // A writing transaction's BEGIN that waited for its first statement goes first, in the same
    // round trip (taken before database(), which would send it on its own).
    const bool begins = m_conn.takePendingBegin();
    PGconn *pg = pgHandleOf(m_conn.database());
    if (!pg)
        throw AppError(QStringLiteral("The database connection is not open."));
    discardPendingResults(pg);
    if (!PQenterPipelineMode(pg)) {
        m_conn.noteFailure();
        throw AppError(m_conn.lost() ? m_conn.ErrorMessage() : QString::fromUtf8(PQerrorMessage(pg)).trimmed());
    }
    Tx11AdoConnection::PipelineStatements &kept = m_conn.pipelineStatements();
    // What the pipeline answers, in order: a name let go, a statement's first prepare, an item.
    struct Expected
    {
        enum Kind { Begin, Dropped, Prepare, Run, Commit } kind;
        int item = -1;
        QString text;
        QByteArray name;
    };
    std::vector<Expected> expected;
    bool sent = true;
    if (begins) {
        sent = PQsendQueryParams(pg, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0);
        expected.push_back({Expected::Begin, -1, {}, {}});
    }
    for (const QByteArray &name : std::as_const(kept.dropped)) {
        sent = sent && PQsendQueryParams(pg, ("DEALLOCATE " + name).constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        expected.push_back({Expected::Dropped, -1, {}, name});
    }
    kept.dropped.clear();
    for (int i = 0; i < m_items.size() && sent; ++i) {
        const Item &item = m_items.at(i);
        const QString translated = m_conn.translate(item.sql);
        // The name kept for it: a guard's text differs from its UPDATE's.
        const QString text = item.guard ? QStringLiteral("guard ") + translated : translated;
        QByteArray numbered = kept.numbered.value(text);
        if (numbered.isEmpty()) {
            numbered = item.guard ? guardText(numberedPlaceholders(translated)) : numberedPlaceholders(translated);
            if (kept.numbered.size() >= 256)
                kept.numbered.clear();
            kept.numbered.insert(text, numbered);
        }
        QByteArray name = kept.names.value(text);
        if (name.isEmpty() && kept.names.size() < 64) { // past that, unnamed: texts are few
            name = "tarvane_batch_" + QByteArray::number(++kept.lastName);
            sent = PQsendPrepare(pg, name.constData(), numbered.constData(), 0, nullptr);
            expected.push_back({Expected::Prepare, i, text, name});
        }
        const PgParameters params(item.values);
        sent = sent
            && (name.isEmpty() ? PQsendQueryParams(pg, numbered.constData(), params.count(), nullptr, params.values(),
                                                   nullptr, nullptr, 0)
                               : PQsendQueryPrepared(pg, name.constData(), params.count(), params.values(), nullptr,
                                                     nullptr, 0));
        expected.push_back({Expected::Run, i, text, name});
    }
    if (commit && sent) {
        sent = PQsendQueryParams(pg, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0);
        expected.push_back({Expected::Commit, -1, {}, {}});
    }
    sent = sent && PQpipelineSync(pg);

    // The answers, each followed by an end; the first failure is kept, the rest were skipped.
    std::optional<QSqlError> failure;
    QString failedSql;
    bool broken = !sent;
    for (const Expected &e : expected) {
        if (broken)
            break;
        // Rows may come one result a row: libpq keeps the single-row mode of the connection's
        // last statement (Qt's driver reads forward-only results so) for a pipeline's first.
        PGresult *r = PQgetResult(pg);
        while (r && PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
            if (e.kind == Expected::Run)
                takeRows(m_items[e.item], r);
            PQclear(r);
            r = PQgetResult(pg);
        }
        if (!r) {
            broken = true;
            break;
        }
        const ExecStatusType status = PQresultStatus(r);
        const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        if (status == PGRES_FATAL_ERROR && e.kind == Expected::Run && m_items.at(e.item).guard && !failure && state
            && kGuardMissed == QLatin1String(state)) {
            m_guardMissed = true; // the rest is skipped; the transaction is left to roll back
        } else if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            if (e.kind == Expected::Commit && qstrcmp(PQcmdStatus(r), "COMMIT") == 0) {
                m_conn.noteCommitted(); // whatever comes after, the transaction is committed
            } else if (e.kind == Expected::Prepare) {
                kept.names.insert(e.text, e.name);
            } else if (e.kind == Expected::Run) {
                Item &item = m_items[e.item];
                bool ok = false;
                item.affected = QByteArray(PQcmdTuples(r)).toInt(&ok);
                if (!ok)
                    item.affected = -1;
                if (status == PGRES_TUPLES_OK)
                    takeRows(item, r);
            }
        } else if (status != PGRES_PIPELINE_ABORTED && !failure && !m_guardMissed) {
            failure = QSqlError(QString::fromLatin1(PQresStatus(status)),
                                QString::fromUtf8(PQresultErrorMessage(r)).trimmed(), QSqlError::StatementError,
                                state ? QString::fromLatin1(state) : QString());
            failedSql = e.item >= 0                ? m_items.at(e.item).sql
                        : e.kind == Expected::Begin  ? QStringLiteral("BEGIN")
                        : e.kind == Expected::Commit ? QStringLiteral("COMMIT")
                                                     : QString::fromUtf8("DEALLOCATE " + e.name);
            if (e.kind == Expected::Run && failure->nativeErrorCode() == QLatin1String("0A000")) {
                kept.names.remove(e.text); // its result changed type: prepared afresh next time
                kept.dropped << e.name;
            }
        }
        PQclear(r);
        // Each answer ends with a null result.
        while (PGresult *rest = PQgetResult(pg))
            PQclear(rest);
    }
    if (!broken) {
        PGresult *r = PQgetResult(pg); // the sync
        broken = !r || PQresultStatus(r) != PGRES_PIPELINE_SYNC;
        PQclear(r);
    }
    if (broken || !PQexitPipelineMode(pg)) {
        // A connection that broke under the batch is made again at the next call.
        m_conn.noteFailure();
        const QString text = m_conn.lost() ? m_conn.ErrorMessage() : QString::fromUtf8(PQerrorMessage(pg)).trimmed();
        AddToLog(failedStatementLine(QStringLiteral("SQL: a batch of %1 statements").arg(m_items.size()),
                                     text.isEmpty() ? QStringLiteral("it ended early") : QStringLiteral("it ended early: ") + text,
                                     m_items.first().sql));
        throw AppError(text);
    }
    if (failure) {
        logFailedStatement(m_conn, failure->text(), failedSql);
        throw AppError(m_conn.failureText(*failure));
    }
}

void runScript(Tx11AdoConnection &conn, const QStringList &statements)
{
    for (const QString &s : statements) {
        QSqlQuery q(conn.database());
        if (conn.lost() || !q.exec(conn.translate(s))) {
            const QString text = conn.failureText(q.lastError());
            logFailedStatement(conn, q.lastError().text(), s);
            throw AppError(text);
        }
    }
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
