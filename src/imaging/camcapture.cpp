/*
 * Runs a modal dialog that shows live camera frames and turns a grabbed one into a GIF file. The
 * frame source drives it by two signals: frameReady paints the picture, and stateChanged refreshes
 * the status text and the buttons. Capture() writes the source's current frame to a temp JPEG and
 * keeps its path in FName; Ok() replaces that path with the converted GIF and accepts.
 * CaptureImage() runs the dialog and passes FName out when it was accepted.
 */
#include "imaging/camcapture.h"

#include "core/commonroutines.h"
#include "core/errors.h"
#include "core/language.h"
#include "imaging/imageconvert.h"
#include "imaging/imageio.h"
#include "ui/modal.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace imaging;

TCamCaptureForm::TCamCaptureForm(QWidget *parent)
    : QDialog(parent), m_source(makeFrameSource())
{
    setObjectName(QStringLiteral("CamCaptureForm"));
    setWindowTitle(BiStr(QStringLiteral("التقاط صورة"), QStringLiteral("Capture Image")));
    setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    auto *root = new QVBoxLayout(this);
    m_video = new QLabel(this);
    m_video->setAlignment(Qt::AlignCenter);
    m_video->setWordWrap(true);
    m_video->setMinimumSize(480, 360);
    m_video->setStyleSheet(QStringLiteral("background: black; color: white;"));
    root->addWidget(m_video, 1);
    auto *row = new QHBoxLayout;
    m_ok = new QPushButton(BiStr(QStringLiteral("موافق"), QStringLiteral("Ok")), this);
    m_capture = new QPushButton(BiStr(QStringLiteral("التقاط"), QStringLiteral("Capture")), this);
    auto *cancel = new QPushButton(BiStr(QStringLiteral("الغاء"), QStringLiteral("Cancel")), this);
    row->addWidget(m_ok);
    row->addWidget(m_capture);
    row->addStretch();
    row->addWidget(cancel);
    root->addLayout(row);
    connect(m_ok, &QPushButton::clicked, this, [this] { HandleErrors([this] { Ok(); }); });
    connect(m_capture, &QPushButton::clicked, this, [this] { HandleErrors([this] { Capture(); }); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_source.get(), &FrameSource::frameReady, this, &TCamCaptureForm::showFrame);
    connect(m_source.get(), &FrameSource::stateChanged, this, &TCamCaptureForm::showState);
    // The signals are connected before this call because a source may report from inside start(),
    // as CameraHelperSource does when its program is not found. showState() then covers a start
    // that emitted nothing.
    m_source->start();
    showState();
}

TCamCaptureForm::~TCamCaptureForm()
{
    if (m_source)
        m_source->stop();
    // m_made holds the JPEGs written by Capture(), several if the user captured more than once.
    // The path Ok() gets from the conversion is not added to it.
    for (const QString &f : std::as_const(m_made))
        releaseTempFile(f);
}

QString TCamCaptureForm::statusText() const
{
    // Failure is tested first: a failed source is neither starting nor available, so the later
    // tests would report it as a missing camera.
    if (!m_source->failure().isEmpty()) {
        if (FName.isEmpty())
            return m_source->failure();
        return m_source->failure() + u' '
               + BiStr(QStringLiteral("الصورة الملتقطة قبل ذلك باقية، ويأخذها زر موافق."),
                       QStringLiteral("The picture captured before stays: Ok takes it."));
    }
    if (m_source->isStarting())
        return BiStr(QStringLiteral("جارٍ تشغيل الكاميرا…"), QStringLiteral("Starting the camera…"));
    if (!cameraAvailable())
        return BiStr(QStringLiteral("لا توجد كاميرا متصلة بهذا الجهاز"), QStringLiteral("No camera is connected to this computer."));
    return m_source->description();
}

void TCamCaptureForm::showState()
{
    const bool live = cameraAvailable();
    // A QLabel shows either text or a pixmap, so setting the text while frames are coming would
    // wipe the picture.
    if (!live || m_source->currentFrame().isNull())
        m_video->setText(statusText());
    m_capture->setEnabled(live);
    // A picture captured before the camera went away can still be taken.
    m_ok->setEnabled(live || !FName.isEmpty());
}

void TCamCaptureForm::showFrame(const QImage &frame)
{
    if (cameraAvailable())
        m_video->setPixmap(QPixmap::fromImage(frame.scaled(m_video->size(), Qt::KeepAspectRatio, Qt::FastTransformation)));
}

// Problems are reported through RaiseError(), not through the result: the one return statement
// gives true.
bool TCamCaptureForm::Capture()
{
    if (!cameraAvailable())
        RaiseError(statusText());
    const QImage frame = m_source->currentFrame();
    if (frame.isNull())
        RaiseError(BiStr(QStringLiteral("لم تصل صورة من الكاميرا بعد"), QStringLiteral("The camera has not sent a picture yet.")));
    const QString file = Image_Ctr::GenFilename(QStringLiteral(".jpg"), true);
    QString error;
    if (!writeImage(frame, file, ImageKind::Jpeg, 95, &error))
        RaiseError(error);
    holdTempFile(file);
    m_made << file;
    // FName changes after the write has succeeded, so a failed second capture leaves the first
    // picture ready for Ok().
    FName = file;
    m_ok->setEnabled(true);
    return true;
}

void TCamCaptureForm::Ok()
{
    // A picture captured earlier is kept; the current frame is grabbed just when there is none.
    if (FName.isEmpty())
        Capture();
    FName = Image_Ctr::ConvertImage_(FName, 80, gptGIF);
    accept();
}

bool CaptureImage(QString &FileName)
{
    FileName.clear();
    TCamCaptureForm form(QApplication::activeWindow());
    const ModalScope modal;
    const bool ok = form.exec() == QDialog::Accepted;
    FileName = ok ? form.FName : QString();
    return ok;
}
