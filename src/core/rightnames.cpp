// Names of the administration, folder, document and treatment rights (see rightnames.h).
#include "core/rightnames.h"

#include "core/language.h"

namespace {

// One right: its bit and its name in both languages. The texts are UTF-8 literals, which lets the
// tables be compile-time constants; they become QStrings only when asked for.
struct Name
{
    int bit;
    const char *arabic, *english;
};

// The English texts in these tables are also what arabicRightName searches by, compared exactly.
// Rewording one means that names written with the old text are no longer found.
constexpr Name kFolderRights[] = {{FolderRight::CanAdd, "إضافة", "Add"},
                                  {FolderRight::CanDel, "حذف", "Delete"},
                                  {FolderRight::CanMove, "نقل", "Move"},
                                  {FolderRight::CanLock, "قفل", "Lock"},
                                  {FolderRight::CanAssign, "توجيه وتحديد المستخدمين", "Assign"}};
constexpr Name kDocRights[] = {{DocRight::CanAdd, "إضافة", "Add"},
                               {DocRight::CanCopyOut, "نسخ للخارج", "Copy out"},
                               {DocRight::CanDel, "حذف", "Delete"},
                               {DocRight::CanCheck, "إخراج وإدخال", "Check in/out"},
                               {DocRight::CanUndo, "إلغاء الإخراج", "Undo check-out"},
                               {DocRight::CanMove, "نقل", "Move"},
                               {DocRight::CanEdit, "تعديل", "Edit"},
                               {DocRight::CanLock, "قفل", "Lock"}};
constexpr Name kAdminRights[] = {{AdminRight::CanAddGroup, "اضافة/تعديل مجموعة", "Add/edit group"},
                                 {AdminRight::CanDelGroup, "حذف مجموعة", "Delete group"},
                                 {AdminRight::CanAddUser, "اضافة/تعديل مستخدم", "Add/edit user"},
                                 {AdminRight::CanDelUser, "حذف مستخدم", "Delete user"},
                                 {AdminRight::CanEditPerm, "تعديل الصلاحيات", "Edit permissions"},
                                 {AdminRight::CanViewUserLog, "عرض سجل المستخدم", "View user log"}};

struct Kind
{
    RightKind kind;
    const char *arabic, *english;
};

// rightName indexes this table with the numeric value of the kind, so the rows must stand in the
// order of RightKind's values, counted from 0.
constexpr Kind kKinds[] = {{RightKind::Folders, "المجلدات", "Folders"},
                           {RightKind::Documents, "الوثائق", "Documents"},
                           {RightKind::Treatments, "المعاملات", "Treatments"}};

QString named(const char *arabic, const char *english)
{
    return BiMsg(QString::fromUtf8(arabic), QString::fromUtf8(english));
}

// Folders have their own bits; documents and treatments share theirs.
template<typename F>
bool forEachRightOf(RightKind kind, F &&visit)
{
    // A generic lambda, since the tables differ in length (5 and 8 rows) and are therefore
    // different types. The walk ends at the first row for which visit returns true.
    const auto visitAll = [&](const auto &names) {
        for (const Name &n : names)
            if (visit(n))
                return true;
        return false;
    };
    return kind == RightKind::Folders ? visitAll(kFolderRights) : visitAll(kDocRights);
}

} // namespace

QString rightName(RightKind kind, int bit)
{
    const Kind &k = kKinds[int(kind)];
    const QString kindName = named(k.arabic, k.english);
    // Stands as the answer when no row has the bit. With a match, Folders and CanMove give
    // "Folders: Move" in English.
    QString name = kindName;
    forEachRightOf(kind, [&](const Name &n) {
        if (n.bit != bit)
            return false;
        name = kindName + QStringLiteral(": ") + named(n.arabic, n.english);
        return true;
    });
    return name;
}

// The bit must equal a row's value exactly; otherwise the result is empty.
QString adminRightName(int bit)
{
    for (const Name &n : kAdminRights)
        if (n.bit == bit)
            return named(n.arabic, n.english);
    return QString();
}

// Goes back from the English text to the Arabic one. "Delete user" matches an administration right
// directly. "Documents: Add" matches none, so its prefix "Documents: " picks the kind, and the
// remaining "Add" is looked up among that kind's rights.
QString arabicRightName(const QString &english)
{
    for (const Name &n : kAdminRights)
        if (english == QLatin1String(n.english))
            return QString::fromUtf8(n.arabic);
    for (const Kind &k : kKinds) {
        const QString prefix = QLatin1String(k.english) + QStringLiteral(": ");
        if (!english.startsWith(prefix))
            continue;
        const QString right = english.mid(prefix.size());
        QString arabic;
        forEachRightOf(k.kind, [&](const Name &n) {
            if (right != QLatin1String(n.english))
                return false;
            arabic = QString::fromUtf8(k.arabic) + QStringLiteral(": ") + QString::fromUtf8(n.arabic);
            return true;
        });
        // Still empty when the kind was recognised but the right was not; the other kinds are not
        // tried.
        return arabic;
    }
    return QString();
}
