/*
 * Fills the parts of a generated content object besides categories and documents: users with
 * generated secrets, places bound to existing documents, a scripted location walk, themes and
 * configuration answers. Each public function opens a SeededRandom on the shared seed with a
 * stream of its own, so draws in one part never shift values in another. addPlaces needs
 * content["documents"] filled and edits those documents in place. demoWalk reads the customers and
 * beacons that addPlaces wrote, so it runs after it.
 */
#include "emulator/generate/GeneratedSettings.h"

#include "emulator/generate/SeededRandom.h"

#include <QByteArray>

#include <array>
#include <cctype>
#include <numbers>

namespace emulator::settings {

namespace {

constexpr int kDocumentsPerPlace = 4;

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// A random (version 4) UUID in the canonical upper-case form.
std::string canonicalUuid(SeededRandom& random) {
    // Of 32 drawn digits, position 12 becomes the version digit 4 and position 16 one of 8, 9, a
    // or b, which costs one more draw; the dashes then split the digits 8-4-4-4-12, e.g.
    // 0123ABCD-5678-4ABC-9DEF-0123456789AB.
    std::string hex = random.hex(32);
    hex[12] = '4';
    hex[16] = "89ab"[random.below(4)];
    hex = upper(hex);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

// Binds every `step`-th document from `first` on (at most a few) to the place, on both sides.
void bindDocuments(json& documents, json& place, const char* documentKey, std::size_t first, std::size_t step) {
    // Visits first, first + step, first + 2·step and so on while inside `documents`, at most
    // kDocumentsPerPlace times. With first 1, step 9 and 30 documents, documents 1, 10, 19 and 28
    // get the place's id appended under `documentKey`, and "_documents" lists their ids in that
    // order. With no more than `first` documents it is empty.
    json bound = json::array();
    for (std::size_t index = first, count = 0; index < documents.size() && count < kDocumentsPerPlace;
         index += step, ++count) {
        json& document = documents[index];
        document[documentKey].push_back(place["id"]);
        bound.push_back(document["id"]);
    }
    place["_documents"] = std::move(bound);
}

// Imprint ids are 1-based positions, not locale ids: with three locales the first two get "1" and
// "2" and the third none, while a single locale keeps its imprint.
json imprints(const std::vector<const tables::LocaleRow*>& locales) {
    json list = json::array();
    // The last locale has no imprint (when there is more than one), for the app's "no imprint" path.
    const std::size_t withImprint = locales.size() > 1 ? locales.size() - 1 : locales.size();
    for (std::size_t i = 0; i < withImprint; ++i) {
        list.push_back({{"locale", locales[i]->id},
                        {"id", std::to_string(i + 1)},
                        {"text", tables::imprintHtml(locales[i]->language, locales[i]->title)}});
    }
    return list;
}

json items(std::span<const tables::ItemRow> rows) {
    json list = json::array();
    for (const tables::ItemRow& row : rows) {
        list.push_back({{"id", row.id}, {"name", row.name}, {"active", row.active}});
    }
    return list;
}

}  // namespace

// The user stream is drawn in a fixed order: demo secret, limited secret, shared password and
// secret, then managed password and secret. Moving a draw changes every later value for the same
// seed. `locales` must not be empty, as front() gives the limited user's locale.
json users(quint32 seed, const std::vector<const tables::LocaleRow*>& locales,
           const std::vector<std::string>& limitedCategories) {
    SeededRandom random(seed, kUserStream);
    json allLocales = json::array();
    for (const tables::LocaleRow* locale : locales) {
        allLocales.push_back(locale->id);
    }
    json demo{{"id", kDemoUserId},
              {"username", "demo"},
              {"password", "demo"},
              {"secret", random.hex(32)},
              {"locales", allLocales}};
    json limited{{"id", kLimitedUserId},
                 {"username", "vertrieb"},
                 {"password", "vertrieb"},
                 {"secret", random.hex(32)},
                 {"locales", json::array({locales.front()->id})},
                 {"categories", limitedCategories}};
    json shared{{"id", kDefaultUserId},
                {"username", "default"},
                {"password", random.hex(16)},
                {"secret", random.hex(32)},
                {"locales", allLocales}};
    // Drawn after the other users, so their generated secrets stay what they were before this user existed.
    std::string managedPassword;
    // A digit, five letters a–z, then one letter A–Z: draws 3, 10, 16, 22, 25, 12 and 17 give
    // "3kqwzmR".
    managedPassword.push_back(static_cast<char>('0' + random.below(10)));
    for (int i = 0; i < 5; ++i) {
        managedPassword.push_back(static_cast<char>('a' + random.below(26)));
    }
    managedPassword.push_back(static_cast<char>('A' + random.below(26)));
    json managed{{"id", kManagedUserId},
                 {"username", managedLoginName()},
                 {"password", managedPassword},
                 {"secret", random.hex(32)},
                 {"locales", allLocales}};
    return json::array({std::move(demo), std::move(limited), std::move(shared), std::move(managed)});
}

std::string managedLoginName() {
    return std::string(kManagedUserName) + "@" + kManagedLoginDomain;
}

// Only the first user named managedLoginName() counts, so without a string "password" the result
// is empty even if a later entry matches. A missing or non-array "users" also gives an empty
// string.
std::string managedLoginPassword(const nlohmann::json& content) {
    const auto users = content.find("users");
    if (users == content.end() || !users->is_array()) {
        return {};
    }
    for (const nlohmann::json& user : *users) {
        if (user.is_object() && user.value("username", std::string()) == managedLoginName()) {
            const auto password = user.find("password");
            return password != user.end() && password->is_string() ? password->get<std::string>() : std::string();
        }
    }
    return {};
}

// Ids come from fixed ranges counted from table row 0: beacons from 201, customers from 301,
// groups from 401, QR codes from 501. Each kind binds with its own start and step; at i = 0 these
// are documents 0, 1, 2 and 4 with steps 7, 9, 11 and 13. Without "documents", operator[] adds a
// null whose size is 0, and nothing is bound.
void addPlaces(json& content, quint32 seed) {
    SeededRandom random(seed, kPlaceStream);
    json& documents = content["documents"];
    // One UUID for the company's beacons, told apart by major and minor, as beacons are usually set up.
    const std::string uuid = canonicalUuid(random);
    json beacons = json::array();
    std::size_t i = 0;
    for (const tables::BeaconRow& row : tables::beacons()) {
        json beacon{{"id", std::to_string(201 + i)},
                    {"uuid", uuid},
                    {"major", row.major},
                    {"minor", row.minor},
                    {"name", row.name}};
        bindDocuments(documents, beacon, "beacons", i, 7);
        beacons.push_back(std::move(beacon));
        ++i;
    }
    json customers = json::array();
    i = 0;
    for (const tables::CustomerRow& row : tables::customers()) {
        json customer{
            {"id", std::to_string(301 + i)}, {"lat", row.latitude}, {"lng", row.longitude}, {"name", row.name}};
        bindDocuments(documents, customer, "customers", 2 * i + 1, 9);
        customers.push_back(std::move(customer));
        ++i;
    }
    json groups = json::array();
    i = 0;
    for (const tables::GroupRow& row : tables::customerGroups()) {
        json members = json::array();
        for (int member : row.customers) {
            // Table indexes become customer ids: index 0 gives "301", index 2 gives "303".
            members.push_back(std::to_string(301 + member));
        }
        json group{{"id", std::to_string(401 + i)}, {"customer_ids", std::move(members)}, {"name", row.name}};
        bindDocuments(documents, group, "customergroups", 3 * i + 2, 11);
        groups.push_back(std::move(group));
        ++i;
    }
    json codes = json::array();
    i = 0;
    for (const tables::QrCodeRow& row : tables::qrCodes()) {
        json code{{"id", std::to_string(501 + i)}, {"url", row.text}, {"name", row.name}};
        bindDocuments(documents, code, "qrcodes", i + 4, 13);
        codes.push_back(std::move(code));
        ++i;
    }
    // Added only after the last use of `documents`: an ordered_json object keeps its members in a
    // vector, so inserting keys earlier could move the member that reference points at.
    content["beacons"] = std::move(beacons);
    content["customers"] = std::move(customers);
    content["customerGroups"] = std::move(groups);
    content["qrcodes"] = std::move(codes);
}

namespace {

// The walk passes the kitchen studio and hears the kitchen showroom's beacon there.
constexpr std::size_t kWalkCustomer = 2;
constexpr std::size_t kWalkBeacon = 1;
// Metres of one degree of latitude on the sphere the app measures distances on (mean earth radius 6,371,008.8 m).
constexpr double kMetresPerDegree = 6'371'008.8 * std::numbers::pi / 180.0;
// Every position step comes this often, also while standing, so that an app that resumes watching hears where it
// is within a few seconds.
constexpr int kStepSeconds = 5;

// The value of a place's field as a number: the content keeps coordinates, majors and minors as text. Read in the C
// locale, whatever the generator's locale is.
double numberOf(const json& place, const char* key) {
    return QByteArray::fromStdString(place.at(key).get<std::string>()).toDouble();
}

}  // namespace

// customers[2] and beacons[1] are read with at(), which throws unless there are at least three
// customers and two beacons. Steps only move due south, so `metres` is the exact distance; at
// about 111,195 m per degree, 600 m is about 0.0054° of latitude.
json demoWalk(const json& content) {
    const json& customer = content.at("customers").at(kWalkCustomer);
    const json& beacon = content.at("beacons").at(kWalkBeacon);
    const double latitude = numberOf(customer, "lat");
    const double longitude = numberOf(customer, "lng");
    json steps = json::array();
    // Due south of the site, `metres` away.
    const auto at = [&](int seconds, double metres) {
        steps.push_back(
            {{"at", seconds},
             {"position",
              {{"latitude", latitude - metres / kMetresPerDegree}, {"longitude", longitude}, {"accuracy", 10}}}});
    };
    constexpr double kFar = 600;
    constexpr double kNear = 20;
    // Standing far away, then walking up to the site.
    for (int t = 0; t <= 40; t += kStepSeconds) {
        at(t, kFar);
    }
    for (int t = 45; t <= 90; t += kStepSeconds) {
        // Over 50 s from 600 m to 20 m: t = 45 gives 600 − 580·5/50 = 542 m, and t = 90 gives 20
        // m.
        at(t, kFar - (kFar - kNear) * (t - 40) / 50.0);
    }
    // A while at the site, moving about within the radius, the beacon heard for 40 s of it.
    constexpr std::array<double, 11> kAbout{18, 23, 16, 21, 25, 19, 14, 22, 17, 24, 20};
    // The eleven steps from 95 to 145 s use each of the eleven distances once, all between 14 and
    // 25 m.
    for (int t = 95, i = 0; t <= 145; t += kStepSeconds, ++i) {
        at(t, kAbout[std::size_t(i) % kAbout.size()]);
    }
    const int major = int(numberOf(beacon, "major"));
    const int minor = int(numberOf(beacon, "minor"));
    // Four one-beacon readings 10 s apart. They come after all position steps up to 145 s in the
    // array, so the array is grouped by kind, not sorted by time.
    for (const auto& [seconds, rssi] :
         std::array<std::pair<int, int>, 4>{{{105, -72}, {115, -66}, {125, -63}, {135, -69}}}) {
        steps.push_back({{"at", seconds},
                         {"beacons",
                          {{{"uuid", beacon.at("uuid")},
                            {"major", major},
                            {"minor", minor},
                            {"rssi", rssi},
                            {"measuredPower", -59}}}}});
    }
    // An empty list at 145 s ends the hearing, so the beacon is present from 105 to 145 s.
    steps.push_back({{"at", 145}, {"beacons", json::array()}});
    // Walking away again, and standing far off at the end.
    for (int t = 150; t <= 200; t += kStepSeconds) {
        // The approach reversed, from 20 m at 150 s to 600 m at 200 s; the far step at 205 s ends
        // the timeline.
        at(t, kNear + (kFar - kNear) * (t - 150) / 50.0);
    }
    at(205, kFar);
    return {{"bluetooth", true}, {"steps", std::move(steps)}};
}

// A `suffix` of "" gives logo.png and login-logo.png, and "-alt" gives logo-alt.png and
// login-logo-alt.png; "_logoFiles" maps each name to its path under theme/.
json theme(const tables::ThemeColors& colors, const std::string& suffix, bool textShadow) {
    const std::string logo = "logo" + suffix + ".png";
    const std::string loginLogo = "login-logo" + suffix + ".png";
    json color{{"highlight", colors.highlight},
               {"background_light", colors.backgroundLight},
               {"background_dark", colors.backgroundDark},
               {"text", colors.text},
               {"head_text", colors.headText},
               {"text_button", colors.textButton},
               {"button", colors.button},
               {"login_screen_color_top", colors.loginTop},
               {"login_screen_color_bottom", colors.loginBottom},
               {"shadow_color", colors.shadow}};
    return {{"success", true},
            {"status", 200},
            {"color", std::move(color)},
            {"logo", logo},
            {"login_screen_logo", loginLogo},
            {"logo_path", "/uploads/logos"},
            {"text_shadow", textShadow},
            {"errors", json::array()},
            {"_logoFiles", {{logo, "theme/" + logo}, {loginLogo, "theme/" + loginLogo}}}};
}

// The secret stream yields the app secret, then the web credentials. The configuration stream
// yields both tracking keys, then one channel id per non-German locale in `locales` order. Adding
// or reordering locales therefore changes only the channel ids.
void addConfiguration(json& content, quint32 seed, const std::vector<const tables::LocaleRow*>& locales,
                      const std::string& serverAddress, const std::string& minimumVersion) {
    SeededRandom secrets(seed, kSecretStream);
    SeededRandom random(seed, kConfigurationStream);
    content["appSecret"] = secrets.hex(40);
    // Drawn after the app secret, which therefore stays what it was before web content was protected.
    content["htaccess"] = {{"user", "web-" + secrets.hex(6)}, {"password", secrets.hex(24)}};
    content["minimumVersion"] = minimumVersion;
    content["defaultUserId"] = kDefaultUserId;
    content["imprints"] = imprints(locales);
    content["theme"] = theme(tables::defaultThemeColors(), "", true);
    content["alternateTheme"] = theme(tables::alternateThemeColors(), "-alt", false);

    json countly{{"apiKey", random.hex(40)}, {"url", serverAddress}};
    json google{{"apiKey", "G-" + upper(random.hex(10))}, {"url", serverAddress}};
    content["tracking"] = {{"config", {{"countly", std::move(countly)}, {"google", std::move(google)}}}};

    json youtube = json::object();
    for (const tables::LocaleRow* locale : locales) {
        // German locales name the channel by user name and leave channelid empty; the others get
        // "UC" plus 22 generated hex digits and an empty username.
        const bool byName = locale->language == tables::Language::German;
        json config{{"useAttribute", byName ? "username" : "channelid"},
                    {"username", byName ? "FolioroDemo" : ""},
                    {"channelid", byName ? std::string() : "UC" + random.hex(22)}};
        youtube[locale->id] = {{"status", 200}, {"config", std::move(config)}};
    }
    content["youtube"] = std::move(youtube);

    content["products"] = items(tables::products());
    content["representations"] = items(tables::representations());
    for (const char* key : {"favoriteFolders", "favoriteRelations", "shareLinks", "contacts", "readConfirmations"}) {
        content[key] = json::array();
    }
}

}  // namespace emulator::settings
