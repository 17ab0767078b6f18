// The writing-transaction scope.
#include "db/writetransaction.h"

#include "core/errors.h"
#include "core/logfile.h"
#include "db/boundsql.h"
#include "db/tx11adoconnection.h"

#include <QRandomGenerator>
#include <QThread>

WriteTransaction::WriteTransaction(Tx11AdoConnection &conn, OnFailure onFailure, Mode mode, const char *label, Lock lock)
    : m_conn(conn), m_onFailure(onFailure), m_label(label)
{
    // Begin skips this test and calls beginWrite() even with a transaction open, which is not
    // re-entrant; code that may run inside one needs JoinOrBegin or Step.
    const bool inside = mode != Begin && m_conn.inWriteTransaction();
    m_step = inside && mode == Step;
    if (inside && !m_step) {
        m_joined = m_active = true;
        return;
    }
    m_joined = m_step;
    // Nested steps share this savepoint name: both engines resolve it to the newest one, so steps
    // must end innermost first, as scopes do.
    m_active = m_step ? m_conn.Exec(QStringLiteral("SAVEPOINT tarvane_step")) : m_conn.beginWrite(lock);
    if (m_active)
        return;
    if (m_label)
        LogAdd(QStringLiteral("ERROR: the %1 \"%2\" could not begin: %3")
                   .arg(m_step ? QStringLiteral("step") : QStringLiteral("writing transaction"), QLatin1String(m_label),
                        m_conn.ErrorMessage()));
    if (m_onFailure == Throw)
        throw AppError(m_conn.ErrorMessage());
}

WriteTransaction::~WriteTransaction()
{
    rollback();
}

bool WriteTransaction::commit()
{
    if (!m_active)
        return false;
    // Cleared before the outcome is known, so a throw below does not make the destructor roll back
    // a second time.
    m_active = false;
    if (m_step) {
        if (m_conn.Exec(QStringLiteral("RELEASE SAVEPOINT tarvane_step")))
            return true;
        const QString error = m_conn.ErrorMessage();
        // rollback() returns at once on an inactive scope, so the step is made active again to be
        // undone.
        m_active = true;
        rollback();
        if (m_onFailure == Throw)
            throw AppError(error);
        return false;
    }
    if (m_joined || m_conn.commit()) // a failed commit has already rolled back
        return true;
    if (m_label)
        LogAdd(QStringLiteral("ERROR: the writing transaction \"%1\" could not commit: %2")
                   .arg(QLatin1String(m_label), m_conn.ErrorMessage()));
    if (m_onFailure == Throw)
        throw AppError(m_conn.ErrorMessage());
    return false;
}

bool WriteTransaction::commitWith(BoundSql::Batch &batch)
{
    if (!m_active)
        return false;
    // A joined transaction or a step: the caller's end decides, the batch only runs.
    const bool own = m_active && !m_joined && !m_step;
    // If this throws, m_active is still true and the destructor rolls back.
    batch.run(own);
    if (batch.guardMissed()) {
        rollback();
        return false;
    }
    // With no transaction left open, a further commit() would have nothing to end; otherwise the
    // call below commits, or releases the step's savepoint.
    if (own && !m_conn.inWriteTransaction()) { // committed by the batch's COMMIT
        m_active = false;
        return true;
    }
    return commit();
}

void WriteTransaction::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    // Tested before m_joined, which a step also sets and which would return without undoing
    // anything.
    if (m_step) {
        // The caller's transaction goes on; the failure that ended the step keeps its text.
        const QString error = m_conn.ErrorMessage();
        if (m_label)
            LogAdd(QStringLiteral("The step \"%1\" was undone").arg(QLatin1String(m_label)));
        m_conn.Exec(QStringLiteral("ROLLBACK TO SAVEPOINT tarvane_step"));
        // ROLLBACK TO leaves the savepoint itself standing, so it is released too.
        m_conn.Exec(QStringLiteral("RELEASE SAVEPOINT tarvane_step"));
        // A connection lost by now keeps its own text instead of the earlier error.
        if (!m_conn.lost())
            m_conn.setFailureText(error);
        return;
    }
    if (m_joined)
        return; // the caller's transaction decides
    if (m_label)
        LogAdd(QStringLiteral("The writing transaction \"%1\" was rolled back").arg(QLatin1String(m_label)));
    m_conn.rollback();
}

// The range doubles with each attempt: retryingWrite passes 2 to 5, giving 1 to 8 ms up to 1 to 64
// ms. It calls this after the failed scope has rolled back, so the sleep holds no transaction
// open.
void WriteRetry::pauseBefore(int attempt)
{
    // Apart at random, so the writers that met do not meet again at once.
    const int ms = int(QRandomGenerator::global()->bounded(2 << attempt)) + 1;
    LogAdd(QStringLiteral("A writing transaction met a concurrent write and runs again (attempt %1)").arg(attempt));
    QThread::msleep(ms);
}
