// Treatment numbers and serials, managed users and departments, assignment criteria, user
// addresses and inbox notifications (see notifications.h).
#include "client/notifications.h"
#include "client/workflowclient.h"

#include <algorithm>

#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/email.h"
#include "core/assignees.h"
#include "core/dates.h"
#include "core/language.h"
#include "core/errors.h"
#include "core/logfile.h"
#include "data/dataset.h"
#include "data/field.h"

#include <QDate>
#include <QSet>
#include <QTime>

namespace {

// TdocAdmin's treatment-number method; a proxy of its own keeps the shared proxy class untouched.
class TSerialClient : public TDSAdminClient
{
public:
    // Shares the caller's connection and only names the server class its calls go to.
    explicit TSerialClient(TSQLConnection *c) : TDSAdminClient(c, QStringLiteral("TdocAdmin")) {}

    // The new number comes back as an out parameter and the success flag as the method's result.
    // number is overwritten in both cases, so callers should look at the result first.
    bool GenerateTreatmentSerial(Currency dept, int type, Currency &number)
    {
        const TDBXResult r = execute(QStringLiteral("GenerateTreatmentSerial"),
                                     {{"pDept_ID", dept}, {"pTreat_type_Id", type}});
        number = r.out(QStringLiteral("pTreatment_id_")).toCurrency();
        return r.result.toBool();
    }
};

// The decimal ids of a "," list; anything else is dropped, so the list can go into SQL text.
QStringList idItems(const QString &list)
{
    // Each item is parsed and written out again from the integer, so no text from the list gets
    // through unchanged. For "12, abc,0,007" the result is 12 and 7; negative ids are kept.
    QStringList out;
    for (const QString &item : list.split(u',', Qt::SkipEmptyParts)) {
        const QString t = item.trimmed();
        bool ok = false;
        const qint64 v = t.toLongLong(&ok);
        if (ok && v != 0)
            out << QString::number(v);
    }
    return out;
}

// Only "1", "-1" and "true" count as set. This is stricter than flagTextIsSet, where any text
// other than empty, "0" or "false" does.
bool flagText(const QString &t)
{
    const QString s = t.trimmed();
    return s == QLatin1String("1") || s == QLatin1String("-1") || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString currencyText(const Field *f) { return f ? f->asCurrency().toString() : QString(); }

// Adds the department, then each child with its whole subtree. If 5 has children 7 and 9, and 7
// has child 8, out becomes 5, 7, 8, 9. The id goes into the SQL as it is, so it has to be numeric
// text.
void collectDeptTree(const QString &deptId, QStringList &out, QSet<QString> &seen)
{
    if (seen.contains(deptId)) // a parent loop in the table must not recurse for ever
        return;
    seen.insert(deptId);
    out << deptId;
    DataSet db;
    SetTable(db, QStringLiteral("db") + deptId, QStringLiteral("Select * from department  where Parent_id=") + deptId,
             QString(), true);
    if (!db.active())
        return;
    // The children are gathered and the dataset closed before going deeper, so no parent's query
    // stays open while its subtree is read.
    QStringList children;
    for (db.first(); !db.eof(); db.next())
        children << currencyText(db.fieldByName(u"Dept_ID"));
    db.close();
    for (const QString &child : std::as_const(children))
        collectDeptTree(child, out, seen);
}

} // namespace

// Doesn't pass on server errors: without a docAdmin, or after a failure, the result has ok false.
// The serial text is composed only for a number the server has granted.
TreatmentSerial newTreatmentSerial(Currency pDept_ID, int pTreat_type_Id, int pDate)
{
    TreatmentSerial s;
    if (!docAdmin)
        return s;
    try {
        TSerialClient client(docAdmin->Connection());
        s.ok = client.GenerateTreatmentSerial(pDept_ID, pTreat_type_Id, s.number);
    } catch (const std::exception &e) {
        AddToLog(QStringLiteral("GenerateTreatmentSerial: ") + errorMessage(e));
        s.ok = false;
    }
    if (s.ok)
        s.serial = composeTreatmentSerial(SetupData(), s.number, pDept_ID, pDate);
    return s;
}

// Both fields keep their old values when no number is granted. Either may be null if the caller
// has no such column.
bool GenerateTreatmentSerial(Field *Treatment_id_, Field *Trtreatment_Serial, Currency pDept_ID, int pTreat_type_Id,
                             int pDate)
{
    const TreatmentSerial s = newTreatmentSerial(pDept_ID, pTreat_type_Id, pDate);
    if (!s.ok)
        return false;
    if (Treatment_id_)
        Treatment_id_->setAsCurrency(s.number);
    if (Trtreatment_Serial)
        Trtreatment_Serial->setValue(s.serial);
    return true;
}

// The department itself comes first in the list. An error part-way ends the walk and returns what
// was collected up to then.
QString GetDeptTreeUnderMyManage(Currency Dept_ID)
{
    QStringList out;
    QSet<QString> seen;
    try {
        collectDeptTree(Dept_ID.toString(), out, seen);
    } catch (...) {
    }
    return out.join(u',');
}

// Goes from the user to his employee record, to the department he manages, and to the users
// employed anywhere in that department's tree. Each step that finds nothing falls back to the
// user's own id, so the list is never empty.
QString GeUsersUnderMyManage(int UserID)
{
    QString result = QString::number(UserID);
    try {
        bool ok = false;
        // Read as a double and cut to an integer, so that a text with decimals such as "12.0000"
        // still gives 12.
        const qint64 emp = DLookup_S(QStringLiteral("secUsers"), QStringLiteral("Emp_ID"),
                                     QStringLiteral("User_ID=%1").arg(UserID)).toString().toDouble(&ok);
        if (!ok || emp == 0)
            return result;
        const QString empCri = QStringLiteral("Emp_ID=%1").arg(emp);
        if (!flagText(DLookup_S(QStringLiteral("Employees"), QStringLiteral("IsManager"), empCri).toString()))
            return result;
        // The department he manages, which is a separate column from Dept_ID, the one he works in.
        const double dept = DLookup_S(QStringLiteral("Employees"), QStringLiteral("Manage_Dept_ID"), empCri).toString().toDouble(&ok);
        if (!ok || dept == 0)
            return result;
        const QString tree = GetDeptTreeUnderMyManage(Currency::fromDouble(dept));
        DataSet db;
        SetTable(db, QStringLiteral("Providerx1db"),
                 QStringLiteral("select secUsers.* from secUsers where secUsers.Emp_ID in (  select   Employees.Emp_ID From    "
                                "Employees  where Employees.Dept_ID in (") + tree + QStringLiteral("))"),
                 QString(), true);
        if (db.active() && !db.isEmpty()) {
            QStringList ids;
            for (db.first(); !db.eof(); db.next())
                ids << db.fieldByName(u"User_id")->asString();
            // Replaces the starting value rather than adding to it: the manager's own id is in the
            // list only if his employee record belongs to the tree.
            result = ids.join(u',');
        }
    } catch (...) {
    }
    return result;
}

// Names come out in the order of the ids given, not in the query's order, and ids without a user
// are left out.
QString GetAssigned_to_UserNames(const QString &Action_AssignToUserIDs)
{
    QStringList names;
    try {
        const QStringList ids = idItems(Action_AssignToUserIDs);
        DataSet db;
        // With no valid id the list becomes "in (0)", since an empty pair of brackets is not valid
        // SQL.
        SetTable(db, QStringLiteral("GetAssigned_to_UserNames"),
                 QStringLiteral("Select User_id,User_name from secUsers where User_Id in (")
                     + (ids.isEmpty() ? QStringLiteral("0") : ids.join(u',')) + u')',
                 QString(), true);
        if (!db.active())
            return QString();
        for (const QString &id : ids)
            if (db.locate(QStringLiteral("User_id"), id.toInt()))
                names << db.fieldByName(u"User_name")->asString();
    } catch (...) {
    }
    return names.join(u',');
}

// Returns a condition for the caller's Where clause. TableName has to be the name or alias by
// which that query knows the treatments table.
QString GetTreatmentAssignedToUsersList(const QString &TableName, const QString &UsersUnderMycntr)
{
    // The treatment's current assignment, a treatment's own, names the user, his group or one of
    // the users he manages: found through the assignees' rows (core/assignees.h).
    QList<qint64> ids{secUser.User_id, secUser.Parent_ID};
    for (const QString &id : idItems(UsersUnderMycntr))
        ids << id.toLongLong();
    return QStringLiteral("  ") + assignmentNamesAnyOf(TableName + QStringLiteral(".Current_Assignment_Id"), ids,
                                                       QStringLiteral("DAA.Treatment_id > 0 AND DAA.Doc_ID = 0"));
}

// The condition refers to Doc_Assignent, so the caller's query must join that table, and with an
// outer join: an inner one would never give the null tested here.
QString GetTreatmentUnassignedOfUsersList(const QString &TableName, const QString &UsersUnderMycntr)
{
    // The current user is always in the list, so the brackets are never empty; ids already present
    // are not repeated.
    QStringList ids {QString::number(secUser.User_id)};
    for (const QString &id : idItems(UsersUnderMycntr))
        if (!ids.contains(id))
            ids << id;
    // The registrar, never User_id: that names whoever locked or last saved the treatment.
    return QStringLiteral(" ((Doc_Assignent.Assignment_Id is null) and (%1.Registrar_User_ID in (%2)))")
        .arg(TableName, ids.join(u','));
}

// Tries the user's own address, then that of the employee linked to him. "0" means no address in
// both tables.
QString GetUserEmail(int User_id)
{
    try {
        const QString cri = QStringLiteral("User_id=%1").arg(User_id);
        QString email = DLookup_S(QStringLiteral("secUsers"), QStringLiteral("Email"), cri).toString().trimmed();
        if (!email.isEmpty() && email != QLatin1String("0"))
            return email;
        bool ok = false;
        const double emp = DLookup_S(QStringLiteral("secUsers"), QStringLiteral("Emp_ID"), cri).toString().toDouble(&ok);
        if (!ok || emp == 0)
            return QString();
        // The employee id was read as a double; going through Currency turns it back into plain
        // decimal text for the criteria.
        email = DLookup_S(QStringLiteral("Employees"), QStringLiteral("Email"),
                          QStringLiteral("Emp_ID=%1").arg(Currency::fromDouble(emp).toString())).toString().trimmed();
        return email == QLatin1String("0") ? QString() : email;
    } catch (...) {
        // A failed lookup gives the same answer as a missing address, so callers need only test
        // for empty.
        return QString();
    }
}

// Looks up the address itself, so callers pass just the user id. On a missing address Result gets
// a message in the user's language and nothing is sent.
bool sendInboxNotificationMail(int InboxId, int To_User_ID, const QString &subject, const QString &body,
                               QString &Result)
{
    const QString email = GetUserEmail(To_User_ID);
    if (email.isEmpty()) {
        Result = BiMsg(QStringLiteral("لا يوجد عنوان بريد للمستخدم."), QStringLiteral("The user has no e-mail address."));
        return false;
    }
    return SendEmail(email, QString(), QString(), subject, body, QStringList(), Result, InboxId);
}

namespace {

// Returns the new row's id, or 0 after logging an error, so a loop over several users carries on
// with the next one.
int writeInboxRow(int User_id, int Notification_ID)
{
    // Inbox rows are written by the server, from the session user, on its clock.
    try {
        // The server call takes the notification first and the user second, the reverse of this
        // function's own parameters.
        return WorkflowCalls::AddInbox(Notification_ID, User_id);
    } catch (const std::exception &e) {
        AddToLog(QStringLiteral("Inbox row for user %1: ").arg(User_id) + errorMessage(e));
        return 0;
    }
}

// Takes pairs of inbox row id and user id. Does nothing when the setup switches mailing off or no
// row was written.
void mailInboxRows(const QList<QPair<int, int>> &rows, int Notification_ID)
{
    if (!SetupData().AllowMailSender || rows.isEmpty())
        return;
    const QString cri = QStringLiteral("(Notify_ID=%1)").arg(Notification_ID);
    // Subject and body belong to the notification, not to the user, so they are read once for all
    // the rows.
    const QString subject = DLookup_S(QStringLiteral("Notification"), QStringLiteral("Notify_Subject"), cri).toString();
    const QString body = DLookup_S(QStringLiteral("Notification"), QStringLiteral("Notify_Message"), cri).toString();
    for (const auto &[inboxId, user] : rows) {
        QString result;
        // A failure is kept in the row by the server; the next users are mailed all the same.
        if (!sendInboxNotificationMail(inboxId, user, subject, body, result))
            AddToLog(QStringLiteral("Inbox %1: %2").arg(inboxId).arg(result));
    }
}

} // namespace

// Returns the id of the inbox row, or 0 when there is no user or the row was not written. A mail
// that fails doesn't change the result, as the notification itself is in place.
int AddInboxNotification(int User_id, int Notification_ID, bool sendMail)
{
    if (User_id == 0)
        return 0;
    const int inboxId = writeInboxRow(User_id, Notification_ID);
    if (inboxId > 0 && sendMail)
        mailInboxRows({{inboxId, User_id}}, Notification_ID);
    return inboxId;
}

// Turns a list of users and groups into single users, each once. Listing user 4 and group 10,
// whose members are 4, 11 and 12, gives 4, 11, 12.
QList<int> InboxRecipients(const QList<int> &listed)
{
    QList<int> out;
    // Leaves early because the query below would otherwise contain an empty "in ()".
    if (listed.isEmpty())
        return out;
    QStringList in;
    for (int id : listed)
        in << QString::number(id);
    const QString ids = in.join(u',');
    DataSet db;
    // One query brings both the listed accounts and the direct members of listed groups; the
    // single arg call fills both %1 places.
    SetTable(db, QStringLiteral("InboxRecipients"),
             QStringLiteral("Select User_id, Parent_id, wFeatures from secUsers where (User_id in (%1)) or (Parent_id in (%1)) "
                            "order by User_id")
                 .arg(ids),
             QString(), true);
    struct Account
    {
        int id, parent;
        bool group;
    };
    QList<Account> accounts;
    for (db.first(); !db.eof(); db.next()) {
        const int parent = db.fieldByName(u"Parent_id")->asInteger();
        // An account is a group if it has no parent or if its wFeatures is "1".
        accounts.append({db.fieldByName(u"User_id")->asInteger(), parent,
                         parent <= 0 || db.fieldByName(u"wFeatures")->asString().trimmed() == QLatin1String("1")});
    }
    db.close();
    // Keeps the first place of an id, so a user listed directly and also through his group is
    // notified once.
    const auto add = [&out](int id) {
        if (!out.contains(id))
            out.append(id);
    };
    for (int id : listed) {
        const auto it = std::find_if(accounts.cbegin(), accounts.cend(), [id](const Account &a) { return a.id == id; });
        if (it == accounts.cend())
            continue; // an account deleted since the template named it
        if (!it->group) {
            add(id);
            continue;
        }
        // Goes down one level only: a group inside the group is skipped, not expanded. A group
        // without users adds nobody.
        for (const Account &a : std::as_const(accounts))
            if (a.parent == id && a.id != id && !a.group)
                add(a.id);
    }
    return out;
}

// An empty list or "0" means nobody is to be notified and counts as success. True is also returned
// when single rows or mails failed; those are only logged.
bool AddSpecificInboxNotifications(int Notification_ID)
{
    const QString ids = DLookup_S(QStringLiteral("Notification"), QStringLiteral("Notify_UserIds"),
                                  QStringLiteral("(Notify_ID=%1)").arg(Notification_ID))
                            .toString()
                            .trimmed();
    if (ids.isEmpty() || ids == QLatin1String("0"))
        return true;
    // Items that are not numbers turn into 0 and are dropped with it.
    QList<int> listed;
    for (const QString &item : ids.split(u',', Qt::SkipEmptyParts))
        if (const int id = item.trimmed().toInt())
            listed.append(id);
    // Every row first: a mail that fails (or hangs) afterwards can lose no notification.
    QList<QPair<int, int>> written;
    // Only rows that were really written go on to the mailing step, each paired with its user.
    for (const int user : InboxRecipients(listed))
        if (const int inboxId = writeInboxRow(user, Notification_ID))
            written.append({inboxId, user});
    mailInboxRows(written, Notification_ID);
    return true;
}
