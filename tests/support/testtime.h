// Time limits inside the tests (waits, a client's I/O limit, an external program's limit) are
// generous at rest and stretch on a slow or busy machine instead of failing there: each is
// multiplied by TARVANE_TEST_TIME_FACTOR, which CTest passes from the build's cache
// (tests/CMakeLists.txt) along with Qt Test's watchdog and its own limits, scaled alike.
// A limit that is itself the behaviour under test (a login within 10 s of a flood) scales too:
// the factor says how much slower than at rest this machine may be.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <climits>

inline int testTimeFactor()
{
    static const int factor = std::max(1, qEnvironmentVariableIntValue("TARVANE_TEST_TIME_FACTOR"));
    return factor;
}

// ms at rest, scaled for this machine.
inline int scaledMs(int ms)
{
    return int(std::min<qint64>(qint64(ms) * testTimeFactor(), INT_MAX));
}
