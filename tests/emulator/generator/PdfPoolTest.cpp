/*
 * Checks a PdfPool built once for the whole suite against a loopback base address. Its twelve
 * variants must pass qpdf and match their specs, and together they must cover page counts,
 * orientations, outline depth, name lists, link kinds and media addresses. Any document index maps
 * to variant index modulo 12 with identical bytes. Building is repeatable and gives twelve
 * distinct files, every referenced asset can be produced, and unbuilt pools, bad indices and bad
 * base addresses fail. The timing test only prints its figures.
 */
#include "emulator/generator/AnnotationUris.h"
#include "emulator/generator/PdfPool.h"
#include "tests/emulator/generator/PdfInspection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

using emulator::PdfLink;
using emulator::PdfOutlineItem;
using emulator::PdfPool;
using emulator::PdfSpec;

namespace {

// The base address every built pool is given; an ftp address instead makes build fail.
const QString kPoolBase = QStringLiteral("http://127.0.0.1:8080/");

// Depth of the deepest branch, by recursion: an empty list is 0, and an item whose child has a
// child of its own gives 3.
int outlineDepth(const std::vector<PdfOutlineItem>& items) {
    int depth = 0;
    for (const PdfOutlineItem& item : items) {
        depth = std::max(depth, 1 + outlineDepth(item.children));
    }
    return depth;
}

// An unreadable file reads as empty, so a comparison with it fails instead of aborting the test.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rendering the pool takes a moment, so the suite shares one.
class PdfPoolTest : public ::testing::Test {
protected:
    // Builds once per suite; the error text is kept as std::string so that every SetUp can stream
    // it.
    static void SetUpTestSuite() {
        s_pool = std::make_unique<PdfPool>(kPoolBase);
        QString error;
        s_built = s_pool->build(&error);
        s_error = error.toStdString();
    }
    static void TearDownTestSuite() { s_pool.reset(); }

    void SetUp() override {
        // Every test stops at once with the build error when the shared build failed.
        ASSERT_TRUE(s_built) << s_error;
        ASSERT_TRUE(m_dir.isValid());
    }

    static std::unique_ptr<PdfPool> s_pool;
    static bool s_built;
    static std::string s_error;
    // A fresh temporary directory per test, so files written by one test never count in another.
    QTemporaryDir m_dir;
};

std::unique_ptr<PdfPool> PdfPoolTest::s_pool;
bool PdfPoolTest::s_built = false;
std::string PdfPoolTest::s_error;

TEST_F(PdfPoolTest, EveryVariantIsAValidDocumentMatchingItsSpec) {
    const PdfPool& pool = *s_pool;
    ASSERT_EQ(12, pool.variantCount());
    for (int v = 0; v < pool.variantCount(); ++v) {
        const PdfSpec& spec = pool.variantFor(v);
        const QString path = m_dir.filePath(QStringLiteral("variant-%1.pdf").arg(v));
        ASSERT_TRUE(pool.writeDocument(v, path));

        // qpdf must exit with 0 and print no warnings for the file to count as valid.
        const auto check = pdfinspect::runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
        EXPECT_EQ(0, check.exitCode) << v << check.standardOutput.toStdString();
        EXPECT_FALSE(check.standardOutput.contains("WARNING")) << v;

        QString error;
        const auto facts = pdfinspect::inspect(path, &error);
        ASSERT_TRUE(facts.has_value()) << error.toStdString();
        EXPECT_EQ(spec.pageCount, facts->pageCount) << v;
        EXPECT_EQ(spec.title, facts->title) << v;
        EXPECT_EQ(spec.namedDestinations, facts->namedDestinations) << v;
        // The written file holds plain links and media links together, so its link count is the
        // sum of both lists.
        EXPECT_EQ(spec.links.size() + spec.mediaLinks.size(), facts->links.size()) << v;

        // The last page carries a marker with two-digit zero-padded numbers: variant 3 with 7
        // pages must show "Marker v03p07".
        const QString lastPage = pdfinspect::pageText(path, spec.pageCount);
        EXPECT_TRUE(lastPage.contains(
            QStringLiteral("Marker v%1p%2").arg(v, 2, 10, QChar(u'0')).arg(spec.pageCount, 2, 10, QChar(u'0'))))
            << lastPage.toStdString();
    }
}

TEST_F(PdfPoolTest, VariantsCoverTheFeaturesAViewerMustHandle) {
    const PdfPool& pool = *s_pool;
    QSet<int> pageCounts;
    bool landscape = false, portrait = false, deepOutline = false, splitNames = false, flatNames = false;
    bool pageLink = false, nameLink = false, uriLink = false;
    bool slideshow = false, reversedSlideshow = false, stacked = false, tapAction = false;
    bool video = false, autoplay = false, loop = false, serviceVideo = false;
    for (int v = 0; v < pool.variantCount(); ++v) {
        const PdfSpec& spec = pool.variantFor(v);
        pageCounts.insert(spec.pageCount);
        (spec.pageSize.width() > spec.pageSize.height() ? landscape : portrait) = true;
        deepOutline |= outlineDepth(spec.outline) >= 3;
        // More than four names counts as split, one to four as flat; a variant with no names
        // counts as neither.
        splitNames |= spec.namedDestinations.size() > 4;
        flatNames |= !spec.namedDestinations.empty() && spec.namedDestinations.size() <= 4;
        for (const PdfLink& link : spec.links) {
            pageLink |= link.kind == PdfLink::InternalPage;
            nameLink |= link.kind == PdfLink::NamedDestination;
            uriLink |= link.kind == PdfLink::ExternalUri;
            // Media addresses must appear only in mediaLinks, never among the ordinary links.
            EXPECT_FALSE(emulator::isSlideshowUri(link.target) || emulator::isVideoUri(link.target));
        }
        for (const PdfLink& link : spec.mediaLinks) {
            ASSERT_FALSE(link.target.isEmpty());
            slideshow |= emulator::isSlideshowUri(link.target);
            reversedSlideshow |= link.target.startsWith(QLatin1String("revimg://"));
            stacked |= link.target.contains(QLatin1String("zIndex="));
            tapAction |= link.target.contains(QLatin1String("?tapAction="));
            video |= link.target.startsWith(QLatin1String("video://"));
            autoplay |= link.target.contains(QLatin1String("autoplay=1"));
            loop |= link.target.contains(QLatin1String("loop=1"));
            serviceVideo |= emulator::isVideoUri(link.target) && !link.target.startsWith(QLatin1String("video://"));
        }
    }
    // At least eight distinct page counts across the twelve variants, one of them a single page.
    EXPECT_GE(pageCounts.size(), 8);
    EXPECT_TRUE(pageCounts.contains(1));
    EXPECT_TRUE(landscape && portrait);
    EXPECT_TRUE(deepOutline && splitNames && flatNames);
    EXPECT_TRUE(pageLink && nameLink && uriLink);
    EXPECT_TRUE(slideshow && reversedSlideshow && stacked && tapAction);
    EXPECT_TRUE(video && autoplay && loop && serviceVideo);
}

TEST_F(PdfPoolTest, DocumentsCopyTheirVariant) {
    const PdfPool& pool = *s_pool;
    // Indices from 12 up wrap round: 13 gives variant 1, 25 gives 1, and 4999 gives 7.
    for (int index : {0, 5, 11, 12, 13, 25, 4999}) {
        const QString path = m_dir.filePath(QStringLiteral("doc-%1.pdf").arg(index));
        ASSERT_TRUE(pool.writeDocument(index, path));
        EXPECT_EQ(index % 12, pool.variantIndex(index));
        EXPECT_EQ(pool.bytesFor(index % 12), readFile(path));
        // The same object is returned for an index and its variant, so variantFor reduces the
        // index instead of building a new spec.
        EXPECT_EQ(&pool.variantFor(index % 12), &pool.variantFor(index));
    }
    QString error;
    // A negative index fails and explains why; a missing directory fails too, with no error string
    // asked for.
    EXPECT_FALSE(pool.writeDocument(-1, m_dir.filePath(QStringLiteral("negative.pdf")), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(pool.writeDocument(1, m_dir.filePath(QStringLiteral("no/such/dir.pdf"))));
}

// A second, separately built pool must produce byte-identical files, and the twelve variants must
// all differ from one another.
TEST_F(PdfPoolTest, SecondPoolGivesTheSameBytes) {
    PdfPool again(kPoolBase);
    ASSERT_TRUE(again.build());
    for (int v = 0; v < again.variantCount(); ++v) {
        EXPECT_EQ(s_pool->bytesFor(v), again.bytesFor(v)) << v;
    }
    QSet<QByteArray> distinct;
    for (int v = 0; v < again.variantCount(); ++v) {
        distinct.insert(again.bytesFor(v));
    }
    EXPECT_EQ(again.variantCount(), distinct.size());
}

TEST_F(PdfPoolTest, EveryReferencedAssetCanBeMade) {
    const QStringList assets = s_pool->assetPaths();
    ASSERT_FALSE(assets.isEmpty());
    for (const QString& path : assets) {
        const QByteArray bytes = PdfPool::assetContent(path);
        ASSERT_FALSE(bytes.isEmpty()) << path.toStdString();
        // A second call must give the same bytes, so assets are generated deterministically.
        EXPECT_EQ(bytes, PdfPool::assetContent(path));
        // Sound and video assets must be RIFF files; every other asset must decode as an image.
        if (path.endsWith(QLatin1String(".wav")) || path.endsWith(QLatin1String(".avi"))) {
            EXPECT_TRUE(bytes.startsWith("RIFF"));
        } else {
            EXPECT_FALSE(QImage::fromData(bytes).isNull()) << path.toStdString();
        }
        // Each asset is named in at least one media address, in full or as a bare name after its folder.
        bool referenced = false;
        // The part after the last slash: "a/b.jpg" gives "b.jpg".
        const QString fileName = path.section(u'/', -1);
        for (int v = 0; v < s_pool->variantCount(); ++v) {
            for (const PdfLink& link : s_pool->variantFor(v).mediaLinks) {
                referenced |= link.target.contains(fileName);
            }
        }
        EXPECT_TRUE(referenced) << path.toStdString();
    }
    // A path the pool does not know yields no content.
    EXPECT_TRUE(PdfPool::assetContent(QStringLiteral("media/unknown.jpg")).isEmpty());
}

// Before build the pool still reports its twelve variants but writes no file and holds no bytes.
TEST_F(PdfPoolTest, UnbuiltPoolWritesNothing) {
    PdfPool pool(kPoolBase);
    EXPECT_FALSE(pool.isBuilt());
    EXPECT_EQ(12, pool.variantCount());
    QString error;
    EXPECT_FALSE(pool.writeDocument(0, m_dir.filePath(QStringLiteral("x.pdf")), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(pool.bytesFor(0).isEmpty());
}

TEST_F(PdfPoolTest, UnusableBaseAddressFailsTheBuild) {
    PdfPool pool(QStringLiteral("ftp://127.0.0.1/"));
    QString error;
    EXPECT_FALSE(pool.build(&error));
    EXPECT_FALSE(error.isEmpty());
}

// Not an assertion: the figure is printed so that a slow disk or a regression shows in the log.
TEST_F(PdfPoolTest, WritesFiveThousandDocumentsQuickly) {
    constexpr int kDocuments = 5000;
    QElapsedTimer timer;
    timer.start();
    PdfPool fresh(kPoolBase);
    // Only the build of this fresh pool is timed; the documents are written through the shared
    // pool.
    ASSERT_TRUE(fresh.build());
    const qint64 buildTime = timer.restart();
    for (int i = 0; i < kDocuments; ++i) {
        ASSERT_TRUE(s_pool->writeDocument(i, m_dir.filePath(QStringLiteral("%1.pdf").arg(i))));
    }
    const qint64 elapsed = timer.elapsed();
    qint64 total = 0;
    for (int v = 0; v < s_pool->variantCount(); ++v) {
        // Indices i in [0, 5000) with i % 12 == v number ceil((5000 - v) / 12), written as (5000 -
        // v + 11) / 12: v = 0 gives 417, v = 8 gives 416.
        total += s_pool->bytesFor(v).size() * ((kDocuments - v + s_pool->variantCount() - 1) / s_pool->variantCount());
    }
    std::cout << "[ timing   ] PdfPool rendered " << fresh.variantCount() << " variants in " << buildTime
              << " ms, then wrote " << kDocuments << " documents (" << total / (1024 * 1024) << " MiB) in " << elapsed
              << " ms" << std::endl;
    // Exactly one file per document, which relies on the directory being new to this test.
    EXPECT_EQ(kDocuments, static_cast<int>(QDir(m_dir.path()).entryList(QDir::Files).size()));
}

}  // namespace
