// Files that are hard on a reader: page trees that list more than the root's /Count lets readers show, streams whose
// filter list names its filter through a reference, and damaged files whose pages are drawn from a copy, which is
// bounded in what it copies.
#include "QVPDFKit/PageRenderer.h"
#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFFileMapping.h"
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tools/pdf-fixtures/DamagedFixtures.h"

#include <QImage>
#include <QPdfDocument>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <memory>
#include <vector>

namespace {

QImage render(const QVPDFPage& page, int side) {
    const QRect rect(0, 0, side, side * 792 / 612);
    return PageRenderer::onWhite(PageRenderer::standard()->render(page, rect, rect))
        .convertToFormat(QImage::Format_RGB32);
}

// Every reading of the file lists the pages readers show: the document's, a separate instance's (search, export,
// drawable copies), the mapped reading's (annotations, qvpdf), and the pixel engine the pages are drawn with.
TEST(HostileFilesTest, EveryReadingListsNoMorePagesThanTheRootsCount) {
    struct Case {
        const char* fixture;
        std::vector<int> shows;  // the bar each page shows
    };
    const Case cases[] = {
        {pdffixtures::kPageTreeKidsNotPages, {1, 2, 3, 4}},
        {pdffixtures::kPageTreeCountLow, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QString path = pdfkittest::fixturePath(c.fixture);
        ASSERT_FALSE(path.isEmpty());
        const auto count = static_cast<int>(c.shows.size());
        QString failure;
        const std::shared_ptr<QVPDFEngines> engines = QVPDFEngines::open(path, &failure);
        ASSERT_TRUE(engines) << failure.toStdString();
        EXPECT_EQ(engines->pageCount(), count);
        const std::unique_ptr<QPDF> separate = engines->openSeparateQpdf();
        ASSERT_TRUE(separate);
        EXPECT_EQ(static_cast<int>(separate->getAllPages().size()), count);
        std::shared_ptr<const QVPDFFileMapping> mapping;
        const std::unique_ptr<QPDF> mapped = QVPDFEngines::openMappedQpdf(path, mapping);
        ASSERT_TRUE(mapped);
        EXPECT_EQ(static_cast<int>(mapped->getAllPages().size()), count);
        ASSERT_TRUE(engines->pdfDocument());
        EXPECT_EQ(engines->pdfDocument()->pageCount(), count);
        for (int number = 1; number <= count; ++number) {
            SCOPED_TRACE(number);
            const QVPDFPageRef page = engines->page(number);
            ASSERT_TRUE(page);
            EXPECT_EQ(pdffixtures::damagedPageShown(render(*page, 120)), c.shows[static_cast<size_t>(number - 1)]);
        }
    }
}

// A stream whose /Filter is [N 0 R] is drawn as other readers draw it, an image as much as a page's content; the
// pixel engine alone would leave both out and show white pages.
TEST(HostileFilesTest, StreamsWhoseFilterListHoldsAReferenceAreDrawn) {
    const QString path = pdfkittest::fixturePath(pdffixtures::kIndirectFilter);
    ASSERT_FALSE(path.isEmpty());
    QString failure;
    const std::shared_ptr<QVPDFEngines> engines = QVPDFEngines::open(path, &failure);
    ASSERT_TRUE(engines) << failure.toStdString();
    ASSERT_EQ(engines->pageCount(), 2);
    for (int number = 1; number <= 2; ++number) {
        SCOPED_TRACE(number);
        const QVPDFPageRef page = engines->page(number);
        ASSERT_TRUE(page);
        const QRect rect(0, 0, 100, 100);
        const QImage image = PageRenderer::onWhite(PageRenderer::standard()->render(*page, rect, rect))
                                 .convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(image.isNull());
        for (const QPoint at : {QPoint(50, 50), QPoint(10, 10), QPoint(90, 90)}) {
            const QRgb pixel = image.pixel(at);
            EXPECT_GT(qRed(pixel), 200) << at.x() << "," << at.y();
            EXPECT_LT(qGreen(pixel), 60) << at.x() << "," << at.y();
            EXPECT_LT(qBlue(pixel), 60) << at.x() << "," << at.y();
        }
    }
}

// The copy that damaged pages are drawn from holds what the pages reach, not the whole file: objects no page reaches
// cost it nothing, and pages that reach more than it copies are refused, never copied for minutes.
TEST(HostileFilesTest, TheCopyOfDamagedPagesHoldsOnlyWhatThePagesReachWithinItsBounds) {
    {
        SCOPED_TRACE("beside many objects");
        QString failure;
        const std::shared_ptr<QVPDFEngines> engines =
            QVPDFEngines::open(pdfkittest::fixturePath(pdffixtures::kCopyBesideManyObjects), &failure);
        ASSERT_TRUE(engines) << failure.toStdString();
        ASSERT_EQ(engines->pageCount(), 2);
        ASSERT_TRUE(engines->pdfDocument());
        EXPECT_EQ(engines->pdfDocument()->pageCount(), 2);
        for (int number = 1; number <= 2; ++number) {
            const QVPDFPageRef page = engines->page(number);
            ASSERT_TRUE(page);
            EXPECT_EQ(pdffixtures::damagedPageShown(render(*page, 120)), number);
        }
    }
    {
        SCOPED_TRACE("reaches too much");
        QString failure;
        const std::shared_ptr<QVPDFEngines> engines =
            QVPDFEngines::open(pdfkittest::fixturePath(pdffixtures::kCopyReachesTooMuch), &failure);
        ASSERT_TRUE(engines) << failure.toStdString();
        EXPECT_EQ(engines->pageCount(), 2);
        // Nothing to draw with: every render of the file comes out empty, and the viewer refuses it.
        EXPECT_EQ(engines->pdfDocument(), nullptr);
        const QVPDFPageRef page = engines->page(1);
        ASSERT_TRUE(page);
        EXPECT_TRUE(render(*page, 120).isNull());
    }
}

}  // namespace
