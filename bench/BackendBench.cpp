// Throughput of the REST client (token path, refreshing send, JSON parsing) against a loopback emulator, next to a
// bare httplib client asking the same, compression included: the difference per request is what the REST client's
// machinery costs.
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

#include "bench/BenchGoals.h"
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The requests per benchmark iteration, for both clients. The bare client splits them evenly over
// its threads, so four threads send 250 each.
constexpr int kRequests = 1000;

// The emulator, store and login shared by both benchmarks. It is built once, on the first call to
// world(). When the emulator content cannot be loaded, port stays -1 and token stays empty, and
// both benchmarks skip.
struct World {
    QTemporaryDir dir;
    std::unique_ptr<emulator::EmulatorServer> server;
    int port = -1;
    std::string token;

    World() {
        // One user and one locale are enough: every request asks for the favorite folders of
        // locale 1.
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
        // The benchmarks treat a port of zero or below as a server that did not start.
        port = server->start();
        core::Container::setUp(dir.filePath(QStringLiteral("container")));
        core::UserDefaults::setStandardPath(dir.filePath(QStringLiteral("defaults.plist")));
        KeychainBridge::setBackend(std::make_shared<keychain::InMemoryBackend>());
        Error storeError;
        store::Store::setDefaultStore(
            store::Store::open(dir.filePath(QStringLiteral("Database.sqlite")), appModel(), &storeError));
        const QString deployment = dir.filePath(QStringLiteral("AppSettings.plist"));
        // CMSURL points the deployment at the emulator's loopback port, and LoginSecret matches
        // the appSecret in the content above, so the login below goes to this server.
        propertylist::writeFile(deployment,
                                QVariantMap{{QStringLiteral("CMSURL"), QStringLiteral("http://127.0.0.1:%1").arg(port)},
                                            {QStringLiteral("LoginSecret"), QStringLiteral("bench-secret-1Xq")},
                                            {QStringLiteral("LoginMode"), QStringLiteral("personal")}});
        AppSettings::setDeploymentPath(deployment);
        // The login answers through callbacks, so events are processed until one of them runs. On
        // failure the token stays empty and both benchmarks skip.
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
        // The keychain then holds the bench user with the received token before any benchmark
        // request is sent.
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
    // The number of requests kept outstanding at once: 1 or 4, from the Arg values below.
    const int inFlight = int(state.range(0));
    for (auto _ : state) {
        int started = 0;
        int finished = 0;
        bool failed = false;
        // startOne is a std::function, so the completion callbacks can call it again through the
        // reference capture. Each completion starts the next request, which keeps at most inFlight
        // requests outstanding.
        std::function<void()> startOne = [&] {
            ++started;
            client._sendRequest(
                InterfaceManager::_pathForRestMethod(QStringLiteral("folders"), QStringLiteral("favorite")) +
                    QStringLiteral("&locale=1"),
                [&](const nlohmann::json&) {
                    ++finished;
                    // The check is on started, not finished, so exactly kRequests requests go out.
                    // With 4 in flight, the first 4 completions start requests 5 to 8, and so on
                    // up to 1000.
                    if (started < kRequests) {
                        startOne();
                    }
                },
                [&](const Error&) {
                    // A failed request still counts as finished, so the wait below ends. The
                    // failure is reported once the iteration is over.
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
        // WaitForMoreEvents blocks until replies arrive. The iteration ends when all 1000
        // callbacks have run.
        while (finished < kRequests) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        if (failed) {
            // GoalReporter ignores an errored run, so its ratio comes out as not a number and
            // holds no goal.
            state.SkipWithError("a request failed");
        }
    }
    // Iterations times 1000 requests, so the reported rate is requests per second.
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(restClientRequests)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A gzip body decoded whole, as a bare client that asked for compression must; nothing when it is broken.
std::optional<std::string> inflated(const std::string& encoded) {
    z_stream stream{};
    // 32 above the window bits: either wrapper, told apart by its header.
    if (inflateInit2(&stream, 15 + 32) != Z_OK) {
        return std::nullopt;
    }
    std::string out;
    char buffer[16384];
    // zlib's input pointer is not const, but inflate only reads through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(encoded.data()));
    stream.avail_in = static_cast<uInt>(encoded.size());
    int status = Z_OK;
    // Each round fills at most 16384 bytes. Z_STREAM_END ends the stream with success. A truncated
    // body stops with Z_BUF_ERROR and corrupt data with Z_DATA_ERROR, and both come back as
    // nothing.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        // The bytes produced this round are the buffer size minus the space left, so 16384 minus 0
        // on a full round.
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    // The inflater is released whatever the status.
    inflateEnd(&stream);
    return status == Z_STREAM_END ? std::optional<std::string>(std::move(out)) : std::nullopt;
}

void bareHttplibRequests(benchmark::State& state) {
    World& w = world();
    if (w.port <= 0 || w.token.empty()) {
        state.SkipWithError("the emulator or the login failed");
        return;
    }
    // Each thread gets its own client and connection.
    const int threads = int(state.range(0));
    const std::string path = "/api2/favorite/folders?token=" + w.token + "&locale=1";
    for (auto _ : state) {
        // Atomic, because all the workers can set it at once.
        std::atomic<bool> failed = false;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, share = kRequests / threads] {
                httplib::Client client("127.0.0.1", w.port);
                // A kept-alive connection is reused for the thread's whole share, rather than a
                // new one for each request.
                client.set_keep_alive(true);
                for (int i = 0; i < share; ++i) {
                    // Asked as the REST client asks, so the server does the same work for both.
                    const auto answer = client.Get(path, {{"Accept-Encoding", "gzip, deflate"}});
                    // A failed request does not stop the worker. The thread still sends its full
                    // share, so every run does the same number of requests.
                    if (!answer || answer->status != 200 || answer->body.empty()) {
                        failed = true;
                        continue;
                    }
                    // httplib decodes a gzip answer itself where it was built with zlib; otherwise it is done here.
                    const bool gzipped = answer->body.size() >= 2 &&
                                         static_cast<unsigned char>(answer->body[0]) == 0x1f &&
                                         static_cast<unsigned char>(answer->body[1]) == 0x8b;
                    const std::optional<std::string> body = gzipped ? inflated(answer->body) : answer->body;
                    // The JSON is parsed with exceptions off, as the REST client parses each
                    // answer. Invalid JSON comes back as a discarded value.
                    if (!body || nlohmann::json::parse(*body, nullptr, false).is_discarded()) {
                        failed = true;
                    }
                }
            });
        }
        // Every worker is joined before the failure flag is read.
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

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets QApplication start without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The REST client logs every address; the benchmark measures requests, not the log.
    logging::setSinks({});
    // The REST client's machinery may cost at most as much again as the bare request.
    using bench::Goal;
    // These names must match Google Benchmark's printed names: the Arg value, then real_time from
    // UseRealTime. The figure is the REST client's time divided by the bare client's time at the
    // same concurrency.
    const bool ran = bench::runBenchmarks(&argc, argv,
                                          {{.benchmark = "restClientRequests/1/real_time",
                                            .name = "REST client over bare httplib, one at a time",
                                            .comparison = Goal::AtMost,
                                            .goal = 2,
                                            .over = "bareHttplibRequests/1/real_time"},
                                           {.benchmark = "restClientRequests/4/real_time",
                                            .name = "REST client over bare httplib, 4 in flight",
                                            .comparison = Goal::AtMost,
                                            .goal = 2,
                                            .over = "bareHttplibRequests/4/real_time"}});
    // Stops the emulator after the runs.
    if (world().server) {
        world().server->stop();
    }
    return ran ? 0 : 1;
}
