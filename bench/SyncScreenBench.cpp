// The sync screen over a store of many documents in a deep category tree, offscreen: the time until the tree is shown
// after a rebuild (every row expanded), a filter switch and a keyword once the typing pause is over, and for each the
// GUI loop's worst gap meanwhile (a timer ticks every 10 ms; the tree is read on a worker, the GUI thread only shows
// it) with the GUI thread's own CPU time in that gap; then the time of each frame while the first thousand rows
// scroll by (covers on disk, decoded and scaled off the GUI thread).
//
// Options: --docs N (one size only; by default 5000 and then 20000), --categories C (default 300), --covers K
// (distinct cover files, default 200).
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/shell/start/CustomNavigationController.h"
#include "app/shell/sync/SyncViewController.h"
#include "platform/core/Container.h"
#include "platform/core/UserDefaults.h"
#include "platform/keychain/InMemoryBackend.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Store.h"
#include "platform/ui/OutlineView.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "bench/BenchContentWorld.h"
#include "bench/BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Options {
    int documents = 0;
    int categories = 300;
    int covers = 200;
};

// Categories three levels deep (a tenth at the top, three tenths below them, the rest below those), made once; then
// the documents `from` to `to` - 1, each in one of them, a third of them stored, each with a cover on disk.
std::vector<FileCategory*> g_categories;

bool fillStore(const Options& options, int from, int to) {
    store::Context& context = store::records::defaultContext();
    User* user = nullptr;
    Locale* locale = nullptr;
    if (!bench::signInBenchUser(&user, &locale)) {
        return false;
    }
    if (g_categories.empty() && bench::writeBenchCovers(options.covers).isEmpty()) {
        return false;
    }

    const int roots = std::max(1, options.categories / 10);
    const int middles = std::max(1, options.categories * 3 / 10);
    std::vector<FileCategory*>& categories = g_categories;
    for (int i = int(categories.size()); i < options.categories; ++i) {
        auto* category = context.insert<FileCategory>();
        category->setCmsID(1000 + i);
        category->setName(QStringLiteral("Kategorie %1").arg(i));
        category->setLocale(locale);
        category->setLocaleID(10);
        category->addUsersObject(user);
        if (i >= roots + middles) {
            categories[std::size_t(roots + (i % middles))]->addSubcategoriesObject(category);
        } else if (i >= roots) {
            categories[std::size_t(i % roots)]->addSubcategoriesObject(category);
        }
        categories.push_back(category);
    }
    for (int i = from; i < to; ++i) {
        File* file = context.insert<File>();
        file->setCmsID(100000 + i);
        file->setTitle(QStringLiteral("Dokument %1 Preisliste").arg(i));
        file->setSize(100000 + i);
        file->setDownloaded(i % 3 == 0);
        file->addLocalesObject(locale);
        auto* thumbnail = context.insert<Thumbnail>();
        thumbnail->setCmsID(500000 + i);
        thumbnail->setFileURL(QStringLiteral("/uploads/thumbs/%1.png").arg(i));
        thumbnail->setFilePath(QStringLiteral("/Documents/covers/%1.png").arg(i % options.covers));
        file->setThumbnail(thumbnail);
        FileState* state = context.insert<FileState>();
        state->setFile(file);
        state->setUser(user);
        categories[std::size_t(i % options.categories)]->addFilesObject(file);
    }
    return !context.save().has_value();
}

// Scrolls the outline from its top through its first `rows` rows, a third of the viewport per frame, painting each.
bench::ScrollFrames scrollRows(ui::OutlineView* outline, int rows) {
    const int last = std::min(rows, outline->numberOfRows()) - 1;
    const int end = last < 0 ? 0 : outline->rectForRow(ui::IndexPath::forRow(last, 0)).bottom();
    bench::ScrollFrames frames;
    const int step = std::max(1, outline->viewport()->height() / 3);
    for (int y = 0; y <= end - outline->viewport()->height(); y += step) {
        const bench::ThreadClocks start = bench::ThreadClocks::now();
        QElapsedTimer placing;
        placing.start();
        outline->setContentOffset(QPoint(0, y));
        outline->layoutIfNeeded();
        frames.placing.push_back(placing.nsecsElapsed() / 1e6);
        outline->viewport()->repaint();
        frames.frames.push_back(bench::between(start, bench::ThreadClocks::now()));
        QCoreApplication::processEvents();
    }
    return frames;
}

struct Timing {
    double shownMs = 0;
    bench::Stretch worstGap;
    double worstGapCpuMs = 0;
};

// From `work` to the tree on screen, with the GUI loop's worst gap meanwhile.
Timing timed(SyncViewController* screen, const std::function<void()>& work) {
    Timing timing;
    const int rebuilds = screen->rebuildCount();
    bench::GapWatch watch;
    QElapsedTimer timer;
    timer.start();
    work();
    bench::spin([&] { return !screen->isBuildingTree() && screen->rebuildCount() > rebuilds; }, 60000);
    timing.shownMs = timer.nsecsElapsed() / 1e6;
    watch.tick();
    timing.worstGap = watch.worst();
    timing.worstGapCpuMs = watch.worstCpuMs();
    return timing;
}

void report(const std::string& what, const std::vector<Timing>& runs, double shownGoal) {
    std::vector<double> shown, cpu;
    std::vector<bench::Stretch> gaps;
    for (const Timing& run : runs) {
        shown.push_back(run.shownMs);
        gaps.push_back(run.worstGap);
        cpu.push_back(run.worstGapCpuMs);
    }
    bench::figure(what + ", until shown", bench::median(shown), "ms", bench::Goal::Below, shownGoal);
    bench::stretchFigure(what + ", GUI loop's worst gap", bench::stretchAt(gaps, 0.5), bench::Goal::Below, 100, 1,
                         "median of the runs' worst gaps; timer ticks every 10 ms");
    bench::figure(what + ", GUI thread's CPU in its worst gap", bench::median(cpu), "ms", bench::Goal::Below, 100);
}

// Rebuild, filter switch and keyword over what the store holds now. The answer must come at once for a usual library;
// for a very large one the window must stay free while it is read, and the answer may take longer.
void measureTree(SyncViewController* screen, const std::string& size, bool large) {
    // Each figure is the median of five runs: one run on a loaded machine says little.
    std::vector<Timing> rebuilds, filters, keywords;
    for (int run = 0; run < 5; ++run) {
        rebuilds.push_back(timed(screen, [&] { screen->rebuildDataSource(); }));
        filters.push_back(timed(screen, [&] { screen->chooseFilter(run % 2 == 0 ? 2 : 1); }));
        keywords.push_back(timed(screen, [&] { screen->applyKeyword(QStringLiteral("Dokument 12")); }));
        timed(screen, [&] { screen->chooseFilter(0); });
    }
    std::printf("rows after expanding all: %d\n", screen->outlineView()->numberOfRows());
    report("sync tree of " + size + ", rebuild and expand all", rebuilds, large ? 500 : 300);
    report("sync tree of " + size + ", filter switch", filters, large ? 500 : 200);
    report("sync tree of " + size + ", keyword after the typing pause", keywords, large ? 500 : 100);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options options;
    if (!bench::parsePositiveOptions(
            argc, argv,
            {{"--docs", &options.documents}, {"--categories", &options.categories}, {"--covers", &options.covers}})) {
        std::fprintf(stderr, "usage: bench_sync_screen [--docs N] [--categories C] [--covers K]\n");
        return 2;
    }
    logging::setSinks({});
    QTemporaryDir dir;
    // Nothing is fetched from a server: the screen builds its tree from the store.
    if (!bench::openBenchWorld(dir)) {
        return 1;
    }
    const std::vector<int> sizes =
        options.documents > 0 ? std::vector<int>{options.documents} : std::vector<int>{5000, 20000};
    if (!fillStore(options, 0, sizes.front())) {
        std::fprintf(stderr, "could not fill the store\n");
        return 1;
    }

    ui::Window window;
    window.resize(1024, 768);
    auto* screen = new SyncViewController(std::make_shared<SyncManager>());
    window.setRootViewController(new CustomNavigationController(screen));
    window.show();
    bench::spin([&] { return screen->rebuildCount() > 0 && !screen->isBuildingTree(); }, 60000);
    ui::OutlineView* outline = screen->outlineView();
    const auto sizeName = [&options](int documents) {
        return std::to_string(documents) + " documents in " + std::to_string(options.categories) + " categories";
    };
    measureTree(screen, sizeName(sizes.front()), sizes.front() > 5000);

    timed(screen, [&] { screen->chooseFilter(1); });
    timed(screen, [&] { screen->chooseFilter(0); });
    outline->setContentOffset(QPoint(0, 0));
    outline->layoutIfNeeded();
    QCoreApplication::processEvents();
    const bench::ScrollFrames frames = scrollRows(outline, 1000);
    std::printf("scrolling %zu frames over 1000 rows; placing and configuring the rows alone: median %.2f ms\n",
                frames.size(), bench::median(frames.placing));
    bench::reportScroll("scrolling the sync tree", frames);

    // The larger library: the documents added to the same categories.
    for (std::size_t i = 1; i < sizes.size(); ++i) {
        if (!fillStore(options, sizes[i - 1], sizes[i])) {
            std::fprintf(stderr, "could not fill the store\n");
            return 1;
        }
        measureTree(screen, sizeName(sizes[i]), sizes[i] > 5000);
    }
    return 0;
}
