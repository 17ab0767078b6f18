#include "core/logfile.h"

#include "core/paths.h"

#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex g_logMutex;
// The margin is per thread: the server's sessions each bracket their own operations, and one
// session's LogStart must not indent another's lines.
thread_local int t_margin = 0;

bool journalIsStderr()
{
    // systemd sets JOURNAL_STREAM to "device:inode" of the stream it connected; a child whose
    // standard error was redirected elsewhere inherits the variable but not the stream.
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = stream.indexOf(':');
    struct stat st;
    if (colon < 0 || ::fstat(STDERR_FILENO, &st) != 0)
        return false;
    bool okDev = false, okIno = false;
    const qulonglong dev = stream.left(colon).toULongLong(&okDev);
    const qulonglong ino = stream.mid(colon + 1).toULongLong(&okIno);
    return okDev && okIno && dev == qulonglong(st.st_dev) && ino == qulonglong(st.st_ino);
}

void writeAll(int fd, const QByteArray &data)
{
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
}

void appendLine(const QString &line)
{
    QByteArray data = line.toUtf8();
    data += "\r\n";
    const QByteArray path = LogFilename().toLocal8Bit();
    QMutexLocker lock(&g_logMutex);
    if (logGoesToJournal())
        writeAll(STDERR_FILENO, line.toUtf8() + '\n');
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    writeAll(fd, data);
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

bool logGoesToJournal()
{
    static const bool journal = journalIsStderr();
    return journal;
}

int CurLogMargin()
{
    return t_margin;
}
