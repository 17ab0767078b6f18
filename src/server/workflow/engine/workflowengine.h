// The workflow engine: moves a document or a treatment from one workflow state to another and
// hands overdue treatments to their states' expiry users. A library without widgets that the
// server runs on the session's (or its own) connection.
//
// Rules every change keeps:
// - one change is one writing transaction: the history row, the state columns, the entry
//   assignment and the inbox rows are all written or none is; a failed condition, a missing
//   state, a user list naming unknown users leave the old state and write nothing;
// - dates and times are the server's clock (Gregorian yyyymmdd and hhmm);
// - the actor is the session user (0 is the system, used by the late redirection);
// - every key comes from the archive's one id allocator (Tx11AdoConnection::GetNextID);
// - every value goes into SQL as a bound value;
// - e-mail is never sent here: the result lists the mails to send once the change is committed.
#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class Tx11AdoConnection;
class WriteTransaction;
namespace BoundSql {
class Batch;
}

namespace Workflow {

// One user's notification mail, to be sent after the commit (inboxId is its WorkflowInbox row).
struct PendingMail
{
    int inboxId = 0;
    int toUser = 0;
    QString address;
    QString subject;
    QString body;
};

struct StateChange
{
    int docId = 0;             // 0: the treatment itself
    qint64 treatmentId = 0;    // 0: a document outside treatments
    int flowId = 0;            // the workflow the item moves in (the dialog may switch it)
    int destStateId = 0;       // StateID of the destination in that workflow
    int expectedStateId = -1;  // the state the caller saw (-1: not checked)
    QString description;
    bool notify = true;
};

struct Actor
{
    int userId = 0; // 0: the system
    qint64 deptId = 0;
    qint64 empId = 0;
};

// The reads of the actor's department and employee (his secUsers row) and the actor they give.
QString actorSql();
Actor actorFrom(int user, const QList<QVariantMap> &rows);

// A caller's checks of a change (the session user's rights on the item and whether he sees
// it) whose reads travel in the change's own two batches: one round trip each on PostgreSQL,
// where reads of their own would wait on the database in turn. The caller refuses in its
// checks, before the change's own refusals and before anything is written.
class ChangeGate
{
public:
    virtual ~ChangeGate() = default;
    // Reads sent with the item's row (the item named by the request's id only).
    virtual void addFirstReads(BoundSql::Batch &first) = 0;
    // The item exists (its folder and treatment as read): refuses, or adds reads to the second
    // batch.
    virtual void checkFirst(const BoundSql::Batch &first, int folderId, qint64 treatmentId, BoundSql::Batch &second) = 0;
    virtual void checkSecond(const BoundSql::Batch &second) = 0;
};

struct ChangeResult
{
    int transitionId = 0;
    int assignmentId = 0; // the entry assignment (0: none)
    int initialStateId = 0;
    QList<int> inboxIds;
    QList<PendingMail> mails;
};

// The ids of a stored user list ("3,5"): split at "," with blanks and empty items skipped;
// "0" and non-numbers are no users.
QList<int> userIds(const QString &list);
// The condition operators: texts compared by UTF-16 code units, case-sensitive, never as
// numbers ("10" < "9"); an unknown operator never holds.
bool compareValues(const QString &value, const QString &op, const QString &operand);
// Whole days between two yyyymmdd dates without sign (Hijri dates converted first); 0 when
// either is not a valid date.
int dayCount(int from, int to);
// A date as stored: Gregorian yyyymmdd (a Hijri date converted), 0 kept as "no date".
int gregorian(int date);

class Engine
{
public:
    Engine(Tx11AdoConnection &conn, const Actor &actor);
    // The actor is this user, his department and employee read with the first change's reads.
    Engine(Tx11AdoConnection &conn, int userId);

    // Applies one state change in one writing transaction (or inside the caller's). Throws
    // AppError with the user's text when the change is refused; nothing is written then.
    // What the change depends on is read before its own transaction begins, in two batches;
    // the transaction then takes row locks only (the item's row, whose state and current
    // assignment must still be those read, else the change is read again), so changes of
    // different items run side by side on every server; one that meets a concurrent write runs
    // again.
    // gate: the caller's checks, run with the first reading of the change (not again when the
    // change is read again after a concurrent write).
    // On PostgreSQL a change costs 4 round trips: the two read batches, the keys (taken before
    // the transaction: the allocator's connection commits them apart), and BEGIN, the writes
    // and COMMIT in one.
    ChangeResult change(const StateChange &request, ChangeGate *gate = nullptr);

    // The late redirection: every treatment whose current assignment is not completed and has
    // a deadline before today is reassigned to its state's expiry users with the expiry
    // notification, each treatment in a transaction of its own. Mails to send are appended to
    // *mails; answers the number of treatments handled. A treatment that fails is logged and
    // skipped.
    int redirectLate(QList<PendingMail> *mails);
    // The expiry of one treatment's state (the redirection of one treatment).
    ChangeResult expire(qint64 treatmentId, QList<PendingMail> *mails = nullptr);

    // Whether mails go out at all (the option AllowMailSender).
    bool mailAllowed();

private:
    struct Item;
    struct StateRow;
    struct Plan;

    // A change is read first, outside any writing transaction (SQLite: no write lock; the reads
    // travel together), then written in one; the write re-checks the item's row as it was read
    // and answers false when another writer changed it meanwhile (nothing is kept then).
    Plan planChange(const StateChange &request, bool lockItem, ChangeGate *gate);
    // The keys a plan's writes need, in apply's order (the assignment, the history row, one per
    // recipient).
    QList<int> takeKeys(const Plan &plan);
    // The writes and the commit of scope with them (joined: the caller's end decides); false
    // when the item's row was no longer as read (nothing kept).
    bool apply(const Plan &plan, QList<int> ids, ChangeResult *result, WriteTransaction &scope);

    // The item's row (PostgreSQL, lockItem: locked to the end of the transaction).
    Item itemOf(const QList<QVariantMap> &rows, int docId, qint64 treatmentId);
    StateRow readState(int flowId, int stateId);
    static StateRow stateOf(int flowId, const QVariantMap &row);
    // The conditions of a filter with the item's values and whether each field exists, for
    // checkCondition; -1 when there is no filter.
    int addConditionRead(BoundSql::Batch &batch, int filterId, const Item &item);
    void checkCondition(const BoundSql::Batch &batch, int statement, int filterId, const QString &failText);
    // Adds the reads of these accounts and of their groups' members to batch; absorbUsers takes
    // them in after the run (the cache of resolveUsers, userRow and the mail addresses).
    using UserReads = QHash<int, QPair<int, int>>; // account: its statements (row, members)
    UserReads addUserReads(BoundSql::Batch &batch, const QList<int> &ids);
    void absorbUsers(const BoundSql::Batch &batch, const UserReads &reads);
    // Ids of users (groups expanded to their members when expand); throws on an unknown id.
    QList<int> resolveUsers(const QString &list, bool expand, const QString &what);
    // An account's row, read once per change (a state's users are resolved more than once).
    struct UserRow
    {
        bool exists = false;
        bool group = false;
        QString name;
    };
    const UserRow &userRow(int id);
    const QList<int> &members(int groupId);
    QString mailAddress(int userId);
    // The recipients of a notice: each once, the system (0) left out.
    void setRecipients(Plan &plan, const QList<int> &users, int notifyId, int flowId, int stateId, int fromUser,
                       const QString &subject, const QString &body);

    Tx11AdoConnection &m_conn;
    Actor m_actor;
    bool m_readActor = false; // his department and employee still to be read
    int m_today = 0;
    int m_now = 0;
    int m_mailAllowed = -1;
    // Of the running change: accounts, groups' members, mail addresses.
    QHash<int, UserRow> m_users;
    QHash<int, QList<int>> m_members;
    QHash<int, QString> m_addresses;
};

} // namespace Workflow
