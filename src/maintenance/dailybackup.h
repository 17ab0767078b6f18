// The daily backup job run at server start and at each change of day: the month's database
// backup, the day's zip of the storage folder, the date of the last backup and the retention of
// old files; and the same backup taken on demand (the server's --backup-now).
#pragma once

#include <QString>
#include <QStringList>

class IniFile;
class Tx11AdoConnection;

// Zips every file below storageFolder (paths relative to it) into backupFolder/YYYYMMDD.Zip
// unless that file exists (replace: made anew over it). Written under a temporary name and
// renamed when complete, so the day's earlier zip stays whole until the new one is.
bool ZipStorageFolder(const QString &storageFolder, const QString &backupFolder, QString *error, bool replace = false);

enum class DailyBackupOutcome { Off, AlreadyDone, NoArchiveConfigured, BackupFailed, ZipFailed, Done };

// The job; ini is the server ini (its "Connection" "Host" says whether an archive is set up).
// Its errors are shown (headless: logged).
DailyBackupOutcome RunDailyBackup(Tx11AdoConnection &conn, const IniFile &ini);

// The same backup now, whatever DoBackup and BackupLastDate say: a set appended to the month's
// file, the day's zip made anew, the date recorded and old files purged. Errors go to *error
// for the caller to report; *made lists the files written.
DailyBackupOutcome RunBackupNow(Tx11AdoConnection &conn, const IniFile &ini, QStringList *made, QString *error);
