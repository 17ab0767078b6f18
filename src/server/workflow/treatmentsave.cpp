// The treatment editor's save in one transaction (see treatmentsave.h).
#include "server/workflow/treatmentsave.h"

#include "appserver/call.h"
#include "appserver/codings.h"
#include "appserver/serviceregistry.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/refusal.h"
#include "core/rightnames.h"
#include "core/treatmentserial.h"
#include "db/auditlog.h"
#include "db/boundsql.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"
#include "server/frame/tdocadmin.h"
#include "server/metadata/docmetadata.h"
#include "server/numbering/treatmentnumbers.h"
#include "server/security/folderdocsecurity.h"
#include "server/security/sessionsecurity.h"
#include "server/workflow/workflowservice.h"
#include "server/workflow/engine/workflowengine.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace BoundSql;

namespace {

// Picks how readRow converts a column's JSON value: Text is cut to the column's width, Flag
// becomes 0 or 1, Whole and Date must be whole numbers. Date converts exactly like Whole and
// differs only in validate, which checks each Date column for a storable date.
enum class Kind { Text, Whole, Date, Flag };

// One entry per header column the editor may send. The table drives readRow, validate and
// editableColumns, and its names are the only client-chosen column names that reach the INSERT and
// UPDATE texts, so adding an entry makes that column writable.
struct Column
{
    // Spelled as the other functions look it up in the row, whose QVariantMap keys are
    // case-sensitive; a different spelling here would make whole(row, ...) read 0.
    const char *name;
    Kind kind;
    int size; // texts: the column's width
};

// Flow_ID and State_ID are read from the row but written by the workflow engine;
// Current_Assignment_Id only when it names an assignment of this treatment.
const Column kColumns[] = {
    {"treatment_Serial", Kind::Text, 250},     {"Treatment_Name", Kind::Text, 250},
    {"Treatment_Date", Kind::Date, 0},         {"Treatment_Time", Kind::Whole, 0},
    {"Dept_id", Kind::Whole, 0},               {"Treat_type_Id", Kind::Whole, 0},
    {"Treat_Source_type_ID", Kind::Whole, 0},  {"Init_Entity", Kind::Whole, 0},
    {"Receipt_Entity", Kind::Whole, 0},        {"From_Entity", Kind::Whole, 0},
    {"To_Entity", Kind::Whole, 0},             {"priority_level_Id", Kind::Whole, 0},
    {"File_OF_Saved", Kind::Whole, 0},         {"Treat_Direction_ID", Kind::Whole, 0},
    {"NeedFollow", Kind::Flag, 0},             {"FollowPeriod", Kind::Whole, 0},
    {"FollowMustReplyDate", Kind::Date, 0},    {"FollowReplyDate", Kind::Date, 0},
    {"Remarks", Kind::Text, 250},              {"Class_id", Kind::Whole, 0},
    {"Doc_Archived", Kind::Flag, 0},           {"Linked_treatment_id", Kind::Whole, 0},
    {"Linked_treatment_serial", Kind::Text, 450}, {"Linked_treatment_Date", Kind::Date, 0},
    {"Parent_treatment_id", Kind::Whole, 0},   {"Parent_treatment_serial", Kind::Text, 450},
    {"Parent_treatment_Date", Kind::Date, 0},  {"attachment_Desc", Kind::Text, 450},
    {"Flow_ID", Kind::Whole, 0},               {"State_ID", Kind::Whole, 0},
    {"Current_Assignment_Id", Kind::Whole, 0},
};

using Server::noPermissionText;

// The header values by their column's spelling; unknown keys and values of the wrong kind are
// refused, so nothing the client sends names SQL.
QVariantMap readRow(const QString &json)
{
    // The row holds only the columns the client sent, so an edit that leaves a column out keeps
    // its stored value in updateRow.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (!doc.isObject())
        throw AppError(QStringLiteral("The treatment's values are not readable: ") + error.errorString());
    const QJsonObject o = doc.object();
    QVariantMap row;
    for (auto it = o.begin(); it != o.end(); ++it) {
        const Column *col = nullptr;
        // Keys match in any case but are stored under the table's spelling, so "dept_id" lands
        // under "Dept_id", where validate and save look for it.
        for (const Column &c : kColumns)
            if (it.key().compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
                col = &c;
        // One unknown key refuses the whole save instead of being dropped.
        if (!col)
            throw AppError(QStringLiteral("The treatment has no editable column %1.").arg(it.key()));
        const QString name = QLatin1String(col->name);
        const QJsonValue v = it.value();
        switch (col->kind) {
        case Kind::Text:
            // A longer text is shortened without a message: 300 characters for Remarks are stored
            // as the first 250.
            row.insert(name, v.toString().left(col->size));
            break;
        case Kind::Flag:
            // Booleans and numbers both count: true and 5 give 1, while false, 0 and null give 0.
            row.insert(name, (v.isBool() ? v.toBool() : v.toDouble() != 0) ? 1 : 0);
            break;
        case Kind::Whole:
        case Kind::Date: {
            // Null means "no value" and becomes 0. A number passes only if it equals its own
            // floor, so 12 is taken and 12.5 (floor 12) is refused.
            const double d = v.isNull() ? 0 : v.toDouble(qQNaN());
            if (!v.isNull() && (!v.isDouble() || d != std::floor(d)))
                throw AppError(QStringLiteral("The value of %1 is not a whole number.").arg(name));
            row.insert(name, qint64(d));
            break;
        }
        }
    }
    return row;
}

// A column missing from the row reads as 0, so callers can't tell "not sent" from "sent as 0".
qint64 whole(const QVariantMap &row, const char *name)
{
    return row.value(QLatin1String(name)).toLongLong();
}

// Runs before the transaction opens, for new and edited treatments alike, so even an edit must
// send the name and the department.
void validate(const QVariantMap &row)
{
    const QString name = row.value(QStringLiteral("Treatment_Name")).toString().trimmed();
    // A name of only blanks is empty after trimming, and a bare "0" counts as no name too.
    if (name.isEmpty() || name == QLatin1String("0"))
        throw AppError(BiMsg(QStringLiteral("اسم المعاملة غير صحيح"), QStringLiteral("Treatment Name invalid ")));
    // A workflow needs a state to stand in; with no workflow chosen (Flow_ID 0) the state isn't
    // checked.
    if (whole(row, "Flow_ID") > 0 && whole(row, "State_ID") == 0)
        throw AppError(BiMsg(QStringLiteral("حالة المعاملة غير صحيح"), QStringLiteral("Treatment State invalid ")));
    if (whole(row, "Dept_id") == 0)
        throw AppError(BiMsg(QStringLiteral("القسم غير صحيح"), QStringLiteral("Department invalid ")));
    for (const Column &c : kColumns) {
        if (c.kind != Kind::Date)
            continue;
        const qint64 d = whole(row, c.name);
        // 0 is kept as "no date". The upper bound must be tested before the narrowing to int:
        // 4315207397 is 20240101 plus 2^32 and could otherwise pass as that date.
        if (d != 0 && (d > INT_MAX || !isStorableDate(int(d))))
            throw AppError(BiMsg(QStringLiteral("التاريخ %1 غير صحيح (%2)"), QStringLiteral("The date %1 is not valid (%2)"))
                               .arg(d)
                               .arg(QLatin1String(c.name)));
    }
}

// Reads the options composeTreatmentSerial builds a serial from. An option that isn't stored falls
// back to its default: the first part "Treatment_id", the other two "0", the digit counts 0 and
// the separator "/".
TSetupDataRec numberingOptions(Tx11AdoConnection &conn)
{
    auto text = [&conn](const char *name, const QString &dflt) {
        return SettingsStore::ReadOption(conn, QLatin1String(name), dflt).toString();
    };
    auto number = [&conn](const char *name) { return SettingsStore::ReadOption(conn, QLatin1String(name), 0).toInt(); };
    TSetupDataRec o;
    // The option is a text with several spellings of yes: after trimming and lowering, "1", "true"
    // and "-1" switch custom serials on, and anything else leaves them off.
    const QString custom = text("UseCustomSerial", QStringLiteral("0")).trimmed().toLower();
    o.UseCustomSerial = custom == QLatin1String("1") || custom == QLatin1String("true") || custom == QLatin1String("-1");
    o.TreatPart1 = text("TreatPart1", QStringLiteral("Treatment_id"));
    o.TreatPart2 = text("TreatPart2", QStringLiteral("0"));
    o.TreatPart3 = text("TreatPart3", QStringLiteral("0"));
    o.TreatPart1Digits = number("TreatPart1Digits");
    o.TreatPart2Digits = number("TreatPart2Digits");
    o.TreatPart3Digits = number("TreatPart3Digits");
    o.TreatSerialSepartor = text("TreatSerialSepartor", QStringLiteral("/"));
    return o;
}

// What the treatment held before this save. For a new treatment it stays at its defaults, and save
// relies on those zeros when it compares the workflow and the assignment with the row's.
struct Stored
{
    bool exists = false;
    int folder = 0;
    int flow = 0;
    int state = 0;
    int assignment = 0;
    // The value of Treatment_id_, which an edit never changes; it is separate from the key
    // Treatment_id that the statements select by.
    Currency number;
    QString serial;
};

// Called inside the save's transaction before anything is written; it refuses a treatment that is
// gone or locked by someone else.
Stored readStored(Tx11AdoConnection &conn, qint64 id, int user)
{
    Stored s;
    const auto r = rows(conn,
                        QStringLiteral("SELECT Folder_id, Flow_ID, State_ID, Current_Assignment_Id, Locked, User_id, Treatment_id_, "
                                       "treatment_Serial "
                                       "FROM Doc_TreatmentStore WHERE Treatment_id = ?"),
                        {id});
    if (r.isEmpty())
        throw AppError(BiMsg(QStringLiteral("المعاملة (%1) لم تعد موجودة"),
                             QStringLiteral("The treatment (%1) no longer exists; it was removed meanwhile."))
                           .arg(id));
    const QVariantMap &row = r.first();
    // The lock stops other users only: the user named in User_id may save while Locked is 1.
    if (integer(row, QStringLiteral("Locked")) == 1 && integer(row, QStringLiteral("User_id")) != user)
        throw AppError(BiMsg(QStringLiteral("هذه المعاملة مغلقة"), QStringLiteral("Treatment is locked.")));
    s.exists = true;
    s.folder = integer(row, QStringLiteral("Folder_id"));
    s.flow = integer(row, QStringLiteral("Flow_ID"));
    s.state = integer(row, QStringLiteral("State_ID"));
    s.assignment = integer(row, QStringLiteral("Current_Assignment_Id"));
    s.number = Currency::fromWhole(wholeNumber(field(row, QStringLiteral("Treatment_id_"))));
    s.serial = text(row, QStringLiteral("treatment_Serial"));
    return s;
}


// Writes a new treatment from fixed starting values plus the client's columns. The row is taken by
// value because entries are replaced and removed here while save still needs the original.
void insertRow(Tx11AdoConnection &conn, qint64 id, const TreatmentNumbers &n, const QString &serial, int folder,
               const Workflow::Actor &actor, QVariantMap row)
{
    // Replaces any serial the client sent with the one composed from the newly taken number.
    row.insert(QStringLiteral("treatment_Serial"), serial);
    // A time that is missing or 0 is filled with the server's current time.
    if (whole(row, "Treatment_Time") == 0)
        row.insert(QStringLiteral("Treatment_Time"), nowHhmm());
    // These three are in the fixed list below with 0, so leaving them in the row would name a
    // column twice in the INSERT. The treatment starts in workflow 0 and state 0, and changeState
    // then moves it to the chosen state.
    row.remove(QStringLiteral("Flow_ID"));
    row.remove(QStringLiteral("State_ID"));
    row.remove(QStringLiteral("Current_Assignment_Id"));
    const QVariant folderClass =
        value(conn, QStringLiteral("SELECT Class_ID FROM Folders WHERE Folder_id = ?"), {folder});
    // User_id changes hands with locks and saves; the registrar stays (whose late treatment it is
    // while nobody is assigned).
    QStringList names {QStringLiteral("Treatment_id"),    QStringLiteral("Treatment_id_"), QStringLiteral("Folder_id"),
                       QStringLiteral("Emp_id"),          QStringLiteral("User_id"),       QStringLiteral("Owner_USer_ID"),
                       QStringLiteral("Last_Mod_User_id"), QStringLiteral("Parent_Class_ID"),
                       QStringLiteral("Current_Assignment_Id"), QStringLiteral("Locked"), QStringLiteral("Flow_ID"),
                       QStringLiteral("State_ID"),        QStringLiteral("State"),         QStringLiteral("Status_id"),
                       QStringLiteral("Registrar_User_ID")};
    // Matched to names by position: the fifteen values must stay in the order of the fifteen names
    // above. A folder without a class gives 0 for Parent_Class_ID.
    QVariantList values {id, n.number.toWhole(), folder, actor.empId, actor.userId, 0, 0, folderClass.toInt(), 0, 0, 0, 0,
                         QStringLiteral(""), 0, actor.userId};
    // Name and value are appended together, which keeps the two lists aligned for the bound
    // parameters.
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        names << it.key();
        values << it.value();
    }
    QStringList marks;
    for (int i = 0; i < names.size(); ++i)
        marks << QStringLiteral("?");
    run(conn,
        QStringLiteral("INSERT INTO Doc_TreatmentStore (%1) VALUES (%2)").arg(names.join(u','), marks.join(u',')),
        values);
}

void updateRow(Tx11AdoConnection &conn, qint64 id, int user, QVariantMap row)
{
    // The workflow and state change only through the engine, and the assignment only through
    // setAssignment or the engine, so a plain edit must not write them.
    row.remove(QStringLiteral("Flow_ID"));
    row.remove(QStringLiteral("State_ID"));
    row.remove(QStringLiteral("Current_Assignment_Id"));
    // Always present, so the SET list is never empty even if the row holds nothing else to write.
    QStringList sets {QStringLiteral("Last_Mod_User_id = ?")};
    QVariantList values {user};
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        sets << it.key() + QStringLiteral(" = ?");
        values << it.value();
    }
    // The key goes last because its "?" in the WHERE clause follows all those of the SET list.
    values << id;
    run(conn, QStringLiteral("UPDATE Doc_TreatmentStore SET %1 WHERE Treatment_id = ?").arg(sets.join(QStringLiteral(", "))),
        values);
}

// The assignment the editor's "User Assignment" made becomes the current one of the treatment
// and of its documents.
void setAssignment(Tx11AdoConnection &conn, qint64 id, int assignment)
{
    // Doc_ID = 0 restricts this to assignments of the treatment itself; one made for a single
    // document of it is refused.
    if (value(conn,
              QStringLiteral("SELECT COUNT(*) FROM Doc_Assignent WHERE Assignment_Id = ? AND Treatment_id = ? AND Doc_ID = 0"),
              {assignment, id})
            .toInt()
        == 0)
        throw AppError(QStringLiteral("The assignment (%1) is not an assignment of the treatment (%2).").arg(assignment).arg(id));
    run(conn, QStringLiteral("UPDATE Doc_TreatmentStore SET Current_Assignment_Id = ? WHERE Treatment_id = ?"), {assignment, id});
    run(conn, QStringLiteral("UPDATE Doc_Store SET Current_Assignment_Id = ? WHERE Treatment_id = ?"), {assignment, id});
}

// The treatment's change alone: it writes the treatment's history row and entry assignment and
// moves its documents with it (their state columns, and the assignment when one is made). The
// documents then already stand in the destination, so no change of their own follows: no
// history or assignment rows per document, and their own conditions never refuse the
// treatment's change.
QList<Workflow::PendingMail> changeState(Tx11AdoConnection &conn, const Workflow::Actor &actor, qint64 id, int flow,
                                         int state, int expected)
{
    // The engine joins the transaction save has open on this connection, so the state change is
    // kept or dropped together with the header. The mails are handed back for sending after the
    // commit.
    Workflow::Engine engine(conn, actor);
    Workflow::StateChange request;
    request.treatmentId = id;
    request.flowId = flow;
    request.destStateId = state;
    request.notify = true;
    request.expectedStateId = expected;
    return engine.change(request).mails;
}

// Handles both cases: pTreatment_id 0 adds a treatment, a positive one edits it. Arguments are
// decoded and checked first, then all of the treatment's writes happen in one transaction, and the
// log entry, the mails and the remaining out values follow the commit. An exception inside the
// block skips the commit and everything after it.
void save(TdocAdmin &admin, Call &k)
{
    Tx11AdoConnection &conn = admin.conn();
    int user = 0;
    if (!SessionSecurity::of(admin.session()).actingUser(k.int32("pUser_ID"), &user))
        throw AppError(noPermissionText());
    const Currency given = k.currency("pTreatment_id");
    // Currency can carry fractions, but an id must be whole. Negative values are refused here, so
    // below only 0 is left to mean "new".
    if (!given.isWhole() || given.scaled < 0)
        throw AppError(QStringLiteral("Not a treatment id: %1").arg(given.toString()));
    const QVariantMap row = readRow(decodedArg(k, "pRow"));
    validate(row);
    const Workflow::Actor actor = WorkflowService::actorOf(conn, user);
    TFolderDocSecurity security([&conn]() -> Tx11AdoConnection & { return conn; });

    // Declared outside the transaction's block because they are used after the commit.
    QList<Workflow::PendingMail> mails;
    qint64 id = given.toWhole();
    TreatmentNumbers numbers;
    QString serial;
    {
        WriteTransaction tx(conn);
        Stored stored;
        int folder = 0;
        if (id > 0) {
            stored = readStored(conn, id, user);
            folder = stored.folder;
            // Judged in the treatment's folder, as a new one is: asked with the treatment's id
            // the rights find no folder row and judge the user's own masks alone.
            if (!WorkflowService::itemVisible(conn, user, 0, id))
                throw AppError(noPermissionText());
            // The folder comes from the stored row, not from pFolder_id, so the client can't
            // choose which folder's rights decide an edit.
            if (!security.GetEffectivePermissions(user, folder, 0, 0).secTreat.CanEdit)
                Server::refuse(Server::missingRightText(rightName(RightKind::Treatments, DocRight::CanEdit), folder));
            updateRow(conn, id, user, row);
            numbers.number = stored.number;
            // The serial reported back is the one now in the row: the client's if it sent one,
            // otherwise the stored one.
            serial = row.contains(QStringLiteral("treatment_Serial")) ? row.value(QStringLiteral("treatment_Serial")).toString()
                                                                      : stored.serial;
        } else {
            folder = k.int32("pFolder_id");
            // Checked before the rights and before a number is taken, so a missing folder gets its
            // own message.
            if (value(conn, QStringLiteral("SELECT COUNT(*) FROM Folders WHERE Folder_id = ?"), {folder}).toInt() == 0)
                throw AppError(BiMsg(QStringLiteral("المجلد (%1) غير موجود"), QStringLiteral("The folder (%1) does not exist."))
                                   .arg(folder));
            if (!security.GetEffectivePermissions(user, folder, 0, 0).secTreat.CanAdd)
                Server::refuse(Server::missingRightText(rightName(RightKind::Treatments, DocRight::CanAdd), folder));
            // The Code is taken here, the partition locked to the commit: a refused save takes none.
            const Currency dept = Currency::fromWhole(whole(row, "Dept_id"));
            // Gives two values: key becomes Treatment_id, and number is the Treatment_id_ from
            // which the serial is composed.
            numbers = numberNewTreatment(conn, dept, int(whole(row, "Treat_type_Id")));
            id = numbers.key.toWhole();
            serial = composeTreatmentSerial(numberingOptions(conn), numbers.number, dept, int(whole(row, "Treatment_Date")));
            insertRow(conn, id, numbers, serial, folder, actor, row);
        }
        const int assignment = int(whole(row, "Current_Assignment_Id"));
        // An id equal to the stored one needs no write, and 0 never clears the current assignment.
        // This runs before the state change so that an entry assignment made by the engine is the
        // one that remains current.
        if (assignment > 0 && assignment != stored.assignment)
            setAssignment(conn, id, assignment);
        // The state the editor loaded decides whether the user changed it; the engine refuses
        // when another user changed it since.
        const int flow = int(whole(row, "Flow_ID"));
        const int state = int(whole(row, "State_ID"));
        // A new treatment was just inserted with state 0, so 0 is also the state the engine is
        // told to expect.
        const int initial = stored.exists ? k.int32("pInitialStateID") : 0;
        // Suppose the editor loaded state 3 and another user has since moved the treatment to 5.
        // Saving with 3 unchanged asks for no move and leaves it in 5; choosing 4 calls the engine
        // with 3 expected, and it refuses. A new treatment with a workflow and state always gets
        // here, since its stored workflow is 0.
        if (flow > 0 && state > 0 && (flow != stored.flow || state != initial))
            mails = changeState(conn, actor, id, flow, state, initial);
        run(conn, QStringLiteral("UPDATE Doc_Store SET Doc_Archived = ? WHERE Treatment_id = ?"),
            {whole(row, "Doc_Archived") != 0 ? 1 : 0, id});
        // Reports failure by returning false with the text in admin.ErrorText; throwing turns that
        // into a refusal of the whole save, before the commit.
        if (!DocMetadata::of(admin).UpdateFolderTreatmentProp(Currency::fromWhole(id), decodedArg(k, "pRemarks"),
                                                              decodedArg(k, "pKeyWords"), decodedArg(k, "pClassData"),
                                                              int(whole(row, "Class_id")), user))
            throw AppError(admin.ErrorText);
        // Read back from the table because the engine may have made an entry assignment that
        // neither the row nor stored knows about.
        k.setOut("pAssignment_Id",
                 Value::int32(value(conn, QStringLiteral("SELECT Current_Assignment_Id FROM Doc_TreatmentStore WHERE "
                                                         "Treatment_id = ?"),
                                    {id})
                                  .toInt()));
        tx.commit();
    }
    // Tests given rather than id, because id already holds the new key by now and would make every
    // save look like an edit.
    AddSecLogFolderDoc(conn, user, 0, 0, Edit_properties_Doc,
                       (given.scaled == 0 ? QStringLiteral("Add Treatment:") : QStringLiteral("Edit Treatment:"))
                           + QString::number(id));
    // Only after the commit, so nobody is notified of a change that was not kept.
    WorkflowService::sendMails(conn, user, mails);
    k.setOut("pTreatment_id", Value::currency(Currency::fromWhole(id)));
    k.setOut("pTreatment_id_", Value::currency(numbers.number));
    k.setOut("ptreatment_Serial", Value::string(serial));
    k.setResult(Value::boolean(true));
}

} // namespace

// Built once on first use, in the table's order, and returned by reference to a static that lives
// as long as the program. Flow_ID, State_ID and Current_Assignment_Id are included because the
// client may send them, although the plain insert and update strip them.
const QStringList &TreatmentSave::editableColumns()
{
    static const QStringList names = [] {
        QStringList out;
        for (const Column &c : kColumns)
            out << QLatin1String(c.name);
        return out;
    }();
    return names;
}

// Makes save callable as the method TreatmentSave of TdocAdmin; the registry passes it the
// TdocAdmin object, from which it takes the session and the connection.
void TreatmentSave::registerWith(ServiceRegistry &registry)
{
    registry.registerMethod<TdocAdmin>(QStringLiteral("TdocAdmin"), QStringLiteral("TreatmentSave"), save);
}
