// Opening a document from the shelf, offscreen against the emulator over loopback: the time from the double tap's
// hand-over to the viewer (the file opener called, as the shelf does once the second tap is recognised) to the first
// page's bitmap painted in the presented file screen, for a 300-page PDF of about 20 MB that is already stored, and
// for the same document fetched from the emulator (the fetch itself is reported on its own). The end of the first
// page's first render is reported too: the kit shows a page's bitmap only once its load box has faded out (0.5 s).
//
// Options: --runs R (default 7), --pages N (default 300).
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVPDFKit/QVPDFViewController.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/LoginManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/shell/common/DocumentViewerServices.h"
#include "app/shell/start/AppDelegate.h"
#include "app/shell/start/CustWindow.h"
#include "app/viewer/DocumentViewer.h"
#include "app/viewer/FileViewController.h"
#include "app/viewer/PDFViewController.h"
#include "emulator/generate/ContentGenerator.h"
#include "emulator/server/EmulatorServer.h"
#include "platform/core/PropertyList.h"
#include "platform/device/LocalFileWebView.h"
#include "platform/keychain/InMemoryBackend.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/NavigationController.h"
#include "tests/support/BuildPaths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using nlohmann::json;

// Written as text into the content as the catalogue's id and looked up again after the sync as the
// synced File's cmsID, so both uses have to carry this same number.
constexpr qint64 kDocumentID = 7001;

// A catalogue of `pages` pages, each with a photograph-like noisy picture, so that the file is large the way scanned
// or picture-heavy catalogues are. Answers the file's size.
qint64 writeCatalogue(const QString& path, int pages, int side) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch a painter unit is a point, so the A4 page is about 595 points wide: the
    // picture drawn at x 40 with width 515 ends at 555 and leaves a 40-point right margin.
    writer.setResolution(72);
    QPainter painter(&writer);
    // A fixed seed makes every run write the same pixels, and so a file of the same size.
    QRandomGenerator random(42);
    // One picture buffer serves all pages; it is refilled in place before each page is drawn.
    QImage picture(side, side, QImage::Format_RGB32);
    for (int page = 0; page < pages; ++page) {
        // The writer already holds a page when painting starts, so a new page is added only from
        // the second page on; otherwise the file would open with an empty page.
        if (page > 0) {
            writer.newPage();
        }
        for (int y = 0; y < side; ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < side; ++x) {
                // The random red channel is per-pixel noise that compresses poorly, which is what
                // makes the file large; green shifts with the page so no two pages repeat, e.g.
                // page 3 at x 254 gives green (254 + 3) % 256 = 1.
                line[x] = qRgb(int(random.bounded(256)), (x + page) % 256, (y * 2) % 256);
            }
        }
        painter.drawImage(QRectF(40, 120, 515, 515), picture);
        QFont font = painter.font();
        font.setPixelSize(28);
        painter.setFont(font);
        painter.drawText(QRectF(40, 40, 515, 60), Qt::AlignLeft, QStringLiteral("Catalogue page %1").arg(page + 1));
    }
    // The painter must be ended before the size is read, so that the PDF is complete on disk.
    painter.end();
    return QFile(path).size();
}

// Notes the paint of the first page's viewport once it shows its bitmap.
class FirstPageWatch final : public QObject {
public:
    // A QPointer, so it turns null if the screen is deleted while the filter still runs.
    QPointer<FileViewController> screen;
    bool painted = false;
    // Milliseconds since the hand-over; -1 until the first page's first render finishes.
    double rendered = -1;
    QElapsedTimer* timer = nullptr;

private:
    // The image views already connected, so each gets only one connection although the filter runs
    // for every event in the application.
    QList<QObject*> watched_;

protected:
    // Installed on the application, so it sees every event of every object: on each it first hooks
    // any new first-page image view, then checks whether a paint is the first page's viewport
    // showing a bitmap.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The first render of the first page ending, whatever shows it.
        if (screen && screen->pdfViewController() && screen->pdfViewController()->pdfViewController()) {
            for (QVPDFRenderScrollView* view : screen->pdfViewController()->pdfViewController()->renderViews()) {
                if (view->pageNumber() == 1 && !watched_.contains(view->imageView())) {
                    watched_.append(view->imageView());
                    connect(view->imageView(), &QVPDFImageView::renderFinished, this, [this] {
                        // Only the first finished render counts; later renders of the same page
                        // leave the time unchanged.
                        if (rendered < 0) {
                            rendered = double(timer->nsecsElapsed()) / 1e6;
                        }
                    });
                }
            }
        }
        if (event->type() == QEvent::Paint && !painted && screen && screen->pdfViewController()) {
            QVPDFViewController* kit = screen->pdfViewController()->pdfViewController();
            for (QVPDFRenderScrollView* view : kit ? kit->renderViews() : QList<QVPDFRenderScrollView*>()) {
                // A paint counts only on page 1's own viewport and only once its image view holds
                // a bitmap, so paints that still show the load box are ignored.
                if (view->pageNumber() == 1 && watched == view->viewport() && !view->imageView()->image().isNull()) {
                    painted = true;
                }
            }
        }
        // The event is never consumed, so the screen behaves as it would unwatched.
        return QObject::eventFilter(watched, event);
    }
};

// Each time stays -1 when that point was not reached.
struct Opening {
    double fetched = -1;   // hand-over to the document ready (the fetch, when one was needed)
    double rendered = -1;  // hand-over to the first page's first bitmap rendered
    double shown = -1;     // hand-over to the first page painted
};

// Hands the document to the viewer as the shelf does and presents what it makes over `root`; closes it again.
Opening open(File* file, ui::ViewController* root) {
    Opening result;
    FirstPageWatch watch;
    // The filter is installed before the hand-over so that no paint of the new screen can be
    // missed.
    qApp->installEventFilter(&watch);
    QElapsedTimer timer;
    timer.start();
    watch.timer = &timer;
    bool failed = false;
    DocumentViewerServices& viewer = DocumentViewerServices::shared();
    viewer.openFile(
        file, nullptr,
        [&] {
            // For a stored document this is only the hand-over's own cost; for a fetched one it
            // includes the download.
            result.fetched = double(timer.nsecsElapsed()) / 1e6;
            ui::ViewController* screen = viewer.fileViewControllerForFile(file);
            // Without a screen for the file the wait below ends at once through `failed`.
            if (!screen) {
                failed = true;
                return;
            }
            // If the screen is not a FileViewController this is null, no paint is ever recognised
            // and the wait runs to its limit.
            watch.screen = qobject_cast<FileViewController*>(screen);
            auto* stack = new ui::NavigationController(screen);
            stack->setTranslucent(true);
            stack->setModalTransitionStyle(ui::TransitionStyle::CrossDissolve);
            root->present(stack, ui::PresentationStyle::FullScreen, true);
        },
        [&](const std::optional<Error>&) { failed = true; });
    // The paint time is taken only when the first page was painted; a failure or a timeout leaves
    // it at -1, which main treats as a failed run.
    if (bench::spin([&] { return watch.painted || failed; }, 60000) && watch.painted) {
        result.shown = double(timer.nsecsElapsed()) / 1e6;
    }
    // Removed before closing, so the closing screen's paints are not watched.
    qApp->removeEventFilter(&watch);
    result.rendered = watch.rendered;
    if (watch.screen) {
        // The screen is closed, then the wait lasts until nothing is presented over the root any
        // more.
        watch.screen->_hideView();
    }
    bench::spin([root] { return root->presentedViewController() == nullptr; }, 10000);
    // The condition is never met, so this spins for its whole limit and lets the close finish its
    // queued work.
    bench::spin([] { return false; }, 300);
    // Objects queued for deletion are deleted now, so the closed screen and its stack are gone
    // before the next opening starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}

// `values` must hold at least one entry, since its smallest and largest are read directly.
void report(const char* what, const std::vector<double>& values) {
    std::printf("  %-44s %8.1f ms median (min %.1f, max %.1f)\n", what, bench::median(values),
                *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
}

}  // namespace

int main(int argc, char** argv) {
    // Always offscreen here, whatever the environment says.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    device::prepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("4.2.1"));
    ResourceBundle::setDirectory(buildpaths::resources());
    int runs = 7;
    int pages = 300;
    if (!bench::parsePositiveOptions(argc, argv, {{"--runs", &runs}, {"--pages", &pages}})) {
        std::fprintf(stderr, "usage: bench_file_screen [--runs R] [--pages N]\n");
        return 2;
    }

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("content"));
    emulator::GenerateOptions generate;
    generate.documents = 12;
    generate.locales = 1;
    QString error;
    if (!emulator::generateContent(folder, generate, &error)) {
        std::fprintf(stderr, "bench_file_screen: cannot make the content: %s\n", qPrintable(error));
        return 1;
    }
    // The pictures are 290 pixels square, scaled into the 515-point box on each page.
    const qint64 size = writeCatalogue(folder + QStringLiteral("/files/catalogue.pdf"), pages, 290);
    QFile contentFile(folder + QStringLiteral("/content.json"));
    contentFile.open(QIODevice::ReadOnly);
    json state = json::parse(contentFile.readAll().toStdString());
    contentFile.close();
    json catalogue;
    // A generated PDF entry serves as the template, so the added catalogue carries every field a
    // generated document has; the fields below then make it the catalogue.
    for (const json& document : state["documents"]) {
        if (document["file_mime_type"] == "application/pdf") {
            catalogue = document;
            break;
        }
    }
    catalogue["id"] = std::to_string(kDocumentID);
    catalogue["title"] = "Catalogue";
    catalogue["file_location"] = "/uploads/files/7001/catalogue.pdf";
    catalogue["file_size"] = size;
    catalogue["orientation"] = 0;
    // The stored file, relative to the content folder, that the emulator serves for this document.
    catalogue["_file"] = "files/catalogue.pdf";
    catalogue["annotation_ids"] = json::array();
    state["documents"].push_back(catalogue);
    contentFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
    contentFile.write(QByteArray::fromStdString(state.dump()));
    contentFile.close();

    // The server reads content.json only now, after the catalogue has been added to it, so this
    // order must stay.
    emulator::EmulatorServer server(folder.toStdString());
    std::string serverError;
    if (!server.load(&serverError)) {
        std::fprintf(stderr, "bench_file_screen: %s\n", serverError.c_str());
        return 1;
    }
    // start() answers the port the server listens on, which makes the base URL.
    const QString baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(server.start());
    const QString deployment = dir.filePath(QStringLiteral("AppSettings.plist"));
    // The deployment settings point the app at the emulator and use the content's login secret.
    propertylist::writeFile(deployment,
                            QVariantMap{{QStringLiteral("CMSURL"), baseUrl},
                                        {QStringLiteral("LoginSecret"), QString::fromStdString(state["appSecret"])},
                                        {QStringLiteral("LoginMode"), QStringLiteral("personal")}});
    AppSettings::setDeploymentPath(deployment);
    InterfaceManager::sharedInstance().setBaseURL(baseUrl + QStringLiteral("/api2"));

    LaunchOptions launch;
    launch.dataDir = dir.filePath(QStringLiteral("container"));
    launch.deploymentPath = deployment;
    launch.keychain = std::make_shared<keychain::InMemoryBackend>();
    AppDelegate delegate(launch);
    if (auto failure = delegate.applicationDidFinishLaunching()) {
        std::fprintf(stderr, "bench_file_screen: %s\n", qPrintable(failure->logText()));
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("BENCH_LOG")) {
        logging::setSinks({});
    }
    // The viewer service that open() hands documents to.
    DocumentViewerServices::setShared(std::make_shared<DocumentViewer>());

    bool done = false;
    bool ok = false;
    // Each request below is waited for by spinning until its completion or failure sets `done`,
    // which is reset before the next one.
    LoginManager::loginWithUserName(
        QStringLiteral("demo"), QStringLiteral("demo"),
        [&] {
            ok = true;
            done = true;
        },
        [&](const Error&) { done = true; });
    bench::spin([&] { return done; });
    done = false;
    InterfaceManager::sharedInstance().getAllLocalesWithCompletionBlock([&] { done = true; },
                                                                        [&](const Error&) { done = true; });
    bench::spin([&] { return done; });
    // The first stored locale becomes the current one; the files sync below runs after it is set.
    Locale* locale = store::records::findAll<Locale>().empty() ? nullptr : store::records::findAll<Locale>().front();
    if (!ok || !locale) {
        std::fprintf(stderr, "bench_file_screen: cannot log in\n");
        return 1;
    }
    LocaleManager::setCurrentLocale(locale);
    done = false;
    InterfaceManager::sharedInstance().getAllFilesForSync([&] { done = true; }, nullptr,
                                                          [&](const Error&) { done = true; });
    bench::spin([&] { return done; });
    // The catalogue must have come in with the files sync, or there is nothing to open.
    File* file = store::records::findFirstByAttribute<File>(QStringLiteral("cmsID"), QVariant(kDocumentID));
    if (!file) {
        std::fprintf(stderr, "bench_file_screen: the catalogue was not synced\n");
        return 1;
    }
    ui::ViewController* root = delegate.window()->rootViewController();

    std::vector<double> fetches;
    std::vector<double> fetchedShown;
    std::vector<double> storedShown;
    std::vector<double> storedRendered;
    for (int run = 0; run < runs; ++run) {
        // Fetched: the stored copy is forgotten first.
        if (!file->filePath().isEmpty()) {
            QFile::remove(Path::getContainedPath(file->filePath()));
            file->setFilePath(QString());
            file->managedObjectContext()->save();
        }
        const Opening fetched = open(file, root);
        // This opening finds the copy that the fetched opening just stored.
        const Opening stored = open(file, root);
        if (fetched.shown < 0 || stored.shown < 0) {
            std::fprintf(stderr, "bench_file_screen: run %d: the first page was not shown\n", run);
            return 1;
        }
        fetches.push_back(fetched.fetched);
        fetchedShown.push_back(fetched.shown);
        storedShown.push_back(stored.shown);
        storedRendered.push_back(stored.rendered);
    }
    std::printf("bench_file_screen: %d pages, %.1f MB, %d runs (offscreen, loopback, tablet size)\n", pages,
                double(size) / 1e6, runs);
    report("stored: hand-over to first page rendered", storedRendered);
    report("stored: hand-over to first page painted", storedShown);
    report("fetched: hand-over to document stored", fetches);
    report("fetched: hand-over to first page painted", fetchedShown);
    std::vector<double> afterFetch;
    // The time from the document being stored to its first page painted, e.g. fetched at 800 ms
    // and shown at 1100 ms gives 300 ms.
    for (std::size_t i = 0; i < fetches.size(); ++i) {
        afterFetch.push_back(fetchedShown[i] - fetches[i]);
    }
    report("fetched: document stored to first page", afterFetch);
    return 0;
}
