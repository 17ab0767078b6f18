// The camera helper: Qt Multimedia in a process of its own, started by each camera window. It
// looks for the system's default camera, reports it (or that there is none) and then sends its
// frames on standard output (imaging/cameraprotocol.h), scaled down and at a bounded rate, until
// a line "stop" on standard input or the end of standard input. A camera driver that hangs or
// crashes takes only this process with it: the window ends it when it stops answering. The
// process leaves with _exit from wherever it is, never stopping the camera first, since stopping
// a hung camera is just what can block for good.
//
//   TarvaneCamera [--arabic] [--pattern]
//
// --pattern shows a moving test card instead of a camera: a diagnostic source for machines
// without one.
#include "core/language.h"
#include "imaging/cameraprotocol.h"
#include "imaging/helperio.h"

#include <QCamera>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace imaging;

namespace {

// Colour bars with a square that crosses them, so one frame can be told from the next.
QImage testCard(int step)
{
    QImage card(320, 240, QImage::Format_RGB888);
    QPainter p(&card);
    const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue, Qt::black};
    for (int i = 0; i < 8; ++i)
        p.fillRect(i * 40, 0, 40, 240, bars[i]);
    p.fillRect((step * 8) % 280, 100, 40, 40, Qt::darkGray);
    return card;
}

int runPattern(QGuiApplication &app)
{
    writeToWindow(encodeCameraLine(camline::Device, BiStr(QStringLiteral("صورة اختبار"), QStringLiteral("Test pattern"))));
    int step = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&step] { writeToWindow(encodeCameraFrame(testCard(step++))); });
    timer.start(kCameraFrameIntervalMs);
    writeToWindow(encodeCameraFrame(testCard(step++)));
    return app.exec();
}

int runCamera(QGuiApplication &app)
{
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        writeToWindow(encodeCameraLine(camline::NoCamera));
        return 0;
    }
    writeToWindow(encodeCameraLine(camline::Device, device.description()));
    QCamera camera(device);
    QMediaCaptureSession session;
    QVideoSink sink;
    session.setCamera(&camera);
    session.setVideoSink(&sink);
    QElapsedTimer sent;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, [&sent](const QVideoFrame &frame) {
        if (sent.isValid() && sent.elapsed() < kCameraFrameIntervalMs)
            return;
        const QImage image = frame.toImage();
        if (image.isNull())
            return;
        sent.start();
        writeToWindow(encodeCameraFrame(image));
    });
    QObject::connect(&camera, &QCamera::errorOccurred, [](QCamera::Error, const QString &message) {
        writeToWindow(encodeCameraLine(camline::Error, BiStr(QStringLiteral("أبلغت الكاميرا عن خطأ: %1"),
                                                    QStringLiteral("The camera reported an error: %1"))
                                                  .arg(message)));
        _exit(0);
    });
    camera.start();
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // A window that is gone takes its helper with it, whatever the helper waits on.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    bool pattern = false;
    setProgramLanguage(English);
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--arabic") {
            setProgramLanguage(Arabic);
        } else if (arg == "--pattern") {
            pattern = true;
        } else {
            writeToWindow(encodeCameraLine(camline::Error, QStringLiteral("usage: TarvaneCamera [--arabic] [--pattern]")));
            _exit(1);
        }
    }
    // The helper shows nothing: frames are converted without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    // The window's "stop" line, or the end of our input (it went away), ends the process at once.
    watchWindowInput("stop", [] { _exit(0); });
    _exit(pattern ? runPattern(app) : runCamera(app));
}
