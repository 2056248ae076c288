/*
 * Shared set-up for the video screens: view creation, background painting, a cached readable text
 * tint, type sizes by idiom, and the loading spinner. `makeView` paints through `fillBackground`
 * with the active theme's light background. `readableTint` keys its cache on that same background,
 * so a theme change gets fresh answers. `placeProgress` works from the view's current size, so it
 * must run again after each resize.
 */
#include "app/video/YouTubeScreen.h"

#include "app/foundation/theme/Theme.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/ContainerSupport.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

#include <vector>

namespace youtubescreen {

namespace {

// Side of the spinner's square in pixels; `placeProgress` subtracts half of it from the view's
// centre.
constexpr int kProgressSize = 40;

}  // namespace

ui::detail::LayoutWidget* makeView(std::function<void()> layout) {
    auto* view = new ui::detail::LayoutWidget;
    view->setLayoutFunction(std::move(layout));
    view->setRelayoutOnShow(true);
    fillBackground(view, Theme::activeTheme().backgroundColorLight());
    return view;
}

void fillBackground(QWidget* widget, const QColor& color) {
    // Without auto-fill, the palette's Window colour set below would never be painted.
    widget->setBackgroundRole(QPalette::Window);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

QColor readableTint(const QColor& tint) {
    // Every list entry asks for it as it scrolls into view, and the search for a readable colour weighs dozens of
    // mixes: the answers for the few highlight colours and backgrounds in use are kept.
    struct Known {
        QColor tint;
        QColor background;
        QColor readable;
    };
    // A short vector searched linearly; with at most 16 entries, a scan is cheap next to one
    // contrast search.
    static std::vector<Known> known;
    const QColor background = Theme::activeTheme().backgroundColorLight();
    for (const Known& entry : known) {
        if (entry.tint == tint && entry.background == background) {
            return entry.readable;
        }
    }
    const QColor readable = ui::contrast::readableTextColor(tint, {background}, ui::contrast::kMinimumTextContrast,
                                                            ui::contrast::kMinimumTextContrast);
    constexpr std::size_t kKnownColours = 16;
    // Once 16 answers are kept, the oldest is dropped before appending, so eviction is first-in
    // first-out: a hit does not move its entry.
    if (known.size() >= kKnownColours) {
        known.erase(known.begin());
    }
    known.push_back({tint, background, readable});
    return readable;
}

int bodyPixelSize() {
    return ui::Device::isPad() ? 17 : 15;
}

int secondaryPixelSize() {
    return ui::Device::isPad() ? 15 : 13;
}

void setTextFont(QWidget* widget, int pixelSize, bool bold) {
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    widget->setFont(font);
}

int contentTop(ui::ViewController& screen) {
    ui::NavigationController* navigation = screen.navigationController();
    return navigation ? navigation->barOverlap(screen.view()) : 0;
}

ui::ActivityIndicator* makeProgress(QWidget* view) {
    const Theme& theme = Theme::activeTheme();
    auto* progress = new ui::ActivityIndicator(view);
    progress->setHidesWhenStopped(true);
    progress->setColor(theme.readableTextColor({theme.backgroundColorLight()}));
    return progress;
}

void placeProgress(ui::ActivityIndicator* progress, QWidget* view) {
    // For example, a 320×480 view puts the 40-pixel spinner at (140, 220).
    progress->setGeometry(view->width() / 2 - kProgressSize / 2, view->height() / 2 - kProgressSize / 2, kProgressSize,
                          kProgressSize);
    // Raised at each placement, since siblings created after the spinner would otherwise stack
    // above it.
    progress->raise();
}

}  // namespace youtubescreen
