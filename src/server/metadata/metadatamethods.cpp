// Binds the metadata methods to TdocAdmin's entries of the method table.
#include "appserver/call.h"
#include "appserver/codings.h"
#include "core/errors.h"
#include "core/logfile.h"
#include "server/frame/tdocadmin.h"
#include "server/metadata/docmetadata.h"

namespace {

QString arg(Call &k, int i) { return decodedArg(k, i); }

void propsOut(Call &k, int first, const TFolderDocProps &p, bool withKeywords)
{
    int i = first;
    k.setOut(i++, Value::int32(p.DocFolder_ID));
    k.setOut(i++, Value::string(p.Doc_Remark));
    k.setOut(i++, Value::int32(p.Doc_Class_Id));
    k.setOut(i++, Value::string(p.ClassName));
    k.setOut(i++, Value::int32(p.Folder_Class_Id));
    k.setOut(i++, Value::string(p.FolderClass_Name));
    if (withKeywords)
        k.setOut(i++, Value::string(p.KeyWords));
    k.setOut(i++, Value::string(p.ClassData));
    k.setOut(i++, Value::string(p.FolderClassData));
}

} // namespace

void DocMetadata::registerWith(ServiceRegistry &registry)
{
    const QString c = QStringLiteral("TdocAdmin");
    auto on = [&](const char *method, std::function<void(DocMetadata &, Call &)> handler) {
        registry.registerMethod<TdocAdmin>(c, QString::fromLatin1(method), [h = std::move(handler)](TdocAdmin &o, Call &k) {
            DocMetadata &meta = DocMetadata::of(o);
            try {
                h(meta, k);
            } catch (const std::exception &e) { // a coding that does not decode
                o.ErrorText = errorMessage(e);
                AddToLog(k.decl().qualifiedName() + QStringLiteral(": ") + o.ErrorText);
                const ValueKind kind = k.decl().result;
                if (kind == ValueKind::Boolean)
                    k.setResult(Value::boolean(false));
                else if (kind == ValueKind::Int32)
                    k.setResult(Value::int32(0));
                else if (kind == ValueKind::String)
                    k.setResult(Value::string(QString()));
            }
        });
    };

    // Class-field values and keywords.
    on("UpdateClassFieldsData", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.UpdateClassFieldsData(k.int32(0), k.int32(1), k.currency(2), k.string(3), k.int32(4))));
    });
    on("UpdateEmpDeptClassFieldsData", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.UpdateEmpDeptClassFieldsData(k.currency(0), k.currency(1), k.string(2), k.int32(3))));
    });
    on("GetClassFieldsData", [](DocMetadata &m, Call &k) {
        QString data;
        const bool ok = m.GetClassFieldsData(k.currency(0), k.currency(1), k.currency(2), k.currency(3), k.currency(4), data);
        k.setOut(5, Value::string(data));
        k.setResult(Value::boolean(ok));
    });
    on("UpdateDocKeywords", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.UpdateDocKeywords(k.currency(0), k.int32(1), k.int32(2), k.string(3), k.int32(4))));
    });
    on("UpdateTreatMentKeywords", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.UpdateTreatMentKeywords(k.currency(0), k.string(1), k.int32(2))));
    });
    on("GetDocKeywords", [](DocMetadata &m, Call &k) {
        QString words;
        const bool ok = m.GetDocKeywords(k.int32(0), words, k.int32(2));
        k.setOut(1, Value::string(words));
        k.setResult(Value::boolean(ok));
    });
    on("GetTreatmentKeywords", [](DocMetadata &m, Call &k) {
        QString words;
        const bool ok = m.GetTreatmentKeywords(k.currency(0), words, k.int32(2));
        k.setOut(1, Value::string(words));
        k.setResult(Value::boolean(ok));
    });

    // Relationships.
    on("AddDocRelationShip", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.AddDocRelationShip(k.int32(0), k.int32(1), k.int32(2), k.int32(3))));
    });
    on("DeleteRelatedDoc", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.DeleteRelatedDoc(k.int32(0), k.int32(1), k.int32(2), k.int32(3))));
    });
    on("ISDocRelated", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.ISDocRelated(k.int32(0), k.int32(1), k.int32(2))));
    });
    on("AddTreatmentRelationShip", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.AddTreatmentRelationShip(k.currency(0), k.currency(1), k.int32(2), k.int32(3), k.int32(4),
                                                              arg(k, 5), arg(k, 6))));
    });
    on("DeleteRelatedTreatment", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.DeleteRelatedTreatment(k.currency(0), k.currency(1), k.int32(2), k.int32(3))));
    });

    // Deletion checks, deletions, value lists, next ids.
    on("CanDeleteClass", [](DocMetadata &m, Call &k) { k.setResult(Value::boolean(m.CanDeleteClass(k.int32(0)))); });
    on("CanDeleteClassField", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.CanDeleteClassField(k.int32(0), k.int32(1))));
    });
    on("CanDeleteCustomField", [](DocMetadata &m, Call &k) { k.setResult(Value::boolean(m.CanDeleteCustomField(k.int32(0)))); });
    on("CanDeleteVlaueLists", [](DocMetadata &m, Call &k) { k.setResult(Value::boolean(m.CanDeleteVlaueLists(k.int32(0)))); });
    on("DeleteClass", [](DocMetadata &m, Call &k) { k.setResult(Value::boolean(m.DeleteClass(k.int32(0), k.int32(1)))); });
    on("DeleteCustomField", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.DeleteCustomField(k.int32(0), k.int32(1))));
    });
    on("DeleteVlaueLists", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.DeleteVlaueLists(k.int32(0), k.int32(1))));
    });
    on("GetList", [](DocMetadata &m, Call &k) {
        QString list;
        const bool ok = m.GetList(k.int32(0), list);
        k.setOut(1, Value::string(list));
        k.setResult(Value::boolean(ok));
    });
    on("GetNextClassField_ID", [](DocMetadata &m, Call &k) {
        bool canModify = false;
        const QString next = m.GetNextClassField_ID(k.int32(0), k.int32(1), canModify);
        k.setOut(2, Value::boolean(canModify));
        k.setResult(Value::string(next));
    });
    on("NameExistCount", [](DocMetadata &m, Call &k) { k.setResult(Value::int32(m.NameExistCount(k.string(0), k.string(1)))); });

    // Properties.
    on("GetFolderDocProp", [](DocMetadata &m, Call &k) {
        TFolderDocProps p;
        const bool ok = m.GetFolderDocProp(k.int32(0), k.int32(1), k.int32(2), p);
        propsOut(k, 3, p, true);
        k.setResult(Value::boolean(ok));
    });
    on("GetFolderTreatmentProp", [](DocMetadata &m, Call &k) {
        TFolderDocProps p;
        const bool ok = m.GetFolderTreatmentProp(k.currency(0), k.int32(1), p);
        propsOut(k, 2, p, true);
        k.setResult(Value::boolean(ok));
    });
    on("GetFolderDocAssignmentProp", [](DocMetadata &m, Call &k) {
        TFolderDocProps p;
        const bool ok = m.GetFolderDocAssignmentProp(k.int32(0), k.int32(1), k.int32(2), p);
        propsOut(k, 3, p, false);
        k.setOut(11, Value::int32(p.FCurrent_Assignment_Id));
        k.setOut(12, Value::int32(p.DCurrent_Assignment_Id));
        k.setResult(Value::boolean(ok));
    });
    on("GetFolderProp", [](DocMetadata &m, Call &k) {
        TFolderDocProps p;
        const bool ok = m.GetFolderProp(k.int32(0), k.int32(1), p);
        k.setOut(2, Value::string(p.Doc_Remark));
        k.setOut(3, Value::int32(p.Doc_Class_Id));
        k.setOut(4, Value::string(p.ClassName));
        k.setOut(5, Value::string(p.KeyWords));
        k.setOut(6, Value::string(p.ClassData));
        k.setResult(Value::boolean(ok));
    });
    on("UpdateFolderDocProp", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.UpdateFolderDocProp(k.int32(0), k.int32(1), k.currency(2), k.string(3), k.string(4),
                                                         k.string(5), k.int32(6), k.int32(7))));
    });
    on("UpdateFolderTreatmentProp", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(
            m.UpdateFolderTreatmentProp(k.currency(0), k.string(1), k.string(2), k.string(3), k.int32(4), k.int32(5))));
    });

    // General settings, user log, assignments.
    on("ReadGeneralSetting", [](DocMetadata &m, Call &k) {
        k.setResult(Value::string(m.ReadGeneralSetting(k.int32(0), k.string(1))));
    });
    on("SaveGeneralSetting", [](DocMetadata &m, Call &k) { m.SaveGeneralSetting(k.int32(0), k.string(1), k.string(2)); });
    on("SetMailPassword", [](DocMetadata &m, Call &k) { k.setResult(Value::boolean(m.SetMailPassword(arg(k, 0)))); });
    on("UpdateLogUser", [](DocMetadata &m, Call &k) {
        m.UpdateLogUser(k.int32(0), k.int32(1), k.int32(2), k.string(3), k.int16(4), k.real(5));
    });
    on("MarkAssignedTaskComplted", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.MarkAssignedTaskComplted(k.int32(0), k.int32(1))));
    });
    on("DocSetAssignment", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.DocSetAssignment(k.int32(0), k.int32(1), k.int32(2))));
    });
    on("DocAttachToTreatment", [](DocMetadata &m, Call &k) {
        k.setResult(Value::boolean(m.DocAttachToTreatment(k.int32(0), k.currency(1), k.int32(2))));
    });

    // Custom-field columns of the document list.
    on("AddCalssFieldsToDocListView", [](DocMetadata &m, Call &k) {
        QString names;
        const bool ok = m.AddCalssFieldsToDocListView(k.string(0), k.string(1), names);
        k.setOut(2, Value::string(names));
        k.setResult(Value::boolean(ok));
    });
    on("AddCalssFieldsEncrToDocListView", [](DocMetadata &m, Call &k) {
        QString names;
        const bool ok = m.AddCalssFieldsEncrToDocListView(k.string(0), arg(k, 1), names);
        k.setOut(2, Value::string(names));
        k.setResult(Value::boolean(ok));
    });
}
