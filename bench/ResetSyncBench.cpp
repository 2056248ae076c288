// The reset of the synced data ("Reset sync" in the settings) over stores of a few hundred to thousands of stored
// documents, offscreen, with the highlights shelf of every document on screen: each document has its stored copy, an
// asset and a cover on disk, a tenth of them a drawing and a link-basket item. While the reset runs, a timer on the
// GUI thread ticks every 10 ms; the worst gap between two ticks is how long the GUI could not answer. Reports, per
// size, that gap, the GUI thread's CPU time between two ticks at most (its own part of a gap, whatever the machine's
// load adds), the reset's wall time and how often the progress moved before the documents were gone. Then, over the
// same store filled again, "Delete all" on the sync screen (every stored copy of the user removed), with the same
// ticking timer: its worst gap, the GUI thread's CPU in it, and its wall time.
//
// Options: --docs N (one size only; by default 300, 1334, 5000 and 20000 one after another).
#include "QVRedlining/QVRedliningObjectManager.h"
#include "app/backend/SyncManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/Resource.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/files/Path.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/shell/start/CustomNavigationController.h"
#include "app/shell/sync/SyncViewController.h"
#include "platform/core/Container.h"
#include "platform/core/PropertyList.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Store.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVariantMap>

#include "bench/BenchContentWorld.h"
#include "bench/BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCovers = 50;

bool writeStored(const QString& absolute, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(absolute).absolutePath());
    QFile out(absolute);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// `documents` stored highlights of the bench user in 1 category per 20 documents, as described above.
bool fillStore(int documents) {
    store::Context& context = store::records::defaultContext();
    User* user = nullptr;
    Locale* locale = nullptr;
    if (!bench::signInBenchUser(&user, &locale)) {
        return false;
    }
    const QString covers = bench::writeBenchCovers(kCovers);
    if (covers.isEmpty()) {
        return false;
    }
    const QString documentsPath = core::Container::documentsPath();
    const QByteArray pdf(20 * 1024, 'x');
    std::vector<FileCategory*> categories;
    for (int i = 0; i < std::max(1, documents / 20); ++i) {
        auto* category = context.insert<FileCategory>();
        category->setCmsID(1000 + i);
        category->setName(QStringLiteral("Kategorie %1").arg(i));
        category->setLocale(locale);
        category->addUsersObject(user);
        categories.push_back(category);
    }
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < documents; ++i) {
        const qint64 id = 100000 + i;
        const QString folder = QDir(documentsPath).filePath(QString::number(id));
        File* file = context.insert<File>();
        file->setCmsID(id);
        file->setTitle(QStringLiteral("Dokument %1 Preisliste").arg(i));
        file->setModified(now.addSecs(-i * 60));
        file->setHighlight(true);
        file->setDownloaded(true);
        file->addLocalesObject(locale);
        file->addUsersObject(user);
        categories[std::size_t(i) % categories.size()]->addFilesObject(file);
        if (!writeStored(folder + QStringLiteral("/document.pdf"), pdf) ||
            !writeStored(folder + QStringLiteral("/slide.png"), QByteArray(2048, 'p')) ||
            !writeStored(folder + QStringLiteral("/cover.png"), QByteArray(4096, 'c'))) {
            return false;
        }
        file->setFilePath(Path::getRelativePath(folder + QStringLiteral("/document.pdf")));
        FileState* state = context.insert<FileState>();
        state->setFile(file);
        state->setUser(user);
        Resource* asset = context.insert<Resource>();
        asset->setPath(Path::getRelativePath(folder + QStringLiteral("/slide.png")));
        asset->setDownloaded(true);
        file->addResourcesObject(asset);
        auto* thumbnail = context.insert<Thumbnail>();
        thumbnail->setCmsID(500000 + i);
        thumbnail->setFileURL(QStringLiteral("/uploads/thumbs/%1.png").arg(i));
        thumbnail->setFilePath(Path::getRelativePath(folder + QStringLiteral("/cover.png")));
        file->setThumbnail(thumbnail);
        if (i % 10 == 0) {
            const QString drawing =
                QVRedliningObjectManager::getInstance().redliningSavePathForPdfId(QStringLiteral("%1_bench").arg(id));
            if (!propertylist::writeFile(drawing, QVariantMap{{QStringLiteral("1"), QStringLiteral("stroke")}})) {
                return false;
            }
            ShareFile::createShareFileWithFile(file);
        }
    }
    return !context.save().has_value();
}

struct Outcome {
    double seconds = 0;
    // The worst gap, judged by its wall time less the time the GUI thread waited for a core.
    bench::Stretch worstGap;
    // The most CPU time the GUI thread spent between two ticks: the longest it was busy at once, without what a loaded
    // machine adds to a gap by not giving it a core.
    double worstGapCpuMs = 0;
    int movesBeforeDocumentsGone = 0;
    bool ended = false;
    bool emptied = false;
};

// Empties the store without measuring.
bool resetQuietly() {
    bool ended = false;
    const auto manager = std::make_shared<SyncManager>();
    manager->resetDataWithProgressBlock(nullptr, [&] { ended = true; });
    return bench::spin([&] { return ended; }) && store::records::count<File>() == 0;
}

// "Delete all" on the sync screen over `documents` stored documents; the store is emptied afterwards.
Outcome deleteAllOnSyncScreen(int documents) {
    Outcome outcome;
    if (!fillStore(documents)) {
        std::fprintf(stderr, "could not fill the store\n");
        return outcome;
    }
    {
        ui::Window window;
        window.resize(1024, 768);
        auto* screen = new SyncViewController(std::make_shared<SyncManager>());
        window.setRootViewController(new CustomNavigationController(screen));
        window.show();
        bench::spin([&] { return screen->rebuildCount() > 0 && !screen->isBuildingTree(); }, 60000);
        bench::spin([] { return false; }, 300);
        QElapsedTimer wall;
        {
            bench::GapWatch watch;
            wall.start();
            screen->deleteAllStoredCopies();
            outcome.ended = bench::spin([&] { return screen->loadingOverlay() == nullptr; });
            outcome.seconds = double(wall.nsecsElapsed()) / 1e9;
            watch.tick();
            outcome.worstGap = watch.worst();
            outcome.worstGapCpuMs = watch.worstCpuMs();
        }
        outcome.emptied = true;
        for (File* file : store::records::findAll<File>()) {
            const FileState* state = file->fileStateForCurrentUser();
            outcome.emptied = outcome.emptied && state && state->pretendDeletion();
        }
        window.setRootViewController(nullptr);
        bench::spin([] { return false; }, 100);
    }
    if (!resetQuietly()) {
        outcome.ended = false;
    }
    return outcome;
}

Outcome resetWithShelfShown(int documents) {
    Outcome outcome;
    if (!fillStore(documents)) {
        std::fprintf(stderr, "could not fill the store\n");
        return outcome;
    }
    ui::Window window;
    window.resize(1024, 768);
    ShelfViewController* shelf = ShelfViewController::initWithShelfType(ShelfViewController::Highlights);
    window.setRootViewController(new CustomNavigationController(shelf));
    window.show();
    bench::spin([] { return false; }, 300);

    const auto manager = std::make_shared<SyncManager>();
    bench::GapWatch watch;
    QElapsedTimer wall;
    wall.start();
    manager->resetDataWithProgressBlock(
        [&](double progress) {
            if (progress < 0.25) {
                ++outcome.movesBeforeDocumentsGone;
            }
        },
        [&] { outcome.ended = true; });
    outcome.ended = bench::spin([&] { return outcome.ended; }) && outcome.ended;
    outcome.seconds = double(wall.nsecsElapsed()) / 1e9;
    watch.tick();
    outcome.worstGap = watch.worst();
    outcome.worstGapCpuMs = watch.worstCpuMs();
    outcome.emptied = store::records::count<File>() == 0 && store::records::count<Thumbnail>() == 0;
    window.setRootViewController(nullptr);
    bench::spin([] { return false; }, 100);
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int only = 0;
    if (!bench::parsePositiveOptions(argc, argv, {{"--docs", &only}})) {
        std::fprintf(stderr, "usage: bench_reset_sync [--docs N]\n");
        return 2;
    }
    logging::setSinks({});
    QTemporaryDir dir;
    if (!bench::openBenchWorld(dir)) {
        return 1;
    }
    const std::vector<int> sizes = only > 0 ? std::vector<int>{only} : std::vector<int>{300, 1334, 5000, 20000};
    for (const int documents : sizes) {
        const Outcome outcome = resetWithShelfShown(documents);
        if (!outcome.ended || !outcome.emptied) {
            std::fprintf(stderr, "the reset of %d documents did not end with an empty store\n", documents);
            return 1;
        }
        const std::string size = std::to_string(documents) + " stored documents";
        bench::stretchFigure("GUI loop worst gap during the reset of " + size, outcome.worstGap, bench::Goal::Below,
                             100, 1, "timer ticks every 10 ms, highlights shelf on screen");
        bench::figure("GUI thread's longest busy stretch (CPU) during the reset of " + size, outcome.worstGapCpuMs,
                      "ms", bench::Goal::Below, 100, 1);
        // No slower than the reset that blocked the window: about 3 ms per document.
        bench::figure(
            "reset of " + size, outcome.seconds, "s", bench::Goal::Below, std::max(1.0, documents * 0.003), 2,
            std::to_string(outcome.movesBeforeDocumentsGone) + " progress steps before the documents were gone");

        const Outcome deletion = deleteAllOnSyncScreen(documents);
        if (!deletion.ended || !deletion.emptied) {
            std::fprintf(stderr, "delete all of %d documents did not remove every stored copy\n", documents);
            return 1;
        }
        bench::stretchFigure("GUI loop worst gap during delete all of " + size, deletion.worstGap, bench::Goal::Below,
                             100, 1, "timer ticks every 10 ms, sync screen on screen");
        bench::figure("GUI thread's longest busy stretch (CPU) during delete all of " + size, deletion.worstGapCpuMs,
                      "ms", bench::Goal::Below, 100, 1);
        bench::figure("delete all of " + size, deletion.seconds, "s", bench::Goal::Below,
                      std::max(1.0, documents * 0.003), 2);
    }
    store::Store::cleanUp();
    return 0;
}
