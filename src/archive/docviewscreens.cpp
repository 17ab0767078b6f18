// The document screens in the registries. Procedures without arguments open the screens that
// need none; the others are reached through their typed entries (docpreview.h, dochistory.h,
// docproperties.h, docsearch.h).
#include "archive/docviewscreens.h"

#include "archive/docsearch.h"
#include "core/registries.h"

void RegisterDocViewScreens()
{
    AddToScreenList(QStringLiteral("Doc_Preview"), QStringLiteral("Document Preview"), QStringLiteral("عرض وثيقة"));
    AddToScreenList(QStringLiteral("Doc_History"), QStringLiteral("Document History"), QStringLiteral("تاريخ الوثيقة"));
    AddToScreenList(QStringLiteral("Rep_DocHistory"), QStringLiteral("Treatment History report"), QStringLiteral("تقرير تاريخ المعاملة "));
    AddToScreenList(QStringLiteral("Doc_Prop"), QStringLiteral("Document- Folder  properties"), QStringLiteral("خصائص وثيقة - مجلد"));
    AddToScreenList(QStringLiteral("Doc_Search"), QStringLiteral("Document search"), QStringLiteral("البحث عن وثيقة"));
    // The picker other screens choose a document with: a screen of its own in the rights lists.
    AddToScreenList(QStringLiteral("Doc_Find"), QStringLiteral("Document picker"), QStringLiteral("اختيار وثيقة"));
    RegisterProc(QStringLiteral("SearchDoc"), [] { SearchDoc(); });
}
