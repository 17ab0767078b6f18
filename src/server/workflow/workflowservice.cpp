// TdocAdmin's workflow methods: state changes through the engine, assignments, inbox rows and
// their marks, and the late redirection the host runs (see workflowservice.h).
#include "server/workflow/workflowservice.h"
#include "server/workflow/treatmentsave.h"

#include "appserver/call.h"
#include "appserver/codings.h"
#include "appserver/serviceregistry.h"
#include "core/commontypes.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/logfile.h"
#include "core/refusal.h"
#include "core/treatmentrefusal.h"
#include "db/assignmentusers.h"
#include "db/boundsql.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"
#include "server/frame/tdocadmin.h"
#include "server/mail/mailservice.h"
#include "server/security/docvisibility.h"
#include "server/security/folderdocsecurity.h"
#include "server/security/permissiontext.h"
#include "server/security/sessionsecurity.h"
#include "server/workflow/engine/workflowengine.h"

#include <QSet>

#include <optional>

using namespace BoundSql;
using WorkflowService::actorOf;
using WorkflowService::sendMails;

namespace {

using Server::noPermissionText;

// The session user, or a refusal when the argument names another user.
int actingUser(TdocAdmin &admin, int argument)
{
    // The id stays 0 unless the session accepts the argument, and a rejected argument never
    // reaches the return. Callers use the returned id, not the raw pUser_ID, for the rights they
    // test and the rows they write.
    int user = 0;
    if (!SessionSecurity::of(admin.session()).actingUser(argument, &user))
        Server::refuse(noPermissionText());
    return user;
}


// Where an item is stored. Both values come from one row read when a document is named, so the
// rights are tested against the folder the database holds.
struct ItemPlace
{
    int folder = 0;
    qint64 treatment = 0;
};

// One positive id is enough. placeOf and changeState call this first, because their later choice
// between document and treatment takes "doc is not positive" to mean that a treatment was named.
void requireItem(int doc, qint64 treatment)
{
    if (doc <= 0 && treatment <= 0)
        throw AppError(QStringLiteral("Neither a document nor a treatment was named."));
}

// The folder (and treatment) of a document or a treatment, read from its row.
ItemPlace placeOf(Tx11AdoConnection &conn, int doc, qint64 treatment)
{
    requireItem(doc, treatment);
    // The document wins when both are named: for document 12 with treatment 7, the folder and the
    // treatment both come from the row of document 12 and the 7 is ignored.
    if (doc > 0) {
        const auto r = rows(conn, QStringLiteral("SELECT Folder_id, Treatment_id FROM Doc_Store WHERE Doc_id = ?"),
                            {doc});
        if (r.isEmpty())
            throw AppError(QStringLiteral("The required document (%1) not found in database!.").arg(doc));
        return {integer(r.first(), QStringLiteral("Folder_id")),
                wholeNumber(field(r.first(), QStringLiteral("Treatment_id")))};
    }
    const QVariant folder = value(
        conn, QStringLiteral("SELECT Folder_id FROM Doc_TreatmentStore WHERE Treatment_id = ?"), {treatment});
    // An invalid value means that no row matched, which is reported as a deleted treatment and not
    // as a folder of 0.
    if (!folder.isValid())
        Server::refuseTreatmentGone();
    return {folder.toInt(), treatment};
}

// Before a refusal for a right or the item's visibility: an item deleted meanwhile has neither,
// and its caller is told that it is gone.
void refuseIfGone(Tx11AdoConnection &conn, int doc, qint64 treatment)
{
    // Returns quietly while the row still exists, so the caller must follow it with its own
    // refusal. It costs one more query, and only on the path that refuses anyway.
    if (doc > 0) {
        if (!value(conn, QStringLiteral("SELECT Doc_id FROM Doc_Store WHERE Doc_id = ?"), {doc}).isValid())
            throw AppError(QStringLiteral("The required document (%1) not found in database!.").arg(doc));
    } else if (!value(conn, QStringLiteral("SELECT Treatment_id FROM Doc_TreatmentStore WHERE Treatment_id = ?"), {treatment})
                    .isValid()) {
        Server::refuseTreatmentGone();
    }
}

// A state change's rights: the edit right on the document (or the treatment) in its folder,
// and the item visible to the user. On PostgreSQL their reads go in the change's two batches
// (the item's place read there by the statements themselves); on SQLite, where a statement
// costs no round trip, in turn as every call's rights.
class ChangeRights final : public Workflow::ChangeGate
{
public:
    // The engine drives this object through one change: addFirstReads, checkFirst, then
    // checkSecond. It keeps a reference to the connection and remembers the positions of its reads
    // between those steps, so a new object is needed for each change.
    ChangeRights(Tx11AdoConnection &conn, int user, int doc, qint64 treatment)
        : m_conn(conn), m_user(user), m_doc(doc), m_treatment(treatment)
    {
    }

    void addFirstReads(Batch &first) override
    {
        // Leaving here keeps m_masks empty, and checkFirst takes that as the sign to run its reads
        // one by one.
        if (!Batch::savesRoundTrips(m_conn))
            return;
        // The folder and treatment are passed as SQL expressions with their own parameters, so the
        // permission reads need no earlier query to learn the place. COALESCE turns a document
        // without a treatment into treatment 0.
        const PlaceSql place =
            m_doc > 0 ? PlaceSql{QStringLiteral("(SELECT Folder_id FROM Doc_Store WHERE Doc_id = ?)"), {m_doc},
                                 QStringLiteral("COALESCE((SELECT Treatment_id FROM Doc_Store WHERE Doc_id = ?), 0)"), {m_doc}}
                      : PlaceSql{QStringLiteral("(SELECT Folder_id FROM Doc_TreatmentStore WHERE Treatment_id = ?)"),
                                 {m_treatment}, QStringLiteral("?"), {m_treatment}};
        m_masks = TFolderDocSecurity::addMaskReads(first, m_user, m_doc, place, true);
        const auto viewer = docViewerRead(m_user);
        // Only the position in the batch is known now; the viewer's rows can be taken from it once
        // the batch has run, in checkFirst.
        m_viewerRead = first.add(viewer.first, viewer.second);
    }

    // Tests the edit right from the first batch, or by direct reads when nothing was batched, and
    // then either tests the visibility at once or queues it in the second batch. A refusal here
    // comes before the second batch is checked.
    void checkFirst(const Batch &first, int folder, qint64 treatment, Batch &second) override
    {
        TFolderDocSecurity security([this]() -> Tx11AdoConnection & { return m_conn; });
        const PermissionMasks masks = m_masks ? TFolderDocSecurity::masksOf(first, *m_masks, m_doc, treatment)
                                              : security.effectiveMasks(m_user, folder, m_doc, treatment);
        TzSecUserInfo rights;
        GetUserFullPremRecValues(0, masks.folder, masks.doc, masks.treat, rights);
        // The right follows the kind of item: a named document needs the document edit right even
        // when it belongs to a treatment, and the treatment edit right counts only when no
        // document was named.
        if (!(m_doc > 0 ? rights.secDoc.CanEdit : rights.secTreat.CanEdit)) {
            refuseIfGone(m_conn, m_doc, treatment);
            Server::refuse(Server::missingRightText(
                rightName(m_doc > 0 ? RightKind::Documents : RightKind::Treatments, DocRight::CanEdit), folder));
        }
        // A state may assign the item to its changer: only an item he sees may be moved.
        if (!m_masks) {
            // Without batched masks the visibility is settled here. m_visibleRead then stays -1,
            // so checkSecond has nothing left to test.
            if (!WorkflowService::itemVisible(m_conn, m_user, m_doc, treatment)) {
                refuseIfGone(m_conn, m_doc, treatment);
                Server::refuse(noPermissionText());
            }
            return;
        }
        // The visibility query is written from the viewer's own data, which the first batch has
        // just delivered. That dependency is why it can only go into the second batch.
        const DocViewer viewer = docViewerFrom(first.rows(m_viewerRead), m_user, m_conn.engine());
        m_visibleRead = m_doc > 0 ? second.add(docVisibleCountSql(viewer), {m_doc})
                                  : second.add(treatmentVisibleCountSql(viewer), {treatment});
    }

    void checkSecond(const Batch &second) override
    {
        // -1 means that no visibility read was queued. Otherwise a count of 0 means the user does
        // not see the item, and the engine must not keep a change that is refused here.
        if (m_visibleRead >= 0 && second.value(m_visibleRead).toInt() <= 0) {
            refuseIfGone(m_conn, m_doc, m_treatment);
            Server::refuse(noPermissionText());
        }
    }

private:
    Tx11AdoConnection &m_conn;
    const int m_user;
    const int m_doc;
    const qint64 m_treatment;
    std::optional<MaskReads> m_masks;
    int m_viewerRead = -1;
    int m_visibleRead = -1;
};


// Treatment ids arrive as Currency arguments; from here on the code works with them as 64-bit
// whole numbers.
qint64 wholeId(const Currency &c)
{
    return c.toWhole();
}

// Turns the call's arguments into one engine request. The rights object travels with it, so the
// engine can read the rights together with its own data instead of in separate trips.
void changeState(TdocAdmin &admin, Call &k)
{
    Tx11AdoConnection &conn = admin.conn();
    const int user = actingUser(admin, k.int32("pUser_ID"));
    const int doc = k.int32("pDoc_id");
    // When a document is named, pTreatment_id is not read and 0 is passed on, so the request never
    // names two items at once.
    const qint64 treatment = doc > 0 ? 0 : wholeId(k.currency("pTreatment_id"));
    requireItem(doc, treatment);
    Workflow::StateChange request;
    request.docId = doc;
    request.treatmentId = treatment;
    request.flowId = k.int32("pFlow_ID");
    request.destStateId = k.int32("pDestStateID");
    request.expectedStateId = k.int32("pInitialStateID");
    request.description = decodedArg(k, "pDescription");
    request.notify = k.boolean("pNotify");
    // The rights are checked with the change's reads, before its own refusals.
    ChangeRights rights(conn, user, doc, treatment);
    Workflow::Engine engine(conn, user);
    const Workflow::ChangeResult result = engine.change(request, &rights);
    // A change that is refused or fails throws before this line, so no mail announces a state that
    // was not stored.
    sendMails(conn, user, result.mails);
    k.setOut("pTransition_Id", Value::int32(result.transitionId));
    k.setResult(Value::boolean(true));
}

// Saves a new assignment or an existing one along one path: a new one first gets a bare row, then
// both go through the same UPDATE, the same user list and the same completion stamps.
void saveAssignment(TdocAdmin &admin, Call &k)
{
    int id = k.int32("pAssignment_Id");
    Tx11AdoConnection &conn = admin.conn();
    const int user = actingUser(admin, k.int32("pUser_ID"));
    const int doc = k.int32("pDoc_id");
    const ItemPlace place = placeOf(conn, doc, wholeId(k.currency("pTreatment_id")));
    TFolderDocSecurity security([&conn]() -> Tx11AdoConnection & { return conn; });
    // The right is tested on the folder read from the item's row. The document and treatment are
    // passed as well, but only the folder part of the masks decides.
    if (!(security.effectiveMasks(user, place.folder, doc, place.treatment).folder & FolderRight::CanAssign))
        Server::refuse(Server::missingRightText(rightName(RightKind::Folders, FolderRight::CanAssign), place.folder));
    // A deadline of 0 means none and skips the date check; any other value must be a real date
    // after its conversion.
    const int deadline = Workflow::gregorian(k.int32("pDeadeLine_Date"));
    if (deadline != 0 && !IsDate(deadline))
        throw AppError(
            BiMsg(QStringLiteral("الموعد الاخير غير صحيح"), QStringLiteral("The deadline is not a valid date")));
    // The users must exist; the list is stored normalised.
    QStringList ids, names, unknown;
    // Repeated ids are dropped while the order is kept: "5,7,5" is stored as "5,7". Names are
    // appended together with their ids, so both lists stay parallel, and unknown ids are collected
    // so that one message names them all.
    for (int u : Workflow::userIds(k.string("pAssigned_to_IDS"))) {
        if (ids.contains(QString::number(u)))
            continue;
        const QVariant name = value(conn, QStringLiteral("SELECT User_name FROM secUsers WHERE User_id = ?"), {u});
        if (!name.isValid()) {
            unknown << QString::number(u);
            continue;
        }
        ids << QString::number(u);
        names << name.toString();
    }
    if (!unknown.isEmpty())
        throw AppError(BiMsg(QStringLiteral("مستخدمون غير موجودين: "), QStringLiteral("Users that do not exist: "))
                       + unknown.join(u','));
    const bool completed = k.boolean("pCompleted");
    // Date and time are taken once, so all stamps written by this save agree even if the clock
    // passes midnight meanwhile.
    const int today = todayInt();
    const int now = nowHhmm();
    WriteTransaction tx(conn);
    int assignDate = today;
    bool wasCompleted = false;
    if (id > 0) {
        const auto r = rows(
            conn,
            QStringLiteral("SELECT Doc_ID, Treatment_id, Assign_Date, Completed FROM Doc_Assignent WHERE "
                           "Assignment_Id = ?"),
            {id});
        // The right was tested on the named item's folder, so the stored assignment must belong to
        // that same item. Without this test the right in one folder would also change assignments
        // of items in another. For a treatment, the stored document must be 0 as well.
        if (r.isEmpty() || integer(r.first(), QStringLiteral("Doc_ID")) != doc
            || (doc == 0 && wholeNumber(field(r.first(), QStringLiteral("Treatment_id"))) != place.treatment))
            throw AppError(QStringLiteral("The assignment (%1) is not an assignment of this item.").arg(id));
        assignDate = integer(r.first(), QStringLiteral("Assign_Date"));
        // An assignment without a date gets today's. The day counts below start from assignDate,
        // so it needs a real date before they are computed.
        if (assignDate == 0) {
            assignDate = today;
            run(conn,
                QStringLiteral("UPDATE Doc_Assignent SET Assign_Date = ?, Assign_Time = ? WHERE Assignment_Id = ?"),
                {today, now, id});
        }
        wasCompleted = integer(r.first(), QStringLiteral("Completed")) != 0;
    } else {
        // Only a new row records the department and employee of its creator; a later save by
        // someone else leaves them as they were.
        const Workflow::Actor actor = actorOf(conn, user);
        id = conn.GetNextID(QStringLiteral("Doc_Assignent"), QStringLiteral("Assignment_Id"), QString()).toInt();
        // An id of 0 or less reports a failure, and the connection holds its reason.
        if (id <= 0)
            throw AppError(conn.ErrorMessage());
        // The row starts with Completed 0 to match wasCompleted being false. A new assignment
        // saved as already completed therefore still gets its completion stamp below.
        run(conn,
            QStringLiteral(
                "INSERT INTO Doc_Assignent (Assignment_Id, Assign_Date, Assign_Time, User_id, Doc_ID, Folder_id, "
                "Treatment_id, Dept_id, Emp_id, Completed) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"),
            {id, today, now, user, doc, place.folder, place.treatment, actor.deptId, actor.empId});
    }
    // Texts are cut to 1024 characters after decoding, so the cut never splits an encoded
    // sequence. The joined names may be shortened by it, but the id list is stored whole. Without
    // a deadline the assumed days are 0.
    run(conn,
        QStringLiteral("UPDATE Doc_Assignent SET Name_title = ?, Description = ?, Class_ID = ?, Assigned_to_IDS = ?, "
                       "Assigned_to_UserNames = ?, DeadeLine_Date = ?, Assumed_Days = ?, Completed = ? "
                       "WHERE Assignment_Id = ?"),
        {decodedArg(k, "pName_title").left(1024), decodedArg(k, "pDescription").left(1024), k.int32("pClass_ID"),
         ids.join(u','), names.join(QStringLiteral(" - ")).left(1024), deadline,
         deadline > 0 ? Workflow::dayCount(assignDate, deadline) : 0, completed ? 1 : 0, id});
    // Gets the same checked list of ids that was just stored in Assigned_to_IDS, so both writes
    // describe the same users.
    AssignmentUsers::write(conn, id, ids.join(u','));
    // The completion is stamped when it is marked, not on every later save.
    if (completed && !wasCompleted)
        run(conn,
            QStringLiteral("UPDATE Doc_Assignent SET Complete_Date = ?, Complete_Time = ?, Completed_User_ID = ?, "
                           "Actual_Days = ? WHERE Assignment_Id = ?"),
            {today, now, user, Workflow::dayCount(assignDate, today), id});
    else if (!completed && wasCompleted)
        run(conn,
            QStringLiteral("UPDATE Doc_Assignent SET Complete_Date = 0, Complete_Time = 0, Completed_User_ID = 0, "
                           "Actual_Days = 0 WHERE Assignment_Id = ?"),
            {id});
    // The window's "Ok": the row and the document's pointer to it in one transaction.
    if (doc > 0 && k.boolean("pMakeCurrent"))
        run(conn, QStringLiteral("UPDATE Doc_Store SET Current_Assignment_Id = ? WHERE Doc_id = ?"), {id, doc});
    // The id goes back to the caller only after the commit. For a new assignment it is the value
    // to send next time, so that the next save updates this row and adds no second one.
    tx.commit();
    k.setOut("pAssignment_Id", Value::int32(id));
    k.setResult(Value::boolean(true));
}

// The right to mark depends on the row's recipient as stored, so the row is read before anything
// else is decided.
void markInbox(TdocAdmin &admin, Call &k)
{
    Tx11AdoConnection &conn = admin.conn();
    const int user = actingUser(admin, k.int32("pUser_ID"));
    const int inbox = k.int32("pInboxId");
    const QVariant to = value(conn, QStringLiteral("SELECT To_User_ID FROM WorkflowInbox WHERE InboxId = ?"), {inbox});
    if (!to.isValid())
        throw AppError(QStringLiteral("The notification (%1) does not exist.").arg(inbox));
    // The user's own rows pass at the first test; the departments he manages are read only for
    // somebody else's row.
    if (to.toInt() != user && !WorkflowService::managedUsers(conn, user).contains(to.toInt()))
        Server::refuse(noPermissionText());
    // Ignored and read are separate marks with their own dates, so ignoring a row does not make it
    // seen. Both statements take date, time and id in that order, which lets one call run either.
    const QString sql =
        k.boolean("pIgnore")
            ? QStringLiteral(
                "UPDATE WorkflowInbox SET InboxIgnore = 1, IgnoreDate = ?, IgnoreTime = ? WHERE InboxId = ?")
            : QStringLiteral("UPDATE WorkflowInbox SET Seen = 1, SeenDate = ?, SeenTime = ? WHERE InboxId = ?");
    run(conn, sql, {todayInt(), nowHhmm(), inbox});
    k.setResult(Value::boolean(true));
}

// Writes a notice that belongs to no document, treatment or workflow state. Template, recipient
// and kind of account are checked before the transaction starts, so a refusal takes no inbox id.
void addInbox(TdocAdmin &admin, Call &k)
{
    Tx11AdoConnection &conn = admin.conn();
    const int user = actingUser(admin, 0);
    // Any assigner may send a template's notice (his assignments do the same).
    if (!SessionSecurity::of(admin.session()).holdsWriteRight(conn, WriteRight::Assign))
        Server::refuse(noPermissionText());
    const int notify = k.int32("pNotify_ID");
    const int to = k.int32("pTo_User_ID");
    if (value(conn, QStringLiteral("SELECT COUNT(*) FROM Notification WHERE Notify_ID = ?"), {notify}).toInt() == 0)
        throw AppError(QStringLiteral("The notification template (%1) does not exist.").arg(notify));
    const auto account = rows(conn, QStringLiteral("SELECT Parent_id, wFeatures FROM secUsers WHERE User_id = ?"), {to});
    if (account.isEmpty())
        throw AppError(QStringLiteral("The user (%1) does not exist.").arg(to));
    // A group reads no inbox: a row for it would reach nobody. Its members get a row each
    // (client/notifications.h), and each marks his own read or ignored.
    if (integer(account.first(), QStringLiteral("Parent_id")) <= 0
        || text(account.first(), QStringLiteral("wFeatures")).trimmed() == QLatin1String("1"))
        throw AppError(BiMsg(QStringLiteral("(%1) مجموعة: يصل التنبيه إلى أعضائها"),
                             QStringLiteral("(%1) is a group: a notification goes to its members.")).arg(to));
    const Workflow::Actor actor = actorOf(conn, user);
    WriteTransaction tx(conn);
    const int inbox = conn.GetNextID(QStringLiteral("WorkflowInbox"), QStringLiteral("InboxId"), QString()).toInt();
    if (inbox <= 0)
        throw AppError(conn.ErrorMessage());
    // The zeros for flow, state, document, folder and treatment mean that the notice points at no
    // item. EmailSent starts at 0, and no mail is sent from here.
    run(conn,
        QStringLiteral(
            "INSERT INTO WorkflowInbox (InboxId, Action_Notify_ID, flow_ID, StateID, Doc_Id, Folder_id, "
            "From_User_ID, To_User_ID, IssueDate, IssueTime, Treatment_id, Dept_id, Emp_id, Seen, InboxIgnore, "
            "EmailSent) VALUES (?, ?, 0, 0, 0, 0, ?, ?, ?, ?, 0, ?, ?, 0, 0, 0)"),
        {inbox, notify, user, to, todayInt(), nowHhmm(), actor.deptId, actor.empId});
    tx.commit();
    k.setResult(Value::int32(inbox));
}

} // namespace

// The query text and the reading of its rows both come from the engine, so its actor is built by
// one rule here and there.
Workflow::Actor WorkflowService::actorOf(Tx11AdoConnection &conn, int user)
{
    return Workflow::actorFrom(user, rows(conn, Workflow::actorSql(), {user}));
}

void WorkflowService::sendMails(Tx11AdoConnection &conn, int user, const QList<Workflow::PendingMail> &mails)
{
    for (const Workflow::PendingMail &m : mails)
        MailService::sendInboxMail(conn, user, m.inboxId, m.address, m.subject, m.body);
}

// Answers visibility only; the edit right is a separate test. The viewer is read anew on each
// call, so a caller with many items pays for that read each time.
bool WorkflowService::itemVisible(Tx11AdoConnection &conn, int user, int doc, qint64 treatment)
{
    const DocViewer viewer = docViewerOf(conn, user);
    return doc > 0 ? docVisible(conn, viewer, doc) : treatmentVisible(conn, viewer, treatment);
}

// Goes from the user to his employee record, to the department it manages, to the departments
// below that, and to their users. Each missing link ends the search early with the user alone, so
// he can always act on his own rows.
QList<int> WorkflowService::managedUsers(Tx11AdoConnection &conn, int userId)
{
    QList<int> out {userId};
    const qint64 emp = wholeNumber(
        value(conn, QStringLiteral("SELECT Emp_Id FROM secUsers WHERE User_id = ?"), {userId}));
    if (emp == 0)
        return out;
    const auto e = rows(conn, QStringLiteral("SELECT IsManager, Manage_Dept_ID FROM Employees WHERE Emp_id = ?"),
                        {emp});
    if (e.isEmpty() || integer(e.first(), QStringLiteral("IsManager")) == 0)
        return out;
    const qint64 top = wholeNumber(field(e.first(), QStringLiteral("Manage_Dept_ID")));
    if (top == 0)
        return out;
    // The managed department and every department below it (a loop in the table ends).
    QList<qint64> depts {top};
    QSet<qint64> seen {top};
    // The list grows while it is walked, which is why it is indexed. Starting from {3} with
    // children 5 and 6, it becomes {3, 5, 6} and then 5 and 6 are searched in turn; if 3 were also
    // listed under 6, it would be found in seen and not added again.
    for (int i = 0; i < depts.size(); ++i)
        for (const QVariantMap &d :
             rows(conn, QStringLiteral("SELECT Dept_id FROM department WHERE Parent_id = ?"), {depts.at(i)})) {
            const qint64 child = wholeNumber(field(d, QStringLiteral("Dept_id")));
            if (!seen.contains(child)) {
                seen.insert(child);
                depts.append(child);
            }
        }
    // Users follow in department order, the managed department first, and by id within each. The
    // user himself is already in the list and is skipped when his own department comes up.
    for (qint64 dept : std::as_const(depts))
        for (const QVariantMap &u : rows(conn,
                                         QStringLiteral("SELECT U.User_id FROM secUsers U INNER JOIN Employees E ON "
                                                        "U.Emp_Id = E.Emp_id WHERE E.Dept_ID = ? ORDER BY U.User_id"),
                                         {dept})) {
            const int id = integer(u, QStringLiteral("User_id"));
            if (!out.contains(id))
                out.append(id);
        }
    return out;
}

// One pass with an empty actor. An exception is logged and not passed on to the host, so an answer
// of 0 can mean that nothing was late or that the pass failed; the log tells which.
int WorkflowService::runLateRedirection(Tx11AdoConnection &conn)
{
    try {
        Workflow::Engine engine(conn, Workflow::Actor {});
        QList<Workflow::PendingMail> mails;
        const int n = engine.redirectLate(&mails);
        // Reached only when redirectLate has returned normally; it goes out under user 0 because
        // no session user stands behind the pass.
        sendMails(conn, 0, mails);
        return n;
    } catch (const std::exception &e) {
        AddToLog(QStringLiteral("Late redirection: ") + errorMessage(e));
        return 0;
    }
}

// Binds the method names that callers send to the functions above. The treatment save is
// registered from here too, so one call sets up the whole area.
void WorkflowService::registerWith(ServiceRegistry &registry)
{
    const QString c = QStringLiteral("TdocAdmin");
    registry.registerMethod<TdocAdmin>(c, QStringLiteral("WorkflowChangeState"), changeState);
    registry.registerMethod<TdocAdmin>(c, QStringLiteral("DocAssignmentSave"), saveAssignment);
    registry.registerMethod<TdocAdmin>(c, QStringLiteral("WorkflowInboxMark"), markInbox);
    registry.registerMethod<TdocAdmin>(c, QStringLiteral("WorkflowInboxAdd"), addInbox);
    TreatmentSave::registerWith(registry);
}
