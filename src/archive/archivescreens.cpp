// The archive's screens in the registries.
#include "archive/archivescreens.h"

#include "archive/archivereports.h"
#include "archive/docadminform.h"
#include "archive/docviewscreens.h"
#include "core/errors.h"
#include "core/registries.h"

void RegisterArchiveScreens()
{
    // "View All Document": not a gate of the window; it decides whether a user sees every
    // document of a folder.
    AddToScreenList(QStringLiteral("Doc_Admin_Form"), QStringLiteral("View All Document"), QStringLiteral("اظهار كل الملفات "));
    AddToScreenList(QStringLiteral("Doc_Add_One"), QStringLiteral("Add new document"), QStringLiteral("إضافة مستند جديد"));
    AddToScreenList(QStringLiteral("Add_Many_Docs"), QStringLiteral("Add multiple documents"), QStringLiteral("إضافة مجموعة مستندات"));
    AddToScreenList(QStringLiteral("Doc_Copy"), QStringLiteral("Check-out document"), QStringLiteral("اخراج مستند من الأرشيف"));
    AddToScreenList(QStringLiteral("Doc_Check_IN"), QStringLiteral("Check in document"), QStringLiteral("ادخال مستند"));
    AddToScreenList(QStringLiteral("Folder_Edit"), QStringLiteral("Edit folder"), QStringLiteral("بيانات مجلد"));
    RegisterProc(QStringLiteral("DocAdminForm"), [] { HandleErrors(showDocAdminForm); }, archiveWindowScreens());
    RegisterArchiveReports();
    RegisterDocViewScreens();
}
