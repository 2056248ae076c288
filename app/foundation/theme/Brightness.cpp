/*
 * Stateless colour arithmetic: scaling red, green and blue, scaling the HSV value, and a
 * weighted-brightness test.
 */
#include "app/foundation/theme/Brightness.h"

#include <algorithm>

QColor Brightness::colorByDarkeningColorBy(const QColor& color, double factor) {
    // Extended-range colours are used as they are, so components above 1 from an earlier
    // lightening enter the product unchanged; any other spec is converted to RGB first.
    const QColor c = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    const float f = static_cast<float>(factor);
    const float r = c.redF() * f;
    const float g = c.greenF() * f;
    const float b = c.blueF() * f;
    // QColor::fromRgbF gives an extended-range colour for components above 1, so nothing is cut here.
    return QColor::fromRgbF(r, g, b, c.alphaF());
}

QColor Brightness::colorByLightningColorBy(const QColor& color, double amount) {
    return colorByDarkeningColorBy(color, 1.0 + amount);
}

QColor Brightness::darkerBy(const QColor& color, double amount) {
    if (!color.isValid())
        return color;
    const QColor hsv = color.toHsv();
    // Clamped to 0..1: value 0.8 with amount -0.5 gives 1.2, kept as 1; an amount above 1 gives 0.
    const float value = std::clamp(hsv.valueF() * static_cast<float>(1.0 - amount), 0.f, 1.f);
    return QColor::fromHsvF(hsv.hsvHueF(), hsv.hsvSaturationF(), value, hsv.alphaF());
}

bool Brightness::isBrightColor(const QColor& color) {
    const QColor c = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    const double r = c.redF();
    const double g = c.greenF();
    const double b = c.blueF();
    if (r == g && g == b)
        return r >= 0.5;
    // Pure red scores 0.299 and is not bright; pure green scores 0.587 and is.
    return (299.0 * r + 587.0 * g + 114.0 * b) / 1000.0 >= 0.5;
}
