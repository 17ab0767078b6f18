// The properties dialogs' reading and saving of folders, documents and treatments: remark,
// class, keywords and custom-field values, and a folder's class given to its documents with
// the folder's inheritable values.
#include "server/metadata/docmetadata.h"

#include "core/commontypes.h"
#include "core/language.h"
#include "core/logfile.h"
#include "core/refusal.h"
#include "core/treatmentrefusal.h"
#include "db/tx11adoconnection.h"
#include "server/frame/tdocadmin.h"
#include "server/metadata/metadata_p.h"

using namespace MetaSql;

// Returns an empty string for an id below 1, for a class that is not found and for one whose name
// is null. Callers can therefore pass the 0 that toInt gives for a missing class without checking
// it first, and no query is made for it.
QString DocMetadata::className(int classId)
{
    if (classId < 1)
        return QString();
    const QVariant v = value(conn(), QStringLiteral("SELECT Class_name FROM Classes WHERE Class_id = ?"), {classId});
    return v.isNull() ? QString() : v.toString();
}

namespace {

// The values of a folder (its own row, no treatment).
const QVariant kZero = QVariant(0);

// Rows locked or checked out by another user than the acting one. The savers write User_id,
// which names the holder of a lock or check-out: saving over another user's hold would hand it
// to the editor, and the holder could no longer check in. A treatment is never checked out: its
// Status_id holds its workflow state, so only its lock holds it.
const QString kHeldDoc = QStringLiteral("(Locked = 1 OR Status_id = 1) AND User_id <> 0 AND User_id <> ?");
// Both conditions are appended after an AND and end in one placeholder for the acting user, so
// that user must be the last bound value. A row with Locked = 1 and User_id = 7 counts as held for
// user 9 but not for user 7; with User_id = 0 it is held against nobody.
const QString kHeldLock = QStringLiteral("Locked = 1 AND User_id <> 0 AND User_id <> ?");

// Used by the document saver and by the treatment saver for its documents, so both refuse with the
// same text.
QString heldByOtherText()
{
    return BiMsg(QStringLiteral("المستند مقفل أو مُخرج من قبل مستخدم آخر"),
                 QStringLiteral("The document is locked or checked out by another user."));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Readers

bool DocMetadata::GetFolderDocProp(int pFolder_id, int pDoc_id, int pUser_ID, TFolderDocProps &out)
{
    // Clears whatever the caller's record held, so members that a branch below does not set keep
    // their initial values.
    out = TFolderDocProps{};
    actingUser(pUser_ID);
    Tx11AdoConnection &c = conn();
    // Document 0 stands for the folder itself. Its class goes into the Folder_ members, but its
    // field values go into ClassData; FolderClassData is filled only when a document is read.
    if (pDoc_id == 0) {
        out.DocFolder_ID = pFolder_id;
        out.Folder_Class_Id =
            value(c, QStringLiteral("SELECT Class_ID FROM Folders WHERE Folder_id = ?"), {pFolder_id}).toInt();
        out.FolderClass_Name = className(out.Folder_Class_Id);
        out.ClassData = classFieldsData(0, pFolder_id, kZero, kZero, kZero);
        return true;
    }
    // Must stay ahead of the queries, so that nothing of the document reaches the output before
    // this check has passed.
    requireReadable(pDoc_id);
    // The LEFT JOIN keeps a document whose class is unset or no longer exists. An inner join would
    // drop its row, and it would be treated below as not found.
    const auto r = rows(c,
                        QStringLiteral("SELECT Doc_Store.Folder_id, Doc_Store.Remarks, Doc_Store.Class_id, "
                                       "Doc_Store.Parent_Class_ID, Classes.Class_name FROM Doc_Store LEFT JOIN Classes "
                                       "ON (Doc_Store.Class_id = Classes.Class_id) WHERE Doc_Store.Doc_id = ?"),
                        {pDoc_id});
    // An unknown document is not an error: the caller gets its own folder id back, the rest empty,
    // and true.
    if (r.isEmpty()) {
        out.DocFolder_ID = pFolder_id;
        return true;
    }
    const QVariantMap &row = r.first();
    out.DocFolder_ID = integer(row, QStringLiteral("Folder_id"));
    out.Doc_Remark = text(row, QStringLiteral("Remarks"));
    out.Doc_Class_Id = integer(row, QStringLiteral("Class_id"));
    out.ClassName = text(row, QStringLiteral("Class_name"));
    // The folder's class is taken from the copy in the document's row, which the folder branch of
    // UpdateFolderDocProp writes, and not from Folders.
    out.Folder_Class_Id = integer(row, QStringLiteral("Parent_Class_ID"));
    out.FolderClass_Name = className(out.Folder_Class_Id);
    out.KeyWords = keywordsOf(QStringLiteral("Doc_id"), pDoc_id);
    // The document's values are those stored with the folder and treatment it was saved under.
    const QVariant treatment =
        value(c, QStringLiteral("SELECT Treatment_id FROM Doc_Store WHERE Doc_id = ? AND Folder_id = ?"), {pDoc_id, pFolder_id});
    // Uses the folder passed in, whereas the folder's values below use the one stored in the
    // document's row. If the document is not in pFolder_id, the treatment lookup finds no row and
    // treatment 0 is used.
    out.ClassData = classFieldsData(pDoc_id, pFolder_id, treatment.isValid() ? treatment : kZero, kZero, kZero);
    out.FolderClassData = classFieldsData(0, out.DocFolder_ID, kZero, kZero, kZero);
    return true;
}

bool DocMetadata::GetFolderTreatmentProp(Currency pTreatment_id, int pUser_ID, TFolderDocProps &out)
{
    out = TFolderDocProps{};
    actingUser(pUser_ID);
    Tx11AdoConnection &c = conn();
    const qint64 t = pTreatment_id.toWhole();
    const auto r = rows(c,
                        QStringLiteral("SELECT Doc_TreatmentStore.Folder_ID, Doc_TreatmentStore.Remarks, "
                                       "Doc_TreatmentStore.Class_id, Doc_TreatmentStore.Parent_Class_ID, "
                                       "Classes.Class_name FROM Doc_TreatmentStore LEFT JOIN Classes ON "
                                       "(Doc_TreatmentStore.Class_id = Classes.Class_id) "
                                       "WHERE Doc_TreatmentStore.Treatment_id = ?"),
                        {t});
    // A treatment may have several rows (one per type or department); the last one counts.
    for (const QVariantMap &row : r) {
        // Set before the folder's values are read at the end of the loop body, which depend on it.
        out.DocFolder_ID = integer(row, QStringLiteral("Folder_ID"));
        out.Doc_Remark = text(row, QStringLiteral("Remarks"));
        out.Doc_Class_Id = integer(row, QStringLiteral("Class_id"));
        out.ClassName = text(row, QStringLiteral("Class_name"));
        out.Folder_Class_Id = integer(row, QStringLiteral("Parent_Class_ID"));
        out.FolderClass_Name = className(out.Folder_Class_Id);
        out.KeyWords = keywordsOf(QStringLiteral("Treatment_id"), t);
        // Document 0 and folder 0 select the values stored for the treatment itself, under the
        // same key that UpdateFolderTreatmentProp uses when it saves them.
        out.ClassData = classFieldsData(0, 0, t, kZero, kZero);
        out.FolderClassData = classFieldsData(0, out.DocFolder_ID, kZero, kZero, kZero);
    }
    // A treatment without rows also ends here, with the record still in its initial state.
    return true;
}

bool DocMetadata::GetFolderDocAssignmentProp(int pFolder_id, int pDoc_id, int pUser_ID, TFolderDocProps &out)
{
    out = TFolderDocProps{};
    actingUser(pUser_ID);
    Tx11AdoConnection &c = conn();
    // Gives 0 when the assignment does not exist or has no class, which className turns into an
    // empty name.
    const auto assignmentClass = [&](int assignment) {
        return value(c, QStringLiteral("SELECT Class_ID FROM Doc_Assignent WHERE Assignment_Id = ?"), {assignment}).toInt();
    };
    // In this reader the class shown is that of the current assignment, not the Class_id of the
    // document or folder. A document fills the Doc_ members and DCurrent_Assignment_Id, a folder
    // the Folder_ members and FCurrent_Assignment_Id.
    if (pDoc_id != 0) {
        requireReadable(pDoc_id);
        const auto r = rows(c, QStringLiteral("SELECT Folder_id, Current_Assignment_Id FROM Doc_Store WHERE Doc_id = ?"),
                            {pDoc_id});
        if (!r.isEmpty()) {
            out.DocFolder_ID = integer(r.first(), QStringLiteral("Folder_id"));
            out.DCurrent_Assignment_Id = integer(r.first(), QStringLiteral("Current_Assignment_Id"));
        }
        out.Doc_Class_Id = assignmentClass(out.DCurrent_Assignment_Id);
        out.ClassName = className(out.Doc_Class_Id);
        // The values are read with treatment 0, while GetFolderDocProp looks up the document's
        // treatment first.
        out.ClassData = classFieldsData(pDoc_id, pFolder_id, kZero, kZero, kZero);
        out.FolderClassData = classFieldsData(0, out.DocFolder_ID, kZero, kZero, kZero);
    } else {
        out.DocFolder_ID = pFolder_id;
        out.FCurrent_Assignment_Id =
            value(c, QStringLiteral("SELECT Current_Assignment_Id FROM Folders WHERE Folder_id = ?"), {pFolder_id}).toInt();
        out.Folder_Class_Id = assignmentClass(out.FCurrent_Assignment_Id);
        out.FolderClass_Name = className(out.Folder_Class_Id);
        out.ClassData = classFieldsData(0, pFolder_id, kZero, kZero, kZero);
    }
    return true;
}

bool DocMetadata::GetFolderProp(int pFolder_id, int pUser_ID, TFolderDocProps &out)
{
    out = TFolderDocProps{};
    actingUser(pUser_ID);
    // The folder's class: its Class_ID with the class's name (none when the folder has no class).
    const auto r = rows(conn(),
                        QStringLiteral("SELECT Folders.Class_ID, Classes.Class_Name FROM Folders INNER JOIN Classes ON "
                                       "(Folders.Class_ID = Classes.Class_id) WHERE Folders.Folder_id = ?"),
                        {pFolder_id});
    // The INNER JOIN yields no row for a folder without an existing class. The record then stays
    // in its initial state, the field values are not read, and the result is still true.
    for (const QVariantMap &row : r) {
        out.Doc_Remark.clear();
        out.Doc_Class_Id = integer(row, QStringLiteral("Class_ID"));
        out.ClassName = text(row, QStringLiteral("Class_Name"));
        out.ClassData = classFieldsData(0, pFolder_id, kZero, kZero, kZero);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Savers

bool DocMetadata::UpdateFolderDocProp(int pDoc_id, int pDocFolder_ID, Currency pTreatment_id, const QString &PDoc_Remark,
                                      const QString &KeyWords, const QString &ClassData, int pDoc_Class_Id, int pUser_ID)
{
    // The id returned by actingUser, not the one passed in, is used for the rights check, the hold
    // conditions, the User_id columns and the nested savers.
    const int user = actingUser(pUser_ID);
    const qint64 t = pTreatment_id.toWhole();
    Tx11AdoConnection &c = conn();

    if (pDoc_id != 0) {
        // The document's folder comes from its row: the properties never relocate a row away
        // from its file (moving is DocMove's work).
        int folder = 0;
        // An invalid value means that no row was found, which is refused before any rights check
        // or write.
        const QVariant stored = value(c, QStringLiteral("SELECT Folder_id FROM Doc_Store WHERE Doc_id = ?"), {pDoc_id});
        if (!stored.isValid())
            Server::refuse(QStringLiteral("The required document (@) not found in database!.")
                               .replace(u'@', QString::number(pDoc_id)));
        folder = stored.toInt();
        // Folder 0 means that the caller did not name one. For a document stored in folder 12,
        // both 0 and 12 are accepted and 15 is refused.
        if (pDocFolder_ID != 0 && pDocFolder_ID != folder)
            Server::refuse(QStringLiteral("لا يمكن تغيير مجلد المستند من الخصائص، استخدم النقل"),
                           QStringLiteral("The properties cannot change a document's folder; move the document instead."));
        // The right is checked against the folder stored in the document's row, and before the
        // transaction starts.
        if (!canEdit(user, folder, pDoc_id, t))
            refuse();
        // The hold check and all the writes share one transaction. A step that fails returns
        // false, which ends the lambda before the audit entry is written.
        return inTransaction([&] {
            // Must come before the UPDATE, which sets User_id to the acting user; after it, the
            // condition could no longer recognise another user's hold.
            if (value(c, QStringLiteral("SELECT COUNT(*) FROM Doc_Store WHERE Doc_id = ? AND ") + kHeldDoc, {pDoc_id, user})
                    .toInt()
                > 0)
                Server::refuse(heldByOtherText());
            run(c, QStringLiteral("UPDATE Doc_Store SET Remarks = ?, Class_id = ?, User_id = ? WHERE Doc_id = ?"),
                {PDoc_Remark, pDoc_Class_Id, user, pDoc_id});
            // Keywords and field values are saved under the stored folder, which is also right
            // when pDocFolder_ID was passed as 0.
            if (!updateDocKeywordsStep(pTreatment_id, folder, pDoc_id, KeyWords, user))
                return false;
            if (!UpdateClassFieldsData(folder, pDoc_id, pTreatment_id, ClassData, user))
                return false;
            audit(0, Edit_properties_Doc, QStringLiteral("Update properities Of Doc Id:") + QString::number(pDoc_id));
            return true;
        });
    }

    // From here on the folder itself is saved, so its id can only come from the argument.
    const int folder = pDocFolder_ID;
    if (!canEdit(user, folder, 0, t))
        refuse();
    return inTransaction([&] {
        // Only the folder's lock is tested, with kHeldLock, as the query reads Folders and not the
        // documents in it.
        if (value(c, QStringLiteral("SELECT COUNT(*) FROM Folders WHERE Folder_id = ? AND ") + kHeldLock, {folder, user}).toInt()
            > 0)
            Server::refuse(QStringLiteral("المجلد مقفل من قبل مستخدم آخر"),
                           QStringLiteral("The folder is locked by another user."));
        run(c, QStringLiteral("UPDATE Folders SET Class_ID = ?, User_id = ? WHERE Folder_id = ?"), {pDoc_Class_Id, user, folder});
        // Must run before the inherited values are queried: that query reads VelmoraInfo, and
        // would otherwise hand the folder's previous values to the documents.
        if (!UpdateClassFieldsData(folder, 0, pTreatment_id, ClassData, user))
            return false;
        // Both class columns get the folder's class, so setting folder 12 to class 5 makes every
        // document in it class 5, whatever class it had. User_id is not touched, so a document
        // locked or checked out by someone keeps its holder.
        run(c, QStringLiteral("UPDATE Doc_Store SET Class_id = ?, Parent_Class_ID = ? WHERE Folder_id = ?"),
            {pDoc_Class_Id, pDoc_Class_Id, folder});
        // The folder's values of the inheritable fields of its class replace the documents' own,
        // stored per document with folder 0.
        const auto inherited = rows(c,
                                    QStringLiteral("SELECT VelmoraInfo.Field_id, VelmoraInfo.Field_data FROM VelmoraInfo "
                                                   "INNER JOIN ClassFields ON (VelmoraInfo.Field_id = ClassFields.Field_id) "
                                                   "WHERE VelmoraInfo.Doc_id = 0 AND VelmoraInfo.Folder_ID = ? "
                                                   "AND ClassFields.Class_id = ? AND ClassFields.Allow_Inhirit <> 0"),
                                    {folder, pDoc_Class_Id});
        for (const QVariantMap &row : inherited) {
            const int field = integer(row, QStringLiteral("Field_id"));
            // Removes the field's values for the folder's documents under whatever folder or
            // treatment they were stored, so that the insert below leaves one row for each
            // document. Fields that are not inheritable are not in the list and keep their values.
            run(c,
                QStringLiteral("DELETE FROM VelmoraInfo WHERE Field_id = ? AND Doc_id IN "
                               "(SELECT Doc_Store.Doc_id FROM Doc_Store WHERE Doc_Store.Folder_id = ?)"),
                {field, folder});
            // Writes one row for each document, with the treatment from its own row. If folder 12
            // holds documents 31 and 32 and its field 4 is "A", both get a row with field 4, "A"
            // and folder 0. The bound values follow the placeholders: field and data in the select
            // list, then the folder.
            run(c,
                QStringLiteral("INSERT INTO VelmoraInfo (Treatment_id, Folder_ID, Doc_id, Field_id, Field_data) "
                               "SELECT Doc_Store.Treatment_id, 0, Doc_Store.Doc_id, ?, ? FROM Doc_Store "
                               "WHERE Doc_Store.Folder_id = ?"),
                {field, text(row, QStringLiteral("Field_data")), folder});
        }
        audit(0, Edit_properties_Doc, QStringLiteral("Update properities Of Folder Id:") + QString::number(folder));
        return true;
    });
}

bool DocMetadata::UpdateFolderTreatmentProp(Currency pTreatmentID, const QString &PDoc_Remark, const QString &KeyWords,
                                            const QString &ClassData, int pDoc_Class_Id, int pUser_ID)
{
    const int user = actingUser(pUser_ID);
    const qint64 t = pTreatmentID.toWhole();
    // The right the treatment's own value update checks (in the treatment's folder), asked
    // before anything is written.
    if (!canEdit(user, 0, 0, t))
        refuseEdit(folderOfTreatment(t));
    return inTransaction([&] {
        Tx11AdoConnection &c = conn();
        // Tests the lock alone, because Status_id in this table is a workflow state and would make
        // kHeldDoc match treatments that nobody holds.
        if (value(c, QStringLiteral("SELECT COUNT(*) FROM Doc_TreatmentStore WHERE Treatment_id = ? AND ") + kHeldLock, {t, user})
                .toInt()
            > 0)
            Server::refuse(Server::treatmentHeldText());
        // One held document stops the whole save, since the next update writes User_id on all of
        // the treatment's documents. If user 7 has one of three checked out, user 9 is refused and
        // none of the three changes.
        if (value(c, QStringLiteral("SELECT COUNT(*) FROM Doc_Store WHERE Treatment_id = ? AND ") + kHeldDoc, {t, user}).toInt()
            > 0)
            Server::refuse(heldByOtherText());
        // The treatment's remark and class replace those of each of its documents, and the next
        // statement writes the same values to the treatment's own rows.
        run(c, QStringLiteral("UPDATE Doc_Store SET Remarks = ?, Class_id = ?, User_id = ? WHERE Treatment_id = ?"),
            {PDoc_Remark, pDoc_Class_Id, user, t});
        run(c, QStringLiteral("UPDATE Doc_TreatmentStore SET Remarks = ?, Class_id = ?, User_id = ? WHERE Treatment_id = ?"),
            {PDoc_Remark, pDoc_Class_Id, user, t});
        if (!UpdateTreatMentKeywords(pTreatmentID, KeyWords, user))
            return false;
        // Saves the values of the treatment itself, with folder 0 and document 0, where
        // GetFolderTreatmentProp reads them. The loop below then stores the same values again for
        // each document.
        if (!UpdateClassFieldsData(0, 0, pTreatmentID, ClassData, user))
            return false;
        // Each document is saved under its own folder and this treatment, the combination that
        // GetFolderDocProp reads with. The first document that fails ends the save with false.
        for (const QVariantMap &d :
             rows(c, QStringLiteral("SELECT Doc_id, Folder_ID FROM Doc_Store WHERE Treatment_id = ?"), {t}))
            if (!UpdateClassFieldsData(integer(d, QStringLiteral("Folder_ID")), integer(d, QStringLiteral("Doc_id")),
                                       pTreatmentID, ClassData, user))
                return false;
        // Reached only when the treatment and all its documents were saved, so there is one audit
        // entry for the whole treatment and none for each document at this level.
        audit(0, Edit_properties_Doc, QStringLiteral("Update properities Of Treatment:") + idText(pTreatmentID));
        return true;
    });
}
