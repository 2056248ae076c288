// How much one log line costs: formatting alone, redaction of a line that carries a token, and the
// whole path from the macro to a rolling file.
#include "app/foundation/logging/QVLogFormatter.h"
#include "platform/log/Log.h"
#include "platform/log/Redaction.h"
#include "platform/log/RollingFileSink.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void formatLine(benchmark::State& state) {
    const QVLogFormatter formatter;
    logging::LogMessage message;
    message.time = std::chrono::system_clock::now();
    message.level = logging::Level::Info;
    message.file = QStringLiteral("/src/app/backend/SyncManager.cpp");
    message.function = QStringLiteral("startSync");
    message.line = 214;
    message.text = QStringLiteral("Queued 42 downloads for locale 3");
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatter.formatLogMessage(message));
    }
}
BENCHMARK(formatLine);

void redactPlainLine(benchmark::State& state) {
    const QString text = QStringLiteral("Queued 42 downloads for locale 3");
    for (auto _ : state) {
        benchmark::DoNotOptimize(logging::redact(text));
    }
}
BENCHMARK(redactPlainLine);

void redactLineWithToken(benchmark::State& state) {
    const QString text = QStringLiteral("GET https://cms.example/api2/file/list?token=0123456789abcdef&locale=3");
    for (auto _ : state) {
        benchmark::DoNotOptimize(logging::redact(text));
    }
}
BENCHMARK(redactLineWithToken);

void logToRollingFile(benchmark::State& state) {
    QTemporaryDir dir;
    auto sink = std::make_shared<logging::RollingFileSink>(dir.path());
    logging::setLineFormatter(*sink, QVLogFormatter());
    logging::setSinks({sink});
    // Batches end with a flush, so the figure includes writing, not only queueing.
    constexpr int kBatch = 1000;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            LOG_INFO(QStringLiteral("Queued 42 downloads for locale 3"));
        }
        logging::flush();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    logging::setSinks({});
}
BENCHMARK(logToRollingFile);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
