#pragma once

#include <array>
#include <span>
#include <string>

namespace emulator::tables {

// The words and fixed values of the demo content, apart from the code that assembles it. Text is UTF-8 and
// deliberately carries accents and "ß", which the app's search and sorting must handle.

enum class Language { German, English, French };

struct LocaleRow {
    const char* id;  // not consecutive on purpose: the app must not take ids for positions
    const char* title;
    const char* isoFull;
    const char* iso5;
    const char* iso2;
    Language language;
};

// The locales in the order the generator takes them; the first is German.
std::span<const LocaleRow> locales();

// Category tree per language: top-level titles, three children each, and two grandchildren per child.
inline constexpr int kTopCategories = 4;
inline constexpr int kChildCategories = 3;
inline constexpr int kGrandchildCategories = 2;
const char* topCategoryTitle(Language language, int top);
const char* childCategoryTitle(Language language, int top, int child);
const char* grandchildCategoryTitle(Language language, int grandchild);

// Document titles are "<kind> <subject> <number>".
inline constexpr int kTitleWords = 8;
const char* documentKind(Language language, int index);
const char* documentSubject(Language language, int index);

std::span<const char* const> metatags();

// The imprint of a locale as HTML: address, contact links (telephone, mail, web) and who is responsible.
std::string imprintHtml(Language language, const std::string& localeTitle);

struct BeaconRow {
    const char* name;
    const char* major;
    const char* minor;
};
std::span<const BeaconRow> beacons();

struct CustomerRow {
    const char* name;
    const char* latitude;  // text: the app keeps coordinates as the server spells them
    const char* longitude;
};
std::span<const CustomerRow> customers();

struct GroupRow {
    const char* name;
    std::array<int, 2> customers;  // indexes into customers()
};
std::span<const GroupRow> customerGroups();

struct QrCodeRow {
    const char* name;
    const char* text;  // what the scanner reads
};
std::span<const QrCodeRow> qrCodes();

struct ItemRow {
    int id;
    const char* name;
    bool active;
};
std::span<const ItemRow> products();
std::span<const ItemRow> representations();

struct ThemeColors {
    const char* highlight;
    const char* backgroundLight;
    const char* backgroundDark;
    const char* text;
    const char* headText;
    const char* textButton;
    const char* button;
    const char* loginTop;
    const char* loginBottom;
    const char* shadow;
};
const ThemeColors& defaultThemeColors();
const ThemeColors& alternateThemeColors();

}  // namespace emulator::tables
