#pragma once

#include <QColor>

// Colour operations the themed drawing needs: darkening, lightening and judging whether a colour is bright.
class Brightness {
public:
    Brightness() = delete;

    // Red, green and blue multiplied by `factor`, alpha kept. Components above 1 are kept (as an extended-range
    // colour) rather than cut, so that lightening and darkening again gives the colour back.
    static QColor colorByDarkeningColorBy(const QColor& color, double factor);
    // colorByDarkeningColorBy with 1 + `amount`.
    static QColor colorByLightningColorBy(const QColor& color, double amount);
    // HSB brightness multiplied by 1 - `amount`; hue, saturation and alpha kept. An invalid colour is returned as is.
    static QColor darkerBy(const QColor& color, double amount);
    // True when the perceived brightness is at least 0.5: the grey level of a grey, else the weighted mean
    // (299 red + 587 green + 114 blue) / 1000.
    static bool isBrightColor(const QColor& color);
};
