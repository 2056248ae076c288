// What scrolling a long collection costs: a 10,000-item grid scrolled one screen per step, with
// the number of cell widgets it ever created, which reuse must keep within two screens' worth.
#include "platform/ui/CollectionView.h"
#include "platform/ui/FlowLayout.h"

#include <QApplication>
#include <QLabel>

#include "bench/BenchGoals.h"
#include <benchmark/benchmark.h>

namespace {

constexpr int kItems = 10'000;
const QSize kViewSize(768, 1024);  // a tablet held upright
const QSize kItemSize(170, 230);   // a cover with its title

class CoverCell : public ui::CollectionViewCell {
public:
    CoverCell() : title(new QLabel(this)) { title->setGeometry(0, 200, 170, 30); }
    QLabel* title;
};

class Covers : public ui::CollectionViewDataSource {
public:
    int numberOfItemsInSection(ui::CollectionView&, int) override { return kItems; }
    ui::CollectionViewCell* cellForItemAt(ui::CollectionView& view, const ui::IndexPath& ip) override {
        auto* cell = static_cast<CoverCell*>(view.dequeueReusableCell("cover", ip));
        cell->title->setText(QStringLiteral("Datasheet %1").arg(ip.item));
        return cell;
    }
};

void scrollOneScreenPerStep(benchmark::State& state) {
    Covers covers;
    auto* layout = new ui::FlowLayout;
    layout->setItemSize(kItemSize);
    layout->setSectionInset(QMargins(10, 10, 10, 10));
    ui::CollectionView view(layout);
    view.registerCell("cover", [] { return new CoverCell; });
    view.resize(kViewSize);
    view.show();
    view.setDataSource(&covers);
    view.layoutIfNeeded();

    // Cells that one screen can show (partial rows at both edges included).
    const int rowStride = kItemSize.height() + layout->minimumLineSpacing();
    const int cellsPerScreen = (kViewSize.height() / rowStride + 2) * layout->columnCount();
    const int bottom = view.contentSize().height() - kViewSize.height();
    int y = 0;
    int steps = 0;
    for (auto _ : state) {
        y += kViewSize.height();
        if (y > bottom)
            y = 0;
        view.setContentOffset(QPoint(0, y));
        ++steps;
    }
    state.counters["cells_created"] = view.cellsCreated();
    state.counters["cells_per_screen"] = cellsPerScreen;
    state.counters["visible_cells"] = double(view.visibleCells().size());
    state.counters["screens_scrolled"] = steps;
    if (view.cellsCreated() > 2 * cellsPerScreen)
        state.SkipWithError("more cells than two screens' worth");
}
BENCHMARK(scrollOneScreenPerStep)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Widgets need a GUI application; the offscreen platform lets the benchmark run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    using bench::Goal;
    const bool ran =
        bench::runBenchmarks(&argc, argv,
                             {
                                 {.benchmark = "scrollOneScreenPerStep",
                                  .name = "scrolling one screen per step",
                                  .comparison = Goal::Below,
                                  .goal = 16},
                                 {.benchmark = "scrollOneScreenPerStep",
                                  .name = "cells created, in screens' worth",
                                  .comparison = Goal::AtMost,
                                  .goal = 2,
                                  .unit = "screens",
                                  .value =
                                      [](const bench::BenchmarkRun& run) {
                                          return run.counters.at("cells_created") / run.counters.at("cells_per_screen");
                                      }},
                             });
    return ran ? 0 : 1;
}
