// The logged-in user's rights in a folder, or on one of its documents, as the server judges them
// when a command reaches it. The login's copy of the rights holds every folder, document and
// treatment right (the server enforces them); a command that would ask the user something first
// asks the server here, so that a missing right is told before the question, in the words of
// the server's refusal ("Missing right: Documents: Delete (folder 12)").
#pragma once

#include "core/rightnames.h"

struct FolderRights
{
    int folder = 0, doc = 0, treat = 0; // the masks (core/rightnames.h for their bits)
    bool has(RightKind kind, int bit) const;
};

// The rights in the folder, on its document doc when given (0: the folder's own).
FolderRights MyFolderRights(int folder, int doc = 0);
// Raises the refusal naming the right and the folder unless the user holds it there.
void RequireFolderRight(RightKind kind, int bit, int folder, int doc = 0);
