#include "core/logfile.h"

#include "core/paths.h"

#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

QMutex g_logMutex;
// The margin is per thread: the server's sessions each bracket their own operations, and one
// session's LogStart must not indent another's lines.
thread_local int t_margin = 0;

void appendLine(const QString &line)
{
    QByteArray data = line.toUtf8();
    data += "\r\n";
    const QByteArray path = LogFilename().toLocal8Bit();
    QMutexLocker lock(&g_logMutex);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        left -= n;
    }
    ::close(fd);
}

} // namespace

void LogAdd(const QString &pText)
{
    appendLine(QString(t_margin, QLatin1Char(' ')) + pText);
}

void LogStart(const QString &pmText)
{
    if (!pmText.isEmpty())
        LogAdd(pmText);
    t_margin += 4;
}

void LogEnd()
{
    t_margin = t_margin >= 4 ? t_margin - 4 : 0;
}

void AddToLog(const QString &S)
{
    appendLine(S);
}

int CurLogMargin()
{
    return t_margin;
}
