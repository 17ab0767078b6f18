// The lock that marks a home folder as in use by one server program (or by a backup or restore
// run from the command line): an exclusive flock(2) on "<home><program>.lock", held through the
// open file for the whole run. The kernel drops it when the process ends, however it ends, so a
// killed server always takes it again, whatever process or thread now has the number it wrote.
// The number in the file only tells an administrator who holds the lock.
#pragma once

#include <QString>

#include <memory>

class HomeLock
{
public:
    // The lock of the program's home; null with *error when another process holds it or the
    // file cannot be used.
    static std::unique_ptr<HomeLock> take(QString *error);
    ~HomeLock();
    HomeLock(const HomeLock &) = delete;
    HomeLock &operator=(const HomeLock &) = delete;

    // The lock file of the program's home.
    static QString path();

private:
    explicit HomeLock(int fd) : m_fd(fd) {}
    int m_fd;
};
