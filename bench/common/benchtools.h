// Small helpers the benchmarks share: a line printed at once, a whole-number option of the
// command line, the median and the best of a run of timings, and the process's peak memory.
#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>

void say(const QString &line);

// The number after name among args, fallback when it is not given.
int option(const QStringList &args, const QString &name, int fallback);

// The middle timing (the upper of the two middle ones for an even count); 0 for none.
template <class Timings>
double median(Timings v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The smallest timing of a run that has at least one.
template <class Timings>
double best(const Timings &v)
{
    return *std::min_element(v.begin(), v.end());
}

// The peak resident memory of this process in MiB (VmHWM); -1 when it cannot be read.
double peakMiB();
// Starts the peak over from the present size, so that a step's own peak can be told apart.
void resetPeak();
