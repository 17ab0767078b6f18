// Printing, options and memory of the benchmarks (see benchtools.h).
#include "common/benchtools.h"

#include <QByteArray>
#include <QFile>

// The flush makes the line appear at once even when stdout is a pipe or a file, which is otherwise
// buffered in blocks.
void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// A name that stands last has no value and gives fallback; a value that is not a number gives 0.
int option(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
}

// A line "VmHWM: 20480 kB" is cut after the colon, trimmed and split at the space, giving 20480 /
// 1024 = 20.
double peakMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}
