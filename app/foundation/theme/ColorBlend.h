#pragma once

#include <QColor>
#include <QImage>

#include <array>

// The "color" blend of the non-separable blend family: the result keeps the hue and saturation of the source and
// the luminosity of the backdrop. Qt's painter has no such composition mode, so it is done per pixel here.
namespace colorblend {

using Rgb = std::array<double, 3>;

// Luminosity with the weights of the usual non-separable blend definitions.
double lum(const Rgb& c);
// Pulls a colour whose components left [0, 1] back inside while keeping its luminosity.
Rgb clipColor(const Rgb& c);
// The colour `c` moved to luminosity `l`, then clipped.
Rgb setLum(const Rgb& c, double l);
// The blend function on straight (not premultiplied) components in [0, 1].
Rgb blendColor(const Rgb& backdrop, const Rgb& source);

// Paints `source` over every pixel of `image` in the colour blend mode, with the usual source-over compositing of
// the blended colour (a transparent backdrop pixel simply takes the source). The image is converted to
// premultiplied ARGB32 when it is not already.
void fillWithColorBlend(QImage& image, const QColor& source);

}  // namespace colorblend
