#pragma once

#include <QColor>

#include <functional>

class QWidget;

namespace ui {
class ActivityIndicator;
class ViewController;
namespace detail {
class LayoutWidget;
}
}  // namespace ui

// What the video tab's screens (the lists, the tab's root and the detail screen) set up alike, so that they look
// and sit under the navigation bar the same way.
namespace youtubescreen {

// A screen's view: the theme's light background, laid out by `layout` on every resize and every show (the
// navigation bar's reach over it is known only once it is in the bar's stack).
ui::detail::LayoutWidget* makeView(std::function<void()> layout);

// Paints `widget`'s background in `color`, also where it sits in a list (whose viewport would lend it its own
// base colour).
void fillBackground(QWidget* widget, const QColor& color);

// `tint` (the highlight colour) as a text colour on the screens' light background: the theme's colour where it
// reads there, else moved towards black or white only as far as it must, so it stays recognisable. For the GUI
// thread, which alone draws the screens.
QColor readableTint(const QColor& tint);

// The type sizes of the video screens by idiom: body text (a list entry's title, the detail screen's description,
// sentences) and the secondary text under a title.
int bodyPixelSize();
int secondaryPixelSize();
// Gives `widget` the system font at `pixelSize`, bold or not.
void setTextFont(QWidget* widget, int pixelSize, bool bold = false);

// The first row of `screen`'s view that a translucent navigation bar leaves uncovered (0 outside a navigation
// controller).
int contentTop(ui::ViewController& screen);

// The spinner a screen shows while it loads, in a colour readable on the light background; hidden when stopped.
ui::ActivityIndicator* makeProgress(QWidget* view);
// Centres the spinner in `view`, over everything else in it.
void placeProgress(ui::ActivityIndicator* progress, QWidget* view);

}  // namespace youtubescreen
