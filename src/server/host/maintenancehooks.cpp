// The installed maintenance entry points and their least implementation.
#include "server/host/maintenancehooks.h"

#include "core/version.h"
#include "db/tx11adoconnection.h"
#include "server/frame/tdocadmin.h"
#include "server/host/serverprompt.h"

#include <QDialog>

namespace {

// Holds the process's one maintenance object and the fallback methods that serve until another is
// set. The function-local static is built at first use, so even a call during static
// initialisation finds an object.
std::unique_ptr<ServerMaintenance> &installed()
{
    static std::unique_ptr<ServerMaintenance> m = std::make_unique<MinimalServerMaintenance>();
    return m;
}

} // namespace

ServerMaintenance &serverMaintenance() { return *installed(); }

void setServerMaintenance(std::unique_ptr<ServerMaintenance> maintenance)
{
    // A null is ignored, so serverMaintenance() always has an object to refer to. A replacement
    // destroys the previous object, so references taken earlier must not be used afterwards.
    if (maintenance)
        installed() = std::move(maintenance);
}

bool MinimalServerMaintenance::RunDatabaseUpgrade(Tx11AdoConnection &pConn, QString *pStopMessage)
{
    const QString found = GetDatabaseVersion(pConn);
    // Only an exact match passes: a newer schema is refused just as an older one is.
    if (found == QLatin1String(SchemaVersion))
        return true;
    if (pStopMessage)
        *pStopMessage = QStringLiteral("The archive database has schema version \"%1\", but this server "
                                       "needs version %2 and cannot upgrade it yet. The server stops.")
                            .arg(found, QLatin1String(SchemaVersion));
    return false;
}

bool MinimalServerMaintenance::RunDailyBackup(Tx11AdoConnection &) { return true; }

int MinimalServerMaintenance::ShowRestoreDatabaseDialog()
{
    serverShowInfo(QStringLiteral("Restoring a database is not available yet."));
    return QDialog::Rejected;
}

void MinimalServerMaintenance::ShowBackupOptionsDialog()
{
    serverShowInfo(QStringLiteral("Backup options are not available yet."));
}
