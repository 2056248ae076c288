#pragma once

#include <QColor>
#include <QList>

// Text contrast after the usual accessibility rule (relative luminance of sRGB colours, ratio (L1 + 0.05) /
// (L2 + 0.05)). A server theme may pair any text colour with any background, so every text drawn on a themed
// background asks here for a colour that stays readable on it instead of taking the theme's text colour blindly.
// It lives in the UI layer because the bars draw themed titles too; the app's Theme wraps it for its colours.
namespace ui::contrast {

// The ratio body text needs (level AA).
inline constexpr double kMinimumTextContrast = 4.5;

// 0 for black to 1 for white; alpha is ignored.
double relativeLuminance(const QColor& color);
// From 1 (the same luminance) to 21 (black on white), whatever the order of the two colours.
double contrastRatio(const QColor& a, const QColor& b);
// The lowest ratio of `text` against any of `backgrounds` (a text crossing a gradient meets all its colours);
// 21 for no backgrounds.
double minimumContrast(const QColor& text, const QList<QColor>& backgrounds);

// The ratio a replaced text colour aims for where it can (level AAA): one that only just passes reads washed out.
inline constexpr double kComfortableTextContrast = 7.0;
// Icons and other graphics that carry meaning (a bar's buttons, a tab's symbol): the least contrast with what lies
// behind them.
inline constexpr double kMinimumGraphicContrast = 3.0;

// `preferred` when it reaches `minimum` against every background; otherwise `preferred` moved towards white or
// black (so a theme's colour keeps its hue where it can), in the direction that reaches `minimum` with the smaller
// move, and on to `aim` where that end allows, else just far enough for `minimum`; when neither end reaches
// `minimum`, white or black, whichever contrasts more. Opaque. Tints that must stay recognisable (a selected tab in
// the highlight colour, a dimmed unselected one) pass `aim` = `minimum` to move no further than needed.
QColor readableTextColor(const QColor& preferred, const QList<QColor>& backgrounds,
                         double minimum = kMinimumTextContrast, double aim = kComfortableTextContrast);

// A text shadow must set the text off, not blur it: `preferred` when it contrasts with `text` (3:1, as for large
// features); else a dark shadow under light text and none (an invalid colour) under dark text.
QColor textShadowColor(const QColor& text, const QColor& preferred);

// The colour at `fraction` (0 to 1) of a linear gradient from `from` to `to`, mixed per sRGB component as the
// painter mixes gradient stops.
QColor gradientColorAt(const QColor& from, const QColor& to, double fraction);

}  // namespace ui::contrast
