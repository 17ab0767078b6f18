// The archive window's calls of screens built in other modules (properties, history, search,
// preview, workflow state change and assignment). Each goes through the procedure registry by
// name with its arguments by name, so it works once the module registers it and answers
// "The specified procedure [...] not registered." until then. Argument keys:
//
// | procedure | arguments | answer |
// |---|---|---|
// | ShowDocProperities | treatment_ID, Doc_ID, Folder_ID, Doc_path, Doc_Name | true when saved |
// | ShowFolderProperities | Folder_ID, Caption | |
// | ShowDocHistory | Doc_ID | |
// | SearchDoc | | |
// | PreviewDoc | Folder_ID, Doc_ID, Doc_Name | |
// | State_Change_Edits | Doc_ID, Folder_ID, Flow_ID, treatment_ID, Emp_Id, Dept_ID | true when changed |
// | Doc_Assign_User_Edits | Assignment_Id, Folder_ID, Doc_ID, Doc_path, Doc_Name, treatment_ID, Emp_Id, Dept_ID | true when assigned |
//
// Ids of the Currency kind travel as their whole-number value (qlonglong).
#pragma once

#include "core/currency.h"

#include <QString>

bool ShowDocProperities(Currency treatment_ID, int Doc_ID, int Folder_ID, const QString &Doc_path, const QString &Doc_Name);
void ShowFolderProperities(int Folder_ID, const QString &Caption);
void ShowDocHistory(int Doc_ID);
void SearchDoc();
void PreviewDoc(int Folder_ID, int Doc_ID, const QString &Doc_Name);
bool State_Change_Edits(int Doc_ID, int Folder_ID, int Flow_ID, Currency treatment_ID, Currency Emp_Id, Currency Dept_ID);
bool Doc_Assign_User_Edits(int Assignment_Id, int Folder_ID, int Doc_ID, const QString &Doc_path, const QString &Doc_Name,
                           Currency treatment_ID, Currency Emp_Id, Currency Dept_ID);
