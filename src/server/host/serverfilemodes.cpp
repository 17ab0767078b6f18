// Modes of the server's files (see serverfilemodes.h).
#include "server/host/serverfilemodes.h"

#include "core/logfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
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

} // namespace ServerFileModes
