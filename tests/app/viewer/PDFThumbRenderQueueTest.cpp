// The page-picture queue over generated PDFs: the picture's size for each page geometry, the cache folder named by
// the document's content (the same file elsewhere shares it, a changed file does not), a second request read from
// the folder, and cancelled or impossible requests.
#include "QVPDFKit/QVPDFDocument.h"
#include "app/viewer/PDFThumbRenderOperation.h"
#include "app/viewer/PDFThumbRenderQueue.h"
#include "platform/core/Container.h"
#include "platform/core/Digest.h"
#include "tests/app/viewer/PdfScreenTestWorld.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <optional>

namespace pdfscreentest {
namespace {

struct Delivery {
    bool delivered = false;
    QImage image;
    bool fromCache = false;
};

class PDFThumbRenderQueueTest : public PdfScreenTestWorld {
protected:
    void TearDown() override {
        PDFThumbRenderQueue::sharedInstance().operationQueue().waitUntilAllOperationsAreFinished();
        QVPDFDocument::getInstance().closeDocument();
        PdfScreenTestWorld::TearDown();
    }

    // Writes `fixture` into `folder` (made when missing) and opens it as the kit's document; the file's path.
    QString open(const QString& fixture, const QString& folder) {
        const QString path = placeFixture(folder, fixture);
        openPath(path);
        return path;
    }
    void openPath(const QString& path) {
        bool opened = false;
        QVPDFDocument::getInstance().openDocument(QUrl::fromLocalFile(path), [&] { opened = true; }, {});
        ASSERT_TRUE(opened);
        PDFThumbRenderQueue::sharedInstance().calcDocumentHash();
    }
    // Forgets what earlier tests of the binary left in the document's folder.
    void clearCache() { QDir(PDFThumbRenderQueue::sharedInstance().cachePath()).removeRecursively(); }

    Delivery render(qint64 page) {
        Delivery delivery;
        auto operation = std::make_shared<PDFThumbRenderOperation>(page, PDFThumbRenderOperation::kGridPixelSize,
                                                                   [&delivery](const QImage& image) {
                                                                       delivery.delivered = true;
                                                                       delivery.image = image;
                                                                   });
        PDFThumbRenderQueue::sharedInstance().addRenderOperation(operation);
        EXPECT_TRUE(PDFThumbRenderQueue::sharedInstance().operationQueue().waitUntilAllOperationsAreFinished(
            std::chrono::seconds(20)));
        testsupport::drainMainQueue();
        EXPECT_TRUE(operation->isFinished());
        delivery.fromCache = operation->loadedFromCache();
        return delivery;
    }

    static qreal screenScale() {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? std::max<qreal>(1.0, screen->devicePixelRatio()) : 1.0;
    }
    QString folder(const QString& name) const { return m_dir.filePath(name); }
};

TEST(PDFThumbRenderOperationSize, TheLongerSideIsTheLargestSizeAndBothSidesAreEven) {
    struct Case {
        QSizeF box;
        QSize expected;
    };
    const Case cases[] = {
        {{595, 842}, {98, 140}},                             // A4: 98.9 truncated
        {{612, 792}, {108, 140}},                            // Letter
        {{792, 612}, {140, 108}},                            // Letter turned
        {{72, 36}, {140, 70}},                               // small pages grow to the size
        {{100, 100}, {140, 140}}, {{300, 301}, {138, 140}},  // 139.5 truncated to 139, then even
        {{0, 100}, {}},                                      // a page without area makes no picture
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PDFThumbRenderOperation::pictureSize(c.box, 140), c.expected)
            << c.box.width() << "x" << c.box.height();
    }
}

TEST_F(PDFThumbRenderQueueTest, EachPageGeometryGivesItsShownSizeOnWhite) {
    open(QString::fromLatin1(pdffixtures::kGeometry), folder(QStringLiteral("a")));
    clearCache();
    struct Case {
        qint64 page;
        QSize points;
    };
    const Case cases[] = {
        {1, {108, 140}},  // Letter
        {2, {108, 140}},  // a crop box larger than the media box is cut to the media box
        {3, {120, 140}},  // offset crop box 300 x 350
        {4, {140, 108}},  // /Rotate 90 swaps width and height
        {6, {108, 140}},  // /Rotate 180 does not
        {9, {140, 70}},   // a small page
        {13, {98, 140}},  // A4 inherited from the page tree
    };
    const qreal scale = screenScale();
    for (const Case& c : cases) {
        const Delivery delivery = render(c.page);
        ASSERT_TRUE(delivery.delivered) << c.page;
        EXPECT_EQ(delivery.image.size(), QSize(int(c.points.width() * scale), int(c.points.height() * scale)))
            << "page " << c.page;
        EXPECT_FALSE(delivery.image.hasAlphaChannel());
        EXPECT_EQ(QColor(delivery.image.pixel(0, 0)), QColor(Qt::white)) << c.page;
    }
}

TEST_F(PDFThumbRenderQueueTest, PicturesAreKeptByContentAndReadBackInsteadOfRendered) {
    EXPECT_EQ(PDFThumbRenderQueue::sharedInstance().operationQueue().maxConcurrentOperationCount(), 5);
    const QString first = open(QString::fromLatin1(pdffixtures::kGeometry), folder(QStringLiteral("one")));
    clearCache();
    QFile file(first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString digest = core::Digest::md5Hex(QByteArrayView(bytes));
    EXPECT_EQ(PDFThumbRenderQueue::sharedInstance().getDocumentHash(), digest);
    EXPECT_EQ(PDFThumbRenderQueue::sharedInstance().cachePathForPage(1),
              QDir(core::Container::tmpPath()).filePath(digest + QStringLiteral("/1.png")));

    const Delivery rendered = render(1);
    EXPECT_FALSE(rendered.fromCache);
    ASSERT_TRUE(QFile::exists(PDFThumbRenderQueue::sharedInstance().cachePathForPage(1)));
    const Delivery again = render(1);
    EXPECT_TRUE(again.fromCache);
    EXPECT_EQ(again.image.size(), rendered.image.size());

    // The same bytes under another path share the folder.
    const QString copy = folder(QStringLiteral("two/moved.pdf"));
    ASSERT_TRUE(QDir().mkpath(folder(QStringLiteral("two"))));
    ASSERT_TRUE(QFile::copy(first, copy));
    openPath(copy);
    EXPECT_EQ(PDFThumbRenderQueue::sharedInstance().getDocumentHash(), digest);
    EXPECT_TRUE(render(1).fromCache);

    // Other content gets a folder of its own and is rendered.
    open(QString::fromLatin1(pdffixtures::kRotated), folder(QStringLiteral("three")));
    EXPECT_NE(PDFThumbRenderQueue::sharedInstance().getDocumentHash(), digest);
    clearCache();
    const Delivery other = render(1);
    EXPECT_FALSE(other.fromCache);
    EXPECT_GT(other.image.width(), other.image.height());
}

// A document whose file cannot be read through (gone since it was opened) has no digest: its pictures are rendered
// but kept nowhere, rather than filed under the previous document's folder.
TEST_F(PDFThumbRenderQueueTest, AnUnreadableDocumentKeepsNoPictures) {
    open(QString::fromLatin1(pdffixtures::kGeometry), folder(QStringLiteral("earlier")));
    ASSERT_FALSE(PDFThumbRenderQueue::sharedInstance().getDocumentHash().isEmpty());
    const QString gone = open(QString::fromLatin1(pdffixtures::kRotated), folder(QStringLiteral("gone")));
    ASSERT_TRUE(QFile::remove(gone));
    PDFThumbRenderQueue::sharedInstance().calcDocumentHash();

    EXPECT_TRUE(PDFThumbRenderQueue::sharedInstance().getDocumentHash().isEmpty());
    EXPECT_TRUE(PDFThumbRenderQueue::sharedInstance().cachePath().isEmpty());
    const Delivery rendered = render(1);
    EXPECT_TRUE(rendered.delivered);
    EXPECT_FALSE(rendered.image.isNull());
    EXPECT_FALSE(rendered.fromCache);
    EXPECT_FALSE(render(1).fromCache);
}

TEST_F(PDFThumbRenderQueueTest, CancelledOrImpossibleRequestsDeliverNothingOrNoPicture) {
    open(QString::fromLatin1(pdffixtures::kGeometry), folder(QStringLiteral("c")));
    PDFThumbRenderQueue& queue = PDFThumbRenderQueue::sharedInstance();

    // Cancelled before it ran: finished, silent.
    bool called = false;
    auto early = std::make_shared<PDFThumbRenderOperation>(2, 140, [&](const QImage&) { called = true; });
    early->cancel();
    queue.addRenderOperation(early);
    ASSERT_TRUE(queue.operationQueue().waitUntilAllOperationsAreFinished(std::chrono::seconds(20)));
    testsupport::drainMainQueue();
    EXPECT_TRUE(early->isFinished());
    EXPECT_FALSE(called);

    // Cancelled after it drew but before its picture reached the main thread (the cell moved on): still silent.
    auto late = std::make_shared<PDFThumbRenderOperation>(3, 140, [&](const QImage&) { called = true; });
    queue.addRenderOperation(late);
    ASSERT_TRUE(queue.operationQueue().waitUntilAllOperationsAreFinished(std::chrono::seconds(20)));
    late->cancel();
    testsupport::drainMainQueue();
    EXPECT_FALSE(called);
    EXPECT_EQ(queue.count(), 0);

    // A page the document does not have: delivered, without picture.
    const Delivery missing = render(99);
    EXPECT_TRUE(missing.delivered);
    EXPECT_TRUE(missing.image.isNull());
}

}  // namespace
}  // namespace pdfscreentest
