// The staging files of servers that are gone. A server that never comes back cannot finish its
// deletions, and its start-up clean-up never runs again: the server running the archive-wide
// jobs settles the ".NAME@ID.del" files of every server whose lease (ArchiveLease::
// serverLeaseName) has run out. Pending uploads (".part") stay with the one-hour rule of a
// start: a write whose rows are about to commit would lose its file, while a deletion settled
// early at worst leaves a file that no row names.
#pragma once

#include <QDateTime>
#include <QString>

class Tx11AdoConnection;

// A departed server's deletion file untouched this long is settled: a server cut off from the
// database for longer than its lease, but alive, finishes or undoes a deletion long before.
constexpr qint64 DepartedStagingSeconds = 120;

// Settles the deletion files below root of the servers whose lease has run out, this server
// excepted, and forgets the lease of each one left with none (so an archive without departed
// servers costs one query, not a reading of every directory). Files are settled as the start-up
// clean-up settles them, the backup hold honoured. The number of files settled.
int settleDepartedServersFiles(Tx11AdoConnection &conn, const QString &root,
                               const QDateTime &now = QDateTime::currentDateTimeUtc());
