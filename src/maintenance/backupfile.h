// The monthly backup file (YYYYMM.bak): a header naming the archive it belongs to, then backup
// sets one after another, each a header (kind, finish time, engine) and its payload: the
// engine's snapshot, or for SQLite the pages of the snapshot the file does not hold yet.
// A set counts only once its end marker is written, so an interrupted append never spoils the
// sets before it.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

struct BackupSetInfo
{
    // Full: the engine's snapshot as one payload (PostgreSQL, and SQLite files of earlier
    // releases). Paged: a SQLite set stored by page content (maintenance/pagestore.h).
    enum Kind { Full = 1, Paged = 2 };

    int position = 0;          // 1 for the first set of the file
    int kind = Full;
    QDateTime finished;        // local time the snapshot was complete
    QString engine;            // "SQLite" or "PostgreSQL"
    QString sha256;            // paged sets: hex SHA-256 of the whole database
    qint64 pages = 0;          // paged sets: pages of the database and pages stored in this set
    qint64 newPages = 0;
    bool needsEarlierSets = false; // paged sets: some pages are held by earlier sets of the file
    QJsonObject extra;         // further header fields written with the set
    qint64 payloadOffset = 0;
    qint64 payloadSize = 0;

    // A paged set that stores every page itself is a full copy; one that takes pages from
    // earlier sets of the file holds only what changed and needs them.
    bool differential() const { return kind == Paged && needsEarlierSets; }
    QString kindText() const { return differential() ? QStringLiteral("Differential") : QStringLiteral("Full"); }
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
