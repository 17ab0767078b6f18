// Leases of the archive: a named job that one server at a time may run (the daily backup, the
// workflow's late redirection, clean-ups), kept as a row of Server_Lease (holder, expiry on the
// database's clock). The holder renews it while it runs; when the holder dies its lease expires
// and another server takes it over. On SQLite the one server holds it the same way.
#pragma once

#include <QString>
#include <QStringList>

class Tx11AdoConnection;

namespace ArchiveLease {

// The lease of the archive-wide jobs.
inline constexpr char Jobs[] = "archive-jobs";
// The hold of a backup: while it runs, the stores of every server keep the files that deletes
// and moves let go of (under a held name, swept once no backup holds them), so the files the
// backup's database set names are still there when the zip reads them. One backup at a time.
inline constexpr char BackupHold[] = "backup-hold";

// The lease that says a server lives: "server:" and 16 hexadecimal digits derived from its id
// (the holder). Every server keeps its own while it runs; one that has run out names a server
// that was killed, cut off or stopped, whose staging files are abandoned.
QString serverLeaseName(const QString &serverId);
// The ids of the servers whose lease has run out (the database's clock); empty when the
// database cannot tell.
QStringList departedServers(Tx11AdoConnection &conn);
// Forgets the run-out lease of a departed server once its files are settled, so its files are
// not looked for again; a server that has taken its lease again meanwhile keeps it.
bool forgetDeparted(Tx11AdoConnection &conn, const QString &serverId);

// Takes the lease name for holder until ttlMs from now, or renews it when holder has it
// already. False while another holder's lease runs, or when the database cannot tell (*error).
bool take(Tx11AdoConnection &conn, const QString &name, const QString &holder, qint64 ttlMs, QString *error = nullptr);
// Gives the lease back when holder has it, so a peer takes it at once; false otherwise.
bool release(Tx11AdoConnection &conn, const QString &name, const QString &holder);
// The holder of a running lease; empty when it is free or expired.
QString holder(Tx11AdoConnection &conn, const QString &name);
// True while some holder's lease runs, also when the database cannot tell (the safe answer for
// a caller that would otherwise let a file go).
bool running(Tx11AdoConnection &conn, const QString &name);

} // namespace ArchiveLease
