// The administration screens: the departments.
#include "admin/adminscreens.h"

#include "admin/deptree.h"
#include "core/errors.h"
#include "core/registries.h"

void RegisterAdminScreens()
{
    AddToScreenList(QStringLiteral("Dep_Tree"), QStringLiteral("Departments tree"), QStringLiteral("قوائم الأقسام والإدارات"));
    RegisterProc(QStringLiteral("DepTree"), [] { HandleErrors(DepTree); });
}
