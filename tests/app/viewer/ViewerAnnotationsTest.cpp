// The app's slideshow and video kinds over a generated PDF page, against the emulator over loopback HTTP: images
// loaded with the web-content credentials and paged in place, the stacking order of slideshows, the downloaded
// copies used with the emulator stopped, a film playing in place and its offline look without a server, and the
// credentials kept from another host.
#include "QVPDFKit/QVPDFAnnotationManager.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFLayout.h"
#include "QVPDFKit/QVPDFLinkAnnotation.h"
#include "QVPDFKit/QVPDFPagingScrollView.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVPDFKit/QVPDFSlideAnnotation.h"
#include "QVPDFKit/QVPDFViewController.h"
#include "app/backend/FileDownloadOperation.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/Resource.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/files/Path.h"
#include "app/viewer/ViewerAnnotations.h"
#include "emulator/generator/AnnotationUris.h"
#include "emulator/generator/VideoFactory.h"
#include "platform/core/Container.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Operation.h"
#include "platform/core/OperationQueue.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/QVPDFKit/viewer/ViewerTestSupport.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>
#include <QWheelEvent>

#include <QtTest/qtestspontaneevent.h>
#include <httplib.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <mutex>
#include <thread>

namespace backendtest {
namespace {

using nlohmann::json;

// The web-content user and password go both into the emulator's content state (as "htaccess") and
// into the app's deployment (as HtaccessUser and HtaccessPassword) in SetUp, so the server's
// demand and the app's answer match.
const char* const kWebUser = "webuser";
const char* const kWebPassword = "web-secret-9";
// Slide n is drawn in kSlideColours[n - 1]. The tests compare the centre pixel of each shown
// picture with these colours to tell which slide a view holds.
const QColor kSlideColours[] = {QColor(220, 30, 30), QColor(30, 170, 60), QColor(40, 70, 220)};

// Every lookup of page 1's annotations goes through the document singleton's manager, so the tests
// see what the viewer itself attached.
QVPDFAnnotationManager& manager() {
    return QVPDFDocument::getInstance().annotationManager();
}

// A slide of one colour with its number in a corner, so that a screenshot tells the slides apart.
QByteArray pngOf(const QColor& colour, int number) {
    // The number sits in a small box at the top left, so the centre pixel that shownColours
    // samples stays the plain fill colour.
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(22);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(10, 6, 60, 30), Qt::AlignLeft | Qt::AlignTop, QString::number(number));
    painter.end();
    // The PNG is encoded into memory; SetUp writes these bytes as the file the emulator serves for
    // each slide.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A small server of the test's own on another port: it asks for basic authentication and remembers every
// Authorization header it was sent.
class ForeignHost {
public:
    // The handler counts each request and keeps each Authorization header under the mutex, because
    // it runs on the server thread while the test reads from the main thread. It answers every
    // request with 401 and a Basic challenge, so a client holding credentials would be invited to
    // send them on a retry.
    ForeignHost() {
        m_server.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(m_mutex);
                ++m_requests;
                if (request.has_header("Authorization")) {
                    m_authorizations.push_back(request.get_header_value("Authorization"));
                }
            }
            response.status = 401;
            response.set_header("WWW-Authenticate", R"(Basic realm="elsewhere")");
        });
        // The port is chosen on the loopback interface before the thread starts serving. The test
        // checks port() > 0 before it uses the host.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks until stop() is called, which is why it gets a thread of its
        // own.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~ForeignHost() {
        // Stop comes before join; joining first would wait forever on the blocking listen.
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    // Both readers take the handler's mutex and return copies, so the test can poll them while
    // requests still arrive.
    int requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::vector<std::string> authorizations() {
        std::lock_guard lock(m_mutex);
        return m_authorizations;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    // Guards m_requests and m_authorizations, which the server thread writes and the test thread
    // reads.
    std::mutex m_mutex;
    int m_port = 0;
    int m_requests = 0;
    std::vector<std::string> m_authorizations;
};

// The fixture adds a content folder, a deployment and a login to BackendTestWorld's emulator. It
// also provides helpers that build the tour PDF, open it in a page view, find its annotations and
// download document 101 the way the sync does.
class ViewerAnnotationsTest : public BackendTestWorld {
protected:
    void SetUp() override {
        BackendTestWorld::SetUp();
        // A fatal failure in the base setup leaves no working emulator, so the rest is skipped
        // rather than building on it.
        if (HasFatalFailure()) {
            return;
        }
        ui::testkit::useStableRendering();
        QVPDFAnnotationURLMapper::setMapPath({});
        const QString folder = m_dir.filePath(QStringLiteral("content"));
        const QString base = m_baseUrl + QStringLiteral("/");
        // The emulator's state is built on content(). It adds the credentials, the media base URL,
        // three slide assets, two film assets, one thumbnail and one video-service entry before
        // content.json is written.
        json state = content();
        state["htaccess"] = {{"user", kWebUser}, {"password", kWebPassword}};
        state["mediaBaseUrl"] = base.toStdString();
        json assets = json::array();
        // The assets are numbered in order: slides s1..s3 get 601..603, and the two films get 604
        // and 605. downloadDocument later records resources 601..603 with the slide addresses,
        // matching these ids.
        int assetID = 601;
        for (int index = 0; index < 3; ++index) {
            const QString name = QStringLiteral("media/slides/s%1.png").arg(index + 1);
            ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/") + name,
                                               pngOf(kSlideColours[index], index + 1).toStdString()));
            assets.push_back({{"id", std::to_string(assetID++)},
                              {"url", (base + name).toStdString()},
                              {"type", 1},
                              {"_file", name.toStdString()}});
        }
        // The same demo clip is written under several names. An empty clip would leave every film
        // test playing nothing, hence the assertion.
        const QByteArray clip = emulator::demoClipAvi(160, 120, 24, 7);
        ASSERT_FALSE(clip.isEmpty());
        // your-story.avi is the film whose name holds the service's letters, for
        // AFilmNamedLikeTheVideoServiceIsPlayedAsAFilm.
        for (const char* name : {"media/clip.avi", "media/your-story.avi"}) {
            ASSERT_TRUE(
                testsupport::writeFile(folder + QStringLiteral("/") + QString::fromLatin1(name), clip.toStdString()));
            assets.push_back({{"id", std::to_string(assetID++)},
                              {"url", (base + QString::fromLatin1(name)).toStdString()},
                              {"type", 2},
                              {"_file", name}});
        }
        state["assets"] = assets;
        // Thumbnail 501 is the cover that downloadDocument attaches to file 101; its bytes are
        // those of the first slide.
        state["thumbnails"] = {{{"id", "501"},
                                {"file_location", "/uploads/thumbs/200/501.png"},
                                {"file_modified", "2024-01-02 10:00:00"},
                                {"file_size", 300},
                                {"_file", "media/slides/s1.png"}}};
        ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/media/streams/demo.avi"), clip.toStdString()));
        // The service entry demoClip42 has one stream. AVideoServiceLinkPlaysItsResolvedStream
        // expects the player's source path to end with this stream's /media/streams/demo.avi.
        state["videos"] = {{{"id", "demoClip42"},
                            {"title", "Demo"},
                            {"streams",
                             {{{"quality", "18"},
                               {"url", (base + "media/streams/demo.avi").toStdString()},
                               {"_file", "media/streams/demo.avi"}}}}}};
        ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/content.json"), state.dump(2)));
        // The reset is posted only after content.json is on disk.
        control("POST", "/_control/reset");
        // The deployment carries the same user and password that the emulator demands, so the
        // content server's images load.
        writeDeployment(QStringLiteral("personal"),
                        {{QStringLiteral("HtaccessUser"), QString::fromLatin1(kWebUser)},
                         {QStringLiteral("HtaccessPassword"), QString::fromLatin1(kWebPassword)}});
        // The kinds are registered before any test opens a document, because the page's img and
        // video links turn into the app's annotations when the page is parsed.
        registerViewerAnnotationKinds();
        ASSERT_EQ(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)), std::nullopt);
    }

    void TearDown() override {
        // The view goes first, then the document it renders, then both connection pools. The
        // manager's credentials are cleared last, so the next test starts without them.
        m_view.reset();
        QVPDFDocument::getInstance().closeDocument();
        QVPDFSlideshowImageView::closeConnections();
        VideoStreamResolver::closeConnections();
        manager().setHtaccessCredentials({}, {});
        BackendTestWorld::TearDown();
    }

    // Closes the document (its players go with it) and the images' connections, then stops the emulator.
    void stopServer() {
        m_view.reset();
        QVPDFDocument::getInstance().closeDocument();
        QVPDFSlideshowImageView::closeConnections();
        VideoStreamResolver::closeConnections();
        stopEmulator();
    }

    // Index 0 gives "<base>/media/slides/s1.png", the same address that SetUp served and
    // downloadDocument recorded.
    QString slideAddress(int index) const { return m_baseUrl + QStringLiteral("/media/slides/s%1.png").arg(index + 1); }

    // One page with two overlapping slideshows (the later one in the file stacked lower), a film, and
    // `extraLinks`.
    QString writeDocument(const std::vector<std::pair<QString, QRectF>>& extraLinks = {}, int pages = 1) {
        const QString base = m_baseUrl + QStringLiteral("/");
        std::vector<emulator::SlideImage> images;
        for (int index = 0; index < 3; ++index) {
            images.push_back({QStringLiteral("media/slides/s%1.png").arg(index + 1), {}});
        }
        emulator::SlideshowOptions upper;
        // slideshowWithOrder(2) and slideshowWithOrder(1) find these two by their zIndex. The
        // reversed lower strip is expected to open on its last page, which shows the first image.
        upper.zIndex = 2;
        emulator::SlideshowOptions lower;
        lower.zIndex = 1;
        lower.reversed = true;
        // The two slideshow rects overlap from x 256 to 356 and from y 432 to 597, so their
        // stacking order decides which one is seen there.
        std::vector<std::pair<QString, QRectF>> links = {
            {emulator::slideshowUri(base, images, upper), QRectF(56, 432, 300, 225)},
            {emulator::slideshowUri(base, images, lower), QRectF(256, 372, 300, 225)},
            {emulator::videoUri(base, QStringLiteral("media/clip.avi")), QRectF(56, 96, 320, 240)}};
        links.insert(links.end(), extraLinks.begin(), extraLinks.end());
        for (const auto& [uri, rect] : links) {
            // This is EXPECT and not ASSERT: an empty URI is reported, but the document is still
            // written.
            EXPECT_FALSE(uri.isEmpty());
        }
        const QString plain = m_dir.filePath(QStringLiteral("plain.pdf"));
        {
            QPdfWriter writer(plain);
            writer.setPageSize(QPageSize(QPageSize::Letter));
            writer.setResolution(72);
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            QPainter painter(&writer);
            QFont font = painter.font();
            font.setPixelSize(28);
            painter.setFont(font);
            painter.drawText(QRectF(56, 40, 500, 40), QStringLiteral("Product tour"));
            font.setPixelSize(14);
            painter.setFont(font);
            painter.drawText(QRectF(56, 80, 500, 40), QStringLiteral("Swipe the pictures, tap the film to play it."));
            // Page 1 is drawn before the loop, so pages = 1 adds nothing.
            for (int page = 2; page <= pages; ++page) {
                writer.newPage();
                painter.drawText(QRectF(56, 80, 500, 40), QStringLiteral("Page %1").arg(page));
            }
        }
        QPDF pdf;
        pdf.processFile(plain.toStdString().c_str());
        QPDFObjectHandle page = pdf.getAllPages().at(0);
        QPDFObjectHandle annots = QPDFObjectHandle::newArray();
        for (const auto& [uri, rect] : links) {
            // A zero border keeps the links from drawing a frame over the pictures.
            QPDFObjectHandle link = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Border [0 0 0] >>");
            QPDFObjectHandle action = QPDFObjectHandle::parse("<< /S /URI >>");
            action.replaceKey("/URI", QPDFObjectHandle::newString(uri.toStdString()));
            link.replaceKey("/A", action);
            // The QRectF is written as left, top, right, bottom, with two decimals. For example,
            // QRectF(56, 432, 300, 225) becomes [56 432 356 657].
            link.replaceKey(
                "/Rect", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                             QPDFObjectHandle::newReal(rect.left(), 2), QPDFObjectHandle::newReal(rect.top(), 2),
                             QPDFObjectHandle::newReal(rect.right(), 2), QPDFObjectHandle::newReal(rect.bottom(), 2)}));
            annots.appendItem(pdf.makeIndirectObject(link));
        }
        // This replaces whatever /Annots QPdfWriter wrote for the page.
        page.replaceKey("/Annots", annots);
        const QString path = m_dir.filePath(QStringLiteral("tour.pdf"));
        QPDFWriter out(pdf, path.toStdString().c_str());
        out.write();
        return path;
    }

    // Opens the document in a page view of `size` and waits until the page's annotations are attached.
    void show(const QString& path, const QSize& size = QSize(612, 792)) {
        m_view.reset();
        QVPDFDocument::getInstance().closeDocument();
        bool opened = false;
        QVPDFDocument::getInstance().openDocument(
            QUrl::fromLocalFile(path), [&opened] { opened = true; }, [](const Error&) {});
        ASSERT_TRUE(opened);
        // The view is built for page 1 with the fixture's manual clock, so its timers move only
        // when the test settles that clock.
        m_view = std::make_unique<QVPDFRenderScrollView>(1, QRect(QPoint(0, 0), size), nullptr, m_clock);
        m_view->show();
        bool done = false;
        m_view->commitStateForRenderingWithCompletionBlock([&done] { done = true; });
        ASSERT_TRUE(testsupport::spinUntil([this] { return m_view->imageView()->pendingRenderCount() == 0; }));
        ui::testkit::settle(m_clock);
        ASSERT_TRUE(testsupport::spinUntil([&done] { return done; }));
        ASSERT_TRUE(testsupport::spinUntil([] { return manager().isPageParsed(1); }));
        testsupport::drainMainQueue();
        manager().annotationsDidAppearForPage(1, false);
    }

    // Page 1's annotations are filtered by dynamic type, in the order the manager returns them.
    template <typename Kind>
    QList<Kind*> annotations() {
        QList<Kind*> found;
        for (QVPDFAnnotation* annotation : manager().getPDFAnnotationForPage(1)) {
            if (auto* kind = dynamic_cast<Kind*>(annotation)) {
                found.append(kind);
            }
        }
        return found;
    }

    // Returns the first slideshow on page 1 whose zIndex equals `order`, or nullptr when there is
    // none.
    QVPDFCDSlideAnnotation* slideshowWithOrder(int order) {
        for (QVPDFCDSlideAnnotation* slideshow : annotations<QVPDFCDSlideAnnotation>()) {
            if (slideshow->zIndex() == order) {
                return slideshow;
            }
        }
        return nullptr;
    }

    // The colour in the middle of each image view's picture, by index; invalid while it has none.
    static std::map<int, QColor> shownColours(QVPDFSlideshow* slideshow) {
        std::map<int, QColor> colours;
        for (QVPDFSlideshowImageView* view : slideshow->imageViewsArray()) {
            const QImage image = view->image().toImage();
            colours[view->tag()] = image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
        }
        return colours;
    }

    // An empty strip counts as not loaded, so a spinUntil on it keeps waiting until the views
    // exist and each one has a picture.
    static bool allLoaded(QVPDFSlideshow* slideshow) {
        for (QVPDFSlideshowImageView* view : slideshow->imageViewsArray()) {
            if (view->image().isNull()) {
                return false;
            }
        }
        return !slideshow->imageViewsArray().isEmpty();
    }

    // The item's scene centre is mapped to viewport coordinates for the click. The main queue is
    // drained so that queued reactions have run before the caller checks.
    void tap(QGraphicsItem* item) {
        const QPoint point = m_view->mapFromScene(item->sceneBoundingRect().center());
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        testsupport::drainMainQueue();
    }

    // Downloads document 101 with its resources as the sync does.
    void downloadDocument() {
        store::Context& context = store::Store::defaultStore()->mainContext();
        File* file = context.insert<File>();
        file->setCmsID(101);
        file->setTitle(QStringLiteral("Price list"));
        file->setFileURL(QStringLiteral("/files/101/pricelist.pdf"));
        auto* cover = context.insert<Thumbnail>();
        cover->setCmsID(501);
        cover->setFileURL(QStringLiteral("/uploads/thumbs/200/501.png"));
        file->setThumbnail(cover);
        qint64 id = 601;
        for (int index = 0; index < 3; ++index) {
            auto* resource = context.insert<Resource>();
            resource->setCmsID(id++);
            resource->setUrl(slideAddress(index));
            file->addResourcesObject(resource);
        }
        ASSERT_EQ(context.save(), std::nullopt);
        bool ended = false;
        bool succeeded = false;
        dispatch::OperationQueue queue(2);
        queue.addOperation(std::make_shared<FileDownloadOperation>(
            101, [&] { ended = succeeded = true; }, nullptr,
            [&](const Error& error) {
                // The failure callback turns the error into a test failure with its log text and
                // still ends the wait.
                ADD_FAILURE() << error.logText().toStdString();
                ended = true;
            },
            &dispatch::mainQueue()));
        // The wait ends on either outcome, so a failed download shows up as the failure above
        // instead of a timeout.
        ASSERT_TRUE(testsupport::spinUntil([&] { return ended; }));
        ASSERT_TRUE(succeeded);
        testsupport::drainMainQueue();
    }

    // The manual clock is handed to every view and controller built here, and to settle and swipe.
    dispatch::ManualClock m_clock;
    // Owned by the fixture and released before the document closes in show, stopServer and
    // TearDown.
    std::unique_ptr<QVPDFRenderScrollView> m_view;
};

TEST_F(ViewerAnnotationsTest, SlideshowsPageTheirImagesInPlaceAndKeepTheirStackingOrder) {
    show(writeDocument());
    QVPDFCDSlideAnnotation* upper = slideshowWithOrder(2);
    QVPDFCDSlideAnnotation* lower = slideshowWithOrder(1);
    ASSERT_TRUE(upper && lower);
    // The options travel as a query on the last entry, so the third address carries "?zIndex=2",
    // the same as in the parsing cases below.
    EXPECT_EQ(upper->dataSource(),
              QStringList({slideAddress(0), slideAddress(1), slideAddress(2) + QStringLiteral("?zIndex=2")}));
    EXPECT_GT(upper->viewForAnnotation()->zValue(), lower->viewForAnnotation()->zValue());

    // The images need the web-content credentials, which the content server asked for.
    QVPDFSlideshow* strip = upper->slideshow();
    ASSERT_TRUE(testsupport::spinUntil([strip] { return allLoaded(strip); }));
    EXPECT_EQ(shownColours(strip),
              (std::map<int, QColor>{{0, kSlideColours[0]}, {1, kSlideColours[1]}, {2, kSlideColours[2]}}));
    EXPECT_EQ(strip->contentOffset(), 0);

    // A swipe to the left on the strip pages the pictures and leaves the document's page where it is.
    const QPointF centre = m_view->mapFromScene(strip->sceneBoundingRect().center());
    QTest::mousePress(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    for (int step = 1; step <= 6; ++step) {
        // Each move carries the held left button in its buttons, so the strip sees it as a drag.
        QMouseEvent move(QEvent::MouseMove, centre - QPointF(step * 25, 0),
                         m_view->viewport()->mapToGlobal(centre - QPointF(step * 25, 0)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(m_view->viewport(), &move);
    }
    QTest::mouseRelease(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, (centre - QPointF(150, 0)).toPoint());
    testsupport::drainMainQueue();
    EXPECT_EQ(strip->currentPage(), 1);
    EXPECT_EQ(strip->contentOffset(), strip->size().width());

    // The reversed one starts at its right end with the first image.
    QVPDFSlideshow* reversed = lower->slideshow();
    ASSERT_TRUE(testsupport::spinUntil([reversed] { return allLoaded(reversed); }));
    EXPECT_EQ(reversed->currentPage(), 2);
    EXPECT_EQ(shownColours(reversed).at(2), kSlideColours[0]);

    // A turn keeps the image in view.
    m_view->resizePage(QSize(792, 612));
    upper->placeView(m_view.get());
    upper->didRotateFromInterfaceOrientation(0, m_view.get());
    EXPECT_EQ(strip->currentPage(), 1);
    EXPECT_DOUBLE_EQ(strip->contentOffset(), strip->size().width());
}

// In the paging viewer a swipe over a slideshow pages its pictures, not the document; elsewhere it turns the page.
TEST_F(ViewerAnnotationsTest, ASwipeOnASlideshowInTheViewerPagesThePicturesNotTheDocument) {
    // Two pages, so a swipe that wrongly turned the document would show up as page 2.
    const QString path = writeDocument({}, 2);
    auto controller = std::make_unique<QVPDFViewController>(nullptr, m_clock);
    controller->setLayout(QVPDFSinglePageLayout::layout());
    controller->view()->resize(QSize(1024, 768));
    controller->view()->show();
    ASSERT_TRUE(controller->openDocumentWithURL(QUrl::fromLocalFile(path)));
    controller->beginAppearanceTransition(true, false);
    controller->endAppearanceTransition();
    ASSERT_TRUE(viewertest::waitForRenders(controller->view(), m_clock));
    ASSERT_TRUE(testsupport::spinUntil([] { return manager().isPageParsed(1); }));
    testsupport::drainMainQueue();
    QVPDFCDSlideAnnotation* upper = slideshowWithOrder(2);
    ASSERT_NE(upper, nullptr);
    QVPDFRenderScrollView* shown = controller->getVisibleRenderViews().value(0);
    ASSERT_NE(shown, nullptr);
    QWidget* strip = controller->scrollView();
    const QRectF area = upper->slideshow()->sceneBoundingRect();
    // The strip's scene centre goes through the shown page view, to global coordinates, and into
    // the paging scroll view, because the swipe is delivered to the paging view and not to the
    // page.
    const QPoint start = strip->mapFromGlobal(shown->viewport()->mapToGlobal(shown->mapFromScene(area.center())));
    // A swipe over half the strip's width from its centre pages the pictures once.
    viewertest::swipe(strip, start, start - QPoint(int(area.width() / 2), 0), 10, m_clock);
    ui::testkit::settle(m_clock);
    testsupport::drainMainQueue();
    EXPECT_EQ(upper->slideshow()->currentPage(), 1);
    EXPECT_EQ(controller->currentPage(), 1);

    // Below the pictures the page turns as usual.
    const QPoint below = strip->mapFromGlobal(shown->viewport()->mapToGlobal(
        shown->mapFromScene(QPointF(area.center().x(), shown->sceneRect().bottom() - 20))));
    viewertest::swipe(strip, below, below - QPoint(300, 0), 10, m_clock);
    ui::testkit::settle(m_clock);
    testsupport::drainMainQueue();
    EXPECT_EQ(controller->currentPage(), 2);
    controller.reset();
}

// The desktop's swipe: a wheel turned sideways (or a touchpad swiped sideways) over a slideshow pages its pictures and
// leaves the document's page; up and down over it, the wheel turns the document's pages as anywhere else.
TEST_F(ViewerAnnotationsTest, ASidewaysWheelOnASlideshowPagesThePicturesNotTheDocument) {
    // Two pages, so the last step's downward turn has a page to go to.
    const QString path = writeDocument({}, 2);
    auto controller = std::make_unique<QVPDFViewController>(nullptr, m_clock);
    controller->setLayout(QVPDFSinglePageLayout::layout());
    controller->view()->resize(QSize(1024, 768));
    controller->view()->show();
    ASSERT_TRUE(controller->openDocumentWithURL(QUrl::fromLocalFile(path)));
    controller->beginAppearanceTransition(true, false);
    controller->endAppearanceTransition();
    ASSERT_TRUE(viewertest::waitForRenders(controller->view(), m_clock));
    ASSERT_TRUE(testsupport::spinUntil([] { return manager().isPageParsed(1); }));
    testsupport::drainMainQueue();
    QVPDFCDSlideAnnotation* upper = slideshowWithOrder(2);
    ASSERT_NE(upper, nullptr);
    QVPDFRenderScrollView* shown = controller->getVisibleRenderViews().value(0);
    ASSERT_NE(shown, nullptr);
    QWidget* port = shown->viewport();
    const QPointF at = shown->mapFromScene(upper->slideshow()->sceneBoundingRect().center());
    // Each turn is a wheel event at the upper strip's centre with no pixel delta, only an angle
    // delta. Clock and queue are settled after each one before the step's expectations are
    // checked.
    const auto turn = [&](QPoint angle) {
        QWheelEvent event(at, port->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        // As from the window system: a turn the page leaves travels on to the pages around it.
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::instance()->notify(port, &event);
        ui::testkit::settle(m_clock);
        testsupport::drainMainQueue();
    };
    struct Step {
        const char* name;
        QPoint angle;
        int picture;
        int page;
    };
    // The steps are cumulative and their order matters. A horizontal angle of -120 moves one
    // picture to the right. Three -40 deltas add up to one notch, so only the third of them moves
    // from picture 1 to 2. A -120 at picture 2, the last index, stays put. +120 goes back to 1. A
    // vertical -120 leaves the picture at 1 and turns the document to page 2.
    const std::vector<Step> steps = {
        {"a notch to the right", {-120, 0}, 1, 1},
        {"a touchpad's small deltas adding up to a notch", {-40, 0}, 1, 1},
        {"", {-40, 0}, 1, 1},
        {"", {-40, 0}, 2, 1},
        {"past the last picture", {-120, 0}, 2, 1},
        {"back to the left", {120, 0}, 1, 1},
        {"down over the pictures turns the document's page", {0, -120}, 1, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        turn(step.angle);
        EXPECT_EQ(upper->slideshow()->currentPage(), step.picture);
        EXPECT_EQ(controller->currentPage(), step.page);
    }
    controller.reset();
}

// The keyboard's way to a slideshow: Tab from the pages reaches it, Left and Right page its pictures and not the
// document, and Enter or Space does what a tap on the picture in view does (its tap action); a click gives it the keys
// as well. Away from it, the arrows page the document again.
TEST_F(ViewerAnnotationsTest, TheKeyboardReachesASlideshowPagesItAndOpensAPicture) {
    const QString base = m_baseUrl + QStringLiteral("/");
    // The first and third pictures have tap-action addresses and the second has none, so Enter or
    // Space on it must open nothing.
    const std::vector<emulator::SlideImage> images = {
        {QStringLiteral("media/slides/s1.png"), QStringLiteral("https://www.example.test/first.html")},
        {QStringLiteral("media/slides/s2.png"), {}},
        {QStringLiteral("media/slides/s3.png"), QStringLiteral("https://www.example.test/third.html")}};
    emulator::SlideshowOptions options;
    options.zIndex = 7;
    // A third slideshow with its own order 7 is added beside the fixture's two, so Tab has other
    // slideshows to pass first.
    const QString path = writeDocument({{emulator::slideshowUri(base, images, options), QRectF(390, 96, 200, 150)}}, 2);
    QStringList opened;
    QObject observer;
    // Each external-link notification's object is recorded as a string, so the test sees which
    // addresses a key press opened and in what order.
    core::NotificationCenter::defaultCenter().addObserver(
        &observer, QString::fromLatin1(QVPDFExtLinkAnnotation::kExternLinkEvent),
        [&opened](const core::Notification& notification) { opened.append(notification.object.toString()); });

    auto controller = std::make_unique<QVPDFViewController>(nullptr, m_clock);
    controller->setLayout(QVPDFSinglePageLayout::layout());
    controller->view()->resize(QSize(1024, 768));
    controller->view()->show();
    // Activating the window lets ui::testkit::pressKey's keys reach the focus widget.
    QApplication::setActiveWindow(controller->view());
    ASSERT_TRUE(controller->openDocumentWithURL(QUrl::fromLocalFile(path)));
    controller->beginAppearanceTransition(true, false);
    controller->endAppearanceTransition();
    ASSERT_TRUE(viewertest::waitForRenders(controller->view(), m_clock));
    ASSERT_TRUE(testsupport::spinUntil([] { return manager().isPageParsed(1); }));
    testsupport::drainMainQueue();
    QVPDFCDSlideAnnotation* annotation = slideshowWithOrder(7);
    ASSERT_NE(annotation, nullptr);
    QVPDFSlideshow* strip = annotation->slideshow();
    ASSERT_FALSE(strip->imageViewsArray().isEmpty());
    const auto press = [&](Qt::Key key) {
        ASSERT_TRUE(ui::testkit::pressKey(key));
        ui::testkit::settle(m_clock);
        testsupport::drainMainQueue();
    };
    ASSERT_NE(QApplication::focusWidget(), nullptr) << "the pages take the keys when the document opens";

    // Tab goes through the page's slideshows in their turn until it reaches this one.
    for (int presses = 0; presses < 12 && !strip->hasFocus(); ++presses) {
        press(Qt::Key_Tab);
    }
    ASSERT_TRUE(strip->hasFocus()) << "Tab never reaches the slideshow";
    EXPECT_EQ(strip->currentPage(), 0);
    struct Step {
        const char* name;
        Qt::Key key;
        int picture;
        QStringList opened;
    };
    const QString first = QStringLiteral("https://www.example.test/first.html");
    const QString third = QStringLiteral("https://www.example.test/third.html");
    // The steps are cumulative: each row's picture and opened list hold after that key and all the
    // keys before it. The document's page must stay 1 throughout.
    const std::vector<Step> steps = {
        {"Enter opens the first picture's address", Qt::Key_Return, 0, {first}},
        {"Right brings the second picture", Qt::Key_Right, 1, {first}},
        {"a picture without an address opens nothing", Qt::Key_Space, 1, {first}},
        {"Right again", Qt::Key_Right, 2, {first}},
        {"past the last picture the strip stays", Qt::Key_Right, 2, {first}},
        {"Space opens the third picture's address", Qt::Key_Space, 2, {first, third}},
        {"Left goes back", Qt::Key_Left, 1, {first, third}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        press(step.key);
        EXPECT_EQ(strip->currentPage(), step.picture);
        EXPECT_EQ(opened, step.opened);
        EXPECT_EQ(controller->currentPage(), 1) << "the document stays on its page";
    }
    QVPDFRenderScrollView* shown = controller->getVisibleRenderViews().value(0);
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(ui::testkit::grabPng(controller->view(), QStringLiteral("viewer_slideshow_keyboard_focus")).isEmpty());

    // A click elsewhere hands the keys back to the pages; a click on the strip gives them to it again.
    controller->scrollView()->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(strip->hasFocus());
    const QPoint onStrip = shown->mapFromScene(strip->sceneBoundingRect().center());
    QTest::mouseClick(shown->viewport(), Qt::LeftButton, Qt::NoModifier, onStrip);
    ui::testkit::settle(m_clock);
    testsupport::drainMainQueue();
    EXPECT_TRUE(strip->hasFocus());
    press(Qt::Key_Left);
    EXPECT_EQ(strip->currentPage(), 0);
    EXPECT_EQ(controller->currentPage(), 1);
    controller->scrollView()->setFocus(Qt::OtherFocusReason);
    // With the scroll view focused again, Right turns the two-page document to page 2.
    press(Qt::Key_Right);
    EXPECT_EQ(controller->currentPage(), 2) << "the arrows page the document again";
    controller.reset();
}

TEST_F(ViewerAnnotationsTest, DownloadedImagesShowWithTheEmulatorStopped) {
    const QString path = writeDocument();
    downloadDocument();
    // The slide's offline path must lie under the documents folder of file 101, where
    // downloadDocument stored its resources.
    const QString stored = QVPDFCDSlideshowOffPath().getOfflinePath(slideAddress(1));
    EXPECT_TRUE(stored.startsWith(core::Container::documentsPath() + QStringLiteral("/101/"))) << stored.toStdString();
    // The same picture recorded under another image extension is found as well.
    EXPECT_EQ(QVPDFCDSlideshowOffPath().getOfflinePath(m_baseUrl + QStringLiteral("/media/slides/s2.jpg")), stored);
    // The film lookup does not return the stored slide for an image address.
    EXPECT_TRUE(QVPDFCDVideoOffPath().getOfflinePath(slideAddress(1)).isEmpty());

    // The pictures must now come from the downloaded copies. Slides 0 and 1 are checked by colour.
    stopServer();
    show(path);
    QVPDFSlideshow* strip = slideshowWithOrder(2)->slideshow();
    ASSERT_TRUE(testsupport::spinUntil([strip] { return allLoaded(strip); }));
    EXPECT_EQ(shownColours(strip).at(0), kSlideColours[0]);
    EXPECT_EQ(shownColours(strip).at(1), kSlideColours[1]);
}

// A slideshow picture is read into memory to be decoded: one over its cap is stopped as soon as it passes it, and the
// view shows nothing instead of growing with the answer.
TEST_F(ViewerAnnotationsTest, ASlideshowPictureOverItsCapIsStoppedAndNotShown) {
    struct Case {
        const char* name;
        // A null fault means the request is served the real picture.
        json fault;  // null: the picture itself
        bool shown;
    };
    // Each fault applies to one request (`times` 1) for s1.png alone. "without end" is given 0
    // bytes, and "announced over the cap" 4 GiB (4294967296 bytes). The case without a fault
    // checks that the same address then loads normally.
    const std::vector<Case> cases = {
        {"without end", {{"kind", "huge"}, {"bytes", 0}}, false},
        {"announced over the cap", {{"kind", "huge"}, {"bytes", 4LL * 1024 * 1024 * 1024}}, false},
        {"the picture itself", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.fault.is_null()) {
            json fault = c.fault;
            fault["path"] = "^/media/slides/s1\\.png$";
            fault["times"] = 1;
            addFault(fault);
        }
        // Each case gets a fresh view. `finished` records the value of its loadingFinished signal,
        // and the view must end with no image and not loading when stopped.
        QVPDFSlideshowImageView view(QRectF(0, 0, 300, 225));
        std::optional<bool> finished;
        QObject::connect(&view, &QVPDFSlideshowImageView::loadingFinished, &view,
                         [&finished](bool shown) { finished = shown; });
        view.loadImageFromURL(slideAddress(0));
        ASSERT_TRUE(testsupport::spinUntil([&finished] { return finished.has_value(); }));
        EXPECT_EQ(*finished, c.shown);
        EXPECT_EQ(view.image().isNull(), !c.shown);
        EXPECT_FALSE(view.isLoading());
    }
}

TEST_F(ViewerAnnotationsTest, AFilmPlaysInPlaceAndShowsTheOfflineLookWithoutTheServer) {
    const QString path = writeDocument();
    show(path);
    QList<QVPDFCDVideoAnnotation*> videos = annotations<QVPDFCDVideoAnnotation>();
    // Only the fixture's film link is on the page, so exactly one video annotation is expected.
    ASSERT_EQ(videos.size(), 1);
    QVPDFCDVideoAnnotation* video = videos.first();
    ASSERT_TRUE(video->btn());
    EXPECT_FALSE(video->btn()->offline());
    tap(video->btn());
    ASSERT_TRUE(video->movieVC());
    // On a timeout, the player's error log text, if there is one, is printed with the failure.
    EXPECT_TRUE(testsupport::spinUntil([video] { return video->movieVC()->isPlaying(); }, std::chrono::seconds(20)))
        << (video->movieVC()->error() ? video->movieVC()->error()->logText().toStdString() : std::string());
    EXPECT_FALSE(video->btn()->isVisible());
    // A turn pauses the film and it goes on afterwards, through the page's leaving and coming back.
    video->willRotateToInterfaceOrientation(1, 0, m_view.get());
    EXPECT_FALSE(video->movieVC()->isPlaying());
    EXPECT_TRUE(video->wasPlaying());
    video->annotationDidDisappear(false);
    video->annotationDidAppear(false);
    EXPECT_TRUE(testsupport::spinUntil([video] { return video->movieVC()->isPlaying(); }));
    // Leaving the page pauses; coming back resumes.
    video->annotationDidDisappear(false);
    EXPECT_FALSE(video->movieVC()->isPlaying());
    EXPECT_TRUE(video->wasPlaying());
    video->annotationDidAppear(false);
    EXPECT_TRUE(testsupport::spinUntil([video] { return video->movieVC()->isPlaying(); }));

    // With the server stopped and the document reopened, a tap must end with the play button
    // visible again and showing its offline look.
    stopServer();
    show(path);
    video = annotations<QVPDFCDVideoAnnotation>().first();
    tap(video->btn());
    ASSERT_TRUE(testsupport::spinUntil([video] { return video->btn()->isVisible() && video->btn()->offline(); },
                                       std::chrono::seconds(20)));
    testsupport::drainMainQueue();
    EXPECT_FALSE(ui::testkit::grabPng(m_view.get(), QStringLiteral("viewer_video_offline")).isEmpty());
}

TEST_F(ViewerAnnotationsTest, AVideoServiceLinkPlaysItsResolvedStream) {
    const QString link = emulator::videoServiceUri(m_baseUrl + QStringLiteral("/"), QStringLiteral("demoClip42"));
    ASSERT_FALSE(link.isEmpty());
    // The id read from the emulator's service link is "demoClip42", the video entry that SetUp put
    // in the content state.
    EXPECT_EQ(QVPDFCDVideoAnnotation::extractYoutubeIdFromLink(link), QStringLiteral("demoClip42"));
    show(writeDocument({{link, QRectF(400, 96, 160, 120)}}));
    QVPDFCDVideoAnnotation* service = nullptr;
    // When several annotations are service links, the last one on the page is taken.
    for (QVPDFCDVideoAnnotation* video : annotations<QVPDFCDVideoAnnotation>()) {
        if (QVPDFVideoAnnotation::isVideoServiceLink(video->urlString())) {
            service = video;
        }
    }
    ASSERT_TRUE(service);
    tap(service->btn());
    ASSERT_TRUE(service->movieVC());
    EXPECT_TRUE(
        testsupport::spinUntil([service] { return service->movieVC()->isPlaying(); }, std::chrono::seconds(20)));
    // The player's source is the stream that the service entry lists, not the link itself.
    EXPECT_TRUE(service->movieVC()->source().path().endsWith(QStringLiteral("/media/streams/demo.avi")));

    // With offline mode on and nothing downloaded, every film on the page shows its offline look,
    // the plain clip's button included.
    setOfflineMode(true);
    show(writeDocument({{link, QRectF(400, 96, 160, 120)}}));
    for (QVPDFCDVideoAnnotation* video : annotations<QVPDFCDVideoAnnotation>()) {
        EXPECT_TRUE(video->btn()->offline()) << video->urlString().toStdString();
    }
}

// A film whose name merely holds the letters of the service's name is a film: it plays from its address, and from
// its stored copy when there is one.
TEST_F(ViewerAnnotationsTest, AFilmNamedLikeTheVideoServiceIsPlayedAsAFilm) {
    const QString web = m_baseUrl + QStringLiteral("/media/your-story.avi");
    const QString film = QStringLiteral("video://") + web.mid(web.indexOf(QLatin1String("://")) + 3);
    show(writeDocument({{film, QRectF(400, 96, 160, 120)}}));
    // Finds the film by its exact address among page 1's video annotations, or returns nullptr.
    const auto findFilm = [this, &film]() -> QVPDFCDVideoAnnotation* {
        for (QVPDFCDVideoAnnotation* video : annotations<QVPDFCDVideoAnnotation>()) {
            if (video->urlString() == film) {
                return video;
            }
        }
        return nullptr;
    };
    QVPDFCDVideoAnnotation* video = findFilm();
    ASSERT_TRUE(video);
    EXPECT_FALSE(QVPDFVideoAnnotation::isVideoServiceLink(film));
    tap(video->btn());
    ASSERT_TRUE(video->movieVC());
    EXPECT_TRUE(testsupport::spinUntil([video] { return video->movieVC()->isPlaying(); }, std::chrono::seconds(20)));
    EXPECT_EQ(video->movieVC()->source().toString(), web);

    // Its downloaded copy plays with the server gone and offline mode on.
    const QString stored = QStringLiteral("/Documents/101/your-story.avi");
    ASSERT_TRUE(
        testsupport::writeFile(Path::getAbsolutePath(stored), emulator::demoClipAvi(160, 120, 24, 7).toStdString()));
    store::Context& context = store::Store::defaultStore()->mainContext();
    auto* resource = context.insert<Resource>();
    resource->setCmsID(701);
    resource->setUrl(web);
    resource->setPath(stored);
    ASSERT_EQ(context.save(), std::nullopt);
    stopServer();
    setOfflineMode(true);
    show(writeDocument({{film, QRectF(400, 96, 160, 120)}}));
    video = findFilm();
    ASSERT_TRUE(video);
    // With a stored copy, the button does not take the offline look even though the server is gone
    // and offline mode is on.
    EXPECT_FALSE(video->btn()->offline());
    tap(video->btn());
    ASSERT_TRUE(video->movieVC());
    EXPECT_TRUE(testsupport::spinUntil([video] { return video->movieVC()->isPlaying(); }, std::chrono::seconds(20)));
    EXPECT_EQ(video->movieVC()->source().toString(), QUrl::fromLocalFile(Path::getAbsolutePath(stored)).toString());
}

TEST_F(ViewerAnnotationsTest, CredentialsGoToTheContentServerAloneNeverToAnotherHost) {
    ForeignHost foreign;
    ASSERT_GT(foreign.port(), 0);
    // The slideshow address on the foreign host has two images, a.png and b.png.
    const QString elsewhere = QStringLiteral("img://http://127.0.0.1:%1/pics/a.png;b.png").arg(foreign.port());
    show(writeDocument({{elsewhere, QRectF(400, 650, 150, 100)}}));
    QVPDFCDSlideAnnotation* outside = nullptr;
    for (QVPDFCDSlideAnnotation* slideshow : annotations<QVPDFCDSlideAnnotation>()) {
        if (slideshow->urlString().contains(QString::number(foreign.port()))) {
            outside = slideshow;
        }
    }
    ASSERT_TRUE(outside);
    // Each of the two images makes at least one request. Waiting for two makes sure both reached
    // the host that challenges for credentials.
    ASSERT_TRUE(testsupport::spinUntil([&foreign] { return foreign.requests() >= 2; }));
    ASSERT_TRUE(testsupport::spinUntil([outside] {
        for (QVPDFSlideshowImageView* view : outside->slideshow()->imageViewsArray()) {
            if (view->isLoading()) {
                return false;
            }
        }
        return true;
    }));
    // The host answered every request with a Basic challenge, yet no Authorization header arrived,
    // and its picture stays empty.
    EXPECT_TRUE(foreign.authorizations().empty());
    EXPECT_TRUE(outside->slideshow()->imageViewsArray().first()->image().isNull());
    // The content server's images on the same page did get them.
    QVPDFSlideshow* strip = slideshowWithOrder(2)->slideshow();
    // The content server's strip on the same page loads, so the credentials were set up and given
    // where they belong.
    EXPECT_TRUE(testsupport::spinUntil([strip] { return allLoaded(strip); }));
    EXPECT_FALSE(isContentServerAddress(QUrl(QStringLiteral("http://127.0.0.1:%1/x.png").arg(foreign.port()))));
    EXPECT_TRUE(isContentServerAddress(QUrl(slideAddress(0))));
}

TEST_F(ViewerAnnotationsTest, ScreenshotsOfAPageWithSlideshowsAndAFilm) {
    const QString path = writeDocument();
    // The same page is grabbed at a landscape size and a portrait one; the shot's name follows the
    // orientation.
    for (const QSize& size : {QSize(1024, 768), QSize(390, 844)}) {
        show(path, size);
        for (QVPDFCDSlideAnnotation* slideshow : annotations<QVPDFCDSlideAnnotation>()) {
            QVPDFSlideshow* strip = slideshow->slideshow();
            ASSERT_TRUE(testsupport::spinUntil([strip] { return allLoaded(strip); }));
        }
        // The upper strip shows its second picture, over the lower one's first; the film plays.
        slideshowWithOrder(2)->slideshow()->scrollTo(slideshowWithOrder(2)->slideshow()->size().width());
        QVPDFCDVideoAnnotation* video = annotations<QVPDFCDVideoAnnotation>().first();
        tap(video->btn());
        // The film is paused once its position passes 300, so the grab shows a still frame.
        ASSERT_TRUE(testsupport::spinUntil([video] { return video->movieVC() && video->movieVC()->position() > 300; },
                                           std::chrono::seconds(20)));
        video->movieVC()->pause();
        testsupport::drainMainQueue();
        EXPECT_FALSE(ui::testkit::grabPng(m_view.get(), size.width() > size.height()
                                                            ? QStringLiteral("viewer_slideshow_video_tablet")
                                                            : QStringLiteral("viewer_slideshow_video_phone"))
                         .isEmpty());
    }
}

TEST(ViewerAnnotationKindsTest, TheAppsSlideshowReadsItsAddressAndBackground) {
    struct Case {
        const char* address;
        QStringList entries;
        int zIndex;
        QColor background;
    };
    // `dir` is the directory of the first entry, which the following bare names are joined to.
    const QString dir = QStringLiteral("http://h.test/a/b/");
    // Entries are split on ';', and on its encoded form %3B as well. A query stays on the entry it
    // follows and sets the order and background. With no zIndex, the order is -1 and the
    // background white.
    const Case cases[] = {
        {"img://http://h.test/a/b/c.jpg;d.jpg", {dir + "c.jpg", dir + "d.jpg"}, -1, Qt::white},
        {"img://http://h.test/a/b/c.jpg%3Bd.jpg", {dir + "c.jpg", dir + "d.jpg"}, -1, Qt::white},
        {"img://http://h.test/a/b/c.jpg;d.jpg?zIndex=3&background=transparent",
         {dir + "c.jpg", dir + "d.jpg?zIndex=3&background=transparent"},
         3,
         Qt::transparent},
        // The marker without a digit gives the order 0.
        {"img://http://h.test/a/b/c.jpg;zIndex=x", {dir + "c.jpg", dir + "zIndex=x"}, 0, Qt::white},
        // A tap action's address does not become the directory of the next image.
        {"img://http://h.test/a/b/c.jpg?tapAction=http://x.test/q/r;d.jpg",
         {dir + "c.jpg?tapAction=http://x.test/q/r", dir + "d.jpg"},
         -1,
         Qt::white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        QVPDFCDSlideAnnotation annotation;
        annotation.setUrlString(QString::fromLatin1(c.address));
        // The frame is set before createViewForAnnotation, so the slideshow is built with a size.
        annotation.viewForAnnotation()->setFrame(QRectF(0, 0, 200, 100));
        annotation.createViewForAnnotation();
        EXPECT_EQ(annotation.dataSource(), c.entries);
        EXPECT_EQ(annotation.zIndex(), c.zIndex);
        EXPECT_EQ(annotation.slideshow()->backgroundColor(), c.background);
        // Each case closes the image views' connections, so loads started by one annotation do not
        // carry into the next case.
        QVPDFSlideshowImageView::closeConnections();
    }
}

TEST(ViewerAnnotationKindsTest, AFilmAddressIsPlayedOverPlainHttpFromTheSameHostAndPath) {
    EXPECT_EQ(QVPDFCDVideoAnnotation::playableAddress(QStringLiteral("video://h.test:81/m/clip.avi?loop=1")),
              QStringLiteral("http://h.test:81/m/clip.avi?loop=1"));
    EXPECT_EQ(QVPDFCDVideoAnnotation::playableAddress(QStringLiteral("video://https://h.test/m/clip.avi")),
              QStringLiteral("http://h.test/m/clip.avi"));
    // The id is the path segment after /embed/, without the query, and may hold underscores and
    // hyphens. A link without such a segment gives an empty id.
    EXPECT_EQ(QVPDFCDVideoAnnotation::extractYoutubeIdFromLink(QStringLiteral("http://h.test/embed/Ab_c-1?x=2")),
              QStringLiteral("Ab_c-1"));
    EXPECT_TRUE(QVPDFCDVideoAnnotation::extractYoutubeIdFromLink(QStringLiteral("http://h.test/you")).isEmpty());
}

}  // namespace
}  // namespace backendtest
