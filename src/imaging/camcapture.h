// The camera window: shows the live picture of the camera, grabs one frame on "Capture" and
// hands it back as a GIF file in the client's Temp folder. It never waits on the camera: it shows
// what the frame source reports as it comes (starting, no camera, frames, a failure).
#pragma once

#include "imaging/framesource.h"

#include <QDialog>

class QLabel;
class QPushButton;

class TCamCaptureForm : public QDialog
{
    Q_OBJECT
public:
    explicit TCamCaptureForm(QWidget *parent = nullptr);
    ~TCamCaptureForm() override;

    QString FName;
    bool cameraAvailable() const { return m_source && m_source->isAvailable(); }
    // What the window says in place of the picture: starting, no camera, the failure (and that
    // a picture captured before can still be taken), or the camera's name.
    QString statusText() const;

    // Grabs the current frame into a new ".jpg" file in Temp (FName); false without a frame.
    bool Capture();
    // Captures first when nothing was captured, converts to GIF and closes with OK.
    void Ok();

private:
    void showFrame(const QImage &frame);
    void showState();

    std::unique_ptr<FrameSource> m_source;
    QLabel *m_video;
    QPushButton *m_ok;
    QPushButton *m_capture;
    QStringList m_made;
};

// Opens the camera window modal; on OK FileName receives the GIF file and the result is true.
bool CaptureImage(QString &FileName);
