// Picture files: conversion between every format pair, resizing, damaged and oversized
// pictures, multi-page TIFF, the image PDF writer, the Temp folder's clearing, and the
// scanning window on a machine without a scanner.
#include "imagingtestutil.h"

#include "core/commonroutines.h"
#include "imaging/imageconvert.h"
#include "imaging/imageio.h"
#include "imaging/imagepdf.h"
#include "imaging/scanform.h"
#include "imaging/zsimage.h"

#include <QBuffer>
#include <QRegularExpression>

#include <QtEndian>

#include <sys/resource.h>

using namespace imaging;

namespace {

// Answers the path so a caller can use it directly, or an empty string when the file cannot be
// opened.
QString writeBytes(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(data);
    return path;
}

// Appends a value low byte first. T sets how many bytes are written, so callers name it: 50000 is
// 50 C3 as a quint16 but 50 C3 00 00 as a quint32, and a wrong width would shift each field after
// it.
template <typename T>
void put(QByteArray &data, T value)
{
    const T le = qToLittleEndian(value);
    data.append(reinterpret_cast<const char *>(&le), sizeof le);
}

// Headers that declare a 50,000 x 50,000 picture and carry no pixels.
QByteArray hugeBmp()
{
    QByteArray d = "BM";
    // The 14-byte file header and the 40-byte information header make 54, which is both the file's
    // length here and the offset at which pixels would start. At 24 bits the declared picture
    // would need 50000 * 50000 * 3 = 7,500,000,000 bytes.
    put<quint32>(d, 54);
    put<quint32>(d, 0);
    put<quint32>(d, 54);
    put<quint32>(d, 40);
    put<qint32>(d, 50000);
    put<qint32>(d, 50000);
    put<quint16>(d, 1);
    put<quint16>(d, 24);
    put<quint32>(d, 0);
    put<quint32>(d, 0);
    put<qint32>(d, 2835);
    put<qint32>(d, 2835);
    put<quint32>(d, 0);
    put<quint32>(d, 0);
    return d;
}

QByteArray hugeTiff()
{
    // The length is given because the text ends in a zero byte, which the constructor would
    // otherwise leave out.
    QByteArray d("II*\0", 4);
    put<quint32>(d, 8);
    // Entries are in ascending tag order, as TIFF asks. The strip offset of 200 lies past the end
    // of the file, which has 8 + 2 + 8 * 12 + 4 = 110 bytes. The strip length is 50000 * 50000 =
    // 2,500,000,000, which fits an unsigned 32-bit value but not a signed one.
    const struct { quint16 tag, type; quint32 count, value; } entries[] = {
        {256, 4, 1, 50000}, {257, 4, 1, 50000}, {258, 3, 1, 8}, {259, 3, 1, 1},
        {262, 3, 1, 1}, {273, 4, 1, 200}, {278, 4, 1, 50000}, {279, 4, 1, 2500000000u},
    };
    put<quint16>(d, 8);
    for (const auto &e : entries) {
        put<quint16>(d, e.tag);
        // A two-byte value sits in the first half of the four-byte value field. Writing it as a
        // little-endian quint32 puts it there, with zeros behind it.
        put<quint16>(d, e.type);
        put<quint32>(d, e.count);
        put<quint32>(d, e.value);
    }
    put<quint32>(d, 0);
    return d;
}

QByteArray hugeGif()
{
    QByteArray d = "GIF89a";
    put<quint16>(d, 50000);
    put<quint16>(d, 50000);
    // Explicit lengths keep the zero bytes, here and in the append further down; without them the
    // text would end at the first zero.
    d.append("\x80\x00\x00", 3);
    d.append(QByteArray(6, '\0'));
    d.append(",");
    put<quint16>(d, 0);
    put<quint16>(d, 0);
    // The image repeats the full screen size, so the large dimensions are found in both places a
    // reader may look.
    put<quint16>(d, 50000);
    put<quint16>(d, 50000);
    d.append("\x00\x08", 2);
    return d;
}

QByteArray hugeJpeg()
{
    QByteArray d("\xFF\xD8\xFF\xC0\x00\x11\x08", 7);
    // JPEG stores sizes high byte first, so put() does not fit here: 50000 is C3 50 in
    // hexadecimal, and the two bytes are appended in that order for height and then width.
    d.append(char(50000 >> 8)).append(char(50000 & 0xFF)).append(char(50000 >> 8)).append(char(50000 & 0xFF));
    d.append("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    d.append("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 14);
    return d;
}

// A grey TIFF of w x h in one PackBits strip, black on the left half and white on the right:
// a small file that decodes to a very large picture.
QByteArray packBitsTiff(quint32 w, quint32 h)
{
    QByteArray row;
    auto run = [&row](int count, char value) {
        // A run covers at most 128 pixels, so longer ones are split. For a width of 16384 each
        // half is 8192 pixels, or 64 runs of two bytes; a row then takes 256 bytes and 8191 rows
        // take 2,096,896.
        for (; count > 0; count -= 128) {
            row.append(char(1 - qMin(count, 128))); // -(n - 1): the next byte n times
            row.append(value);
        }
    };
    run(int(w / 2), '\0');
    // Takes what the first half left, so an odd width still adds up to w pixels.
    run(int(w - w / 2), '\xff');
    const quint32 dataSize = quint32(row.size()) * h;
    QByteArray d("II*\0", 4);
    put<quint32>(d, 8);
    // The strip starts right after the directory: 8 bytes of header, 2 for the entry count, ten
    // entries of 12 and 4 for the next directory, 134 in all. Adding an entry means changing the
    // 10 in that sum and the count written below.
    const struct { quint16 tag, type; quint32 count, value; } entries[] = {
        {256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 8}, {259, 3, 1, 32773}, {262, 3, 1, 1},
        {273, 4, 1, 8 + 2 + 10 * 12 + 4}, {277, 3, 1, 1}, {278, 4, 1, h}, {279, 4, 1, dataSize}, {284, 3, 1, 1},
    };
    put<quint16>(d, 10);
    for (const auto &e : entries) {
        put<quint16>(d, e.tag);
        put<quint16>(d, e.type);
        put<quint32>(d, e.count);
        put<quint32>(d, e.value);
    }
    put<quint32>(d, 0);
    for (quint32 y = 0; y < h; ++y)
        d.append(row);
    return d;
}

// Linux reports ru_maxrss in kilobytes, hence the factor. It is a high-water mark that never falls
// when memory is freed.
qint64 peakMemoryBytes()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

QColor pixelAt(const QString &file, int x, int y)
{
    return readImage(file).pixelColor(x, y);
}

} // namespace

// Writes pictures into a private folder, runs them through the reading, converting and writing
// routines, and checks the results by pixels, sizes or outside tools. Qt Test runs the slots in
// the order they are declared, and the memory case depends on that: it must stay ahead of the
// other decoding cases. The remaining cases write the files they need themselves.
class TestImageIo : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    // Ends in a slash, so file names are appended to it directly.
    QString m_dir;

    // Reads the depth straight from the header, where it is a 16-bit field at offset 28, because a
    // decoded QImage need not keep the stored depth. Answers -1 when the file cannot be opened or
    // is shorter than the 30 bytes needed.
    static int bmpBitsPerPixel(const QString &path)
    {
        QFile bmp(path);
        if (!bmp.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray header = bmp.read(30);
        return header.size() < 30 ? -1 : qFromLittleEndian<quint16>(header.constData() + 28);
    }

private slots:
    void initTestCase()
    {
        // No scanner backend at all: the machine has no scanner.
        initImagingTestEnvironment(m_home, QString());
        m_dir = m_home.path() + QStringLiteral("/files/");
        QDir().mkpath(m_dir);
    }

    // First of the cases that decode pictures, so the process's peak memory is still its own.
    void previewOfAHugePictureStaysWithinItsMemory()
    {
        // 16384 x 8191 pixels in a file of about 2 MB: decoded whole it takes 512 MB a copy.
        const QString file = writeBytes(m_dir + QStringLiteral("huge.tif"), packBitsTiff(16384, 8191));
        QVERIFY(!file.isEmpty());
        // Only growth above the earlier peak can be measured, so a large decode before this line
        // would hide the cost of the preview.
        const qint64 before = peakMemoryBytes();
        QString error;
        const QImage page = readPreviewPage(file, 0, kPreviewMemory, &error);
        const qint64 grown = peakMemoryBytes() - before;
        QVERIFY2(!page.isNull(), qPrintable(error));
        // The 32 MB on top leave room for what the decoder and the process use besides the picture
        // itself.
        QVERIFY2(grown <= kPreviewMemory + 32 * 1024 * 1024, qPrintable(QString::number(grown >> 20) + QStringLiteral(" MB")));
        QVERIFY(page.sizeInBytes() <= kPreviewMemory);
        // Scaled down in proportion, the picture's halves where they were.
        QVERIFY(page.width() < 16384);
        QVERIFY(qAbs(double(page.width()) / page.height() - 16384.0 / 8191) < 0.01);
        // The samples sit in the middle of each half, away from the border where scaling may mix
        // black and white.
        QCOMPARE(page.pixelColor(page.width() / 4, page.height() / 2), QColor(Qt::black));
        QCOMPARE(page.pixelColor(page.width() * 3 / 4, page.height() / 2), QColor(Qt::white));
    }

    void convertsBetweenEveryPair_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        // The numbers are the format codes handed to Image_Ctr and these names only label the
        // rows, so the order should follow the codes. Five by five gives 25 rows, pairs of the
        // same format included.
        const char *names[] = {"GIF", "PNG", "JPG", "BMP", "TIF"};
        for (int from = 0; from < 5; ++from)
            for (int to = 0; to < 5; ++to)
                QTest::addRow("%s to %s", names[from], names[to]) << from << to;
    }
    void convertsBetweenEveryPair()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        const QString ext = Image_Ctr::extensionOf(from);
        const QString source = m_dir + QStringLiteral("source%1%2").arg(from).arg(ext);
        QString error;
        QVERIFY2(writeImage(cornerPicture(), source, kindForSuffix(ext), 95, &error), qPrintable(error));
        const QString target = Image_Ctr::ConvertImage_(source, 95, to);
        QVERIFY(target.startsWith(TempPath()));
        QVERIFY(target.endsWith(Image_Ctr::extensionOf(to)));
        // Conversion writes a new file in the Temp folder and must leave its source where it was.
        QVERIFY(QFileInfo::exists(source));
        QCOMPARE(readImage(target).size(), QSize(60, 40));
        const bool lossy = from == gptJPG || to == gptJPG;
        // The points lie inside the 10-pixel corner patches of the 60 x 40 picture: blue spans x
        // 50 to 59 and green y 30 to 39.
        const QColor red = pixelAt(target, 3, 3), blue = pixelAt(target, 56, 3), green = pixelAt(target, 3, 36);
        // JPEG on either side shifts colours, since a loss in the source stays in the target. Red
        // must then reach 195 with its other channels at 60 or less; without JPEG it must be
        // exactly 255, 0, 0.
        const int tolerance = lossy ? 60 : 0;
        QVERIFY2(red.red() >= 255 - tolerance && red.green() <= tolerance && red.blue() <= tolerance, qPrintable(red.name()));
        QVERIFY2(blue.blue() >= 255 - tolerance && blue.red() <= tolerance, qPrintable(blue.name()));
        QVERIFY2(green.green() >= 128 - tolerance && green.red() <= tolerance, qPrintable(green.name()));
    }

    void badPicturesGiveAMessage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        // Qt refuses this header before its size can be asked; the message then names the file.
        QTest::newRow("huge bmp") << "huge.bmp" << hugeBmp() << "huge.bmp";
        QTest::newRow("huge tiff") << "huge.tif" << hugeTiff() << "too large";
        QTest::newRow("huge gif") << "huge.gif" << hugeGif() << "too large";
        QTest::newRow("huge jpeg") << "huge.jpg" << hugeJpeg() << "too large";
        QTest::newRow("garbage") << "junk.png" << QByteArray("not a picture at all") << "Cannot open";
        QTest::newRow("empty") << "empty.bmp" << QByteArray() << "Cannot open";
        QByteArray truncated;
        {
            QBuffer buffer(&truncated);
            buffer.open(QIODevice::WriteOnly);
            cornerPicture(400, 400).save(&buffer, "PNG");
        }
        // 60 bytes keep the PNG signature and its header chunk, 33 bytes together, so the file is
        // still recognised and its size known; the failure comes from the missing picture data.
        truncated.truncate(60);
        QTest::newRow("truncated png") << "cut.png" << truncated << "Cannot open";
    }
    void badPicturesGiveAMessage()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString path = writeBytes(m_dir + name, content);
        QString error;
        QVERIFY(readImage(path, &error).isNull());
        QVERIFY2(error.contains(message), qPrintable(error));
        // The same file fails in three ways: readImage answers a null image with a text,
        // conversion raises AppError, and LoadImagefromFile answers false.
        QVERIFY_THROWS_EXCEPTION(AppError, Image_Ctr::ConvertImage_(path, 80, gptGIF));
        QImage shown;
        QVERIFY(!LoadImagefromFile(path, shown));
        // Even on failure the caller receives a 300 x 300 picture to show, not a null one.
        QCOMPARE(shown.size(), QSize(300, 300));
    }

    void missingFileRaisesForConversion()
    {
        QVERIFY_THROWS_EXCEPTION(AppError, Image_Ctr::ConvertImage_(m_dir + QStringLiteral("none.bmp"), 80, gptPNG));
    }

    void resizeOverwritesOneFile()
    {
        const QString source = m_dir + QStringLiteral("resize.png");
        QVERIFY(writeImage(cornerPicture(), source, ImageKind::Png, 0));
        TImgCtrl ctrl(false);
        QVERIFY(!ctrl.isVisible());
        // The height comes before the width: 30, 50 gives a picture 50 wide and 30 high.
        const QString first = ctrl.Image_Resize(source, 30, 50, 0, false);
        const QImage colour = readImage(first);
        QCOMPARE(colour.size(), QSize(50, 30));
        QCOMPARE(bmpBitsPerPixel(first), 32);
        // Rows are stored bottom-up: the picture's corners come back where they were.
        QCOMPARE(colour.pixel(1, 1), QColor(Qt::red).rgb());
        QCOMPARE(colour.pixel(48, 1), QColor(Qt::blue).rgb());
        QCOMPARE(colour.pixel(1, 28), QColor(Qt::green).rgb());
        const QString second = ctrl.Image_Resize(source, 80, 20, 120, true);
        // Both calls write to the same file, so the first result is lost at the second call. That
        // is why the colour picture and its depth are read before it.
        QCOMPARE(second, first);
        QCOMPARE(readImage(second).size(), QSize(20, 80));
        QCOMPARE(ctrl.pixelsPerInch(), 120);
        // The last argument asks for black and white, stored at one bit per pixel instead of 32.
        QCOMPARE(bmpBitsPerPixel(second), 1);
    }

    void previewKeepsSmallPicturesAndFitsLargeOnes_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<bool>("scaled");
        // The picture takes 1600 * 800 * 4 = 5,120,000 bytes, well within 64 MB but about five
        // times the 1 MB of the rows marked as scaled.
        QTest::newRow("tiff within its memory") << "tif" << qint64(64) * 1024 * 1024 << false;
        QTest::newRow("tiff past its memory") << "tif" << qint64(1024) * 1024 << true;
        QTest::newRow("png within its memory") << "png" << qint64(64) * 1024 * 1024 << false;
        QTest::newRow("jpeg past its memory") << "jpg" << qint64(1024) * 1024 << true;
    }

    void previewKeepsSmallPicturesAndFitsLargeOnes()
    {
        QFETCH(QString, suffix);
        QFETCH(qint64, budget);
        QFETCH(bool, scaled);
        QImage image(1600, 800, QImage::Format_RGB32);
        image.fill(Qt::red);
        for (int y = 0; y < 800; ++y)
            for (int x = 800; x < 1600; ++x)
                image.setPixel(x, y, qRgb(0, 0, 255));
        const QString file = m_dir + QStringLiteral("fit.") + suffix;
        QString error;
        QVERIFY2(writeImage(image, file, kindForSuffix(suffix), 95, &error), qPrintable(error));
        const QImage page = readPreviewPage(file, 0, budget, &error);
        QVERIFY2(!page.isNull(), qPrintable(error));
        QCOMPARE(page.width() < 1600, scaled);
        QVERIFY(page.sizeInBytes() <= budget);
        // The slack of 16 allows for JPEG's colour shifts; one check serves the lossless rows too.
        QVERIFY(qAbs(page.pixelColor(page.width() / 4, page.height() / 2).red() - 255) < 16);
        QVERIFY(qAbs(page.pixelColor(page.width() * 3 / 4, page.height() / 2).blue() - 255) < 16);
    }

    void multiPageTiffKeepsEveryPage()
    {
        const QString path = m_dir + QStringLiteral("pages.tif");
        TiffWriter writer(path);
        // The pages differ in pixel format as well as size. At one bit per pixel a row of 33 needs
        // five bytes with the last one mostly unused, which tests the row padding.
        QImage mono = cornerPicture(33, 21).convertToFormat(QImage::Format_Mono);
        QImage grey = cornerPicture(40, 30).convertToFormat(QImage::Format_Grayscale8);
        QImage palette = cornerPicture(50, 20).convertToFormat(QImage::Format_Indexed8);
        QVERIFY(writer.addPage(cornerPicture()));
        QVERIFY(writer.addPage(mono));
        QVERIFY(writer.addPage(grey));
        QVERIFY(writer.addPage(palette));
        QVERIFY(!QFileInfo::exists(path)); // nothing under the name before commit
        QVERIFY(writer.commit());
        // Counted by an outside tool and by our own reader, so a mistake shared by our writer and
        // reader would still show.
        QCOMPARE(tiffPages(path), 4);
        QCOMPARE(pageCount(path), 4);
        QCOMPARE(readTiffPage(path, 1).size(), QSize(33, 21));
        // The page is 50 wide with its blue patch at x 40 to 49, so x = 45 falls inside it.
        QCOMPARE(readTiffPage(path, 3).pixelColor(55 - 10, 3), QColor(Qt::blue));
        QString error;
        // Pages run from 0 to 3, so 4 is the first index past the end and must give a null image
        // with a text.
        QVERIFY(readTiffPage(path, 4, &error).isNull());
        QVERIFY(!error.isEmpty());
        TiffWriter empty(m_dir + QStringLiteral("none.tif"));
        // A writer without pages refuses to commit and leaves no file under its name.
        QVERIFY(!empty.commit());
        QVERIFY(!QFileInfo::exists(m_dir + QStringLiteral("none.tif")));
    }

    void pdfWriterPagesAndInformation()
    {
        const QString path = m_dir + QStringLiteral("doc.pdf");
        PdfInfo info;
        info.keywords = QStringLiteral("أرشيف");
        ImagePdfWriter pdf(path, info);
        // Set before the first page is added. The expected 842 x 595 points further down are A4 on
        // its side.
        pdf.setLandscape(true);
        QVERIFY(pdf.addPage(cornerPicture(300, 200)));
        QVERIFY(pdf.addPage(cornerPicture(200, 300).convertToFormat(QImage::Format_Grayscale8)));
        QVERIFY(pdf.commit());
        // pdfinfo lines up its columns with several spaces; squeezing them to one lets the checks
        // use plain text.
        const QString text = runTool(QStringLiteral("pdfinfo"), {path}).replace(QRegularExpression(QStringLiteral(" +")), QStringLiteral(" "));
        // Only the keywords were set above, so the author and creator must come from defaults.
        QVERIFY2(text.contains(QStringLiteral("Author: Company Name")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Creator: Tarvane")));
        QVERIFY(text.contains(QStringLiteral("Keywords: أرشيف")));
        QVERIFY(text.contains(QStringLiteral("842 x 595")));
        QCOMPARE(pdfPages(path), 2);
        const QString images = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
        // One JPEG per page; the next check makes sure the greyscale page was not stored as
        // colour.
        QCOMPARE(images.count(QStringLiteral(" jpeg ")), 2);
        QVERIFY(images.contains(QStringLiteral("gray")));
    }

    void clearingTempKeepsHeldFilesAndFollowsNoLink()
    {
        const QString temp = TempPath();
        QDir().mkpath(temp);
        const QString outside = m_dir + QStringLiteral("outside/");
        QDir().mkpath(outside);
        writeBytes(outside + QStringLiteral("keep.txt"), "keep");
        writeBytes(temp + QStringLiteral("loose.bmp"), "x");
        const QString held = writeBytes(temp + QStringLiteral("held.bmp"), "x");
        // One link leads to a file and one to a folder outside Temp. Clearing must remove the
        // links themselves and never reach through them.
        QVERIFY(QFile::link(outside + QStringLiteral("keep.txt"), temp + QStringLiteral("filelink")));
        QVERIFY(QFile::link(outside, temp + QStringLiteral("dirlink")));
        QDir().mkpath(temp + QStringLiteral("folder"));
        holdTempFile(held);
        ClearTempFiles();
        QVERIFY(!QFileInfo::exists(temp + QStringLiteral("loose.bmp")));
        QVERIFY(QFileInfo::exists(held));
        // exists() follows links and would also answer false for a link whose target is gone, so
        // the link itself is asked for.
        QVERIFY(!QFileInfo(temp + QStringLiteral("filelink")).isSymLink());
        QVERIFY(!QFileInfo(temp + QStringLiteral("dirlink")).isSymLink());
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("keep.txt")));
        QVERIFY(QFileInfo(temp + QStringLiteral("folder")).isDir());
        releaseTempFile(held);
        // The second clearing removes the file that survived the first, which shows that the hold
        // alone had kept it.
        ClearTempFiles();
        QVERIFY(!QFileInfo::exists(held));
    }

    void scanWindowWithoutScanner()
    {
        TScanForm form;
        QVERIFY(form.deviceNames().isEmpty());
        clearLastErrorText();
        // With no scanner Scan() must raise at once and leave the window idle, not stuck in a scan
        // that cannot finish.
        QVERIFY(!HandleErrors([&] { form.Scan(); }));
        QVERIFY(!form.scanning());
        QVERIFY2(lastErrorText().contains(QStringLiteral("No scanner")), qPrintable(lastErrorText()));
    }
};

QTEST_MAIN(TestImageIo)
#include "tst_imageio.moc"
