#include "core/logfile.h"

#include "core/paths.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QStringList>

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

// Repeated lines (see logfile.h), under g_logMutex. Lines are grouped by their form: the text
// without its stamp, every run of digits taken as one number (a session's id, a time in ms, an
// address). Within a group's minute its first kLinesPerForm different lines are written, each
// once; the rest are held back and counted.
constexpr qint64 kRepeatWindowMs = 60000;
constexpr qsizetype kLinesPerForm = 5;
constexpr qsizetype kMaxRepeatKeys = 512; // forms kept; past it every count is written
// Past this size the log is moved aside (one earlier file kept), so the two never hold much
// more than twice it, whatever floods the program.
constexpr qint64 kMaxLogBytes = 8 * 1024 * 1024;
struct Repeat
{
    qint64 windowEnd = 0;
    QStringList written; // the lines written within the window (without their stamps)
    int count = 0;       // lines held back since
    bool varied = false; // some held back differed from every line written
    QString last;        // the last line held back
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

// The line's form: every run of digits one '#'.
QString formOf(const QString &line)
{
    QString form;
    form.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (!line.at(i).isDigit())
            form += line.at(i);
        else if (form.isEmpty() || form.back() != QLatin1Char('#') || !line.at(i - 1).isDigit())
            form += QLatin1Char('#');
    }
    return form;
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

QString stampNow()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss "));
}

// Under g_logMutex: a log that reached its size is moved aside (replacing the one moved before),
// and the new one says where its earlier lines are.
int openLog(const QByteArray &path)
{
    int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size < kMaxLogBytes)
        return fd;
    ::close(fd);
    const QByteArray aside = path + ".1";
    if (::rename(path.constData(), aside.constData()) != 0)
        return ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0)
        writeAll(fd, (stampNow() + QStringLiteral("The log reached %1 MiB; its earlier lines are in %2")
                                       .arg(kMaxLogBytes / (1024 * 1024))
                                       .arg(QString::fromLocal8Bit(aside.mid(aside.lastIndexOf('/') + 1))))
                         .toUtf8()
                     + "\r\n");
    return fd;
}

// Under g_logMutex.
void writeLine(const QString &line)
{
    QByteArray data = line.toUtf8();
    data += "\r\n";
    const QByteArray path = LogFilename().toLocal8Bit();
    if (logGoesToJournal())
        writeAll(STDERR_FILENO, line.toUtf8() + '\n');
    const int fd = openLog(path);
    if (fd < 0)
        return;
    writeAll(fd, data);
    ::close(fd);
}

// Stamped with the time the count is written (the minute's end), whether or not the line was.
void writeRepeatCount(const Repeat &r)
{
    if (r.count <= 0)
        return;
    if (!r.varied)
        writeLine(stampNow() + r.written.constFirst()
                  + QStringLiteral(" (repeated %1 more time%2 within a minute)").arg(r.count).arg(r.count == 1 ? "" : "s"));
    else
        writeLine(stampNow() + r.last
                  + QStringLiteral(" (the last of %1 more line%2 within a minute that differ from the lines above only in "
                                   "their numbers)")
                        .arg(r.count)
                        .arg(r.count == 1 ? "" : "s"));
}

// Under g_logMutex: the counts of the windows that ended (all: every one).
void sweepRepeats(qint64 now, bool all)
{
    for (auto it = g_repeats.begin(); it != g_repeats.end();) {
        if (!all && now < it->windowEnd) {
            ++it;
            continue;
        }
        writeRepeatCount(*it);
        it = g_repeats.erase(it);
    }
    g_nextSweep = now + 1000;
}

void appendLine(const QString &line)
{
    const qint64 now = steadyMs();
    const QString key = repeatKey(line);
    QString form = formOf(key);
    QMutexLocker lock(&g_logMutex);
    if (now >= g_nextSweep)
        sweepRepeats(now, false);
    auto it = g_repeats.find(form);
    if (it != g_repeats.end() && now < it->windowEnd) {
        if (it->written.contains(key)) {
            ++it->count;
            return;
        }
        if (it->written.size() >= kLinesPerForm) {
            ++it->count;
            it->varied = true;
            it->last = key;
            return;
        }
        it->written.append(key);
        writeLine(line);
        return;
    }
    if (it != g_repeats.end()) {
        writeRepeatCount(*it);
        g_repeats.erase(it);
    }
    if (g_repeats.size() >= kMaxRepeatKeys)
        sweepRepeats(now, true);
    g_repeats.insert(std::move(form), Repeat{now + kRepeatWindowMs, {key}, 0, false, {}});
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
