// The administration screens: the departments, the security of groups and users, the metadata
// setup pages and the employees.
#include "admin/adminscreens.h"

#include "admin/deptree.h"
#include "admin/groupsec.h"
#include "admin/employees.h"
#include "core/errors.h"
#include "core/registries.h"

void RegisterAdminScreens()
{
    AddToScreenList(QStringLiteral("Dep_Tree"), QStringLiteral("Departments tree"),
                    QStringLiteral("قوائم الأقسام والإدارات"));
    RegisterProc(QStringLiteral("DepTree"), [] { HandleErrors(DepTree); }, {QStringLiteral("Dep_Tree")});

    AddToScreenList(QStringLiteral("Group_Sec"), QStringLiteral("Groups and Users"), QStringLiteral("المجموعات والمستخدمين"));
    AddToScreenList(QStringLiteral("User_Details"), QStringLiteral("User Details"), QStringLiteral("بيانات مستخدم"));
    AddToScreenList(QStringLiteral("Group_Details"), QStringLiteral("Group Details"), QStringLiteral("بيانات مجموعة"));
    AddToScreenList(QStringLiteral("User_Log"), QStringLiteral("User Log"), QStringLiteral("سجل مستخدم"));
    // Keys without a window of their own, listed so that they can be granted.
    AddToScreenList(QStringLiteral("Permision_State_Edit"), QStringLiteral("State Permissions Edit"),
                    QStringLiteral("تحرير صلاحيات الحالة "));
    AddToScreenList(QStringLiteral("Rep_User_Table"), QStringLiteral("Card Print"), QStringLiteral("طباعة الكروت"));
    AddToScreenList(QStringLiteral("Group_Edit"), QStringLiteral("Employees for specific group"),
                    QStringLiteral("الموظفين لمجموعة محددة"));
    AddToScreenList(QStringLiteral("Groups_List"), QStringLiteral("Employee Groups"),
                    QStringLiteral("مجموعات الموظفين"));
    RegisterProc(QStringLiteral("ShowGroupSec"), [] { HandleErrors(ShowGroupSec); }, {QStringLiteral("Group_Sec")});
    AddToScreenList(QStringLiteral("Emp_List"), QStringLiteral("Employees List"), QStringLiteral("قوائم الموظفين"));
    RegisterProc(QStringLiteral("EmpList"), [] { HandleErrors(EmpList); }, {QStringLiteral("Emp_List")});
    // The metadata setup pages live in the setup window; their keys are granted here.
    AddToScreenList(QStringLiteral("Setup_Classes"), QStringLiteral("Setup Classes"), QStringLiteral("اعداد تصنيف"));
    AddToScreenList(QStringLiteral("Setup_Properities_form"), QStringLiteral("Custom Fields"),
                    QStringLiteral("حقول مختارة"));
    AddToScreenList(QStringLiteral("Setup_Value_List"), QStringLiteral("Value Lists"), QStringLiteral(" قائمة مخصصة "));
}
