// The largest picture any reader decodes, and the largest page the scanning helper accepts:
// declared sizes beyond it are refused before a single pixel is allocated.
#pragma once

#include <QtGlobal>

namespace imaging {

constexpr qint64 kMaxImagePixels = qint64(16384) * 16384 / 2;
constexpr int kMaxImageSide = 65500;

} // namespace imaging
