// The home folder's lock (see homelock.h).
#include "server/host/homelock.h"

#include "core/paths.h"

#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

QString HomeLock::path() { return ProgPath() + AppName() + QStringLiteral(".lock"); }

std::unique_ptr<HomeLock> HomeLock::take(QString *error)
{
    const QString file = path();
    // Close-on-exec: a child (pg_dump) never shares the lock, so one that outlives the server
    // cannot keep its home from starting again.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = QStringLiteral("The lock file %1 cannot be written: %2.").arg(file, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        const int code = errno;
        if (code == EWOULDBLOCK) {
            // The holder's number as it wrote it (empty while it is being written).
            char text[32] = {};
            const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
            const qint64 pid = n > 0 ? QByteArray(text, int(n)).split('\n').value(0).trimmed().toLongLong() : 0;
            *error = pid > 0 ? QStringLiteral("Another server (process %1) runs on the home folder %2.").arg(pid).arg(ProgPath())
                             : QStringLiteral("Another server runs on the home folder %1.").arg(ProgPath());
        } else {
            *error = QStringLiteral("The lock file %1 cannot be locked: %2.").arg(file, QString::fromLocal8Bit(std::strerror(code)));
        }
        ::close(fd);
        return nullptr;
    }
    // The lines an earlier version wrote (process, program, host), so either version reads them.
    const QByteArray info = QByteArray::number(qint64(::getpid())) + '\n' + AppName().toUtf8() + '\n'
        + QSysInfo::machineHostName().toUtf8() + '\n';
    // Held whether or not this is written: the lines only tell an administrator who holds it.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t n = ::pwrite(fd, info.constData(), size_t(info.size()), 0);
    }
    return std::unique_ptr<HomeLock>(new HomeLock(fd));
}

HomeLock::~HomeLock()
{
    // The file stays: removing it would let a process that opened it a moment ago lock a name
    // that no longer exists while the next one locks a new file.
    ::close(m_fd);
}
