#include "app/video/YouTubeScreen.h"

#include "app/foundation/theme/Theme.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/ContainerSupport.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

namespace youtubescreen {

namespace {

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
    widget->setBackgroundRole(QPalette::Window);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

QColor readableTint(const QColor& tint) {
    return ui::contrast::readableTextColor(tint, {Theme::activeTheme().backgroundColorLight()},
                                           ui::contrast::kMinimumTextContrast, ui::contrast::kMinimumTextContrast);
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
    progress->setGeometry(view->width() / 2 - kProgressSize / 2, view->height() / 2 - kProgressSize / 2, kProgressSize,
                          kProgressSize);
    progress->raise();
}

}  // namespace youtubescreen
