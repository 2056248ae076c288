// Renders still running while the application object goes, as when the app quits during a slow page. Each case
// makes and destroys its own application, so it runs in a child process of its own (one application per process)
// and this binary has no application in main. A child that crashes, aborts or reports a sanitizer error fails the
// case.
#include "QVPDFKit/PageRenderer.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVPDFKit/QVPDFTiledLayer.h"
#include "platform/core/Clock.h"
#include "platform/core/Container.h"
#include "platform/core/Dispatch.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

namespace {

// An engine slower than the app's teardown: a render ends when the application object is gone, or after a second
// if something waits for the render before letting the application go. Its pictures are large and not
// premultiplied, so the GUI library converts them in parts on its own thread pool.
class SlowEngine final : public PageRenderer {
public:
    QImage render(const QVPDFPage&, const QRect&, const QRect& region, int) const override {
        std::unique_lock lock(m_mutex);
        ++m_started;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(1), [this] { return m_appGone; });
        QImage image(region.size().expandedTo(QSize(512, 512)), QImage::Format_ARGB32);
        image.fill(QColor(20, 40, 200, 128));
        return image;
    }

    void appGone() {
        std::lock_guard lock(m_mutex);
        m_appGone = true;
        m_changed.notify_all();
    }
    bool started() const {
        std::lock_guard lock(m_mutex);
        return m_started > 0;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable int m_started = 0;
    bool m_appGone = false;
};

// Exit codes of the child, so that a failing case says which step failed.
enum Step { kClean = 0, kNoContainer = 10, kNoFixture, kNotOpened, kNeverStarted };

// In the child: an application with the fixture document open, `start` begins a slow render in a view that lives
// only as long as the application, then everything goes in the order main() leaves it, and the child exits
// through the usual exit path (so whatever still runs on the pool meets the static teardown too).
[[noreturn]] void runUntilTheAppGoes(
    const std::function<std::unique_ptr<QObject>(std::shared_ptr<SlowEngine>)>& start) {
    QTemporaryDir root;
    if (!root.isValid() || core::Container::setUp(root.path()).has_value()) {
        std::exit(kNoContainer);
    }
    QString error;
    if (!pdffixtures::writeFixture(root.path(), QString::fromLatin1(pdffixtures::kGeometry), &error)) {
        std::exit(kNoFixture);
    }
    auto engine = std::make_shared<SlowEngine>();
    {
        static char name[] = "test_pdfkit_teardown";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        QApplication app(argc, argv);
        QObject::connect(&app, &QObject::destroyed, [engine] { engine->appGone(); });
        bool opened = false;
        QVPDFDocument::getInstance().openDocument(
            QUrl::fromLocalFile(QDir(root.path()).filePath(QString::fromLatin1(pdffixtures::kGeometry))),
            [&opened] { opened = true; }, [](const Error&) {});
        if (!opened) {
            std::_Exit(kNotOpened);
        }
        const std::unique_ptr<QObject> view = start(engine);
        // The GUI thread keeps working meanwhile: paints are what ask for tiles.
        QElapsedTimer waited;
        waited.start();
        while (!engine->started()) {
            if (waited.elapsed() > 30'000) {
                std::_Exit(kNeverStarted);
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // As main() does before it returns; the render in flight keeps its own hold on the document.
        QVPDFDocument::getInstance().closeDocument();
    }
    // Lets a render that outlived the application run into whatever it touches next.
    dispatch::threadPool().waitForDone();
    std::exit(kClean);
}

TEST(PdfKitTeardownTest, TileDrawingWhileTheAppGoesEndsBeforeIt) {
    static dispatch::ManualClock clock;
    EXPECT_EXIT(runUntilTheAppGoes([](std::shared_ptr<SlowEngine> engine) {
                    auto view = std::make_unique<QVPDFRenderScrollView>(1, QRect(0, 0, 384, 512), nullptr, clock);
                    view->tiledLayer()->setPageRenderer(std::move(engine));
                    view->show();
                    view->setZoomScale(2.0);
                    view->viewport()->repaint();
                    return view;
                }),
                ::testing::ExitedWithCode(kClean), "");
}

TEST(PdfKitTeardownTest, PageBitmapRenderingWhileTheAppGoesEndsBeforeIt) {
    static dispatch::ManualClock clock;
    EXPECT_EXIT(runUntilTheAppGoes([](std::shared_ptr<SlowEngine> engine) {
                    auto view = std::make_unique<QVPDFImageView>(QRect(0, 0, 200, 260), nullptr, clock);
                    view->setPageRenderer(std::move(engine));
                    view->changePageNumber(1);
                    view->renderImageFromPDFWithCompletionBlock({});
                    return view;
                }),
                ::testing::ExitedWithCode(kClean), "");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
