// Folder codes: a folder's code is its parent's code followed by its number among the parent's
// children ("P . 1" for the first, "P. n" for later ones). Numbers are whole numbers of any size,
// so codes never repeat. The maintenance tools renumber the tree through RebuildFolderCodes.
#pragma once

#include <QString>
#include <QtGlobal>

class Tx11AdoConnection;

// The code of child number n below a folder coded parentCode.
QString folderChildCode(const QString &parentCode, int n);
// The number a child's code ends with (0 when it has none, as after a reset to "0").
int folderCodeNumber(const QString &code);

// The code of the next child of parent: one more than the largest number already used below it.
// Run it inside the writing transaction that inserts the folder, so concurrent adds differ.
// Throws AppError when the database cannot be read.
QString NextFolderCode(Tx11AdoConnection &conn, qint64 parent);

// Renumbers the children of parent from 1 (in Folder_id order) and, recursively, their
// subtrees; each folder is visited once even if the tree holds a cycle. Run it inside a writing
// transaction. Throws AppError on a failed statement.
void RebuildFolderCodes(Tx11AdoConnection &conn, qint64 parent);
