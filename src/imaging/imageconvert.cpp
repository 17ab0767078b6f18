/*
 * Turns picture files into new temporary files through the imaging readers and writers.
 * ConvertImage_ gives each result a fresh name, while Image_Resize reuses a single Temp.bmp, so
 * its result must be used before the next call. Both throw AppError on failure; GetImageFromIndex
 * returns a null image instead.
 */
#include "imaging/imageconvert.h"

#include "core/commonroutines.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/paths.h"
#include "data/tableoperation.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

using namespace imaging;

namespace Image_Ctr {

QString GenFilename(const QString &Ext, bool FullPath)
{
    return TTable_Operation::GenFilename(Ext, FullPath);
}

QString extensionOf(int ImgType)
{
    switch (ImgType) {
    case gptGIF: return QStringLiteral(".GIF");
    case gptPNG: return QStringLiteral(".PNG");
    case gptJPG: return QStringLiteral(".JPG");
    case gptTIF: return QStringLiteral(".TIF");
    // gptBMP and unknown codes both end here.
    default: return QStringLiteral(".BMP");
    }
}

QString ConvertImage_(const QString &FileName, int Compression, int ImgType)
{
    QString error;
    const QImage image = readImage(FileName, &error);
    if (image.isNull())
        throw AppError(error);
    const QString ext = extensionOf(ImgType);
    const QString target = GenFilename(ext, true);
    // The kind is derived from the extension just given to the name, so content and name agree.
    if (!writeImage(image, target, kindForSuffix(ext), Compression, &error))
        throw AppError(error);
    return target;
}

} // namespace Image_Ctr

TImgCtrl::TImgCtrl(bool ShowForm, QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
{
    setWindowTitle(BiStr(QStringLiteral("من فضلك الانتظار ..........."), QStringLiteral("Please Wait ................")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_progress = new QProgressBar(this);
    layout->addWidget(m_progress);
    resize(300, 24);
    if (ShowForm)
        show();
}

QImage TImgCtrl::GetImageFromIndex(const QString &FileName)
{
    return readImage(FileName);
}

QString TImgCtrl::Image_Resize(const QString &FileName, int H, int w, int iPixelsPerInch, bool ISMonochrome)
{
    QString error;
    const QImage source = readImage(FileName, &error);
    if (source.isNull())
        throw AppError(error);
    // Widening to 64 bits before multiplying matters: 70000 x 70000 is 4,900,000,000, beyond a
    // 32-bit int.
    if (w <= 0 || H <= 0 || qint64(w) * H > kMaxImagePixels)
        throw AppError(BiStr(QStringLiteral("مقاس الصورة غير صحيح"), QStringLiteral("The picture size %1 x %2 is not valid.").arg(w).arg(H)));
    // Only changes what pixelsPerInch() reports; zero or less keeps the former value, 96 at first.
    if (iPixelsPerInch > 0)
        m_ppi = iPixelsPerInch;
    QImage target(w, H, QImage::Format_RGB32);
    // Transparent parts of the source show this white.
    target.fill(Qt::white);
    {
        // The inner block ends the painter before target is converted or written.
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target.rect(), source);
    }
    const QString path = TempPath() + QStringLiteral("Temp.bmp");
    QDir().mkpath(TempPath());
    const bool written = ISMonochrome
        ? writeImage(target.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither), path, ImageKind::Bmp, 100, &error)
        : writeBmp32(target, path, &error);
    if (!written)
        throw AppError(error);
    return path;
}

void TImgCtrl::ClearTempFiles()
{
    ::ClearTempFiles();
}
