// The object-table screens: the data entry (a further window on every call) and the designer.
#include "objects/objectscreens.h"

#include "core/errors.h"
#include "core/registries.h"
#include "objects/generaltableform.h"
#include "objects/objectdesigner.h"

void RegisterObjectTableScreens()
{
    AddToScreenList(QStringLiteral("General_Table_Form"), QStringLiteral("Data Entry"), QStringLiteral("ادخال البيانات"));
    AddToScreenList(QStringLiteral("Migrate_Form"), QStringLiteral("Object Edit"), QStringLiteral("تحرير الموضوعات"));
    RegisterProc(QStringLiteral("ShowGeneralTableForms"), [] { HandleErrors(ShowGeneralTableForms); }, {QStringLiteral("General_Table_Form")});
    RegisterProc(QStringLiteral("ObjectEdit"), [] { HandleErrors(ObjectEdits); });
}
