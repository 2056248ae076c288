// Work that must grow in proportion to its input, measured at 5,000 and 20,000: each figure is the time at 20,000
// over the time at 5,000, which is about 4 when the work is linear and 16 when it is quadratic; the goal of 8 lies
// between the two, leaving room for the caches that a larger input outgrows.
// - the category list: 20,000 categories under one parent arrive (the parent's links are replaced from a list of
//   20,000 ids), then a complete list without them deletes them all, each dropping its stored file-list stamp;
// - the download queue's bookkeeping: 20,000 documents queued, each asked for, each taken off.
#include "app/backend/DataImporter.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/QueuedDownloads.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/settings/TimestampManager.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Store.h"

#include <QApplication>
#include <QElapsedTimer>

#include "bench/BenchGoals.h"
#include "bench/BenchStoreWorld.h"
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace {

using nlohmann::json;

constexpr qint64 kLocaleID = 7;
constexpr qint64 kParentID = 1;

// As after a login, with the file-list stamps kept.
bench::StoreWorld::Options worldOptions() {
    bench::StoreWorld::Options options;
    options.localeID = kLocaleID;
    options.deployment.insert(QStringLiteral("TimestampSyncEnabled"), true);
    return options;
}

json categoryItem(qint64 id, const json& children, const json& parents) {
    return {{"id", std::to_string(id)},
            {"title", "Kategorie " + std::to_string(id)},
            {"time_modified", "2026-01-01 10:00:00"},
            {"child_ids", children},
            {"parent_ids", parents}};
}

void categoryListScale(benchmark::State& state) {
    const int count = int(state.range(0));
    const QString locale = QString::number(kLocaleID);
    for (auto _ : state) {
        state.PauseTiming();
        const bench::StoreWorld world(worldOptions());
        if (!world.isReady()) {
            state.SkipWithError("the store world could not be made");
            break;
        }
        TimestampManager& stamps = InterfaceManager::sharedInstance().timestampManager();
        json children = json::array();
        json items = json::array();
        for (qint64 id = kParentID + 1; id <= kParentID + count; ++id) {
            children.push_back(std::to_string(id));
            items.push_back(categoryItem(id, json::array(), json::array({std::to_string(kParentID)})));
        }
        items.push_back(categoryItem(kParentID, children, json::array()));
        const json full = {{"items", items}};
        const json onlyParent = {{"items", json::array({categoryItem(kParentID, json::array(), json::array())})}};
        state.ResumeTiming();

        const bool imported = DataImporter::importCategoriesWithJSON(full, locale);
        state.PauseTiming();
        // Each category's file list was fetched once: each has a stamp that its deletion drops.
        {
            const TimestampManager::DeferredStore once;
            for (qint64 id = kParentID + 1; id <= kParentID + count; ++id) {
                stamps.saveTimestamp(QStringLiteral("2026-01-01"), QVariant(id));
            }
        }
        state.ResumeTiming();
        const bool emptied = DataImporter::importCategoriesWithJSON(onlyParent, locale);
        state.PauseTiming();
        const int left = store::records::defaultContext().count(FileCategory::fetchRequest());
        if (!imported || !emptied || left != 1) {
            state.SkipWithError("the category lists were not imported");
        }
        state.ResumeTiming();
    }
    state.counters["categories"] = count;
}
BENCHMARK(categoryListScale)->Arg(5'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void downloadQueueScale(benchmark::State& state) {
    const qint64 count = state.range(0);
    for (auto _ : state) {
        QueuedDownloads queue;
        for (qint64 id = 1; id <= count; ++id) {
            // Callers ask before they queue, as the download-all does.
            if (!queue.contains(id)) {
                queue.push(id);
            }
        }
        // Downloads end in any order.
        for (qint64 i = 0; i < count; ++i) {
            benchmark::DoNotOptimize(queue.remove((i * 7919) % count + 1));
        }
        if (!queue.empty()) {
            state.SkipWithError("the queue was not emptied");
        }
    }
    state.counters["documents"] = double(count);
}
BENCHMARK(downloadQueueScale)->Arg(5'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    logging::setSinks({});
    using bench::Goal;
    const bool ran = bench::runBenchmarks(&argc, argv,
                                          {
                                              {.benchmark = "categoryListScale/20000/iterations:1",
                                               .name = "category list of 20,000 over 5,000 (links, deletion, stamps)",
                                               .comparison = Goal::AtMost,
                                               .goal = 8,
                                               .over = "categoryListScale/5000/iterations:1"},
                                              {.benchmark = "downloadQueueScale/20000",
                                               .name = "download queue of 20,000 over 5,000",
                                               .comparison = Goal::AtMost,
                                               .goal = 8,
                                               .over = "downloadQueueScale/5000"},
                                          });
    return ran ? 0 : 1;
}
