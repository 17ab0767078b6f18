// Rights and audit codes of the document store (see storerights.h).
#include "server/store/storerights.h"

#include "core/commonroutines.h"
#include "core/commontypes.h"
#include "core/language.h"
#include "core/refusal.h"
#include "server/security/folderdocsecurity.h"

StoreRights effectiveStoreRights(TFolderDocSecurity &security, int u, int f, int d, qint64 t, TzSecUserInfo *keep)
{
    const TzSecUserInfo info = security.GetEffectivePermissions(u, f, d, t);
    if (keep)
        *keep = info;
    StoreRights r;
    r.folderAdd = info.secFolder.CanAdd;
    r.folderDel = info.secFolder.CanDel;
    r.folderMove = info.secFolder.CanMove;
    r.folderLock = info.secFolder.CanLock;
    r.docAdd = info.secDoc.CanAdd;
    r.docDel = info.secDoc.CanDel;
    r.docCheck = info.secDoc.CanCheck;
    r.docUndo = info.secDoc.CanUndo;
    r.docMove = info.secDoc.CanMove;
    r.docLock = info.secDoc.CanLock;
    return r;
}

QString storeRightName(bool StoreRights::*right)
{
    struct Name
    {
        bool StoreRights::*right;
        const char *a, *e;
    };
    static const Name names[] = {
        {&StoreRights::folderAdd, "المجلدات: إضافة", "Folders: Add"},
        {&StoreRights::folderDel, "المجلدات: حذف", "Folders: Delete"},
        {&StoreRights::folderMove, "المجلدات: نقل", "Folders: Move"},
        {&StoreRights::folderLock, "المجلدات: قفل", "Folders: Lock"},
        {&StoreRights::docAdd, "الوثائق: إضافة", "Documents: Add"},
        {&StoreRights::docDel, "الوثائق: حذف", "Documents: Delete"},
        {&StoreRights::docCheck, "الوثائق: إخراج وإدخال", "Documents: Check in/out"},
        {&StoreRights::docUndo, "الوثائق: إلغاء الإخراج", "Documents: Undo check-out"},
        {&StoreRights::docMove, "الوثائق: نقل", "Documents: Move"},
        {&StoreRights::docLock, "الوثائق: قفل", "Documents: Lock"},
    };
    for (const Name &n : names)
        if (n.right == right)
            return BiMsg(QString::fromUtf8(n.a), QString::fromUtf8(n.e));
    return QString();
}

QString missingStoreRightText(bool StoreRights::*right, int folder)
{
    return Server::missingRightText(storeRightName(right), folder);
}

int storeAuditCode(StoreAuditOp op)
{
    switch (op) {
    case StoreAuditOp::AddEditFolder: return Add_edit_Folder;
    case StoreAuditOp::DeleteFolder: return Delete_Folder;
    case StoreAuditOp::MoveFolder: return Move_Folder;
    case StoreAuditOp::LockFolder: return Lock_unlock_Folder;
    case StoreAuditOp::AddDoc: return Add_import_Doc;
    case StoreAuditOp::DeleteDoc: return Delete_Doc;
    case StoreAuditOp::CheckDoc: return Check_out_check_in_Doc;
    case StoreAuditOp::UndoDoc: return Undo_check_out_Doc;
    case StoreAuditOp::MoveDoc: return Move_Doc;
    case StoreAuditOp::LockDoc: return Lock_unlock_Doc;
    }
    return 0;
}

QString storeFileSizeText(double bytes) { return FileSizeToString(bytes); }
