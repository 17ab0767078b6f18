// The bits of the folder, document and treatment masks and the names the account editors give
// them, shared by the server (which tests the masks and names a missing right in its refusal)
// and the client (which refuses the same way before it asks the user anything).
#pragma once

#include <QString>

// Bits of the administration rights (an account's Features), of the folder mask and of the
// document and treatment masks.
namespace AdminRight {
constexpr int CanAddGroup = 1, CanDelGroup = 2, CanAddUser = 4, CanDelUser = 8, CanEditPerm = 16, CanViewUserLog = 32;
constexpr int All = 63;
}
namespace FolderRight {
constexpr int CanAdd = 1, CanDel = 2, CanMove = 4, CanLock = 8, CanAssign = 16;
}
namespace DocRight {
constexpr int CanAdd = 1, CanCopyOut = 2, CanDel = 4, CanCheck = 8, CanUndo = 16, CanMove = 32, CanEdit = 64,
              CanLock = 128;
}

// The kinds of masks a right belongs to.
enum class RightKind { Folders, Documents, Treatments };
// One right's name as the account editors label it ("Folders: Assign", "Documents: Edit"), in
// the program's language: a FolderRight bit for folders, a DocRight bit otherwise. The second
// line of a refusal names it (Server::missingRightText), so that the user knows what to ask
// for and the administrator what to tick.
QString rightName(RightKind kind, int bit);
// An administration right's name as the account editors label it ("Edit permissions"), in the
// program's language: an AdminRight bit.
QString adminRightName(int bit);
// The Arabic name of a right named in English ("Documents: Edit", "Edit permissions"), as a
// server working in English names it to an Arabic client; empty for a name not known here.
QString arabicRightName(const QString &english);
