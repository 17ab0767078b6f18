// Checking the stored files against their version rows (see storagecheck.h).
#include "maintenance/storagecheck.h"

#include "core/errors.h"
#include "core/inifile.h"
#include "core/logfile.h"
#include "db/boundsql.h"
#include "db/dbconfig.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "server/host/newarchive.h"
#include "server/host/serverhost.h"
#include "server/store/namedstoredfiles.h"
#include "server/store/storagefiles.h"
#include "server/store/storedcontent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>

using BoundSql::field;

namespace {

constexpr int kPage = 1000;

struct Verdict
{
    enum Kind { Sound, Damaged, Missing, UncheckedDiffers } kind = Sound;
    QString why;
};

Verdict checkFile(const QString &path, quint32 crc, qint64 size, bool crcChecked)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QFileInfo::exists(path) ? Verdict{Verdict::Damaged, file.errorString()} : Verdict{Verdict::Missing, {}};
    QString why;
    const auto content = decodeStoredContent(file, &why);
    if (!content)
        return {Verdict::Damaged, why};
    if (crcChecked && (content->crc != crc || content->size != size))
        return {Verdict::Damaged, QStringLiteral("its content has the CRC %1 and %2 bytes, its row records %3 and %4")
                                      .arg(qint32(content->crc)).arg(content->size).arg(qint32(crc)).arg(size)};
    if (!crcChecked && content->crc != crc)
        return {Verdict::UncheckedDiffers,
                QStringLiteral("its content has the CRC %1, its row the unchecked CRC %2").arg(qint32(content->crc)).arg(qint32(crc))};
    return {};
}

// Every file with a stored file's name in the storage folder and in the directories of folders
// (a GUID in braces, also one whose folder row is gone), by path as storedFilePath makes it.
QSet<QString> filesOnDisk(const QString &root)
{
    QSet<QString> out;
    QStringList maps{QString()};
    for (const QString &d : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        if (!d.isEmpty() && isFolderMapName(d))
            maps.append(d);
    for (const QString &map : std::as_const(maps)) {
        const QString dir = folderDirectory(root, map);
        for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (isStoredFileName(name))
                out.insert(dir + name);
    }
    return out;
}

// The files among onDisk (absolute paths, listed before the rows are read) that the archive
// does not name, once the changes made meanwhile are counted: a file moved or deleted since it
// was listed is gone, and one a row or record names since is asked again (a move or upload
// during a pass, an object file whose row follows its file). Sorted paths.
QStringList unnamedAmong(Tx11AdoConnection &conn, const QString &root, const QSet<QString> &onDisk)
{
    QSet<QString> rootFiles;
    for (const QString &path : onDisk)
        if (NamedStoredFiles::inRoot(path.mid(root.size())))
            rootFiles.insert(path.mid(root.size()));
    const NamedStoredFiles named = NamedStoredFiles::read(conn, &rootFiles);
    QSet<QString> candidates;
    for (const QString &path : onDisk) {
        const QString rel = path.mid(root.size());
        if (!named.names(rel) && QFileInfo::exists(path))
            candidates.insert(rel);
    }
    candidates.subtract(NamedStoredFiles::namedNow(conn, candidates));
    QStringList out;
    for (const QString &rel : std::as_const(candidates))
        out.append(root + rel);
    out.sort();
    return out;
}

// A version whose file was not found where its row named it when its page was read.
struct Absent
{
    qint64 doc;
    int ver;
    QString what;
    QString path;
};

// What is left of the absent files once the changes made meanwhile are counted: each one's row
// is read again, since a move committed after its page was read took the file into the folder
// it moved to (every version row names that folder now), and a delete took the rows with it.
// The file is looked for under every name it may have for a moment (pending after a commit,
// deleting inside a change's transaction). A change between the row's second reading and the
// look is caught by a later round. Only a row that still names a file that is nowhere is a
// finding: the verdicts of the files found are added to the report.
void settleAbsent(Tx11AdoConnection &conn, const QString &root, QList<Absent> absent, QHash<QString, Verdict> &seen,
                  StorageCheckReport &report)
{
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds && !absent.isEmpty(); ++round) {
        if (round > 0)
            QThread::msleep(150 * round);
        QList<Absent> still;
        for (Absent &a : absent) {
            const auto row = BoundSql::selectOne(conn,
                                                 QStringLiteral("SELECT V.Doc_map, V.Doc_CRC, V.Doc_size, V.Crc_Checked, F.Map "
                                                                "FROM Doc_Ver V LEFT JOIN Folders F ON F.Folder_id = V.Folder_ID "
                                                                "WHERE V.Doc_id = ? AND V.Doc_ver = ?"),
                                                 {a.doc, a.ver});
            if (!row) {
                still.append(a); // the database did not answer: as found
                continue;
            }
            if (row->isEmpty())
                continue; // deleted since
            QString path;
            try {
                path = storedFilePath(root, field(*row, QStringLiteral("Map")).toString().trimmed(),
                                      field(*row, QStringLiteral("Doc_map")).toString().trimmed());
            } catch (const AppError &e) {
                report.damaged << QStringLiteral("%1: %2").arg(a.what, e.message());
                continue;
            }
            a.path = path;
            Verdict verdict;
            if (const auto it = seen.constFind(path); it != seen.cend() && it->kind != Verdict::Missing) {
                verdict = *it;
            } else {
                const QStringList names = storedFileNames(path);
                verdict = names.isEmpty() ? Verdict{Verdict::Missing, {}}
                                          : checkFile(names.first(), quint32(field(*row, QStringLiteral("Doc_CRC")).toLongLong()),
                                                      field(*row, QStringLiteral("Doc_size")).toLongLong(),
                                                      field(*row, QStringLiteral("Crc_Checked")).toInt() != 0);
                if (verdict.kind == Verdict::Missing) {
                    still.append(a);
                    continue;
                }
                ++report.checked;
                seen.insert(path, verdict);
            }
            if (verdict.kind == Verdict::Damaged)
                report.damaged << QStringLiteral("%1: %2: %3").arg(a.what, path, verdict.why);
            else if (verdict.kind == Verdict::UncheckedDiffers)
                report.unchecked << QStringLiteral("%1: %2: %3").arg(a.what, path, verdict.why);
        }
        absent = std::move(still);
    }
    for (const Absent &a : std::as_const(absent))
        report.missing << QStringLiteral("%1: %2").arg(a.what, a.path);
}

QString withSlash(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    return clean.endsWith(u'/') ? clean : clean + u'/';
}

// rename(2), or across file systems a flushed copy whose original is removed only then.
bool moveFile(const QString &from, const QString &to, QString *why)
{
    if (renameFile(from, to))
        return true;
    if (errno != EXDEV) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!QFile::copy(from, to) || !SyncFile(to, why)) {
        if (why->isEmpty())
            *why = QStringLiteral("the copy failed");
        QFile::remove(to);
        return false;
    }
    QFile::remove(from);
    return true;
}

} // namespace

QStringList ListUnnamedFiles(Tx11AdoConnection &conn, const QString &storageRoot)
{
    const QString root = withSlash(storageRoot);
    return unnamedAmong(conn, root, filesOnDisk(root));
}

SetAsideReport SetAsideUnnamedFiles(Tx11AdoConnection &conn, const QString &storageRoot, const QString &asideFolder,
                                    const QSet<QString> &keep)
{
    SetAsideReport report;
    const QString root = withSlash(storageRoot);
    QStringList files = ListUnnamedFiles(conn, root);
    files.removeIf([&](const QString &path) {
        return QFileInfo(path).path() + u'/' == root && keep.contains(QFileInfo(path).fileName().toUpper());
    });
    if (files.isEmpty())
        return report;
    report.folder = QDir::cleanPath(asideFolder);
    for (const QString &path : std::as_const(files)) {
        const QString target = QDir(report.folder).filePath(path.mid(root.size()));
        QString why;
        if (!QDir().mkpath(QFileInfo(target).path()))
            why = QStringLiteral("the folder \"%1\" cannot be made").arg(QFileInfo(target).path());
        else if (QFileInfo::exists(target))
            why = QStringLiteral("\"%1\" exists already").arg(target);
        if (why.isEmpty() && moveFile(path, target, &why)) {
            ++report.moved;
            LogAdd(QStringLiteral("Storage: %1, which no row names, was set aside into %2").arg(path, target));
            continue;
        }
        report.failed << QStringLiteral("%1: %2").arg(path, why);
        LogAdd(QStringLiteral("Storage: %1, which no row names, could not be set aside: %2").arg(path, why));
    }
    return report;
}

StorageCheckReport CheckStoredFiles(Tx11AdoConnection &conn, const QString &storageRoot,
                                    const std::function<void(int, int)> &progress)
{
    StorageCheckReport report;
    QString root = QDir::cleanPath(storageRoot);
    if (!root.endsWith(u'/'))
        root += u'/';
    const int total = BoundSql::value(conn, QStringLiteral("SELECT COUNT(*) FROM Doc_Ver"), {}).toInt();
    // The files are listed before the rows are read: a document's file takes its final name only
    // after its rows are committed, so every file listed here has its rows by then.
    const QSet<QString> onDisk = filesOnDisk(root);
    QHash<int, QString> maps;
    QHash<QString, Verdict> seen; // versions sharing a stored file share its verdict
    QList<Absent> absent;
    int done = 0;
    qint64 lastDoc = -1;
    int lastVer = -1;
    for (;;) {
        // Pages in key order: the archive may hold more rows than are worth holding at once.
        const auto page = BoundSql::rows(
            conn,
            QStringLiteral("SELECT Doc_id, Doc_ver, Folder_ID, Doc_map, Doc_CRC, Doc_size, Crc_Checked FROM Doc_Ver "
                           "WHERE Doc_id > ? OR (Doc_id = ? AND Doc_ver > ?) ORDER BY Doc_id, Doc_ver LIMIT %1")
                .arg(kPage),
            {lastDoc, lastDoc, lastVer});
        for (const QVariantMap &v : page) {
            const int doc = field(v, QStringLiteral("Doc_id")).toInt();
            const int ver = field(v, QStringLiteral("Doc_ver")).toInt();
            lastDoc = doc;
            lastVer = ver;
            const QString what = QStringLiteral("document %1 version %2").arg(doc).arg(ver);
            const int folder = field(v, QStringLiteral("Folder_ID")).toInt();
            if (!maps.contains(folder))
                maps.insert(folder, BoundSql::value(conn, QStringLiteral("SELECT Map FROM Folders WHERE Folder_id = ?"),
                                                    {folder}).toString().trimmed());
            QString path;
            try {
                path = storedFilePath(root, maps.value(folder), field(v, QStringLiteral("Doc_map")).toString().trimmed());
            } catch (const AppError &e) {
                report.damaged << QStringLiteral("%1: %2").arg(what, e.message());
                continue;
            }
            if (!seen.contains(path)) {
                const Verdict found = checkFile(path, quint32(field(v, QStringLiteral("Doc_CRC")).toLongLong()),
                                                field(v, QStringLiteral("Doc_size")).toLongLong(),
                                                field(v, QStringLiteral("Crc_Checked")).toInt() != 0);
                seen.insert(path, found);
                if (found.kind != Verdict::Missing)
                    ++report.checked; // a file not found is looked for again at the end
            }
            const Verdict &verdict = seen[path];
            switch (verdict.kind) {
            case Verdict::Sound:
                break;
            case Verdict::Damaged:
                report.damaged << QStringLiteral("%1: %2: %3").arg(what, path, verdict.why);
                break;
            case Verdict::Missing:
                absent.append({doc, ver, what, path});
                break;
            case Verdict::UncheckedDiffers:
                report.unchecked << QStringLiteral("%1: %2: %3").arg(what, path, verdict.why);
                break;
            }
            if (progress)
                progress(++done, total);
        }
        if (page.size() < kPage)
            break;
    }
    settleAbsent(conn, root, std::move(absent), seen, report);
    report.unnamed = unnamedAmong(conn, root, onDisk);
    for (const QString &line : std::as_const(report.damaged))
        LogAdd(QStringLiteral("Storage check: DAMAGED %1").arg(line));
    for (const QString &line : std::as_const(report.missing))
        LogAdd(QStringLiteral("Storage check: MISSING %1").arg(line));
    for (const QString &line : std::as_const(report.unchecked))
        LogAdd(QStringLiteral("Storage check: CRC never checked, differs (written before uploads were checked) %1").arg(line));
    for (const QString &path : std::as_const(report.unnamed))
        LogAdd(QStringLiteral("Storage check: UNNAMED %1 (no row names this file; it was left as it is)").arg(path));
    LogAdd(QStringLiteral("Storage check: %1 stored files read, %2 damaged, %3 missing, %4 older rows whose unchecked CRC "
                          "differs, %5 files no row names.")
               .arg(report.checked).arg(report.damaged.size()).arg(report.missing.size()).arg(report.unchecked.size())
               .arg(report.unnamed.size()));
    return report;
}

int verifyStorageCommand(IniFile &ini)
{
    DbConfig config;
    QString error;
    if (!readConnectionSection(ini, &config, &error)) {
        reportConfigurationError(QStringLiteral("No archive is configured in %1; there is nothing to check.").arg(ini.fileName()));
        return ServerExit::NoArchive;
    }
    Tx11AdoConnection conn(config);
    if (!conn.Open()) {
        reportConfigurationError(QStringLiteral("The archive cannot be opened: ") + conn.ErrorMessage());
        return ServerExit::ArchiveUnusable;
    }
    SettingsStore settings;
    settings.ReadServerOptions(conn);
    const QString storage = settings.options().text(QStringLiteral("Storage_path"));
    if (storage.trimmed().isEmpty() || !QFileInfo(storage).isDir()) {
        reportConfigurationError(QStringLiteral("The storage folder \"%1\" of the archive does not exist.").arg(storage));
        return ServerExit::ArchiveUnusable;
    }
    StorageCheckReport report;
    try {
        report = CheckStoredFiles(conn, storage);
    } catch (const AppError &e) {
        reportConfigurationError(QStringLiteral("The storage check failed: ") + e.message());
        return ServerExit::Failure;
    }
    auto print = [](const QString &line) {
        std::fputs((line + u'\n').toLocal8Bit().constData(), stdout);
    };
    for (const QString &line : std::as_const(report.damaged))
        print(QStringLiteral("DAMAGED ") + line);
    for (const QString &line : std::as_const(report.missing))
        print(QStringLiteral("MISSING ") + line);
    for (const QString &line : std::as_const(report.unchecked))
        print(QStringLiteral("UNCHECKED-CRC ") + line);
    for (const QString &path : std::as_const(report.unnamed))
        print(QStringLiteral("UNNAMED ") + path);
    print(QStringLiteral("%1 stored files read: %2 damaged, %3 missing; %4 older rows whose unchecked CRC differs; "
                         "%5 files no row names.")
              .arg(report.checked).arg(report.damaged.size()).arg(report.missing.size()).arg(report.unchecked.size())
              .arg(report.unnamed.size()));
    std::fflush(stdout);
    if (!report.sound())
        return ServerExit::StorageDamaged;
    return report.unnamed.isEmpty() ? ServerExit::Ok : ServerExit::StorageUnnamed;
}
