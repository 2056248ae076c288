// What drawing a stroke costs while the finger moves: a 500-sample freehand stroke fed through the smoothing
// step by step (each curve sets the layer's outline anew), then ended. Goal: well under 2 ms per stroke.
#include "QVRedlining/QVRedliningLineObject.h"
#include "tools/drawing-fixtures/DrawnObjects.h"

#include <QApplication>

#include "bench/BenchGoals.h"
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int kSamples = 500;

void smoothA500SampleStroke(benchmark::State& state) {
    QList<QPointF> samples;
    samples.reserve(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        samples.append(QPointF(20 + i * 1.4, 400 + 120 * std::sin(i / 25.0)));
    }
    const QRectF page(0, 0, 768, 994);
    for (auto _ : state) {
        QVRedliningLineObject line(page);
        drawingfixtures::stroke(line, samples);
        benchmark::DoNotOptimize(line.frame());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(smoothA500SampleStroke)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets the benchmark run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const bool ran = bench::runBenchmarks(&argc, argv,
                                          {{.benchmark = "smoothA500SampleStroke",
                                            .name = "500-sample stroke smoothed",
                                            .comparison = bench::Goal::Below,
                                            .goal = 2,
                                            .decimals = 3}});
    return ran ? 0 : 1;
}
