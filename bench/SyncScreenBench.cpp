// The sync screen over a store of many documents in a deep category tree, offscreen: the time to build the tree and
// expand every row, to switch the filter, to narrow by a keyword once the typing pause is over, and the time of each
// frame while the first thousand rows scroll by (covers on disk, decoded and scaled off the GUI thread).
//
// Options: --docs N (default 5000), --categories C (default 300), --covers K (distinct cover files, default 200).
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

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Options {
    int documents = 5000;
    int categories = 300;
    int covers = 200;
};

// Categories three levels deep (a tenth at the top, three tenths below them, the rest below those), every document
// in one of them, a third of the documents stored, each with a cover on disk.
bool fillStore(const Options& options) {
    store::Context& context = store::records::defaultContext();
    User* user = nullptr;
    Locale* locale = nullptr;
    if (!bench::signInBenchUser(&user, &locale)) {
        return false;
    }
    const QString covers = bench::writeBenchCovers(options.covers);
    if (covers.isEmpty()) {
        return false;
    }

    const int roots = std::max(1, options.categories / 10);
    const int middles = std::max(1, options.categories * 3 / 10);
    std::vector<FileCategory*> categories;
    for (int i = 0; i < options.categories; ++i) {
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
    for (int i = 0; i < options.documents; ++i) {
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
        QElapsedTimer frame;
        const double cpuStart = bench::threadCpuMs();
        frame.start();
        outline->setContentOffset(QPoint(0, y));
        outline->layoutIfNeeded();
        frames.placing.push_back(frame.nsecsElapsed() / 1e6);
        outline->viewport()->repaint();
        frames.times.push_back(frame.nsecsElapsed() / 1e6);
        frames.cpu.push_back(bench::threadCpuMs() - cpuStart);
        QCoreApplication::processEvents();
    }
    return frames;
}

double timed(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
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
    if (!fillStore(options)) {
        std::fprintf(stderr, "could not fill the store\n");
        return 1;
    }

    ui::Window window;
    window.resize(1024, 768);
    auto* screen = new SyncViewController(std::make_shared<SyncManager>());
    window.setRootViewController(new CustomNavigationController(screen));
    window.show();
    bench::spin([&] { return screen->rebuildCount() > 0; }, 60000);
    ui::OutlineView* outline = screen->outlineView();
    const std::string size =
        std::to_string(options.documents) + " documents in " + std::to_string(options.categories) + " categories";

    // Each figure is the median of five runs: one run on a loaded machine says little.
    std::vector<double> rebuilds, filters, keywords;
    for (int run = 0; run < 5; ++run) {
        rebuilds.push_back(timed([&] { screen->rebuildDataSource(); }));
        filters.push_back(timed([&] { screen->chooseFilter(run % 2 == 0 ? 2 : 1); }));
        keywords.push_back(timed([&] { screen->applyKeyword(QStringLiteral("Dokument 12")); }));
        screen->chooseFilter(0);
    }
    std::printf("rows after expanding all: %d\n", outline->numberOfRows());
    bench::figure("sync tree of " + size + ", rebuild and expand all", bench::median(rebuilds), "ms",
                  bench::Goal::Below, 300);
    bench::figure("sync tree filter switch", bench::median(filters), "ms", bench::Goal::Below, 200);
    bench::figure("sync tree keyword after the typing pause", bench::median(keywords), "ms", bench::Goal::Below, 100);

    screen->chooseFilter(1);
    screen->chooseFilter(0);
    outline->setContentOffset(QPoint(0, 0));
    outline->layoutIfNeeded();
    QCoreApplication::processEvents();
    const bench::ScrollFrames frames = scrollRows(outline, 1000);
    std::printf("scrolling %zu frames over 1000 rows; placing and configuring the rows alone: median %.2f ms\n",
                frames.times.size(), bench::median(frames.placing));
    bench::reportScroll("scrolling the sync tree", frames);
    return 0;
}
