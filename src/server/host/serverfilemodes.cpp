// Modes of the server's files (see serverfilemodes.h).
#include "server/host/serverfilemodes.h"

#include "core/logfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

struct TreeCount
{
    int narrowed = 0;
    int refused = 0;
    int firstErrno = 0;
    QByteArray firstRefused;

    void refuse(const QByteArray &path, int error)
    {
        if (refused++ == 0) {
            firstErrno = error;
            firstRefused = path;
        }
    }
};

// Narrows the open entry through its descriptor, from the mode the descriptor reports: a link
// swapped in after the walk's look is never followed, and no bit is ever added.
void narrowOpen(int fd, const struct stat &now, const QByteArray &path, TreeCount &count)
{
    if ((now.st_mode & kClosed) == 0)
        return;
    if (::fchmod(fd, now.st_mode & 07777 & ~kClosed) == 0)
        ++count.narrowed;
    else
        count.refuse(path, errno);
}

// Walks the folder open on dirFd (its own mode already seen to): every entry is looked at without
// following a link, opened without following one, checked to be the entry looked at (device and
// inode) and narrowed through its descriptor. Links, other kinds of files and entries of another
// file system (a mount inside) are left as they are. Takes dirFd over.
void walkFolder(int dirFd, dev_t device, const QByteArray &path, TreeCount &count)
{
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        count.refuse(path, errno);
        ::close(dirFd);
        return;
    }
    while (const struct dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        const QByteArray child = path + '/' + name;
        struct stat seen = {};
        if (::fstatat(::dirfd(dir), name, &seen, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                count.refuse(child, errno);
            continue;
        }
        const bool folder = S_ISDIR(seen.st_mode);
        if ((!folder && !S_ISREG(seen.st_mode)) || seen.st_dev != device)
            continue;
        if (!folder && (seen.st_mode & kClosed) == 0)
            continue; // nothing to narrow: not even opened
        const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | (folder ? O_DIRECTORY : O_NONBLOCK);
        const int fd = ::openat(::dirfd(dir), name, flags);
        if (fd < 0) {
            // ELOOP/ENOTDIR: swapped for a link or another kind since the look; ENOENT: gone.
            if (errno != ELOOP && errno != ENOTDIR && errno != ENOENT && (seen.st_mode & kClosed) != 0)
                count.refuse(child, errno);
            continue;
        }
        struct stat now = {};
        if (::fstat(fd, &now) != 0 || now.st_dev != seen.st_dev || now.st_ino != seen.st_ino) {
            ::close(fd); // another file was put in its place: not the one looked at
            continue;
        }
        narrowOpen(fd, now, child, count);
        if (folder)
            walkFolder(fd, device, child, count);
        else
            ::close(fd);
    }
    ::closedir(dir);
}

} // namespace

int restrictTree(const QString &root)
{
    TreeCount count;
    QString folder = root.trimmed();
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    if (folder.isEmpty())
        return 0;
    const QByteArray name = QFile::encodeName(folder);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    struct stat st = {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (error != ENOENT)
            LogAdd(QStringLiteral("The modes below \"%1\" could not all be read: %2").arg(root, QString::fromLocal8Bit(std::strerror(error))));
        return 0;
    }
    narrowOpen(fd, st, name, count);
    walkFolder(fd, st.st_dev, name, count);
    if (count.narrowed > 0)
        LogAdd(QStringLiteral("Storage: %1 files and folders below \"%2\" were open to others (an older backup's restore); "
                              "their modes were narrowed to 0640 and 0750 at most.")
                   .arg(count.narrowed)
                   .arg(root));
    if (count.refused > 0)
        LogAdd(QStringLiteral("Storage: the modes of %1 files and folders below \"%2\" open to others could not be narrowed "
                              "(the first: \"%3\": %4); give them to the server's user, or narrow them by hand.")
                   .arg(count.refused)
                   .arg(root, QFile::decodeName(count.firstRefused), QString::fromLocal8Bit(std::strerror(count.firstErrno))));
    return count.narrowed;
}

} // namespace ServerFileModes
