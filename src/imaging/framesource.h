// Where the camera window gets its pictures: a small interface over Qt Multimedia, so tests
// and machines without a camera can supply their own frames.
#pragma once

#include <QImage>
#include <QObject>

#include <functional>
#include <memory>

class FrameSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // False when there is no camera to show.
    virtual bool isAvailable() const = 0;
    virtual QString description() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // The latest frame; null before the first one arrives.
    virtual QImage currentFrame() const = 0;

signals:
    void frameReady(const QImage &frame);
};

// The system's default camera through Qt Multimedia.
std::unique_ptr<FrameSource> createCameraFrameSource();

// What the camera window uses; tests install a fake here.
using FrameSourceFactory = std::function<std::unique_ptr<FrameSource>()>;
void setFrameSourceFactory(FrameSourceFactory factory);
std::unique_ptr<FrameSource> makeFrameSource();
