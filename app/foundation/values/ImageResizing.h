#pragma once

#include <QImage>
#include <QSize>

namespace imageResizing {

// The largest side a redrawn image may have; a larger size gives a null image.
inline constexpr int kMaxSide = 16384;

// `image` redrawn at `size`: a new image of exactly that size in pixels, the whole of `image` drawn stretched over it
// (its aspect ratio is not kept) and smoothed. A null image for an empty or too large size; a null `image` draws
// nothing, leaving the new image transparent.
QImage imageWithImage(const QImage& image, const QSize& size);

}  // namespace imageResizing
