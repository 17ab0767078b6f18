// Written by hand: the helper draws no pictures, and Qt's image writers would load plugins.
#include "pagefile.h"

#include "core/language.h"

#include <QFile>

#include <cmath>
#include <cstring>

namespace {

void put16(std::vector<unsigned char> &out, unsigned v)
{
    out.push_back(static_cast<unsigned char>(v & 0xff));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
}

// Low half first, and each half low byte first, as the bitmap format wants whatever the machine's
// own byte order: 1078 (0x436) goes out as 36 04 00 00.
void put32(std::vector<unsigned char> &out, quint32 v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

} // namespace

// Builds the header and palette in memory, then writes them and the rows one at a time. The caller
// has to pass a path not yet taken, since QFile::rename does not replace an existing file; scan()
// gets one from pageFileName().
bool writePageBmp(const RawPage &page, double dpi, const QString &path, QString *error)
{
    const int bits = page.format == RawPage::Mono ? 1 : page.format == RawPage::Grey ? 8 : 24;
    const int colours = page.format == RawPage::Mono ? 2 : page.format == RawPage::Grey ? 256 : 0;
    // Bitmap rows are padded to a multiple of four bytes: an RGB row of 5 pixels has 120 bits,
    // (120 + 31) / 32 * 4 = 16 bytes, 15 of them used.
    const quint32 stride = quint32((qint64(page.width) * bits + 31) / 32 * 4);
    // File header, info header, then four bytes for each palette entry: pixels start at 62 for
    // Mono, 1078 for Grey and 54 for Rgb.
    const quint32 offset = 14 + 40 + quint32(colours) * 4;
    const quint32 imageSize = stride * quint32(page.height);
    // Dots per metre, so 300 dpi gives 11811. Zero leaves the resolution unstated.
    const quint32 perMetre = dpi > 0 ? quint32(std::lround(dpi / 0.0254)) : 0;

    std::vector<unsigned char> head;
    head.reserve(offset);
    head.push_back('B');
    head.push_back('M');
    put32(head, offset + imageSize);
    put32(head, 0);
    put32(head, offset);
    put32(head, 40);
    put32(head, quint32(page.width));
    put32(head, quint32(page.height)); // positive: rows bottom up
    put16(head, 1);
    put16(head, unsigned(bits));
    put32(head, 0); // no compression
    put32(head, imageSize);
    put32(head, perMetre);
    put32(head, perMetre);
    put32(head, quint32(colours));
    put32(head, 0);
    if (page.format == RawPage::Mono) {
        put32(head, 0x00ffffff); // a clear bit is white, a set bit black, as SANE sends them
        put32(head, 0x00000000);
    } else if (page.format == RawPage::Grey) {
        for (quint32 g = 0; g < 256; ++g)
            put32(head, g << 16 | g << 8 | g);
    }

    const QString part = path + QStringLiteral(".part");
    QFile file(part);
    // Ends a failed write from whichever step, so no partial side file stays in the folder.
    auto fail = [&] {
        file.close();
        QFile::remove(part);
        *error = BiStr(QStringLiteral("تعذرت كتابة الملف %1").arg(path), QStringLiteral("Cannot write the file %1.").arg(path));
        return false;
    };
    if (!file.open(QIODevice::WriteOnly) || file.write(reinterpret_cast<const char *>(head.data()), qint64(head.size())) != qint64(head.size()))
        return fail();
    // Reused for each row; only the first bytes are overwritten, so the padding stays zero.
    std::vector<unsigned char> row(stride, 0);
    const size_t used = page.format == RawPage::Mono ? size_t((page.width + 7) / 8) : size_t(page.width) * (bits / 8);
    // The page is stored top down and the file bottom up, so the last row goes first.
    for (int y = page.height - 1; y >= 0; --y) {
        const unsigned char *in = page.data.data() + size_t(y) * size_t(page.bytesPerLine);
        if (page.format == RawPage::Rgb) {
            for (int x = 0; x < page.width; ++x) {
                // Bitmap pixels are blue, green, red.
                row[size_t(3 * x)] = in[3 * x + 2];
                row[size_t(3 * x + 1)] = in[3 * x + 1];
                row[size_t(3 * x + 2)] = in[3 * x];
            }
        } else {
            std::memcpy(row.data(), in, used);
        }
        if (file.write(reinterpret_cast<const char *>(row.data()), stride) != qint64(stride))
            return fail();
    }
    // Buffered bytes may fail only here, and close() returns no result to check.
    if (!file.flush())
        return fail();
    file.close();
    if (!QFile::rename(part, path))
        return fail();
    return true;
}
