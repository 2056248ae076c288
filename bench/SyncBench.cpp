// The category sync end to end: the REST client against the emulator over loopback, on generated content whose
// documents are spread over many categories of one locale. Measures the first (complete) sync and an incremental
// sync after one document changed, and, in the same run, the floor: the same JSON answers fetched by 4 parallel
// plain HTTP clients and parsed, without any store work. A store-only pass imports those parsed answers into a
// fresh store on the main thread, as the sync does, to split the sync's time into HTTP, JSON and store.
//
// Options: --docs N (default 5000), --categories C (default 200).
#include "app/backend/DataImporter.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/LoginManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/settings/TimestampManager.h"
#include "emulator/generate/ContentGenerator.h"
#include "emulator/server/EmulatorServer.h"
#include "platform/core/Container.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "platform/keychain/InMemoryBackend.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"
#include "platform/store/Store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

#include "bench/BenchSupport.h"
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::spin;
using nlohmann::json;

// Defaults for the two command-line options; main passes the fields to
// bench::parsePositiveOptions, which may overwrite them.
struct Options {
    int documents = 5000;
    int categories = 200;
};

// Content ids may be JSON strings or JSON numbers, so both are turned into the same text before
// they are compared or stored. For example, 42 and "42" both give "42".
std::string idText(const json& value) {
    return value.is_string() ? value.get<std::string>() : std::to_string(value.get<long long>());
}

// Peak resident memory since the last reset, in MiB.
void resetPeakMemory() {
    // On Linux, writing "5" to clear_refs resets the process's peak resident set (VmHWM), so the
    // next peakMemoryMiB reading covers only the work done after this call.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Reads the VmHWM line of /proc/self/status, which is given in kB, and divides it by 1024. For
// example, "VmHWM:   204800 kB" becomes 200.0. If the line is not found, it returns 0.
double peakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

// Spreads the first locale's documents over `count` categories: the generated tree is extended with further
// children of its leaves, and every document of the locale lies in one of them, round robin.
bool spreadOverCategories(const QString& folder, int count, std::string* locale) {
    QFile file(folder + QStringLiteral("/content.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Parsing with exceptions turned off gives a discarded value for malformed text; the is_object
    // check below turns that into a false return.
    json state = json::parse(file.readAll().toStdString(), nullptr, false);
    file.close();
    if (!state.is_object()) {
        return false;
    }
    *locale = idText(state["locales"][0]["id"]);
    std::vector<std::string> leaves;
    std::vector<std::string> all;
    // nextID becomes the highest numeric category id over every locale, not only the chosen one,
    // so the ids added below cannot collide with existing ones.
    long long nextID = 0;
    for (const json& category : state["categories"]) {
        nextID = std::max(nextID, std::stoll(idText(category["id"])));
        // Only the chosen locale's categories count towards `count`, and only its childless
        // categories can receive new children.
        if (idText(category["_locale"]) == *locale) {
            all.push_back(idText(category["id"]));
            if (category["child_ids"].empty()) {
                leaves.push_back(idText(category["id"]));
            }
        }
    }
    // Sorting ids get the same treatment as category ids: new rows continue after the highest
    // existing one.
    long long nextSorting = 0;
    for (const json& sorting : state["categorySortings"]) {
        nextSorting = std::max(nextSorting, sorting["id"].get<long long>());
    }
    // Categories are added only until the locale holds `count`; if it already has that many, none
    // are added. The new categories are not added to `leaves`, so the tree grows by one level
    // only. For example, with 3 leaves, 40 categories and a count of 200, 160 children are added
    // under leaves 0, 1, 2, 0, 1 and so on.
    for (std::size_t i = 0; static_cast<int>(all.size()) < count; ++i) {
        const std::string parent = leaves[i % leaves.size()];
        const std::string id = std::to_string(++nextID);
        state["categories"].push_back({{"_locale", *locale},
                                       {"id", id},
                                       {"title", "Shelf " + id},
                                       {"time_modified", "2024-01-02 10:00:00"},
                                       {"child_ids", json::array()},
                                       {"parent_ids", {parent}}});
        // The parent also lists the new child, so the tree links agree in both directions.
        for (json& category : state["categories"]) {
            if (idText(category["id"]) == parent) {
                category["child_ids"].push_back(id);
            }
        }
        // Each new category gets a sorting row with numeric ids; its position is the loop index i.
        state["categorySortings"].push_back({{"id", ++nextSorting},
                                             {"category_id", std::stoll(id)},
                                             {"parent_category_id", std::stoll(parent)},
                                             {"locale_id", std::stoll(*locale)},
                                             {"position", static_cast<long long>(i)}});
        all.push_back(id);
    }
    // Every document of the locale has its categories replaced by exactly one category, in turn
    // over all of the locale's categories, old and new. For example, 5000 documents over 200
    // categories gives 25 documents each.
    std::size_t next = 0;
    for (json& document : state["documents"]) {
        bool inLocale = false;
        // A document belongs to the locale if any of its _locales matches.
        for (const json& id : document["_locales"]) {
            inLocale = inLocale || idText(id) == *locale;
        }
        if (inLocale) {
            document["_categories"] = json::array({all[next++ % all.size()]});
        }
    }
    // The file is rewritten in place, because the emulator later loads its content from this
    // folder.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    file.write(QByteArray::fromStdString(state.dump()));
    return true;
}

// Opens the SQLite store with the app's model and installs it as the default store. Main calls
// Store::cleanUp before opening a second one.
bool openStore(const QString& path) {
    Error error;
    std::unique_ptr<store::Store> opened = store::Store::open(path, appModel(), &error);
    if (!opened) {
        std::fprintf(stderr, "bench_sync: %s\n", qPrintable(error.logText()));
        return false;
    }
    store::Store::setDefaultStore(std::move(opened));
    return true;
}

// Logs in, imports the locales and makes the first one current.
bool prepareUser(const json& state, const std::string& locale) {
    // Login completes through callbacks, so spin keeps the event loop running until either
    // callback sets done. ok is set only on success.
    bool done = false;
    bool ok = false;
    LoginManager::loginWithUserName(
        QStringLiteral("demo"), QStringLiteral("demo"),
        [&] {
            ok = true;
            done = true;
        },
        [&](const Error& error) {
            std::fprintf(stderr, "bench_sync: login failed: %s\n", qPrintable(error.logText()));
            done = true;
        });
    // Short-circuit order: the locales are imported only after a successful login. The importer
    // expects them wrapped under "items".
    if (!spin([&] { return done; }) || !ok || !DataImporter::importLocalesWithJSON(json{{"items", state["locales"]}})) {
        return false;
    }
    // The locale's text id is turned into a number and matched against the stored cmsID.
    Locale* current = store::records::defaultContext().fetchFirst<Locale>(
        Locale::fetchRequest().where(store::Predicate::equal(QStringLiteral("cmsID"), std::stoll(locale))));
    if (!current) {
        return false;
    }
    LocaleManager::setCurrentLocale(current);
    // All timestamps are reset, so the sync that follows starts without any earlier ones.
    TimestampManager::resetAllTimestamps();
    return true;
}

struct SyncRun {
    double seconds = 0;
    double peakMiB = 0;
    bool ok = false;
};

// The peak memory is reset and the timer is started right before the request, so both figures
// cover this sync alone. done is set by either callback, and ok only by the success one.
SyncRun runSync() {
    resetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    SyncRun run;
    InterfaceManager::sharedInstance().getAllFilesForSync(
        [&] {
            run.ok = true;
            done = true;
        },
        nullptr,
        [&](const Error& error) {
            std::fprintf(stderr, "bench_sync: sync failed: %s\n", qPrintable(error.logText()));
            done = true;
        });
    spin([&] { return done; });
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.peakMiB = peakMemoryMiB();
    return run;
}

// answers holds one (category id, parsed answer) pair per listed category, in the list's order.
// categoryList is kept so the store-only pass can import the same category list.
struct Floor {
    double seconds = 0;
    double parseSeconds = 0;  // summed over the workers
    double peakMiB = 0;
    std::vector<std::pair<qint64, json>> answers;
    json categoryList;
};

// The same answers as the first sync, fetched by 4 plain clients at once and parsed.
Floor fetchFloor(int port, const std::string& token, const std::string& locale) {
    Floor floor;
    resetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    // The category list is fetched once on the calling thread before the workers start; its time
    // and its parse time count towards the floor as well.
    httplib::Client listClient("127.0.0.1", port);
    httplib::Result list = listClient.Get("/api2/category/list/" + locale + "?token=" + token);
    std::atomic<qint64> parseNanos = 0;
    QElapsedTimer parse;
    parse.start();
    // A failed request leaves a null value, which has no items, so no ids follow and the workers
    // fetch nothing.
    floor.categoryList = list ? json::parse(list->body, nullptr, false) : json();
    parseNanos += parse.nsecsElapsed();
    std::vector<qint64> ids;
    for (const json& item : floor.categoryList["items"]) {
        ids.push_back(std::stoll(idText(item["id"])));
    }
    // The vector is sized before the threads start, so it never reallocates. Each worker writes
    // only the slots it claimed, which is why no lock is needed.
    floor.answers.resize(ids.size());
    // Shared work counter: each next++ hands out one index, so each category is fetched by exactly
    // one worker. A worker stops once its claimed index is past the end.
    std::atomic<std::size_t> next = 0;
    std::vector<std::thread> workers;
    // Each of the 4 workers keeps its own client for all of its requests.
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            for (std::size_t i = next++; i < ids.size(); i = next++) {
                httplib::Result result = client.Get("/api2/category/items/" + std::to_string(ids[i]) +
                                                    "?token=" + token + "&locale=" + locale);
                QElapsedTimer parseOne;
                parseOne.start();
                // Only the parse is timed here, not the HTTP request. Summing over threads means
                // parseSeconds can exceed the wall-clock seconds.
                floor.answers[i] = {ids[i], result ? json::parse(result->body, nullptr, false) : json()};
                parseNanos += parseOne.nsecsElapsed();
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    floor.seconds = double(timer.nsecsElapsed()) / 1e9;
    floor.parseSeconds = double(parseNanos.load()) / 1e9;
    floor.peakMiB = peakMemoryMiB();
    return floor;
}

}  // namespace

int main(int argc, char** argv) {
    // The platform must be set before QApplication is constructed so that no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options options;
    // Bad options exit with 2 and show the usage line; other failures exit with 1.
    if (!bench::parsePositiveOptions(argc, argv,
                                     {{"--docs", &options.documents}, {"--categories", &options.categories}})) {
        std::fprintf(stderr, "usage: bench_sync [--docs N] [--categories C]\n");
        return 2;
    }
    // Logging sinks are emptied so the bench output contains only its own lines.
    logging::setSinks({});

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("content"));
    emulator::GenerateOptions generate;
    generate.documents = options.documents;
    // One locale, so spreadOverCategories works on the only locale there is.
    generate.locales = 1;
    QString error;
    std::string locale;
    if (!emulator::generateContent(folder, generate, &error) ||
        !spreadOverCategories(folder, options.categories, &locale)) {
        std::fprintf(stderr, "bench_sync: cannot make the content: %s\n", qPrintable(error));
        return 1;
    }
    QFile contentFile(folder + QStringLiteral("/content.json"));
    contentFile.open(QIODevice::ReadOnly);
    // The content is read again after spreading, so state matches what the emulator serves. This
    // parse throws on malformed text.
    const json state = json::parse(contentFile.readAll().toStdString());

    emulator::EmulatorServer server(folder.toStdString());
    std::string serverError;
    if (!server.load(&serverError)) {
        std::fprintf(stderr, "bench_sync: %s\n", serverError.c_str());
        return 1;
    }
    // start() returns the port, which the settings, the REST client and the plain clients all use.
    const int port = server.start();
    const QString baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);

    // Container, defaults, keychain and deployment settings all live in the temporary directory,
    // so the run starts with no earlier state.
    core::Container::setUp(dir.filePath(QStringLiteral("container")));
    core::UserDefaults::setStandardPath(dir.filePath(QStringLiteral("defaults.plist")));
    KeychainBridge::setBackend(std::make_shared<keychain::InMemoryBackend>());
    const QString deployment = dir.filePath(QStringLiteral("AppSettings.plist"));
    // The app is pointed at the emulator with the generated content's secret.
    propertylist::writeFile(deployment,
                            QVariantMap{{QStringLiteral("CMSURL"), baseUrl},
                                        {QStringLiteral("LoginSecret"), QString::fromStdString(state["appSecret"])},
                                        {QStringLiteral("LoginMode"), QStringLiteral("personal")},
                                        {QStringLiteral("TimestampSyncEnabled"), true}});
    AppSettings::setDeploymentPath(deployment);
    if (!openStore(dir.filePath(QStringLiteral("Database.sqlite")))) {
        return 1;
    }
    // The "/api2" prefix matches the paths that fetchFloor requests directly.
    InterfaceManager::sharedInstance().setBaseURL(baseUrl + QStringLiteral("/api2"));
    if (!prepareUser(state, locale)) {
        std::fprintf(stderr, "bench_sync: cannot log in\n");
        return 1;
    }

    // The file count is taken after the first sync, before any document changes.
    const SyncRun first = runSync();
    const std::size_t files = store::records::findAll<File>().size();

    // One document changes: the next sync asks for one category's changes.
    httplib::Client control("127.0.0.1", port);
    // The first document listing a category is chosen, so the incremental sync has a categorised
    // change to fetch.
    std::string changed;
    for (const json& document : state["documents"]) {
        if (!document["_categories"].empty()) {
            changed = idText(document["id"]);
            break;
        }
    }
    // The emulator's control endpoint edits the document; its response is not checked.
    control.Patch("/_control/content/documents/" + changed, json({{"title", "Changed"}}).dump(), "application/json");
    const SyncRun incremental = runSync();

    // The floor runs with the token the login stored in the keychain, against the same content as
    // the first sync.
    const Floor floor = fetchFloor(port, KeychainBridge::token().toStdString(), locale);
    std::size_t listed = 0;
    // listed sums the items of all category answers, so a document listed in two categories counts
    // twice.
    for (const auto& [id, answer] : floor.answers) {
        listed += answer["items"].size();
    }

    // Store only: the parsed answers imported into a fresh store on the main thread, as the sync imports them.
    store::Store::cleanUp();
    if (!openStore(dir.filePath(QStringLiteral("Store-only.sqlite"))) || !prepareUser(state, locale)) {
        return 1;
    }
    resetPeakMemory();
    QElapsedTimer storeTimer;
    storeTimer.start();
    bool storeOk = DataImporter::importCategoriesWithJSON(floor.categoryList, QString::fromStdString(locale));
    for (const auto& [id, answer] : floor.answers) {
        // Each answer is imported even after an earlier failure, because the call comes before &&
        // storeOk.
        storeOk = DataImporter::insertFilesWithJSON(answer, id) && storeOk;
    }
    const double storeSeconds = double(storeTimer.nsecsElapsed()) / 1e9;
    const double storePeak = peakMemoryMiB();

    std::printf(
        "content: %zu documents, locale %s: %zu categories, %zu listed documents (%zu File rows after the "
        "sync)\n",
        state["documents"].size(), locale.c_str(), floor.answers.size(), listed, files);
    std::printf("first sync (complete):          %8.3f s  peak %7.1f MiB%s\n", first.seconds, first.peakMiB,
                first.ok ? "" : "  FAILED");
    // A failed sync has no time to hold the goal with.
    bench::figure("incremental sync, 1 doc changed",
                  incremental.ok ? incremental.seconds * 1000 : std::numeric_limits<double>::quiet_NaN(), "ms",
                  bench::Goal::Below, 200, 1,
                  "peak " + bench::fixed(incremental.peakMiB, 1) + " MiB" + (incremental.ok ? "" : ", FAILED"));
    std::printf(
        "floor: 4 plain clients + parse: %8.3f s  peak %7.1f MiB (parsing %.3f s summed over the "
        "workers)\n",
        floor.seconds, floor.peakMiB, floor.parseSeconds);
    std::printf("store only, same answers:       %8.3f s  peak %7.1f MiB%s\n", storeSeconds, storePeak,
                storeOk ? "" : "  FAILED");
    // The three shares are the floor, the store pass and the remainder, each as a part of the
    // first sync. For example, first 10 s, floor 4 s and store 3 s give 40%, 30% and 30%.
    bench::figure(
        "first sync / floor", first.ok ? first.seconds / floor.seconds : std::numeric_limits<double>::quiet_NaN(), "x",
        bench::Goal::AtMost, 2, 1,
        "shares of the first sync: HTTP+JSON (floor) " + bench::fixed(100 * floor.seconds / first.seconds, 0) +
            "%, store " + bench::fixed(100 * storeSeconds / first.seconds, 0) + "%, rest " +
            bench::fixed(100 * (first.seconds - floor.seconds - storeSeconds) / first.seconds, 0) + "%");

    // The store is closed before the server stops.
    store::Store::cleanUp();
    server.stop();
    // The run exits with 0 only when both syncs and the store-only pass succeeded.
    return first.ok && incremental.ok && storeOk ? 0 : 1;
}
