// The archive window's calls of the workflow screens (state change and assignment), which live in
// a module above this one. Each goes through the procedure registry by name with its arguments by
// name, so it works once the workflow module registers it and answers "The specified procedure
// [...] not registered." until then. Argument keys:
//
// | procedure | arguments | answer |
// |---|---|---|
// | State_Change_Edits | Doc_ID, Folder_ID, Flow_ID, treatment_ID, Emp_Id, Dept_ID | true when changed |
// | Doc_Assign_User_Edits | Assignment_Id, Folder_ID, Doc_ID, Doc_path, Doc_Name, treatment_ID, Emp_Id, Dept_ID | true when assigned |
//
// Ids of the Currency kind travel as their whole-number value (qlonglong).
#pragma once

#include "core/currency.h"

#include <QString>

bool callStateChangeEdits(int Doc_ID, int Folder_ID, int Flow_ID, Currency treatment_ID, Currency Emp_Id, Currency Dept_ID);
bool callDocAssignUserEdits(int Assignment_Id, int Folder_ID, int Doc_ID, const QString &Doc_path, const QString &Doc_Name,
                           Currency treatment_ID, Currency Emp_Id, Currency Dept_ID);
