// Waiting outside a Qt Test function (the harness, helpers beside a worker thread): looks at a
// condition until it holds or the deadline passes, handling events in between. A test function
// waits with QTRY_VERIFY / QTRY_COMPARE (or QTest::qWaitFor) instead; a fixed sleep only stays
// where the passing time is itself the behaviour under test.
#pragma once

#include "support/testtime.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

// True once done() holds; false when timeoutMs (at rest, scaled for this machine) passed first.
template <typename Predicate>
bool waitUntil(Predicate done, int timeoutMs)
{
    const QDeadlineTimer deadline(scaledMs(timeoutMs));
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5); // the polling step, not a wait for something to happen
    }
    return true;
}
