// The files the server writes hold the archive (its password hashes included), its backups and
// its log: they are for the server's user and group alone, whatever umask its caller had. A
// service's unit sets UMask=0027; an administrator's "sudo -u tarvane TarvaneServer --backup-now"
// runs under his own, often 0022.
#pragma once

#include <QStringList>

namespace ServerFileModes {

// Adds 0027 to the process's umask, before anything is written: new files are 0640 at most,
// new folders 0750.
void restrictNewFiles();
// Takes group write and every right of others from files an older version left open (the log,
// the SQLite archive and its -wal and -shm); a missing file is skipped, a failure logged.
void restrictExisting(const QStringList &paths);
// The same for a folder and everything below it (the storage folder, which an older zip's
// restore left open to every local user): files lose group write and every right of others,
// folders too (0640 and 0750 at most). Only what lies in the folder changes: each entry is
// opened without following a link, checked to be the entry the walk looked at (device and
// inode) and narrowed through its descriptor, so a link planted or swapped in is never followed;
// a mount inside (another device) is not walked, nor a root that is itself a link. Logs what was
// narrowed and what could not be; answers the number narrowed.
int restrictTree(const QString &root);

} // namespace ServerFileModes
