// 1,000 usage events reported from the GUI thread while the analytics sink is down: the events come in bursts of 50,
// one burst per 10 ms tick of a GUI timer, to both services. Reports the worst time the GUI thread spent in one
// report, the worst gap between two ticks (how long the event loop was blocked), what the queues hold once every
// attempt has failed, and how much the process grew meanwhile.

#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/tracking/BaseTracker.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "app/foundation/tracking/TrackingManager.h"
#include "app/foundation/tracking/TrackingOptInHelper.h"
#include "app/foundation/tracking/TrackingSender.h"
#include "emulator/server/EmulatorServer.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "platform/log/Log.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchSupport.h"
#include <unistd.h>

#include <cstdio>

namespace {

// The resident size of the process in KiB.
double residentKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1024.0 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int events = 1000;
    if (!bench::parsePositiveOptions(argc, argv, {{"--events", &events}})) {
        std::fprintf(stderr, "usage: bench_tracking [--events N]\n");
        return 2;
    }
    logging::setSinks({});

    // The emulator only plays the sink here; its content server has nothing to serve.
    QTemporaryDir dir;
    QFile content(dir.filePath(QStringLiteral("content.json")));
    if (!dir.isValid() || !content.open(QIODevice::WriteOnly) || content.write("{}") != 2) {
        return 1;
    }
    content.close();
    emulator::EmulatorServer server(dir.path().toStdString());
    std::string error;
    const int port = server.load(&error) ? server.start() : -1;
    if (port <= 0) {
        std::fprintf(stderr, "the emulator does not start: %s\n", error.c_str());
        return 1;
    }
    core::UserDefaults::setStandardPath(dir.filePath(QStringLiteral("defaults.plist")));
    const QString deployment = dir.filePath(QStringLiteral("AppSettings.plist"));
    propertylist::writeFile(deployment,
                            QVariantMap{{QStringLiteral("CMSURL"), QString::fromStdString(server.baseUrl())},
                                        {QStringLiteral("LoginMode"), QStringLiteral("personal")}});
    AppSettings::setDeploymentPath(deployment);
    TrackingOptInHelper::setTrackingAccepted(true);
    const std::string sink = server.analyticsUrl();
    TrackingManager::setupTrackingWithConfigDict(
        {{"countly", {{"apiKey", "bench-key"}, {"url", sink}}}, {"google", {{"apiKey", "G-BENCH"}, {"url", sink}}}});
    const auto trackers = TrackingManager::trackers();
    if (trackers->size() != 2) {
        std::fprintf(stderr, "no trackers\n");
        return 1;
    }
    server.analytics().setDown(true);
    const double residentBefore = residentKiB();

    // Bursts of 50 on the ticks of a GUI timer, the worst gap between ticks measured by the same timer.
    constexpr int kBurst = 50;
    int reported = 0;
    // Each report judged by its wall time less the GUI thread's run-queue wait.
    std::vector<bench::Stretch> reports;
    // The burst's own time is measured per report: a gap runs from the end of one burst to the next tick.
    bench::GapMeter gaps;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        gaps.tick();
        for (int i = 0; i < kBurst && reported < events; ++i, ++reported) {
            const bench::ThreadClocks start = bench::ThreadClocks::now();
            TrackEvent::eventWithType(TrackEvent::kDocDownload + (reported % 2) * 2,
                                      QStringLiteral("ID - %1, Title - Price list %1").arg(reported), std::nullopt,
                                      QStringLiteral("SyncView"))
                .track();
            reports.push_back(bench::between(start, bench::ThreadClocks::now()));
        }
        gaps.restart();
    });
    QElapsedTimer wall;
    wall.start();
    gaps.restart();
    ticker.start();
    const bool sent = bench::spin([&] { return reported >= events; });
    // Until every attempt has failed and the queues only wait for the next report.
    const bool settled = bench::spin([&] {
        return std::none_of(trackers->begin(), trackers->end(),
                            [](const auto& tracker) { return tracker->sender()->counts().sending; });
    });
    ticker.stop();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    if (!sent || !settled) {
        std::fprintf(stderr, "the reports did not settle\n");
        return 1;
    }
    std::size_t queued = 0;
    std::size_t queuedBytes = 0;
    std::size_t dropped = 0;
    std::size_t attempts = 0;
    for (const auto& tracker : *trackers) {
        const TrackingSender::Counts counts = tracker->sender()->counts();
        queued += counts.queued;
        queuedBytes += counts.queuedBytes;
        dropped += counts.dropped;
        attempts += counts.attempts;
    }
    const double grownKiB = residentKiB() - residentBefore;
    const std::string note = std::to_string(events) + " events to 2 services in " + bench::fixed(seconds, 2) + " s; " +
                             std::to_string(dropped) + " requests dropped, " + std::to_string(attempts) +
                             " send attempts";
    bool ok = bench::figure("tracking: requests queued while the sink is down", double(queued), "requests",
                            bench::Goal::AtMost, double(2 * TrackingSender::kMaxQueued), 0, note);
    ok = bench::figure("tracking: queued request bytes", double(queuedBytes) / 1024.0, "KiB", bench::Goal::AtMost,
                       double(2 * TrackingSender::kMaxQueued) * 2.0, 1, "bound: 2 KiB per queued request") &&
         ok;
    ok = bench::figure("tracking: process growth over the run", grownKiB / 1024.0, "MB", bench::Goal::Below, 16, 1,
                       "resident size after minus before") &&
         ok;
    ok = bench::stretchFigure("tracking: GUI time of one report, 99th percentile", bench::stretchAt(reports, 0.99),
                              bench::Goal::Below, 1, 3,
                              "worst " + bench::fixed(bench::stretchAt(reports, 1.0).judgedMs(), 3) + " ms, first " +
                                  bench::fixed(reports.empty() ? 0.0 : reports.front().judgedMs(), 3) + " ms") &&
         ok;
    ok = bench::stretchFigure("tracking: GUI loop worst gap", gaps.worst(), bench::Goal::Below, 50, 1,
                              "timer ticks every 10 ms, 50 reports per tick") &&
         ok;
    TrackingManager::reset();
    server.stop();
    return ok ? 0 : 1;
}
