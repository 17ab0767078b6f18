// The one way to run a writing transaction: a scope that begins it (with the lock it asks for),
// rolls it back when left without commit() (an exception, an early return) and reports
// a failure of either end either by throwing AppError with the connection's text (Throw) or by
// answering false (Report) for callers that keep a failure value.
//
// JoinOrBegin: a step that may run inside a caller's transaction joins it (commit and rollback
// then leave it to the caller, whose end decides) and otherwise begins its own. The label names
// the transaction in the log lines of its failures and rollbacks.
//
// Step: a step inside the caller's open transaction that is undone on its own (a savepoint):
// commit() keeps its changes for the caller's end to decide, leaving the scope without it
// undoes them and leaves the caller's transaction open and usable (also on PostgreSQL after a
// failed statement). Without an open transaction it begins its own, as JoinOrBegin does.
//
// Lock: Archive (the default) serialises the transaction with every other Archive one of the
// archive, on every server; Rows leaves it to the row locks its statements take (see
// Tx11AdoConnection::beginWrite); RowsWithBatch is Rows whose BEGIN goes with its first
// statement (PostgreSQL: in the pipeline of a first BoundSql::Batch, a round trip fewer). A
// joined transaction keeps the caller's lock.
#pragma once

#include "db/tx11adoconnection.h"

namespace BoundSql {
class Batch;
}

#include <utility>

class WriteTransaction
{
public:
    enum OnFailure { Throw, Report };
    enum Mode { Begin, JoinOrBegin, Step };

    using Lock = Tx11AdoConnection::WriteLock;

    explicit WriteTransaction(Tx11AdoConnection &conn, OnFailure onFailure = Throw, Mode mode = Begin,
                              const char *label = nullptr, Lock lock = Lock::Archive);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    // Began (or joined) and neither committed nor rolled back yet (Report: false when it could
    // not begin).
    bool active() const { return m_active; }
    // True when it joined the caller's transaction (Step: runs as a step of it).
    bool joined() const { return m_joined; }
    // Ends the transaction; on failure it is rolled back and the connection holds the text. A
    // joined transaction is left open: true; a step keeps its changes in it (false, its changes
    // undone, when the database refuses).
    bool commit();
    // Runs the batch and commits with it: on PostgreSQL the COMMIT goes in the batch's own
    // round trip. False, the transaction rolled back (or, joined, left to the caller), when a
    // guard of the batch found its row changed (BoundSql::Batch::addGuard); a failure throws
    // AppError with the database's text, as Batch::run does, and the scope rolls back when left.
    bool commitWith(BoundSql::Batch &batch);
    void rollback();

private:
    Tx11AdoConnection &m_conn;
    OnFailure m_onFailure;
    const char *m_label;
    bool m_active = false;
    bool m_joined = false;
    bool m_step = false; // a savepoint in the caller's transaction
};

// Runs body (given its begun WriteTransaction, which it commits) and, when a statement failed
// with a deadlock or serialization failure (PostgreSQL: concurrent writers of other sessions or
// servers), rolls back and runs it whole again, a bounded number of times, after a short random
// pause. Retried only while the transaction is the body's own (never a joined one) and when the
// body has no effect outside the database before its commit. Once the attempts run out the
// AppError carries Tx11AdoConnection::conflictText(), never the database's text.
namespace WriteRetry {
inline constexpr int kAttempts = 5;
void pauseBefore(int attempt); // 1-based number of the attempt that follows
} // namespace WriteRetry

template<class Body>
auto retryingWrite(Tx11AdoConnection &conn, const char *label, WriteTransaction::Lock lock, Body &&body)
{
    for (int attempt = 1;; ++attempt) {
        try {
            WriteTransaction tx(conn, WriteTransaction::Throw, WriteTransaction::Begin, label, lock);
            return body(tx);
        } catch (const std::exception &) {
            if (!conn.conflicted() || attempt >= WriteRetry::kAttempts)
                throw;
        }
        WriteRetry::pauseBefore(attempt + 1);
    }
}
