// The workflow engine's steps (see workflowengine.h): the item and its states, conditions,
// entry and expiry assignments, history and inbox rows.
#include "server/workflow/engine/workflowengine.h"

#include "core/dates.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/logfile.h"
#include "core/refusal.h"
#include "core/treatmentrefusal.h"
#include "db/assignmentusers.h"
#include "db/boundsql.h"
#include "db/enginesql.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"

#include <QSet>

#include <optional>

using namespace BoundSql;
using Server::refuse;

namespace Workflow {

namespace {

// Moves a document or a treatment to another workflow state, and gives late treatments their
// expiry assignment. Both paths fill a Plan from reads, take the keys of the new rows and pass
// both to apply(), which writes the assignment, item, history and inbox rows the plan asks for in
// one batch. A guard on the item's row stops that batch when the row no longer matches what was
// read. The user, member and address caches are cleared at the start of each planned change or
// expiry. Mails are returned to the caller, not sent here.
const QString kAutoAssignment = QStringLiteral("Auto Action Assignment ");

// "true", "1" and "yes" count as set, in any case and with spaces around them; everything else is
// false, a null or empty value included.
bool flagText(const QVariant &v)
{
    const QString t = v.toString().trimmed().toLower();
    return t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes");
}

} // namespace

// Parts that are not whole numbers, and zero, are dropped without an error: "5, x,0,7,7" gives 5,
// 7, 7. Duplicates stay, so a caller that needs each user once must remove them, as resolveUsers
// does.
QList<int> userIds(const QString &list)
{
    QList<int> out;
    for (const QString &item : list.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = item.trimmed().toInt(&ok);
        if (ok && id != 0)
            out.append(id);
    }
    return out;
}

// Compares as case-sensitive text, not as numbers: "9" > "10" holds because '9' sorts after '1'.
// The operator is trimmed, the two values are not.
bool compareValues(const QString &value, const QString &op, const QString &operand)
{
    const int c = QString::compare(value, operand, Qt::CaseSensitive);
    const QString o = op.trimmed();
    if (o == QLatin1String("="))
        return c == 0;
    if (o == QLatin1String("<"))
        return c < 0;
    if (o == QLatin1String(">"))
        return c > 0;
    if (o == QLatin1String("<="))
        return c <= 0;
    if (o == QLatin1String(">="))
        return c >= 0;
    // An unknown or empty operator counts as a failed comparison, so such a condition blocks a
    // change instead of letting it through.
    return false;
}

int gregorian(int date)
{
    // Zero is returned as it is, before the calendar is tested.
    return date != 0 && IsHijri(date) ? ConvertDate(date) : date;
}

// The distance carries no sign, so the order of the arguments does not matter. A date that cannot
// be made valid gives 0, the same answer as two equal dates.
int dayCount(int from, int to)
{
    const QDate a = intToQDate(gregorian(from));
    const QDate b = intToQDate(gregorian(to));
    if (!a.isValid() || !b.isValid())
        return 0;
    return int(qAbs(a.daysTo(b)));
}

// docId 0 means the treatment itself is the item. A document also carries the id of its treatment,
// 0 when it stands outside one. Folder, flow, state and assignment are what apply() compares with
// the row again when it writes.
struct Engine::Item
{
    int docId = 0;
    qint64 treatmentId = 0;
    int folderId = 0;
    int flowId = 0;
    int stateId = 0;
    int assignmentId = 0; // the current assignment
};

// A default row stands for "no state" without special cases: exists is false, and its zero ids
// mean no condition is read and no notice goes out.
struct Engine::StateRow
{
    bool exists = false;
    int flowId = 0;
    int stateId = 0;
    QString name;
    int pre = 0;
    int post = 0;
    QString assignList;
    int periodDays = 0;
    int notifyId = 0;
    QString expireList;
    int expireNotifyId = 0;
    // The notification templates of the entry and of the expiry: recipients, subject, body.
    QString notifyUsers, notifySubject, notifyBody;
    QString expireUsers, expireSubject, expireBody;
};

// What a change writes, as read before its transaction.
struct Engine::Plan
{
    Item item;            // as read: the write applies only while the row still holds it
    bool move = true;     // a state change; else the expiry (its assignment becomes current)
    int flowId = 0;
    int destStateId = 0;
    QString destName;
    QString initialName;
    QString description;
    QList<int> assignees; // the entry (or expiry) assignment's users, none: no assignment
    // Same order and length as assignees; both lists are stored in the assignment row.
    QStringList assigneeNames;
    int periodDays = 0;
    // The notice: its template and state, its sender and recipients.
    int notifyId = 0;
    int notifyFlow = 0;
    int notifyState = 0;
    int fromUser = 0;
    // Single users with groups already expanded, without zero or duplicates: takeKeys takes one
    // inbox key for each.
    QList<int> recipients;
    QString subject;
    QString body;
};

QString actorSql()
{
    return QStringLiteral("SELECT Dept_ID, Emp_Id FROM secUsers WHERE User_id = ?");
}

// A user without a row is no error: he keeps his id, and department and employee stay at the
// defaults of Actor.
Actor actorFrom(int user, const QList<QVariantMap> &rows)
{
    Actor a;
    a.userId = user;
    if (!rows.isEmpty()) {
        a.deptId = wholeNumber(field(rows.first(), QStringLiteral("Dept_ID")));
        a.empId = wholeNumber(field(rows.first(), QStringLiteral("Emp_Id")));
    }
    return a;
}

Engine::Engine(Tx11AdoConnection &conn, const Actor &actor) : m_conn(conn), m_actor(actor)
{
    // Set once, so that the rows of one change carry the same day and time. redirectLate sets both
    // again for its pass.
    m_today = todayInt();
    m_now = nowHhmm();
}

// Department and employee are not known yet. m_readActor makes planChange fetch them within its
// first batch, which saves a query of their own; user 0 is not looked up.
Engine::Engine(Tx11AdoConnection &conn, int userId) : Engine(conn, Actor{userId, 0, 0})
{
    m_readActor = userId != 0;
}

bool Engine::mailAllowed()
{
    // Below zero means not read yet; from then on the stored 0 or 1 answers without a query.
    if (m_mailAllowed < 0)
        m_mailAllowed = flagText(SettingsStore::ReadOption(m_conn, QStringLiteral("AllowMailSender"), false)) ? 1 : 0;
    return m_mailAllowed == 1;
}

namespace {

// The document query also returns Treatment_id, which itemOf needs; a treatment's own id is known
// to the caller. Both take one bound value, the item's id.
QString itemSql(bool document, DbEngine engine, bool lock)
{
    return (document ? QStringLiteral("SELECT Folder_id, Treatment_id, Flow_ID, State_ID, Current_Assignment_Id FROM Doc_Store "
                                      "WHERE Doc_id = ?")
                     : QStringLiteral("SELECT Folder_id, Flow_ID, State_ID, Current_Assignment_Id FROM Doc_TreatmentStore "
                                      "WHERE Treatment_id = ?"))
        + (lock ? EngineSql::forUpdate(engine) : QString());
}

// Every state of a workflow with its two notification templates (a workflow has few states).
const QString kStateSql = QStringLiteral(
    "SELECT S.StateID, S.StateName, S.Percondition_ID, S.Post_Conditions, S.Action_AssignToUserIDs, S.sate_Period_Days, "
    "S.Action_Notify_ID, S.sate_Expire_Action_AssignToUserIDs, S.sate_Expire_Action_Notify_ID, "
    "N.Notify_UserIds, N.Notify_Subject, N.Notify_Message, X.Notify_UserIds AS Expire_UserIds, "
    "X.Notify_Subject AS Expire_Subject, X.Notify_Message AS Expire_Message FROM workflowStates S "
    "LEFT JOIN Notification N ON N.Notify_ID = S.Action_Notify_ID "
    "LEFT JOIN Notification X ON X.Notify_ID = S.sate_Expire_Action_Notify_ID WHERE S.flow_ID = ?");

// A user's mail address: his own, else his employee's; empty when neither holds one.
const QString kUserMail = QStringLiteral(
    "U.Email, U.Emp_Id, (SELECT E.Email FROM Employees E WHERE E.Emp_ID = U.Emp_Id LIMIT 1) AS Emp_Email");

QString addressOf(const QVariantMap &row)
{
    // The text "0" counts as no address, like an empty one. So "0" with Emp_Id 12 falls back to
    // the employee's address, and with Emp_Id 0 the result is empty.
    QString address = text(row, QStringLiteral("Email")).trimmed();
    if ((address.isEmpty() || address == QLatin1String("0")) && wholeNumber(field(row, QStringLiteral("Emp_Id"))) != 0)
        address = text(row, QStringLiteral("Emp_Email")).trimmed();
    return address == QLatin1String("0") ? QString() : address;
}

} // namespace

// r must come from itemSql for the same kind of item, since docId alone decides which columns are
// read. An empty result is refused in both branches, so r.first() has a row to read.
Engine::Item Engine::itemOf(const QList<QVariantMap> &r, int docId, qint64 treatmentId)
{
    Item item;
    if (docId > 0) {
        if (r.isEmpty())
            throw AppError(QStringLiteral("The required document (%1) not found in database!.").arg(docId));
        item.docId = docId;
        item.treatmentId = wholeNumber(field(r.first(), QStringLiteral("Treatment_id")));
    } else {
        if (r.isEmpty())
            Server::refuseTreatmentGone();
        item.treatmentId = treatmentId;
    }
    item.folderId = integer(r.first(), QStringLiteral("Folder_id"));
    item.flowId = integer(r.first(), QStringLiteral("Flow_ID"));
    item.stateId = integer(r.first(), QStringLiteral("State_ID"));
    item.assignmentId = integer(r.first(), QStringLiteral("Current_Assignment_Id"));
    return item;
}

// Serves the states that are not in planChange's first batch: the state left when it belongs to
// another workflow, and the state of a late treatment. A missing row gives exists false with the
// ids asked for, and the caller decides what that means.
Engine::StateRow Engine::readState(int flowId, int stateId)
{
    const auto r = rows(m_conn, kStateSql + QStringLiteral(" AND S.StateID = ?"), {flowId, stateId});
    if (r.isEmpty()) {
        StateRow s;
        s.flowId = flowId;
        s.stateId = stateId;
        return s;
    }
    return stateOf(flowId, r.first());
}

Engine::StateRow Engine::stateOf(int flowId, const QVariantMap &row)
{
    StateRow s;
    s.flowId = flowId;
    s.stateId = integer(row, QStringLiteral("StateID"));
    s.exists = true;
    s.name = text(row, QStringLiteral("StateName"));
    s.pre = integer(row, QStringLiteral("Percondition_ID"));
    s.post = integer(row, QStringLiteral("Post_Conditions"));
    s.assignList = text(row, QStringLiteral("Action_AssignToUserIDs")).trimmed();
    // A negative period counts as none, and apply() then stores deadline 0.
    s.periodDays = qMax(0, integer(row, QStringLiteral("sate_Period_Days")));
    s.notifyId = integer(row, QStringLiteral("Action_Notify_ID"));
    s.expireList = text(row, QStringLiteral("sate_Expire_Action_AssignToUserIDs")).trimmed();
    s.expireNotifyId = integer(row, QStringLiteral("sate_Expire_Action_Notify_ID"));
    s.notifyUsers = text(row, QStringLiteral("Notify_UserIds"));
    s.notifySubject = text(row, QStringLiteral("Notify_Subject"));
    s.notifyBody = text(row, QStringLiteral("Notify_Message"));
    s.expireUsers = text(row, QStringLiteral("Expire_UserIds"));
    s.expireSubject = text(row, QStringLiteral("Expire_Subject"));
    s.expireBody = text(row, QStringLiteral("Expire_Message"));
    return s;
}

// Queues the rows of one filter, each with the item's stored value beside it, and returns the
// statement's index for checkCondition. -1 stands for no condition, so callers need not test the
// filter id themselves.
int Engine::addConditionRead(Batch &batch, int filterId, const Item &item)
{
    if (filterId <= 0)
        return -1;
    // A treatment's own values are its rows without a document.
    const QString sql = QStringLiteral(
        "SELECT F.Property_ID, F.Filter_Operator, F.Filter_Value, "
        "CASE WHEN EXISTS (SELECT 1 FROM CustomFields C WHERE C.Field_id = F.Property_ID) THEN 1 ELSE 0 END AS Field_known, "
        "(SELECT V.Field_data FROM VelmoraInfo V WHERE %1 AND V.Field_id = F.Property_ID LIMIT 1) AS Stored "
        "FROM Filter_condition_Properties F WHERE F.Filter_ID = ? ORDER BY F.Property_ID");
    // The item's placeholder stands before the filter's in the SQL text, so the item's id must be
    // bound first.
    return item.docId > 0 ? batch.add(sql.arg(QStringLiteral("V.Doc_id = ?")), {item.docId, filterId})
                          : batch.add(sql.arg(QStringLiteral("V.Doc_id = 0 AND V.Treatment_id = ?")), {item.treatmentId, filterId});
}

// Every row of the filter must hold; the first that does not ends the change with failText. A
// filter without rows passes, and so does statement -1. The batch must have run before this call.
void Engine::checkCondition(const Batch &batch, int statement, int filterId, const QString &failText)
{
    if (statement < 0)
        return;
    for (const QVariantMap &c : batch.rows(statement)) {
        const int fieldId = integer(c, QStringLiteral("Property_ID"));
        if (integer(c, QStringLiteral("Field_known")) == 0)
            refuse(QStringLiteral("الشرط (%1) يستخدم حقلا غير موجود (%2)").arg(filterId).arg(fieldId),
                   QStringLiteral("The condition (%1) tests a custom field (%2) that does not exist").arg(filterId).arg(fieldId));
        const QVariant stored = field(c, QStringLiteral("Stored"));
        // A missing or NULL value is compared as "0": a row asking for = "0" passes on an item
        // whose field was never filled. A stored empty text stays empty and does not equal "0".
        const QString v = stored.isNull() ? QStringLiteral("0") : stored.toString();
        if (!compareValues(v, text(c, QStringLiteral("Filter_Operator")), text(c, QStringLiteral("Filter_Value"))))
            throw AppError(failText);
    }
}

// Queues two statements for each id that is neither cached nor queued already, and keeps their
// indexes as a pair: the account first, the members second. absorbUsers takes them apart in that
// order once the batch has run.
Engine::UserReads Engine::addUserReads(Batch &batch, const QList<int> &ids)
{
    UserReads reads;
    for (int id : ids) {
        if (m_users.contains(id) || reads.contains(id))
            continue;
        const int user = batch.add(QStringLiteral("SELECT U.Parent_id, U.wFeatures, U.User_name, ") + kUserMail
                                       + QStringLiteral(" FROM secUsers U WHERE U.User_id = ?"),
                                   {id});
        // Its members in case it is a group (a user has none): no third round trip for them.
        const int members = batch.add(QStringLiteral("SELECT U.User_id, ") + kUserMail
                                          + QStringLiteral(" FROM secUsers U WHERE U.Parent_id = ? AND U.User_id <> ? "
                                                           "ORDER BY U.User_id"),
                                      {id, id});
        reads.insert(id, {user, members});
    }
    return reads;
}

// Puts the results into the caches. An id without a row is stored too, with exists false, so that
// it is not asked for again and resolveUsers can report it.
void Engine::absorbUsers(const Batch &batch, const UserReads &reads)
{
    for (auto it = reads.cbegin(); it != reads.cend(); ++it) {
        const int id = it.key();
        UserRow u;
        if (!batch.rows(it->first).isEmpty()) {
            const QVariantMap &r = batch.rows(it->first).first();
            u.exists = true;
            // Either sign makes a group: no parent, or wFeatures "1". An account with Parent_id 3
            // and empty wFeatures is a single user.
            u.group = integer(r, QStringLiteral("Parent_id")) <= 0
                || text(r, QStringLiteral("wFeatures")).trimmed() == QLatin1String("1");
            u.name = text(r, QStringLiteral("User_name"));
            m_addresses.insert(id, addressOf(r));
        }
        m_users.insert(id, u);
        QList<int> &list = m_members[id];
        // mailAddress can drop a user and read him again while his member list is still cached.
        // Without the clear, the members would be listed twice.
        list.clear();
        for (const QVariantMap &m : batch.rows(it->second)) {
            const int member = integer(m, QStringLiteral("User_id"));
            list.append(member);
            // Only the address is kept for a member. His account row was not read, so he gets no
            // entry in m_users here.
            m_addresses.insert(member, addressOf(m));
        }
    }
}

// Checks a list and returns each id once, in list order. With expand a group gives way to its
// members, one level deep; without it the group's own id stays. Take "5,8,11" where 8 is a group
// of 11 and 12: expanded it gives 5, 11, 12, otherwise 5, 8, 11.
QList<int> Engine::resolveUsers(const QString &list, bool expand, const QString &what)
{
    QList<int> out;
    QSet<int> seen;
    QStringList unknown;
    for (int id : userIds(list)) {
        const UserRow &user = userRow(id);
        if (!user.exists) {
            // Gathered rather than refused at once, so that one message names all the unknown ids
            // of the list.
            unknown << QString::number(id);
            continue;
        }
        // A group without members adds nobody and raises no error.
        if (user.group && expand) {
            for (const int member : members(id)) {
                if (!seen.contains(member)) {
                    seen.insert(member);
                    out.append(member);
                }
            }
            continue;
        }
        if (!seen.contains(id)) {
            seen.insert(id);
            out.append(id);
        }
    }
    if (!unknown.isEmpty())
        refuse(QStringLiteral("%1 تحتوي على مستخدمين غير موجودين: %2").arg(what, unknown.join(u',')),
               QStringLiteral("%1 names users that do not exist: %2").arg(what, unknown.join(u',')));
    return out;
}

// Answers from the cache, or reads the one account in a batch of its own. The result refers into
// m_users, so do not hold it across a call that may read or drop users.
const Engine::UserRow &Engine::userRow(int id)
{
    if (!m_users.contains(id)) { // not read with the change's others
        Batch batch(m_conn);
        const UserReads reads = addUserReads(batch, {id});
        batch.run();
        absorbUsers(batch, reads);
    }
    // absorbUsers stores an entry even for a user that does not exist, so there is one to find.
    return *m_users.find(id);
}

const QList<int> &Engine::members(int groupId)
{
    if (!m_members.contains(groupId)) {
        m_users.remove(groupId); // read again with its members
        userRow(groupId);
    }
    return *m_members.find(groupId);
}

// Members of a group have a cached address without an entry in m_users, so the address cache is
// asked first. On a miss the user must be dropped, or userRow would return his cached row without
// reading. A user that does not exist gives an empty address.
QString Engine::mailAddress(int userId)
{
    if (!m_addresses.contains(userId)) {
        m_users.remove(userId);
        userRow(userId);
    }
    return m_addresses.value(userId);
}

void Engine::setRecipients(Plan &plan, const QList<int> &users, int notifyId, int flowId, int stateId, int fromUser,
                           const QString &subject, const QString &body)
{
    plan.notifyId = notifyId;
    plan.notifyFlow = flowId;
    plan.notifyState = stateId;
    plan.fromUser = fromUser;
    plan.subject = subject;
    plan.body = body;
    // The state's and the template's lists can overlap: 5, 7 followed by 7, 9 leaves 5, 7, 9. A
    // repeated user would take a second inbox key and get a second insert.
    for (int user : users)
        if (user != 0 && !plan.recipients.contains(user))
            plan.recipients.append(user);
}

// Works in one of two ways. Inside a caller's write transaction the item is locked, planned and
// written once, and a conflict is thrown. Otherwise the plan is read without a lock, the guards in
// apply() find out whether the item changed before the write, and if it did the plan is made again
// from new reads.
ChangeResult Engine::change(const StateChange &request, ChangeGate *gate)
{
    if (m_conn.inWriteTransaction()) { // the caller's transaction decides, and retries
        WriteTransaction scope(m_conn, WriteTransaction::Throw, WriteTransaction::JoinOrBegin, "workflow state change");
        const Plan plan = planChange(request, true, gate); // the item's row locked: it stays as read
        ChangeResult result;
        if (!apply(plan, takeKeys(plan), &result, scope))
            throw AppError(Tx11AdoConnection::conflictText());
        return result;
    }
    for (int attempt = 1;; ++attempt) {
        const Plan plan = planChange(request, false, attempt == 1 ? gate : nullptr);
        // Keys committed apart are taken before the transaction, whose BEGIN then goes with
        // its writes (one round trip for both); a rolled-back write leaves a gap either way.
        const bool keysFirst = m_conn.keysApart();
        // Taken anew for each attempt, since a new plan may need another number of keys. apply()
        // gets the list by value, so a repeated write starts with the full list again.
        const QList<int> early = keysFirst ? takeKeys(plan) : QList<int>();
        ChangeResult result;
        const bool applied = retryingWrite(m_conn, "workflow state change", WriteTransaction::Lock::RowsWithBatch,
                                           [&](WriteTransaction &scope) {
                                               // apply() appends inbox ids and mails, so a repeated
                                               // write must start from an empty result or it would
                                               // report them twice.
                                               result = ChangeResult{};
                                               // false: rolled back, nothing kept
                                               return apply(plan, keysFirst ? early : takeKeys(plan), &result, scope);
                                           });
        if (applied)
            return result;
        // The item changed between the reads and the write: read again (a caller that expects
        // the state it saw is refused then).
        if (attempt >= WriteRetry::kAttempts)
            throw AppError(Tx11AdoConnection::conflictText());
        WriteRetry::pauseBefore(attempt + 1);
    }
}

// Makes the plan without touching the item's row. The first batch brings what the request names;
// the second brings what depends on that, such as conditions and accounts. The change's own rules
// are tested after the second batch, in this order: expected state, workflow, target state, a real
// change, conditions, users. Moving one changes which message the user sees.
Engine::Plan Engine::planChange(const StateChange &request, bool lockItem, ChangeGate *gate)
{
    m_users.clear();
    m_members.clear();
    m_addresses.clear();
    const bool document = request.docId > 0;
    // A document's treatment is taken from its row; a treatment named beside a docId in the
    // request is ignored.
    const qint64 treatmentId = document ? 0 : request.treatmentId;
    if (!document && treatmentId <= 0)
        throw AppError(QStringLiteral("A state change names neither a document nor a treatment."));

    // The item, its workflow's states with their templates and a document's current
    // assignees, together.
    Batch reads(m_conn);
    const int itemRead = reads.add(itemSql(document, m_conn.engine(), lockItem), {document ? qint64(request.docId) : treatmentId});
    const int statesRead = reads.add(kStateSql, {request.flowId});
    const int assigneesRead =
        document ? reads.add(QStringLiteral("SELECT A.Assigned_to_IDS FROM Doc_Store D INNER JOIN Doc_Assignent A ON "
                                            "A.Assignment_Id = D.Current_Assignment_Id WHERE D.Doc_id = ?"),
                             {request.docId})
                 : -1;
    const int actorRead = m_readActor ? reads.add(actorSql(), {m_actor.userId}) : -1;
    if (gate)
        gate->addFirstReads(reads);
    reads.run();
    if (actorRead >= 0) {
        m_actor = actorFrom(m_actor.userId, reads.rows(actorRead));
        // Once is enough: later attempts and changes on this engine use the stored actor.
        m_readActor = false;
    }

    Plan plan;
    plan.item = itemOf(reads.rows(itemRead), request.docId, treatmentId);
    const Item &item = plan.item;
    Batch more(m_conn);
    if (gate)
        gate->checkFirst(reads, item.folderId, item.treatmentId, more);
    QHash<int, StateRow> states;
    for (const QVariantMap &row : reads.rows(statesRead))
        states.insert(integer(row, QStringLiteral("StateID")), stateOf(request.flowId, row));
    // An id that is not in the workflow gives a default row with exists false, which is refused
    // further down.
    const StateRow dest = states.value(request.destStateId);

    // The state left belongs to the workflow the item was in.
    const int initialFlow = item.flowId > 0 ? item.flowId : request.flowId;
    // An item in state 0 leaves no state, so it has no postcondition to meet. readState costs a
    // query of its own and runs only when the item comes from another workflow, whose states are
    // not in the batch.
    const StateRow initial = item.stateId == 0          ? StateRow{}
                             : initialFlow == request.flowId ? states.value(item.stateId)
                                                             : readState(initialFlow, item.stateId);

    // The conditions' values and every account the change names, together (with the gate's
    // reads, whose refusals come first: the refusals below wait for them).
    const bool notify = request.notify && dest.notifyId > 0;
    const QString currentAssignees = assigneesRead >= 0 ? reads.value(assigneesRead).toString() : QString();
    const int postRead = addConditionRead(more, initial.post, item);
    const int preRead = addConditionRead(more, dest.pre, item);
    // Queued ahead so that resolveUsers finds these accounts in the cache. One left out here would
    // still be found, at the cost of a separate round trip in userRow.
    QList<int> named = userIds(dest.assignList);
    if (notify)
        named += item.treatmentId > 0 ? userIds(dest.notifyUsers) : userIds(currentAssignees);
    const UserReads users = addUserReads(more, named);
    int mailRead = -1;
    if (notify && m_mailAllowed < 0) {
        const auto read = SettingsStore::optionRead(QStringLiteral("AllowMailSender"));
        mailRead = more.add(read.first, read.second);
    }
    more.run();
    if (gate)
        gate->checkSecond(more);
    // A negative value means the caller expects no particular state, while 0 expects an item
    // without one. With 3 expected and 4 read, the change is refused.
    if (request.expectedStateId >= 0 && item.stateId != request.expectedStateId)
        refuse(QStringLiteral("تم تغيير الحالة بواسطة مستخدم آخر"),
               QStringLiteral("The state was changed by another user in the meantime"));
    if (states.isEmpty())
        refuse(QStringLiteral("خريطة التدفق (%1) لا تحتوي على حالات").arg(request.flowId),
               QStringLiteral("The workflow (%1) has no states").arg(request.flowId));
    if (!dest.exists)
        refuse(QStringLiteral("الحالة (%1) ليست من حالات خريطة التدفق").arg(request.destStateId),
               QStringLiteral("The state (%1) is not a state of the workflow (%2)").arg(request.destStateId).arg(request.flowId));
    // The same state id in a different workflow is a real change. An item without a workflow (0)
    // counts as being in the requested one.
    if (item.stateId == request.destStateId && (item.flowId == request.flowId || item.flowId == 0))
        refuse(QStringLiteral("لا يوجد تغيير فى الحالة "), QStringLiteral("No state change"));
    absorbUsers(more, users);
    if (mailRead >= 0) {
        const QVariant allowed = SettingsStore::optionOf(more.rows(mailRead), false);
        if (allowed.isValid()) // else read (and its default written) once a notice goes out
            m_mailAllowed = flagText(allowed) ? 1 : 0;
    }
    // Leaving is tested before entering: when both conditions fail, the message is about the
    // current state.
    checkCondition(more, postRead, initial.post,
                   BiMsg(QStringLiteral("شرط انتقال الحالة الحالية غير صحيح"),
                         QStringLiteral("current state postcondition is not correct")));
    checkCondition(more, preRead, dest.pre,
                   BiMsg(QStringLiteral("الحالة التالية شرط الانتقال لها غير صحيح"),
                         QStringLiteral("Next state Precondition is not correct")));

    const QString stateUsers = BiMsg(QStringLiteral("قائمة مستخدمي الحالة"), QStringLiteral("The state's user list"));
    plan.flowId = request.flowId;
    plan.destStateId = request.destStateId;
    plan.destName = dest.name;
    // an item entering its first state has no initial one: an empty name, never NULL
    plan.initialName = initial.name.isNull() ? QStringLiteral("") : initial.name;
    // A longer description is cut, not refused.
    plan.description = request.description.left(1024);
    // Groups stay whole in the assignment, while the notice further down goes to their single
    // members.
    plan.assignees = resolveUsers(dest.assignList, false, stateUsers);
    for (int id : std::as_const(plan.assignees))
        plan.assigneeNames << userRow(id).name;
    plan.periodDays = dest.periodDays;

    if (notify) {
        QList<int> toNotify;
        // An item of a treatment (the treatment or one of its documents): the state's and the
        // template's users; a document outside treatments: its current assignment's users,
        // the entry assignment's when the state makes one.
        if (item.treatmentId > 0) {
            toNotify = resolveUsers(dest.assignList, true, stateUsers);
            toNotify += resolveUsers(dest.notifyUsers, true,
                                  BiMsg(QStringLiteral("قائمة مستلمي التنبيه"), QStringLiteral("The notification's recipients")));
        } else {
            QStringList assigned;
            // Turned back into text because resolveUsers takes a list; this time it expands the
            // groups that plan.assignees still holds as such.
            for (int id : std::as_const(plan.assignees))
                assigned << QString::number(id);
            toNotify = resolveUsers(plan.assignees.isEmpty() ? currentAssignees : assigned.join(u','), true,
                                 BiMsg(QStringLiteral("توجيه الوثيقة"), QStringLiteral("The document's assignment")));
        }
        setRecipients(plan, toNotify, dest.notifyId, request.flowId, request.destStateId, m_actor.userId, dest.notifySubject,
                      dest.notifyBody);
        if (!plan.recipients.isEmpty())
            mailAllowed(); // read now, outside the writing transaction
    }
    return plan;
}

// Takes one key for each row apply() may insert, in the order apply() uses them: assignment,
// history, inbox. A move with two assignees and three recipients needs 1 + 1 + 3 = 5, as the
// assignees share one assignment row. The order here and in apply() must change together.
QList<int> Engine::takeKeys(const Plan &plan)
{
    // Taken together (PostgreSQL: one round trip of the allocator's connection).
    QList<QPair<QString, QString>> keys;
    if (!plan.assignees.isEmpty())
        keys.append({QStringLiteral("Doc_Assignent"), QStringLiteral("Assignment_Id")});
    if (plan.move)
        keys.append({QStringLiteral("DocumentTransitionHistory"), QStringLiteral("Transition_Id")});
    for (qsizetype i = 0; i < plan.recipients.size(); ++i)
        keys.append({QStringLiteral("WorkflowInbox"), QStringLiteral("InboxId")});
    QList<int> ids;
    for (const QVariant &id : keys.isEmpty() ? QList<QVariant>() : m_conn.GetNextIDs(keys))
        if (id.toInt() > 0)
            ids << id.toInt();
    // A key that is missing or not positive was left out above, so the counts differ and the
    // change ends before a row is written under the wrong key.
    if (ids.size() != keys.size())
        throw AppError(m_conn.ErrorMessage());
    return ids;
}

// ids must come from takeKeys for the same plan: the first ones are taken off here, and the rest
// match the recipients by position. On false the result already holds ids of rows that were not
// kept, so the caller must not use it.
bool Engine::apply(const Plan &plan, QList<int> ids, ChangeResult *result, WriteTransaction &scope)
{
    const Item &item = plan.item;
    result->initialStateId = item.stateId;
    const bool assigning = !plan.assignees.isEmpty();
    result->assignmentId = assigning ? ids.takeFirst() : 0;
    if (plan.move)
        result->transitionId = ids.takeFirst();
    const QList<int> inbox = ids; // one for each recipient

    Batch writes(m_conn);
    if (assigning) {
        QStringList idTexts;
        for (int id : plan.assignees)
            idTexts << QString::number(id);
        const int days = plan.periodDays < 1 ? 0 : plan.periodDays;
        // Deadline 0 is skipped by the queries for late treatments, so an assignment without a
        // period does not expire. With 3 days the deadline is DaysInc(m_today, 3), and the
        // assignment is late only from the day after, because those queries ask for a deadline
        // before today.
        const int deadline = days == 0 ? 0 : DaysInc(m_today, days);
        writes.add(QStringLiteral("INSERT INTO Doc_Assignent (Assignment_Id, Dept_id, Emp_id, Assign_Date, Assign_Time, Treatment_id, "
                                  "Doc_ID, Folder_id, Class_ID, Description, Assigned_to_IDS, User_id, Assigned_to_UserNames, "
                                  "DeadeLine_Date, Assumed_Days, Completed) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, 0)"),
                   {result->assignmentId, m_actor.deptId, m_actor.empId, m_today, m_now, item.treatmentId, item.docId,
                    item.folderId, kAutoAssignment, idTexts.join(u','), m_actor.userId, plan.assigneeNames.join(u','), deadline,
                    days});
        AssignmentUsers::add(writes, result->assignmentId, idTexts.join(u','));
    }

    // The item's row, only while it is as the change read it; the new state and, when the
    // state made one, the current assignment in one update. A treatment's documents follow it.
    const QString unchanged = QStringLiteral(" AND COALESCE(Folder_id, 0) = ? AND COALESCE(Flow_ID, 0) = ? AND "
                                             "COALESCE(State_ID, 0) = ? AND COALESCE(Current_Assignment_Id, 0) = ?");
    // Same order as the four tests in unchanged, where COALESCE lets a NULL column match an item
    // value of 0. If the item was read in state 4 and its row now holds 5, the guarded update
    // matches no row.
    const QVariantList was{item.folderId, item.flowId, item.stateId, item.assignmentId};
    const QString assigned = assigning ? QStringLiteral(", Current_Assignment_Id = ?") : QString();
    // Binds in the order of the SQL text: the new values, the assignment's id only when its column
    // was added, then the values of the WHERE clause.
    const auto values = [&](QVariantList v, const QVariantList &where) {
        if (assigning)
            v << result->assignmentId;
        return v + where;
    };
    if (plan.move && item.docId < 1) {
        writes.addGuard(QStringLiteral("UPDATE Doc_TreatmentStore SET Flow_ID = ?, State_ID = ?, State = ?, Status_id = ?, "
                                       "Status_date = ?%1 WHERE Treatment_id = ?").arg(assigned) + unchanged,
                        values({plan.flowId, plan.destStateId, plan.destName, plan.destStateId, m_today},
                               QVariantList{item.treatmentId} + was));
        // A plain write, not a guard: a treatment may have no documents, and then zero updated
        // rows is a correct outcome.
        writes.add(QStringLiteral("UPDATE Doc_Store SET Flow_ID = ?, State_ID = ?, State = ?%1 WHERE Treatment_id = ?").arg(assigned),
                   values({plan.flowId, plan.destStateId, plan.destName}, {item.treatmentId}));
    } else if (plan.move) {
        // The treatment is compared as well, so a document that came under another treatment since
        // the read is a conflict too.
        writes.addGuard(QStringLiteral("UPDATE Doc_Store SET Flow_ID = ?, State_ID = ?, State = ?%1 WHERE Doc_id = ? AND "
                                       "COALESCE(Treatment_id, 0) = ?").arg(assigned) + unchanged,
                        values({plan.flowId, plan.destStateId, plan.destName}, QVariantList{item.docId, item.treatmentId} + was));
    } else if (assigning) { // the expiry's assignment becomes the treatment's current one
        writes.addGuard(QStringLiteral("UPDATE Doc_TreatmentStore SET Current_Assignment_Id = ? WHERE Treatment_id = ?") + unchanged,
                        QVariantList{result->assignmentId, item.treatmentId} + was);
        writes.add(QStringLiteral("UPDATE Doc_Store SET Current_Assignment_Id = ? WHERE Treatment_id = ?"),
                   {result->assignmentId, item.treatmentId});
    }

    if (plan.move) {
        // Not a key: the number of the change for this item, counted under the item's row lock.
        const QString history = QStringLiteral(
            "INSERT INTO DocumentTransitionHistory (Transition_Id, Folder_id, Treatment_id, Dept_id, Emp_id, Doc_Id, User_ID, "
            "TransitionTime, TransitionDate, Trans_Order, flow_ID, InitialStateID, InitialState, DestinationStateID, "
            "DestinationState, Description) SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?, COALESCE(MAX(Trans_Order), 0) + 1, ?, ?, ?, ?, ?, ? "
            "FROM DocumentTransitionHistory WHERE %1");
        // Trans_Order is missing from these values because the SELECT works it out. MAX without
        // GROUP BY returns a row even when no history matches, so the first change gets 0 + 1 = 1,
        // and after 1 and 2 the next gets 3.
        const QVariantList row{result->transitionId, item.folderId, item.treatmentId, m_actor.deptId, m_actor.empId, item.docId,
                               m_actor.userId, m_now, m_today, plan.flowId, item.stateId, plan.initialName, plan.destStateId,
                               plan.destName, plan.description};
        if (item.docId > 0)
            writes.add(history.arg(QStringLiteral("Doc_Id = ? AND Folder_id = ?")), row + QVariantList{item.docId, item.folderId});
        else
            writes.add(history.arg(QStringLiteral("Doc_Id = 0 AND Treatment_id = ?")), row + QVariantList{item.treatmentId});
    }

    // The same notification reaches a user once a day.
    QList<int> inboxWrites;
    for (int i = 0; i < plan.recipients.size(); ++i) {
        const int user = plan.recipients.at(i);
        // The first 13 values fill the row and the last 9 say what counts as the same notice; the
        // time is not among them. When such a row exists nothing is inserted and the key stays
        // unused. The statement's index is kept to find that out after the batch.
        inboxWrites << writes.add(
            QStringLiteral("INSERT INTO WorkflowInbox (InboxId, Action_Notify_ID, flow_ID, StateID, Doc_Id, Folder_id, "
                           "From_User_ID, To_User_ID, IssueDate, IssueTime, Treatment_id, Dept_id, Emp_id, Seen, InboxIgnore, "
                           "EmailSent) SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0 WHERE NOT EXISTS (SELECT 1 FROM "
                           "WorkflowInbox WHERE Action_Notify_ID = ? AND flow_ID = ? AND StateID = ? AND Treatment_id = ? AND "
                           "Doc_Id = ? AND Folder_id = ? AND From_User_ID = ? AND To_User_ID = ? AND IssueDate = ?)"),
            {inbox.at(i), plan.notifyId, plan.notifyFlow, plan.notifyState, item.docId, item.folderId, plan.fromUser, user,
             m_today, m_now, item.treatmentId, m_actor.deptId, m_actor.empId, plan.notifyId, plan.notifyFlow, plan.notifyState,
             item.treatmentId, item.docId, item.folderId, plan.fromUser, user, m_today});
    }
    // The COMMIT goes with the writes (PostgreSQL: one round trip); a changed row stops them.
    if (!scope.commitWith(writes))
        return false;
    // Runs only once the writes have gone through, so a change that was stopped collects no mails.
    for (int i = 0; i < plan.recipients.size(); ++i) {
        // No row was inserted: the user already has this notice for today, so neither an inbox id
        // nor a mail is reported.
        if (writes.affected(inboxWrites.at(i)) < 1)
            continue;
        result->inboxIds.append(inbox.at(i));
        if (!mailAllowed())
            continue;
        const QString address = mailAddress(plan.recipients.at(i));
        // A user without an address still has his inbox row; only the mail is left out.
        if (!address.isEmpty())
            result->mails.append({inbox.at(i), plan.recipients.at(i), address, plan.subject, plan.body});
    }
    return true;
}

// Handles one treatment: locks it, makes sure it is still late and applies a plan with move false,
// which keeps the state and writes no history. The result is empty when there was nothing to do;
// errors are thrown for the caller to handle.
ChangeResult Engine::expire(qint64 treatmentId, QList<PendingMail> *mails)
{
    WriteTransaction scope(m_conn, WriteTransaction::Throw, WriteTransaction::JoinOrBegin, "workflow expiry");
    m_users.clear();
    m_members.clear();
    m_addresses.clear();
    ChangeResult result;
    Plan plan;
    plan.move = false;
    // The lock comes first, so that the lateness test and the state read below describe the same
    // row that is written.
    plan.item = itemOf(rows(m_conn, itemSql(false, m_conn.engine(), true), {treatmentId}), 0, treatmentId);
    const Item &item = plan.item;
    // Another pass (or server) may have handled it since the list was read.
    const auto late = rows(m_conn,
                           QStringLiteral("SELECT A.Assignment_Id FROM Doc_TreatmentStore T INNER JOIN Doc_Assignent A ON "
                                          "A.Assignment_Id = T.Current_Assignment_Id WHERE T.Treatment_id = ? AND "
                                          "A.Completed = 0 AND A.DeadeLine_Date > 0 AND A.DeadeLine_Date < ?"),
                           {treatmentId, m_today});
    if (late.isEmpty())
        return result;
    const StateRow state = readState(item.flowId, item.stateId);
    if (!state.exists)
        return result; // no workflow state: nothing to act on
    const QString what = BiMsg(QStringLiteral("قائمة مستخدمي انتهاء الحالة"), QStringLiteral("The state's expiry user list"));
    // Without expiry users there is no new assignment: apply() leaves the current one in place,
    // and while that stays so a later pass finds the treatment late again.
    plan.assignees = resolveUsers(state.expireList, false, what);
    for (int id : std::as_const(plan.assignees))
        plan.assigneeNames << userRow(id).name;
    // The expiry assignment gets the state's own period, so it can become late in its turn.
    plan.periodDays = state.periodDays;
    if (state.expireNotifyId > 0) {
        QList<int> users = resolveUsers(state.expireList, true, what);
        users += resolveUsers(state.expireUsers, true,
                              BiMsg(QStringLiteral("قائمة مستلمي التنبيه"), QStringLiteral("The notification's recipients")));
        // The sender is 0 instead of the actor, and the flow and state are those the treatment
        // stays in.
        setRecipients(plan, users, state.expireNotifyId, item.flowId, item.stateId, 0, state.expireSubject, state.expireBody);
    }
    if (!apply(plan, takeKeys(plan), &result, scope))
        return ChangeResult{}; // cannot happen: the row is locked (SQLite: the write lock is held)
    // Added after apply() succeeded, so the list shared by the whole pass holds no mail of an
    // expiry that failed.
    if (mails)
        *mails += result.mails;
    return result;
}

// Makes one pass over the late treatments, with one expire() call for each. Returns how many got a
// new assignment; a treatment that only led to notices, or was no longer late, is not counted.
int Engine::redirectLate(QList<PendingMail> *mails)
{
    // Both were set when the engine was built; an engine kept overnight would otherwise compare
    // deadlines with the wrong day.
    m_today = todayInt();
    m_now = nowHhmm();
    const auto late = rows(m_conn,
                           QStringLiteral("SELECT DISTINCT T.Treatment_id FROM Doc_TreatmentStore T INNER JOIN Doc_Assignent A ON "
                                          "A.Assignment_Id = T.Current_Assignment_Id WHERE A.Completed = 0 AND "
                                          "A.DeadeLine_Date > 0 AND A.DeadeLine_Date < ? AND T.Treatment_id > 0"),
                           {m_today});
    int handled = 0;
    for (const QVariantMap &row : late) {
        const qint64 t = wholeNumber(field(row, QStringLiteral("Treatment_id")));
        // The try stands inside the loop, so that one failing treatment is logged and the others
        // still get their turn.
        try {
            if (expire(t, mails).assignmentId > 0)
                ++handled;
        } catch (const std::exception &e) {
            AddToLog(QStringLiteral("Late redirection of treatment %1: %2").arg(t).arg(errorMessage(e)));
        }
    }
    return handled;
}

} // namespace Workflow
