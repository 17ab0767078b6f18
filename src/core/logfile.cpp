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
// Whom the thread's lines come from (see LogSource).
thread_local const LogSource *t_source = nullptr;

// Repeated lines (see logfile.h), under g_logMutex. Lines are grouped by their form: the text
// without its stamp, every run of digits taken as one number (a session's id, a time in ms, an
// address). Within a group's minute its first kLinesPerForm different lines are written, each
// once; the rest are held back and counted.
constexpr qint64 kRepeatWindowMs = 60000;
constexpr qsizetype kLinesPerForm = 5;
constexpr qsizetype kMaxRepeatKeys = 512; // forms kept; past it every count is written
// Past this size the log is moved aside (kAsideLogs earlier files kept), so they never hold
// much more than kAsideLogs + 1 times it, whatever floods the program. A flood from clients
// that have not logged in writes at most about 2.2 MB a minute (the limits below), so the
// lines written before five minutes of it are still there.
constexpr qint64 kMaxLogBytes = 8 * 1024 * 1024;
constexpr int kAsideLogs = 4;
// A line is cut here, with its length named; the lines of a client that has not logged in
// sooner. A name a client sent is cut within its line sooner still.
constexpr qsizetype kMaxLineChars = 8192;
constexpr qsizetype kMaxLineCharsBeforeLogin = 1024;
constexpr qsizetype kMaxOutsideChars = 160;
// Before a login: lines of one address a minute, and of all addresses together; addresses
// followed at once (the others share one count).
constexpr int kLinesPerPeer = 20;
constexpr int kLinesBeforeLogin = 300;
constexpr qsizetype kMaxPeers = 256;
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

// The lines of one address before a login within its minute, under g_logMutex.
struct PeerLines
{
    qint64 windowEnd = 0;
    int written = 0;
    int held = 0; // lines not written
};
QHash<QString, PeerLines> g_peers; // an empty key: the addresses past kMaxPeers
qint64 g_beforeLoginWindowEnd = 0;
int g_beforeLoginWritten = 0;

bool hiddenChar(char32_t cp, bool marks)
{
    const QChar::Category cat = QChar::category(cp);
    return cat == QChar::Other_Control || cat == QChar::Other_Format || cat == QChar::Other_Surrogate
        || (QChar::isSpace(cp) && cp != U' ')
        || (marks && (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing || cp == 0x0640));
}

// The first n UTF-16 units of text, fewer when the last would split a pair or a line break.
QString leftWhole(const QString &text, qsizetype n)
{
    if (n < text.size() && n > 0 && (text.at(n - 1).isHighSurrogate() || text.at(n - 1) == QLatin1Char('\r')))
        --n;
    return text.left(n);
}

// text cut at max characters (taken from its first max), the length it had named.
QString cutText(const QString &shown, qsizetype originalSize, qsizetype max)
{
    if (shown.size() <= max && originalSize <= max)
        return shown;
    return leftWhole(shown, max) + QStringLiteral("... (%1 characters)").arg(originalSize);
}

// A text as one line of the file: every break's next part goes on in a line marked "| " behind
// the margin, everything else hidden written visible, cut at max.
QString boundedLine(const QString &text, qsizetype max)
{
    const QString taken = leftWhole(text, max);
    QString out;
    bool plain = true;
    for (const QChar c : taken)
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F) {
            plain = false;
            break;
        }
    if (plain) {
        out = taken;
    } else {
        qsizetype margin = 0;
        while (margin < taken.size() && taken.at(margin) == QLatin1Char(' '))
            ++margin;
        const QString continued = QStringLiteral("\r\n") + QString(margin, QLatin1Char(' ')) + QStringLiteral("| ");
        qsizetype from = 0;
        for (qsizetype i = 0; i <= taken.size(); ++i) {
            const bool end = i == taken.size();
            if (!end && taken.at(i) != QLatin1Char('\r') && taken.at(i) != QLatin1Char('\n'))
                continue;
            if (from > 0)
                out += continued;
            out += visibleLogText(taken.mid(from, i - from));
            if (!end && taken.at(i) == QLatin1Char('\r') && i + 1 < taken.size() && taken.at(i + 1) == QLatin1Char('\n'))
                ++i;
            from = i + 1;
        }
    }
    return cutText(out, text.size(), max);
}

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
    for (int n = kAsideLogs; n > 1; --n)
        ::rename((path + '.' + QByteArray::number(n - 1)).constData(), (path + '.' + QByteArray::number(n)).constData());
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
        writeAll(STDERR_FILENO, line.toUtf8().replace("\r\n", "\n") + '\n');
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

// Under g_logMutex.
void writePeerCount(const QString &peer, const PeerLines &p)
{
    if (p.held > 0)
        writeLine(stampNow()
                  + QStringLiteral("%1 more line%2 of %3 before a login within a minute not written")
                        .arg(p.held)
                        .arg(p.held == 1 ? "" : "s")
                        .arg(peer.isEmpty() ? QStringLiteral("other addresses") : peer));
}

// Under g_logMutex: whether the line of peer before a login is written; else it is counted.
bool roomBeforeLogin(const QString &address, qint64 now)
{
    if (now >= g_beforeLoginWindowEnd) {
        g_beforeLoginWindowEnd = now + kRepeatWindowMs;
        g_beforeLoginWritten = 0;
    }
    const QString peer = g_peers.contains(address) || g_peers.size() < kMaxPeers ? address : QString();
    PeerLines &p = g_peers[peer];
    if (now >= p.windowEnd) {
        writePeerCount(peer, p);
        p = PeerLines{now + kRepeatWindowMs, 0, 0};
    }
    if (p.written >= kLinesPerPeer || g_beforeLoginWritten >= kLinesBeforeLogin) {
        ++p.held;
        return false;
    }
    ++p.written;
    ++g_beforeLoginWritten;
    return true;
}

// Under g_logMutex: the counts of the windows that ended (all: every one).
void sweepRepeats(qint64 now, bool all)
{
    for (auto it = g_peers.begin(); it != g_peers.end();) {
        if (!all && now < it->windowEnd) {
            ++it;
            continue;
        }
        writePeerCount(it.key(), *it);
        it = g_peers.erase(it);
    }
    for (auto it = g_repeats.begin(); it != g_repeats.end();) {
        if (!all && now < it->windowEnd) {
            ++it;
            continue;
        }
        writeRepeatCount(*it);
        it = g_repeats.erase(it);
    }
    if (all)
        g_beforeLoginWindowEnd = 0;
    g_nextSweep = now + 1000;
}

void appendLine(const QString &text)
{
    const qint64 now = steadyMs();
    const LogOrigin origin = t_source ? t_source->logOrigin() : LogOrigin{};
    const QString line = boundedLine(text, origin.beforeLogin ? kMaxLineCharsBeforeLogin : kMaxLineChars);
    const QString key = repeatKey(line);
    // A source's lines fold only with its own.
    QString form = formOf(key);
    if (!origin.key.isEmpty())
        form += QChar(origin.beforeLogin ? 1 : 2) + origin.key; // characters no line holds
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
        if (origin.beforeLogin && !roomBeforeLogin(origin.key, now))
            return;
        it->written.append(key);
        writeLine(line);
        return;
    }
    if (origin.beforeLogin && !roomBeforeLogin(origin.key, now))
        return;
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

QString visibleLogText(const QString &text, bool marks)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t cp : text.toUcs4()) {
        if (hiddenChar(cp, marks))
            out += QStringLiteral("<U+%1>").arg(uint(cp), 4, 16, QLatin1Char('0')).toUpper();
        else
            out += QString::fromUcs4(&cp, 1);
    }
    return out;
}

QString outsideLogText(const QString &text)
{
    return cutText(visibleLogText(leftWhole(text, kMaxOutsideChars)), text.size(), kMaxOutsideChars);
}

void setThreadLogSource(const LogSource *source)
{
    t_source = source;
}

LogSourceScope::LogSourceScope(const LogSource *source) : m_previous(t_source)
{
    t_source = source;
}

LogSourceScope::~LogSourceScope()
{
    t_source = m_previous;
}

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
