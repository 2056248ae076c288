// Files that are hard on a reader: page trees that list more than the root's /Count lets readers show, streams whose
// filter list names its filter through a reference, and damaged files whose pages are drawn from a copy, which is
// bounded in what it copies.
#include "QVPDFKit/PageRenderer.h"
#include "QVPDFKit/QVPDFDrawableCopy.h"
#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFFileMapping.h"
#include "platform/log/Log.h"
#include "platform/log/RollingFileSink.h"
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/DamagedFixtures.h"

#include <QFileInfo>
#include <QImage>
#include <QPdfDocument>
#include <QTemporaryDir>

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

// The drawable copy, which writes the filter names in place, holds what the pages reach, not the whole file: the
// objects beside the pages are not copied, and pages that reach more than a copy holds are refused with the reason.
TEST(HostileFilesTest, TheDrawableCopyHoldsOnlyWhatThePagesReachWithinItsBounds) {
    struct Case {
        const char* fixture;
        const char* failure;  // empty when the copy is made
    };
    const Case cases[] = {
        {pdffixtures::kIndirectFilterBesideManyObjects, ""},
        {pdffixtures::kIndirectFilterReachesTooMuch, "the copy is refused: its pages reach more than 100000 objects"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QString path = pdfkittest::fixturePath(c.fixture);
        ASSERT_FALSE(path.isEmpty());
        const std::unique_ptr<QPDF> qpdf = QVPDFEngines::openQpdf(path);
        ASSERT_TRUE(qpdf);
        ASSERT_TRUE(QVPDFDrawableCopy::pageNeedsCopy(*qpdf, 0));
        QString failure;
        const QByteArray copy = QVPDFDrawableCopy::writeCopy(*qpdf, QFileInfo(path).size(), &failure);
        EXPECT_EQ(failure.toStdString(), c.failure);
        if (*c.failure) {
            EXPECT_TRUE(copy.isEmpty());
            continue;
        }
        ASSERT_FALSE(copy.isEmpty());
        QPDF reread;
        reread.processMemoryFile("copy", copy.constData(), static_cast<size_t>(copy.size()));
        ASSERT_EQ(reread.getAllPages().size(), 2u);
        // The two pages, their contents, the image, the filter's name and the page tree: a handful, of 300,000.
        EXPECT_LT(reread.getObjectCount(), 20u);
        for (int index = 0; index < 2; ++index) {
            EXPECT_FALSE(QVPDFDrawableCopy::pageNeedsCopy(reread, index)) << index + 1;
        }
    }
}

// A page that needs the drawable copy draws from it when the copy is within bounds; beyond them the copy is not made,
// the page is drawn from the file, and the log says why.
TEST(HostileFilesTest, ADrawableCopyBeyondItsBoundsIsRefusedWithItsReasonInTheLog) {
    struct Case {
        const char* fixture;
        bool copied;
        std::vector<const char*> logged;
    };
    const Case cases[] = {
        {pdffixtures::kIndirectFilterBesideManyObjects,
         true,
         {"Made a drawable copy of indirect-filter-beside-many-objects.pdf",
          "Page 1 of indirect-filter-beside-many-objects.pdf is drawn from its drawable copy"}},
        {pdffixtures::kIndirectFilterReachesTooMuch,
         false,
         {"No drawable copy of indirect-filter-reaches-too-much.pdf: the copy is refused: its pages reach more than "
          "100000 objects",
          "Page 1 of indirect-filter-reaches-too-much.pdf draws images the pixel engine cannot draw"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        QTemporaryDir logs;
        ASSERT_TRUE(logs.isValid());
        auto sink = std::make_shared<logging::RollingFileSink>(logs.path());
        logging::setSinks({sink});
        QString failure;
        const std::shared_ptr<QVPDFEngines> engines = QVPDFEngines::open(pdfkittest::fixturePath(c.fixture), &failure);
        ASSERT_TRUE(engines) << failure.toStdString();
        const int copiesBefore = QVPDFDrawableCopy::copiesMade();
        const QVPDFPageRef page = engines->page(1);
        ASSERT_TRUE(page);
        const QImage image = render(*page, 100);
        logging::flush();
        const QString log = testsupport::readTextFile(sink->currentLogFile());
        logging::setSinks({});
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(QVPDFDrawableCopy::copiesMade(), copiesBefore + (c.copied ? 1 : 0));
        for (const char* line : c.logged) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line << "\n" << log.toStdString();
        }
        // Drawn from the copy, the image shows red; from the file, the pixel engine leaves it out.
        const QRgb pixel = image.pixel(50, 50);
        EXPECT_EQ(qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60, c.copied);
    }
}

}  // namespace
