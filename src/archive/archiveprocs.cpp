// Calls of other modules' screens by name (see archiveprocs.h).
#include "archive/archiveprocs.h"

#include "core/registries.h"

// Turns typed C++ calls into registry calls with named arguments and reduces the answer to a bool.
// Plain int ids and texts go in directly, while Currency ids pass through procArg first. The
// compiler checks neither the procedure names nor the keys, so a spelling changed here must change
// in the registered procedure too.
bool callStateChangeEdits(int Doc_ID, int Folder_ID, int Flow_ID, Currency treatment_ID, Currency Emp_Id, Currency Dept_ID)
{
    return ExecProcArgs(QStringLiteral("State_Change_Edits"),
                        {{QStringLiteral("Doc_ID"), Doc_ID},
                         {QStringLiteral("Folder_ID"), Folder_ID},
                         {QStringLiteral("Flow_ID"), Flow_ID},
                         {QStringLiteral("treatment_ID"), procArg(treatment_ID)},
                         {QStringLiteral("Emp_Id"), procArg(Emp_Id)},
                         {QStringLiteral("Dept_ID"), procArg(Dept_ID)}})
        .toBool();
}

// Works as callStateChangeEdits() does, with the document's path and name added so that the called
// screen receives them along with the ids.
bool callDocAssignUserEdits(int Assignment_Id, int Folder_ID, int Doc_ID, const QString &Doc_path, const QString &Doc_Name,
                           Currency treatment_ID, Currency Emp_Id, Currency Dept_ID)
{
    return ExecProcArgs(QStringLiteral("Doc_Assign_User_Edits"),
                        {{QStringLiteral("Assignment_Id"), Assignment_Id},
                         {QStringLiteral("Folder_ID"), Folder_ID},
                         {QStringLiteral("Doc_ID"), Doc_ID},
                         {QStringLiteral("Doc_path"), Doc_path},
                         {QStringLiteral("Doc_Name"), Doc_Name},
                         {QStringLiteral("treatment_ID"), procArg(treatment_ID)},
                         {QStringLiteral("Emp_Id"), procArg(Emp_Id)},
                         {QStringLiteral("Dept_ID"), procArg(Dept_ID)}})
        .toBool();
}
