// What the camera window and the camera helper program (apps/TarvaneCamera) say to each other.
// The helper writes reports on its standard output: a line "keyword<TAB>field..." (fields
// percent-coded UTF-8), and after a frame line the frame's pixels. Qt Multimedia itself is known
// only to the helper.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace imaging {

namespace camline {
inline constexpr char Device[] = "device"; // description: the camera found; frames follow
inline constexpr char NoCamera[] = "none"; // the system has no camera; the helper leaves
inline constexpr char Frame[] = "frame";   // WIDTH HEIGHT, then WIDTH*HEIGHT*3 bytes of RGB, row by row
inline constexpr char Error[] = "error";   // message in the interface's language; the helper leaves
} // namespace camline

// What the window writes on the helper's standard input to end it (the end of input means the same).
inline constexpr char kCameraStopCommand[] = "stop\n";

// Frames are scaled down to fit this and sent at most once in this interval, so the pipe
// carries at most about 24 MB a second.
inline constexpr QSize kCameraFrameBound(1024, 768);
inline constexpr int kCameraFrameIntervalMs = 100;

QByteArray encodeCameraLine(const char *keyword, const QString &field = QString());
// The frame line and pixels of an image, scaled down to the bound first when larger.
QByteArray encodeCameraFrame(const QImage &image);

struct CameraReport {
    QByteArray keyword; // empty: nothing complete yet
    QString text;       // Device's description, Error's message
    QImage frame;
    bool malformed = false; // a line outside the protocol, or a frame outside the bound
};

// Takes the helper's output as it comes and hands back complete reports in order.
class CameraReportReader
{
public:
    void append(const QByteArray &data) { m_pending += data; }
    // The next complete report; an empty keyword when it has not all arrived yet.
    CameraReport next();

private:
    QByteArray m_pending;
};

} // namespace imaging
