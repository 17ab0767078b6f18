// TdocAdmin.TreatmentSave: the treatment editor's save as one transaction. The header row, a
// new treatment's numbers and serial, the workflow state change of the treatment (its
// documents follow it), the documents' Doc_Archived mark and the treatment's properties (remarks,
// keywords, class and custom-field values) are written together or not at all; mails of the
// state change go out after the commit. A new treatment's Code is taken here, under its
// partition's lock (server/numbering/treatmentnumbers.h), so a refused save takes none.
//
// pRow is a JSON object of the header columns the editor edits (TreatmentSave::editableColumns);
// keys, numbering, folder, owner, lock and state columns are the server's. The state changes
// when Flow_ID/State_ID of pRow differ from the stored workflow and from pInitialStateID, the
// state the editor loaded (a new treatment starts without one); a treatment whose state another
// user changed since is refused then, not moved back. Rights: adding in the folder for a new treatment, editing the treatment otherwise; a
// treatment locked by another user is refused.
#pragma once

#include <QStringList>

class ServiceRegistry;

namespace TreatmentSave {

// The Doc_TreatmentStore columns pRow may carry.
const QStringList &editableColumns();

void registerWith(ServiceRegistry &registry);

} // namespace TreatmentSave
