// Listing backup sets and restoring the archive from the command line.
#include "maintenance/headlessrestore.h"

#include "core/inifile.h"
#include "core/logfile.h"
#include "db/dbconfig.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "maintenance/archivebackup.h"
#include "maintenance/backupfile.h"
#include "maintenance/dailybackup.h"
#include "server/host/backupsettings.h"
#include "server/host/newarchive.h"
#include "server/host/serverhost.h"

#include <QFileInfo>

#include <cstdio>

namespace {

// Runs the console commands that list, make and restore backups, and turns the result of each into
// a ServerExit code. A command makes its checks in a fixed order and returns at the first that
// fails, reporting through reportConfigurationError, while results go to standard output through
// printLine. Backup and restore begin with the connection section of the ini, so without one they
// end with NoArchive before a backup file or the database is touched. Listing needs the file name
// alone.
void printLine(const QString &text)
{
    // The encoded bytes are a temporary that lives to the end of this statement, long enough for
    // fputs to read them.
    std::fputs((text + u'\n').toLocal8Bit().constData(), stdout);
    // Standard output is usually block-buffered when piped, so without the flush a reading script
    // would see the line late.
    std::fflush(stdout);
}

} // namespace

int listBackupSetsCommand(const QString &fileName)
{
    QList<BackupSetInfo> sets;
    QString error;
    if (!BackupFile::listSets(fileName, &sets, &error)) {
        reportConfigurationError(QStringLiteral("%1: %2").arg(fileName, error));
        return ServerExit::RestoreFailed;
    }
    // An unreadable owner is no failure: the line is left out, the sets are still listed and the
    // exit code stays Ok.
    QString owner;
    if (BackupFile::readOwner(fileName, &owner, &error))
        printLine(QStringLiteral("%1 belongs to %2").arg(fileName, owner));
    for (const BackupSetInfo &set : std::as_const(sets))
        printLine(QStringLiteral("%1\t%2\t%3\t%4")
                      .arg(set.position)
                      .arg(set.finished.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), set.kindText(), set.engine));
    return ServerExit::Ok;
}

int backupNowCommand(IniFile &ini)
{
    DbConfig config;
    QString error;
    if (!readConnectionSection(ini, &config, &error)) {
        reportConfigurationError(QStringLiteral("No archive is configured in %1; there is nothing to back up.").arg(ini.fileName()));
        return ServerExit::NoArchive;
    }
    // Read before the connection is opened, so a bad key ends with BadSetting and the archive is
    // left alone.
    BackupSettings backup;
    if (!readBackupSettings(ini, QStringLiteral("Backup"), &backup, &error)) {
        reportConfigurationError(error);
        return ServerExit::BadSetting;
    }
    Tx11AdoConnection conn(config);
    if (!conn.Open()) {
        reportConfigurationError(QStringLiteral("The archive cannot be opened: ") + conn.ErrorMessage());
        return ServerExit::ArchiveUnusable;
    }
    SettingsStore settings;
    if (!applyBackupSettings(backup, conn, settings, &error)) {
        reportConfigurationError(error);
        return ServerExit::ArchiveUnusable;
    }
    LogAdd(QStringLiteral("Command-line backup of the %1 archive %2.").arg(config.engineName(), config.database));
    QStringList made;
    const DailyBackupOutcome outcome = RunBackupNow(conn, ini, &made, &error);
    if (outcome != DailyBackupOutcome::Done) {
        // A run that did not finish may leave error empty; the fixed text then keeps the report
        // from ending after the colon.
        reportConfigurationError(QStringLiteral("Backup Failed: ")
                                 + (error.isEmpty() ? QStringLiteral("no archive is configured.") : error));
        return ServerExit::BackupFailed;
    }
    // A finding of the storage check: the backup is made, the damage must be seen.
    if (!error.isEmpty())
        reportConfigurationError(error);
    for (const QString &file : std::as_const(made)) {
        QList<BackupSetInfo> sets;
        // The isEmpty test must come before last(), which is undefined on an empty list. The new
        // set is the file's last, as sets are appended.
        if (file.endsWith(QLatin1String(".bak")) && BackupFile::listSets(file, &sets, &error) && !sets.isEmpty())
            printLine(QStringLiteral("Backup set %1 written to %2").arg(sets.last().position).arg(file));
        else
            printLine(QStringLiteral("Storage folder zipped into %1").arg(file));
    }
    return ServerExit::Ok;
}

int restoreCommand(IniFile &ini, const QString &fileName, int position)
{
    DbConfig config;
    QString error;
    if (!readConnectionSection(ini, &config, &error)) {
        reportConfigurationError(QStringLiteral("No archive is configured in %1; there is nothing to restore into.")
                                     .arg(ini.fileName()));
        return ServerExit::NoArchive;
    }
    const QString file = QFileInfo(fileName).absoluteFilePath();
    QList<BackupSetInfo> sets;
    // Listing can succeed and yield no set, with error empty. Past this check sets.last() is
    // valid, which the code below relies on.
    if (!BackupFile::listSets(file, &sets, &error) || sets.isEmpty()) {
        reportConfigurationError(QStringLiteral("%1: %2").arg(file, error.isEmpty() ? QStringLiteral("no complete backup set") : error));
        return ServerExit::RestoreFailed;
    }
    if (position == 0)
        position = sets.last().position;
    // With a last set at 12, a request for 0 has become 12 by now and passes, while -1 and 13 end
    // with Usage.
    if (position < 1 || position > sets.last().position) {
        reportConfigurationError(QStringLiteral("%1 holds the sets 1 to %2; there is no set %3.")
                                     .arg(file).arg(sets.last().position).arg(position));
        return ServerExit::Usage;
    }
    LogAdd(QStringLiteral("Command-line restore of set %1 of \"%2\" into %3 %4.")
               .arg(position).arg(file, config.engineName(), config.database));
    QString aside;
    // The hooks are left empty because the caller holds the home lock, so no server of this home
    // is running.
    if (!BackUpRestoreArchive::RestoreDatabaseFromFile(config, file, position, RestoreHooks{}, &error, &aside)) {
        reportConfigurationError(QStringLiteral("Restore Failed: ") + error);
        return ServerExit::RestoreFailed;
    }
    const QString done = QStringLiteral("Restored set %1 of %2 into the %3 archive %4.")
                             .arg(position).arg(file, config.engineName(), config.database);
    LogAdd(done);
    printLine(done);
    if (!aside.isEmpty())
        printLine(aside);
    return ServerExit::Ok;
}
