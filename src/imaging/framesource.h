// Where the camera window gets its pictures: the camera helper program by default, so a camera
// driver that hangs or crashes never holds the client; tests can supply their own frames.
#pragma once

#include <QImage>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class FrameSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // False when there is no camera to show (yet, while starting; or no more, once failed).
    virtual bool isAvailable() const = 0;
    // True while it is not yet known whether there is a camera.
    virtual bool isStarting() const { return false; }
    // Why the source stopped giving frames; empty while it works or when there is no camera.
    virtual QString failure() const { return {}; }
    virtual QString description() const = 0;
    // Neither may wait on the camera.
    virtual void start() = 0;
    virtual void stop() = 0;
    // The latest frame; null before the first one arrives.
    virtual QImage currentFrame() const = 0;

signals:
    void frameReady(const QImage &frame);
    // Whether there is a camera became known, or the source failed.
    void stateChanged();
};

// The system's default camera, through the camera helper run with helperArguments added
// ("--pattern": its moving test card in place of a camera).
std::unique_ptr<FrameSource> createCameraFrameSource(const QStringList &helperArguments = {});

// What the camera window uses; tests install their own sources here.
using FrameSourceFactory = std::function<std::unique_ptr<FrameSource>()>;
void setFrameSourceFactory(FrameSourceFactory factory);
std::unique_ptr<FrameSource> makeFrameSource();
