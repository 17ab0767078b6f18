// The four entry points of server maintenance that the server host calls: schema upgrade,
// daily backup, restore dialog and backup-options dialog. The host knows them only through
// this interface; the program installs an implementation at start (apps/TarvaneServer), so the
// maintenance library can supply the real ones without the server depending on it.
#pragma once

#include <QDate>
#include <QString>

#include <memory>

class Tx11AdoConnection;

class ServerMaintenance
{
public:
    virtual ~ServerMaintenance() = default;

    // Brings the archive on pConn (open) to the schema version this build serves. False when
    // the server must not go on; *pStopMessage then says why.
    virtual bool RunDatabaseUpgrade(Tx11AdoConnection &pConn, QString *pStopMessage) = 0;
    // Makes the day's backup when the options ask for one. False when it failed (or waited for
    // another backup): the host tries again at a later check the same day.
    virtual bool RunDailyBackup(Tx11AdoConnection &pConn) = 0;
    // What a killed backup left (its held files, temporary files and snapshot folders), swept
    // once no backup holds the archive's files; the host runs it with the archive-wide jobs
    // (atStart: its first run after this server started).
    virtual void SweepAbandonedBackup(Tx11AdoConnection &pConn, bool atStart)
    {
        (void)pConn;
        (void)atStart;
    }
    // Today by the clock of the backups: the host runs the day's job again when it changes.
    virtual QDate backupDate() const { return QDate::currentDate(); }
    // Modal; the result is the dialog's. A successful restore ends the program.
    virtual int ShowRestoreDatabaseDialog() = 0;
    virtual void ShowBackupOptionsDialog() = 0;
};

// The year of a yyyymmdd date integer (the backup's date arithmetic uses it).
inline int GetYear(int Date) { return Date / 10000; }

// The installed implementation; MinimalServerMaintenance until one is installed.
ServerMaintenance &serverMaintenance();
void setServerMaintenance(std::unique_ptr<ServerMaintenance> maintenance);

// The least implementation, used until the maintenance library provides its own: the upgrade
// accepts only the current schema version, the backup does nothing, the dialogs say that they
// are not available yet.
class MinimalServerMaintenance : public ServerMaintenance
{
public:
    bool RunDatabaseUpgrade(Tx11AdoConnection &pConn, QString *pStopMessage) override;
    bool RunDailyBackup(Tx11AdoConnection &pConn) override;
    int ShowRestoreDatabaseDialog() override;
    void ShowBackupOptionsDialog() override;
};
