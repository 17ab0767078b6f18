// Names of the administration, folder, document and treatment rights (see rightnames.h).
#include "core/rightnames.h"

#include "core/language.h"

QString rightName(RightKind kind, int bit)
{
    struct Name
    {
        int bit;
        const char *a, *e;
    };
    static const Name folders[] = {{FolderRight::CanAdd, "إضافة", "Add"},
                                   {FolderRight::CanDel, "حذف", "Delete"},
                                   {FolderRight::CanMove, "نقل", "Move"},
                                   {FolderRight::CanLock, "قفل", "Lock"},
                                   {FolderRight::CanAssign, "توجيه وتحديد المستخدمين", "Assign"}};
    static const Name docs[] = {{DocRight::CanAdd, "إضافة", "Add"},
                                {DocRight::CanCopyOut, "نسخ للخارج", "Copy out"},
                                {DocRight::CanDel, "حذف", "Delete"},
                                {DocRight::CanCheck, "إخراج وإدخال", "Check in/out"},
                                {DocRight::CanUndo, "إلغاء الإخراج", "Undo check-out"},
                                {DocRight::CanMove, "نقل", "Move"},
                                {DocRight::CanEdit, "تعديل", "Edit"},
                                {DocRight::CanLock, "قفل", "Lock"}};
    const QString kindName = kind == RightKind::Folders     ? BiMsg(QStringLiteral("المجلدات"), QStringLiteral("Folders"))
                             : kind == RightKind::Documents ? BiMsg(QStringLiteral("الوثائق"), QStringLiteral("Documents"))
                                                            : BiMsg(QStringLiteral("المعاملات"), QStringLiteral("Treatments"));
    const auto find = [&](const auto &names) -> QString {
        for (const Name &n : names)
            if (n.bit == bit)
                return kindName + QStringLiteral(": ") + BiMsg(QString::fromUtf8(n.a), QString::fromUtf8(n.e));
        return kindName;
    };
    return kind == RightKind::Folders ? find(folders) : find(docs);
}

QString adminRightName(int bit)
{
    struct Name
    {
        int bit;
        const char *a, *e;
    };
    static const Name names[] = {{AdminRight::CanAddGroup, "اضافة/تعديل مجموعة", "Add/edit group"},
                                 {AdminRight::CanDelGroup, "حذف مجموعة", "Delete group"},
                                 {AdminRight::CanAddUser, "اضافة/تعديل مستخدم", "Add/edit user"},
                                 {AdminRight::CanDelUser, "حذف مستخدم", "Delete user"},
                                 {AdminRight::CanEditPerm, "تعديل الصلاحيات", "Edit permissions"},
                                 {AdminRight::CanViewUserLog, "عرض سجل المستخدم", "View user log"}};
    for (const Name &n : names)
        if (n.bit == bit)
            return BiMsg(QString::fromUtf8(n.a), QString::fromUtf8(n.e));
    return QString();
}
