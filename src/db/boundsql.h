// The one way server code runs its own statements: one statement, values bound to "?",
// rows as maps. Identifiers are written plainly (PostgreSQL folds them; field() compares names
// without regard to case). Two forms: select/selectOne/scalar/exec answer a failure as a value
// (text through *error), rows/run/value throw AppError with the database's text. A failure's
// statement and driver text go to the log in both.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QSqlQuery;
class Tx11AdoConnection;
class WriteTransaction;

namespace BoundSql {

// The rows of a SELECT; nullopt when the statement failed (*error holds the text).
std::optional<QList<QVariantMap>> select(Tx11AdoConnection &conn, const QString &sql,
                                         const QVariantList &values, QString *error = nullptr);
// The first row, an empty map when there is none; nullopt when the statement failed.
std::optional<QVariantMap> selectOne(Tx11AdoConnection &conn, const QString &sql,
                                     const QVariantList &values, QString *error = nullptr);
// The first column of the first row; an invalid QVariant when there is no row or on failure.
QVariant scalar(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values,
                QString *error = nullptr);
// One INSERT/UPDATE/DELETE; false with *error on failure.
bool exec(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values,
          QString *error = nullptr, int *rowsAffected = nullptr);

// Statements that must succeed: they throw AppError with the database's text.
QList<QVariantMap> rows(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values);
// The rows affected.
int run(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values);
// The first column of the first row; an invalid value when there is no row.
QVariant value(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values);

// The prepared form for loops: a statement prepared once on the connection and run for each
// set of values (rows of an upload, a renumbering). Failures throw AppError with the database's
// text (the statement and the driver's text go to the log).
class Prepared
{
public:
    Prepared(Tx11AdoConnection &conn, const QString &sql);
    ~Prepared();
    Prepared(const Prepared &) = delete;
    Prepared &operator=(const Prepared &) = delete;

    // One INSERT/UPDATE/DELETE; the rows affected.
    int run(const QVariantList &values);
    // The first column of the first row; an invalid value when there is no row.
    QVariant value(const QVariantList &values);
    // The rows one at a time, their values by position (a large result is never held whole).
    void each(const QVariantList &values, const std::function<void(const QVariantList &row)> &reader);

private:
    QSqlQuery &own();
    QSqlQuery &exec(QSqlQuery &q, const QVariantList &values);

    Tx11AdoConnection &m_conn;
    QString m_sql;
    QString m_text; // as the engine runs it
    std::shared_ptr<QSqlQuery> m_kept;
    std::unique_ptr<QSqlQuery> m_query;
};

// Statements sent together, for work that would otherwise wait on the database once per
// statement: on PostgreSQL one round trip (libpq's pipeline; each text prepared on the
// connection once, in the pipeline of its first run), on SQLite one after the other through the
// connection's kept statements. run() throws AppError with the database's text at the first
// failure; on PostgreSQL the statements after it do not run, and a batch outside a writing
// transaction is a transaction of its own (a failure keeps none of its writes). After run(),
// each statement's rows (a SELECT, or a RETURNING clause) and rows affected are read by the
// index add() gave.
class Batch
{
public:
    explicit Batch(Tx11AdoConnection &conn);
    ~Batch();
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

    // Whether statements sent together save round trips on this connection (PostgreSQL). On
    // SQLite a statement costs none: reads a batch would add on the chance of being needed
    // cost more there than reading in turn.
    static bool savesRoundTrips(const Tx11AdoConnection &conn);

    int add(const QString &sql, const QVariantList &values = {});
    // An UPDATE that must change a row: when it changes none the batch stops there (its
    // statements after it do not run, a commit sent with it does not commit; on PostgreSQL the
    // transaction it ran in can only roll back) and guardMissed() answers true after run(); no
    // failure is reported. For a write that holds only while a row is still as read.
    int addGuard(const QString &sql, const QVariantList &values = {});
    int size() const { return int(m_items.size()); }
    void run();
    bool guardMissed() const { return m_guardMissed; }

    const QList<QVariantMap> &rows(int statement) const { return m_items.at(statement).rows; }
    // The first column of the first row; an invalid value when there is no row.
    QVariant value(int statement) const;
    int affected(int statement) const { return m_items.at(statement).affected; }

private:
    friend class ::WriteTransaction; // commitWith: the COMMIT at the batch's end
    struct Item
    {
        QString sql;
        QVariantList values;
        QStringList columns;
        QList<QVariantMap> rows;
        int affected = 0;
        bool guard = false;
    };
    // commit: the connection's writing transaction ends with the batch (PostgreSQL: its COMMIT
    // in the same pipeline; SQLite: left to the caller).
    void run(bool commit);
    void runPipelined(bool commit);
    void runInTurn();

    Tx11AdoConnection &m_conn;
    QList<Item> m_items;
    bool m_guardMissed = false;
};

// Statements as written, without values, one after the other (DDL, which PostgreSQL does not
// prepare): the first failure throws AppError with the database's text.
void runScript(Tx11AdoConnection &conn, const QStringList &statements);

// Field of a row by name, without regard to case (PostgreSQL reports lower-case names).
QVariant field(const QVariantMap &row, const QString &name);
// A text field, empty for NULL.
QString text(const QVariantMap &row, const QString &name);
int integer(const QVariantMap &row, const QString &name);
// A whole-number id from a money column (PostgreSQL answers NUMERIC as text or double).
qint64 wholeNumber(const QVariant &value);

// The time of day as hhmm, the form of the archive's time columns (dates: todayInt()).
int nowHhmm();

} // namespace BoundSql
