#include "core/logfile.h"

#include "core/paths.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>

#include <chrono>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex g_logMutex;
// The margin is per thread: the server's sessions each bracket their own operations, and one
// session's LogStart must not indent another's lines.
thread_local int t_margin = 0;

// Repeated lines (see logfile.h), under g_logMutex.
constexpr qint64 kRepeatWindowMs = 60000;
constexpr qsizetype kMaxRepeatKeys = 512; // distinct lines kept; past it every count is written
struct Repeat
{
    qint64 windowEnd = 0;
    int count = 0; // lines held back since the line was written
};
QHash<QString, Repeat> g_repeats;
qint64 g_nextSweep = 0;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The line without a leading "yyyy-MM-dd hh:mm:ss " stamp (the application server's lines).
QString repeatKey(const QString &line)
{
    static const char pattern[] = "dddd-dd-dd dd:dd:dd ";
    constexpr qsizetype n = sizeof pattern - 1;
    if (line.size() < n)
        return line;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = line.at(i);
        if (pattern[i] == 'd' ? !c.isDigit() : c != QLatin1Char(pattern[i]))
            return line;
    }
    return line.mid(n);
}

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

// Under g_logMutex.
void writeLine(const QString &line)
{
    QByteArray data = line.toUtf8();
    data += "\r\n";
    const QByteArray path = LogFilename().toLocal8Bit();
    if (logGoesToJournal())
        writeAll(STDERR_FILENO, line.toUtf8() + '\n');
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    writeAll(fd, data);
    ::close(fd);
}

// Stamped with the time the count is written (the minute's end), whether or not the line was.
void writeRepeatCount(const QString &key, int count)
{
    writeLine(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ")) + key
              + QStringLiteral(" (repeated %1 more time%2 within a minute)").arg(count).arg(count == 1 ? "" : "s"));
}

// Under g_logMutex: the counts of the windows that ended (all: every one).
void sweepRepeats(qint64 now, bool all)
{
    for (auto it = g_repeats.begin(); it != g_repeats.end();) {
        if (!all && now < it->windowEnd) {
            ++it;
            continue;
        }
        if (it->count > 0)
            writeRepeatCount(it.key(), it->count);
        it = g_repeats.erase(it);
    }
    g_nextSweep = now + 1000;
}

void appendLine(const QString &line)
{
    const qint64 now = steadyMs();
    QString key = repeatKey(line);
    QMutexLocker lock(&g_logMutex);
    if (now >= g_nextSweep)
        sweepRepeats(now, false);
    auto it = g_repeats.find(key);
    if (it != g_repeats.end() && now < it->windowEnd) {
        ++it->count;
        return;
    }
    if (it != g_repeats.end()) {
        if (it->count > 0)
            writeRepeatCount(it.key(), it->count);
        g_repeats.erase(it);
    }
    if (g_repeats.size() >= kMaxRepeatKeys)
        sweepRepeats(now, true);
    g_repeats.insert(std::move(key), Repeat{now + kRepeatWindowMs, 0});
    writeLine(line);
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

void LogFlushRepeats(bool all)
{
    QMutexLocker lock(&g_logMutex);
    sweepRepeats(steadyMs(), all);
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
