// The metadata deletion checks and deletions, value lists and next auto-numbers of custom
// fields, general settings, user-log entries and the completion of assignments.
#include "server/metadata/docmetadata.h"

#include "core/commontypes.h"
#include "core/dates.h"
#include "core/language.h"
#include "core/logfile.h"
#include "core/refusal.h"
#include "core/treatmentrefusal.h"
#include "db/auditlog.h"
#include "db/boundsql.h"
#include "db/enginesql.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"
#include "server/frame/clientquery.h"
#include "server/frame/tdocadmin.h"
#include "server/metadata/metadata_p.h"
#include "server/security/docvisibility.h"
#include "server/security/securityrules.h"
#include "server/security/sessionsecurity.h"
#include "server/store/docstore.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

#include <optional>

using namespace MetaSql;

namespace {

// A count for a deletion check; a count that cannot be read answers "cannot delete".
bool noneCounted(Tx11AdoConnection &conn, const char *method, const QString &sql, const QVariantList &values)
{
    try {
        const QVariant n = value(conn, sql, values);
        if (!n.isValid())
            throw AppError(QStringLiteral("no count"));
        return n.toLongLong() == 0;
    } catch (const std::exception &e) {
        AddToLog(QStringLiteral("%1: %2").arg(QLatin1String(method), errorMessage(e)));
        return false;
    }
}

// The deletions repeat their check inside their transaction: a caller that skipped it, or a
// row that came into use since, never leaves values pointing at nothing.
void refuseUsed(Tx11AdoConnection &conn, const QString &countSql, int id, const QString &message)
{
    if (value(conn, countSql, {id}).toLongLong() > 0)
        throw AppError(message.arg(id));
}

// Setting ids of the storage and backup options (storage path, backup on/off, path, count,
// last date): system-wide setup.

} // namespace

// ---------------------------------------------------------------------------------------------
// Deletion checks

bool DocMetadata::CanDeleteClass(int pClass_ID)
{
    return noneCounted(conn(), "CanDeleteClass", QStringLiteral("SELECT COUNT(*) FROM Doc_Store WHERE Class_id = ?"),
                       {pClass_ID});
}

bool DocMetadata::CanDeleteClassField(int pClass_ID, int pField_Id)
{
    return noneCounted(conn(), "CanDeleteClassField",
                       QStringLiteral("SELECT COUNT(*) FROM Doc_Store INNER JOIN VelmoraInfo ON "
                                      "(Doc_Store.Doc_id = VelmoraInfo.Doc_id) WHERE Doc_Store.Class_id = ? "
                                      "AND VelmoraInfo.Field_id = ?"),
                       {pClass_ID, pField_Id});
}

bool DocMetadata::CanDeleteCustomField(int pField_Id)
{
    return noneCounted(conn(), "CanDeleteCustomField",
                       QStringLiteral("SELECT COUNT(*) FROM ClassFields WHERE Field_id = ?"), {pField_Id});
}

bool DocMetadata::CanDeleteVlaueLists(int pList_id)
{
    return noneCounted(conn(), "CanDeleteVlaueLists", QStringLiteral("SELECT COUNT(*) FROM CustomFields WHERE List_id = ?"),
                       {pList_id});
}

// ---------------------------------------------------------------------------------------------
// Deletions (system-wide setup: CanEditPerm)

bool DocMetadata::DeleteClass(int pClass_ID, int pUser_ID)
{
    actingUser(pUser_ID);
    if (!canEditPerm())
        refuse();
    const bool ok = inTransaction([&] {
        refuseUsed(conn(), QStringLiteral("SELECT COUNT(*) FROM Doc_Store WHERE Class_id = ?"), pClass_ID,
                   QStringLiteral("The class %1 is used by documents and cannot be deleted."));
        run(conn(), QStringLiteral("DELETE FROM ClassFields WHERE Class_id = ?"), {pClass_ID});
        run(conn(), QStringLiteral("DELETE FROM Classes WHERE Class_id = ?"), {pClass_ID});
        audit(Delete_op, 0, QStringLiteral("Delete Class ID :") + QString::number(pClass_ID));
        return true;
    });
    refreshProvider(QStringLiteral("Doc_Classes"));
    refreshProvider(QStringLiteral("Class_Fields"));
    return ok;
}

bool DocMetadata::DeleteCustomField(int pField_Id, int pUser_ID)
{
    actingUser(pUser_ID);
    if (!canEditPerm())
        refuse();
    const bool ok = inTransaction([&] {
        refuseUsed(conn(), QStringLiteral("SELECT COUNT(*) FROM ClassFields WHERE Field_id = ?"), pField_Id,
                   QStringLiteral("The custom field %1 belongs to a class and cannot be deleted."));
        run(conn(), QStringLiteral("DELETE FROM CustomFields WHERE Field_id = ?"), {pField_Id});
        audit(Delete_op, 0, QStringLiteral("Delete properity Id :") + QString::number(pField_Id));
        return true;
    });
    refreshProvider(QStringLiteral("Custom_Fields"));
    return ok;
}

bool DocMetadata::DeleteVlaueLists(int pList_id, int pUser_ID)
{
    actingUser(pUser_ID);
    if (!canEditPerm())
        refuse();
    const bool ok = inTransaction([&] {
        refuseUsed(conn(), QStringLiteral("SELECT COUNT(*) FROM CustomFields WHERE List_id = ?"), pList_id,
                   QStringLiteral("The value list %1 is used by a custom field and cannot be deleted."));
        run(conn(), QStringLiteral("DELETE FROM ValueListsD WHERE List_id = ?"), {pList_id});
        run(conn(), QStringLiteral("DELETE FROM ValueLists WHERE List_id = ?"), {pList_id});
        audit(Delete_op, 0, QStringLiteral("Delete value List Id  :") + QString::number(pList_id));
        return true;
    });
    refreshProvider(QStringLiteral("Value_Lists"));
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Value lists, next auto-numbers, name counts

bool DocMetadata::GetList(int pList_id, QString &List)
{
    List.clear();
    Tx11AdoConnection &c = conn();
    const auto head = rows(c, QStringLiteral("SELECT Table_Name, Tb_Key, Tb_FieldName FROM ValueLists WHERE List_id = ?"),
                           {pList_id});
    const QString table = head.isEmpty() ? QString() : text(head.first(), QStringLiteral("Table_Name")).trimmed();
    QStringList items;
    if (!table.isEmpty() && table != QLatin1String("0")) {
        // A list bound to a table: its names are checked against the archive's schema, and
        // the rows are read as the session's client SQL, so a list cannot reach what the
        // client itself may not read.
        const QString quotedTable = checkedTableName(c, table);
        const QString key = checkedFieldName(c, table, text(head.first(), QStringLiteral("Tb_Key")).trimmed());
        const QString name = checkedFieldName(c, table, text(head.first(), QStringLiteral("Tb_FieldName")).trimmed());
        readClientQuery(c, QStringLiteral("SELECT %1, %2 FROM %3").arg(key, name, quotedTable), *m_admin->policy(),
                        [&items](QSqlQuery &q, const QSqlRecord &) {
                            while (q.next())
                                items << q.value(0).toString() + u'.' + q.value(1).toString();
                        });
    } else {
        for (const QVariantMap &row :
             rows(c, QStringLiteral("SELECT Row_id, Row_data FROM ValueListsD WHERE List_id = ? ORDER BY Row_id"),
                  {pList_id}))
            items << text(row, QStringLiteral("Row_id")) + u'.' + text(row, QStringLiteral("Row_data"));
    }
    List = items.join(u'|');
    return true;
}

QString DocMetadata::GetNextClassField_ID(int pClass_ID, int pField_Id, bool &CanModifyField)
{
    CanModifyField = false;
    // The stored values of that field for the documents of that class.
    const auto r = rows(conn(),
                        QStringLiteral("SELECT Field_data FROM VelmoraInfo WHERE Field_id = ? AND Doc_id IN "
                                       "(SELECT Doc_Store.Doc_id FROM Doc_Store WHERE Doc_Store.Class_id = ?)"),
                        {pField_Id, pClass_ID});
    CanModifyField = r.isEmpty();
    // Auto-numbers are whole numbers stored as text: the largest is found by value, since
    // "9" sorts after "10" as text.
    qint64 largest = 0;
    for (const QVariantMap &row : r) {
        bool ok = false;
        const qint64 n = text(row, QStringLiteral("Field_data")).trimmed().toLongLong(&ok);
        if (ok && n > largest)
            largest = n;
    }
    return QString::number(largest + 1);
}

int DocMetadata::NameExistCount(const QString &TableName, const QString &Cri)
{
    // The client's own table and criteria: counted as its SQL, under its policy.
    QString sql = QStringLiteral("Select Count (*) As The_Total_Count From %1").arg(TableName);
    if (!Cri.trimmed().isEmpty())
        sql += QStringLiteral(" Where (%1)").arg(Cri);
    QString error;
    auto q = openClientQuery(conn(), sql, *m_admin->policy(), &error);
    if (!q) {
        AddToLog(QStringLiteral("NameExistCount: ") + error);
        return 0;
    }
    return q->next() ? q->value(0).toInt() : 0;
}

// ---------------------------------------------------------------------------------------------
// General settings, user-log entry, assignment completion

QString DocMetadata::ReadGeneralSetting(int Set_Id, const QString &Set_DefaultValue)
{
    return conn().ReadSetting(Set_Id, Set_DefaultValue).toString();
}

void DocMetadata::SaveGeneralSetting(int Set_Id, const QString &Set_Name, const QString &Set_DefaultValue)
{
    // The settings the server reads steer it: the paths, backups, mail and check-in phrase need
    // CanEditPerm, the other options the "Setup options" screen's Edit right (SettingsGuard).
    // Judged by the name given and by the stored row the id names, read as the server reads it
    // (the row keeps its stored name; the given one fills an empty name). A name the engines
    // would read otherwise than it says is refused.
    if (const QString odd = SettingsStore::nameRefusal(Set_Name); !odd.isEmpty()) {
        AddToLog(QStringLiteral("SaveGeneralSetting %1: %2").arg(Set_Id).arg(odd));
        Server::refuse(odd);
    }
    WriteTransaction tx(conn(), WriteTransaction::Throw, WriteTransaction::JoinOrBegin, "general setting");
    const auto stored = BoundSql::selectOne(
        conn(),
        QStringLiteral("Select Case When %1 Then 1 Else 0 End As steering, Case When %3 Then 1 Else 0 End As permission, "
                       "%2 As name From [Settings] Where [Setting_id] = ? And [Dept_ID] = 0 And [User_ID] = 0")
            .arg(SettingsStore::steeringConditionSql(), SettingsStore::nameKeySql(), SettingsStore::permissionConditionSql()),
        {Set_Id});
    const auto flag = [&stored](const char *column) {
        return stored && !stored->isEmpty() && BoundSql::wholeNumber(stored->value(QLatin1String(column))) != 0;
    };
    const QString storedName = stored && !stored->isEmpty() ? stored->value(QStringLiteral("name")).toString() : QString();
    const bool steering = SettingsStore::isSteeringName(Set_Name) || flag("steering");
    const bool permission = SettingsStore::isPermissionName(Set_Name) || flag("permission");
    if (steering || permission) {
        const QString missing =
            SettingsGuard::refusal(steering, permission, SessionSecurity::of(m_admin->session()).settingRights(conn()));
        if (!missing.isEmpty()) {
            AddToLog(QStringLiteral("SaveGeneralSetting %1: %2").arg(Set_Id).arg(missing));
            Server::refuse(missing);
        }
        // The SMTP password is write-only: it goes to the credential store, and an empty
        // text (the dialog's "unchanged") keeps the stored one.
        if (ClientSqlRules::isMailPassword(Set_Name)) {
            // The method answers nothing: an empty ErrorMessage afterwards means stored.
            errorText().clear();
            tx.rollback();
            SetMailPassword(Set_DefaultValue);
            return;
        }
    }
    const QString name = storedName.isEmpty() ? SettingsStore::nameKey(Set_Name) : storedName;
    const bool storage = name == QLatin1String("STORAGE_PATH") || Set_Id == setStorage;
    if (storage || name == QLatin1String("BACKUPPATH") || Set_Id == setBackUpPathset) {
        QString problem;
        const QString path = Set_DefaultValue.trimmed();
        if (!QDir::isAbsolutePath(path))
            problem = QStringLiteral("The path \"%1\" is not an absolute path.").arg(path);
        else if (storage && !QFileInfo(path).isDir())
            problem = QStringLiteral("The storage folder \"%1\" does not exist.").arg(path);
        if (!problem.isEmpty()) {
            AddToLog(QStringLiteral("SaveGeneralSetting %1: %2").arg(Set_Id).arg(problem));
            Server::refuse(problem);
        }
    }
    conn().SaveSetting(Set_Id, Set_Name.toUpper(), Set_DefaultValue);
    tx.commit();
}

bool DocMetadata::SetMailPassword(const QString &pPassword)
{
    if (!canEditPerm())
        refuse();
    if (pPassword.isEmpty())
        return true;
    QString error;
    if (!SettingsStore::writeMailPassword(conn(), pPassword, &error))
        throw AppError(BiMsg(QStringLiteral("لم تحفظ كلمة مرور البريد: تعذر على الخادم ختمها بمفتاح البريد (انظر سجل الخادم)."),
                             QStringLiteral("The mail password was not stored: the server could not seal it with its mail key "
                                            "(see the server's log).")));
    AddSecLog(conn(), actingUser(0), 0, QStringLiteral("Mail sender password changed"));
    return true;
}

void DocMetadata::UpdateLogUser(int pUser_ID, int op_Security, int op_Table, const QString &pRemarks, qint16 PTable_ID,
                                double PAutoNo)
{
    const int user = actingUser(pUser_ID);
    AddSecLogTable(conn(), user, op_Security, op_Table, pRemarks, PTable_ID, PAutoNo);
}

int assignmentDayCount(int date1, int date2)
{
    if (!IsDate(date1) || !IsDate(date2))
        return 0;
    int years = 0, months = 0, days = 0;
    DateDiff(date1, date2, years, months, days);
    return days + 12 * months + 365 * years;
}

bool DocMetadata::MarkAssignedTaskComplted(int pDoc_id, int PuserID)
{
    const int user = actingUser(PuserID);
    Tx11AdoConnection &c = conn();
    const int assignment =
        value(c, QStringLiteral("SELECT Current_Assignment_Id FROM Doc_Store WHERE Doc_id = ?"), {pDoc_id}).toInt();
    if (assignment == 0)
        return false;
    // Only an assignee (himself or through his group) or a holder of the folder's assign
    // right completes the assignment.
    const bool named =
        value(c, QStringLiteral("SELECT COUNT(*) FROM Doc_Assignent VA WHERE VA.Assignment_Id = ? AND ")
                     + assigneesNameSql(docViewerOf(c, user), QStringLiteral("VA.Assigned_to_IDS")),
              {assignment})
            .toInt()
        > 0;
    if (!named) {
        const int folder = value(c, QStringLiteral("SELECT Folder_id FROM Doc_Store WHERE Doc_id = ?"), {pDoc_id}).toInt();
        if (!(folderMask(user, folder, pDoc_id) & FolderRight::CanAssign)) {
            AddToLog(QStringLiteral("MarkAssignedTaskComplted: ") + noPermissionText());
            refuseAssign(folder);
        }
    }
    const int assigned =
        value(c, QStringLiteral("SELECT Assign_Date FROM Doc_Assignent WHERE Assignment_Id = ?"), {assignment}).toInt();
    const int date = todayInt();
    const int time = nowHhmm();
    run(c,
        QStringLiteral("UPDATE Doc_Assignent SET Completed = 1, Actual_Days = ?, Complete_Date = ?, "
                       "Complete_Time = ?, Completed_User_ID = ? WHERE Assignment_Id = ? "
                       "AND Completed = 0"),
        {assignmentDayCount(assigned, date), date, time, user, assignment});
    return true;
}

bool DocMetadata::DocSetAssignment(int pDoc_id, int pAssignment_Id, int pUser_ID)
{
    const int user = actingUser(pUser_ID);
    Tx11AdoConnection &c = conn();
    const auto doc = rows(c, QStringLiteral("SELECT Folder_id FROM Doc_Store WHERE Doc_id = ?"), {pDoc_id});
    const int folder = doc.isEmpty() ? 0 : integer(doc.first(), QStringLiteral("Folder_id"));
    if (!(folderMask(user, folder, pDoc_id) & FolderRight::CanAssign)) {
        if (doc.isEmpty())
            refuse();
        refuseAssign(folder);
    }
    if (doc.isEmpty())
        throw AppError(QStringLiteral("The required document (%1) not found in database!.").arg(pDoc_id));
    // The assignment must be one made for this document.
    if (pAssignment_Id != 0
        && value(c, QStringLiteral("SELECT COUNT(*) FROM Doc_Assignent WHERE Assignment_Id = ? AND Doc_ID = ?"),
                 {pAssignment_Id, pDoc_id})
                   .toInt()
               == 0)
        throw AppError(QStringLiteral("The assignment (%1) is not an assignment of document %2.").arg(pAssignment_Id).arg(pDoc_id));
    run(c, QStringLiteral("UPDATE Doc_Store SET Current_Assignment_Id = ? WHERE Doc_id = ?"), {pAssignment_Id, pDoc_id});
    refreshProvider(QStringLiteral("Doc_Store"));
    return true;
}

bool DocMetadata::DocAttachToTreatment(int pDoc_id, Currency pTreatment_id, int pUser_ID)
{
    const int user = actingUser(pUser_ID);
    Tx11AdoConnection &c = conn();
    const QVariant treatment = idValue(pTreatment_id);
    // One transaction, the treatment's row locked first (as its move and delete take it): a
    // delete or move of the treatment either waits for the attach, and then takes the document
    // along, or has committed and the attach finds it gone or elsewhere.
    const bool attached = inTransaction([&] {
        std::optional<QVariantMap> t;
        if (pTreatment_id.scaled != 0) {
            const auto r = rows(c,
                                QStringLiteral("SELECT Folder_id, Class_id, Parent_Class_ID, Current_Assignment_Id, Flow_ID, "
                                               "State_ID, State FROM Doc_TreatmentStore WHERE Treatment_id = ?")
                                    + EngineSql::forUpdate(c.engine()),
                                {treatment});
            if (r.isEmpty())
                Server::refuseTreatmentGone();
            t = r.first();
        }
        const int folder = value(c, QStringLiteral("SELECT Folder_id FROM Doc_Store WHERE Doc_id = ?"), {pDoc_id}).toInt();
        // The document takes the treatment's assignment, which decides who sees it: only a
        // document the user sees himself is his to attach.
        const DocViewer viewer = docViewerOf(c, user);
        if (!canEdit(user, folder, pDoc_id, 0) || (folder != 0 && !docVisible(c, viewer, pDoc_id)))
            refuse();
        int affected = 0;
        if (!t) {
            affected = run(c, QStringLiteral("UPDATE Doc_Store SET Treatment_id = 0 WHERE Doc_id = ?"), {pDoc_id});
        } else {
            // The document takes the treatment's class, current assignment and workflow state,
            // read here, not sent.
            const QVariantMap &r = *t;
            // The treatment's rights are those of its folder, where its documents live: a
            // document of another folder would hold its moves, locks and deletions to that
            // folder's rights.
            const int treatmentFolder = integer(r, QStringLiteral("Folder_id"));
            if (!m_security.GetEffectivePermissions(user, treatmentFolder, 0, 0).secTreat.CanEdit
                || !treatmentVisible(c, viewer, pTreatment_id.toWhole()))
                refuse();
            if (treatmentFolder != folder)
                throw AppError(BiMsg(QStringLiteral("لا يلحق بالمعاملة إلا مستند من مجلدها"),
                                     QStringLiteral("Only a document of the treatment's own folder can be attached to it.")));
            affected = run(c,
                           QStringLiteral("UPDATE Doc_Store SET Treatment_id = ?, Class_id = ?, Parent_Class_ID = ?, "
                                          "Current_Assignment_Id = ?, Flow_ID = ?, State_ID = ?, State = ? WHERE Doc_id = ?"),
                           {treatment, integer(r, QStringLiteral("Class_id")), integer(r, QStringLiteral("Parent_Class_ID")),
                            integer(r, QStringLiteral("Current_Assignment_Id")), integer(r, QStringLiteral("Flow_ID")),
                            integer(r, QStringLiteral("State_ID")), text(r, QStringLiteral("State")), pDoc_id});
        }
        if (affected != 1)
            throw AppError(QStringLiteral("The required document (%1) not found in database!.").arg(pDoc_id));
        return true;
    });
    if (attached)
        refreshProvider(QStringLiteral("Doc_Store"));
    return attached;
}
