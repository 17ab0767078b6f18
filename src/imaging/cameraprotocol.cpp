/*
 * Encodes and decodes the byte stream between the camera helper and the window. Reports are
 * tab-separated lines, and a frame line is followed by raw RGB bytes whose count comes from its
 * width and height. CameraReportReader::next() takes one report from the front of m_pending and
 * leaves an unfinished one there until more bytes are appended.
 */
#include "imaging/cameraprotocol.h"

#include <cstring>

namespace imaging {

QByteArray encodeCameraLine(const char *keyword, const QString &field)
{
    QByteArray line(keyword);
    // Percent coding turns a tab into %09 and a newline into %0A, so text cannot break the line
    // format. A null field writes no tab at all.
    if (!field.isNull())
        line += '\t' + field.toUtf8().toPercentEncoding(" /:()+=@._-");
    return line + '\n';
}

QByteArray encodeCameraFrame(const QImage &image)
{
    QImage frame = image;
    // For example, 1920x1080 becomes 1024x576.
    if (frame.width() > kCameraFrameBound.width() || frame.height() > kCameraFrameBound.height())
        frame = frame.scaled(kCameraFrameBound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    frame = frame.convertToFormat(QImage::Format_RGB888);
    const qsizetype row = qsizetype(frame.width()) * 3;
    QByteArray out = QByteArray(camline::Frame) + '\t' + QByteArray::number(frame.width()) + '\t'
                     + QByteArray::number(frame.height()) + '\n';
    const qsizetype header = out.size();
    out.resize(header + row * frame.height());
    // Rows are copied one by one because QImage pads scan lines to 4 bytes: at width 101 a row has
    // 303 bytes of pixels in a 304-byte line, and the stream carries 303.
    for (int y = 0; y < frame.height(); ++y)
        std::memcpy(out.data() + header + row * y, frame.constScanLine(y), size_t(row));
    return out;
}

CameraReport CameraReportReader::next()
{
    CameraReport report;
    const qsizetype end = m_pending.indexOf('\n');
    if (end < 0) {
        // A line is short; a long run without an end of line is not ours.
        report.malformed = m_pending.size() > 4096;
        // An empty keyword means "wait for more", so the broken line needs some keyword to be
        // noticed.
        if (report.malformed)
            report.keyword = "?";
        return report;
    }
    const QList<QByteArray> parts = m_pending.left(end).split('\t');
    const QByteArray keyword = parts.value(0);
    if (keyword == camline::Frame) {
        bool okW = false;
        bool okH = false;
        const int w = parts.value(1).toInt(&okW);
        const int h = parts.value(2).toInt(&okH);
        // The size is checked before it is used to allocate or copy. The bad bytes stay in
        // m_pending, so the caller has to give up, as readReports() does.
        if (!okW || !okH || w < 1 || h < 1 || w > kCameraFrameBound.width() || h > kCameraFrameBound.height()) {
            report.keyword = keyword;
            report.malformed = true;
            return report;
        }
        const qsizetype row = qsizetype(w) * 3;
        // Nothing is removed yet, so the frame line is parsed again on the next call. A 640x480
        // frame needs 921600 bytes after its newline.
        if (m_pending.size() < end + 1 + row * h)
            return report;
        QImage frame(w, h, QImage::Format_RGB888);
        const char *pixels = m_pending.constData() + end + 1;
        for (int y = 0; y < h; ++y)
            std::memcpy(frame.scanLine(y), pixels + row * y, size_t(row));
        m_pending.remove(0, end + 1 + row * h);
        report.keyword = keyword;
        report.frame = frame;
        return report;
    }
    report.keyword = keyword;
    report.text = QString::fromUtf8(QByteArray::fromPercentEncoding(parts.value(1)));
    report.malformed = keyword != camline::Device && keyword != camline::NoCamera && keyword != camline::Error;
    m_pending.remove(0, end + 1);
    return report;
}

} // namespace imaging
