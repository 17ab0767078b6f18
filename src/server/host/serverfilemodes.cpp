// Modes of the server's files (see serverfilemodes.h).
#include "server/host/serverfilemodes.h"

#include "core/logfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>

namespace ServerFileModes {

namespace {
constexpr mode_t kClosed = S_IWGRP | S_IRWXO; // 0027
}

void restrictNewFiles()
{
    const mode_t caller = ::umask(kClosed);
    ::umask(caller | kClosed);
}

void restrictExisting(const QStringList &paths)
{
    for (const QString &path : paths) {
        const QByteArray name = QFile::encodeName(path);
        struct stat st = {};
        if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & kClosed) == 0)
            continue;
        if (::chmod(name.constData(), st.st_mode & 07777 & ~kClosed) != 0)
            LogAdd(QStringLiteral("The mode of \"%1\" could not be narrowed: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
}

namespace {
// nftw's callback takes no state of its own; restrictTree runs on one thread at a time (start).
int g_narrowed = 0, g_refused = 0, g_firstErrno = 0;
QByteArray g_firstRefused;

int narrowEntry(const char *path, const struct stat *st, int type, struct FTW *)
{
    if ((type != FTW_F && type != FTW_D && type != FTW_DP) || (st->st_mode & kClosed) == 0)
        return 0; // links (FTW_SL), unreadable folders and closed entries stay as they are
    if (::chmod(path, st->st_mode & 07777 & ~kClosed) == 0) {
        ++g_narrowed;
    } else if (g_refused++ == 0) {
        g_firstErrno = errno;
        g_firstRefused = path;
    }
    return 0;
}
} // namespace

int restrictTree(const QString &root)
{
    g_narrowed = g_refused = g_firstErrno = 0;
    g_firstRefused.clear();
    if (root.trimmed().isEmpty())
        return 0;
    // FTW_PHYS: a link is reported as a link, never followed; FTW_MOUNT: the walk stays on the
    // folder's own file system.
    if (::nftw(QFile::encodeName(root).constData(), narrowEntry, 16, FTW_PHYS | FTW_MOUNT) != 0 && errno != ENOENT)
        LogAdd(QStringLiteral("The modes below \"%1\" could not all be read: %2").arg(root, QString::fromLocal8Bit(std::strerror(errno))));
    if (g_narrowed > 0)
        LogAdd(QStringLiteral("Storage: %1 files and folders below \"%2\" were open to others (an older backup's restore); "
                              "their modes were narrowed to 0640 and 0750 at most.")
                   .arg(g_narrowed)
                   .arg(root));
    if (g_refused > 0)
        LogAdd(QStringLiteral("Storage: the modes of %1 files and folders below \"%2\" open to others could not be narrowed "
                              "(the first: \"%3\": %4); give them to the server's user, or narrow them by hand.")
                   .arg(g_refused)
                   .arg(root, QFile::decodeName(g_firstRefused), QString::fromLocal8Bit(std::strerror(g_firstErrno))));
    return g_narrowed;
}

} // namespace ServerFileModes
