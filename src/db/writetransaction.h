// The one way to run a writing transaction: a scope that begins it (with the process-wide id
// lock), rolls it back when left without commit() (an exception, an early return) and reports
// a failure of either end either by throwing AppError with the connection's text (Throw) or by
// answering false (Report) for callers that keep a failure value.
#pragma once

class Tx11AdoConnection;

class WriteTransaction
{
public:
    enum OnFailure { Throw, Report };

    explicit WriteTransaction(Tx11AdoConnection &conn, OnFailure onFailure = Throw);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    // Began and neither committed nor rolled back yet (Report: false when it could not begin).
    bool active() const { return m_active; }
    // Ends the transaction; on failure it is rolled back and the connection holds the text.
    bool commit();
    void rollback();

private:
    Tx11AdoConnection &m_conn;
    OnFailure m_onFailure;
    bool m_active = false;
};
