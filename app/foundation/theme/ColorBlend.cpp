#include "app/foundation/theme/ColorBlend.h"

#include <algorithm>
#include <cmath>

namespace colorblend {

double lum(const Rgb& c) {
    return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
}

Rgb clipColor(const Rgb& c) {
    const double l = lum(c);
    const double n = std::min({c[0], c[1], c[2]});
    const double x = std::max({c[0], c[1], c[2]});
    Rgb out = c;
    // Scale towards the luminosity (a grey of the same lightness) just far enough to bring the extreme component
    // back to the edge; the guards keep a pure grey, whose extremes equal l, from dividing by zero.
    if (n < 0.0 && l - n > 0.0) {
        for (double& v : out)
            v = l + (v - l) * l / (l - n);
    }
    if (x > 1.0 && x - l > 0.0) {
        for (double& v : out)
            v = l + (v - l) * (1.0 - l) / (x - l);
    }
    for (double& v : out)
        v = std::clamp(v, 0.0, 1.0);  // rounding only; the scaling above already lands on the edge
    return out;
}

Rgb setLum(const Rgb& c, double l) {
    const double d = l - lum(c);
    return clipColor({c[0] + d, c[1] + d, c[2] + d});
}

Rgb blendColor(const Rgb& backdrop, const Rgb& source) {
    return setLum(source, lum(backdrop));
}

void fillWithColorBlend(QImage& image, const QColor& source) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QColor src = source.toRgb();
    const double as = src.alphaF();
    const Rgb cs{src.redF(), src.greenF(), src.blueF()};
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const double ab = qAlpha(p) / 255.0;
            // Straight backdrop colour; a fully transparent pixel has none and contributes nothing below.
            const Rgb cb = ab > 0.0 ? Rgb{qRed(p) / 255.0 / ab, qGreen(p) / 255.0 / ab, qBlue(p) / 255.0 / ab}
                                    : Rgb{0.0, 0.0, 0.0};
            const Rgb mixed = blendColor(cb, cs);
            // Premultiplied result of the general compositing formula with the blended colour where both overlap.
            const double ar = as + ab - as * ab;
            Rgb co{};
            for (int i = 0; i < 3; ++i)
                co[i] = as * (1.0 - ab) * cs[i] + ab * (1.0 - as) * cb[i] + as * ab * mixed[i];
            auto to8 = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
            line[x] = qRgba(to8(co[0]), to8(co[1]), to8(co[2]), to8(ar));
        }
    }
}

}  // namespace colorblend
