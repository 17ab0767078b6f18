// Binds the metadata methods to TdocAdmin's entries of the method table.
#include "appserver/call.h"
#include "appserver/codings.h"
#include "core/errors.h"
#include "core/logfile.h"
#include "server/frame/tdocadmin.h"
#include "server/metadata/docmetadata.h"

namespace {

// Only RelName, Remark, EncrSQLWhere and pPassword are read through this; the other text
// parameters are taken as they come with k.string. Moving a parameter from one to the other
// changes the text that the metadata method receives.
QString arg(Call &k, const char *name) { return decodedArg(k, name); }

// Shared by the three property readers that return both the document's and the folder's class.
// GetFolderProp has a shorter set of outputs and writes them itself. The output names are part of
// the call's interface, mixed capitals included, so they must stay as written.
void propsOut(Call &k, const TFolderDocProps &p, bool withKeywords)
{
    k.setOut("pDocFolder_ID", Value::int32(p.DocFolder_ID));
    k.setOut("PDoc_Remark", Value::string(p.Doc_Remark));
    k.setOut("pDoc_Class_Id", Value::int32(p.Doc_Class_Id));
    k.setOut("pClassName", Value::string(p.ClassName));
    k.setOut("pFolder_Class_Id", Value::int32(p.Folder_Class_Id));
    k.setOut("pFolderClass_Name", Value::string(p.FolderClass_Name));
    // GetFolderDocAssignmentProp passes false, because its reader does not fill KeyWords; the
    // output is then left unset instead of being sent as an empty value.
    if (withKeywords)
        k.setOut("KeyWords", Value::string(p.KeyWords));
    k.setOut("ClassData", Value::string(p.ClassData));
    k.setOut("FolderClassData", Value::string(p.FolderClassData));
}

} // namespace

// Each handler has the same shape: read the parameters by name and type, call the DocMetadata
// method of the same name, then store the outputs and the result. Outputs are stored whatever the
// boolean result is, so a caller gets them along with a false too.
void DocMetadata::registerWith(ServiceRegistry &registry)
{
    const QString c = QStringLiteral("TdocAdmin");
    // The handler is taken by value and moved into the registered lambda, so it lives on after
    // registerWith returns. The captures by reference in this helper are needed only while the
    // registrations below run. The DocMetadata is not captured: it is obtained from the TdocAdmin
    // of each call, so one registration serves every object.
    auto on = [&](const char *method, std::function<void(DocMetadata &, Call &)> handler) {
        registry.registerMethod<TdocAdmin>(c, QString::fromLatin1(method), [h = std::move(handler)](TdocAdmin &o, Call &k) {
            h(DocMetadata::of(o), k);
        });
    };

    // Class-field values and keywords.
    on("UpdateClassFieldsData", [](DocMetadata &m, Call &k) {
        // Folder and document ids are both int32, so swapping them would compile without a
        // warning. Their order differs between methods: folder first here, document first in
        // UpdateFolderDocProp.
        k.setResult(Value::boolean(m.UpdateClassFieldsData(k.int32("pFolder_id"), k.int32("pDoc_id"), k.currency("pTreatment_id"), k.string("sFieldData"), k.int32("pUser_ID"))));
    });
    on("UpdateEmpDeptClassFieldsData", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.UpdateEmpDeptClassFieldsData(k.currency("Pdept_ID"), k.currency("PEmp_ID"), k.string("sFieldData"), k.int32("pUser_ID"))));
    });
    // All five ids are read as currency here, while UpdateClassFieldsData reads the folder and
    // document ids as int32. The accessor has to match each method's own parameter, so do not copy
    // it from a neighbouring handler.
    on("GetClassFieldsData", [](DocMetadata &m, Call &k) {
        QString data;
        const bool ok = m.GetClassFieldsData(k.currency("pDoc_id"), k.currency("pFolder_id"), k.currency("pTreatment_id"), k.currency("Pdept_ID"), k.currency("PEmp_ID"), data);
        // The local string is filled through the reference argument, so the output can be set only
        // after the call.
        k.setOut("sFieldData", Value::string(data));
        k.setResult(Value::boolean(ok));
    });
    // The treatment comes first in this method, ahead of folder and document, unlike in
    // UpdateClassFieldsData.
    on("UpdateDocKeywords", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.UpdateDocKeywords(k.currency("pTreatment_id"), k.int32("pFolder_id"), k.int32("pDoc_id"), k.string("pKeywords"), k.int32("pUser_ID"))));
    });
    on("UpdateTreatMentKeywords", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.UpdateTreatMentKeywords(k.currency("pTreatment_id"), k.string("pKeywords"), k.int32("pUser_ID"))));
    });
    on("GetDocKeywords", [](DocMetadata &m, Call &k) {
        QString words;
        const bool ok = m.GetDocKeywords(k.int32("pDoc_id"), words, k.int32("pUser_ID"));
        k.setOut("pKeywords", Value::string(words));
        k.setResult(Value::boolean(ok));
    });
    // The treatment id is named pTreatmentID here and in UpdateFolderTreatmentProp, but
    // pTreatment_id in the other handlers that take one treatment. The lookup is by name, so the
    // spellings cannot be unified on this side alone.
    on("GetTreatmentKeywords", [](DocMetadata &m, Call &k) {
        QString words;
        const bool ok = m.GetTreatmentKeywords(k.currency("pTreatmentID"), words, k.int32("pUser_ID"));
        k.setOut("pKeywords", Value::string(words));
        k.setResult(Value::boolean(ok));
    });

    // Relationships.
    on("AddDocRelationShip", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.AddDocRelationShip(k.int32("MainDoc_ID"), k.int32("Related_Doc_ID"), k.int32("pFolder_id"), k.int32("pUser_ID"))));
    });
    on("DeleteRelatedDoc", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.DeleteRelatedDoc(k.int32("MainDoc_ID"), k.int32("Related_Doc_ID"), k.int32("pFolder_id"), k.int32("pUser_ID"))));
    });
    on("ISDocRelated", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.ISDocRelated(k.int32("MainDoc_ID"), k.int32("Related_Doc_ID"), k.int32("pUser_ID"))));
    });
    // Adding a relationship reads Maintreatment_ID and Related_Treatment_ID, while deleting one
    // reads MainTreat_ID and Related_Treat_ID. The name and remark of the relationship are the two
    // parameters here that go through decoding.
    on("AddTreatmentRelationShip", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.AddTreatmentRelationShip(k.currency("Maintreatment_ID"), k.currency("Related_Treatment_ID"), k.int32("pFolder_id"), k.int32("pUser_ID"), k.int32("Rel_ID"),
                                                              arg(k, "RelName"), arg(k, "Remark"))));
    });
    on("DeleteRelatedTreatment", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.DeleteRelatedTreatment(k.currency("MainTreat_ID"), k.currency("Related_Treat_ID"), k.int32("pFolder_id"), k.int32("pUser_ID"))));
    });

    // Deletion checks, deletions, value lists, next ids.
    on("CanDeleteClass", [](DocMetadata &m, Call &k) { k.setResult(Value::boolean(m.CanDeleteClass(k.int32("pClass_ID")))); });
    on("CanDeleteClassField", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.CanDeleteClassField(k.int32("pClass_ID"), k.int32("pField_Id"))));
    });
    on("CanDeleteCustomField", [](DocMetadata &m, Call &k) { k.setResult(Value::boolean(m.CanDeleteCustomField(k.int32("pField_Id")))); });
    on("CanDeleteVlaueLists", [](DocMetadata &m, Call &k) { k.setResult(Value::boolean(m.CanDeleteVlaueLists(k.int32("pList_id")))); });
    on("DeleteClass", [](DocMetadata &m, Call &k) { k.setResult(Value::boolean(m.DeleteClass(k.int32("pClass_ID"), k.int32("pUser_ID")))); });
    on("DeleteCustomField", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.DeleteCustomField(k.int32("pField_Id"), k.int32("pUser_ID"))));
    });
    on("DeleteVlaueLists", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.DeleteVlaueLists(k.int32("pList_id"), k.int32("pUser_ID"))));
    });
    on("GetList", [](DocMetadata &m, Call &k) {
        QString list;
        const bool ok = m.GetList(k.int32("pList_id"), list);
        k.setOut("List", Value::string(list));
        k.setResult(Value::boolean(ok));
    });
    // The result is the id as a string, and whether the field can be modified travels separately
    // in CanModifyField. The flag starts as false, so the output has a defined value even if the
    // method does not assign it.
    on("GetNextClassField_ID", [](DocMetadata &m, Call &k) {
        bool canModify = false;
        const QString next = m.GetNextClassField_ID(k.int32("pClass_ID"), k.int32("pField_Id"), canModify);
        k.setOut("CanModifyField", Value::boolean(canModify));
        k.setResult(Value::string(next));
    });
    on("NameExistCount", [](DocMetadata &m, Call &k) { k.setResult(Value::int32(m.NameExistCount(k.string("TableName"), k.string("Cri")))); });

    // Properties.
    on("GetFolderDocProp", [](DocMetadata &m, Call &k) {
        // A fresh record for each call, so that nothing carries over from an earlier one.
        TFolderDocProps p;
        const bool ok = m.GetFolderDocProp(k.int32("pFolder_id"), k.int32("pDoc_id"), k.int32("pUser_ID"), p);
        propsOut(k, p, true);
        k.setResult(Value::boolean(ok));
    });
    on("GetFolderTreatmentProp", [](DocMetadata &m, Call &k) {
        TFolderDocProps p;
        const bool ok = m.GetFolderTreatmentProp(k.currency("pTreatment_id"), k.int32("pUser_ID"), p);
        propsOut(k, p, true);
        k.setResult(Value::boolean(ok));
    });
    on("GetFolderDocAssignmentProp", [](DocMetadata &m, Call &k) {
        TFolderDocProps p;
        const bool ok = m.GetFolderDocAssignmentProp(k.int32("pFolder_id"), k.int32("pDoc_id"), k.int32("pUser_ID"), p);
        propsOut(k, p, false);
        // The reader fills one of these two, depending on pDoc_id: with 0 it looks up the folder's
        // assignment and sets FCurrent_Assignment_Id, otherwise it sets DCurrent_Assignment_Id
        // from the document's row. The other keeps its initial value.
        k.setOut("FCurrent_Assignment_Id", Value::int32(p.FCurrent_Assignment_Id));
        k.setOut("DCurrent_Assignment_Id", Value::int32(p.DCurrent_Assignment_Id));
        k.setResult(Value::boolean(ok));
    });
    // The folder's own class is returned in the outputs named for a document's class,
    // pDoc_Class_Id and pClassName, because the reader stores it in those members. The folder
    // class outputs of propsOut are not set here.
    on("GetFolderProp", [](DocMetadata &m, Call &k) {
        TFolderDocProps p;
        const bool ok = m.GetFolderProp(k.int32("pFolder_id"), k.int32("pUser_ID"), p);
        k.setOut("PDoc_Remark", Value::string(p.Doc_Remark));
        k.setOut("pDoc_Class_Id", Value::int32(p.Doc_Class_Id));
        k.setOut("pClassName", Value::string(p.ClassName));
        k.setOut("KeyWords", Value::string(p.KeyWords));
        k.setOut("ClassData", Value::string(p.ClassData));
        k.setResult(Value::boolean(ok));
    });
    on("UpdateFolderDocProp", [](DocMetadata &m, Call &k) {
        // A pDoc_id of 0 makes this a save of the folder pDocFolder_ID, whose class is then also
        // given to its documents. With any other id only that document is saved.
        k.setResult(Value::boolean(m.UpdateFolderDocProp(k.int32("pDoc_id"), k.int32("pDocFolder_ID"), k.currency("pTreatment_id"), k.string("PDoc_Remark"), k.string("KeyWords"),
                                                         k.string("ClassData"), k.int32("pDoc_Class_Id"), k.int32("pUser_ID"))));
    });
    on("UpdateFolderTreatmentProp", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(
            m.UpdateFolderTreatmentProp(k.currency("pTreatmentID"), k.string("PDoc_Remark"), k.string("KeyWords"), k.string("ClassData"), k.int32("pDoc_Class_Id"), k.int32("pUser_ID"))));
    });

    // General settings, user log, assignments.
    on("ReadGeneralSetting", [](DocMetadata &m, Call &k) {
        k.setResult(Value::string(m.ReadGeneralSetting(k.int32("Set_Id"), k.string("Set_DefaultValue"))));
    });
    // No result is set here, nor in UpdateLogUser: the methods are called as procedures.
    on("SaveGeneralSetting", [](DocMetadata &m, Call &k) { m.SaveGeneralSetting(k.int32("Set_Id"), k.string("Set_Name"), k.string("Set_DefaultValue")); });
    on("SetMailPassword", [](DocMetadata &m, Call &k) { k.setResult(Value::boolean(m.SetMailPassword(arg(k, "pPassword")))); });
    on("UpdateLogUser", [](DocMetadata &m, Call &k) {
        m.UpdateLogUser(k.int32("pUser_ID"), k.int32("op_Security"), k.int32("op_Table"), k.string("pRemarks"), k.int16("PTable_ID"), k.real("PAutoNo"));
    });
    // The acting user arrives as PuserID in this call, not as pUser_ID.
    on("MarkAssignedTaskComplted", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.MarkAssignedTaskComplted(k.int32("pDoc_id"), k.int32("PuserID"))));
    });
    on("DocSetAssignment", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.DocSetAssignment(k.int32("pDoc_id"), k.int32("pAssignment_Id"), k.int32("pUser_ID"))));
    });
    on("DocAttachToTreatment", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.DocAttachToTreatment(k.int32("pDoc_id"), k.currency("pTreatment_id"), k.int32("pUser_ID"))));
    });

    // Custom-field columns of the document list.
    on("AddCalssFieldsToDocListView", [](DocMetadata &m, Call &k) {
        // The condition is read as plain text here. The two Encr variants below differ in this
        // handler layer by reading theirs from EncrSQLWhere through arg, and each calls its own
        // method.
        QString names;
        const bool ok = m.AddCalssFieldsToDocListView(k.string("FieldList_ids"), k.string("SQLWhere"), names);
        k.setOut("FieldsNames", Value::string(names));
        k.setResult(Value::boolean(ok));
    });
    on("AddCalssFieldsEncrToDocListView", [](DocMetadata &m, Call &k) {
        QString names;
        const bool ok = m.AddCalssFieldsEncrToDocListView(k.string("FieldList_ids"), arg(k, "EncrSQLWhere"), names);
        k.setOut("FieldsNames", Value::string(names));
        k.setResult(Value::boolean(ok));
    });
    on("AddCalssFieldsEncrToTreatmentListView", [](DocMetadata &m, Call &k) {
        QString names;
        const bool ok = m.AddCalssFieldsEncrToTreatmentListView(k.string("FieldList_ids"), arg(k, "EncrSQLWhere"), names);
        k.setOut("FieldsNames", Value::string(names));
        k.setResult(Value::boolean(ok));
    });
}
