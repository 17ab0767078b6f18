// The one way to run a writing transaction: a scope that begins it (with the process-wide id
// lock), rolls it back when left without commit() (an exception, an early return) and reports
// a failure of either end either by throwing AppError with the connection's text (Throw) or by
// answering false (Report) for callers that keep a failure value.
//
// JoinOrBegin: a step that may run inside a caller's transaction joins it (commit and rollback
// then leave it to the caller, whose end decides) and otherwise begins its own. The label names
// the transaction in the log lines of its failures and rollbacks.
#pragma once

class Tx11AdoConnection;

class WriteTransaction
{
public:
    enum OnFailure { Throw, Report };
    enum Mode { Begin, JoinOrBegin };

    explicit WriteTransaction(Tx11AdoConnection &conn, OnFailure onFailure = Throw, Mode mode = Begin,
                              const char *label = nullptr);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    // Began (or joined) and neither committed nor rolled back yet (Report: false when it could
    // not begin).
    bool active() const { return m_active; }
    // True when it joined the caller's transaction.
    bool joined() const { return m_joined; }
    // Ends the transaction; on failure it is rolled back and the connection holds the text. A
    // joined transaction is left open: true.
    bool commit();
    void rollback();

private:
    Tx11AdoConnection &m_conn;
    OnFailure m_onFailure;
    const char *m_label;
    bool m_active = false;
    bool m_joined = false;
};
