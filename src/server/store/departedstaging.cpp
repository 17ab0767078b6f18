// Deletion files of departed servers (see departedstaging.h).
#include "server/store/departedstaging.h"

#include "core/logfile.h"
#include "db/archivelease.h"
#include "server/context/servercontext.h"
#include "server/store/storagefiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

// Finishes the deletion files that departed servers left in the storage directories and returns
// how many it settled. Files that are too recent or cannot be settled wait for a later sweep, and
// their server stays on the departed list until then.
int settleDepartedServersFiles(Tx11AdoConnection &conn, const QString &root, const QDateTime &now)
{
    QSet<QString> departed;
    for (const QString &id : ArchiveLease::departedServers(conn))
        departed.insert(id);
    // This server's own deletion files may still be in use, so it never counts as departed here.
    departed.remove(ServerContext::serverId());
    if (departed.isEmpty())
        return 0;
    static const QRegularExpression deletion(QStringLiteral("^\\.([0-9A-Fa-f]{32})@([A-Za-z0-9_-]{1,40})\\.del$"));
    QSet<QString> unsettled; // servers with a file left for a later sweep
    int settled = 0;
    for (const QString &map : storageDirMaps(root)) {
        const QString dirPath = map.isEmpty() ? root : root + map + u'/';
        bool changed = false;
        for (const QString &name : QDir(dirPath).entryList({QStringLiteral(".*.del")}, QDir::Files | QDir::Hidden | QDir::System)) {
            const auto m = deletion.match(name);
            if (!m.hasMatch() || !departed.contains(m.captured(2)))
                continue;
            const QFileInfo fi(dirPath + name);
            // The later of both times counts, since a rename can leave the modification time old.
            const QDateTime touched = std::max(fi.lastModified(), fi.metadataChangeTime());
            // The age is tested first, so a recent file never reaches settleStagingFile.
            if (!touched.isValid() || touched.secsTo(now) < DepartedStagingSeconds
                || !settleStagingFile(conn, dirPath, map, m.captured(1), name)) {
                unsettled.insert(m.captured(2));
                continue;
            }
            changed = true;
            ++settled;
        }
        if (changed)
            syncDirectory(dirPath);
    }
    // A departed server without any matching file is forgotten as well.
    for (const QString &id : std::as_const(departed)) {
        if (unsettled.contains(id))
            continue;
        if (ArchiveLease::forgetDeparted(conn, id))
            LogAdd(QStringLiteral("Storage: the deletion files of the departed server %1 are settled.").arg(id));
    }
    return settled;
}
