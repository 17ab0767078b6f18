// The workflow engine's steps (see workflowengine.h): the item and its states, conditions,
// entry and expiry assignments, history and inbox rows.
#include "server/workflow/engine/workflowengine.h"

#include "core/dates.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/logfile.h"
#include "core/refusal.h"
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

const QString kAutoAssignment = QStringLiteral("Auto Action Assignment ");

bool flagText(const QVariant &v)
{
    const QString t = v.toString().trimmed().toLower();
    return t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes");
}

} // namespace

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
    return false;
}

int gregorian(int date)
{
    return date != 0 && IsHijri(date) ? ConvertDate(date) : date;
}

int dayCount(int from, int to)
{
    const QDate a = intToQDate(gregorian(from));
    const QDate b = intToQDate(gregorian(to));
    if (!a.isValid() || !b.isValid())
        return 0;
    return int(qAbs(a.daysTo(b)));
}

struct Engine::Item
{
    int docId = 0;
    qint64 treatmentId = 0;
    int folderId = 0;
    int flowId = 0;
    int stateId = 0;
};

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
};

Engine::Engine(Tx11AdoConnection &conn, const Actor &actor) : m_conn(conn), m_actor(actor)
{
    m_today = todayInt();
    m_now = nowHhmm();
}

bool Engine::mailAllowed()
{
    if (m_mailAllowed < 0)
        m_mailAllowed = flagText(SettingsStore::ReadOption(m_conn, QStringLiteral("AllowMailSender"), false)) ? 1 : 0;
    return m_mailAllowed == 1;
}

Engine::Item Engine::readItem(int docId, qint64 treatmentId)
{
    Item item;
    if (docId > 0) {
        const auto r = rows(m_conn,
                            QStringLiteral("SELECT Folder_id, Treatment_id, Flow_ID, State_ID FROM Doc_Store WHERE Doc_id = ?")
                                + EngineSql::forUpdate(m_conn.engine()),
                            {docId});
        if (r.isEmpty())
            throw AppError(QStringLiteral("The required document (%1) not found in database!.").arg(docId));
        item.docId = docId;
        item.treatmentId = wholeNumber(field(r.first(), QStringLiteral("Treatment_id")));
        item.folderId = integer(r.first(), QStringLiteral("Folder_id"));
        item.flowId = integer(r.first(), QStringLiteral("Flow_ID"));
        item.stateId = integer(r.first(), QStringLiteral("State_ID"));
        return item;
    }
    if (treatmentId <= 0)
        throw AppError(QStringLiteral("A state change names neither a document nor a treatment."));
    const auto r = rows(m_conn,
                        QStringLiteral("SELECT Folder_id, Flow_ID, State_ID FROM Doc_TreatmentStore WHERE Treatment_id = ?")
                            + EngineSql::forUpdate(m_conn.engine()),
                        {treatmentId});
    if (r.isEmpty())
        throw AppError(QStringLiteral("The treatment (%1) does not exist.").arg(treatmentId));
    item.treatmentId = treatmentId;
    item.folderId = integer(r.first(), QStringLiteral("Folder_id"));
    item.flowId = integer(r.first(), QStringLiteral("Flow_ID"));
    item.stateId = integer(r.first(), QStringLiteral("State_ID"));
    return item;
}

namespace {

const QString kStateColumns = QStringLiteral("StateID, StateName, Percondition_ID, Post_Conditions, Action_AssignToUserIDs, "
                                             "sate_Period_Days, Action_Notify_ID, sate_Expire_Action_AssignToUserIDs, "
                                             "sate_Expire_Action_Notify_ID FROM workflowStates WHERE flow_ID = ?");

} // namespace

Engine::StateRow Engine::readState(int flowId, int stateId)
{
    const auto r = rows(m_conn, QStringLiteral("SELECT ") + kStateColumns + QStringLiteral(" AND StateID = ?"), {flowId, stateId});
    if (r.isEmpty()) {
        StateRow s;
        s.flowId = flowId;
        s.stateId = stateId;
        return s;
    }
    return stateOf(flowId, r.first());
}

QHash<int, Engine::StateRow> Engine::readStates(int flowId)
{
    QHash<int, StateRow> states;
    for (const QVariantMap &row : rows(m_conn, QStringLiteral("SELECT ") + kStateColumns, {flowId}))
        states.insert(integer(row, QStringLiteral("StateID")), stateOf(flowId, row));
    return states;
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
    s.periodDays = qMax(0, integer(row, QStringLiteral("sate_Period_Days")));
    s.notifyId = integer(row, QStringLiteral("Action_Notify_ID"));
    s.expireList = text(row, QStringLiteral("sate_Expire_Action_AssignToUserIDs")).trimmed();
    s.expireNotifyId = integer(row, QStringLiteral("sate_Expire_Action_Notify_ID"));
    return s;
}

void Engine::checkCondition(int filterId, const Item &item, const QString &failText)
{
    if (filterId <= 0)
        return;
    const auto conditions = rows(m_conn,
                                 QStringLiteral("SELECT Property_ID, Filter_Operator, Filter_Value FROM "
                                                "Filter_condition_Properties WHERE Filter_ID = ? ORDER BY Property_ID"),
                                 {filterId});
    for (const QVariantMap &c : conditions) {
        const int fieldId = integer(c, QStringLiteral("Property_ID"));
        if (value(m_conn, QStringLiteral("SELECT COUNT(*) FROM CustomFields WHERE Field_id = ?"), {fieldId}).toInt() == 0)
            refuse(QStringLiteral("الشرط (%1) يستخدم حقلا غير موجود (%2)").arg(filterId).arg(fieldId),
                   QStringLiteral("The condition (%1) tests a custom field (%2) that does not exist").arg(filterId).arg(fieldId));
        // A treatment's own values are its rows without a document.
        const QVariant stored = item.docId > 0
            ? value(m_conn, QStringLiteral("SELECT Field_data FROM VelmoraInfo WHERE Doc_id = ? AND Field_id = ?"),
                    {item.docId, fieldId})
            : value(m_conn,
                    QStringLiteral("SELECT Field_data FROM VelmoraInfo WHERE Doc_id = 0 AND Treatment_id = ? AND Field_id = ?"),
                    {item.treatmentId, fieldId});
        const QString v = stored.isNull() ? QStringLiteral("0") : stored.toString();
        if (!compareValues(v, text(c, QStringLiteral("Filter_Operator")), text(c, QStringLiteral("Filter_Value"))))
            throw AppError(failText);
    }
}

QList<int> Engine::resolveUsers(const QString &list, bool expand, const QString &what)
{
    QList<int> out;
    QSet<int> seen;
    QStringList unknown;
    for (int id : userIds(list)) {
        const UserRow &user = userRow(id);
        if (!user.exists) {
            unknown << QString::number(id);
            continue;
        }
        if (user.group && expand) {
            for (const QVariantMap &m : rows(m_conn,
                                             QStringLiteral("SELECT User_id FROM secUsers WHERE Parent_id = ? AND User_id <> ? "
                                                            "ORDER BY User_id"),
                                             {id, id})) {
                const int member = integer(m, QStringLiteral("User_id"));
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

const Engine::UserRow &Engine::userRow(int id)
{
    auto it = m_users.find(id);
    if (it == m_users.end()) {
        UserRow u;
        const auto r = rows(m_conn, QStringLiteral("SELECT Parent_id, wFeatures, User_name FROM secUsers WHERE User_id = ?"), {id});
        if (!r.isEmpty()) {
            u.exists = true;
            u.group = integer(r.first(), QStringLiteral("Parent_id")) <= 0
                || text(r.first(), QStringLiteral("wFeatures")).trimmed() == QLatin1String("1");
            u.name = text(r.first(), QStringLiteral("User_name"));
        }
        it = m_users.insert(id, u);
    }
    return *it;
}

int Engine::addAssignment(const Item &item, const QString &list, int periodDays, const QString &what, bool setCurrent)
{
    const QList<int> ids = resolveUsers(list, false, what);
    if (ids.isEmpty())
        return 0;
    QStringList idTexts, names;
    for (int id : ids) {
        idTexts << QString::number(id);
        names << userRow(id).name;
    }
    const int days = periodDays < 1 ? 0 : periodDays;
    const int deadline = days == 0 ? 0 : DaysInc(m_today, days);
    const int id = m_conn.GetNextID(QStringLiteral("Doc_Assignent"), QStringLiteral("Assignment_Id"), QString()).toInt();
    if (id <= 0)
        throw AppError(m_conn.ErrorMessage());
    run(m_conn,
        QStringLiteral("INSERT INTO Doc_Assignent (Assignment_Id, Dept_id, Emp_id, Assign_Date, Assign_Time, Treatment_id, "
                       "Doc_ID, Folder_id, Class_ID, Description, Assigned_to_IDS, User_id, Assigned_to_UserNames, "
                       "DeadeLine_Date, Assumed_Days, Completed) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, 0)"),
        {id, m_actor.deptId, m_actor.empId, m_today, m_now, item.treatmentId, item.docId, item.folderId, kAutoAssignment,
         idTexts.join(u','), m_actor.userId, names.join(u','), deadline, days});
    AssignmentUsers::write(m_conn, id, idTexts.join(u','));
    if (!setCurrent)
        return id;
    if (item.docId < 1) {
        run(m_conn, QStringLiteral("UPDATE Doc_Store SET Current_Assignment_Id = ? WHERE Treatment_id = ?"),
            {id, item.treatmentId});
        run(m_conn, QStringLiteral("UPDATE Doc_TreatmentStore SET Current_Assignment_Id = ? WHERE Treatment_id = ?"),
            {id, item.treatmentId});
    } else {
        run(m_conn, QStringLiteral("UPDATE Doc_Store SET Current_Assignment_Id = ? WHERE Doc_id = ?"), {id, item.docId});
    }
    return id;
}

QList<int> Engine::currentAssignees(int docId)
{
    const QVariant list = value(m_conn,
                                QStringLiteral("SELECT A.Assigned_to_IDS FROM Doc_Store D INNER JOIN Doc_Assignent A ON "
                                               "A.Assignment_Id = D.Current_Assignment_Id WHERE D.Doc_id = ?"),
                                {docId});
    return resolveUsers(list.toString(), true,
                        BiMsg(QStringLiteral("توجيه الوثيقة"), QStringLiteral("The document's assignment")));
}

QList<int> Engine::notifyUsers(const Item &item, int notifyId, int flowId, int stateId, const QList<int> &users,
                               int fromUser, QList<PendingMail> *mails)
{
    QList<int> inbox;
    if (users.isEmpty())
        return inbox;
    const auto tpl = rows(m_conn, QStringLiteral("SELECT Notify_Subject, Notify_Message FROM Notification WHERE Notify_ID = ?"),
                          {notifyId});
    const QString subject = tpl.isEmpty() ? QString() : text(tpl.first(), QStringLiteral("Notify_Subject"));
    const QString body = tpl.isEmpty() ? QString() : text(tpl.first(), QStringLiteral("Notify_Message"));
    QSet<int> done;
    for (int user : users) {
        if (user == 0 || done.contains(user))
            continue;
        done.insert(user);
        // The same notification reaches a user once a day.
        if (value(m_conn,
                  QStringLiteral("SELECT COUNT(*) FROM WorkflowInbox WHERE Action_Notify_ID = ? AND flow_ID = ? AND StateID = ? "
                                 "AND Treatment_id = ? AND Doc_Id = ? AND Folder_id = ? AND From_User_ID = ? AND "
                                 "To_User_ID = ? AND IssueDate = ?"),
                  {notifyId, flowId, stateId, item.treatmentId, item.docId, item.folderId, fromUser, user, m_today})
                .toInt()
            > 0)
            continue;
        const int id = m_conn.GetNextID(QStringLiteral("WorkflowInbox"), QStringLiteral("InboxId"), QString()).toInt();
        if (id <= 0)
            throw AppError(m_conn.ErrorMessage());
        run(m_conn,
            QStringLiteral("INSERT INTO WorkflowInbox (InboxId, Action_Notify_ID, flow_ID, StateID, Doc_Id, Folder_id, "
                           "From_User_ID, To_User_ID, IssueDate, IssueTime, Treatment_id, Dept_id, Emp_id, Seen, InboxIgnore, "
                           "EmailSent) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0)"),
            {id, notifyId, flowId, stateId, item.docId, item.folderId, fromUser, user, m_today, m_now, item.treatmentId,
             m_actor.deptId, m_actor.empId});
        inbox.append(id);
        if (!mails || !mailAllowed())
            continue;
        const auto u = rows(m_conn, QStringLiteral("SELECT Email, Emp_Id FROM secUsers WHERE User_id = ?"), {user});
        QString address = u.isEmpty() ? QString() : text(u.first(), QStringLiteral("Email")).trimmed();
        if ((address.isEmpty() || address == QLatin1String("0")) && !u.isEmpty()) {
            const qint64 emp = wholeNumber(field(u.first(), QStringLiteral("Emp_Id")));
            if (emp != 0)
                address = value(m_conn, QStringLiteral("SELECT Email FROM Employees WHERE Emp_ID = ?"), {emp}).toString().trimmed();
        }
        if (!address.isEmpty() && address != QLatin1String("0"))
            mails->append({id, user, address, subject, body});
    }
    return inbox;
}

ChangeResult Engine::change(const StateChange &request)
{
    if (m_conn.inWriteTransaction()) { // the caller's transaction decides, and retries
        WriteTransaction scope(m_conn, WriteTransaction::Throw, WriteTransaction::JoinOrBegin, "workflow state change");
        ChangeResult result = changeInTransaction(request);
        scope.commit();
        return result;
    }
    return retryingWrite(m_conn, "workflow state change", WriteTransaction::Lock::Rows, [&](WriteTransaction &scope) {
        ChangeResult result = changeInTransaction(request);
        scope.commit();
        return result;
    });
}

ChangeResult Engine::changeInTransaction(const StateChange &request)
{
    m_users.clear();
    const Item item = readItem(request.docId, request.docId > 0 ? 0 : request.treatmentId);
    if (request.expectedStateId >= 0 && item.stateId != request.expectedStateId)
        refuse(QStringLiteral("تم تغيير الحالة بواسطة مستخدم آخر"),
               QStringLiteral("The state was changed by another user in the meantime"));
    // The workflow's states in one statement: the destination and, mostly, the state left.
    const QHash<int, StateRow> states = readStates(request.flowId);
    if (states.isEmpty())
        refuse(QStringLiteral("خريطة التدفق (%1) لا تحتوي على حالات").arg(request.flowId),
               QStringLiteral("The workflow (%1) has no states").arg(request.flowId));
    const StateRow dest = states.value(request.destStateId);
    if (!dest.exists)
        refuse(QStringLiteral("الحالة (%1) ليست من حالات خريطة التدفق").arg(request.destStateId),
               QStringLiteral("The state (%1) is not a state of the workflow (%2)").arg(request.destStateId).arg(request.flowId));
    if (item.stateId == request.destStateId && (item.flowId == request.flowId || item.flowId == 0))
        refuse(QStringLiteral("لا يوجد تغيير فى الحالة "), QStringLiteral("No state change"));

    // The state left belongs to the workflow the item was in.
    const int initialFlow = item.flowId > 0 ? item.flowId : request.flowId;
    const StateRow initial = item.stateId == 0          ? StateRow{}
                             : initialFlow == request.flowId ? states.value(item.stateId)
                                                             : readState(initialFlow, item.stateId);
    checkCondition(initial.post, item,
                   BiMsg(QStringLiteral("شرط انتقال الحالة الحالية غير صحيح"),
                         QStringLiteral("current state postcondition is not correct")));
    checkCondition(dest.pre, item,
                   BiMsg(QStringLiteral("الحالة التالية شرط الانتقال لها غير صحيح"),
                         QStringLiteral("Next state Precondition is not correct")));

    ChangeResult result;
    result.initialStateId = item.stateId;
    result.assignmentId = addAssignment(item, dest.assignList, dest.periodDays,
                                        BiMsg(QStringLiteral("قائمة مستخدمي الحالة"), QStringLiteral("The state's user list")),
                                        false);

    // The new state and, when the state made one, the current assignment in one update.
    const QString assigned = result.assignmentId > 0 ? QStringLiteral(", Current_Assignment_Id = ?") : QString();
    const auto values = [&](QVariantList v, const QVariant &key) {
        if (result.assignmentId > 0)
            v << result.assignmentId;
        return v << key;
    };
    if (item.docId < 1) {
        run(m_conn, QStringLiteral("UPDATE Doc_Store SET Flow_ID = ?, State_ID = ?, State = ?%1 WHERE Treatment_id = ?").arg(assigned),
            values({request.flowId, request.destStateId, dest.name}, item.treatmentId));
        run(m_conn,
            QStringLiteral("UPDATE Doc_TreatmentStore SET Flow_ID = ?, State_ID = ?, State = ?, Status_id = ?%1 "
                           "WHERE Treatment_id = ?").arg(assigned),
            values({request.flowId, request.destStateId, dest.name, request.destStateId}, item.treatmentId));
    } else {
        run(m_conn, QStringLiteral("UPDATE Doc_Store SET Flow_ID = ?, State_ID = ?, State = ?%1 WHERE Doc_id = ?").arg(assigned),
            values({request.flowId, request.destStateId, dest.name}, item.docId));
    }

    result.transitionId =
        m_conn.GetNextID(QStringLiteral("DocumentTransitionHistory"), QStringLiteral("Transition_Id"), QString()).toInt();
    if (result.transitionId <= 0)
        throw AppError(m_conn.ErrorMessage());
    // Not a key: the number of the change for this item, counted under the item's row lock.
    const int order = item.docId > 0
        ? value(m_conn, QStringLiteral("SELECT COALESCE(MAX(Trans_Order), 0) + 1 FROM DocumentTransitionHistory WHERE Doc_Id = ? "
                                       "AND Folder_id = ?"),
                {item.docId, item.folderId}).toInt()
        : value(m_conn, QStringLiteral("SELECT COALESCE(MAX(Trans_Order), 0) + 1 FROM DocumentTransitionHistory WHERE Doc_Id = 0 "
                                       "AND Treatment_id = ?"),
                {item.treatmentId}).toInt();
    run(m_conn,
        QStringLiteral("INSERT INTO DocumentTransitionHistory (Transition_Id, Folder_id, Treatment_id, Dept_id, Emp_id, Doc_Id, "
                       "User_ID, TransitionTime, TransitionDate, Trans_Order, flow_ID, InitialStateID, InitialState, "
                       "DestinationStateID, DestinationState, Description) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {result.transitionId, item.folderId, item.treatmentId, m_actor.deptId, m_actor.empId, item.docId, m_actor.userId, m_now,
         m_today, order, request.flowId, item.stateId,
         // an item entering its first state has no initial one: an empty name, never NULL
         initial.name.isNull() ? QStringLiteral("") : initial.name, request.destStateId, dest.name,
         request.description.left(1024)});

    if (request.notify && dest.notifyId > 0) {
        QList<int> users;
        // An item of a treatment (the treatment or one of its documents): the state's and the
        // template's users; a document outside treatments: its current assignment's users.
        if (item.treatmentId > 0) {
            users = resolveUsers(dest.assignList, true,
                                 BiMsg(QStringLiteral("قائمة مستخدمي الحالة"), QStringLiteral("The state's user list")));
            const QString tplUsers =
                value(m_conn, QStringLiteral("SELECT Notify_UserIds FROM Notification WHERE Notify_ID = ?"), {dest.notifyId})
                    .toString();
            users += resolveUsers(tplUsers, true,
                                  BiMsg(QStringLiteral("قائمة مستلمي التنبيه"), QStringLiteral("The notification's recipients")));
        } else {
            users = currentAssignees(item.docId);
        }
        result.inboxIds = notifyUsers(item, dest.notifyId, request.flowId, request.destStateId, users, m_actor.userId,
                                      &result.mails);
    }
    return result;
}

ChangeResult Engine::expire(qint64 treatmentId, QList<PendingMail> *mails)
{
    WriteTransaction scope(m_conn, WriteTransaction::Throw, WriteTransaction::JoinOrBegin, "workflow expiry");
    m_users.clear();
    ChangeResult result;
    const Item item = readItem(0, treatmentId);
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
    result.initialStateId = item.stateId;
    const QString what = BiMsg(QStringLiteral("قائمة مستخدمي انتهاء الحالة"), QStringLiteral("The state's expiry user list"));
    result.assignmentId = addAssignment(item, state.expireList, state.periodDays, what);
    if (state.expireNotifyId > 0) {
        QList<int> users = resolveUsers(state.expireList, true, what);
        const QString tplUsers =
            value(m_conn, QStringLiteral("SELECT Notify_UserIds FROM Notification WHERE Notify_ID = ?"), {state.expireNotifyId})
                .toString();
        users += resolveUsers(tplUsers, true,
                              BiMsg(QStringLiteral("قائمة مستلمي التنبيه"), QStringLiteral("The notification's recipients")));
        result.inboxIds = notifyUsers(item, state.expireNotifyId, item.flowId, item.stateId, users, 0, &result.mails);
    }
    scope.commit();
    if (mails)
        *mails += result.mails;
    return result;
}

int Engine::redirectLate(QList<PendingMail> *mails)
{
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
