/*
 * Streams a PDF to disk while counting bytes, so that the cross-reference table at the end can
 * give the offset of each object. The constructor opens the file and reserves the first three
 * object numbers. Each successful addPage then writes an image, a content stream and a page
 * object, and commit adds the reserved objects, the table and the trailer. All output passes
 * through write, which keeps m_pos in step and does nothing after the first failure.
 */
#include "imaging/imagepdf.h"

#include "imaging/imageio.h"

#include <QCoreApplication>

namespace imaging {
namespace {
// Object numbers fixed before the pages: the catalogue, the page tree and the information.
constexpr int kCatalog = 1;
constexpr int kPages = 2;
// Must stay the highest fixed number: the constructor reserves this many slots, so the first
// page's image becomes object 4.
constexpr int kInfo = 3;
// A4 in points.
constexpr int kA4Width = 595;
constexpr int kA4Height = 842;
} // namespace

ImagePdfWriter::ImagePdfWriter(const QString &path, const PdfInfo &info)
    : m_file(path), m_info(info)
{
    m_offsets.resize(kInfo, -1);
    if (!m_file.open(QIODevice::WriteOnly)) {
        m_ok = false;
        m_error = QCoreApplication::translate("imaging", "Cannot write the file %1.").arg(path);
        return;
    }
    // The bytes above 127 in the second line mark the file as binary for other programs. The
    // header is 15 bytes long, so object 4 starts at offset 15.
    write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

void ImagePdfWriter::write(const QByteArray &data)
{
    if (!m_ok)
        return;
    if (m_file.write(data) != data.size()) {
        m_ok = false;
        m_error = m_file.errorString();
    }
    m_pos += data.size();
}

// The number is the list's length after the append, which keeps each offset at index number - 1.
// The caller must finish the object with endobj before beginning another.
int ImagePdfWriter::beginObject()
{
    m_offsets.append(m_pos);
    const int id = int(m_offsets.size());
    write(QByteArray::number(id) + " 0 obj\n");
    return id;
}

// Printable ASCII becomes a literal string with brackets and backslashes escaped. Other text
// becomes big-endian UTF-16 in hexadecimal after a byte order mark: U+00E9 gives FEFF00E9 between
// angle brackets.
QByteArray ImagePdfWriter::textString(const QString &text)
{
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() >= 32 && c.unicode() < 127;
    if (ascii) {
        QByteArray out = "(";
        for (QChar c : text) {
            if (c == u'(' || c == u')' || c == u'\\')
                out += '\\';
            out += char(c.unicode());
        }
        return out + ")";
    }
    QByteArray utf16 = "\xFE\xFF";
    for (QChar c : text) {
        utf16 += char(c.unicode() >> 8);
        utf16 += char(c.unicode() & 0xFF);
    }
    return "<" + utf16.toHex().toUpper() + ">";
}

// A null picture or a failed encoding returns before anything is written, so the document can
// still take further pages; a write failure is final.
bool ImagePdfWriter::addPage(const QImage &image)
{
    if (image.isNull()) {
        m_error = QCoreApplication::translate("imaging", "There is no picture to write.");
        return false;
    }
    const QByteArray jpeg = encodeJpeg(image, m_quality);
    if (jpeg.isEmpty()) {
        m_error = QCoreApplication::translate("imaging", "Cannot encode the page as JPEG.");
        return false;
    }
    const bool grey = isGreyscale(image);
    const int pw = m_landscape ? kA4Height : kA4Width;
    const int ph = m_landscape ? kA4Width : kA4Height;

    const int imageId = beginObject();
    write("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(image.width()) + " /Height "
          + QByteArray::number(image.height()) + " /ColorSpace " + (grey ? "/DeviceGray" : "/DeviceRGB")
          + " /BitsPerComponent 8 /Filter /DCTDecode /Length " + QByteArray::number(jpeg.size()) + " >>\nstream\n");
    write(jpeg);
    write("\nendstream\nendobj\n");

    // The matrix stretches the unit square holding the image over the whole page, whatever the
    // picture's proportions. The name, image0 on the first page, must match the one in the page's
    // resources, so m_pageIds grows only after both are written.
    const QByteArray content = "q " + QByteArray::number(pw) + " 0 0 " + QByteArray::number(ph) + " 0 0 cm /image"
        + QByteArray::number(m_pageIds.size()) + " Do Q\n";
    const int contentId = beginObject();
    write("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream\nendobj\n");

    const int pageId = beginObject();
    write("<< /Type /Page /Parent " + QByteArray::number(kPages) + " 0 R /MediaBox [0 0 " + QByteArray::number(pw) + " "
          + QByteArray::number(ph) + "] /Resources << /XObject << /image" + QByteArray::number(m_pageIds.size()) + " "
          + QByteArray::number(imageId) + " 0 R >> >> /Contents " + QByteArray::number(contentId) + " 0 R >>\nendobj\n");
    m_pageIds.append(pageId);
    return m_ok;
}

bool ImagePdfWriter::commit()
{
    if (!m_ok) {
        m_file.cancelWriting();
        return false;
    }
    // Fills a slot reserved by the constructor. These objects come last because the page tree
    // needs the numbers of all pages.
    auto fixed = [this](int id, const QByteArray &body) {
        m_offsets[id - 1] = m_pos;
        write(QByteArray::number(id) + " 0 obj\n" + body + "\nendobj\n");
    };
    fixed(kCatalog, "<< /Type /Catalog /Pages " + QByteArray::number(kPages) + " 0 R >>");
    QByteArray kids;
    for (int id : m_pageIds)
        kids += QByteArray::number(id) + " 0 R ";
    fixed(kPages, "<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " + QByteArray::number(m_pageIds.size()) + " >>");
    const QDateTime created = m_info.created;
    // Seconds east of UTC, written as hours and minutes: 19800 gives +05'30'.
    const int offset = created.offsetFromUtc();
    const QString date = QStringLiteral("D:%1%2%3'%4'")
                             .arg(created.toString(QStringLiteral("yyyyMMddHHmmss")), offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                             .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
    fixed(kInfo, "<< /Author " + textString(m_info.author) + " /Creator " + textString(m_info.creator) + " /Producer "
                     + textString(m_info.creator) + " /Keywords " + textString(m_info.keywords) + " /CreationDate "
                     + textString(date) + " >>");
    const qint64 xref = m_pos;
    // Each entry must be exactly 20 bytes, hence the blank before the newline. Entry 0 is the head
    // of the free list, so one page (six objects) gives a count of 7.
    QByteArray table = "xref\n0 " + QByteArray::number(m_offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 off : m_offsets)
        table += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    write(table);
    write("trailer\n<< /Size " + QByteArray::number(m_offsets.size() + 1) + " /Root " + QByteArray::number(kCatalog)
          + " 0 R /Info " + QByteArray::number(kInfo) + " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
    if (!m_ok || !m_file.commit()) {
        if (m_error.isEmpty())
            m_error = m_file.errorString();
        m_file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace imaging
