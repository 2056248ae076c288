// Pages whose images use ICC-based colour spaces that the pixel engine cannot draw (a declared component count that
// disagrees with the embedded profile): the kit's renders against mutool's on the same pages, the copy they are
// drawn from made only when a page needs it, and the scan that decides it bounded on hostile files.
#include "QVPDFKit/PageRenderer.h"
#include "QVPDFKit/QVPDFDrawableCopy.h"
#include "QVPDFKit/QVPDFEngines.h"
#include "platform/log/Log.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The fixture's pages are 300 points square.
constexpr int kSide = 300;

QImage kitRender(const QVPDFPage& page) {
    const QRect rect(0, 0, kSide, kSide);
    return PageRenderer::onWhite(PageRenderer::standard()->render(page, rect, rect))
        .convertToFormat(QImage::Format_RGB32);
}

// mutool's render of `pageNumber` at kSide pixels square; null when it fails.
QImage mutoolRender(const QString& mutool, const QString& file, int pageNumber, const QString& folder) {
    const QString out = QDir(folder).filePath(QStringLiteral("mutool-%1.png").arg(pageNumber));
    QProcess process;
    process.start(mutool, {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-w"), QString::number(kSide),
                           QStringLiteral("-h"), QString::number(kSide), QStringLiteral("-o"), out, file,
                           QString::number(pageNumber)});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return {};
    }
    return QImage(out).convertToFormat(QImage::Format_RGB32);
}

// Mean absolute difference per channel over the whole image, 0 to 255.
double meanDifference(const QImage& a, const QImage& b) {
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* l = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            sum += std::abs(qRed(l[x]) - qRed(r[x])) + std::abs(qGreen(l[x]) - qGreen(r[x])) +
                   std::abs(qBlue(l[x]) - qBlue(r[x]));
        }
    }
    return double(sum) / (3.0 * a.width() * a.height());
}

// Share of the pixels that are not paper white.
double markedShare(const QImage& image) {
    qint64 marked = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            marked += qRed(line[x]) < 240 || qGreen(line[x]) < 240 || qBlue(line[x]) < 240;
        }
    }
    return double(marked) / (qint64(image.width()) * image.height());
}

// The kit's render next to mutool's, for a person to look at.
void saveSideBySide(const QImage& kit, const QImage& reference, int pageNumber) {
    QImage both(kit.width() * 2 + 8, kit.height(), QImage::Format_RGB32);
    both.fill(Qt::gray);
    QPainter painter(&both);
    painter.drawImage(0, 0, kit);
    painter.drawImage(kit.width() + 8, 0, reference);
    painter.end();
    both.save(
        QDir(ui::testkit::artifactsDir()).filePath(QStringLiteral("icc-images-page%1-kit-mutool.png").arg(pageNumber)));
}

struct PageCase {
    int page;
    // The page of mutool's render to compare with. mutool reads samples by the declared count even where the data
    // holds three components per pixel (pages 2, 6 and 11, whose samples and palette are RGB); the kit draws what the
    // data holds, which is the picture mutool draws on page 3 from the same samples in a consistent space.
    int referencePage;
    bool needsCopy;
};

const std::vector<PageCase> kPages = {
    {1, 1, true}, {2, 3, true}, {3, 3, false}, {4, 4, true},    {5, 5, false}, {6, 3, true},
    {7, 7, true}, {8, 8, true}, {9, 9, true},  {10, 10, false}, {11, 3, true},
};

TEST(RenderColourSpace, PagesWithUndrawableIccImagesMatchMutool) {
    const QString mutool = QStandardPaths::findExecutable(QStringLiteral("mutool"));
    if (mutool.isEmpty()) {
        GTEST_SKIP() << "mutool is not installed (./dev setup installs mupdf-tools): no reference to compare with";
    }
    const QString file = pdfkittest::fixturePath(pdffixtures::kIccImages);
    ASSERT_FALSE(file.isEmpty());
    std::shared_ptr<QVPDFEngines> engines = QVPDFEngines::open(file);
    ASSERT_TRUE(engines);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const PageCase& testCase : kPages) {
        SCOPED_TRACE(testCase.page);
        QVPDFPageRef page = engines->page(testCase.page);
        ASSERT_TRUE(page);
        const QImage kit = kitRender(*page);
        const QImage reference = mutoolRender(mutool, file, testCase.referencePage, folder.path());
        ASSERT_FALSE(kit.isNull());
        ASSERT_EQ(reference.size(), kit.size());
        saveSideBySide(kit, reference, testCase.page);
        // Never a blank page where mutool draws one.
        EXPECT_GT(markedShare(reference), 0.3);
        EXPECT_GT(markedShare(kit), markedShare(reference) * 0.9);
        // The same picture, but for edges placed half a pixel apart and the engines' own gray curves.
        EXPECT_LT(meanDifference(kit, reference), 12.0);
    }
}

TEST(RenderColourSpace, ScanFindsThePagesTheEngineCannotDraw) {
    std::unique_ptr<QPDF> qpdf = QVPDFEngines::openQpdf(pdfkittest::fixturePath(pdffixtures::kIccImages));
    ASSERT_TRUE(qpdf);
    for (const PageCase& testCase : kPages) {
        EXPECT_EQ(QVPDFDrawableCopy::pageNeedsCopy(*qpdf, testCase.page - 1), testCase.needsCopy) << testCase.page;
    }
    EXPECT_FALSE(QVPDFDrawableCopy::pageNeedsCopy(*qpdf, -1));
    EXPECT_FALSE(QVPDFDrawableCopy::pageNeedsCopy(*qpdf, 11));
    // Every such space is replaced in the copy, after which no page needs one.
    int rewritten = 0;
    const QByteArray copy = QVPDFDrawableCopy::writeCopy(*qpdf, 0, nullptr, &rewritten);
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_EQ(rewritten, 8);
    QPDF reread;
    reread.processMemoryFile("copy", copy.constData(), static_cast<size_t>(copy.size()));
    for (int index = 0; index < 11; ++index) {
        EXPECT_FALSE(QVPDFDrawableCopy::pageNeedsCopy(reread, index)) << index + 1;
    }
}

TEST(RenderColourSpace, CopyIsMadeOnceAndOnlyForPagesThatNeedIt) {
    // A file without such images never makes one.
    std::shared_ptr<QVPDFEngines> plain = QVPDFEngines::open(pdfkittest::fixturePath(pdffixtures::kRulers));
    ASSERT_TRUE(plain);
    const int before = QVPDFDrawableCopy::copiesMade();
    for (int number = 1; number <= plain->pageCount(); ++number) {
        EXPECT_FALSE(kitRender(*plain->page(number)).isNull());
    }
    EXPECT_EQ(QVPDFDrawableCopy::copiesMade(), before);

    std::shared_ptr<QVPDFEngines> engines = QVPDFEngines::open(pdfkittest::fixturePath(pdffixtures::kIccImages));
    ASSERT_TRUE(engines);
    // Pages the engine draws itself do not make it.
    for (int number : {3, 5, 10}) {
        EXPECT_EQ(engines->pdfDocumentForPage(number), engines->pdfDocument());
        EXPECT_GT(markedShare(kitRender(*engines->page(number))), 0.3);
    }
    EXPECT_EQ(QVPDFDrawableCopy::copiesMade(), before);
    // The first page that needs it makes it, here on a thread of its own as tile renders do; every later page, and
    // every later render, shares it.
    QPdfDocument* copy = nullptr;
    std::thread worker([&] { copy = engines->pdfDocumentForPage(1); });
    worker.join();
    ASSERT_NE(copy, engines->pdfDocument());
    // It lives on the application's thread, where the engines are closed, not on the thread that made it.
    EXPECT_EQ(copy->thread(), QThread::currentThread());
    for (int round = 0; round < 2; ++round) {
        for (int number : {1, 2, 4, 6, 7, 8, 9, 11}) {
            EXPECT_NE(engines->pdfDocumentForPage(number), engines->pdfDocument());
            EXPECT_GT(markedShare(kitRender(*engines->page(number))), 0.3) << number;
        }
    }
    EXPECT_EQ(QVPDFDrawableCopy::copiesMade(), before + 1);
    // The controls still come from the file itself.
    EXPECT_EQ(engines->pdfDocumentForPage(3), engines->pdfDocument());
}

TEST(RenderColourSpace, CopyIsMadeFromTheReadingTheFileWasOpenedWith) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = QDir(folder.path()).filePath(QStringLiteral("gone.pdf"));
    ASSERT_TRUE(QFile::copy(pdfkittest::fixturePath(pdffixtures::kIccImages), file));
    std::shared_ptr<QVPDFEngines> engines = QVPDFEngines::open(file);
    ASSERT_TRUE(engines);
    // The file is gone by the time the page is first drawn; the copy is made from the file as it was opened.
    ASSERT_TRUE(QFile::remove(file));
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    logging::setSinks({sink});
    const int before = QVPDFDrawableCopy::copiesMade();
    EXPECT_NE(engines->pdfDocumentForPage(1), engines->pdfDocument());
    EXPECT_NE(engines->pdfDocumentForPage(1), engines->pdfDocument());
    logging::flush();
    logging::setSinks({});
    EXPECT_EQ(QVPDFDrawableCopy::copiesMade(), before + 1);
    std::string lines;
    for (const std::string& line : sink->last_formatted()) {
        lines += line;
    }
    EXPECT_NE(lines.find("Made a drawable copy of gone.pdf"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Page 1 of gone.pdf is drawn from its drawable copy"), std::string::npos) << lines;
}

// Page 1 of the fixture with its image moved `depth` forms down, each form's resources naming the next; the last
// form also names the first, closing a loop.
std::unique_ptr<QPDF> nestedForms(int depth) {
    std::unique_ptr<QPDF> qpdf = QVPDFEngines::openQpdf(pdfkittest::fixturePath(pdffixtures::kIccImages));
    if (!qpdf) {
        return nullptr;
    }
    QPDFObjectHandle page = qpdf->getAllPages().front();
    QPDFObjectHandle xobjects = page.getKey("/Resources").getKey("/XObject");
    QPDFObjectHandle image = xobjects.getKey("/Im1");
    QPDFObjectHandle first;
    QPDFObjectHandle inner = image;
    for (int level = 0; level < depth; ++level) {
        QPDFObjectHandle form = qpdf->makeIndirectObject(QPDFObjectHandle::newStream(qpdf.get(), "/Im1 Do"));
        form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 1 1]"));
        QPDFObjectHandle names = QPDFObjectHandle::newDictionary();
        names.replaceKey("/Im1", inner);
        if (level == 0) {
            first = form;
        }
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", names);
        form.getDict().replaceKey("/Resources", resources);
        inner = form;
    }
    first.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Loop", inner);
    xobjects.replaceKey("/Im1", inner);
    return qpdf;
}

TEST(RenderColourSpace, ScanOfNestedAndLoopingFormsIsBounded) {
    // A loop of a hundred forms is walked once round and finds the image at its end.
    std::unique_ptr<QPDF> shallow = nestedForms(100);
    ASSERT_TRUE(shallow);
    EXPECT_TRUE(QVPDFDrawableCopy::pageNeedsCopy(*shallow, 0));
    int rewritten = 0;
    EXPECT_FALSE(QVPDFDrawableCopy::writeCopy(*shallow, 0, nullptr, &rewritten).isEmpty());
    EXPECT_GE(rewritten, 1);
    // Forms nested far deeper than any real page: the walk stops at its bound, on its own list, without recursion.
    std::unique_ptr<QPDF> deep = nestedForms(15000);
    ASSERT_TRUE(deep);
    EXPECT_FALSE(QVPDFDrawableCopy::pageNeedsCopy(*deep, 0));
}

}  // namespace
