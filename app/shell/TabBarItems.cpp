/*
 * Creates one tab bar item for each entry of kItems and owns them as Qt children. Titles come from
 * LanguageSwitcher by key with an English default. Icons are SVGs from the resource bundle,
 * rasterized at the screen's pixel ratio. The owner calls retitleForLanguageSwitch after a
 * language change, which titles each item from its afterSwitch text.
 */
#include "app/shell/TabBarItems.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "platform/log/Log.h"
#include "platform/ui/TabBarItem.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace {

// The key and default passed together to LanguageSwitcher::get.
struct ItemText {
    const char* key;
    const char* fallback;
};

// `tag` picks the item's slot in m_items and is also given to the item as its tag.
struct ItemSpec {
    TabBarItems::Tag tag;
    ItemText atCreation;
    ItemText afterSwitch;
    const char* image;
};

// Only the Categories item reads differently after a language switch: at first it names the tab in the
// singular, afterwards as the list it is.
constexpr std::array<ItemSpec, TabBarItems::kCount> kItems{{
    {TabBarItems::Highlights, {"HIGHLIGHTS", "Highlights"}, {"HIGHLIGHTS", "Highlights"}, "highlights"},
    {TabBarItems::Categories, {"CATEGORY", "Category"}, {"CATEGORIES", "Categories"}, "categories"},
    {TabBarItems::Favorites, {"FAVORITES", "Favorites"}, {"FAVORITES", "Favorites"}, "favorites"},
    {TabBarItems::Sync, {"SYNC", "Sync"}, {"SYNC", "Sync"}, "sync"},
    {TabBarItems::Settings, {"SETTINGS", "Settings"}, {"SETTINGS", "Settings"}, "tabbar_settings"},
    {TabBarItems::LinkBasket, {"LINK_BASKET", "Basket"}, {"LINK_BASKET", "Basket"}, "postbox"},
    {TabBarItems::Video, {"TV", "TV"}, {"TV", "TV"}, "tv"},
    {TabBarItems::Locations, {"LOCATIONS", "Locations"}, {"LOCATIONS", "Locations"}, "categories"},
    {TabBarItems::Report, {"REPORT", "Report"}, {"REPORT", "Report"}, "report_aus"},
}};

QString lookUp(const ItemText& text) {
    return LanguageSwitcher::get(QString::fromLatin1(text.key), QString::fromLatin1(text.fallback));
}

}  // namespace

TabBarItems::TabBarItems(QObject* parent) : QObject(parent) {
    for (const ItemSpec& spec : kItems) {
        // Each item is parented to this object, so it is deleted along with it.
        m_items.at(spec.tag) =
            new ui::TabBarItem(lookUp(spec.atCreation), tabIcon(QString::fromLatin1(spec.image)), spec.tag, this);
    }
}

TabBarItems::~TabBarItems() = default;

void TabBarItems::retitleForLanguageSwitch() {
    for (const ItemSpec& spec : kItems) {
        // Only the title changes; each item keeps its icon and its tag.
        m_items.at(spec.tag)->setTitle(lookUp(spec.afterSwitch));
    }
}

// Returns an empty image, after logging, when the SVG is missing or cannot be parsed.
QImage TabBarItems::tabIcon(const QString& name) {
    const QString path = ResourceBundle::pathForResource(QStringLiteral("images/%1").arg(name), QStringLiteral("svg"));
    if (path.isEmpty()) {
        LOG_ERROR(QStringLiteral("Tab bar icon %1 is missing").arg(name));
        return {};
    }
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        LOG_ERROR(QStringLiteral("Tab bar icon %1 cannot be read").arg(name));
        return {};
    }
    // Without an application instance the icon is drawn at a ratio of 1.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Rounding up keeps a fractional ratio from losing a pixel: a 25-pixel side at ratio 1.5
    // becomes 38 device pixels.
    const int side = static_cast<int>(std::ceil(kIconSide * ratio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The SVG is stretched to the whole square.
        renderer.render(&painter, QRectF(0, 0, side, side));
    }
    // With the ratio set, the image's logical size is about kIconSide again.
    image.setDevicePixelRatio(ratio);
    return image;
}
