/*
 * Checks the tab bar's items: one per tag with its tag, first title and a drawn square icon, new
 * titles after a language switch, and a null image for an unknown icon name. Each item is fetched
 * by tag from a single TabBarItems and compared against the kCases table, so the table must list
 * every tag.
 */
#include "app/shell/start/TabBarItems.h"
#include "platform/ui/TabBarItem.h"
#include "tests/app/shell/ShellTestWorld.h"

#include <QImage>

#include <gtest/gtest.h>

#include <array>

namespace {

// Each tag's title when the items are built, after a retitle in English and after a retitle in
// German.
struct ItemCase {
    TabBarItems::Tag tag;
    const char* atCreation;
    const char* afterSwitch;
    const char* germanAfterSwitch;
};

// The same titles in the order of the tags.
constexpr std::array<ItemCase, TabBarItems::kCount> kCases{{
    {TabBarItems::Highlights, "Highlights", "Highlights", "Highlights"},
    {TabBarItems::Categories, "Category", "Categories", "Kategorien"},
    {TabBarItems::Favorites, "Favorites", "Favorites", "Favoriten"},
    {TabBarItems::Sync, "Sync", "Sync", "Abgleich"},
    {TabBarItems::Settings, "Settings", "Settings", "Optionen"},
    {TabBarItems::LinkBasket, "Basket", "Basket", "Korb"},
    {TabBarItems::Video, "TV", "TV", "TV"},
    {TabBarItems::Locations, "Locations", "Locations", "Orte"},
    {TabBarItems::Report, "Report", "Report", "Bericht"},
}};

class TabBarItemsTest : public ShellTestWorld {};

TEST_F(TabBarItemsTest, NineItemsWithTagsIconsAndTheirFirstTitles) {
    const TabBarItems items;
    for (const ItemCase& test : kCases) {
        SCOPED_TRACE(test.atCreation);
        const ui::TabBarItem* item = items.item(test.tag);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->tag(), static_cast<int>(test.tag));
        EXPECT_EQ(item->title(), QString::fromLatin1(test.atCreation));
        // A template icon: drawn, square at the tab bar's icon size, with transparent corners.
        const QImage icon = item->image();
        ASSERT_FALSE(icon.isNull());
        // Comparing the device-independent size lets an image drawn at a higher pixel ratio still
        // match the logical icon side.
        EXPECT_EQ(icon.deviceIndependentSize().toSize(), QSize(TabBarItems::kIconSide, TabBarItems::kIconSide));
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
        int opaque = 0;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                // Counts pixels more than half opaque; for an image 25 pixels wide the check below
                // needs at least 51 of them.
                opaque += qAlpha(icon.pixel(x, y)) > 128 ? 1 : 0;
            }
        }
        EXPECT_GT(opaque, icon.width() * 2) << "an icon with hardly any ink";
    }
    // Locations shares the categories picture.
    EXPECT_EQ(items.item(TabBarItems::Locations)->image(), items.item(TabBarItems::Categories)->image());
}

TEST_F(TabBarItemsTest, ALanguageSwitchBeforeAnyLoginRetitlesEveryItem) {
    // The switch is tested before any login, so no user may be signed in here.
    ASSERT_EQ(AccountManager::currentUser(), nullptr);
    TabBarItems items;
    const QImage before = items.item(TabBarItems::Sync)->image();
    // In English only Categories changes, from "Category" to "Categories"; every tag must stay on
    // its item.
    items.retitleForLanguageSwitch();
    for (const ItemCase& test : kCases) {
        EXPECT_EQ(items.item(test.tag)->title(), QString::fromLatin1(test.afterSwitch));
        EXPECT_EQ(items.item(test.tag)->tag(), static_cast<int>(test.tag));
    }
    // Retitling changes titles only, so the icon stays the same image.
    EXPECT_EQ(items.item(TabBarItems::Sync)->image(), before);

    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    items.retitleForLanguageSwitch();
    for (const ItemCase& test : kCases) {
        EXPECT_EQ(items.item(test.tag)->title(), QString::fromUtf8(test.germanAfterSwitch));
    }
}

TEST_F(TabBarItemsTest, AMissingIconIsNullNotACrash) {
    // An unknown icon name has to return a null image rather than fail.
    EXPECT_TRUE(TabBarItems::tabIcon(QStringLiteral("no_such_icon")).isNull());
}

}  // namespace
