/*
 * Writes PdfSpec documents into a temporary directory and checks them through the outside tools
 * wrapped by pdfinspect: qpdf, pdfinfo and pdftotext. richSpec builds the five-page document most
 * tests use. The fixture's write() expects success and still returns the path, and facts() falls
 * back to empty facts, so a failure shows up as failed expectations instead of a crash. Beyond
 * structure, the tests demand identical bytes across repeated writes and hash seeds. They also
 * demand refusal with an error text for inconsistent specs, and that no file is left behind when
 * writing fails.
 */
#include "emulator/generator/AnnotationUris.h"
#include "emulator/generator/PdfFactory.h"
#include "tests/emulator/generator/PdfInspection.h"

#include <QFile>
#include <QHashSeed>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using emulator::PdfLink;
using emulator::PdfOutlineItem;
using emulator::PdfSpec;

namespace {

// Base address given to slideshowUri and videoUri, so the media links carry full addresses on this
// host.
const QString kFactoryBase = QStringLiteral("http://127.0.0.1:8080/");

// Five pages with every structure the factory writes: a three-level outline, enough names for a split name
// tree, links of each kind, a slideshow and a video, and text outside ASCII in title, outline and page text.
PdfSpec richSpec() {
    PdfSpec spec;
    // The en dash and umlauts exercise non-ASCII text in the document information.
    spec.title = QStringLiteral("Präsentation – Frühjahr");
    spec.author = QStringLiteral("Zoë Müller");
    spec.pageCount = 5;
    spec.pageTexts = {
        QStringLiteral("First page introduces the spring collection with its colours and fabrics."),
        QStringLiteral("Second page lists chairs, tables and shelves with their order numbers."),
        QStringLiteral("Third page shows the showroom gallery and explains the finishes."),
        QStringLiteral("Fourth page answers questions about delivery, assembly and service."),
        QStringLiteral("Fifth page gives the addresses of the regional sales offices."),
    };
    // Items are {title, page, children}, and Products > Gallery > Finishes gives three levels.
    // Children may point at a later page than their parent, as Details does with page 4.
    spec.outline = {
        {QStringLiteral("Einführung"), 1, {}},
        {QStringLiteral("Products"),
         2,
         {{QStringLiteral("Chairs"), 2, {}},
          {QStringLiteral("Gallery"), 3, {{QStringLiteral("Finishes"), 3, {}}, {QStringLiteral("Details"), 4, {}}}}}},
        {QStringLiteral("Contact"), 5, {}},
    };
    // Six names are enough for the writer to split the name tree into kids. "zz-last" sorts last
    // and shares page 5 with "offices", so two names may point at one page.
    spec.namedDestinations = {{QStringLiteral("intro"), 1},   {QStringLiteral("chairs"), 2},
                              {QStringLiteral("gallery"), 3}, {QStringLiteral("service"), 4},
                              {QStringLiteral("offices"), 5}, {QStringLiteral("zz-last"), 5}};
    // Fields are page, rectangle, kind, target page and target. The last rectangle's height of
    // 24.5 checks that fractional coordinates survive.
    spec.links = {
        {1, QRectF(50, 60, 150, 24), PdfLink::InternalPage, 4, {}},
        {1, QRectF(50, 90, 150, 24), PdfLink::NamedDestination, 1, QStringLiteral("gallery")},
        {2, QRectF(50, 60, 150, 24), PdfLink::ExternalUri, 1, QStringLiteral("https://www.example.com/chairs")},
        {5, QRectF(50, 60, 150, 24.5), PdfLink::NamedDestination, 1, QStringLiteral("intro")},
    };
    // The slideshow sits on page 3 and the video on page 4. Both are plain external-address links
    // whose addresses come from the URI builders.
    spec.mediaLinks = {
        {3, QRectF(300, 60, 240, 180), PdfLink::ExternalUri, 1,
         emulator::slideshowUri(
             kFactoryBase, {{QStringLiteral("media/slides/a.jpg"), {}}, {QStringLiteral("media/slides/b.jpg"), {}}})},
        {4, QRectF(300, 60, 240, 180), PdfLink::ExternalUri, 1,
         emulator::videoUri(kFactoryBase, QStringLiteral("media/clips/tone.wav"), {.autoplay = true})},
    };
    return spec;
}

class PdfFactoryTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary directory, so file names can repeat across tests.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString write(const PdfSpec& spec, const QString& name = QStringLiteral("doc.pdf")) {
        const QString path = m_dir.filePath(name);
        QString error;
        // EXPECT rather than ASSERT because this helper returns a value. The path is returned even
        // on failure.
        EXPECT_TRUE(emulator::writePdf(path, spec, &error)) << error.toStdString();
        return path;
    }

    static pdfinspect::PdfFacts facts(const QString& path) {
        QString error;
        const auto result = pdfinspect::inspect(path, &error);
        EXPECT_TRUE(result.has_value()) << error.toStdString();
        // On failure, empty facts let the calling test continue and report mismatches.
        return result.value_or(pdfinspect::PdfFacts{});
    }

    QTemporaryDir m_dir;
};

// Recurses over both trees in step. The where string grows with titles, for example
// "outline/Products/Gallery", to name the subtree that differs.
void expectSameOutline(const std::vector<PdfOutlineItem>& expected, const std::vector<pdfinspect::OutlineEntry>& actual,
                       const QString& where) {
    ASSERT_EQ(expected.size(), actual.size()) << where.toStdString();
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].title, actual[i].title) << where.toStdString();
        EXPECT_EQ(expected[i].page, actual[i].page) << expected[i].title.toStdString();
        expectSameOutline(expected[i].children, actual[i].kids, where + u'/' + expected[i].title);
    }
}

TEST_F(PdfFactoryTest, OutputPassesQpdfCheckWithoutWarnings) {
    const QString path = write(richSpec());
    // Passing requires exit code 0, qpdf's success line, no WARNING in its output and nothing on
    // standard error.
    const auto result = pdfinspect::runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(0, result.exitCode) << result.standardOutput.toStdString() << result.standardError.toStdString();
    EXPECT_TRUE(result.standardOutput.contains("No syntax or stream encoding errors found"));
    EXPECT_FALSE(result.standardOutput.contains("WARNING")) << result.standardOutput.toStdString();
    EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.toStdString();
}

TEST_F(PdfFactoryTest, PdfinfoShowsPageCountTitleAuthorAndSize) {
    const QString path = write(richSpec());
    const auto result = pdfinspect::runTool(QStringLiteral("pdfinfo"), {path});
    ASSERT_EQ(0, result.exitCode) << result.standardError.toStdString();
    const QString info = QString::fromUtf8(result.standardOutput);
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+5\\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Präsentation – Frühjahr\\n"))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Author:\\s+Zoë Müller\\n")))) << info.toStdString();
    // 595 x 842 points is A4, which the writer uses when the spec sets no page size.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595 x 842 pts")))) << info.toStdString();
}

TEST_F(PdfFactoryTest, PageSizesIncludingLandscapeAreKept) {
    // Landscape A4, a 16:9 slide, US Letter portrait and a square.
    const std::vector<QSizeF> sizes = {{842, 595}, {960, 540}, {612, 792}, {300, 300}};
    for (const QSizeF& size : sizes) {
        PdfSpec spec;
        spec.title = QStringLiteral("Size");
        spec.pageCount = 2;
        spec.pageSize = size;
        const QString path = write(spec, QStringLiteral("size.pdf"));
        // -f 1 -l 2 makes pdfinfo print one size line per page, so the expected text must appear
        // twice.
        const auto result = pdfinspect::runTool(
            QStringLiteral("pdfinfo"),
            {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("2"), path});
        const QString info = QString::fromUtf8(result.standardOutput);
        // arg(double) prints 842.0 as "842", matching pdfinfo's output for whole sizes.
        const QString expected = QStringLiteral("%1 x %2 pts").arg(size.width()).arg(size.height());
        EXPECT_EQ(2, info.count(expected)) << info.toStdString();
    }
}

TEST_F(PdfFactoryTest, PdftotextFindsHeadingAndParagraphOfEachPage) {
    const PdfSpec spec = richSpec();
    const QString path = write(spec);
    for (int page = 1; page <= spec.pageCount; ++page) {
        const QString text = pdfinspect::pageText(path, page);
        EXPECT_TRUE(text.contains(QStringLiteral("Präsentation – Frühjahr - Page %1").arg(page))) << text.toStdString();
        // pageText collapses whitespace, so the expected paragraph is collapsed too; line wrapping
        // in the PDF would otherwise break the match.
        EXPECT_TRUE(text.contains(pdfinspect::simplified(spec.pageTexts[static_cast<size_t>(page - 1)])))
            << "page " << page << ": " << text.toStdString();
        // Each paragraph stays on its own page.
        for (int other = 1; other <= spec.pageCount; ++other) {
            if (other != page) {
                EXPECT_FALSE(text.contains(spec.pageTexts[static_cast<size_t>(other - 1)]));
            }
        }
    }
}

TEST_F(PdfFactoryTest, OutlineKeepsTitlesTargetsAndNesting) {
    const PdfSpec spec = richSpec();
    const auto f = facts(write(spec));
    expectSameOutline(spec.outline, f.outline, QStringLiteral("outline"));
    // A document with an outline must ask viewers to open with the outline panel.
    EXPECT_EQ(QStringLiteral("UseOutlines"), f.pageMode);
}

TEST_F(PdfFactoryTest, NamedDestinationsResolveToTheirPages) {
    const PdfSpec spec = richSpec();
    const auto f = facts(write(spec));
    // Comparing the maps checks both the set of names and each target page.
    EXPECT_EQ(spec.namedDestinations, f.namedDestinations);
    EXPECT_TRUE(f.nameTreeHasKids) << "six names are split into leaves";

    PdfSpec few = spec;
    few.namedDestinations = {{QStringLiteral("intro"), 1}, {QStringLiteral("gallery"), 3}};
    const auto flat = facts(write(few, QStringLiteral("few.pdf")));
    EXPECT_EQ(few.namedDestinations, flat.namedDestinations);
    // Two names fit in one flat /Names array with no kids.
    EXPECT_FALSE(flat.nameTreeHasKids);
}

TEST_F(PdfFactoryTest, LinkAnnotationsCarryTheirActionsAndRectangles) {
    const PdfSpec spec = richSpec();
    const auto f = facts(write(spec));
    std::vector<PdfLink> expected = spec.links;
    // Media links are written as ordinary link annotations, so they are expected among the page
    // links.
    expected.insert(expected.end(), spec.mediaLinks.begin(), spec.mediaLinks.end());
    ASSERT_EQ(expected.size(), f.links.size());

    for (const PdfLink& link : expected) {
        auto match = std::find_if(f.links.begin(), f.links.end(), [&](const pdfinspect::LinkAnnotation& a) {
            // The inspector reports the rectangle as written, corner to corner. Normalizing the
            // expected rectangle allows the writer to store it in either orientation.
            if (a.page != link.page || a.rect != link.rect.normalized()) {
                return false;
            }
            switch (link.kind) {
                case PdfLink::InternalPage:
                    // A named destination and an explicit page both use a GoTo action; the
                    // inspector separates them by whether /D is an array or a name.
                    return a.actionType == QLatin1String("GoTo") && a.targetPage == link.targetPage;
                case PdfLink::NamedDestination:
                    return a.actionType == QLatin1String("GoTo") && a.targetName == link.target;
                case PdfLink::ExternalUri:
                    return a.actionType == QLatin1String("URI") && a.uri == link.target;
            }
            // The switch has no default so a new kind draws a compiler warning; this return covers
            // a kind value outside the enum.
            return false;
        });
        EXPECT_NE(match, f.links.end()) << "page " << link.page << " target " << link.target.toStdString();
    }
}

TEST_F(PdfFactoryTest, NonAsciiAddressesArePercentEncoded) {
    PdfSpec spec;
    spec.pageCount = 1;
    spec.links = {
        {1, QRectF(10, 10, 100, 20), PdfLink::ExternalUri, 1, QStringLiteral("https://example.com/straße a")}};
    const auto f = facts(write(spec));
    ASSERT_EQ(1u, f.links.size());
    // ß becomes its UTF-8 bytes C3 9F, percent-encoded, and the space becomes %20.
    EXPECT_EQ(QStringLiteral("https://example.com/stra%C3%9Fe%20a"), f.links[0].uri);
}

TEST_F(PdfFactoryTest, InformationHoldsNoDatesAndNoXmpPacket) {
    const auto f = facts(write(richSpec()));
    EXPECT_EQ(QStringLiteral("Präsentation – Frühjahr"), f.title);
    EXPECT_EQ(QStringLiteral("Zoë Müller"), f.author);
    // Leaving out dates and XMP keeps the bytes the same from run to run, which
    // WritingTwiceGivesIdenticalBytes relies on.
    EXPECT_FALSE(f.infoKeys.contains(QStringLiteral("CreationDate")));
    EXPECT_FALSE(f.infoKeys.contains(QStringLiteral("ModDate")));
    EXPECT_FALSE(f.hasXmpMetadata);
}

TEST_F(PdfFactoryTest, WritingTwiceGivesIdenticalBytes) {
    const PdfSpec spec = richSpec();
    const QString first = write(spec, QStringLiteral("first.pdf"));
    const QString second = write(spec, QStringLiteral("second.pdf"));
    QFile a(first);
    QFile b(second);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    const QByteArray bytes = a.readAll();
    EXPECT_FALSE(bytes.isEmpty());
    EXPECT_EQ(bytes, b.readAll());

    PdfSpec other = spec;
    other.title += QStringLiteral(" 2");
    // renderPdf returns the bytes without writing a file, and a changed title must change them.
    EXPECT_NE(emulator::renderPdf(spec), emulator::renderPdf(other));
}

// Qt orders embedded fonts by a hash table whose seed changes from process to process; a new seed here stands in
// for a new run of the generator.
TEST_F(PdfFactoryTest, BytesDoNotDependOnTheHashSeed) {
    const QByteArray first = emulator::renderPdf(richSpec());
    ASSERT_FALSE(first.isEmpty());
    // Two fonts come out in either order, so ten tries miss a dependence once in a thousand runs.
    for (int i = 0; i < 10; ++i) {
        // The new seed affects hash tables created afterwards in this process, including any
        // inside the next render.
        QHashSeed::resetRandomGlobalSeed();
        EXPECT_EQ(first, emulator::renderPdf(richSpec())) << "attempt " << i;
    }
}

TEST_F(PdfFactoryTest, InconsistentSpecsAreRefused) {
    struct Case {
        const char* name;
        std::function<void(PdfSpec&)> change;
    };
    // Each case breaks one rule on a fresh richSpec. outline[1].children[1] is Gallery, moved to
    // page 6 of five. links[1] is the named link and links[2] the external one. mediaLinks[0]
    // switched to an internal page is not an address.
    const std::vector<Case> cases = {
        {"no pages", [](PdfSpec& s) { s.pageCount = 0; }},
        {"empty page size", [](PdfSpec& s) { s.pageSize = QSizeF(0, 842); }},
        {"outline beyond the last page", [](PdfSpec& s) { s.outline[1].children[1].page = 6; }},
        {"outline item without title", [](PdfSpec& s) { s.outline[0].title.clear(); }},
        {"destination on page 0", [](PdfSpec& s) { s.namedDestinations[QStringLiteral("x")] = 0; }},
        {"link on a missing page", [](PdfSpec& s) { s.links[0].page = 9; }},
        {"link to a missing page", [](PdfSpec& s) { s.links[0].targetPage = 6; }},
        {"link to an unknown name", [](PdfSpec& s) { s.links[1].target = QStringLiteral("nowhere"); }},
        {"link without address", [](PdfSpec& s) { s.links[2].target.clear(); }},
        {"link with an empty rectangle", [](PdfSpec& s) { s.links[0].rect = QRectF(10, 10, 0, 20); }},
        {"media link that is not an address", [](PdfSpec& s) { s.mediaLinks[0].kind = PdfLink::InternalPage; }},
    };
    for (const Case& c : cases) {
        PdfSpec spec = richSpec();
        c.change(spec);
        QString error;
        EXPECT_TRUE(emulator::renderPdf(spec, &error).isEmpty()) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        // writePdf without an error pointer must fail the same way.
        EXPECT_FALSE(emulator::writePdf(m_dir.filePath(QStringLiteral("bad.pdf")), spec)) << c.name;
    }
    // The same name was tried for every case, so its absence shows that no refused spec left even
    // a partial file.
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("bad.pdf"))));
}

TEST_F(PdfFactoryTest, UnwritablePathReportsAnError) {
    QString error;
    // The parent directories do not exist, and writePdf must report this instead of creating them.
    EXPECT_FALSE(emulator::writePdf(m_dir.filePath(QStringLiteral("missing/dir/doc.pdf")), richSpec(), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(PdfFactoryTest, PagesWithoutTextGetTheirHeadingOnly) {
    PdfSpec spec;
    spec.title = QStringLiteral("Sparse");
    spec.pageCount = 3;
    // Fewer texts than pages: pages 2 and 3 carry only their heading.
    spec.pageTexts = {QStringLiteral("Only the first page has a paragraph.")};
    const QString path = write(spec);
    EXPECT_TRUE(pdfinspect::pageText(path, 1).contains(QStringLiteral("Only the first page has a paragraph.")));
    EXPECT_TRUE(pdfinspect::pageText(path, 3).contains(QStringLiteral("Sparse - Page 3")));
    const auto f = facts(path);
    EXPECT_EQ(3, f.pageCount);
    // An empty outline, no names and no links must produce none of these structures.
    EXPECT_TRUE(f.outline.empty());
    EXPECT_TRUE(f.namedDestinations.empty());
    EXPECT_TRUE(f.links.empty());
}

}  // namespace
