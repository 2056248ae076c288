// The link basket over a basket of many items, offscreen: each frame while the list scrolls from end to end (covers
// on disk, read and scaled off the GUI thread by the rows' cover views and kept in the shared cover cache), how many
// covers were read for it, and a second scroll that finds them all in the cache.
//
// Options: --items N (default 1000), --covers C (distinct cover files, default 200).
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/files/Path.h"
#include "app/shell/basket/LinkBasketViewController.h"
#include "app/shell/library/CoverImageCache.h"
#include "app/shell/start/CustomNavigationController.h"
#include "platform/core/Container.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Store.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "bench/BenchContentWorld.h"
#include "bench/BenchSupport.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Options {
    int items = 1000;
    int covers = 200;
};

// `items` basket items of the bench user in the current locale, every fourth an exported selection of pages, each
// document with a cover on disk and its copy or download stored.
bool fillBasket(const Options& options) {
    store::Context& context = store::records::defaultContext();
    User* user = nullptr;
    Locale* locale = nullptr;
    if (!bench::signInBenchUser(&user, &locale)) {
        return false;
    }
    if (bench::writeBenchCovers(options.covers).isEmpty()) {
        return false;
    }
    const QString stored = QDir(core::Container::documentsPath()).filePath(QStringLiteral("stored.pdf"));
    QFile pdf(stored);
    if (!pdf.open(QIODevice::WriteOnly) || pdf.write("%PDF-1.4\n%%EOF\n") <= 0) {
        return false;
    }
    pdf.close();
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < options.items; ++i) {
        File* file = context.insert<File>();
        file->setCmsID(100000 + i);
        file->setTitle(QStringLiteral("Preisliste %1 mit einem langen Titel").arg(i));
        file->setFileURL(QStringLiteral("/files/%1/document.pdf").arg(100000 + i));
        file->setMimeType(QStringLiteral("application/pdf"));
        file->setFilePath(Path::getRelativePath(stored));
        file->setShareable(true);
        file->addLocalesObject(locale);
        file->addUsersObject(user);
        auto* thumbnail = context.insert<Thumbnail>();
        thumbnail->setCmsID(500000 + i);
        thumbnail->setFileURL(QStringLiteral("/uploads/thumbs/%1.png").arg(i));
        thumbnail->setFilePath(QStringLiteral("/Documents/covers/%1.png").arg(i % options.covers));
        file->setThumbnail(thumbnail);
        FileState* state = context.insert<FileState>();
        state->setFile(file);
        state->setUser(user);
        auto* item = context.insert<ShareFile>();
        item->setFile(file);
        item->setUser(user);
        item->setCustomTitle(file->title());
        item->setDate(now.addSecs(-i * 60));
        if (i % 4 == 0) {
            item->setExportPages({3, 4, 5, 9, 11, 12});
            item->setLocalPath(Path::getRelativePath(stored));
            item->setHasRedlining(i % 8 == 0);
        }
    }
    return !context.save().has_value();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options options;
    if (!bench::parsePositiveOptions(argc, argv, {{"--items", &options.items}, {"--covers", &options.covers}})) {
        std::fprintf(stderr, "usage: bench_link_basket [--items N] [--covers C]\n");
        return 2;
    }
    logging::setSinks({});
    QTemporaryDir dir;
    if (!bench::openBenchWorld(dir) || !fillBasket(options)) {
        std::fprintf(stderr, "could not fill the basket\n");
        return 1;
    }

    ui::Window window;
    window.resize(1024, 768);
    auto* basket = new LinkBasketViewController;
    window.setRootViewController(new CustomNavigationController(basket));
    {
        // The rows' opaque cells cover the table: the first paint is theirs.
        bench::PaintWatch shown(basket->tableView(), bench::PaintWatch::Inside);
        window.show();
        if (!bench::spin([&] { return shown.painted; }, 60000)) {
            std::fprintf(stderr, "the basket never painted\n");
            return 1;
        }
    }
    ui::TableView* table = basket->tableView();
    const std::string size = std::to_string(options.items);
    if (table->numberOfRowsInSection(0) != options.items) {
        std::fprintf(stderr, "the basket lists %d items, not %d\n", table->numberOfRowsInSection(0), options.items);
        return 1;
    }

    CoverImageCache& cache = CoverImageCache::shared();
    const auto cachedCovers = [&] {
        std::vector<QString> keys;
        for (int i = 0; i < options.items; ++i) {
            // The rows keep their covers scaled to the tablet row's cover of 100 x 125.
            const QString key = QStringLiteral("/uploads/thumbs/%1.png@100x125").arg(i);
            if (cache.contains(key)) {
                keys.push_back(key);
            }
        }
        return keys;
    };
    const bench::ScrollFrames first = bench::scrollEndToEnd(table);
    bench::spin([&] { return cache.pendingLoads() == 0; }, 60000);
    const std::vector<QString> cached = cachedCovers();
    std::printf("scrolling %zu frames over %d rows; placing and configuring the rows alone: median %.2f ms\n",
                first.size(), options.items, bench::median(first.placing));
    bench::reportScroll("scrolling a basket of " + size + " items", first);
    // Lazily: a cover is read only for a row that came into view and stayed there until its turn; rows a fast
    // scroll passed by drop their reads.
    bench::figure("covers read for one scroll over " + size + " items", double(cached.size()), "covers",
                  bench::Goal::AtMost, options.items, 0);

    table->setContentOffset(QPoint(0, 0));
    table->layoutIfNeeded();
    QCoreApplication::processEvents();
    const bench::ScrollFrames second = bench::scrollEndToEnd(table);
    bench::spin([&] { return cache.pendingLoads() == 0; }, 60000);
    bench::reportScroll("scrolling the basket again", second);
    int evicted = 0;
    for (const QString& key : cached) {
        evicted += cache.contains(key) ? 0 : 1;
    }
    bench::figure("covers of the first scroll no longer cached after the second", evicted, "covers",
                  bench::Goal::AtMost, 0, 0, "cache " + std::to_string(cache.totalCost() / 1024) + " KiB");

    window.setRootViewController(nullptr);
    store::Store::cleanUp();
    return 0;
}
