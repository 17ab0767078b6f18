// The server's maintenance entry points (schema upgrade, daily backup, restore window, backup
// options) as the server host calls them; the program installs this in place of the least
// implementation of the server library.
#pragma once

#include "maintenance/archivebackup.h"
#include "server/host/maintenancehooks.h"

#include <functional>

class IniFile;

class TarvaneMaintenance : public ServerMaintenance
{
public:
    // ini: the server ini; hooks: how a restore stops and resumes the server's sessions;
    // quit: ends the program after a successful restore.
    TarvaneMaintenance(IniFile &ini, RestoreHooks hooks, std::function<void()> quit);

    bool RunDatabaseUpgrade(Tx11AdoConnection &pConn, QString *pStopMessage) override;
    bool RunDailyBackup(Tx11AdoConnection &pConn) override;
    void SweepAbandonedBackup(Tx11AdoConnection &pConn, bool atStart) override;
    QDate backupDate() const override { return BackUpRestoreArchive::now().date(); }
    int ShowRestoreDatabaseDialog() override;
    void ShowBackupOptionsDialog() override;

private:
    IniFile &m_ini;
    RestoreHooks m_hooks;
    std::function<void()> m_quit;
    // The host's own connection, known from the daily-backup call made once it is in place (the
    // upgrade runs on a connection that may still be dropped).
    Tx11AdoConnection *m_conn = nullptr;
    // The storage folder's held files are looked for after a hold was seen, and hourly.
    bool m_holdSeen = false;
    int m_sweeps = 0;
};
