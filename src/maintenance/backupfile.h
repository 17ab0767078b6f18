// The monthly backup file (YYYYMM.bak): a header naming the archive it belongs to, then backup
// sets one after another, each a header (kind, finish time, engine) and the engine's snapshot.
// A set counts only once its end marker is written, so an interrupted append never spoils the
// sets before it.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

struct BackupSetInfo
{
    int position = 0;          // 1 for the first set of the file
    int kind = 1;              // 1 full (every set of our engines is a full snapshot)
    QDateTime finished;        // local time the snapshot was complete
    QString engine;            // "SQLite" or "PostgreSQL"
    qint64 payloadOffset = 0;
    qint64 payloadSize = 0;

    QString kindText() const { return QStringLiteral("Full"); }
};

class BackupFile
{
public:
    // Owner: the archive the file belongs to ("engine:database").
    static bool readOwner(const QString &path, QString *owner, QString *error);
    // The complete sets of the file, in order.
    static bool listSets(const QString &path, QList<BackupSetInfo> *sets, QString *error);
    // Appends a set whose snapshot is the file at payloadPath. A new file is written under a
    // temporary name and renamed when complete; an existing one is cut back to its previous
    // end when the append fails, so no earlier set is ever lost.
    static bool appendSet(const QString &path, const QString &owner, const BackupSetInfo &info,
                          const QString &payloadPath, QString *error);
    // Copies the snapshot of one set into a file of its own.
    static bool extractSet(const QString &path, const BackupSetInfo &set, const QString &targetPath, QString *error);
};
