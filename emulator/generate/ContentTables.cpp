/*
 * Holds the emulator's fixed demo data as compile-time tables in an anonymous namespace and hands
 * them out only through the accessors at the end, as spans, C strings or references into static
 * storage that stay valid for the whole run. Per-language tables have one row per language, picked
 * by the Language value's integer. The title accessors take the category or word index modulo the
 * table width, so a running counter can be passed straight in. imprintHtml is the one function
 * that builds text rather than returning a table entry.
 */
#include "emulator/generate/ContentTables.h"

namespace emulator::tables {

namespace {

using enum Language;

// The last field of each row picks which language's word tables serve that locale. Four rows use
// German, three English and three French, so several locales share one set of titles.
constexpr std::array<LocaleRow, 10> kLocales{{
    {"7", "Deutschland", "de-DE", "de_DE", "de", German},
    {"3", "United Kingdom", "en-GB", "en_GB", "en", English},
    {"12", "France", "fr-FR", "fr_FR", "fr", French},
    {"15", "Österreich", "de-AT", "de_AT", "de", German},
    {"31", "United States", "en-US", "en_US", "en", English},
    {"34", "Schweiz", "de-CH", "de_CH", "de", German},
    {"36", "Suisse romande", "fr-CH", "fr_CH", "fr", French},
    {"40", "Belgique", "fr-BE", "fr_BE", "fr", French},
    {"44", "Ireland", "en-IE", "en_IE", "en", English},
    {"48", "Luxemburg", "de-LU", "de_LU", "de", German},
}};

// Every per-language table below is indexed with this value. Their rows must therefore stay in the
// order of the enumerators' integer values.
int languageIndex(Language language) {
    return static_cast<int>(language);
}

// Rows are in language order and columns are the top categories. kChildren relies on this column
// order to keep each child under its parent.
constexpr std::array<std::array<const char*, kTopCategories>, 3> kTop{{
    {"Produkte", "Vertrieb", "Marketing", "Schulung"},
    {"Products", "Sales", "Marketing", "Training"},
    {"Produits", "Ventes", "Marketing", "Formation"},
}};

// Indexed [language][top][child]. A child's title in any language sits under the same top category
// as in the other languages.
constexpr std::array<std::array<std::array<const char*, kChildCategories>, kTopCategories>, 3> kChildren{{
    {{{"Küchen", "Büromöbel", "Außenbereich"},
      {"Preislisten", "Angebote", "Verträge"},
      {"Broschüren", "Messen", "Präsentationen"},
      {"Produktwissen", "Verkaufstraining", "Service"}}},
    {{{"Kitchens", "Office furniture", "Outdoor"},
      {"Price lists", "Offers", "Contracts"},
      {"Brochures", "Trade fairs", "Presentations"},
      {"Product knowledge", "Sales training", "Service"}}},
    {{{"Cuisines", "Mobilier de bureau", "Extérieur"},
      {"Tarifs", "Offres", "Contrats"},
      {"Brochures", "Salons", "Présentations"},
      {"Connaissance produit", "Formation commerciale", "Service"}}},
}};

// One short list of grandchild titles per language, the same under every child category.
constexpr std::array<std::array<const char*, kGrandchildCategories>, 3> kGrandchildren{{
    {"Aktuell", "Archiv"},
    {"Current", "Archive"},
    {"Actuel", "Archives"},
}};

// The kinds and the subjects in kSubjects are read with separate indexes through documentKind and
// documentSubject, each wrapping at kTitleWords.
constexpr std::array<std::array<const char*, kTitleWords>, 3> kKinds{{
    {"Präsentation", "Produktkatalog", "Preisliste", "Datenblatt", "Broschüre", "Montageanleitung",
     "Schulungsunterlage", "Referenzbericht"},
    {"Presentation", "Product catalogue", "Price list", "Data sheet", "Brochure", "Assembly guide", "Training notes",
     "Case study"},
    {"Présentation", "Catalogue", "Tarif", "Fiche technique", "Brochure", "Notice de montage", "Support de formation",
     "Étude de cas"},
}};

constexpr std::array<std::array<const char*, kTitleWords>, 3> kSubjects{{
    {"Küchen", "Bürostühle", "Leuchten", "Tische", "Außenmöbel", "Regale", "Teppiche", "Zubehör"},
    {"Kitchens", "Office chairs", "Lamps", "Tables", "Garden furniture", "Shelving", "Rugs", "Accessories"},
    {"Cuisines", "Chaises de bureau", "Luminaires", "Tables", "Mobilier d'extérieur", "Étagères", "Tapis",
     "Accessoires"},
}};

// A single list that is not per language, so every locale gets these same German words.
constexpr std::array<const char*, 10> kMetatags{
    "Katalog", "Qualität", "Neuheit", "Messe", "Büro", "Außenbereich", "Preise", "Technik", "Café", "Design",
};

constexpr std::array<BeaconRow, 3> kBeacons{{
    {"Showroom Eingang", "1", "101"},
    {"Showroom Küche", "1", "102"},
    {"Messestand Halle 3", "2", "201"},
}};

constexpr std::array<CustomerRow, 4> kCustomers{{
    {"Möbelhaus Nord", "53.5511", "9.9937"},
    {"Büro & Raum GmbH", "52.5200", "13.4050"},
    {"Küchenwelt Süd", "48.1372", "11.5755"},
    {"Wohnidee Köln", "50.9375", "6.9603"},
}};

// Member lists are indexes into kCustomers: the first group takes customers 0 and 1, the second
// takes 2 and 3.
constexpr std::array<GroupRow, 2> kGroups{{
    {"Region Nord", {0, 1}},
    {"Region Süd", {2, 3}},
}};

// The last code carries plain text instead of a web address, so both kinds of payload occur.
constexpr std::array<QrCodeRow, 3> kQrCodes{{
    {"Katalog am Stand", "https://www.example.com/qr/catalogue"},
    {"Preisliste Halle 3", "https://www.example.com/qr/prices-hall-3"},
    {"Service-Info", "FOLIORO-DEMO-SERVICE"},
}};

// Product 11 is one the app never offers, and one product and one representation are inactive.
constexpr std::array<ItemRow, 6> kProducts{{
    {7, "Bürostuhl Ergo", true},
    {9, "Schreibtisch Flex", true},
    {11, "Musterkoffer (intern)", true},
    {14, "Leuchte Lumen", true},
    {16, "Regal Modul", false},
    {23, "Küchenzeile Classic", true},
}};

// The last representation is inactive, matching the comment on kProducts.
constexpr std::array<ItemRow, 4> kRepresentations{{
    {1, "Vertrieb Nord", true},
    {2, "Vertrieb Süd", true},
    {3, "Innendienst", true},
    {4, "Export", false},
}};

// The theme has one text colour for every background it names, so all of them are light enough for that dark text
// to read at 4.5:1 or better: the login gradient and the buttons as well as the shelves (whose strips end in
// background_dark under the cover titles), and the text shadow is light, setting the dark text off.
constexpr ThemeColors kDefaultColors{"#C8102E", "#F4F4F4", "#B4B4B4", "#1E1E1E", "#FFFFFF",
                                     "#C8102E", "#FFFFFF", "#F4F4F4", "#C9C9C9", "#FFFFFF"};
// Uses the same slot order as kDefaultColors, so the two palettes can be swapped field for field.
constexpr ThemeColors kAlternateColors{"#0067B1", "#EEF3F8", "#B7C7D8", "#102030", "#FFFFFF",
                                       "#0067B1", "#FFFFFF", "#EEF3F8", "#C5D3E2", "#FFFFFF"};

}  // namespace

std::span<const LocaleRow> locales() {
    return kLocales;
}

const char* topCategoryTitle(Language language, int top) {
    // The index wraps. With the four titles listed, top 5 gives 5 % 4 = 1, which is "Vertrieb",
    // "Sales" or "Ventes".
    return kTop[languageIndex(language)][top % kTopCategories];
}

const char* childCategoryTitle(Language language, int top, int child) {
    // Both indexes wrap independently, so any top and child pair lands on a valid title.
    return kChildren[languageIndex(language)][top % kTopCategories][child % kChildCategories];
}

const char* grandchildCategoryTitle(Language language, int grandchild) {
    return kGrandchildren[languageIndex(language)][grandchild % kGrandchildCategories];
}

const char* documentKind(Language language, int index) {
    return kKinds[languageIndex(language)][index % kTitleWords];
}

const char* documentSubject(Language language, int index) {
    return kSubjects[languageIndex(language)][index % kTitleWords];
}

// Returns the same list whatever the language, unlike the title accessors.
std::span<const char* const> metatags() {
    return kMetatags;
}

// Any language other than German or French falls back to the English words in these three choices.
// localeTitle is appended unescaped as the last paragraph.
std::string imprintHtml(Language language, const std::string& localeTitle) {
    const char* heading = language == German ? "Impressum" : language == French ? "Mentions légales" : "Legal notice";
    const char* responsible = language == German   ? "Verantwortlich"
                              : language == French ? "Responsable"
                                                   : "Responsible";
    const char* phone = language == German ? "Telefon" : language == French ? "Téléphone" : "Phone";
    // A real imprint names its ways of contact as links: the app must show them and hand them to the system.
    return std::string("<h1>") + heading + "</h1><p>Folioro Demo Sales GmbH<br>Musterstraße 12<br>10115 Berlin</p><p>" +
           phone + ": <a href=\"tel:+4930123456\">+49 30 123456</a><br>E-Mail: " +
           "<a href=\"mailto:info@folioro.example\">info@folioro.example</a><br>Web: " +
           "<a href=\"https://www.folioro.example/\">www.folioro.example</a></p><p>" + responsible +
           ": Erika Mustermann</p><p>" + localeTitle + "</p>";
}

// Like the other span accessors below, this returns a view of static storage. Callers may keep it
// but cannot change the rows.
std::span<const BeaconRow> beacons() {
    return kBeacons;
}

std::span<const CustomerRow> customers() {
    return kCustomers;
}

std::span<const GroupRow> customerGroups() {
    return kGroups;
}

std::span<const QrCodeRow> qrCodes() {
    return kQrCodes;
}

std::span<const ItemRow> products() {
    return kProducts;
}

std::span<const ItemRow> representations() {
    return kRepresentations;
}

// Returns a reference to a static constant, so the palette is never copied or changed here.
const ThemeColors& defaultThemeColors() {
    return kDefaultColors;
}

const ThemeColors& alternateThemeColors() {
    return kAlternateColors;
}

}  // namespace emulator::tables
