// The allocator's connection.
#include "db/allocatorconnection.h"

#include "core/logfile.h"
#include "db/failedstatement.h"
#include "db/folding.h"
#include "db/pgparameters.h"

#include <libpq-fe.h>

#include <QMap>

#include <algorithm>
#include <cstring>

#include <vector>

namespace {

// Runs the counters' statements on one libpq connection shared by the calling threads. scalar()
// takes the connection for itself and runs one statement; keys() queues its counters, and one
// queued caller runs the whole queue through serve() and runPipelined(). m_mutex guards m_busy,
// m_waiting and each Waiter's done, while m_pg, m_prepared and m_nextName belong to whoever set
// m_busy and are used with the mutex released, so others can still queue during a round trip. Both
// ways make at most two attempts, drop the connection after a failed one and report through an
// Outcome.
void ignoreNotice(void *, const char *) {}

} // namespace

AllocatorConnection::AllocatorConnection(const DbConfig &config) : m_config(config) {}

AllocatorConnection::~AllocatorConnection()
{
    disconnect(); // nobody is using it any more
}

void AllocatorConnection::disconnect()
{
    if (m_pg)
        PQfinish(m_pg);
    // Reset together with m_prepared: prepared names die with their server session, so a name kept
    // here would be unknown on the next connection.
    m_pg = nullptr;
    m_prepared.clear();
}

// One keys() call, on its caller's stack. m_waiting and a batch hold bare pointers to it, valid
// because keys() does not return before done is set.
struct AllocatorConnection::Waiter
{
    const QList<Counter> &counters;
    QList<QVariant> lasts;
    Outcome out;
    bool done = false;
};

void AllocatorConnection::take(std::unique_lock<std::mutex> &lock)
{
    // The predicate is tested again after each wake-up, as another woken thread may have set
    // m_busy first.
    m_free.wait(lock, [this] { return !m_busy; });
    m_busy = true;
    lock.unlock();
}

void AllocatorConnection::giveBack(std::unique_lock<std::mutex> &lock)
{
    lock.lock();
    m_busy = false;
    // All are woken because they wait for different things: take() for a free connection, keys()
    // for its own done as well.
    m_free.notify_all();
}

QVariant AllocatorConnection::scalar(const QString &sql, const QVariantList &values, bool durable, QString *error, bool *ended)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    take(lock);
    // A connection the database ended since the last value (a restart, a fail-over) fails the
    // first statement: made again and the statement run once more (at worst a value skipped).
    Outcome out;
    bool ok = false;
    bool endedBefore = false; // a restart ended the first attempt: the retry's failure is the same fault
    // Any failure is tried again, a plain SQL error too, and on a new connection.
    for (int attempt = 1; attempt <= 2 && !ok; ++attempt) {
        endedBefore = endedBefore || out.ended;
        out = Outcome();
        ok = runOnce(sql, values, durable, out);
        if (!ok)
            disconnect(); // made again for the next value: a broken connection never lingers
    }
    // Example: attempt 1 is ended by a restart and attempt 2 cannot connect, so its own flag is
    // false; the result still says ended. After a successful retry nothing is reported.
    out.ended = out.ended || (endedBefore && !ok);
    giveBack(lock);
    lock.unlock();
    if (ok) {
        if (error)
            error->clear();
        return out.result;
    }
    LogAdd(failedStatementLine(QStringLiteral("ERROR: the id allocator's statement on %1").arg(m_config.database), out.error, sql));
    if (error)
        *error = out.unreachable || out.ended ? QString() : out.error;
    if (ended)
        *ended = out.ended;
    return {};
}

QList<QVariant> AllocatorConnection::keys(const QList<Counter> &counters, QString *error, bool *ended)
{
    // Whoever finds the connection free serves every session waiting by then, itself included;
    // the others sleep until their keys are there or the connection is free again.
    Waiter me{counters, {}, {}, false};
    std::unique_lock<std::mutex> lock(m_mutex);
    m_waiting.push_back(&me);
    while (!me.done) {
        if (m_busy) {
            m_free.wait(lock);
            continue;
        }
        std::vector<Waiter *> batch;
        // Emptied under the lock, so callers arriving during serve() form the next batch. This
        // call is still in the queue here: a thread that had taken it would keep m_busy set until
        // done is set, and both change under one lock.
        batch.swap(m_waiting);
        m_busy = true;
        lock.unlock();
        serve(batch);
        lock.lock();
        // Set only after serve() has filled lasts and out. Once the lock is released a served
        // Waiter may vanish with its caller, so the batch's pointers are not followed after this
        // loop.
        for (Waiter *w : batch)
            w->done = true;
        m_busy = false;
        m_free.notify_all();
    }
    lock.unlock();
    if (!me.lasts.isEmpty()) {
        if (error)
            error->clear();
        return me.lasts;
    }
    LogAdd(failedStatementLine(QStringLiteral("ERROR: the id allocator's statements on %1").arg(m_config.database), me.out.error,
                               counters.isEmpty() ? QString() : counters.first().sql));
    if (error)
        *error = me.out.unreachable || me.out.ended ? QString() : me.out.error;
    if (ended)
        *ended = me.out.ended;
    return {};
}

void AllocatorConnection::serve(const std::vector<Waiter *> &batch)
{
    // One statement a counter (the same text and values), ordered by them so that two servers'
    // transactions lock the counters' rows in one order.
    struct Fused
    {
        const Counter *first = nullptr;
        double floor = 0;
        qint64 count = 0;
        double next = 0; // the next value to hand out once answered
    };
    // Floor and count stay out of the key, as they are merged. The separator keeps the values "1",
    // "23" apart from "12", "3".
    const auto keyOf = [](const Counter &c) {
        QString key = c.sql;
        for (const QVariant &v : c.values)
            key += u'\x1f' + v.toString();
        return key;
    };
    // Walked in the same order to build the statements and to read the answers, so answer i
    // belongs to entry i.
    QMap<QString, Fused> fused;
    for (const Waiter *w : batch)
        for (const Counter &c : w->counters) {
            Fused &f = fused[keyOf(c)];
            // The first floor replaces the default 0, which would otherwise win over a negative
            // floor in the max below.
            if (!f.first) {
                f.first = &c;
                f.floor = c.floor;
            }
            f.floor = std::max(f.floor, c.floor);
            f.count += c.count;
        }
    QList<QPair<QString, QVariantList>> statements;
    for (const Fused &f : std::as_const(fused))
        statements.append({f.first->sql, f.first->values + QVariantList{f.floor, f.count, f.count}});
    Outcome out;
    QList<QVariant> lasts;
    bool ok = false;
    bool endedBefore = false;
    for (int attempt = 1; attempt <= 2 && !ok; ++attempt) {
        endedBefore = endedBefore || out.ended;
        out = Outcome();
        lasts.clear();
        ok = runPipelined(statements, lasts, out);
        if (!ok)
            disconnect();
    }
    out.ended = out.ended || (endedBefore && !ok);
    qsizetype i = 0;
    for (Fused &f : fused) {
        bool number = false;
        // A missing or NULL answer turns into an empty text, which is no number, and so fails the
        // whole batch.
        const double last = lasts.value(i++).toString().toDouble(&number);
        ok = ok && number;
        // The answer is the last value of the summed run: 110 for a count of 5 makes 106 the first
        // to hand out.
        f.next = last - double(f.count) + 1;
    }
    // Each session's run of values in the order the sessions came, the last of it answered.
    for (Waiter *w : batch) {
        w->out = out;
        if (!ok) {
            // Reached without a message when the statements ran but an answer was not a number.
            if (w->out.error.isEmpty() && !w->out.unreachable && !w->out.ended)
                w->out.error = QStringLiteral("The id allocator answered no value.");
            continue;
        }
        for (const Counter &c : w->counters) {
            Fused &f = fused[keyOf(c)];
            // From next = 106, a session asking for 2 is answered 107 (106 and 107 are its own),
            // and the following one asking for 3 is answered 110.
            f.next += c.count;
            w->lasts << QVariant(f.next - 1);
        }
    }
}

bool AllocatorConnection::runPipelined(const QList<QPair<QString, QVariantList>> &statements, QList<QVariant> &results,
                                       Outcome &out)
{
    if ((!m_pg || PQstatus(m_pg) != CONNECTION_OK) && (disconnect(), !connect(out)))
        return false;
    // Counts each statement as new, known or not: 60 names held and 5 statements to run empty the
    // cache. It has to come before pipeline mode, in which libpq refuses PQexec.
    if (m_prepared.size() + statements.size() > 64) {
        if (!command("DEALLOCATE ALL", out))
            return false;
        m_prepared.clear();
    }
    if (!PQenterPipelineMode(m_pg)) {
        out.error = QString::fromUtf8(PQerrorMessage(m_pg)).trimmed();
        return false;
    }
    // In order: a text's first prepare (its name kept once it succeeds), then each statement.
    QList<QPair<QString, QByteArray>> preparing;
    bool sent = true;
    for (const auto &[sql, values] : statements) {
        QByteArray name = m_prepared.value(sql);
        bool fresh = false;
        // Two counters may share a text and differ in values; the second reuses the name just sent
        // instead of preparing the text again.
        for (const auto &p : std::as_const(preparing))
            if (p.first == sql)
                name = p.second;
        if (name.isEmpty()) {
            name = "tarvane_alloc_" + QByteArray::number(++m_nextName);
            sent = sent && PQsendPrepare(m_pg, name.constData(), numberedPlaceholders(sql).constData(), 0, nullptr);
            preparing.append({sql, name});
            fresh = true;
        }
        const PgParameters params(values);
        sent = sent && PQsendQueryPrepared(m_pg, name.constData(), params.count(), params.values(), nullptr, nullptr, 0);
        results.append(fresh ? QVariant(true) : QVariant()); // marks where a prepare's answer comes first
    }
    // No BEGIN is sent: the server runs everything up to the sync as one implicit transaction, so
    // a failing statement undoes those before it.
    sent = sent && PQpipelineSync(m_pg);
    bool ok = sent;
    int prepared = 0;
    QList<QVariant> values;
    for (qsizetype i = 0; i < statements.size() && ok; ++i) {
        // Part 0 is the prepare's answer, part 1 the statement's. A fresh text reads both, a known
        // one starts at part 1.
        for (int part = results.at(i).isValid() ? 0 : 1; part < 2 && ok; ++part) {
            PGresult *r = PQgetResult(m_pg);
            if (!r) {
                ok = false;
                break;
            }
            const ExecStatusType status = PQresultStatus(r);
            if (part == 0) {
                ok = status == PGRES_COMMAND_OK;
                if (ok)
                    m_prepared.insert(preparing.at(prepared).first, preparing.at(prepared).second);
                ++prepared;
            } else {
                ok = status == PGRES_TUPLES_OK;
                // A missing row or a NULL still takes its place as an invalid value, so the
                // positions keep matching the statements.
                values.append(ok && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0) ? QVariant(QString::fromUtf8(PQgetvalue(r, 0, 0)))
                                                                                : QVariant());
            }
            if (!ok)
                noteError(r, out);
            PQclear(r);
            // In pipeline mode a null result ends each command's answers; it must be read before
            // the next command's answer comes.
            while (PGresult *rest = PQgetResult(m_pg))
                PQclear(rest);
        }
    }
    // A failure leaves the pipeline unread: the caller drops the connection, nothing was kept.
    if (ok) {
        PGresult *r = PQgetResult(m_pg);
        ok = r && PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        ok = ok && PQexitPipelineMode(m_pg);
    }
    // For failures that brought no result to take a text from, such as a failed send or a null
    // answer.
    if (out.error.isEmpty() && !ok)
        out.error = QString::fromUtf8(PQerrorMessage(m_pg)).trimmed();
    // Until here results held the markers of fresh prepares; the caller gets the answers instead,
    // or an empty list.
    results = ok ? values : QList<QVariant>();
    return ok;
}

bool AllocatorConnection::connect(Outcome &out)
{
    // Named variables, because vals keeps pointers into them until the connection is made.
    const QByteArray host = m_config.host.toUtf8(), port = QByteArray::number(m_config.port),
                     database = m_config.database.toUtf8(), user = m_config.user.toUtf8(),
                     password = m_config.password.toUtf8();
    const char *keys[] = {"host", "port", "dbname", "user", "password", "connect_timeout", "application_name", nullptr};
    const char *vals[] = {host.constData(), port.constData(), database.constData(), user.constData(),
                          password.constData(), "10", "tarvane-allocator", nullptr};
    m_pg = PQconnectdbParams(keys, vals, 0);
    // libpq returns an object for a failed connection too. It stays in m_pg for its message, and
    // the caller's disconnect() frees it.
    if (!m_pg || PQstatus(m_pg) != CONNECTION_OK) {
        out.error = m_pg ? QString::fromUtf8(PQerrorMessage(m_pg)).trimmed() : QStringLiteral("out of memory");
        out.unreachable = true;
        return false;
    }
    PQsetNoticeProcessor(m_pg, ignoreNotice, nullptr);
    // Not flushed at its own commit: a key is used by a row whose commit is, and that commit
    // flushes the log past the allocator's (earlier) one.
    return command(QStringLiteral("SET search_path = %1; SET synchronous_commit = off")
                       .arg(QLatin1String(PgSearchPath)).toUtf8().constData(),
                   out);
}

void AllocatorConnection::noteError(const PGresult *r, Outcome &out) const
{
    out.error = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(m_pg)).trimmed();
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    // A shutdown can arrive as an ordinary error result (57P01) while the connection still reads
    // OK, so the SQLSTATE is looked at as well as the status.
    out.ended = PQstatus(m_pg) != CONNECTION_OK || (state && (std::strncmp(state, "57P", 3) == 0 || std::strncmp(state, "08", 2) == 0));
}

bool AllocatorConnection::command(const char *sql, Outcome &out)
{
    PGresult *r = PQexec(m_pg, sql);
    // For several statements in one text PQexec returns the last result, or that of the one that
    // failed; a null result reads as a fatal error.
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
        noteError(r, out);
    PQclear(r);
    return ok;
}

bool AllocatorConnection::runOnce(const QString &sql, const QVariantList &values, bool durable, Outcome &out)
{
    if ((!m_pg || PQstatus(m_pg) != CONNECTION_OK) && (disconnect(), !connect(out)))
        return false;
    QByteArray name = m_prepared.value(sql);
    if (name.isEmpty()) {
        if (m_prepared.size() >= 64) { // texts differ by table, field and criteria
            if (!command("DEALLOCATE ALL", out))
                return false;
            m_prepared.clear();
        }
        name = "tarvane_alloc_" + QByteArray::number(++m_nextName);
        PGresult *r = PQprepare(m_pg, name.constData(), numberedPlaceholders(sql).constData(), 0, nullptr);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok)
            noteError(r, out);
        PQclear(r);
        if (!ok)
            return false;
        m_prepared.insert(sql, name);
    }
    // SET LOCAL lasts for this transaction only and overrides the "off" set in connect(). Without
    // durable the statement commits on its own.
    if (durable && !command("BEGIN; SET LOCAL synchronous_commit = on", out))
        return false;
    const PgParameters params(values);
    PGresult *r = PQexecPrepared(m_pg, name.constData(), params.count(), params.values(), nullptr, nullptr, 0);
    bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    // No row or a NULL leaves the result invalid, yet the run counts as a success.
    if (ok && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0))
        out.result = QString::fromUtf8(PQgetvalue(r, 0, 0));
    else if (!ok)
        noteError(r, out);
    PQclear(r);
    if (durable) {
        // Kept apart from out, so a failing ROLLBACK does not replace the statement's own error.
        Outcome end;
        if (!command(ok ? "COMMIT" : "ROLLBACK", end) && ok) {
            out.error = end.error;
            // A value whose COMMIT failed must not be handed out.
            out.result = QVariant();
            ok = false;
        }
    }
    return ok;
}
