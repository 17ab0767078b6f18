// The pipes of a helper program (apps/TarvaneScan, apps/TarvaneCamera) to the window that
// started it.
#pragma once

#include <QByteArray>

#include <functional>

namespace imaging {

// Writes all of data to standard output; a window that is gone (the pipe closed) ends the helper.
void writeToWindow(const QByteArray &data);

// Reads standard input on a thread of its own until word arrives or the input ends (the window
// went away), then calls then on that thread.
void watchWindowInput(const QByteArray &word, std::function<void()> then);

} // namespace imaging
