// Place monitoring with many customer sites: the time of one position update of the beacon manager (every site near
// the position measured, entries handled, the places in range rebuilt) with 10,000 stored sites, while the device
// walks through them in steps of about ten metres. Two layouts: sites spread over a country, and sites packed into
// one city, where every update finds sites in range. Offline, so an entry costs no request. Also the loading of the
// sites that follows every customer-list import.
//
// Options: --customers N (default 10000), --updates U (default 2000).
#include "app/backend/InterfaceManager.h"
#include "app/foundation/entities/CustomerLocation.h"
#include "app/shell/locations/BeaconManager.h"
#include "platform/core/Clock.h"
#include "platform/device/LocationSource.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <QApplication>
#include <QTemporaryDir>

#include "bench/BenchContentWorld.h"
#include "bench/BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

struct Options {
    int customers = 10000;
    int updates = 2000;
};

struct Area {
    const char* name;
    double south;
    double west;
    double height;  // degrees of latitude
    double width;   // degrees of longitude
};

// Replaces the stored sites by `count` sites spread at random (a fixed seed) over `area`.
bool storeSites(const Area& area, int count) {
    store::Context& context = store::records::defaultContext();
    for (CustomerLocation* old : store::records::findAll<CustomerLocation>()) {
        context.deleteObject(old);
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < count; ++i) {
        auto* site = context.insert<CustomerLocation>();
        site->setCmsID(i + 1);
        site->setName(QStringLiteral("Customer %1").arg(i + 1));
        site->setLatitude(QString::number(area.south + unit(random) * area.height, 'f', 6));
        site->setLongitude(QString::number(area.west + unit(random) * area.width, 'f', 6));
    }
    return !context.save().has_value();
}

// The median and the slowest position update of a walk across `area`, in ms; the places found along the way.
struct Walk {
    // Each update judged by its wall time less the GUI thread's run-queue wait.
    bench::Stretch median;
    double slowestMs = -1;
    std::size_t placesSeen = 0;
    std::size_t measuredPerUpdate = 0;
    bench::Stretch load;
};

Walk walkThrough(const Area& area, const Options& options) {
    dispatch::ManualClock clock;
    auto source = std::make_shared<device::LocationSource>(clock);
    BeaconManager manager(device::LocationSources{source, source}, clock);
    const bench::ThreadClocks loadStart = bench::ThreadClocks::now();
    manager.startLocatingCustomers();
    const bench::Stretch load = bench::between(loadStart, bench::ThreadClocks::now());
    manager.resumeMonitoringLocation();
    clock.advance(std::chrono::milliseconds(0));

    // About ten metres a step, diagonally through the middle of the area.
    const double step = 10.0 / 111'000.0;
    std::vector<bench::Stretch> times;
    times.reserve(std::size_t(options.updates));
    Walk walk;
    walk.load = load;
    std::size_t measured = 0;
    for (int i = 0; i < options.updates; ++i) {
        const double latitude = area.south + area.height / 2 + (i - options.updates / 2) * step * 0.7;
        const double longitude = area.west + area.width / 2 + (i - options.updates / 2) * step;
        const bench::ThreadClocks start = bench::ThreadClocks::now();
        source->setPosition(device::GeoPosition{latitude, longitude, 5, {}});
        times.push_back(bench::between(start, bench::ThreadClocks::now()));
        walk.placesSeen += manager.locationsInRange().size();
        measured += manager.lastMeasuredCustomers();
        // Entries complete at once offline; their follow-ups run on the main queue.
        QCoreApplication::processEvents();
    }
    walk.median = bench::stretchAt(times, 0.5);
    walk.slowestMs = bench::stretchAt(times, 1.0).judgedMs();
    walk.measuredPerUpdate = measured / std::size_t(options.updates);
    return walk;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options options;
    if (!bench::parsePositiveOptions(argc, argv,
                                     {{"--customers", &options.customers}, {"--updates", &options.updates}})) {
        std::fprintf(stderr, "usage: bench_locations [--customers N] [--updates U]\n");
        return 2;
    }
    logging::setLevel(logging::Level::Error);
    QTemporaryDir dir;
    if (!bench::openBenchWorld(dir)) {
        std::fprintf(stderr, "cannot set up the bench world\n");
        return 1;
    }
    // In the app the REST client is up long before the first place is entered; its making is no part of an update.
    InterfaceManager::sharedInstance();
    bool allHeld = true;
    const Area areas[] = {
        {"country", 47.3, 5.9, 7.7, 9.1},
        {"city", 48.06, 11.36, 0.2, 0.3},
    };
    for (const Area& area : areas) {
        if (!storeSites(area, options.customers)) {
            std::fprintf(stderr, "cannot store the customer sites\n");
            return 1;
        }
        const Walk walk = walkThrough(area, options);
        const std::string note = "slowest " + bench::fixed(walk.slowestMs, 3) + " ms, " +
                                 std::to_string(walk.measuredPerUpdate) + " sites measured per update, " +
                                 std::to_string(walk.placesSeen) + " places in range over the walk";
        allHeld &= bench::stretchFigure(
            std::string("position update, ") + std::to_string(options.customers) + " customers (" + area.name + ")",
            walk.median, bench::Goal::Below, 5.0, 3, note);
        // Once after every customer-list import: the sites' coordinates read and indexed.
        allHeld &= bench::stretchFigure(
            std::string("loading ") + std::to_string(options.customers) + " customer sites (" + area.name + ")",
            walk.load, bench::Goal::Below, 500.0, 1);
    }
    store::Store::cleanUp();
    return allHeld ? 0 : 1;
}
