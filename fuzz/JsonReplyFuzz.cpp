#include "app/backend/DataImporter.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/theme/CMSTheme.h"
#include "app/foundation/theme/ThemeSource.h"
#include "emulator/server/ContentModel.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"

#include <QCoreApplication>
#include <QImage>

#include "fuzz/AppWorld.h"
#include "fuzz/EmulatorSeeds.h"
#include "fuzz/FuzzTarget.h"
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using nlohmann::json;

constexpr const char* kTarget = "json_reply";
constexpr qint64 kLocaleID = 3;
// The category whose document lists the input may be: made by a category list of the server's own shape.
constexpr qint64 kCategoryID = 1001;

// A category list with the one category the document lists go to.
json baseCategories() {
    return json{{"items",
                 {{{"id", std::to_string(kCategoryID)},
                   {"parentId", "0"},
                   {"title", "Kataloge"},
                   {"position", "1"},
                   {"locale", std::to_string(kLocaleID)}}}},
                {"timestamp", "0"}};
}

void importBaseCategories() {
    DataImporter::importCategoriesWithJSON(baseCategories(), QString::number(kLocaleID));
}

// The content locale the lists are asked for, made current, and its one category; again whenever a locale list took
// it away, as the app asks for a locale before any other list.
void chooseLocale() {
    Locale* locale = Locale::localeWithID(kLocaleID, AccountManager::currentUser());
    locale->setIso2(QStringLiteral("de"));
    locale->setTitle(QStringLiteral("Deutsch"));
    fuzz::saveOrAbort(kTarget);
    LocaleManager::setCurrentLocale(locale);
    importBaseCategories();
}

// The world the importers expect once a user has logged in and chosen a content locale.
void setUpWorld() {
    fuzz::setUpLoggedInWorld(kTarget, {{QStringLiteral("TimestampSyncEnabled"), true},
                                       {QStringLiteral("LoginMode"), QStringLiteral("personal")}});
    chooseLocale();
}

// Hands the theme the answer under test, as the REST client's theme request would; logos are never fetched.
class AnswerThemeSource final : public ThemeSource {
public:
    void getThemeWithCompletionBlock(std::function<void(const json&)> completion,
                                     std::function<void(const Error&)>) override {
        completion(answer);
    }
    void getLogoFromPath(const QString&, std::function<void(const QImage&)> completion,
                         std::function<void(const Error&)>) override {
        completion(QImage());
    }
    json answer;
};

void importTheme(const json& answer) {
    static const auto source = std::make_shared<AnswerThemeSource>();
    static CMSTheme* theme = [] {
        ThemeSource::setShared(source);
        return new CMSTheme;
    }();
    source->answer = answer;
    theme->fetchTheme();
}

// The importers the REST client hands its answers to, in the order of the first byte's values.
const std::array<std::function<void(const json&)>, 13>& importers() {
    static const std::array<std::function<void(const json&)>, 13> list{
        [](const json& answer) { DataImporter::importCategoriesWithJSON(answer, QString::number(kLocaleID)); },
        [](const json& answer) {
            // A category list may have removed the category; the app asks for the lists of known categories only.
            importBaseCategories();
            DataImporter::insertFilesWithJSON(answer, kCategoryID);
        },
        [](const json& answer) { DataImporter::insertFilesWithJSON(answer, FileCategory::kHighlightsID); },
        [](const json& answer) { DataImporter::importFilesWithJSON(answer); },
        [](const json& answer) { DataImporter::importLocalesWithJSON(answer); },
        [](const json& answer) { DataImporter::importBeaconListWithJSON(answer); },
        [](const json& answer) { DataImporter::importCustomerListWithJSON(answer); },
        [](const json& answer) { DataImporter::importCustomerGroupListWithJSON(answer); },
        [](const json& answer) { DataImporter::importQRCodesListWithJSON(answer); },
        [](const json& answer) { DataImporter::importFavoriteFoldersWithJSON(answer); },
        [](const json& answer) { DataImporter::importFavoriteFoldersFileRelationsWithJSON(answer); },
        [](const json& answer) { DataImporter::importImprintWithJSON(answer); },
        importTheme,
    };
    return list;
}

}  // namespace

// A reply of the content server as the REST client takes it: the JSON reply reader, then the importer that the
// request's answer goes to (the first byte picks it; the theme's answer is one of them), writing into a scratch store
// that lives as long as the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (setUpWorld(), true);
    Q_UNUSED(ready);
    uint8_t selector = 0;
    json answer;
    if (!fuzz::readSelectedAnswer(data, size, &selector, &answer)) {
        return 0;
    }
    // A locale list may have taken the current locale away; the app then asks for one before any other list.
    if (!LocaleManager::getCurrentLocale()) {
        chooseLocale();
    }
    importers()[selector % importers().size()](answer);
    // Whatever the imports handed to the main queue (announcements of deleted documents) runs now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return 0;
}

// Real answers of the emulator to the requests behind each importer, for content it generates, and a few small
// hand-made ones.
std::vector<QByteArray> fuzz::seeds() {
    const fuzz::EmulatorSeeds emulated(kTarget, 16, 2, 28);
    const json& content = emulated.content();
    const std::string& token = emulated.token();
    const std::string locale = emulator::content::idText(content["locales"][0]["id"]);
    std::string category;
    for (const json& entry : content["categories"]) {
        if (emulator::content::categoryLocale(entry) == locale) {
            category = emulator::content::idText(entry["id"]);
            break;
        }
    }
    const std::array<std::string, 13> paths{
        "/api2/category/list/" + locale + "?token=" + token,
        "/api2/category/items/" + category + "?token=" + token + "&locale=" + locale,
        "/api2/highlight/list/" + locale + "?token=" + token,
        "/api2/search/" + locale + "?keyword=a&token=" + token,
        "/api2/locale/list?token=" + token,
        "/api2/beacon/list?token=" + token,
        "/api2/customer/listGps?token=" + token,
        "/api2/customergroup/list?token=" + token,
        "/api2/qrcode/list?token=" + token,
        "/api2/favorite/folders?token=" + token + "&locale=" + locale,
        "/api2/favorite/files?token=" + token,
        "/api2/imprint/get/" + locale + "?token=" + token,
        "/api2/theme/dump",
    };
    std::vector<QByteArray> seeds;
    for (std::size_t kind = 0; kind < paths.size(); ++kind) {
        seeds.push_back(char(kind) + emulated.get(paths[kind]));
    }

    seeds.push_back('\0' + QByteArray::fromStdString(baseCategories().dump()));
    seeds.push_back('\1' + QByteArrayLiteral(R"({"items":[{"id":"5","title":"Preisliste","filename":"p.pdf"}],)"
                                             R"("remove":["6"],"delete":["7"],"timestamp":"12"})"));
    seeds.push_back('\4' + QByteArrayLiteral(R"({"items":[{"id":"3","iso2":"de","title":"Deutsch"}]})"));
    seeds.push_back('\13' + QByteArrayLiteral(R"({"id":"1","text":"<p>Impressum</p>"})"));
    seeds.push_back('\0' + QByteArrayLiteral("[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]"));
    seeds.push_back(QByteArray(1, '\2'));
    return seeds;
}
