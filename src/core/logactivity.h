// What the calling thread is doing, for the log lines written far below it: a statement that
// fails says which job ran it ("while renewing the lease …"). Scoped; an inner activity hides
// the outer one until it ends.
#pragma once

#include <QString>

class LogActivity
{
public:
    explicit LogActivity(const QString &what);
    ~LogActivity();
    LogActivity(const LogActivity &) = delete;
    LogActivity &operator=(const LogActivity &) = delete;

    // The calling thread's innermost activity; empty when none is set.
    static QString current();

private:
    QString m_outer;
};
