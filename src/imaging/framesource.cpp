#include "imaging/framesource.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

class QtCameraFrameSource : public FrameSource
{
public:
    QtCameraFrameSource()
    {
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull())
            return;
        m_description = device.description();
        m_camera = std::make_unique<QCamera>(device);
        m_session.setCamera(m_camera.get());
        m_session.setVideoSink(&m_sink);
        connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            m_frame = frame.toImage();
            if (!m_frame.isNull())
                emit frameReady(m_frame);
        });
    }
    bool isAvailable() const override { return m_camera != nullptr; }
    QString description() const override { return m_description; }
    void start() override
    {
        if (m_camera)
            m_camera->start();
    }
    void stop() override
    {
        if (m_camera)
            m_camera->stop();
    }
    QImage currentFrame() const override { return m_frame; }

private:
    std::unique_ptr<QCamera> m_camera;
    QMediaCaptureSession m_session;
    QVideoSink m_sink;
    QImage m_frame;
    QString m_description;
};

FrameSourceFactory &factory()
{
    static FrameSourceFactory f;
    return f;
}

} // namespace

std::unique_ptr<FrameSource> createCameraFrameSource()
{
    return std::make_unique<QtCameraFrameSource>();
}

void setFrameSourceFactory(FrameSourceFactory f)
{
    factory() = std::move(f);
}

std::unique_ptr<FrameSource> makeFrameSource()
{
    return factory() ? factory()() : createCameraFrameSource();
}
