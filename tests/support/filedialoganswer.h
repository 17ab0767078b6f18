// Answering a file dialog that a step of the program shows modally, as a user would.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <functional>

// Runs open (which shows a file dialog and returns once it is closed) while a timer looks every
// 20 ms for that dialog and hands it to answer. answer returns false to be asked again (the
// dialog is still reading its folder), else true once it has closed the dialog.
inline void runAnsweringFileDialog(const std::function<void()> &open, const std::function<bool(QFileDialog *)> &answer)
{
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (dialog && answer(dialog))
            timer.stop();
    });
    timer.start();
    open();
}
