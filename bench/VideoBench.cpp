// The video tab against the emulator's video proxy over loopback, offscreen, release build, with a channel of 1,000
// videos:
// - the channel list paged to its end, then scrolled from end to end twice: once while the thumbnails arrive, once
//   with all of them kept; the time of every frame;
// - the thumbnails: the shared cache's bytes and the process's resident memory once every thumbnail of the list
//   was seen, then 1,000 larger thumbnails (480 x 360), a screenful at a time, through a loader with the app's
//   budget: what it keeps, and the peak and final growth of resident memory (and what is left of that once the
//   allocator gave back its free memory);
// - that neither the tab nor its lists make a web view or start the web engine, and the time from touching a video
//   to the detail screen having appeared with its player made and the player page asked for, the presentation's
//   animation included (the first one starts the web engine; --opens further ones, default 5, find it running),
//   with the player page's load as a note.
//
// The emulator's video proxy runs in a second process of this program (started with --serve-proxy N), as the real
// service runs on another machine: its server threads draw and encode a picture for every thumbnail asked for, and
// their allocator keeps some of that (about 8 MiB over the larger thumbnails), which the app's figures must not count.
//
// Options: --videos N (default 1000, at most 1000), --opens N (default 5).
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/video/YouTubeListViewControllers.h"
#include "app/video/YouTubeMainViewController.h"
#include "app/video/YouTubeThumbnailLoader.h"
#include "app/video/YouTubeVideoDetailViewController.h"
#include "emulator/server/ServerContext.h"
#include "emulator/server/VideoProxy.h"
#include "platform/core/PropertyList.h"
#include "platform/device/LocalFileWebView.h"
#include "platform/log/Log.h"
#include "platform/ui/Animation.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/support/BuildPaths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "bench/BenchSupport.h"
#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The detail screen's player, a web view of the web and media module.
QWebEngineView* webViewOf(const YouTubeVideoDetailViewController* detail) {
    return qobject_cast<QWebEngineView*>(detail->playerView());
}

using bench::Goal;

constexpr double kMiB = 1024.0 * 1024.0;

double residentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return -1;
}

// The web engine's helper processes below this one (its zygote and renderers): none before the engine starts.
int webEngineProcesses() {
    const QString self = QString::number(::getpid());
    int count = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = status.readAll();
        if (text.startsWith("Name:\tQtWebEngineProc") && text.contains("\nPPid:\t" + self.toLatin1() + "\n")) {
            ++count;
        }
    }
    return count;
}

int webViews() {
    int count = 0;
    for (QWidget* widget : QApplication::allWidgets()) {
        count += qobject_cast<QWebEngineView*>(widget) ? 1 : 0;
    }
    return count;
}

void settle() {
    bench::spin([] { return ui::Animation::runningCount() == 0; }, 10000);
    QCoreApplication::processEvents();
}

// The detail screen presented by `list`, once there.
YouTubeVideoDetailViewController* presentedDetail(ui::ViewController* list) {
    for (ui::ViewController* from = list; from; from = from->parentViewController()) {
        if (auto* stack = qobject_cast<ui::NavigationController*>(from->presentedViewController())) {
            return qobject_cast<YouTubeVideoDetailViewController*>(stack->topViewController());
        }
    }
    return nullptr;
}

// The child process: the video proxy with a channel of `videos`, its address on the standard output, serving until
// it is ended (or its parent is gone).
int serveProxy(int argc, char** argv, int videos) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    QGuiApplication app(argc, argv);
    logging::setSinks({});
    emulator::ServerContext context;
    emulator::VideoProxy proxy(context);
    proxy.setVideosPerChannel(videos);
    if (!proxy.start()) {
        return 1;
    }
    std::printf("%s\n", proxy.baseUrl().c_str());
    std::fflush(stdout);
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--serve-proxy") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return serveProxy(argc, argv, std::atoi(argv[2]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the app does before its application object.
    device::prepareWebEngine();
    QApplication app(argc, argv);
    int videos = emulator::VideoProxy::kMaxVideosPerChannel;
    int opens = 5;
    if (!bench::parsePositiveOptions(argc, argv, {{"--videos", &videos}, {"--opens", &opens}}) ||
        videos > emulator::VideoProxy::kMaxVideosPerChannel) {
        std::fprintf(stderr, "usage: bench_video [--videos N (at most 1000)] [--opens N]\n");
        return 2;
    }
    logging::setSinks({});
    // The app reads its settings, language tables and icons beside its program; the benchmark reads the checkout's.
    ResourceBundle::setDirectory(buildpaths::resources());

    // The emulator's video proxy in a process of its own (see above).
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve-proxy"), QString::number(videos)});
    if (!server.waitForStarted(10000) ||
        !bench::spin([&] { return server.canReadLine() || server.state() != QProcess::Running; }, 60000) ||
        !server.canReadLine()) {
        std::fprintf(stderr, "the video proxy did not start\n");
        return 1;
    }
    const QUrl proxyBase(QString::fromLatin1(server.readLine().trimmed()));
    // The deployment names the proxy: the detail screen's player pages come from there.
    QTemporaryDir folder;
    const QString deployment = folder.filePath(QStringLiteral("deployment.plist"));
    QFile file(deployment);
    file.open(QIODevice::WriteOnly);
    file.write(
        propertylist::toXml(QVariantMap{{"CMSURL", "http://127.0.0.1:9"}, {"VideoProxyURL", proxyBase.toString()}}));
    file.close();
    AppSettings::setDeploymentPath(deployment);
    // The emulator serves thumbnails over http on loopback.
    YouTubeThumbnailLoader::shared().setLoopbackAllowed(true);

    ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
    ui::Window window;
    window.resize(1024, 768);
    {
        bench::PaintWatch shown(&window);
        window.show();
        if (!bench::spin([&] { return shown.painted; }, 10000)) {
            std::fprintf(stderr, "the window never painted\n");
            return 1;
        }
    }

    // The video tab with the channel from its settings, as the content server names it.
    auto* tab = new YouTubeMainViewController;
    tab->setProxyBaseUrl(proxyBase);
    tab->setSettingsFetch([](auto done) {
        const nlohmann::json settings{
            {"status", 200}, {"config", {{"useAttribute", "channelid"}, {"username", ""}, {"channelid", "UCbench"}}}};
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, settings] { done(settings); }, Qt::QueuedConnection);
    });
    window.setRootViewController(new ui::NavigationController(tab));
    if (!bench::spin([tab] { return tab->channelList() && tab->channelList()->pages().record(); }, 60000)) {
        std::fprintf(stderr, "the channel's first page did not arrive\n");
        return 1;
    }
    settle();
    YouTubeChannelViewController* list = tab->channelList();
    ui::CollectionView* collection = list->collectionView();

    // Paged to the end the way a keyboard user gets there: each End key that reaches the end asks for the next page.
    QElapsedTimer paging;
    paging.start();
    while (collection->numberOfItemsInSection(0) < videos) {
        const int before = collection->numberOfItemsInSection(0);
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
        QCoreApplication::sendEvent(collection, &end);
        if (!bench::spin([&] { return !list->pages().isLoading(); }, 60000) ||
            collection->numberOfItemsInSection(0) == before) {
            std::fprintf(stderr, "paging stopped at %d videos\n", before);
            return 1;
        }
    }
    std::printf("paged to %d videos in %.0f ms (%d requests)\n", videos, paging.nsecsElapsed() / 1e6,
                list->pages().requestsSent());
    collection->setContentOffset(QPoint(0, 0));
    collection->layoutIfNeeded();
    QCoreApplication::processEvents();

    // Scrolling while the thumbnails arrive, then with every one of them kept.
    const std::string name = "scrolling " + std::to_string(videos) + " videos";
    YouTubeThumbnailLoader& thumbnails = YouTubeThumbnailLoader::shared();
    const double beforeThumbnails = residentMiB();
    const bench::ScrollFrames loading = bench::scrollEndToEnd(collection);
    std::printf("%s: %zu frames, placing and configuring the cells: median %.2f ms\n", name.c_str(), loading.size(),
                bench::median(loading.placing));
    if (loading.size() > 0) {
        const auto worst =
            std::max_element(loading.frames.begin(), loading.frames.end(),
                             [](const bench::Stretch& a, const bench::Stretch& b) { return a.cpuMs < b.cpuMs; }) -
            loading.frames.begin();
        std::printf("busiest frame: %td of %zu, %.2f ms CPU, of which %.2f ms placing the cells\n", worst,
                    loading.size(), loading.frames[std::size_t(worst)].cpuMs, loading.placing[std::size_t(worst)]);
    }
    bench::reportScroll(name + " as thumbnails arrive", loading);
    // One video of the channel has no thumbnails.
    const int withThumbnail = videos - (videos > emulator::VideoProxy::kVideoWithoutThumbnails ? 1 : 0);
    if (!bench::spin([&] { return thumbnails.count() >= withThumbnail; }, 120000)) {
        std::fprintf(stderr, "only %d of %d thumbnails arrived\n", thumbnails.count(), withThumbnail);
    }
    bench::spin([] { return false; }, 300);
    const double listGrowth = residentMiB() - beforeThumbnails;
    std::printf("thumbnails kept: %d (%d fetched), %.1f MiB\n", thumbnails.count(), thumbnails.fetches(),
                thumbnails.totalCost() / kMiB);
    bench::figure(
        "thumbnail cache after the list's thumbnails", thumbnails.totalCost() / kMiB, "MiB", Goal::AtMost, 50, 1,
        std::to_string(thumbnails.count()) + " kept of 120 x 90, " + std::to_string(thumbnails.fetches()) + " fetches");
    bench::figure("resident memory growth over the list's thumbnails", listGrowth, "MiB", Goal::AtMost, 50, 1,
                  "from the paged list to every thumbnail seen");
    collection->setContentOffset(QPoint(0, 0));
    collection->layoutIfNeeded();
    QCoreApplication::processEvents();
    const bench::ScrollFrames kept = bench::scrollEndToEnd(collection);
    bench::reportScroll(name + " with the thumbnails kept", kept);

    // Larger thumbnails than the cache holds: what the app's budget keeps and what the process holds meanwhile.
    {
        YouTubeThumbnailLoader large;
        large.setLoopbackAllowed(true);
        const std::uint32_t seed = emulator::VideoProxy::channelSeed("UClarge");
        // The JPEG codec is loaded on the first one: not the thumbnails' memory.
        bool warmed = false;
        large.load(
            proxyBase.resolved(QUrl(QStringLiteral("/thumbs/%1/high.jpg")
                                        .arg(QString::fromStdString(emulator::VideoProxy::videoId(seed + 1, 0))))),
            &large, [&warmed](const QImage&) { warmed = true; }, [&warmed](const Error&) { warmed = true; });
        bench::spin([&] { return warmed; }, 60000);
        const double before = residentMiB();
        double peak = before;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentMiB()); });
        sampler.start(10);
        // A screenful at a time, as a list asks for them.
        const int count = 1000;
        const int screenful = 20;
        int done = 0;
        int failed = 0;
        QObject receiver;
        for (int first = 0; first < count; first += screenful) {
            for (int i = first; i < first + screenful; ++i) {
                const QString id = QString::fromStdString(emulator::VideoProxy::videoId(seed, i));
                const QUrl url = proxyBase.resolved(QUrl(QStringLiteral("/thumbs/%1/high.jpg").arg(id)));
                large.load(
                    url, &receiver, [&done](const QImage&) { ++done; },
                    [&done, &failed](const Error&) {
                        ++done;
                        ++failed;
                    });
            }
            bench::spin([&] { return done == first + screenful; }, 60000);
        }
        bench::spin([&] { return done == count; }, 300000);
        sampler.stop();
        bench::spin([] { return false; }, 300);
        const double after = residentMiB();
        // What the allocator keeps of the freed pictures, as against what is still held.
        malloc_trim(0);
        const double trimmed = residentMiB();
        std::printf("1000 thumbnails of 480 x 360, 20 at a time: %d loaded, %d failed, %d kept (%.1f MiB)\n",
                    done - failed, failed, large.count(), large.totalCost() / kMiB);
        bench::figure("thumbnail cache after 1000 thumbnails of 480 x 360", large.totalCost() / kMiB, "MiB",
                      Goal::AtMost, 50, 1, "675 KiB each decoded, 659 MiB unbounded");
        bench::figure("resident memory growth, peak while loading them", peak - before, "MiB", Goal::AtMost, 50, 1);
        bench::figure("resident memory growth once they are loaded", after - before, "MiB", Goal::AtMost, 50, 1,
                      bench::fixed(trimmed - before, 1) + " MiB once the allocator gave back its free memory");
    }

    // The tab and its lists made no web view and did not start the web engine.
    bench::figure("web views made by the video tab and its lists", webViews(), "", Goal::AtMost, 0, 0);
    bench::figure("web engine processes before a video is opened", webEngineProcesses(), "", Goal::AtMost, 0, 0);

    // Opening a video: from the touch to the detail screen having appeared with its player made and the player page
    // asked for; the presentation is animated, as in the app.
    std::vector<double> warm;
    for (int run = 0; run <= opens; ++run) {
        collection->setContentOffset(QPoint(0, 0));
        collection->layoutIfNeeded();
        QElapsedTimer timer;
        timer.start();
        list->didSelectItemAt(*collection, ui::IndexPath{0, run % 8});
        YouTubeVideoDetailViewController* detail = nullptr;
        const bool opened = bench::spin(
            [&] {
                detail = presentedDetail(list);
                return detail && detail->playerView() && webViewOf(detail)->page()->requestedUrl().isValid();
            },
            60000);
        const double openMs = timer.nsecsElapsed() / 1e6;
        if (!opened) {
            std::fprintf(stderr, "the detail screen did not open its player (%s, %d player pages asked for)\n",
                         detail ? "presented" : "not presented", detail ? int(detail->playerLoads().size()) : 0);
            return 1;
        }
        bool finished = false;
        bool ok = false;
        QObject::connect(webViewOf(detail), &QWebEngineView::loadFinished, [&](bool success) {
            finished = true;
            ok = success;
        });
        bench::spin([&] { return finished; }, 60000);
        const double loadedMs = timer.nsecsElapsed() / 1e6;
        if (run == 0) {
            bench::figure(
                "video opened, first time (web engine starts)", openMs, "ms", Goal::Below, 1000, 0,
                "player page " + std::string(ok ? "loaded" : "failed") + " after " + bench::fixed(loadedMs, 0) + " ms");
            std::printf("web engine processes once a video is open: %d\n", webEngineProcesses());
        } else {
            warm.push_back(openMs);
            std::printf("video opened again: %.0f ms, player page %s after %.0f ms\n", openMs, ok ? "loaded" : "failed",
                        loadedMs);
        }
        detail->dismiss(false);
        settle();
        bench::spin([] { return webViews() == 0; }, 10000);
    }
    if (!warm.empty()) {
        bench::figure("video opened again", bench::median(warm), "ms", Goal::Below, 1000, 0,
                      "median of " + std::to_string(warm.size()));
    }

    window.setRootViewController(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    server.terminate();
    server.waitForFinished(10000);
    return 0;
}
