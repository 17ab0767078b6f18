/*
 * Sends a helper's data out with blocking writes and watches its input on a detached thread.
 */
#include "imaging/helperio.h"

#include <cerrno>
#include <thread>
#include <unistd.h>

namespace imaging {

void writeToWindow(const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, data.constData() + done, size_t(data.size() - done));
        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            _exit(2); // the window is gone
        done += n;
    }
}

void watchWindowInput(const QByteArray &word, std::function<void()> then)
{
    std::thread([word, then = std::move(then)] {
        char buffer[256];
        QByteArray pending;
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            pending.append(buffer, n);
            // Searching all input received so far also finds a word split over two reads.
            if (pending.contains(word))
                break;
        }
        then();
    }).detach();
}

} // namespace imaging
