// Small helpers the benchmarks share: a line printed at once, a whole-number option of the
// command line, and the median of a run of timings.
#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>

inline void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The number after name among args, fallback when it is not given.
inline int option(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
}

// The middle timing (the upper of the two middle ones for an even count); 0 for none.
template <class Timings>
double median(Timings v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
