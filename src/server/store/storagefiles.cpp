// Stored files on disk (see storagefiles.h).
#include "server/store/storagefiles.h"

#include "core/errors.h"
#include "core/logfile.h"
#include "core/paths.h"
#include "core/writefault.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "server/context/servercontext.h"
#include "server/store/namedstoredfiles.h"
#include "db/archivelease.h"
#include "db/boundsql.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

QString NewFileName()
{
    // The GUID's bytes in their order in memory: the first three fields little-endian.
    const QUuid id = QUuid::createUuid();
    uchar bytes[16];
    const quint32 d1 = id.data1;
    const quint16 d2 = id.data2, d3 = id.data3;
    for (int i = 0; i < 4; ++i)
        bytes[i] = uchar(d1 >> (8 * i));
    bytes[4] = uchar(d2);
    bytes[5] = uchar(d2 >> 8);
    bytes[6] = uchar(d3);
    bytes[7] = uchar(d3 >> 8);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = id.data4[i];
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), 16).toHex().toUpper());
}

bool isStoredFileName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    return re.match(name).hasMatch();
}

bool isFolderMapName(const QString &map)
{
    static const QRegularExpression re(
        QStringLiteral("^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$"));
    return map.isEmpty() || re.match(map).hasMatch();
}

QStringList storageDirMaps(const QString &root)
{
    QStringList maps{QString()};
    for (const QString &d : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        if (isFolderMapName(d))
            maps.append(d);
    return maps;
}

QString StorageRoot()
{
    QString root = ServerContext::storagePath();
    if (root.trimmed().isEmpty())
        throw AppError(QStringLiteral("The storage folder of the archive is not set."));
    root = QDir::cleanPath(root);
    return root.endsWith(u'/') ? root : root + u'/';
}

QString folderDirectory(const QString &root, const QString &map)
{
    if (!isFolderMapName(map))
        throw AppError(QStringLiteral("The folder's directory name \"%1\" is not valid.").arg(map));
    return map.isEmpty() ? root : root + map + u'/';
}

QString storedFilePath(const QString &root, const QString &map, const QString &docMap)
{
    if (!isStoredFileName(docMap))
        throw AppError(QStringLiteral("The stored file name \"%1\" is not valid.").arg(docMap));
    return folderDirectory(root, map) + docMap;
}

namespace {

QString companion(const QString &finalPath, const QString &suffix)
{
    const QFileInfo fi(finalPath);
    return fi.path() + QStringLiteral("/.") + fi.fileName() + suffix;
}

bool syncFd(int fd) { return ::fsync(fd) == 0; }

} // namespace

namespace {

// "@ID" of this server's staging names: a peer's sweep leaves them alone while they are fresh,
// and this server's next start knows them for its own.
QString serverTag()
{
    const QString id = ServerContext::serverId();
    return ServerContext::isServerId(id) ? u'@' + id : QString();
}

} // namespace

QString pendingPath(const QString &finalPath) { return companion(finalPath, serverTag() + QStringLiteral(".part")); }
QString deletingPath(const QString &finalPath) { return companion(finalPath, serverTag() + QStringLiteral(".del")); }

QString heldTag(const QString &holder)
{
    return QString::fromLatin1(QCryptographicHash::hash(holder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

QString heldPath(const QString &finalPath, const QString &holder)
{
    return companion(finalPath, serverTag() + u'.' + heldTag(holder) + QStringLiteral(".held"));
}

QString ownPendingPath(const QString &finalPath)
{
    const quint64 token = QRandomGenerator::system()->generate64();
    return companion(finalPath, serverTag() + QStringLiteral(".%1.part").arg(token, 16, 16, QLatin1Char('0')));
}

void reportBlocks(qint64 size, const BlockProgress &progress)
{
    if (!progress || size <= 0)
        return;
    qint64 rest = size - std::min(size, StoreBlockSize); // no report for the first block
    while (rest > 0) {
        const qint64 n = std::min(rest, StoreBlockSize);
        progress(n);
        rest -= n;
    }
    progress(0);
}

void writePendingFile(QIODevice &source, const QString &finalPath, const BlockProgress &progress)
{
    const QString pending = pendingPath(finalPath);
    const QString dir = QFileInfo(pending).path();
    // Unbuffered: a failing write reports its own errno, which tells a full disk apart.
    QFile out(pending);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        const int error = errno;
        AddToLog(QStringLiteral("Cannot create %1: %2").arg(pending, out.errorString()));
        throw AppError(writeFaultText(classifyWriteFault(error, dir)));
    }
    // The user learns what happened in his language, the log the system's text; the upload's
    // own failures (a broken connection) keep their text.
    // errno is taken before anything else runs; the log gets its own text (a device's
    // errorString() may say no more than "Unknown error").
    auto fail = [&](const QString &why, bool writing = true) {
        const int error = errno;
        out.close();
        QFile::remove(pending);
        AddToLog(writing && error != 0 ? why + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)) : why);
        throw AppError(writing ? writeFaultText(classifyWriteFault(error, dir)) : why);
    };
    QByteArray block(int(StoreBlockSize), Qt::Uninitialized);
    bool first = true;
    qint64 total = 0;
    for (;;) {
        const qint64 n = source.read(block.data(), StoreBlockSize);
        if (n < 0)
            fail(QStringLiteral("Reading the upload failed: ") + source.errorString(), false);
        if (n > 0 && out.write(block.constData(), n) != n)
            fail(QStringLiteral("Writing %1 failed").arg(pending));
        total += n;
        if (first) {
            first = false;
            if (n == 0)
                break; // an empty source gives no report at all
            continue;
        }
        if (progress)
            progress(n);
        if (n == 0)
            break;
    }
    if (!out.flush() || !syncFd(out.handle()))
        fail(QStringLiteral("Flushing %1 failed").arg(pending));
    out.close();
}

bool SyncFile(const QString &path, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        if (error)
            *error = QStringLiteral("Cannot open %1 to flush it: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
        errno = code;
        return false;
    }
    const bool ok = syncFd(fd);
    const int code = errno;
    ::close(fd);
    if (!ok && error)
        *error = QStringLiteral("Flushing %1 failed: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
    errno = code; // the caller tells a full disk by it
    return ok;
}

void syncDirectory(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void throwStorageChangeFault(const QString &logText, int errorCode, const QString &dir)
{
    AddToLog(logText);
    throw AppError(changeFaultText(classifyWriteFault(errorCode, dir)));
}

void publishPendingFile(const QString &finalPath)
{
    const QString pending = pendingPath(finalPath);
    if (::rename(QFile::encodeName(pending).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        const int error = errno;
        throwStorageChangeFault(QStringLiteral("Cannot rename %1 to %2: %3").arg(pending, finalPath, QString::fromLocal8Bit(strerror(error))),
                                error, QFileInfo(finalPath).path());
    }
    // No flush of the directory: a rename lost in a crash leaves the pending name, which the next
    // start completes because the rows exist.
}

bool renameFile(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

namespace {

// 0, or the errno of the failed rename.
int renamed(const QString &from, const QString &to)
{
    return renameFile(from, to) ? 0 : errno;
}

} // namespace

QStringList pendingNamesOf(const QString &finalPath)
{
    const QFileInfo fi(finalPath);
    const QString name = fi.fileName();
    const QRegularExpression pending(QStringLiteral("^\\.%1(?:@[A-Za-z0-9_-]{1,40})?(?:\\.[0-9a-f]{16})?\\.part$")
                                         .arg(QRegularExpression::escape(name)));
    QStringList out;
    const QDir dir(fi.path());
    for (const QString &n : dir.entryList({u'.' + name + QStringLiteral("*.part")}, QDir::Files | QDir::Hidden | QDir::System))
        if (pending.match(n).hasMatch())
            out.append(dir.filePath(n));
    return out;
}

bool storedFileExists(const QString &finalPath)
{
    // Final, pending, final again: a rename between the first two looks shows in the third.
    return QFileInfo::exists(finalPath) || !pendingNamesOf(finalPath).isEmpty() || QFileInfo::exists(finalPath);
}

QString storedFileNow(const QString &finalPath)
{
    if (QFileInfo::exists(finalPath))
        return finalPath;
    const QStringList pending = pendingNamesOf(finalPath);
    return pending.isEmpty() ? finalPath : pending.first();
}

bool linkStoredFile(const QString &finalPath, const QString &to)
{
    const QByteArray target = QFile::encodeName(to);
    for (int look = 0; look < 2; ++look) {
        if (::link(QFile::encodeName(finalPath).constData(), target.constData()) == 0)
            return true;
        if (errno != ENOENT)
            return false;
        for (const QString &p : pendingNamesOf(finalPath)) {
            if (::link(QFile::encodeName(p).constData(), target.constData()) == 0)
                return true;
            if (errno != ENOENT)
                return false;
        }
    }
    errno = ENOENT;
    return false;
}

StoredFileTake takeStoredFile(const QString &finalPath, const QString &to, int *error)
{
    int code = renamed(finalPath, to);
    if (code == 0)
        return StoredFileTake::Taken;
    bool taken = false;
    auto failed = [&] {
        // What was taken goes back under the final name: its rows still name it.
        if (taken)
            renamed(to, finalPath);
        if (error)
            *error = code;
        return StoredFileTake::Failed;
    };
    if (code != ENOENT)
        return failed();
    // Every pending name: a loser's among them must not hide the committed writer's.
    for (const QString &p : pendingNamesOf(finalPath)) {
        code = renamed(p, to);
        if (code == 0)
            taken = true;
        else if (code != ENOENT)
            return failed();
    }
    // A pending name renamed meanwhile is under the final name now.
    code = renamed(finalPath, to);
    if (code == 0)
        return StoredFileTake::Taken;
    if (code != ENOENT)
        return failed();
    return taken ? StoredFileTake::Taken : StoredFileTake::Absent;
}

void publishCommittedFile(const QString &finalPath)
{
    const QString pending = pendingPath(finalPath);
    const int code = renamed(pending, finalPath);
    if (code == 0)
        return;
    if (code == ENOENT) {
        LogAdd(QStringLiteral("Storage: %1 was taken by a change that followed its commit").arg(pending));
        return;
    }
    throwStorageChangeFault(QStringLiteral("Cannot rename %1 to %2: %3").arg(pending, finalPath, QString::fromLocal8Bit(strerror(code))),
                            code, QFileInfo(finalPath).path());
}

bool releaseStoredFile(Tx11AdoConnection &conn, const QString &staged, const QString &finalPath)
{
    // A database that cannot tell keeps the file: the next sweep removes it.
    const QString hold = QLatin1String(ArchiveLease::BackupHold);
    const QString holder = ArchiveLease::holder(conn, hold);
    if (holder.isEmpty() && !ArchiveLease::running(conn, hold)) {
        QFile::remove(staged);
        return false;
    }
    const QString held = heldPath(finalPath, holder);
    if (!renameFile(staged, held))
        return false; // never staged
    if (!holder.isEmpty() && ArchiveLease::holder(conn, hold) != holder) {
        QFile::remove(held);
        return false;
    }
    return true;
}

QStringList storedFileNames(const QString &finalPath)
{
    const QFileInfo fi(finalPath);
    const QString name = fi.fileName();
    static const QString tail = QStringLiteral("(?:@[A-Za-z0-9_-]{1,40})?(?:\\.[0-9a-f]{16})?\\.(?:part|del|held)$");
    const QRegularExpression companionName(QStringLiteral("^\\.") + QRegularExpression::escape(name) + tail);
    QStringList out;
    if (QFileInfo::exists(finalPath))
        out.append(finalPath);
    const QDir dir(fi.path());
    for (const QString &n : dir.entryList({u'.' + name + u'*'}, QDir::Files | QDir::Hidden | QDir::System))
        if (companionName.match(n).hasMatch())
            out.append(dir.filePath(n));
    if (out.isEmpty() && QFileInfo::exists(finalPath))
        out.append(finalPath); // a pending name published meanwhile
    return out;
}

int sweepHeldFiles(Tx11AdoConnection &conn, const QString &root, const QString &holder)
{
    // Others' only when held a while before the hold was found free: a file held for a backup
    // that starts after this question is younger (a margin for the file system's coarse clock).
    const QDateTime asked = QDateTime::currentDateTimeUtc().addSecs(-2);
    const bool othersToo = !ArchiveLease::running(conn, QLatin1String(ArchiveLease::BackupHold));
    const QString own = holder.isEmpty() ? QString() : heldTag(holder);
    if (!othersToo && own.isEmpty())
        return 0;
    static const QRegularExpression held(
        QStringLiteral("^\\.[0-9A-Fa-f]{32}(?:@[A-Za-z0-9_-]{1,40})?(?:\\.([0-9a-f]{16}))?\\.held$"));
    int removed = 0;
    for (const QString &map : storageDirMaps(root)) {
        const QDir dir(map.isEmpty() ? root : QDir(root).filePath(map));
        for (const QFileInfo &fi : dir.entryInfoList({QStringLiteral(".*.held")}, QDir::Files | QDir::Hidden | QDir::System)) {
            const auto m = held.match(fi.fileName());
            if (!m.hasMatch())
                continue;
            const bool mine = !own.isEmpty() && m.captured(1) == own;
            if ((mine || (othersToo && fi.metadataChangeTime().toUTC() < asked)) && QFile::remove(fi.absoluteFilePath()))
                ++removed;
        }
    }
    if (removed)
        LogAdd(QStringLiteral("Storage: %1 files held for a backup removed").arg(removed));
    return removed;
}

bool removeIfExists(const QString &path)
{
    return !QFileInfo::exists(path) || QFile::remove(path);
}

bool settleStagingFile(Tx11AdoConnection &conn, const QString &dirPath, const QString &map, const QString &stored,
                       const QString &name)
{
    const QString finalPath = dirPath + stored;
    const QString path = dirPath + name;
    // Does the archive, as committed, name the file (NamedStoredFiles: a version row, a kept
    // file's record, an object row)?
    const QString relative = NamedStoredFiles::pathOf(map, stored);
    bool named = false;
    try {
        named = !relative.isEmpty() && NamedStoredFiles::namedNow(conn, {relative}).contains(relative);
    } catch (const AppError &) {
        return false; // the database cannot tell: left for the next sweep
    }
    if (named && !QFileInfo::exists(finalPath)) {
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(finalPath).constData()) == 0)
            LogAdd(QStringLiteral("Storage: %1 completed after an interrupted write").arg(finalPath));
    } else if (releaseStoredFile(conn, path, finalPath)) {
        // A set taken before the change's commit names the file: the backup's zip reads it.
        LogAdd(QStringLiteral("Storage: %1, left by an interrupted write, kept for the running backup").arg(path));
    } else {
        LogAdd(QStringLiteral("Storage: %1 removed, left by an interrupted write").arg(path));
    }
    return true;
}

int cleanInterruptedWrites(Tx11AdoConnection &conn, const QString &root, const QDateTime &now)
{
    // ".NAME[@SERVER][.TOKEN].part" or ".NAME[@SERVER].del"; names without a server come from
    // versions that did not tag them.
    static const QRegularExpression leftover(
        QStringLiteral("^\\.([0-9A-Fa-f]{32})(?:@([A-Za-z0-9_-]{1,40}))?(\\.[0-9a-f]{16})?\\.(part|del)$"));
    const QString self = ServerContext::serverId();
    int handled = 0;
    for (const QString &map : storageDirMaps(root)) {
        const QString dirPath = map.isEmpty() ? root : root + map + u'/';
        const QStringList names = QDir(dirPath).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : names) {
            const auto m = leftover.match(name);
            if (!m.hasMatch())
                continue;
            const QString stored = m.captured(1);
            const QString path = dirPath + name;
            // Only what is provably abandoned: this server's own earlier run, or untouched for
            // longer than any write keeps its staging file (a peer's write may be under way).
            // The change time counts too: a rename or link marks the file, its content may be old.
            if (self.isEmpty() || m.captured(2) != self) {
                const QFileInfo fi(path);
                const QDateTime touched = std::max(fi.lastModified(), fi.metadataChangeTime());
                if (!touched.isValid() || touched.secsTo(now) < AbandonedStagingSeconds)
                    continue;
            }
            if (settleStagingFile(conn, dirPath, map, stored, name))
                ++handled;
        }
        if (handled)
            syncDirectory(dirPath);
    }
    return handled;
}

int removeUploadSpools(const QString &dir)
{
    int removed = 0;
    QDir d(dir);
    for (const QString &name : d.entryList({QStringLiteral("tarvane-upload-*")}, QDir::Files | QDir::Hidden))
        if (d.remove(name))
            ++removed;
    if (removed)
        LogAdd(QStringLiteral("Storage: %1 upload spool files of an earlier run removed from %2").arg(removed).arg(dir));
    return removed;
}

void storeStartUp(Tx11AdoConnection &conn)
{
    removeUploadSpools(TempPath());
    if (!ServerContext::storagePath().trimmed().isEmpty()) {
        cleanInterruptedWrites(conn, StorageRoot());
        sweepHeldFiles(conn, StorageRoot());
    }
}

QString fileAccessPhrase(Tx11AdoConnection &conn)
{
    // The value the system's own programs send; kept as a setting so a site can change it.
    return SettingsStore::ReadOption(conn, QStringLiteral("CheckIn_Access_Phrase"),
                                     QStringLiteral("TarvaneArchiveX20100;"))
        .toString();
}
