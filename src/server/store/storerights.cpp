// Rights and audit codes of the document store (see storerights.h).
#include "server/store/storerights.h"

#include "core/commonroutines.h"
#include "core/commontypes.h"
#include "core/language.h"
#include "core/refusal.h"
#include "server/security/folderdocsecurity.h"

// Translates between the document store's plain values (StoreRights flags, StoreAuditOp) and the
// shared security records, right names and audit codes. effectiveStoreRights asks the security
// object once, copies ten flags out and hands over the whole record when keep is not null. A right
// is passed around as a pointer to its StoreRights member, which is how missingStoreRightText
// reaches the text through storeRightName. No call leaves state behind for the next.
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

// Compares member pointers: &StoreRights::docAdd meets the fifth row and gives
// rightName(Documents, CanAdd). A flag added to StoreRights needs a row here as well.
QString storeRightName(bool StoreRights::*right)
{
    struct Name
    {
        bool StoreRights::*right;
        RightKind kind;
        int bit;
    };
    static const Name names[] = {
        {&StoreRights::folderAdd, RightKind::Folders, FolderRight::CanAdd},
        {&StoreRights::folderDel, RightKind::Folders, FolderRight::CanDel},
        {&StoreRights::folderMove, RightKind::Folders, FolderRight::CanMove},
        {&StoreRights::folderLock, RightKind::Folders, FolderRight::CanLock},
        {&StoreRights::docAdd, RightKind::Documents, DocRight::CanAdd},
        {&StoreRights::docDel, RightKind::Documents, DocRight::CanDel},
        {&StoreRights::docCheck, RightKind::Documents, DocRight::CanCheck},
        {&StoreRights::docUndo, RightKind::Documents, DocRight::CanUndo},
        {&StoreRights::docMove, RightKind::Documents, DocRight::CanMove},
        {&StoreRights::docLock, RightKind::Documents, DocRight::CanLock},
    };
    for (const Name &n : names)
        if (n.right == right)
            return rightName(n.kind, n.bit);
    // A member without a row, or a null pointer, ends in a null string.
    return QString();
}

QString missingStoreRightText(bool StoreRights::*right, int folder)
{
    return Server::missingRightText(storeRightName(right), folder);
}

int storeAuditCode(StoreAuditOp op)
{
    // There is no default label, so a compiler that checks enum switches can report a new
    // operation without a case.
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
