#include "platform/ui/Contrast.h"

#include <algorithm>
#include <cmath>

namespace ui::contrast {

namespace {

// A text shadow is a large, blurred feature next to the text: the ratio for large text is enough to tell them apart.
constexpr double kMinimumShadowContrast = 3.0;
// Steps of the search for the smallest move towards white or black; 1/128 of the way is finer than the eye sees.
constexpr int kMixSteps = 128;

double linear(double component) {
    return component <= 0.04045 ? component / 12.92 : std::pow((component + 0.055) / 1.055, 2.4);
}

QColor mixed(const QColor& from, const QColor& to, double fraction) {
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    const double t = std::clamp(fraction, 0.0, 1.0);
    const auto mix = [t](double x, double y) { return static_cast<float>(x + (y - x) * t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()));
}

// The number of steps of the way from `preferred` towards `end` after which the mix reaches `minimum`; -1
// when even `end` does not.
int stepsTowards(const QColor& preferred, const QColor& end, const QList<QColor>& backgrounds, double minimum) {
    for (int step = 0; step <= kMixSteps; ++step) {
        if (minimumContrast(mixed(preferred, end, double(step) / kMixSteps), backgrounds) >= minimum) {
            return step;
        }
    }
    return -1;
}

}  // namespace

double relativeLuminance(const QColor& color) {
    const QColor c = color.toRgb();
    // Extended-range colours (a lightened theme colour) count as their nearest displayable colour.
    const auto channel = [](float value) { return linear(std::clamp(double(value), 0.0, 1.0)); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double minimumContrast(const QColor& text, const QList<QColor>& backgrounds) {
    double lowest = 21.0;
    for (const QColor& background : backgrounds) {
        lowest = std::min(lowest, contrastRatio(text, background));
    }
    return lowest;
}

QColor readableTextColor(const QColor& preferred, const QList<QColor>& backgrounds, double minimum, double aim) {
    QColor start = preferred.isValid() ? preferred.toRgb() : QColor(Qt::black);
    start.setAlpha(255);
    if (minimumContrast(start, backgrounds) >= minimum) {
        return start;
    }
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    const int towardsWhite = stepsTowards(start, white, backgrounds, minimum);
    const int towardsBlack = stepsTowards(start, black, backgrounds, minimum);
    if (towardsWhite < 0 && towardsBlack < 0) {
        return minimumContrast(white, backgrounds) >= minimumContrast(black, backgrounds) ? white : black;
    }
    const bool lighter = towardsBlack < 0 || (towardsWhite >= 0 && towardsWhite <= towardsBlack);
    const QColor end = lighter ? white : black;
    const int comfortable = stepsTowards(start, end, backgrounds, std::max(minimum, aim));
    const int steps = comfortable >= 0 ? comfortable : (lighter ? towardsWhite : towardsBlack);
    return mixed(start, end, double(steps) / kMixSteps);
}

QColor textShadowColor(const QColor& text, const QColor& preferred) {
    if (preferred.isValid() && contrastRatio(text, preferred) >= kMinimumShadowContrast) {
        return preferred;
    }
    // Light text is lit from above by a dark shadow; a light shadow under dark text would only smear it.
    if (contrastRatio(text, Qt::black) > contrastRatio(text, Qt::white)) {
        return QColor(0, 0, 0, 160);
    }
    return {};
}

QColor gradientColorAt(const QColor& from, const QColor& to, double fraction) {
    return mixed(from, to, fraction);
}

}  // namespace ui::contrast
