/*
 * Reads and writes picture files, using Qt for the common formats and calling libtiff, giflib and
 * libjpeg directly for the others. Reading recognises TIFF by content, checks the declared size
 * against the limits, then decodes at full size or, for previews, scaled to a memory budget.
 * Writing fills a side file that replaces the target once complete, through QSaveFile or, for GIF
 * and TIFF, a .part name. Failures return a null image or false, with the reason in an optional
 * string. TiffWriter collects pages through repeated addPage calls, and commit puts the finished
 * file in place.
 */
#include "imaging/imageio.h"

#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QScopeGuard>
#include <QSaveFile>
#include <QtEndian>

#include <cmath>
#include <csetjmp>
#include <functional>
#include <cstdio>
#include <gif_lib.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <vector>

namespace imaging {
namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("imaging", text);
}

// Accepts null, so callers that don't want the reason need no check of their own.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// libtiff reports errors through one process-wide callback, run on the thread that called the
// library. A string per thread keeps files handled at the same time from mixing their messages.
// Code that shows it clears it first, so that an older reason does not appear.
thread_local QString tiffLastError;

void tiffErrorHandler(const char *module, const char *fmt, va_list ap)
{
    // Longer messages are cut to 511 bytes and the terminator.
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, fmt, ap);
    tiffLastError = module ? QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(module), QString::fromLocal8Bit(buffer))
                           : QString::fromLocal8Bit(buffer);
}

// Replaces libtiff's default handler, which would print warnings to standard error.
void tiffWarningHandler(const char *, const char *, va_list) {}

void installTiffHandlers()
{
    // A static initialiser runs once even when several threads arrive together, so this can be
    // called before each use of libtiff.
    static const bool installed = [] {
        TIFFSetErrorHandler(tiffErrorHandler);
        TIFFSetWarningHandler(tiffWarningHandler);
        return true;
    }();
    (void)installed;
}

bool isTiffFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    // The length is given because the signatures contain a zero byte. II means little-endian and
    // MM big-endian; * (42) is classic TIFF and + (43) is BigTIFF. A file shorter than four bytes
    // matches none of them.
    return head == QByteArray("II*\0", 4) || head == QByteArray("MM\0*", 4) || head == QByteArray("II+\0", 4)
        || head == QByteArray("MM\0+", 4);
}

QString tooLargeText(qint64 w, qint64 h)
{
    return tr("The picture is too large to open (%1 x %2 pixels).").arg(w).arg(h);
}

bool sizeAllowed(qint64 w, qint64 h)
{
    // The sides are tested before the product, so w * h is not computed for sides beyond the
    // limit, such as the huge values a damaged TIFF header can hold.
    return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

// The file goes to a side name first and is renamed over the target once it is complete.
QString partName(const QString &path)
{
    return path + QStringLiteral(".part");
}

bool commitPart(const QString &part, const QString &path, QString *error)
{
    // QFile::rename does not overwrite an existing file, so the old one has to go first. If the
    // rename fails, the part file is removed as well.
    QFile::remove(path);
    if (!QFile::rename(part, path)) {
        QFile::remove(part);
        setError(error, tr("Cannot write the file %1.").arg(path));
        return false;
    }
    return true;
}

struct JpegErrorManager {
    // Must stay the first member: libjpeg hands back a pointer to base, and jpegErrorExit casts it
    // to the whole structure to reach jump.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg's own error_exit ends the program, and a replacement must not return to the library.
// This one jumps back to the setjmp in encodeJpeg, which then returns an empty array.
void jpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrorManager *>(info->err)->jump, 1);
}

bool writeGif(const QImage &image, const QString &path, QString *error)
{
    // GIF stores its width and height in 16 bits each.
    if (image.width() > 65535 || image.height() > 65535) {
        setError(error, tooLargeText(image.width(), image.height()));
        return false;
    }
    QImage indexed = image.format() == QImage::Format_Indexed8
        ? image
        : image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    if (indexed.isNull()) {
        setError(error, tr("Cannot convert the picture to 256 colours."));
        return false;
    }
    QList<QRgb> table = indexed.colorTable();
    // The colour map is written with 256 entries, matching the 8-bit pixels, so a shorter table is
    // padded with black. A picture with 10 colours gets 246 black entries that no pixel uses.
    table.resize(256, qRgb(0, 0, 0));
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = GifColorType{GifByteType(qRed(table[i])), GifByteType(qGreen(table[i])), GifByteType(qBlue(table[i]))};
    const QString part = partName(path);
    int code = 0;
    GifFileType *gif = EGifOpenFileName(QFile::encodeName(part).constData(), false, &code);
    if (!gif) {
        setError(error, tr("Cannot write the file %1: %2").arg(path, QString::fromLatin1(GifErrorString(code))));
        return false;
    }
    ColorMapObject *map = GifMakeMapObject(256, colours);
    // From here on ok stops the remaining steps after the first failure, while the map and the
    // file are still released below.
    bool ok = map && EGifPutScreenDesc(gif, indexed.width(), indexed.height(), 8, 0, map) == GIF_OK
        && EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < indexed.height(); ++y)
        ok = EGifPutLine(gif, const_cast<GifPixelType *>(indexed.constScanLine(y)), indexed.width()) == GIF_OK;
    // Saved now because closing frees gif; the message below prefers this earlier error to the one
    // from closing.
    const int gifError = gif->Error;
    if (map)
        GifFreeMapObject(map);
    // The close stands first in the condition so that it runs even when ok is already false.
    ok = EGifCloseFile(gif, &code) == GIF_OK && ok;
    if (!ok) {
        QFile::remove(part);
        setError(error, tr("Cannot write the file %1: %2").arg(path, QString::fromLatin1(GifErrorString(gifError ? gifError : code))));
        return false;
    }
    return commitPart(part, path, error);
}

// A TIFF file opened for reading with our handlers installed; null, with the reason, when it
// cannot be opened.
TIFF *openTiffForReading(const QString &path, QString *error)
{
    installTiffHandlers();
    tiffLastError.clear();
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        setError(error, tr("Cannot open the picture %1. %2").arg(path, tiffLastError));
    return tif;
}

} // namespace

// Takes a suffix with or without its dot and in any case, so ".JPG" gives Jpeg. An unknown suffix
// gives Bmp with *ok false; a caller that passes no ok cannot tell it from a real "bmp".
ImageKind kindForSuffix(const QString &suffix, bool *ok)
{
    QString s = suffix.toLower();
    if (s.startsWith(u'.'))
        s.remove(0, 1);
    if (ok)
        *ok = true;
    if (s == u"jpg" || s == u"jpeg" || s == u"jpe")
        return ImageKind::Jpeg;
    if (s == u"png")
        return ImageKind::Png;
    if (s == u"gif")
        return ImageKind::Gif;
    if (s == u"tif" || s == u"tiff")
        return ImageKind::Tiff;
    if (s != u"bmp" && ok)
        *ok = false;
    return ImageKind::Bmp;
}

// Reads the header only and decodes no pixels. The result is not checked against the limits, and
// it is an invalid QSize when the file cannot be opened or its reader cannot tell the size.
QSize declaredSize(const QString &path)
{
    if (isTiffFile(path)) {
        installTiffHandlers();
        TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
        if (!tif)
            return {};
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFClose(tif);
        // The tags are unsigned 32-bit values; clamping keeps one above INT_MAX from turning
        // negative. A missing tag leaves 0.
        return QSize(int(qMin<uint32_t>(w, INT_MAX)), int(qMin<uint32_t>(h, INT_MAX)));
    }
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.size();
}

// Only TIFF files are counted by page. Any other readable picture counts as 1, an animated GIF
// included, and 0 means there is nothing to show.
int pageCount(const QString &path)
{
    if (!isTiffFile(path))
        return QFileInfo(path).isFile() && declaredSize(path).isValid() ? 1 : 0;
    installTiffHandlers();
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return 0;
    const int count = TIFFNumberOfDirectories(tif);
    TIFFClose(tif);
    return count;
}

// Decodes one page at full size; index counts from 0, while the messages show it from 1.
QImage readTiffPage(const QString &path, int index, QString *error)
{
    TIFF *tif = openTiffForReading(path, error);
    if (!tif)
        return {};
    // Set only when every step has worked. The failures below do not return early but run on to
    // the single TIFFClose with this still null.
    QImage result;
    uint32_t w = 0, h = 0;
    if (!TIFFSetDirectory(tif, tdir_t(index))) {
        setError(error, tr("The picture %1 has no page %2.").arg(path).arg(index + 1));
    } else if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h)) {
        setError(error, tr("The picture %1 is damaged.").arg(path));
    } else if (!sizeAllowed(w, h)) {
        setError(error, tooLargeText(w, h));
    } else {
        // TIFFReadRGBAImage packs R, G, B, A from the lowest byte up: RGBA8888 in memory order.
        QImage image(int(w), int(h), QImage::Format_RGBA8888);
        if (image.isNull())
            setError(error, tooLargeText(w, h));
        else if (!TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<uint32_t *>(image.bits()), ORIENTATION_TOPLEFT, 0))
            setError(error, tr("The picture %1 is damaged. %2").arg(path, tiffLastError));
        else
            result = image.convertToFormat(QImage::Format_RGB32);
    }
    TIFFClose(tif);
    return result;
}

namespace {

// The size a page of w x h takes within budget bytes at 4 bytes a pixel: itself, or scaled
// down keeping its proportions.
QSize fittedSize(qint64 w, qint64 h, qint64 budget)
{
    // For example, a budget of 4,000,000 bytes allows 1,000,000 pixels. A page of 2000 x 2000 has
    // 4,000,000, so s is 0.5 and the result 1000 x 1000. The lower bounds of 1 keep the size from
    // being empty when the budget is tiny or even negative, or the page very narrow.
    const qint64 pixels = qMax<qint64>(budget / 4, 1);
    if (w * h <= pixels)
        return QSize(int(w), int(h));
    const double s = std::sqrt(double(pixels) / double(w * h));
    return QSize(qMax(1, int(w * s)), qMax(1, int(h * s)));
}

// Rows of a page read in order, a band at a time, as RGBA8888 (R, G, B, A bytes).
using BandReader = std::function<bool(int y0, int rows, QImage &band)>;

// Draws the bands of a w x h page into one picture of the fitted size, its final format.
QImage drawBands(int w, int h, const QSize &size, int bandRows, const BandReader &read)
{
    // Only the scaled picture and one band are held here, never the whole page at full size.
    QImage target(size, QImage::Format_RGB32);
    QImage band(w, bandRows, QImage::Format_RGBA8888);
    if (target.isNull() || band.isNull())
        return {};
    target.fill(Qt::white);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int y0 = 0; y0 < h; y0 += bandRows) {
        const int rows = qMin(bandRows, h - y0);
        // Called for each band from the top down, even for one that is not drawn, because the
        // scanline reader relies on getting the rows in order.
        if (!read(y0, rows, band))
            return {};
        // Both edges come from the same formula, so each band starts where the last one ended,
        // without a gap or an overlap. With h 1000, a target height of 300 and 128 rows, the first
        // band fills target rows 0 to 37 and the second starts at 38.
        const int ty0 = int(qint64(y0) * size.height() / h);
        const int ty1 = int(qint64(y0 + rows) * size.height() / h);
        // A thin band may cover no target row: 50 of 1000 rows on a target 10 high give 0 for both
        // edges, and that band is left out.
        if (ty1 > ty0)
            painter.drawImage(QRect(0, ty0, size.width(), ty1 - ty0), band, QRect(0, 0, w, rows));
    }
    return target;
}

// A scanline of the common layouts (one plane of 1-, 8- or 16-bit grey, palette or RGB
// samples) as RGBA8888; false for the others.
struct ScanlineLayout
{
    uint16_t bits = 0, samples = 0, photometric = 0;
    // These point into libtiff's own colour map, so they are valid only while the file is open on
    // this page. They are set for palette pictures alone.
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;

    // Fills the fields from the current page and tells whether sample and convert can handle it.
    // On false the caller must turn to libtiff's RGBA reader.
    bool read(TIFF *tif)
    {
        uint16_t planar = PLANARCONFIG_CONTIG;
        // The defaulted form supplies the standard's values when a tag is missing. The photometric
        // tag is read with the plain form, so a page without it is refused.
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || planar != PLANARCONFIG_CONTIG || TIFFIsTiled(tif))
            return false;
        switch (photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
            // Further samples, such as alpha, are accepted here and for RGB; sample steps over
            // them and convert ignores them. A palette page must have exactly one.
            return samples >= 1 && (bits == 1 || bits == 8 || bits == 16);
        case PHOTOMETRIC_RGB:
            return samples >= 3 && (bits == 8 || bits == 16);
        case PHOTOMETRIC_PALETTE:
            return samples == 1 && (bits == 1 || bits == 4 || bits == 8)
                && TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue);
        default:
            return false;
        }
    }

    // The sample s of pixel x of a line as 8 bits.
    int sample(const uchar *line, int x, int s) const
    {
        // Index of the sample within the line, the samples of one pixel lying side by side. In a
        // 1-bit line with one sample, pixel 10 is in byte 1 at bit 5, as the leftmost pixel has
        // the highest bit. With 4 bits, pixel 3 is the low half of byte 1, and the result is a
        // palette index from 0 to 15, not a brightness. With 16 bits the upper byte is kept.
        const qint64 i = qint64(x) * samples + s;
        switch (bits) {
        case 1:
            return (line[i >> 3] >> (7 - (i & 7))) & 1 ? 255 : 0;
        case 4:
            return (line[i >> 1] >> ((i & 1) ? 0 : 4)) & 15;
        case 16:
            return reinterpret_cast<const uint16_t *>(line)[i] >> 8;
        default:
            return line[i];
        }
    }

    void convert(const uchar *line, int w, uchar *out) const
    {
        for (int x = 0; x < w; ++x, out += 4) {
            int r, g, b;
            if (photometric == PHOTOMETRIC_PALETTE) {
                // sample widens a single bit to 0 or 255; dividing brings it back to the index 0
                // or 1.
                const int v = bits == 1 ? sample(line, x, 0) / 255 : sample(line, x, 0);
                // Colour map entries have 16 bits, so 65535 becomes 255.
                r = red[v] >> 8;
                g = green[v] >> 8;
                b = blue[v] >> 8;
            } else if (photometric == PHOTOMETRIC_RGB) {
                r = sample(line, x, 0);
                g = sample(line, x, 1);
                b = sample(line, x, 2);
            } else {
                // In a MINISWHITE page 0 stands for white, hence the inversion.
                r = g = b = photometric == PHOTOMETRIC_MINISWHITE ? 255 - sample(line, x, 0) : sample(line, x, 0);
            }
            out[0] = uchar(r);
            out[1] = uchar(g);
            out[2] = uchar(b);
            out[3] = 255;
        }
    }
};

} // namespace

// Decodes a page scaled to a budget of maxBytes. The picture is never enlarged, and the page
// limits of sizeAllowed still apply, however small the result would be.
QImage readPreviewPage(const QString &path, int index, qint64 maxBytes, QString *error)
{
    if (!isTiffFile(path)) {
        // Qt's readers decode at the scaled size where they can (JPEG) and never beyond the
        // allocation limit.
        if (index > 0) {
            setError(error, tr("The picture %1 has no page %2.").arg(path).arg(index + 1));
            return {};
        }
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        // The limit is in megabytes, and 0 would switch Qt's check off, hence at least 1.
        reader.setAllocationLimit(int(qMax<qint64>(1, maxBytes / (1024 * 1024))));
        const QSize size = reader.size();
        if (size.isValid() && !sizeAllowed(size.width(), size.height())) {
            setError(error, tooLargeText(size.width(), size.height()));
            return {};
        }
        // Half the budget goes to the result, leaving the rest for the reader's own work. Without
        // a known size the picture is read unscaled, held only by the allocation limit.
        if (size.isValid())
            reader.setScaledSize(fittedSize(size.width(), size.height(), maxBytes / 2));
        QImage image = reader.read();
        if (image.isNull())
            setError(error, tr("Cannot open the picture %1. %2").arg(path, reader.errorString()));
        return image;
    }
    TIFF *tif = openTiffForReading(path, error);
    if (!tif)
        return {};
    // Closes the file on each of the returns below.
    const auto close = qScopeGuard([tif] { TIFFClose(tif); });
    uint32_t w = 0, h = 0;
    if (!TIFFSetDirectory(tif, tdir_t(index))) {
        setError(error, tr("The picture %1 has no page %2.").arg(path).arg(index + 1));
        return {};
    }
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h)) {
        setError(error, tr("The picture %1 is damaged.").arg(path));
        return {};
    }
    if (!sizeAllowed(w, h)) {
        setError(error, tooLargeText(w, h));
        return {};
    }
    // An eighth of the budget for the band being decoded, as much again for drawing it, the
    // rest for the picture.
    const qint64 bandBytes = qMax<qint64>(maxBytes / 8, qint64(w) * 4);
    // With 64 MiB the band's share is 8,388,608 bytes; a page 5000 wide needs 20,000 bytes a row,
    // which gives 419 rows. One row is the least, even when it alone exceeds an eighth of the
    // budget, and a band is never taller than the page.
    const int bandRows = int(qBound<qint64>(1, bandBytes / (qint64(w) * 4), h));
    const QSize size = fittedSize(w, h, maxBytes - 2 * bandBytes);
    QImage result;
    ScanlineLayout layout;
    if (layout.read(tif)) {
        // Line by line: libtiff holds one line, whatever the strips are like.
        std::vector<uchar> line(size_t(TIFFScanlineSize64(tif)));
        // Counts the lines across all bands. A compressed strip can only be decoded forwards, so a
        // band that does not continue at this line is treated as an error.
        int next = 0;
        result = drawBands(int(w), int(h), size, bandRows, [&](int y0, int rows, QImage &band) {
            for (int y = 0; y < rows; ++y, ++next) {
                if (next != y0 + y || TIFFReadScanline(tif, line.data(), uint32_t(next), 0) < 0)
                    return false;
                layout.convert(line.data(), int(w), band.scanLine(y));
            }
            return true;
        });
    } else {
        // Other layouts through libtiff's RGBA reader, a band at a time; it decodes whole
        // strips or tiles, so one of them must fit the band's share.
        const qint64 unit = qint64(TIFFIsTiled(tif) ? TIFFTileSize64(tif) : TIFFStripSize64(tif));
        if (unit > bandBytes) {
            setError(error, tr("The picture %1 is too large to preview (%2 x %3 pixels).").arg(path).arg(w).arg(h));
            return {};
        }
        char message[1024] = {};
        TIFFRGBAImage img;
        // Begin fills img and must be matched by End, which is reached whether or not the drawing
        // works.
        if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&img, tif, 0, message)) {
            setError(error, tr("The picture %1 is damaged. %2").arg(path, QString::fromLocal8Bit(message)));
            return {};
        }
        // Asks for the rows from the top down, the order in which drawBands places its bands.
        img.req_orientation = ORIENTATION_TOPLEFT;
        result = drawBands(int(w), int(h), size, bandRows, [&](int y0, int rows, QImage &band) {
            // Moves the reader to the band's first row; the band is then filled from its own top,
            // and the last one may have fewer rows.
            img.row_offset = y0;
            img.col_offset = 0;
            return TIFFRGBAImageGet(&img, reinterpret_cast<uint32_t *>(band.bits()), w, uint32_t(rows)) != 0;
        });
        TIFFRGBAImageEnd(&img);
    }
    if (result.isNull())
        setError(error, tr("The picture %1 is damaged. %2").arg(path, tiffLastError));
    return result;
}

// Reads the first page of a TIFF, or any picture Qt can read, at full size. The content decides
// the format, so a wrong suffix does no harm.
QImage readImage(const QString &path, QString *error)
{
    if (!QFileInfo(path).isFile()) {
        setError(error, tr("The file %1 does not exist.").arg(path));
        return {};
    }
    if (isTiffFile(path))
        return readTiffPage(path, 0, error);
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // Room for the largest allowed picture at 4 bytes a pixel, in megabytes; the 1 makes up for
    // the division rounding down.
    reader.setAllocationLimit(int(kMaxImagePixels * 4 / (1024 * 1024)) + 1);
    const QSize size = reader.size();
    if (size.isValid() && !sizeAllowed(size.width(), size.height())) {
        setError(error, tooLargeText(size.width(), size.height()));
        return {};
    }
    QImage image = reader.read();
    if (image.isNull())
        setError(error, tr("Cannot open the picture %1. %2").arg(path, reader.errorString()));
    return image;
}

bool isGreyscale(const QImage &image)
{
    if (image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16)
        return true;
    // Looks at the colours themselves, so a picture in a colour format that holds only greys
    // counts too. For formats without a colour table that can mean testing every pixel.
    return image.isGrayscale();
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    const bool grey = isGreyscale(image);
    // The row format has to match input_components below: one byte a pixel for grey, three in R,
    // G, B order otherwise.
    const QImage src = image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    jpeg_compress_struct cinfo{};
    JpegErrorManager jerr{};
    cinfo.err = jpeg_std_error(&jerr.base);
    // Set after jpeg_std_error, which fills in the default handlers and would overwrite it.
    jerr.base.error_exit = jpegErrorExit;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // Must come before the first libjpeg call that can fail, since jpegErrorExit jumps here.
    if (setjmp(jerr.jump)) {
        jpeg_destroy_compress(&cinfo);
        free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates the memory and enlarges it as needed, but freeing it is left to the
    // caller.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(src.width());
    cinfo.image_height = JDIMENSION(src.height());
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, qBound(1, quality, 100), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(src.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Writes out the remaining data and sets the final buffer and size, so the copy may only be
    // made after it.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray result(reinterpret_cast<const char *>(buffer), qsizetype(size));
    free(buffer);
    return result;
}

// Only JPEG uses quality. Apart from the null check, each kind has its own writer, and all of them
// leave the finished file under path.
bool writeImage(const QImage &image, const QString &path, ImageKind kind, int quality, QString *error)
{
    if (image.isNull()) {
        setError(error, tr("There is no picture to write."));
        return false;
    }
    switch (kind) {
    case ImageKind::Gif:
        return writeGif(image, path, error);
    case ImageKind::Tiff: {
        TiffWriter writer(path);
        // If a page fails, commit is not called, and the writer's destructor removes the part
        // file.
        if (!writer.addPage(image) || !writer.commit()) {
            setError(error, writer.errorString());
            return false;
        }
        return true;
    }
    case ImageKind::Jpeg: {
        const QByteArray data = encodeJpeg(image, quality);
        QSaveFile file(path);
        // An empty array is encodeJpeg's sign of failure. Returning before commit makes QSaveFile
        // drop its temporary file and leave an existing target as it was.
        if (data.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
            setError(error, tr("Cannot write the file %1.").arg(path));
            return false;
        }
        return true;
    }
    case ImageKind::Bmp:
    case ImageKind::Png: {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !image.save(&file, kind == ImageKind::Png ? "PNG" : "BMP") || !file.commit()) {
            setError(error, tr("Cannot write the file %1.").arg(path));
            return false;
        }
        return true;
    }
    }
    return false;
}

// Writes the BMP by hand so that it has 32 bits a pixel whatever the format of image.
bool writeBmp32(const QImage &image, const QString &path, QString *error)
{
    if (image.isNull()) {
        setError(error, tr("There is no picture to write."));
        return false;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const quint32 rowBytes = quint32(rgb.width()) * 4;
    const quint32 pixelBytes = rowBytes * quint32(rgb.height());
    // 14 bytes of file header and 40 of picture header, filled at fixed offsets; fields not set
    // stay 0.
    QByteArray header(54, '\0');
    char *h = header.data();
    h[0] = 'B';
    h[1] = 'M';
    // A picture of 300 x 24 has rows of 1200 bytes and 28,800 bytes of pixels, so the file size is
    // 28,854. Rows of 4-byte pixels already end on the 4-byte boundary BMP asks for and need no
    // padding.
    qToLittleEndian<quint32>(54 + pixelBytes, h + 2);
    qToLittleEndian<quint32>(54, h + 10);
    qToLittleEndian<quint32>(40, h + 14);
    qToLittleEndian<qint32>(rgb.width(), h + 18);
    qToLittleEndian<qint32>(rgb.height(), h + 22); // positive: rows bottom-up
    qToLittleEndian<quint16>(1, h + 26);
    qToLittleEndian<quint16>(32, h + 28);
    qToLittleEndian<quint32>(0, h + 30); // no compression
    qToLittleEndian<quint32>(pixelBytes, h + 34);
    qToLittleEndian<qint32>(rgb.dotsPerMeterX(), h + 38);
    qToLittleEndian<qint32>(rgb.dotsPerMeterY(), h + 42);
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly) && file.write(header) == header.size();
    // Format_RGB32 pixels are 0xffRRGGBB words: in little-endian memory already the file's
    // blue, green, red, unused byte order.
    for (int y = rgb.height() - 1; ok && y >= 0; --y) {
        const auto *line = reinterpret_cast<const char *>(rgb.constScanLine(y));
        if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
            ok = file.write(line, rowBytes) == qint64(rowBytes);
        } else {
            QByteArray row(int(rowBytes), Qt::Uninitialized);
            const auto *px = reinterpret_cast<const quint32 *>(line);
            for (int x = 0; x < rgb.width(); ++x)
                qToLittleEndian<quint32>(px[x], row.data() + 4 * x);
            ok = file.write(row) == row.size();
        }
    }
    if (!ok || !file.commit()) {
        setError(error, tr("Cannot write the file %1.").arg(path));
        return false;
    }
    return true;
}

TiffWriter::TiffWriter(const QString &path)
    : m_path(path), m_partPath(partName(path))
{
    installTiffHandlers();
}

TiffWriter::~TiffWriter()
{
    // After a successful commit there is nothing open and this does nothing; otherwise the
    // unfinished part file is removed.
    abort();
}

// Adds image as the next page, in the smallest of four layouts that keeps its colours: 1 bit,
// palette, 8-bit grey or RGB.
bool TiffWriter::addPage(const QImage &image)
{
    if (image.isNull()) {
        m_error = tr("There is no picture to write.");
        return false;
    }
    // The file is created with the first page, so a writer that never gets one leaves nothing on
    // disk.
    if (!m_tiff) {
        tiffLastError.clear();
        m_tiff = TIFFOpen(QFile::encodeName(m_partPath).constData(), "w");
        if (!m_tiff) {
            m_error = tr("Cannot write the file %1. %2").arg(m_path, tiffLastError);
            return false;
        }
    }
    TIFF *tif = static_cast<TIFF *>(m_tiff);
    QImage src;
    uint16_t samples = 1, bits = 8, photometric = PHOTOMETRIC_MINISBLACK, compression = COMPRESSION_ADOBE_DEFLATE;
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB) {
        src = image.convertToFormat(QImage::Format_Mono);
        bits = 1;
        // Group 4 fax coding works on 1-bit pictures only; the other layouts keep deflate.
        compression = COMPRESSION_CCITTFAX4;
        // The colour table tells which bit value is the dark one. If colour 0 is black, 0 means
        // black; otherwise the page is marked as white for 0, and the bits need no inverting.
        photometric = qGray(src.color(0)) < 128 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE;
    } else if (image.format() == QImage::Format_Indexed8 && !isGreyscale(image)) {
        src = image;
        photometric = PHOTOMETRIC_PALETTE;
    } else if (isGreyscale(image)) {
        src = image.convertToFormat(QImage::Format_Grayscale8);
    } else {
        src = image.convertToFormat(QImage::Format_RGB888);
        samples = 3;
        photometric = PHOTOMETRIC_RGB;
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(src.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(src.height()));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_ADOBE_DEFLATE)
        TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 1); // scanned pages: speed over the last few percent
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    // Pages count from 0; a total of 0 means that it is not known, as more may follow.
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(m_pages), uint16_t(0));
    if (src.dotsPerMeterX() > 0) {
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        // Dots per metre to dots per inch: 11811 x 0.0254 is about 300.
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(src.dotsPerMeterX() * 0.0254));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(src.dotsPerMeterY() * 0.0254));
    }
    if (photometric == PHOTOMETRIC_PALETTE) {
        std::vector<uint16_t> r(256), g(256), b(256);
        const QList<QRgb> table = src.colorTable();
        for (int i = 0; i < table.size() && i < 256; ++i) {
            // Stretches 8 bits to the 16 of a TIFF colour map: 255 x 257 is 65535. Unused entries
            // stay 0.
            r[size_t(i)] = uint16_t(qRed(table[i]) * 257);
            g[size_t(i)] = uint16_t(qGreen(table[i]) * 257);
            b[size_t(i)] = uint16_t(qBlue(table[i]) * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    // Asked for after size, layout and compression are set, because libtiff works it out from
    // them.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    tiffLastError.clear();
    for (int y = 0; y < src.height(); ++y) {
        if (TIFFWriteScanline(tif, const_cast<uchar *>(src.constScanLine(y)), uint32_t(y), 0) < 0) {
            m_error = tr("Cannot write the file %1. %2").arg(m_path, tiffLastError);
            return false;
        }
    }
    // Finishes this page; the next addPage call then begins a new one in the same file.
    if (!TIFFWriteDirectory(tif)) {
        m_error = tr("Cannot write the file %1. %2").arg(m_path, tiffLastError);
        return false;
    }
    ++m_pages;
    return true;
}

// Ends the writing and moves the part file to the target name. Without any page it fails and
// leaves an existing target alone.
bool TiffWriter::commit()
{
    if (!m_tiff) {
        m_error = tr("There are no pages to write.");
        return false;
    }
    // Closing comes before the rename, since libtiff may still have data to write until then.
    TIFFClose(static_cast<TIFF *>(m_tiff));
    m_tiff = nullptr;
    return commitPart(m_partPath, m_path, &m_error);
}

// Discards the pages written so far and leaves the target untouched. Clearing m_tiff makes a
// second call harmless.
void TiffWriter::abort()
{
    if (m_tiff) {
        TIFFClose(static_cast<TIFF *>(m_tiff));
        m_tiff = nullptr;
        QFile::remove(m_partPath);
    }
}

} // namespace imaging
