/*
 * Builds the tab bar's items from the constant table kItems. Each item gets a title looked up by
 * key through LanguageSwitcher and an SVG icon from the resource bundle. The constructor uses the
 * atCreation texts and retitleForLanguageSwitch uses the afterSwitch ones, while the icons are
 * made only once.
 */
#include "app/shell/start/TabBarItems.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "platform/log/Log.h"
#include "platform/ui/SvgImage.h"
#include "platform/ui/TabBarItem.h"

#include <cmath>

namespace {

// A localisation key, with the text passed along with it to LanguageSwitcher::get.
struct ItemText {
    const char* key;
    const char* fallback;
};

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

// Makes one item per table entry, stored under its tag and parented to this object.
TabBarItems::TabBarItems(QObject* parent) : QObject(parent) {
    for (const ItemSpec& spec : kItems) {
        m_items.at(spec.tag) =
            new ui::TabBarItem(lookUp(spec.atCreation), tabIcon(QString::fromLatin1(spec.image)), spec.tag, this);
    }
}

TabBarItems::~TabBarItems() = default;

// Retitles every item from its afterSwitch text; the icons stay as they were built.
void TabBarItems::retitleForLanguageSwitch() {
    for (const ItemSpec& spec : kItems) {
        m_items.at(spec.tag)->setTitle(lookUp(spec.afterSwitch));
    }
}

// Looks up images/<name>.svg in the resource bundle and renders it as a kIconSide square. A
// missing file or an unreadable image is logged and yields a null image, so the item is still
// built, only without an icon.
QImage TabBarItems::tabIcon(const QString& name) {
    const QString path = ResourceBundle::pathForResource(QStringLiteral("images/%1").arg(name), QStringLiteral("svg"));
    if (path.isEmpty()) {
        LOG_ERROR(QStringLiteral("Tab bar icon %1 is missing").arg(name));
        return {};
    }
    const QImage image = ui::svgImage(path, QSize(int(kIconSide), int(kIconSide)));
    if (image.isNull()) {
        LOG_ERROR(QStringLiteral("Tab bar icon %1 cannot be read").arg(name));
    }
    return image;
}
