// The client-SQL sandbox of one connection: the statements a client sends run bound to the
// session user's policy and under the client time limit. SQLite: an authorizer and a progress
// handler on the connection. PostgreSQL: a role with the policy's grants (changed only where
// the catalogue shows a difference), taken with the time limit local to the statement's transaction, all in
// the statement's one message, its rows read through libpq. Tx11AdoConnection owns one and
// forwards execAsClient, openAsClient, readAsClient and installClientPolicy to it.
#pragma once

#include "db/sqliteprogramreads.h"

#include <QHash>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <functional>
#include <memory>

class ClientSqlPolicy;
class QSqlDatabase;
class QSqlQuery;
class Tx11AdoConnection;
struct ClientClock;
struct PgStatementCache;

class ClientSql
{
public:
    using ClientRowReader = std::function<void(QSqlQuery &rows, const QSqlRecord &fields)>;

    explicit ClientSql(Tx11AdoConnection &conn);
    ~ClientSql();
    ClientSql(const ClientSql &) = delete;
    ClientSql &operator=(const ClientSql &) = delete;

    // See Tx11AdoConnection::execAsClient, openAsClient, readAsClient, installClientPolicy.
    bool exec(const QString &script, const ClientSqlPolicy &policy);
    std::unique_ptr<QSqlQuery> open(const QString &sql, const ClientSqlPolicy &policy);
    bool read(const QString &sql, const ClientSqlPolicy &policy, const ClientRowReader &reader);
    bool installPolicy(const ClientSqlPolicy &policy);
    // PostgreSQL: the statements installPolicy would run now (empty when the role holds what
    // the policy wants); empty on SQLite.
    QStringList pendingPolicyChanges(const ClientSqlPolicy &policy);
    QString roleName(const ClientSqlPolicy &policy) const;

    // SQLite: the time limit's progress handler on a connection just opened.
    void attachSqlite(sqlite3 *h);
    // Forgets the prepared statements and the catalogue names of the server session that ended.
    void dropSessionState();
    // After a table's structure changed: the kept prepared forms are released with the next
    // client statement's preamble and the catalogue names read again.
    void forgetPrepared();

private:
    // The statements that make the role of a policy hold exactly what the policy wants, from
    // the catalogue as it is now (grantsOnly: only what it lacks, nothing revoked); false when
    // the catalogue cannot be read.
    bool policyChanges(const ClientSqlPolicy &policy, QStringList *script, bool grantsOnly = false);
    // Applies policyChanges in one transaction of its own (or the caller's) under the archive's
    // grants lock.
    bool applyPolicyChanges(const ClientSqlPolicy &policy, bool grantsOnly, QStringList *applied);
    // Client statements: on SQLite refused when their program reads what the policy hides
    // (SqliteProgramReads; the policy's authorizer is set around them), and marked for the
    // time limit; on PostgreSQL the plain text.
    bool runClientStatement(QSqlQuery &q, const QString &sql, const ClientSqlPolicy &policy);
    // PostgreSQL: one client statement under the client role in one message with its preamble
    // (pgClientPreamble), retried once as plain text when its kept prepared form went stale (a
    // table it reads changed its columns). q reads the result through libpq (row by row or
    // whole); whileInRole, when given, reads it before the role is left and says whether its
    // rows were read whole.
    bool pgRunClient(QSqlQuery &q, const QString &sql, const ClientSqlPolicy &policy, bool rowByRow,
                     const std::function<bool(bool ownTransaction)> &whileInRole = {});
    QStringList pgClientPreamble(const ClientSqlPolicy &policy, bool ownTransaction, const QString &text);
    // The text that runs the client statement: EXECUTE of its prepared form once it ran before.
    QString pgClientText(const QString &sql, bool plainOnly, QString *preparedName);
    bool pgPrepare(const QString &text, QString *name);
    bool pgReadClient(const QString &sql, const ClientSqlPolicy &policy, const ClientRowReader &reader);
    bool sqliteReadClient(const QString &sql, const ClientSqlPolicy &policy, const ClientRowReader &reader);
    // A row that failed while the reader read (the time limit, a division by zero, ...).
    bool failedRead(const QSqlQuery &q, const QString &sql);
    // PostgreSQL: the result's columns with their tables' names, from the oids of this
    // connection's schema (read before the client role is entered, again after a miss).
    QSqlRecord pgClientRecord(const QSqlQuery &q);
    bool loadPgTableNames();
    bool pgLeaveClient(bool ok, bool ownTransaction);
    void armClientClock();
    bool allowedAsClient(const QString &sql); // PostgreSQL: see pgClientStatementRefusal

    Tx11AdoConnection &m_conn;
    std::unique_ptr<ClientClock> m_clock;
    std::unique_ptr<PgStatementCache> m_pgStatements;
    SqliteProgramReads m_programReads;
    QHash<quint32, QString> m_pgTableNames; // by oid
    bool m_pgTableNamesStale = true;
};

// The driver's handle of a connection: null when it is of the other engine or not open.
sqlite3 *sqliteHandleOf(const QSqlDatabase &db);
PGconn *pgHandleOf(const QSqlDatabase &db);
