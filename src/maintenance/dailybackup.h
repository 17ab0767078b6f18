// The daily backup job run at server start and at each change of day: the month's database
// backup, the day's zip of the storage folder, the date of the last backup and the retention of
// old files; and the same backup taken on demand (the server's --backup-now).
#pragma once

#include "maintenance/archivebackup.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class IniFile;
class JobsLease;
class Tx11AdoConnection;

// One backup of the archive in its steps, which the job runs in this order: takeSet() holds the
// archive's files (ArchiveLease::BackupHold: from then on the stores of every server keep what
// deletes and moves let go of) and appends the database set to the month's file; zip() writes
// the day's zip of the files that set names, each read when the zip takes it, from wherever it
// lies now (its final name, or the pending, deleting or held name a change gave it); finish()
// (also the destructor) gives the hold back and sweeps the held files. So the set and the zip
// are one moment of the archive, whatever users change meanwhile, on any server of it.
class ArchiveBackupRun
{
public:
    ArchiveBackupRun(Tx11AdoConnection &conn, const QString &backupFolder, const QString &storageFolder);
    ~ArchiveBackupRun();
    ArchiveBackupRun(const ArchiveBackupRun &) = delete;
    ArchiveBackupRun &operator=(const ArchiveBackupRun &) = delete;

    // The hold, then what a killed backup left in the backup folder is removed (only now: a
    // running backup's files are its own until its hold has ended), then the month's set
    // (BackupToMonthlyFile with lastDate). False with *error; *busy when another backup of the
    // archive holds its files (nothing was written or removed).
    bool takeSet(int &lastDate, QString *error, bool *busy = nullptr);
    // backupFolder/YYYYMMDD.Zip of the set's day unless it exists (replace: made anew over it;
    // the jobs always replace it, so the day's zip goes with the day's last set). Each entry
    // carries a closed mode (files 0640, folders 0750 at most), which unzip gives the files it
    // restores. The zip holds the stored files the set names (NamedStoredFiles) and the files of
    // the storage folder that are no stored file's; other stored files stay out. A file the set
    // promises (a version's or a kept file's) that cannot be found is left out and listed in
    // missingFiles(); any other file that vanishes before it is read is left out (logged). False
    // with *error naming the file and the reason when the zip cannot be written, when no set was
    // taken, or when the hold could have run out meanwhile.
    bool zip(bool replace, QString *error);
    void finish();

    QDate day() const { return m_day; }
    QString zipFile() const;
    const QStringList &missingFiles() const { return m_missing; }

private:
    Tx11AdoConnection &m_conn;
    QString m_backupFolder;
    QString m_storage;
    QDate m_day;
    std::unique_ptr<JobsLease> m_hold;
    QString m_holder;
    std::optional<SetFiles> m_files;
    QStringList m_missing;
};

// Incomplete: the set and its zip were written, but the zip lacks files the set names.
enum class DailyBackupOutcome { Off, AlreadyDone, NoArchiveConfigured, BackupFailed, ZipFailed, Busy, Incomplete, Done };

// True when the day's job has nothing more to do today (done, off, or nothing to back up); a
// failure is tried again at the next check.
inline bool dayIsSettled(DailyBackupOutcome o)
{
    return o != DailyBackupOutcome::BackupFailed && o != DailyBackupOutcome::ZipFailed && o != DailyBackupOutcome::Busy
           && o != DailyBackupOutcome::Incomplete;
}

// The job; ini is the server ini (its "Connection" "Host" says whether an archive is set up).
// Its errors are shown (headless: logged).
DailyBackupOutcome RunDailyBackup(Tx11AdoConnection &conn, const IniFile &ini);

// What a killed backup left, swept once its hold has ended (a peer's or this server's backup,
// killed, cut off or hung past its lease): its held files in the storage folder (when
// scanStorage) and, under a hold of the sweep's own so that no backup starts meanwhile, its
// temporary files and snapshot folders in the backup folder. atStart: this server has just
// started, so a hold of its own earlier run (the same server id; the home lock lets one server
// use it) belongs to a backup that was killed with it and is given back at once. False when a
// backup holds the archive's files now (nothing was looked at).
bool SweepAbandonedBackup(Tx11AdoConnection &conn, bool atStart, bool scanStorage);

// The same backup now, whatever DoBackup and BackupLastDate say: a set appended to the month's
// file, the day's zip made anew, the date recorded and old files purged. Errors go to *error
// for the caller to report; *made lists the files written.
DailyBackupOutcome RunBackupNow(Tx11AdoConnection &conn, const IniFile &ini, QStringList *made, QString *error);
