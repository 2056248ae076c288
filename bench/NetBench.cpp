// Throughput of the HTTP client against a loopback emulator, next to a bare httplib client doing
// the same requests: the difference per request is what the client's own machinery costs.
#include "emulator/server/EmulatorServer.h"
#include "platform/net/HttpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <thread>
#include <vector>

namespace {

// Each iteration completes this many requests in both benchmarks; the bare client splits them over
// its threads (4 threads make 250 each), and the items processed count them all.
constexpr int kRequests = 1000;

// One emulator for every benchmark; started on first use.
struct Emulator {
    // Holds the content file the server loads; it lives as long as the static instance.
    QTemporaryDir dir;
    std::unique_ptr<emulator::EmulatorServer> server;
    // Stays -1 when loading fails; the benchmarks skip on any value of 0 or less.
    int port = 0;

    Emulator() {
        // Content with empty lists, enough for the server to load and answer the version request.
        const nlohmann::json content = {{"appSecret", "bench-secret"},
                                        {"minimumVersion", ""},
                                        {"defaultUserId", "1"},
                                        {"users", nlohmann::json::array()},
                                        {"locales", nlohmann::json::array()},
                                        {"categories", nlohmann::json::array()},
                                        {"documents", nlohmann::json::array()},
                                        {"products", nlohmann::json::array()},
                                        {"representations", nlohmann::json::array()}};
        QFile file(dir.filePath(QStringLiteral("content.json")));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray::fromStdString(content.dump()));
        }
        file.close();
        server = std::make_unique<emulator::EmulatorServer>(dir.path().toStdString());
        std::string error;
        // The server is started only after its content loaded.
        port = server->load(&error) ? server->start() : -1;
    }
};

// A function-local static, so the first benchmark that asks builds and starts the one server and
// later ones reuse it.
Emulator& emulatorServer() {
    static Emulator instance;
    return instance;
}

net::Request versionRequest() {
    net::Request request;
    request.path = QStringLiteral("api2/version");
    // The bare client asks for no compression either, so both pay the server the same.
    request.headers = {{"Accept-Encoding", "identity"}};
    // The bare client parses each body as JSON too, so both sides do the same parsing work.
    request.options.expectJson = true;
    return request;
}

// Keeps `inFlight` requests going until `total` have completed; the event loop is pumped by hand
// because a benchmark has no running application loop.
void runClient(net::HttpClient& client, int total, int inFlight, benchmark::State& state) {
    int started = 0;
    int finished = 0;
    bool failed = false;
    // Each completion starts the next request while fewer than `total` have started, so `inFlight`
    // stay outstanding: with 4 and 1000, four start here and the last three completions start
    // nothing.
    std::function<void()> startOne = [&] {
        ++started;
        client.send(versionRequest(), [&](const net::Result& result) {
            ++finished;
            failed = failed || !result.ok();
            if (started < total) {
                startOne();
            }
        });
    };
    // The `started < total` guard keeps an `inFlight` above `total` from over-sending.
    for (int i = 0; i < inFlight && started < total; ++i) {
        startOne();
    }
    while (finished < total) {
        // Blocks until an event arrives instead of spinning, so waiting costs no CPU.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (failed) {
        state.SkipWithError("a request failed");
    }
}

void httpClientRequests(benchmark::State& state) {
    Emulator& emulator = emulatorServer();
    if (emulator.port <= 0) {
        state.SkipWithError("the emulator did not start");
        return;
    }
    // One client serves every iteration, so making it is not timed.
    net::HttpClient client(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(emulator.port)));
    for (auto _ : state) {
        runClient(client, kRequests, int(state.range(0)), state);
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
// The argument is the number of requests in flight.
BENCHMARK(httpClientRequests)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void bareHttplibRequests(benchmark::State& state) {
    Emulator& emulator = emulatorServer();
    if (emulator.port <= 0) {
        state.SkipWithError("the emulator did not start");
        return;
    }
    // Each thread sends its share one after another, so 4 threads keep about 4 requests in flight,
    // matching the client's Arg(4).
    const int threads = int(state.range(0));
    for (auto _ : state) {
        // Atomic because every worker thread may set it.
        std::atomic<bool> failed = false;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, share = kRequests / threads] {
                httplib::Client client("127.0.0.1", emulator.port);
                client.set_keep_alive(true);
                for (int i = 0; i < share; ++i) {
                    const auto answer = client.Get("/api2/version");
                    // Counts as failed with no answer, a status other than 200, or a body that
                    // does not parse; parsing without exceptions yields a discarded value instead
                    // of throwing.
                    if (!answer || answer->status != 200 ||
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stops the shared server before the application object goes away.
    if (emulatorServer().server) {
        emulatorServer().server->stop();
    }
    return 0;
}
