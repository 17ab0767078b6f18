/*
 * Converts rights masks to flag records and back, and keeps the single options record behind a
 * read-write lock.
 */
#include "core/commontypes.h"

#include <QReadWriteLock>

namespace {

bool bit(int mask, int i)
{
    return (mask >> i) & 1;
}

QReadWriteLock g_setupLock;

// The reference is unguarded: hold g_setupLock for as long as it is used.
TSetupDataRec &setupStore()
{
    static TSetupDataRec data;
    return data;
}

} // namespace

TzSecUsersPreviliges usersPreviligesFromMask(int mask)
{
    // Values fill the fields by position, so declaration order is bit order: mask 5 sets
    // CanAddGroup and CanAddUser. Reordering the fields would silently change stored rights.
    return {bit(mask, 0), bit(mask, 1), bit(mask, 2), bit(mask, 3), bit(mask, 4), bit(mask, 5)};
}

int maskOf(const TzSecUsersPreviliges &r)
{
    return int(r.CanAddGroup) | int(r.CanDelGroup) << 1 | int(r.CanAddUser) << 2 | int(r.CanDelUser) << 3
           | int(r.CanEditPerm) << 4 | int(r.CanViewUserLog) << 5;
}

TzSecFolderPreviliges folderPreviligesFromMask(int mask)
{
    return {bit(mask, 0), bit(mask, 1), bit(mask, 2), bit(mask, 3), bit(mask, 4)};
}

int maskOf(const TzSecFolderPreviliges &r)
{
    return int(r.CanAdd) | int(r.CanDel) << 1 | int(r.CanMove) << 2 | int(r.CanLock) << 3 | int(r.CanAssign) << 4;
}

TzSecDocPreviliges docPreviligesFromMask(int mask)
{
    return {bit(mask, 0), bit(mask, 1), bit(mask, 2), bit(mask, 3), bit(mask, 4), bit(mask, 5), bit(mask, 6), bit(mask, 7)};
}

int maskOf(const TzSecDocPreviliges &r)
{
    // Each shift must equal the field's position in the struct; CanDel with CanCheck gives 4 + 8 =
    // 12.
    return int(r.CanAdd) | int(r.CanCopyOut) << 1 | int(r.CanDel) << 2 | int(r.CanCheck) << 3 | int(r.CanUndo) << 4
           | int(r.CanMove) << 5 | int(r.CanEdit) << 6 | int(r.CanLock) << 7;
}

TSetupDataRec SetupData()
{
    QReadLocker lock(&g_setupLock);
    // The copy is complete before the lock is released.
    return setupStore();
}

void setSetupData(const TSetupDataRec &data)
{
    QWriteLocker lock(&g_setupLock);
    // Replaces every field, so changing one option means storing an edited copy of the full
    // record.
    setupStore() = data;
}
