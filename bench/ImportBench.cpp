// The file import over generated demo content: every category's file list, answered as the emulator answers it,
// imported into an empty store and then again, unchanged. The unchanged pass only links and positions the
// documents, so it shows what the modification-time check saves.
//
// Options: --docs N (default 5000), --locales K (default 1), --parallel P imports at once (default 1, the sync
// uses up to 4), --again A unchanged re-imports, of which the median counts (default 3; more for a profile of the
// unchanged pass).
#include "app/backend/DataImporter.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "emulator/generate/ContentGenerator.h"
#include "emulator/server/ContentModel.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "bench/BenchStoreWorld.h"
#include "bench/BenchSupport.h"
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
namespace content = emulator::content;

// Defaults, replaced by whatever options are given on the command line.
struct Options {
    int documents = 5000;
    int locales = 1;
    int parallel = 1;
    int again = 3;
};

// A category's numeric ID and the file list answer that gets imported into it.
struct CategoryList {
    qint64 id = 0;
    json answer;
};

struct Pass {
    double seconds = 0;
    // The import threads' own processor time: on a loaded machine the wall time also counts waiting for a core.
    double cpuSeconds = 0;
    bool ok = true;
};

double threadCpuSeconds() {
    // This clock counts only the calling thread's processor time, so each worker has to read it on
    // its own thread, at its start and at its end.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::optional<json> readContent(const QString& folder) {
    QFile file(folder + QStringLiteral("/content.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Parsing without exceptions yields a discarded value for malformed text, so a bad file
    // answers nullopt instead of throwing.
    json state = json::parse(file.readAll().toStdString(), nullptr, false);
    if (state.is_discarded()) {
        return std::nullopt;
    }
    return state;
}

// The complete answer of the files-of-a-category request, as the emulator computes it for `userId`.
std::vector<CategoryList> categoryLists(const json& state, const std::string& userId, const std::string& locale) {
    const content::Viewer viewer(state, userId);
    std::vector<CategoryList> lists;
    for (const json& category : content::listOf(state, "categories")) {
        const std::string id = content::idText(category.value("id", json()));
        // Categories of another locale, or ones the user cannot see, get no list.
        if (content::categoryLocale(category) != locale || !viewer.seesCategory(id)) {
            continue;
        }
        std::vector<const json*> documents;
        for (const json& document : content::listOf(state, "documents")) {
            // A document joins a list only when it lies in that category for this locale and the
            // user sees it.
            if (content::liesInCategory(document, id, locale) && viewer.seesDocument(document)) {
                documents.push_back(&document);
            }
        }
        json answer = content::fileListAnswer(state, documents);
        // The content does not change between lists, so every list carries the same timestamp.
        answer["timestamp"] = content::stampFor(content::currentRevision(state));
        // The category's id text must be a number here, or std::stoll throws.
        lists.push_back({std::stoll(id), std::move(answer)});
    }
    return lists;
}

// Imports every list, `parallel` at a time on worker threads while the main thread serves the main context.
Pass importAll(const std::vector<CategoryList>& lists, int parallel) {
    QElapsedTimer timer;
    timer.start();
    // Each worker takes the next unclaimed list with `next++`, so each list is imported by one
    // worker only; e.g. two workers over five lists take 0 and 1, then 2 and 3, and both stop
    // after drawing 5 and 6.
    std::atomic<size_t> next = 0;
    // Counts down as workers finish; the main thread keeps handling events until it reaches zero.
    std::atomic<int> running = parallel;
    std::atomic<bool> ok = true;
    std::atomic<qint64> cpuNanoseconds = 0;
    std::vector<std::thread> workers;
    for (int w = 0; w < parallel; ++w) {
        workers.emplace_back([&] {
            const double cpuStart = threadCpuSeconds();
            for (size_t i = next++; i < lists.size(); i = next++) {
                if (!DataImporter::insertFilesWithJSON(lists[i].answer, lists[i].id)) {
                    ok = false;
                }
            }
            // Each worker adds its own processor time, so the total sums all import threads.
            cpuNanoseconds += qint64((threadCpuSeconds() - cpuStart) * 1e9);
            --running;
        });
    }
    while (running > 0) {
        // Events are handled at most 5 ms at a time, so the loop checks often whether the workers
        // are done.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    // Events posted by the last imports are handled before the time is taken.
    QCoreApplication::processEvents();
    return {double(timer.nsecsElapsed()) / 1e9, double(cpuNanoseconds) / 1e9, ok};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options options;
    if (!bench::parsePositiveOptions(argc, argv,
                                     {{"--docs", &options.documents},
                                      {"--locales", &options.locales},
                                      {"--parallel", &options.parallel},
                                      {"--again", &options.again}})) {
        std::fprintf(stderr, "usage: bench_import [--docs N] [--locales K] [--parallel P] [--again A]\n");
        return 2;
    }
    logging::setSinks({});

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("content"));
    emulator::GenerateOptions generate;
    generate.documents = options.documents;
    generate.locales = options.locales;
    QString error;
    QElapsedTimer generation;
    generation.start();
    if (!emulator::generateContent(folder, generate, &error)) {
        std::fprintf(stderr, "bench_import: %s\n", qPrintable(error));
        return 1;
    }
    const std::optional<json> state = readContent(folder);
    // At least one user and one locale are needed, since the first of each is used below.
    if (!state || content::listOf(*state, "users").empty() || content::listOf(*state, "locales").empty()) {
        std::fprintf(stderr, "bench_import: the generated content cannot be read\n");
        return 1;
    }
    const json& user = content::listOf(*state, "users").front();
    const std::string locale = content::idText(content::listOf(*state, "locales").front().value("id", json()));
    const std::vector<CategoryList> lists = categoryLists(*state, content::idText(user.value("id", json())), locale);
    size_t items = 0;
    for (const CategoryList& list : lists) {
        // A document listed in several categories is counted once per list.
        items += list.answer["items"].size();
    }
    std::printf("generated %zu documents in %.1f s; locale %s: %zu category lists, %zu listed documents\n",
                content::listOf(*state, "documents").size(), double(generation.elapsed()) / 1000, locale.c_str(),
                lists.size(), items);

    // The categories are there, as after the category import.
    bench::StoreWorld::Options storeOptions;
    storeOptions.userName = QString::fromStdString(user.value("username", std::string("demo")));
    storeOptions.localeID = std::stoll(locale);
    // Every category with a list is created beforehand, so the imports find their category.
    storeOptions.prepare = [&lists](User* owner, Locale* content) {
        for (const CategoryList& list : lists) {
            FileCategory::fileCategoryWithID(list.id, content, owner)->setName(QStringLiteral("Category"));
        }
    };
    const bench::StoreWorld world(storeOptions);
    if (!world.isReady()) {
        return 1;
    }
    const Pass first = importAll(lists, options.parallel);
    // The File rows after the first import, compared below with the count after the unchanged
    // passes.
    const qint64 files = qint64(store::records::findAll<File>().size());
    Pass second;
    std::vector<double> unchanged;
    std::vector<double> unchangedCpu;
    for (int round = 0; round < options.again; ++round) {
        const Pass pass = importAll(lists, options.parallel);
        // The unchanged pass counts as failed if any of its rounds failed.
        second.ok = second.ok && pass.ok;
        unchanged.push_back(pass.seconds);
        unchangedCpu.push_back(pass.cpuSeconds);
    }
    second.seconds = bench::median(unchanged);
    second.cpuSeconds = bench::median(unchangedCpu);
    const qint64 filesAfter = qint64(store::records::findAll<File>().size());

    std::printf("parallel imports: %d\n", options.parallel);
    std::printf("first import into an empty store: %.3f s, %.0f listed documents/s (%lld File rows)%s\n", first.seconds,
                double(items) / first.seconds, static_cast<long long>(files), first.ok ? "" : " FAILED");
    std::printf("unchanged re-import (median of %d): %.3f s, %.0f listed documents/s (%lld File rows)%s\n",
                options.again, second.seconds, double(items) / second.seconds, static_cast<long long>(filesAfter),
                second.ok ? "" : " FAILED");
    std::printf("processor time of the import threads: first %.3f s, unchanged %.3f s (%.1fx)\n", first.cpuSeconds,
                second.cpuSeconds, second.cpuSeconds > 0 ? first.cpuSeconds / second.cpuSeconds : 0.0);
    // A failed import has no time to compare.
    bench::figure("speed-up of the unchanged re-import",
                  first.ok && second.ok ? first.seconds / second.seconds : std::numeric_limits<double>::quiet_NaN(),
                  "x", bench::Goal::AtLeast, 5);

    return first.ok && second.ok ? 0 : 1;
}
