// The user's rights in a folder, asked of the server (see folderrights.h).
#include "client/folderrights.h"

#include "client/datamodule.h"
#include "core/errors.h"
#include "core/refusal.h"

// Fetches the user's rights as three bit masks, one for each kind, and tests bits in them.
// RequireFolderRight() asks the server anew through MyFolderRights() on each call, then raises the
// refusal text if the bit is missing.
bool FolderRights::has(RightKind kind, int bit) const
{
    const int mask = kind == RightKind::Folders ? folder : kind == RightKind::Documents ? doc : treat;
    return (mask & bit) != 0;
}

FolderRights MyFolderRights(int folder, int doc)
{
    if (!docSec)
        RaiseError(QStringLiteral("Not connected to the server."));
    FolderRights r;
    // A failed call is raised, since returning the zero masks would look like a user without
    // rights.
    if (!docSec->GetMyFolderDocPerm(folder, doc, r.folder, r.doc, r.treat))
        RaiseError(docSec->ErrorMessage());
    return r;
}

void RequireFolderRight(RightKind kind, int bit, int folder, int doc)
{
    if (!MyFolderRights(folder, doc).has(kind, bit))
        RaiseError(Server::missingRightText(rightName(kind, bit), folder));
}
