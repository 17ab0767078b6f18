/*
 * Chooses where camera frames come from: makeFrameSource calls the factory installed through
 * setFrameSourceFactory, or, while that is empty, builds the camera helper source without extra
 * arguments.
 */
#include "imaging/framesource.h"

#include "imaging/camerahelper.h"

namespace {

FrameSourceFactory &factory()
{
    static FrameSourceFactory f;
    return f;
}

} // namespace

std::unique_ptr<FrameSource> createCameraFrameSource(const QStringList &helperArguments)
{
    return std::make_unique<imaging::CameraHelperSource>(helperArguments);
}

void setFrameSourceFactory(FrameSourceFactory f)
{
    factory() = std::move(f);
}

std::unique_ptr<FrameSource> makeFrameSource()
{
    return factory() ? factory()() : createCameraFrameSource();
}
