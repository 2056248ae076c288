// How long the demo-content generator takes for a benchmark-sized content folder.
#include "emulator/generate/ContentGenerator.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void generateContent(benchmark::State& state) {
    emulator::GenerateOptions options;
    options.documents = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        state.ResumeTiming();
        QString error;
        if (!emulator::generateContent(folder.path(), options, &error)) {
            state.SkipWithError(qPrintable(error));
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(generateContent)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Painting documents and pictures needs fonts, which come with a GUI application.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
