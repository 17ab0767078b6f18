// Reading and writing picture files with bounded memory: TIFF through libtiff (every page),
// GIF writing through giflib, JPEG encoding through libjpeg-turbo, the rest through Qt.
// Writers build the file under a side name and rename it at the end, so a failure never
// leaves half a file under the target name.
#pragma once

#include "imaging/imagelimits.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace imaging {

enum class ImageKind { Bmp, Jpeg, Png, Gif, Tiff };

// The kind for a file suffix (any case, with or without the dot); Bmp for unknown ones when
// fallback is set, else false is returned through ok.
ImageKind kindForSuffix(const QString &suffix, bool *ok = nullptr);

// The first page of a picture file. A missing, damaged, unknown or oversized file gives a
// null image and a message in error.
QImage readImage(const QString &path, QString *error = nullptr);
// The declared size of a picture without decoding it; invalid when it cannot be read.
QSize declaredSize(const QString &path);
// Number of pages of a TIFF file (1 for other pictures, 0 when unreadable).
int pageCount(const QString &path);
// Page index of a TIFF file (0-based).
QImage readTiffPage(const QString &path, int index, QString *error = nullptr);

// The most memory a preview's picture takes while it is read: the decoded page, its working
// buffers and the reader's own.
constexpr qint64 kPreviewMemory = qint64(256) * 1024 * 1024;

// Page index of a picture file (0 for files other than TIFF) for showing it: decoded in bands
// straight into its final format and scaled down on the way in when its full size would not
// fit, so reading it takes at most about maxBytes. A picture that cannot be read within that
// (an unusual layout in one huge strip) gives a null image and a message in error.
QImage readPreviewPage(const QString &path, int index, qint64 maxBytes = kPreviewMemory, QString *error = nullptr);

// Writes image as kind; quality (1..100) applies to JPEG. False with a message on failure.
bool writeImage(const QImage &image, const QString &path, ImageKind kind, int quality, QString *error = nullptr);

// Writes a bitmap file of 32 bits a pixel (uncompressed, the fourth byte unused), which
// Qt's own writer cannot make (it writes colour as 24 bits). False with a message on failure.
bool writeBmp32(const QImage &image, const QString &path, QString *error = nullptr);

// The image as a JPEG stream (greyscale pictures stay one channel).
QByteArray encodeJpeg(const QImage &image, int quality);
// Whether the picture holds only grey values (checks the format, then the colours).
bool isGreyscale(const QImage &image);

// A multi-page TIFF built one page at a time; commit() renames it into place.
class TiffWriter
{
public:
    explicit TiffWriter(const QString &path);
    ~TiffWriter();
    TiffWriter(const TiffWriter &) = delete;
    TiffWriter &operator=(const TiffWriter &) = delete;

    bool addPage(const QImage &image);
    bool commit();
    void abort();
    int pages() const { return m_pages; }
    QString errorString() const { return m_error; }

private:
    QString m_path;
    QString m_partPath;
    void *m_tiff = nullptr;
    int m_pages = 0;
    QString m_error;
};

} // namespace imaging
