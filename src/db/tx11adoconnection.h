// The server's database connection with the small query routines the server code calls
// everywhere (lookups, counts, sums, next ids, scripts, settings rows). One instance belongs
// to one thread; the engine's differences (identifier quoting, folding, id locking, script
// splitting) are carried here so that callers write one SQL for both engines.
#pragma once

#include "db/dbconfig.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QScopedValueRollback>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <utility>

class QSqlError;
class QSqlRecord;
class ClientSqlPolicy;
struct IdLockState;
struct SqliteWriter;
struct SqliteFileId;
class ClientSql;

class Tx11AdoConnection
{
public:
    explicit Tx11AdoConnection(const DbConfig &config);
    ~Tx11AdoConnection();
    Tx11AdoConnection(const Tx11AdoConnection &) = delete;
    Tx11AdoConnection &operator=(const Tx11AdoConnection &) = delete;

    // Connection part. Open() counts a user even when already open (TotalUsers).
    bool Open();
    void Close();
    bool GetConnected() const;
    void SetConnected(bool value);
    int TotalUsers() const { return m_totalUsers; }
    // PostgreSQL: the connection broke under a statement (the database restarted, failed over
    // or went down). The server ended whatever transaction it had; every statement fails at once
    // with restartedText() until ensureOpen() makes the connection again.
    bool lost() const { return m_lost; }
    // At the start of a call (never in its middle, where statements after a lost transaction
    // would write outside it): a connection that broke, also one whose socket the database
    // closed while it was idle, is made again with a clean state (kept statements dropped, its
    // settings set by Open; the roles belong to the archive and outlive it). False when the
    // database cannot be reached: ErrorMessage() is restartedText() for the first call to meet
    // the break and while the database says it is shutting down or starting up, else
    // unreachableText(); the driver's text is in the log. A PostgreSQL database that does not
    // answer at all is waited for a few seconds first (a restart's gap), counted from the
    // first call of the process that found it silent, unless awaitGap is false.
    bool ensureOpen(bool *opened = nullptr, bool awaitGap = true);
    // Takes note of a failed statement run by another part of the layer: true (and lost()) when
    // the connection broke under it.
    bool noteFailure();
    // The text a caller passes on for a failed statement of this connection: the lost-connection
    // text, conflictText() for a deadlock or serialization failure (PostgreSQL 40P01, 40001; then
    // conflicted() holds until the next writing transaction begins), else the driver's text.
    QString failureText(const QSqlError &error);
    bool conflicted() const { return m_conflict; }
    // The texts a user sees for a lost connection and for a write that kept meeting concurrent
    // writes of other sessions or servers, in the program's language.
    static QString restartedText();
    static QString unreachableText();
    static QString conflictText();
    // commit()'s text for a PostgreSQL transaction that a failed statement had aborted.
    static QString abortedText();
    QString SettingsTableName() const { return m_settingsTable; }

    const DbConfig &config() const { return m_config; }
    DbEngine engine() const { return m_config.engine; }
    // Not const: a BEGIN still waiting for the transaction's first statement is sent here.
    QSqlDatabase database();

    // Text of the last failure on this connection (never cleared by the routines).
    QString ErrorMessage() const { return m_errorMessage; }

    // The statement as the engine runs it ([x] identifiers on PostgreSQL).
    QString translate(const QString &sql) const;
    // PostgreSQL: the catalogue's table and column names that keep their letter case (names of
    // object tables as designed); translate() quotes them where a statement names them. Read
    // again after identifiersChanged() (any connection of the process) and at most every 10 s,
    // so a table made by another server is known soon.
    QSet<QString> keptCaseNames() const;
    // force: read now (between commands), whatever the time since the last read.
    bool readCatalogueNames(bool force) const;
    // Called after DDL that made or renamed names: every connection reads them again.
    static void identifiersChanged();

    // Query routines. Domain is a table or any FROM expression; Criteria a WHERE condition
    // without "where", or blank. Not connected: no value / 0 / false.
    QVariant DLookup(const QString &domain, const QString &expr, const QString &criteria);
    int DCount(const QString &domain, const QString &criteria);
    QVariant DMax(const QString &domain, const QString &field, const QString &criteria);
    QVariant DSum(const QString &domain, const QString &field, const QString &criteria);
    // Runs a script statement by statement (";" outside quoted text separates them);
    // the first failure stops it.
    bool Exec(const QString &script);
    // One statement with bound values (? placeholders).
    bool execBound(const QString &sql, const QVariantList &values, int *rowsAffected = nullptr);
    // The archive's one id allocator. Both routines answer one more than the larger of Field's
    // maximum in Table (under Criteria) and the last value the allocator handed out for
    // (Table, Field, Criteria); string keys have their trailing digits counted up. The last
    // values live in the archive's table Id_Allocator, written in the allocating writing
    // transaction, so a restart or a second server on the same archive never repeats a value.
    // GetNextID: a key the server inserts itself; call it inside a WriteTransaction together
    // with the insert (outside one it runs a writing transaction of its own).
    // PostgreSQL: a whole-number key is taken by one statement that commits at once on the
    // archive's allocator connection of this process (a row lock held for that statement
    // only, never to the end of the caller's transaction), so concurrent writers never queue
    // on a counter; a rolled-back write leaves a gap. Server-made keys commit asynchronously
    // (the insert's own commit flushes the log past them), reservations durably.
    QVariant GetNextID(const QString &table, const QString &field, const QString &criteria);
    // Keys of several (table, field) pairs (no criteria) as GetNextID takes them one after the
    // other; on PostgreSQL one statement a counter on the allocator's connection, in one round
    // trip shared with the sessions asking meanwhile. Empty on failure.
    QList<QVariant> GetNextIDs(const QList<QPair<QString, QString>> &keys);
    // Whether whole-number keys come from the allocator's own connection (PostgreSQL), outside
    // every writing transaction of this one: a caller may take them before its transaction
    // begins. Else (SQLite) they are taken inside it, under the write lock.
    bool keysApart() { return onAllocatorConnection(false); }
    // The remote Get_Next_ID (the client inserts later). With a policy, the names and criteria
    // come from the client: the maximum is read as client SQL, before the writing transaction,
    // so a slow criteria never holds a write lock.
    QVariant reserveNextID(const QString &table, const QString &field, const QString &criteria,
                           const ClientSqlPolicy *policy = nullptr);
    static constexpr char AllocatorTable[] = "Id_Allocator";
    // A forward-only result; nullptr on failure (ErrorMessage holds the text and the SQL).
    std::unique_ptr<QSqlQuery> OpenRecordSet(const QString &sql, bool readOnly = true);

    // Rows of the settings table addressed by their id, the system-wide ones (user 0,
    // department 0: a row of another user or department never stands in for them). Both open
    // the settings table first; its rows are read afresh each time, so another connection's
    // change shows at once.
    QVariant ReadSetting(int id, const QVariant &defaultValue);
    void SaveSetting(int id, const QString &name, const QVariant &value);
    // Makes sure the settings table can be read, once per connection (again after Refresh);
    // a failure is only logged ("ERROR: <connection>.OpenSettingsTable" and the driver's text).
    bool OpenSettingsTable();
    // Re-queries what the connection keeps open between reads: its prepared statements are
    // let go (each is prepared again on its next run, against the tables as they are now) and
    // the settings table is opened afresh. Run after a table's structure changed. Nothing it
    // does can fail the caller.
    void Refresh();

    // Writing transaction. SQLite has one writer: BEGIN IMMEDIATE behind the process's mutex,
    // whatever the lock asks. PostgreSQL: Archive takes the archive's lock (one advisory key,
    // the same on every server of the archive and at every start), serialising the writes
    // whose invariants span rows no statement locks; Rows takes none, the transaction locking
    // the rows it reads and writes (concurrent writes of different items run side by side).
    // RowsWithBatch is Rows whose BEGIN waits for the transaction's first statement: on
    // PostgreSQL it goes in the same round trip when that is a BoundSql::Batch (a statement
    // of any other kind sends it first, through database()); a transaction ended before any
    // statement sends nothing.
    // Not re-entrant. Server code holds one through WriteTransaction (db/writetransaction.h),
    // never through these calls.
    enum class WriteLock { Archive, Rows, RowsWithBatch };
    bool beginWrite(WriteLock lock = WriteLock::Archive);
    bool commit();
    void rollback();
    bool inWriteTransaction() const { return m_inWrite; }
    // A BEGIN not yet sent (RowsWithBatch): true once, for the batch that sends it itself.
    bool takePendingBegin() { return std::exchange(m_beginPending, false); }
    // Sends a BEGIN that waits, before a statement held from earlier runs again (database()
    // and keptQuery() do it for every other).
    void sendPendingBegin();
    // The writing transaction was committed by a COMMIT a batch sent (WriteTransaction::commitWith).
    void noteCommitted();

    // Client SQL under a policy (the sandbox is db/clientsql.h; these forward to it): reads of hidden tables/columns, writes the policy refuses and
    // (SQLite) functions outside the allowed list are refused by the engine itself. Each client
    // statement runs under the time limit of config().clientStatementTimeoutMs: on PostgreSQL
    // SET LOCAL statement_timeout in a transaction (or savepoint) of its own, on SQLite a
    // progress handler that interrupts it once the time is up (also while its rows are read).
    bool execAsClient(const QString &script, const ClientSqlPolicy &policy);
    // A client statement whose result is fetched whole (on PostgreSQL during exec, before the
    // role is left): for results of a bounded size. Lists that grow with the archive use
    // readAsClient.
    std::unique_ptr<QSqlQuery> openAsClient(const QString &sql, const ClientSqlPolicy &policy);
    // Reads a client SELECT row by row while its rights and time limit hold: the reader gets the
    // forward-only result before its first row and reads as far as it wants, running no other
    // statement on this connection meanwhile. The role is left, the transaction (or, inside
    // the server's transaction, the savepoint) ended and the statement closed before the call
    // returns, on every path: false when the statement or a row fails (ErrorMessage), the
    // reader's own exception passed on unchanged.
    // fields: the result's columns with the table each comes from (the PostgreSQL driver names
    // no tables for a forward-only result).
    using ClientRowReader = std::function<void(QSqlQuery &rows, const QSqlRecord &fields)>;
    bool readAsClient(const QString &sql, const ClientSqlPolicy &policy, const ClientRowReader &reader);
    // PostgreSQL: creates or refreshes the role of a policy with its privileges on every table
    // of the archive (run again after tables are added). SQLite: nothing to do.
    // Only what differs from the catalogue is granted or revoked, in one transaction under the
    // archive's grants lock (see ClientSql::installPolicy).
    bool installClientPolicy(const ClientSqlPolicy &policy);
    // The statements installClientPolicy would run now; empty when nothing differs.
    QStringList pendingClientPolicyChanges(const ClientSqlPolicy &policy);
    QString pgRoleName(const ClientSqlPolicy &policy) const;

    // The server's own statement of this text (translated), prepared once per connection and
    // kept for its next runs (PostgreSQL: a round trip less; SQLite: no parse); nullptr where
    // it is not kept (a text whose result columns could change under it: a "*" other than
    // Count(*)). The caller binds, runs and finishes it, and drops it after a failure.
    std::shared_ptr<QSqlQuery> keptQuery(const QString &text);
    void dropKeptQuery(const QString &text);

    // PostgreSQL: the statements BoundSql::Batch has prepared on this connection, by their text
    // as the engine runs it; names let go by Refresh wait in pipelineDropped until the next
    // batch deallocates them. Forgotten with the session.
    struct PipelineStatements
    {
        QHash<QString, QByteArray> names;
        QHash<QString, QByteArray> numbered; // a text's $n form, as sent (starts over past 256)
        QList<QByteArray> dropped;
        int lastName = 0;
    };
    PipelineStatements &pipelineStatements() { return m_pipeline; }

    // Column names of a table as the database reports them (empty when it does not exist).
    QStringList fieldNames(const QString &table);

    // What the client-SQL sandbox (db/clientsql.h) runs its statements through: one statement
    // on q (translated; a failure noted and logged), a script in one round trip (simple
    // protocol), a failure of its own noted and logged, the text ErrorMessage() gives (an
    // earlier failure's, put back after the clean-up statements that followed it), and
    // literals kept out of the log while the returned guard lives (a client's statement).
    bool runStatement(QSqlQuery &q, const QString &sql);
    bool runScriptAtOnce(const QStringList &statements);
    void fail(const QString &what, const QString &sql, const QString &driverText);
    // A driver's failure: its text logged, the user's text (a restart, a conflict) kept.
    void fail(const QString &what, const QString &sql, const QSqlError &error);
    void setFailureText(const QString &text) { m_errorMessage = text; }
    [[nodiscard]] QScopedValueRollback<bool> maskClientLiterals() { return QScopedValueRollback<bool>(m_clientText, true); }

private:
    // The allocator's step inside the writing transaction; an invalid max: the table's maximum
    // is read by the step itself (numeric keys: in its one statement).
    QVariant allocate(const QString &table, const QString &field, const QString &criteria, const QVariant &max,
                      bool text, bool durable);
    // The allocator's one statement of a whole-number key, its floor the last value (counted:
    // EngineSql::allocatorUpsert's form of several values, the count bound after the floor).
    QPair<QString, QVariantList> allocatorStatement(const QString &table, const QString &field, const QString &criteria,
                                                    const QVariant &knownMax, bool counted = false);
    // The value an allocator's statement answered, noted (apart: on the allocator's connection,
    // committed already).
    QVariant allocated(const QString &key, const QVariant &stored, bool apart, const QString &error, bool ended);
    // PostgreSQL, whole-number keys of an archive with its allocator table: the allocator's own
    // connection takes the value, outside any writing transaction of this one.
    bool onAllocatorConnection(bool text);
    bool hasAllocatorTable();
    QSqlRecord tableRecord(const QString &table); // empty unless table is a plain name
    void markLost();
    // PostgreSQL: looks at the idle connection's socket for the last message a restart sends
    // (or its close) and marks the connection lost when it came; nothing is sent.
    void seeBreak();
    // PostgreSQL: the database answers that it is shutting down or starting up (a restart).
    bool restarting() const;
    enum class DatabaseAnswer { Back, Restarting, Silent };
    // PostgreSQL: asks the database until it answers, or the gap a restart may take has passed
    // since it was first found away (silent, or shutting down or starting up): Restarting
    // when it still says it is starting up then.
    DatabaseAnswer awaitDatabase() const;
    int pingDatabase() const; // PQpingParams
    // Forgets what belonged to the connection's server session (kept and prepared statements,
    // an open writing transaction and its lock).
    void dropSessionState();
    bool isTextColumn(const QString &table, const QString &field, bool *known);
    QVariant nextIdFrom(const QVariant &max, bool text) const;
    // Max (field) of a table through a statement prepared once per connection.
    QVariant cachedMax(const QString &table, const QString &field, const QString &criteria);
    // SQLite: the writing transaction moves to the process's one writing connection and back
    // (see beginWrite); endSqliteWrite also lets the write lock go.
    SqliteWriter *sqliteWriter(const SqliteFileId &file); // nullptr where there is none
    void enterWriter(SqliteWriter &writer);
    void leaveWriter();
    void endSqliteWrite();

    DbConfig m_config;
    QString m_name;
    QString m_errorMessage;
    QString m_settingsTable = QStringLiteral("Settings");
    int m_totalUsers = 0;
    bool m_inWrite = false;
    bool m_beginPending = false; // RowsWithBatch: BEGIN waits for the first statement
    bool m_beginFailed = false;  // that BEGIN failed: the transaction cannot commit
    bool m_lost = false;
    bool m_conflict = false; // the last failure was a deadlock or serialization failure
    bool m_clientText = false; // a client statement runs: its literals stay out of the log
    bool m_allocatorTable = false; // Id_Allocator seen on this connection
    bool m_settingsOpen = false;   // OpenSettingsTable succeeded (until Refresh or Close)
    std::shared_ptr<IdLockState> m_lock;
    std::unique_ptr<ClientSql> m_client; // the client-SQL sandbox
    // Reservations made inside the open writing transaction, with the value each key had before:
    // a rollback gives them back, so a refused write uses up no number.
    QHash<QString, QVariant> m_reservedInWrite;
    QHash<QString, QVariant> m_givenInWrite; // the last value it handed out per key
    void noteReservation(const QString &key, bool text);
    void forgetReservations(bool giveBack);
    QHash<QString, std::shared_ptr<QSqlQuery>> m_maxQueries;
    struct KeptQuery
    {
        std::shared_ptr<QSqlQuery> query;
        quint64 used = 0;
    };
    QHash<QString, KeptQuery> m_keptQueries;
    PipelineStatements m_pipeline;
    // translate()'s answers: the server's statements are few and run again and again, so each is
    // rewritten once per connection; clients' own texts may be many, so it starts over past 256.
    mutable QHash<QString, QString> m_translations;
    mutable QSet<QString> m_keptCase;
    mutable QSet<QString> m_knownNames;   // every catalogue name, folded
    mutable QSet<QString> m_unknownNames; // names with capitals not found at the last read
    mutable int m_keptCaseGeneration = -1;
    mutable QElapsedTimer m_keptCaseAge;
    quint64 m_keptClock = 0;
    SqliteWriter *m_writer = nullptr; // SQLite: the writing connection, while its transaction runs
    friend struct SqliteWriter;
};

// True when Table has a column named exactly Field (letter case counts).
bool FieldExistsInTable(Tx11AdoConnection &conn, const QString &table, const QString &field);

// The process-wide state of one archive (SQLite's write lock, the reservations, the allocator's
// connection), shared by all its connections; it lives while anyone holds it (ArchiveDatabase
// holds it for the archive's whole life).
std::shared_ptr<IdLockState> idLockStateFor(const DbConfig &config);

// Prefix of the PostgreSQL roles of one archive's client policies.
QString pgRolePrefix(const DbConfig &config);

// The next string key after s: trailing decimal digits counted up with carry, else "1" added.
QString nextStringKey(const QString &s);
