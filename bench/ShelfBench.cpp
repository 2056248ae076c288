// The highlights shelf over a store of many file states, offscreen: the time from choosing the tab to the first
// paint of the shelf, the time of each frame while the grid scrolls from end to end (covers on disk, decoded and
// scaled by the cover views), the process's resident memory once every cover was seen, and the time from a
// changed record being saved to its cell showing the change.
//
// Options: --docs N (one size only; by default 5000 and then 20000, each in a process of its own so that the second
// starts as cold as the first), --covers C (distinct cover files, default 200).
#include "app/backend/InterfaceManager.h"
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
#include "app/shell/library/ShelfCell.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/shell/start/CustomNavigationController.h"
#include "platform/core/Container.h"
#include "platform/core/UserDefaults.h"
#include "platform/keychain/InMemoryBackend.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Store.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include "bench/BenchContentWorld.h"
#include "bench/BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using bench::median;
using bench::PaintWatch;

// The shelf waits for covers and cells within a minute.
bool spin(const std::function<bool()>& done, qint64 limitMs = 60000) {
    return bench::spin(done, limitMs);
}

struct Options {
    int documents = 0;
    int covers = 200;
};

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

// A store with `documents` highlights of the current user in the current locale, each with a cover on disk.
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
    // A synced library has its categories: with none at all, the shelf's failed refresh (no server here) would ask
    // to go offline, and that alert would lie over the grid for the whole scroll.
    auto* category = context.insert<FileCategory>();
    category->setCmsID(1000);
    category->setName(QStringLiteral("Kategorie"));
    category->setLocale(locale);
    category->addUsersObject(user);
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < options.documents; ++i) {
        File* file = context.insert<File>();
        file->setCmsID(100000 + i);
        file->setTitle(QStringLiteral("Dokument %1 Preisliste").arg(i));
        file->setModified(now.addSecs(-i * 60));
        file->setCreated(now.addDays(-30));
        file->setHighlight(true);
        file->addLocalesObject(locale);
        auto* thumbnail = context.insert<Thumbnail>();
        thumbnail->setCmsID(500000 + i);
        thumbnail->setFileURL(QStringLiteral("/uploads/thumbs/%1.png").arg(i));
        thumbnail->setFilePath(QStringLiteral("/Documents/covers/%1.png").arg(i % options.covers));
        file->setThumbnail(thumbnail);
        FileState* state = context.insert<FileState>();
        state->setFile(file);
        state->setUser(user);
        state->setRead(i % 3 != 0);
    }
    return !context.save().has_value();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options options;
    if (!bench::parsePositiveOptions(argc, argv, {{"--docs", &options.documents}, {"--covers", &options.covers}})) {
        std::fprintf(stderr, "usage: bench_shelf [--docs N] [--covers C]\n");
        return 2;
    }
    if (options.documents == 0) {
        std::fflush(stdout);
        int status = 0;
        for (const int documents : {5000, 20000}) {
            const int exitCode = QProcess::execute(QCoreApplication::applicationFilePath(),
                                                   {QStringLiteral("--docs"), QString::number(documents),
                                                    QStringLiteral("--covers"), QString::number(options.covers)});
            status = status != 0 ? status : (exitCode != 0 ? 1 : 0);
        }
        return status;
    }
    const std::string states = std::to_string(options.documents) + " states";
    logging::setSinks({});
    QTemporaryDir dir;
    if (!bench::openBenchWorld(dir)) {
        return 1;
    }
    // Online, as the salesperson who scrolls a synced library: offline, the shelf would list only the documents
    // stored on the device. Nothing is fetched: covers come from disk, and the shelf's refresh finds no server.
    SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kOfflineGroup, settingkeys::kOfflineMode, false);
    if (!fillStore(options)) {
        std::fprintf(stderr, "could not fill the store\n");
        return 1;
    }
    const long baseline = residentKiB();

    ui::Window window;
    window.resize(1024, 768);
    // In the app the window has painted (the login, the tab bar) before a shelf tab is chosen: its first paint, with
    // the backing store and the fonts it loads, is not the shelf's.
    {
        PaintWatch shown(&window);
        window.show();
        if (!spin([&] { return shown.painted; }, 60000)) {
            std::fprintf(stderr, "the window never painted\n");
            return 1;
        }
    }

    // The REST client is made at the app's start (the login screen already asks the server for its look); a shelf
    // that appears asks it whether a reload is due, which is not the time to make it.
    InterfaceManager::sharedInstance();

    // The tab is chosen: the shelf is made, becomes the root and paints.
    const bench::ThreadClocks start = bench::ThreadClocks::now();
    const double processCpuStart = bench::processCpuMs();
    ShelfViewController* shelf = ShelfViewController::initWithShelfType(ShelfViewController::Highlights);
    auto* stack = new CustomNavigationController(shelf);
    window.setRootViewController(stack);
    ui::CollectionView* collection = shelf->collectionView();
    PaintWatch watch(collection->viewport());
    if (!spin([&] { return watch.painted; }, 60000)) {
        std::fprintf(stderr, "the shelf never painted\n");
        return 1;
    }
    const bench::Stretch firstFrame = bench::between(start, bench::ThreadClocks::now());
    const double firstFrameProcessCpu = bench::processCpuMs() - processCpuStart;
    // Judged without the time the GUI thread waited for a core: on a loaded machine that is most of the wall time.
    bench::stretchFigure("shelf of " + std::to_string(options.documents) + " states, first frame", firstFrame,
                         bench::Goal::Below, 150);
    bench::figure("shelf of " + states + ", first frame on the GUI thread's CPU", firstFrame.cpuMs, "ms",
                  bench::Goal::Below, 150, 1, "all threads " + bench::fixed(firstFrameProcessCpu, 1) + " ms CPU");

    // An alert on screen would be painted over the grid in every frame: the figures would not be the shelf's. Nobody
    // answers alerts here, so one that came up during the scroll is still up after it.
    const auto alertShown = [] {
        const auto alert = ui::AlertHost::shared().currentAlert();
        if (alert) {
            std::fprintf(stderr, "an alert is on screen: %s\n", qPrintable(alert->title()));
        }
        return alert != nullptr;
    };
    if (alertShown()) {
        return 1;
    }
    // Scrolling from end to end, one step of a third of the viewport per frame.
    const bench::ScrollFrames frames = bench::scrollEndToEnd(collection);
    if (alertShown()) {
        return 1;
    }
    std::printf("scrolling %zu frames; placing and configuring the cells alone: median %.2f ms\n", frames.size(),
                median(frames.placing));
    bench::reportScroll("scrolling " + states, frames);
    spin([] { return false; }, 500);
    std::printf("resident memory after every cover was seen: %ld KiB above the filled store\n",
                residentKiB() - baseline);

    // One record changes and is saved, as a sync would: the time until its cell shows it.
    collection->setContentOffset(QPoint(0, 0));
    collection->layoutIfNeeded();
    QCoreApplication::processEvents();
    auto* cell = qobject_cast<ShelfCell*>(collection->cellForItemAt(ui::IndexPath{0, 0}));
    if (!cell || !cell->fileState()) {
        return 1;
    }
    File* file = cell->fileState()->file();
    const bench::ThreadClocks changed = bench::ThreadClocks::now();
    file->setTitle(QStringLiteral("Geaendert"));
    store::records::defaultContext().save();
    spin([&] {
        auto* shown = qobject_cast<ShelfCell*>(collection->cellForItemAt(ui::IndexPath{0, 0}));
        return shown && shown->titleLabel()->text().startsWith(QStringLiteral("Geaendert"));
    });
    bench::stretchFigure("one changed record of " + states + " to its cell repainted",
                         bench::between(changed, bench::ThreadClocks::now()), bench::Goal::Below, 10, 2);

    window.setRootViewController(nullptr);
    store::Store::cleanUp();
    return 0;
}
