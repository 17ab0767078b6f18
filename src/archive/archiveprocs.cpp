// Calls of other modules' screens by name (see archiveprocs.h).
#include "archive/archiveprocs.h"

#include "core/registries.h"

namespace {
QVariant id(Currency c) { return qlonglong(c.toWhole()); }
} // namespace

bool ShowDocProperities(Currency treatment_ID, int Doc_ID, int Folder_ID, const QString &Doc_path, const QString &Doc_Name)
{
    return ExecProcArgs(QStringLiteral("ShowDocProperities"),
                        {{QStringLiteral("treatment_ID"), id(treatment_ID)},
                         {QStringLiteral("Doc_ID"), Doc_ID},
                         {QStringLiteral("Folder_ID"), Folder_ID},
                         {QStringLiteral("Doc_path"), Doc_path},
                         {QStringLiteral("Doc_Name"), Doc_Name}})
        .toBool();
}

void ShowFolderProperities(int Folder_ID, const QString &Caption)
{
    ExecProcArgs(QStringLiteral("ShowFolderProperities"),
                 {{QStringLiteral("Folder_ID"), Folder_ID}, {QStringLiteral("Caption"), Caption}});
}

void ShowDocHistory(int Doc_ID)
{
    ExecProcArgs(QStringLiteral("ShowDocHistory"), {{QStringLiteral("Doc_ID"), Doc_ID}});
}

void SearchDoc()
{
    ExecProcArgs(QStringLiteral("SearchDoc"), {});
}

void PreviewDoc(int Folder_ID, int Doc_ID, const QString &Doc_Name)
{
    ExecProcArgs(QStringLiteral("PreviewDoc"), {{QStringLiteral("Folder_ID"), Folder_ID},
                                                {QStringLiteral("Doc_ID"), Doc_ID},
                                                {QStringLiteral("Doc_Name"), Doc_Name}});
}

bool State_Change_Edits(int Doc_ID, int Folder_ID, int Flow_ID, Currency treatment_ID, Currency Emp_Id, Currency Dept_ID)
{
    return ExecProcArgs(QStringLiteral("State_Change_Edits"),
                        {{QStringLiteral("Doc_ID"), Doc_ID},
                         {QStringLiteral("Folder_ID"), Folder_ID},
                         {QStringLiteral("Flow_ID"), Flow_ID},
                         {QStringLiteral("treatment_ID"), id(treatment_ID)},
                         {QStringLiteral("Emp_Id"), id(Emp_Id)},
                         {QStringLiteral("Dept_ID"), id(Dept_ID)}})
        .toBool();
}

bool Doc_Assign_User_Edits(int Assignment_Id, int Folder_ID, int Doc_ID, const QString &Doc_path, const QString &Doc_Name,
                           Currency treatment_ID, Currency Emp_Id, Currency Dept_ID)
{
    return ExecProcArgs(QStringLiteral("Doc_Assign_User_Edits"),
                        {{QStringLiteral("Assignment_Id"), Assignment_Id},
                         {QStringLiteral("Folder_ID"), Folder_ID},
                         {QStringLiteral("Doc_ID"), Doc_ID},
                         {QStringLiteral("Doc_path"), Doc_path},
                         {QStringLiteral("Doc_Name"), Doc_Name},
                         {QStringLiteral("treatment_ID"), id(treatment_ID)},
                         {QStringLiteral("Emp_Id"), id(Emp_Id)},
                         {QStringLiteral("Dept_ID"), id(Dept_ID)}})
        .toBool();
}
