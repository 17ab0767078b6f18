// The daily backup job run once at server start: the month's database backup, the day's zip of
// the storage folder, the date of the last backup and the retention of old files.
#pragma once

#include <QString>

class IniFile;
class Tx11AdoConnection;

// Zips every file below storageFolder (paths relative to it) into backupFolder/YYYYMMDD.Zip
// unless that file exists. Written under a temporary name and renamed when complete.
bool ZipStorageFolder(const QString &storageFolder, const QString &backupFolder, QString *error);

enum class DailyBackupOutcome { Off, AlreadyDone, NoArchiveConfigured, BackupFailed, ZipFailed, Done };

// The job; ini is the server ini (its "Connection" "Host" says whether an archive is set up).
DailyBackupOutcome RunDailyBackup(Tx11AdoConnection &conn, const IniFile &ini);
