// SQLite backup sets stored by page content. A set is the snapshot's page map (for every page of
// the database, the set and slot that hold its bytes) plus the pages no earlier set of the file
// holds, so a month's file keeps one full copy and the distinct pages that changed since. Each
// set records the SHA-256 of the whole snapshot; rebuilding a set checks it.
#pragma once

#include "maintenance/backupfile.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace PageStore {

// Writes to payloadPath the set that stores the SQLite snapshot file for position `position`
// of the backup file (which may not exist yet); meta receives what the set's header records.
bool buildSet(const QString &backupFile, const QList<BackupSetInfo> &sets, int position, const QString &snapshot,
              const QString &payloadPath, QJsonObject *meta, QString *error);

// Rebuilds the database of a paged set into targetPath and checks its SHA-256.
bool restoreSet(const QString &backupFile, const QList<BackupSetInfo> &sets, const BackupSetInfo &set,
                const QString &targetPath, QString *error);

} // namespace PageStore
