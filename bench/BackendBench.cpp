// Throughput of the REST client (token path, refreshing send, JSON parsing) against a loopback emulator, next to a
// bare httplib client asking the same: the difference per request is what the REST client's machinery costs.
#include "app/backend/InterfaceManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/settings/AppSettings.h"
#include "emulator/server/EmulatorServer.h"
#include "platform/core/Container.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "platform/keychain/InMemoryBackend.h"
#include "platform/log/Log.h"
#include "platform/store/Store.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kRequests = 1000;

struct World {
    QTemporaryDir dir;
    std::unique_ptr<emulator::EmulatorServer> server;
    int port = -1;
    std::string token;

    World() {
        const nlohmann::json content = {
            {"appSecret", "bench-secret-1Xq"},
            {"minimumVersion", ""},
            {"defaultUserId", "1"},
            {"users", {{{"id", "1"}, {"username", "bench"}, {"password", "bench-pw"}, {"locales", {"1"}}}}},
            {"locales",
             {{{"id", "1"}, {"title", "Deutschland"}, {"iso_full", "de_DE"}, {"iso5", "de-DE"}, {"iso2", "de"}}}},
            {"categories", nlohmann::json::array()},
            {"documents", nlohmann::json::array()}};
        QDir().mkpath(dir.filePath(QStringLiteral("content")));
        QFile file(dir.filePath(QStringLiteral("content/content.json")));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray::fromStdString(content.dump()));
        }
        file.close();
        server = std::make_unique<emulator::EmulatorServer>(dir.filePath(QStringLiteral("content")).toStdString());
        std::string error;
        if (!server->load(&error)) {
            return;
        }
        port = server->start();
        core::Container::setUp(dir.filePath(QStringLiteral("container")));
        core::UserDefaults::setStandardPath(dir.filePath(QStringLiteral("defaults.plist")));
        KeychainBridge::setBackend(std::make_shared<keychain::InMemoryBackend>());
        Error storeError;
        store::Store::setDefaultStore(
            store::Store::open(dir.filePath(QStringLiteral("Database.sqlite")), appModel(), &storeError));
        const QString deployment = dir.filePath(QStringLiteral("AppSettings.plist"));
        propertylist::writeFile(deployment,
                                QVariantMap{{QStringLiteral("CMSURL"), QStringLiteral("http://127.0.0.1:%1").arg(port)},
                                            {QStringLiteral("LoginSecret"), QStringLiteral("bench-secret-1Xq")},
                                            {QStringLiteral("LoginMode"), QStringLiteral("personal")}});
        AppSettings::setDeploymentPath(deployment);
        bool done = false;
        InterfaceManager::sharedInstance().getTokenWithUsername(
            QStringLiteral("bench"), QStringLiteral("bench-pw"),
            [&](const std::optional<QString>& received, const std::optional<QString>&) {
                token = received.value_or(QString()).toStdString();
                done = true;
            },
            [&](const Error&) { done = true; });
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        KeychainBridge::saveUsername(QStringLiteral("bench"), QStringLiteral("bench-pw"),
                                     QString::fromStdString(token));
    }
};

World& world() {
    static World instance;
    return instance;
}

void restClientRequests(benchmark::State& state) {
    World& w = world();
    if (w.port <= 0 || w.token.empty()) {
        state.SkipWithError("the emulator or the login failed");
        return;
    }
    InterfaceManager& client = InterfaceManager::sharedInstance();
    const int inFlight = int(state.range(0));
    for (auto _ : state) {
        int started = 0;
        int finished = 0;
        bool failed = false;
        std::function<void()> startOne = [&] {
            ++started;
            client._sendRequest(
                InterfaceManager::_pathForRestMethod(QStringLiteral("folders"), QStringLiteral("favorite")) +
                    QStringLiteral("&locale=1"),
                [&](const nlohmann::json&) {
                    ++finished;
                    if (started < kRequests) {
                        startOne();
                    }
                },
                [&](const Error&) {
                    ++finished;
                    failed = true;
                    if (started < kRequests) {
                        startOne();
                    }
                });
        };
        for (int i = 0; i < inFlight; ++i) {
            startOne();
        }
        while (finished < kRequests) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        if (failed) {
            state.SkipWithError("a request failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(restClientRequests)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void bareHttplibRequests(benchmark::State& state) {
    World& w = world();
    if (w.port <= 0 || w.token.empty()) {
        state.SkipWithError("the emulator or the login failed");
        return;
    }
    const int threads = int(state.range(0));
    const std::string path = "/api2/favorite/folders?token=" + w.token + "&locale=1";
    for (auto _ : state) {
        std::atomic<bool> failed = false;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, share = kRequests / threads] {
                httplib::Client client("127.0.0.1", w.port);
                client.set_keep_alive(true);
                for (int i = 0; i < share; ++i) {
                    const auto answer = client.Get(path);
                    if (!answer || answer->status != 200 || answer->body.empty() ||
                        nlohmann::json::parse(answer->body, nullptr, false).is_discarded()) {
                        failed = true;
                    }
                }
            });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        if (failed) {
            state.SkipWithError("a request failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(bareHttplibRequests)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints what google benchmark prints (in plain text, as when its output goes to a file) and keeps the wall time
// per run of each benchmark, for the ratio at the end: the median when repetitions are aggregated, else the
// fastest run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations <= 0) {
                continue;
            }
            if (run.run_type == Run::RT_Iteration) {
                double& fastest = m_fastest[run.run_name.str()];
                fastest = fastest > 0 ? std::min(fastest, run.GetAdjustedRealTime()) : run.GetAdjustedRealTime();
            } else if (run.aggregate_name == "median") {
                m_median[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
    }

    // In the benchmark's unit; 0 when it did not run.
    double time(const std::string& name) const {
        for (const auto* figures : {&m_median, &m_fastest}) {
            if (const auto found = figures->find(name); found != figures->end()) {
                return found->second;
            }
        }
        return 0;
    }

private:
    std::map<std::string, double> m_median;
    std::map<std::string, double> m_fastest;
};

void printRatio(const RatioReporter& reporter, int inFlight, const char* label) {
    const std::string suffix = "/" + std::to_string(inFlight) + "/real_time";
    const double rest = reporter.time("restClientRequests" + suffix);
    const double bare = reporter.time("bareHttplibRequests" + suffix);
    if (rest > 0 && bare > 0) {
        std::printf("REST client / bare client, %d requests on %s: %.0f ms / %.0f ms = %.1fx (goal ≤ 2×)\n", kRequests,
                    label, rest, bare, rest / bare);
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The REST client logs every address; the benchmark measures requests, not the log.
    logging::setSinks({});
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter, 1, "one connection");
    printRatio(reporter, 4, "four connections");
    benchmark::Shutdown();
    if (world().server) {
        world().server->stop();
    }
    return 0;
}
