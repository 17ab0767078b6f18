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

enum class StoreAuditOp { AddEditFolder, DeleteFolder, MoveFolder, LockFolder, AddDoc, DeleteDoc, CheckDoc, UndoDoc,
                          MoveDoc, LockDoc };
// The secLog operation code of op.
int storeAuditCode(StoreAuditOp op);

// A byte count as the size text of the folder views ("0 KB", ...).
QString storeFileSizeText(double bytes);
