// How much one log line costs: formatting alone, redaction of a line that carries a token, and the
// whole path from the macro to a rolling file; and redaction of texts of 1 and 10 MB built to make a scanner that
// looks back take quadratic time (runs of credential words, keys that never end), which must stay linear.
#include "app/foundation/logging/QVLogFormatter.h"
#include "platform/log/Log.h"
#include "platform/log/Redaction.h"
#include "platform/log/RollingFileSink.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include "bench/BenchGoals.h"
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

// Texts of `bytes` characters in the shapes that make redaction work hardest.
QString hostileText(int shape, qsizetype bytes) {
    QString piece;
    switch (shape) {
        case 0:  // credential words without end: no "=", no quote, no colon
            piece = QStringLiteral("tokenpasswordsecret");
            break;
        case 1:  // keys that open and never close, each naming a credential
            piece = QStringLiteral("\"token ");
            break;
        case 2:  // JSON members with credentials, as a large answer carries them
            piece = QStringLiteral(R"({"id":"1001","accessToken":"abc\"def","password":12345,"title":"A document"},)");
            break;
        default:  // query parameters and headers
            piece = QStringLiteral("?token=abc&x=1 Authorization: Basic YWJj\n");
            break;
    }
    QString text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) {
        text += piece;
    }
    text.truncate(bytes);
    return text;
}

// Arguments: the shape (see hostileText) and the size in MB.
void redactLargeText(benchmark::State& state) {
    const QString text = hostileText(int(state.range(0)), state.range(1) * 1024 * 1024);
    for (auto _ : state) {
        benchmark::DoNotOptimize(logging::redact(text));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(redactLargeText)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 10}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.2);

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
    std::vector<bench::BenchmarkGoal> goals;
    const char* const shapes[] = {"credential words", "unclosed keys", "JSON members", "parameters and headers"};
    for (int shape = 0; shape < 4; ++shape) {
        const std::string large = "redactLargeText/" + std::to_string(shape) + "/10/min_time:0.200/real_time";
        const std::string small = "redactLargeText/" + std::to_string(shape) + "/1/min_time:0.200/real_time";
        goals.push_back({large, std::string("redact 10 MB of ") + shapes[shape], bench::Goal::Below, 2000});
        // Linear: ten times the text takes about ten times as long, never the hundred of a quadratic scan.
        goals.push_back(
            {large, std::string("redact 10 MB over 1 MB, ") + shapes[shape], bench::Goal::Below, 20, "x", small});
    }
    return bench::runBenchmarks(&argc, argv, std::move(goals)) ? 0 : 1;
}
