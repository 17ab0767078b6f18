// The allocator's connection.
#include "db/allocatorconnection.h"

#include "core/logfile.h"
#include "db/folding.h"
#include "db/pgparameters.h"

#include <libpq-fe.h>

#include <cstring>

#include <vector>

namespace {

void ignoreNotice(void *, const char *) {}

} // namespace

// A connection taken for one call, given back at its end.
class AllocatorConnection::Lease
{
public:
    explicit Lease(AllocatorConnection &owner) : m_owner(owner), m_link(owner.take()) {}
    ~Lease() { m_owner.giveBack(std::move(m_link)); }
    Link &operator*() const { return *m_link; }

private:
    AllocatorConnection &m_owner;
    std::unique_ptr<Link> m_link;
};

AllocatorConnection::AllocatorConnection(const DbConfig &config) : m_config(config) {}

AllocatorConnection::~AllocatorConnection()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &link : m_idle)
        disconnect(*link);
}

std::unique_ptr<AllocatorConnection::Link> AllocatorConnection::take()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_idle.empty() && m_made < kLinks) {
        ++m_made;
        return std::make_unique<Link>(); // connected by its first statement
    }
    m_givenBack.wait(lock, [this] { return !m_idle.empty(); });
    std::unique_ptr<Link> link = std::move(m_idle.back());
    m_idle.pop_back();
    return link;
}

void AllocatorConnection::giveBack(std::unique_ptr<Link> link)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_idle.push_back(std::move(link));
    }
    m_givenBack.notify_one();
}

void AllocatorConnection::disconnect(Link &link)
{
    if (link.pg)
        PQfinish(link.pg);
    link.pg = nullptr;
    link.prepared.clear();
}

QVariant AllocatorConnection::scalar(const QString &sql, const QVariantList &values, bool durable, QString *error, bool *ended)
{
    Lease link(*this);
    // A connection the database ended since the last value (a restart, a fail-over) fails the
    // first statement: made again and the statement run once more (at worst a value skipped).
    Outcome out;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        out = Outcome();
        if (runOnce(*link, sql, values, durable, out)) {
            if (error)
                error->clear();
            return out.result;
        }
        disconnect(*link); // made again for the next value: a broken connection never lingers
    }
    LogAdd(QStringLiteral("ERROR: the id allocator's statement failed on %1: %2\r\n%3")
               .arg(m_config.database, out.error, sql));
    if (error)
        *error = out.unreachable || out.ended ? QString() : out.error;
    if (ended)
        *ended = out.ended;
    return {};
}

QList<QVariant> AllocatorConnection::scalars(const QList<QPair<QString, QVariantList>> &statements, QString *error,
                                             bool *ended)
{
    Lease link(*this);
    Outcome out;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        out = Outcome();
        QList<QVariant> results;
        if (runPipelined(*link, statements, results, out)) {
            if (error)
                error->clear();
            return results;
        }
        disconnect(*link);
    }
    LogAdd(QStringLiteral("ERROR: the id allocator's statements failed on %1: %2\r\n%3")
               .arg(m_config.database, out.error, statements.isEmpty() ? QString() : statements.first().first));
    if (error)
        *error = out.unreachable || out.ended ? QString() : out.error;
    if (ended)
        *ended = out.ended;
    return {};
}

bool AllocatorConnection::runPipelined(Link &link, const QList<QPair<QString, QVariantList>> &statements,
                                       QList<QVariant> &results, Outcome &out)
{
    if ((!link.pg || PQstatus(link.pg) != CONNECTION_OK) && (disconnect(link), !connect(link, out)))
        return false;
    if (link.prepared.size() + statements.size() > 64) {
        if (!command(link, "DEALLOCATE ALL", out))
            return false;
        link.prepared.clear();
    }
    if (!PQenterPipelineMode(link.pg)) {
        out.error = QString::fromUtf8(PQerrorMessage(link.pg)).trimmed();
        return false;
    }
    // Each statement in a transaction of its own (BEGIN … COMMIT inside the one pipeline) when
    // there are several: one counter's row is held for its statement alone, as by scalar, and a
    // caller on another connection taking the same keys in another order never waits on a row
    // this one holds while it waits on one of his.
    const bool apart = statements.size() > 1;
    enum class Part { Begin, Prepare, Value, Commit };
    QList<Part> parts; // the answers to come, in order
    QList<QPair<QString, QByteArray>> preparing;
    bool sent = true;
    const auto control = [&](const char *sql, Part part) {
        sent = sent && PQsendQueryParams(link.pg, sql, 0, nullptr, nullptr, nullptr, nullptr, 0);
        parts.append(part);
    };
    for (const auto &[sql, values] : statements) {
        if (apart)
            control("BEGIN", Part::Begin);
        // A text's first prepare (its name kept once it succeeds), then the statement.
        QByteArray name = link.prepared.value(sql);
        for (const auto &p : std::as_const(preparing))
            if (p.first == sql)
                name = p.second;
        if (name.isEmpty()) {
            name = "tarvane_alloc_" + QByteArray::number(++link.nextName);
            sent = sent && PQsendPrepare(link.pg, name.constData(), numberedPlaceholders(sql).constData(), 0, nullptr);
            preparing.append({sql, name});
            parts.append(Part::Prepare);
        }
        const PgParameters params(values);
        sent = sent && PQsendQueryPrepared(link.pg, name.constData(), params.count(), params.values(), nullptr, nullptr, 0);
        parts.append(Part::Value);
        if (apart)
            control("COMMIT", Part::Commit);
    }
    sent = sent && PQpipelineSync(link.pg);
    bool ok = sent;
    int prepared = 0;
    QList<QVariant> values;
    for (qsizetype i = 0; i < parts.size() && ok; ++i) {
        PGresult *r = PQgetResult(link.pg);
        if (!r) {
            ok = false;
            break;
        }
        const ExecStatusType status = PQresultStatus(r);
        const Part part = parts.at(i);
        ok = status == (part == Part::Value ? PGRES_TUPLES_OK : PGRES_COMMAND_OK);
        if (ok && part == Part::Prepare)
            link.prepared.insert(preparing.at(prepared).first, preparing.at(prepared).second);
        if (part == Part::Prepare)
            ++prepared;
        if (ok && part == Part::Value)
            values.append(PQntuples(r) > 0 && !PQgetisnull(r, 0, 0) ? QVariant(QString::fromUtf8(PQgetvalue(r, 0, 0)))
                                                                    : QVariant());
        if (!ok)
            noteError(link, r, out);
        PQclear(r);
        while (PGresult *rest = PQgetResult(link.pg))
            PQclear(rest);
    }
    // A failure leaves the pipeline unread: the caller drops the connection; the statements
    // committed before it keep their values (gaps, never repeats).
    if (ok) {
        PGresult *r = PQgetResult(link.pg);
        ok = r && PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        ok = ok && PQexitPipelineMode(link.pg);
    }
    if (out.error.isEmpty() && !ok)
        out.error = QString::fromUtf8(PQerrorMessage(link.pg)).trimmed();
    results = ok ? values : QList<QVariant>();
    return ok;
}

bool AllocatorConnection::connect(Link &link, Outcome &out)
{
    const QByteArray host = m_config.host.toUtf8(), port = QByteArray::number(m_config.port),
                     database = m_config.database.toUtf8(), user = m_config.user.toUtf8(),
                     password = m_config.password.toUtf8();
    const char *keys[] = {"host", "port", "dbname", "user", "password", "connect_timeout", "application_name", nullptr};
    const char *vals[] = {host.constData(), port.constData(), database.constData(), user.constData(),
                          password.constData(), "10", "tarvane-allocator", nullptr};
    link.pg = PQconnectdbParams(keys, vals, 0);
    if (!link.pg || PQstatus(link.pg) != CONNECTION_OK) {
        out.error = link.pg ? QString::fromUtf8(PQerrorMessage(link.pg)).trimmed() : QStringLiteral("out of memory");
        out.unreachable = true;
        return false;
    }
    PQsetNoticeProcessor(link.pg, ignoreNotice, nullptr);
    // Not flushed at its own commit: a key is used by a row whose commit is, and that commit
    // flushes the log past the allocator's (earlier) one.
    return command(link,
                   QStringLiteral("SET search_path = %1; SET synchronous_commit = off")
                       .arg(QLatin1String(PgSearchPath)).toUtf8().constData(),
                   out);
}

void AllocatorConnection::noteError(const Link &link, const PGresult *r, Outcome &out)
{
    out.error = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(link.pg)).trimmed();
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    out.ended = PQstatus(link.pg) != CONNECTION_OK || (state && (std::strncmp(state, "57P", 3) == 0 || std::strncmp(state, "08", 2) == 0));
}

bool AllocatorConnection::command(Link &link, const char *sql, Outcome &out)
{
    PGresult *r = PQexec(link.pg, sql);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
        noteError(link, r, out);
    PQclear(r);
    return ok;
}

bool AllocatorConnection::runOnce(Link &link, const QString &sql, const QVariantList &values, bool durable, Outcome &out)
{
    if ((!link.pg || PQstatus(link.pg) != CONNECTION_OK) && (disconnect(link), !connect(link, out)))
        return false;
    QByteArray name = link.prepared.value(sql);
    if (name.isEmpty()) {
        if (link.prepared.size() >= 64) { // texts differ by table, field and criteria
            if (!command(link, "DEALLOCATE ALL", out))
                return false;
            link.prepared.clear();
        }
        name = "tarvane_alloc_" + QByteArray::number(++link.nextName);
        PGresult *r = PQprepare(link.pg, name.constData(), numberedPlaceholders(sql).constData(), 0, nullptr);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok)
            noteError(link, r, out);
        PQclear(r);
        if (!ok)
            return false;
        link.prepared.insert(sql, name);
    }
    if (durable && !command(link, "BEGIN; SET LOCAL synchronous_commit = on", out))
        return false;
    const PgParameters params(values);
    PGresult *r = PQexecPrepared(link.pg, name.constData(), params.count(), params.values(), nullptr, nullptr, 0);
    bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    if (ok && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0))
        out.result = QString::fromUtf8(PQgetvalue(r, 0, 0));
    else if (!ok)
        noteError(link, r, out);
    PQclear(r);
    if (durable) {
        Outcome end;
        if (!command(link, ok ? "COMMIT" : "ROLLBACK", end) && ok) {
            out.error = end.error;
            out.result = QVariant();
            ok = false;
        }
    }
    return ok;
}
