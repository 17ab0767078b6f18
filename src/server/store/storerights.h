// The rights and audit codes the document store checks and writes, as plain values. (The
// shared records carry their own money type, which cannot meet the wire's in one source file,
// so the store reads them here.)
#pragma once

#include <QString>

class TFolderDocSecurity;
struct TzSecUserInfo;

struct StoreRights
{
    bool folderAdd = false, folderDel = false, folderMove = false, folderLock = false;
    bool docAdd = false, docDel = false, docCheck = false, docUndo = false, docMove = false, docLock = false;
};

// The effective rights of user u on folder f, document d, treatment t (a whole id); *keep
// receives the full record.
StoreRights effectiveStoreRights(TFolderDocSecurity &security, int u, int f, int d, qint64 t, TzSecUserInfo *keep);

// The name of a right of the store ("Documents: Add"), in the server's language.
QString storeRightName(bool StoreRights::*right);
// The no-permission refusal with a second line naming the right missing in the folder
// ("Missing right: Documents: Add (folder 12)"), so that whoever hands out rights knows what
// to give.
QString missingStoreRightText(bool StoreRights::*right, int folder);

enum class StoreAuditOp { AddEditFolder, DeleteFolder, MoveFolder, LockFolder, AddDoc, DeleteDoc, CheckDoc, UndoDoc,
                          MoveDoc, LockDoc };
// The secLog operation code of op.
int storeAuditCode(StoreAuditOp op);

// A byte count as the size text of the folder views ("0 KB", ...).
QString storeFileSizeText(double bytes);
