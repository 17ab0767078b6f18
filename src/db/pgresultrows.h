// PostgreSQL: a client statement's result read through libpq directly, handed to its reader as
// a QSqlQuery. The statement travels in one message behind the connection's own preamble (its
// role, time limit and transaction), so it costs one round trip; the rows are converted as Qt's
// driver converts them, without the driver's per-row overhead.
#pragma once

#include <QList>
#include <QSqlRecord>
#include <QSqlResult>

#include <libpq-fe.h>

class PgResultRows : public QSqlResult
{
public:
    // The columns as the caller named them (their tables' names, which libpq gives as oids).
    void setRecord(const QSqlRecord &record) { m_record = record; }
    // rowByRow: single-row mode, the rows come as the reader asks for them; else the whole
    // result is read by begin().
    PgResultRows(const QSqlDriver *driver, PGconn *pg, bool rowByRow);
    ~PgResultRows() override;

    // Sends text (our preamble of `preamble` statements, then the statement) as one message and
    // reads up to the statement's result. False with lastError() when the message could not be
    // sent or a statement failed; the rest of the message's answer is read and dropped.
    bool run(const QByteArray &text, int preamble);
    // Reads and drops what the message still has to answer.
    void drain();

protected:
    QVariant data(int field) override;
    bool isNull(int field) override;
    bool reset(const QString &) override { return false; }
    bool fetch(int i) override;
    bool fetchFirst() override;
    bool fetchLast() override;
    bool fetchNext() override;
    int size() override;
    int numRowsAffected() override;
    QSqlRecord record() const override;
    QVariant handle() const override;
    void detachFromResultSet() override;

private:
    void failWith(PGresult *result);
    void describe(const PGresult *result);
    int row() const { return m_rowByRow ? 0 : at(); }

    PGconn *m_pg;
    bool m_rowByRow;
    PGresult *m_result = nullptr;
    bool m_pendingRow = false; // row-by-row: m_result holds the first row, not read yet
    bool m_finished = true;     // the message's answer has been read whole
    QSqlRecord m_record;
    QList<int> m_types; // QMetaType ids by column
    QList<unsigned> m_oids;
    int m_affected = -1;
};

// Reads and drops the results of a statement still pending on the connection, so that a
// statement of ours can be sent.
void discardPendingResults(PGconn *pg);
// The type a column of this oid reads as (as Qt's driver maps the built-in ones), and a field of
// a result converted to it.
int pgMetaTypeOf(Oid oid);
QVariant pgFieldValue(const PGresult *result, int row, int field, int type, Oid oid);
