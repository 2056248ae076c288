#include "QVRedlining/QVPDFExporter.h"
#include "QVRedlining/QVPDFWriter.h"
#include "QVRedlining/QVRedliningImageObject.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "QVRedlining/QVRedliningRectObject.h"
#include "QVRedlining/QVRedliningStateManager.h"
#include "QVRedlining/QVRedliningTextObject.h"
#include "platform/core/Dispatch.h"
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>
#include <optional>

namespace {

// One page of a generated source: its media box (PDF space, y upwards), its /Rotate and the colour that fills it.
// Every page also carries a black 60-point square in the lower left corner of its media box (in its own, unturned
// coordinates), so that the way a page is turned shows in a rendering.
struct PageSpec {
    PageSpec() = default;
    PageSpec(const QRectF& media, int turn, const QColor& colour, const QRectF& crop = {})
        : mediaBox(media), rotate(turn), fill(colour), cropBox(crop) {}

    QRectF mediaBox{0, 0, 400, 600};
    int rotate = 0;
    QColor fill;
    QRectF cropBox;  // none when empty
};

QColor pageColour(int page) {
    // Light and far apart, so that a sampled pixel tells the page; none of them is near the drawings' red.
    static const QList<QColor> colours = {QColor(150, 200, 250), QColor(160, 240, 160), QColor(250, 230, 140),
                                          QColor(220, 170, 240), QColor(140, 230, 230), QColor(240, 190, 160)};
    return colours[(page - 1) % colours.size()];
}

QString number(double value) {
    return QString::number(value, 'f', 3);
}

void writeSourcePdf(const QString& path, const QList<PageSpec>& pages) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper helper(pdf);
    for (const PageSpec& spec : pages) {
        const QRectF box = spec.mediaBox;
        const QString content =
            QStringLiteral("%1 %2 %3 rg %4 %5 %6 %7 re f 0 g %4 %5 60 60 re f\n")
                .arg(number(spec.fill.redF()), number(spec.fill.greenF()), number(spec.fill.blueF()), number(box.x()),
                     number(box.y()), number(box.width()), number(box.height()));
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                         box.left(), box.top(), box.right(), box.bottom())));
        if (!spec.cropBox.isEmpty()) {
            page.replaceKey("/CropBox",
                            QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                spec.cropBox.left(), spec.cropBox.top(), spec.cropBox.right(), spec.cropBox.bottom())));
        }
        if (spec.rotate != 0) {
            page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(spec.rotate));
        }
        page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content.toStdString()));
        helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    // The writer keeps the name's pointer until write(), so the bytes must outlive it.
    const QByteArray fileName = QFile::encodeName(path);
    QPDFWriter writer(pdf, fileName.constData());
    writer.setStaticID(true);
    writer.write();
}

QList<PageSpec> plainPages(int count) {
    QList<PageSpec> pages;
    for (int page = 1; page <= count; ++page) {
        pages.append({QRectF(0, 0, 400, 600), 0, pageColour(page)});
    }
    return pages;
}

bool near(const QColor& a, const QColor& b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

bool isReddish(const QColor& colour) {
    return colour.red() > 200 && colour.green() < 80 && colour.blue() < 80;
}

// What an export reported, in order, and whether each report came on the main thread.
struct Outcome {
    QList<double> progress;
    int completions = 0;
    std::optional<Error> failure;
    bool allOnMainThread = true;
    // Whether the output existed when each progress report and the completion came.
    QList<bool> fileAtProgress;
    bool fileAtCompletion = false;
    int pagesAtCompletion = -1;
};

int pageCountOf(const QString& path) {
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None) {
        return -1;
    }
    return document.pageCount();
}

class ExportRun {
public:
    explicit ExportRun(QString savePath) : m_savePath(std::move(savePath)) {}

    QVPDFExporter::ProgressBlock progress() {
        return [this](double value) {
            note();
            m_outcome.progress.append(value);
            m_outcome.fileAtProgress.append(QFileInfo::exists(m_savePath));
        };
    }
    QVPDFExporter::CompletionBlock completion() {
        return [this] {
            note();
            ++m_outcome.completions;
            m_outcome.fileAtCompletion = QFileInfo::exists(m_savePath);
            m_outcome.pagesAtCompletion = pageCountOf(m_savePath);
            m_done = true;
        };
    }
    QVPDFExporter::FailureBlock failure() {
        return [this](const Error& error) {
            note();
            m_outcome.failure = error;
            m_done = true;
        };
    }

    // Waits with the main thread's event loop running, as the app does, then lets late reports arrive too.
    Outcome wait() {
        EXPECT_TRUE(testsupport::spinUntil([this] { return m_done; }));
        testsupport::drainMainQueue();
        return m_outcome;
    }

private:
    void note() {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            m_outcome.allOnMainThread = false;
        }
    }

    QString m_savePath;
    Outcome m_outcome;
    bool m_done = false;
};

QImage renderPage(const QString& path, int pageIndex, double pixelsPerPoint = 1.0) {
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None) {
        return {};
    }
    const QSize size = (document.pagePointSize(pageIndex) * pixelsPerPoint).toSize();
    return document.render(pageIndex, size);
}

QSizeF pagePointSize(const QString& path, int pageIndex) {
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None) {
        return {};
    }
    return document.pagePointSize(pageIndex);
}

// The colour in the middle of a page, away from its corner marker and from the drawings the tests make.
QColor middleColour(const QString& path, int pageIndex) {
    const QImage image = renderPage(path, pageIndex);
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() * 3 / 4);
}

class PDFExporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        QVRedliningStateManager::getInstance().resetToDefaultState();
        QVRedliningStateManager::getInstance().setCurrentLineWidth(6.0);
        QVRedliningStateManager::getInstance().setCurrentColor(Qt::red);
        // A drawing id of its own for each test: binding it drops whatever an earlier test left in the store.
        static int run = 0;
        store().setPDFID(QStringLiteral("exporter-test-%1").arg(++run));
    }
    void TearDown() override {
        store().setPDFID(QStringLiteral("exporter-test-done"));
        QVRedliningStateManager::getInstance().resetToDefaultState();
    }

    static QVRedliningObjectManager& store() { return QVRedliningObjectManager::getInstance(); }

    QString path(const QString& name) const { return QDir(m_folder.path()).filePath(name); }

    QString source(const QList<PageSpec>& pages, const QString& name = QStringLiteral("source.pdf")) {
        const QString file = path(name);
        writeSourcePdf(file, pages);
        return file;
    }

    // A rectangle outline dragged out from `from` to `to` on a page view of `view`'s size, put into the store.
    static std::shared_ptr<QVRedliningRectObject> addRectangle(int page, const QRectF& view, QPointF from, QPointF to) {
        auto rect = std::make_shared<QVRedliningRectObject>(view);
        rect->setSuperLayerFrame(view);
        rect->performDrawOperation(from, QVRedliningObject::kGestureBegan);
        rect->performDrawOperation(to, QVRedliningObject::kGestureChanged);
        rect->performDrawOperation(to, QVRedliningObject::kGestureEnded);
        store().addRedliningObject(rect, page);
        return rect;
    }

    Outcome exportPages(const QString& sourcePath, const QList<int>& pages, bool redlining, const QString& savePath) {
        ExportRun run(savePath);
        QVPDFExporter::printRedliningToPDF(sourcePath, pages, redlining, savePath, run.progress(), run.completion(),
                                           run.failure());
        return run.wait();
    }

    QTemporaryDir m_folder;
};

// --- progress, completion and page order -------------------------------------------------------------------------

TEST_F(PDFExporterTest, ChosenPagesReportProgressPerPageThenCompleteOnceWithTheFileInPlace) {
    const QString from = source(plainPages(5));
    const QString to = path(QStringLiteral("out.pdf"));
    const Outcome outcome = exportPages(from, {2, 4, 5}, false, to);

    ASSERT_FALSE(outcome.failure.has_value()) << outcome.failure->description.toStdString();
    ASSERT_EQ(outcome.progress.size(), 4);
    EXPECT_DOUBLE_EQ(outcome.progress[0], 0.0);
    EXPECT_DOUBLE_EQ(outcome.progress[1], static_cast<double>(1.0f / 3.0f));
    EXPECT_DOUBLE_EQ(outcome.progress[2], static_cast<double>(2.0f / 3.0f));
    EXPECT_DOUBLE_EQ(outcome.progress[3], 1.0);
    // Nothing at the save path while pages are still being added; the whole file before 1.0 and the completion.
    EXPECT_EQ(outcome.fileAtProgress, (QList<bool>{false, false, false, true}));
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_TRUE(outcome.fileAtCompletion);
    EXPECT_EQ(outcome.pagesAtCompletion, 3);
    EXPECT_TRUE(outcome.allOnMainThread);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(to) & others, QFileDevice::Permissions());
    EXPECT_TRUE(QFile::permissions(to).testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

TEST_F(PDFExporterTest, OutputPagesFollowTheListInItsOrderRepeatsIncluded) {
    const QString from = source(plainPages(5));
    struct Case {
        QList<int> pages;
    };
    const QList<Case> cases = {{{3, 1}}, {{2, 2}}, {{5, 4, 3, 2, 1}}, {{1}}};
    int run = 0;
    for (const Case& c : cases) {
        const QString to = path(QStringLiteral("order-%1.pdf").arg(++run));
        const Outcome outcome = exportPages(from, c.pages, false, to);
        ASSERT_EQ(outcome.completions, 1) << run;
        ASSERT_EQ(pageCountOf(to), c.pages.size()) << run;
        for (int index = 0; index < c.pages.size(); ++index) {
            EXPECT_TRUE(near(middleColour(to, index), pageColour(c.pages[index])))
                << "case " << run << ", output page " << index + 1;
        }
    }
}

TEST_F(PDFExporterTest, APageListedTwiceIsCarriedOverOnce) {
    const QString from = source(plainPages(3));
    const QString once = path(QStringLiteral("once.pdf"));
    const QString twice = path(QStringLiteral("twice.pdf"));
    ASSERT_EQ(exportPages(from, {2}, false, once).completions, 1);
    ASSERT_EQ(exportPages(from, {2, 2, 2}, false, twice).completions, 1);
    QPDF read;
    read.processFile(twice.toLocal8Bit().constData());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(read).getAllPages();
    ASSERT_EQ(pages.size(), 3u);
    // Each output page shows the same copy of the source page.
    const auto form = [](QPDFPageObjectHelper& page) {
        return page.getAttribute("/Resources", false).getKey("/XObject").getKey("/FolioroPage").getObjGen();
    };
    EXPECT_EQ(form(pages[0]), form(pages[1]));
    EXPECT_EQ(form(pages[1]), form(pages[2]));
}

// --- the pages themselves ----------------------------------------------------------------------------------------

TEST_F(PDFExporterTest, PagesStayVectorAndTurnedPagesComeOutUprightWithTheirSidesExchanged) {
    struct Case {
        int rotate;
        QSizeF expectedSize;
    };
    const QList<Case> cases = {{0, {400, 600}}, {90, {600, 400}}, {180, {400, 600}}, {270, {600, 400}}};
    QList<PageSpec> specs;
    for (const Case& c : cases) {
        specs.append({QRectF(0, 0, 400, 600), c.rotate, pageColour(static_cast<int>(specs.size()) + 1)});
    }
    const QString from = source(specs);
    const QString to = path(QStringLiteral("turned.pdf"));
    ASSERT_EQ(exportPages(from, {1, 2, 3, 4}, false, to).completions, 1);

    QPDF read;
    read.processFile(to.toLocal8Bit().constData());
    std::vector<QPDFPageObjectHelper> outputPages = QPDFPageDocumentHelper(read).getAllPages();
    ASSERT_EQ(outputPages.size(), 4u);
    for (int index = 0; index < 4; ++index) {
        const Case& c = cases[index];
        const auto box = outputPages[static_cast<size_t>(index)].getMediaBox().getArrayAsRectangle();
        EXPECT_DOUBLE_EQ(box.urx - box.llx, c.expectedSize.width()) << c.rotate;
        EXPECT_DOUBLE_EQ(box.ury - box.lly, c.expectedSize.height()) << c.rotate;
        EXPECT_FALSE(outputPages[static_cast<size_t>(index)].getObjectHandle().hasKey("/Rotate")) << c.rotate;
        // The copy is the page's own content, not a picture of it.
        EXPECT_TRUE(outputPages[static_cast<size_t>(index)]
                        .getAttribute("/Resources", false)
                        .getKey("/XObject")
                        .getKey("/FolioroPage")
                        .isFormXObject())
            << c.rotate;

        // It looks like the source page as a reader shows it: same size, marker in the same corner.
        EXPECT_EQ(pagePointSize(to, index), c.expectedSize) << c.rotate;
        const QImage shown = renderPage(from, index);
        const QImage exported = renderPage(to, index);
        ASSERT_EQ(shown.size(), exported.size()) << c.rotate;
        for (const QPointF at : {QPointF(0.04, 0.04), QPointF(0.96, 0.04), QPointF(0.04, 0.96), QPointF(0.96, 0.96),
                                 QPointF(0.5, 0.5), QPointF(0.2, 0.7)}) {
            const QPoint pixel(static_cast<int>(at.x() * shown.width()), static_cast<int>(at.y() * shown.height()));
            EXPECT_TRUE(near(shown.pixelColor(pixel), exported.pixelColor(pixel)))
                << "rotate " << c.rotate << " at " << pixel.x() << "," << pixel.y();
        }
    }
    // A page turned clockwise by a quarter shows the lower left corner of its content at the top left.
    const QImage quarter = renderPage(to, 1);
    EXPECT_TRUE(near(quarter.pixelColor(10, 10), Qt::black));
    EXPECT_TRUE(near(quarter.pixelColor(quarter.width() - 10, quarter.height() - 10), pageColour(2)));
}

TEST_F(PDFExporterTest, PagesOfEveryGeometryLookAsTheyDidWhereTheyShowTheWholeMediaBox) {
    // Boxes larger, smaller, reversed, away from the origin, inherited, not whole points; turns by -90, 45 and
    // 180; pages with images and annotations; a file locked by an owner password.
    int compared = 0;
    for (const char* name : {pdffixtures::kGeometry, pdffixtures::kRulers, pdffixtures::kAnnotated,
                             pdffixtures::kOwnerPassword, pdffixtures::kRotated}) {
        const QString from = pdfkittest::fixturePath(name);
        ASSERT_FALSE(from.isEmpty()) << name;
        const QString to = path(QStringLiteral("all-%1").arg(QString::fromLatin1(name)));
        ExportRun run(to);
        QVPDFExporter::printRedliningToPDF(from, to, run.progress(), run.completion(), run.failure());
        const Outcome outcome = run.wait();
        ASSERT_EQ(outcome.completions, 1) << name;
        QPdfDocument shown;
        QPdfDocument exported;
        ASSERT_EQ(shown.load(from), QPdfDocument::Error::None) << name;
        ASSERT_EQ(exported.load(to), QPdfDocument::Error::None) << name;
        ASSERT_EQ(exported.pageCount(), shown.pageCount()) << name;
        for (int index = 0; index < shown.pageCount(); ++index) {
            const QSizeF shownSize = shown.pagePointSize(index);
            const QSizeF exportedSize = exported.pagePointSize(index);
            // A page whose crop box is smaller than its media box comes out the size of its media box; the
            // others come out as they are shown.
            if (std::abs(shownSize.width() - exportedSize.width()) > 1.0 ||
                std::abs(shownSize.height() - exportedSize.height()) > 1.0) {
                continue;
            }
            ++compared;
            const double perPoint = 200.0 / std::max(exportedSize.width(), exportedSize.height());
            const QSize pixels = (exportedSize * perPoint).toSize();
            const QImage before = shown.render(index, pixels).convertToFormat(QImage::Format_RGB32);
            const QImage after = exported.render(index, pixels).convertToFormat(QImage::Format_RGB32);
            int differing = 0;
            for (int y = 0; y < pixels.height(); ++y) {
                for (int x = 0; x < pixels.width(); ++x) {
                    differing += near(before.pixelColor(x, y), after.pixelColor(x, y), 40) ? 0 : 1;
                }
            }
            // Anti-aliasing may differ along edges; the content may not.
            EXPECT_LT(differing, pixels.width() * pixels.height() / 100) << name << " page " << index + 1;
        }
    }
    EXPECT_GE(compared, 15);  // of 20 pages, those whose crop box is the whole media box
}

TEST_F(PDFExporterTest, PagesWithBoxesAndTurnsNoNumberCanHoldComeOutAsAReaderShowsThem) {
    // Reals of the file beyond what a double holds read as infinite; two of them give a side of no size at all.
    const std::string huge = std::string(400, '9') + ".5";
    struct Case {
        const char* name;
        std::string page;  // the page dictionary's own keys
        QSizeF expectedSize;
    };
    const QList<Case> cases = {
        {"infinite media box side", "/MediaBox [0 0 " + huge + " 792]", {612, 792}},
        {"media box corners both infinite", "/MediaBox [" + huge + " 0 " + huge + " 792]", {612, 792}},
        {"media box covering nothing", "/MediaBox [0 0 0 0]", {612, 792}},
        {"media box with corners reversed", "/MediaBox [400 600 0 0]", {400, 600}},
        {"crop box corners both infinite",
         "/MediaBox [0 0 400 600] /CropBox [" + huge + " 0 " + huge + " 600]",
         {400, 600}},
        {"turn of 45 degrees", "/MediaBox [0 0 400 600] /Rotate 45", {400, 600}},
        {"infinite turn", "/MediaBox [0 0 400 600] /Rotate " + huge, {400, 600}},
        {"turn beyond any integer", "/MediaBox [0 0 400 600] /Rotate 99999999999999999990.0", {600, 400}},
        {"turn of minus 450.5 degrees", "/MediaBox [0 0 400 600] /Rotate -450.5", {600, 400}},
    };
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper helper(pdf);
    for (const Case& c : cases) {
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page " + c.page + " /Resources << >> >>");
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "0.5 g 0 0 1000 1000 re f\n"));
        helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    const QString from = path(QStringLiteral("hostile.pdf"));
    const QByteArray fileName = QFile::encodeName(from);
    QPDFWriter writer(pdf, fileName.constData());
    writer.write();

    QList<int> pages;
    for (int page = 1; page <= cases.size(); ++page) {
        addRectangle(page, QRectF(0, 0, 400, 400), {100, 100}, {300, 300});
        pages.append(page);
    }
    const QString to = path(QStringLiteral("hostile-out.pdf"));
    const Outcome outcome = exportPages(from, pages, true, to);
    ASSERT_EQ(outcome.completions, 1) << (outcome.failure ? outcome.failure->description.toStdString() : "");
    ASSERT_EQ(pageCountOf(to), cases.size());
    for (int index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        EXPECT_EQ(pagePointSize(to, index), c.expectedSize) << c.name;
        // As the pixel engine shows the source page.
        EXPECT_EQ(pagePointSize(from, index), c.expectedSize) << c.name;
        // The drawing, from a quarter to three quarters of the page view, is on the page.
        const QImage image = renderPage(to, index);
        EXPECT_TRUE(isReddish(image.pixelColor(image.width() / 4, image.height() / 2))) << c.name;
    }
}

// --- drawings ----------------------------------------------------------------------------------------------------

TEST_F(PDFExporterTest, DrawingsGoOutOnlyWhenAskedForAtThePagesScale) {
    const QString from = source(plainPages(3));
    // Drawn on a page view half the page's size: 200 x 300 for a 400 x 600 page.
    const QRectF halfView(0, 0, 200, 300);
    const auto rect = addRectangle(2, halfView, {20, 30}, {70, 80});
    const QRectF frameBefore = rect->frame();
    const QRectF pageFrameBefore = rect->pageFrame();

    const QString without = path(QStringLiteral("without.pdf"));
    const QString with = path(QStringLiteral("with.pdf"));
    ASSERT_EQ(exportPages(from, {1, 2}, false, without).completions, 1);
    ASSERT_EQ(exportPages(from, {1, 2}, true, with).completions, 1);

    // Rendered at two pixels a point: the outline drawn from (20, 30) to (70, 80) on the half-size view lies from
    // (40, 60) to (140, 160) on the page, i.e. (80, 120) to (280, 320) in pixels.
    const double scale = 2.0;
    const QImage plain = renderPage(without, 1, scale);
    const QImage drawn = renderPage(with, 1, scale);
    const QImage otherPage = renderPage(with, 0, scale);
    const QList<QPoint> onOutline = {QPoint(180, 120), QPoint(280, 220), QPoint(180, 320), QPoint(80, 220)};
    for (const QPoint at : onOutline) {
        EXPECT_TRUE(isReddish(drawn.pixelColor(at))) << at.x() << "," << at.y();
        EXPECT_FALSE(isReddish(plain.pixelColor(at))) << at.x() << "," << at.y();
        EXPECT_FALSE(isReddish(otherPage.pixelColor(at))) << at.x() << "," << at.y();
    }
    // Not at its on-screen size and place, and not filled.
    EXPECT_FALSE(isReddish(drawn.pixelColor(QPoint(90, 160))));  // (45, 80) pt: the small outline's bottom edge
    EXPECT_TRUE(near(drawn.pixelColor(QPoint(180, 220)), pageColour(2)));
    // The store's own object is as it was.
    EXPECT_EQ(rect->frame(), frameBefore);
    EXPECT_EQ(rect->pageFrame(), pageFrameBefore);
    ASSERT_NE(store().getRedliningObjectsForPage(2), nullptr);
    EXPECT_EQ(store().getRedliningObjectsForPage(2)->size(), 1);
}

// A drawing still selected on screen wears the selection's dashes; it goes out with the solid line it was drawn
// with, and the screen shows it deselected afterwards, as after a save.
TEST_F(PDFExporterTest, ASelectedDrawingGoesOutWithItsOwnLineNotTheSelectionsDashes) {
    const QString from = source(plainPages(1));
    const QRectF fullView(0, 0, 400, 600);
    const auto rect = addRectangle(1, fullView, {40, 60}, {360, 540});
    store().selectRedliningObject(rect);
    ASSERT_EQ(rect->lineDashPattern(), (QList<qreal>{14.0, 7.0}));

    const QString to = path(QStringLiteral("selected.pdf"));
    ASSERT_EQ(exportPages(from, {1}, true, to).completions, 1);
    // Along the top edge, well inside its corners, every pixel is the line's: the selection's dashes would leave a
    // gap of 7 points after every 14.
    const QImage image = renderPage(to, 0);
    ASSERT_FALSE(image.isNull());
    int gaps = 0;
    for (int x = 60; x <= 340; ++x) {
        if (!isReddish(image.pixelColor(x, 60))) {
            ++gaps;
        }
    }
    EXPECT_EQ(gaps, 0);
    EXPECT_FALSE(store().isObjectSelected());
    EXPECT_TRUE(rect->lineDashPattern().isEmpty());
}

TEST_F(PDFExporterTest, DrawingsLandWhereTheyWereDrawnOnThePageAsShown) {
    // The drawing is made on a view of the page as it shows (a turned page shows with its sides exchanged), its
    // outline from 10 % to 30 % of the view's width and height.
    struct Case {
        const char* name;
        PageSpec page;
    };
    const QList<Case> cases = {
        {"upright", {QRectF(0, 0, 400, 600), 0, pageColour(1)}},
        {"quarter turn", {QRectF(0, 0, 400, 600), 90, pageColour(2)}},
        {"half turn", {QRectF(0, 0, 400, 600), 180, pageColour(3)}},
        {"three quarters", {QRectF(0, 0, 400, 600), 270, pageColour(4)}},
        {"media box off the origin, not whole points", {QRectF(30, 50, 410.5, 590.25), 0, pageColour(5)}},
    };
    QList<PageSpec> specs;
    for (const Case& c : cases) {
        specs.append(c.page);
    }
    const QString from = source(specs);
    QList<int> pages;
    for (int page = 1; page <= cases.size(); ++page) {
        const PageSpec& spec = cases[page - 1].page;
        const bool sideways = spec.rotate == 90 || spec.rotate == 270;
        const QSizeF shown = sideways ? spec.mediaBox.size().transposed() : spec.mediaBox.size();
        const QRectF view(QPointF(0, 0), shown * 0.75);
        addRectangle(page, view, {view.width() * 0.1, view.height() * 0.1}, {view.width() * 0.3, view.height() * 0.3});
        pages.append(page);
    }
    const QString to = path(QStringLiteral("placed.pdf"));
    ASSERT_EQ(exportPages(from, pages, true, to).completions, 1);
    for (int index = 0; index < cases.size(); ++index) {
        const QImage image = renderPage(to, index, 2.0);
        ASSERT_FALSE(image.isNull()) << cases[index].name;
        const auto at = [&image](double x, double y) {
            return image.pixelColor(static_cast<int>(x * image.width()), static_cast<int>(y * image.height()));
        };
        EXPECT_TRUE(isReddish(at(0.2, 0.1))) << cases[index].name;  // top edge
        EXPECT_TRUE(isReddish(at(0.3, 0.2))) << cases[index].name;  // right edge
        EXPECT_TRUE(isReddish(at(0.1, 0.2))) << cases[index].name;  // left edge
        EXPECT_FALSE(isReddish(at(0.2, 0.2))) << cases[index].name;
        EXPECT_FALSE(isReddish(at(0.8, 0.8))) << cases[index].name;
        EXPECT_FALSE(isReddish(at(0.2, 0.8))) << cases[index].name;
        EXPECT_FALSE(isReddish(at(0.8, 0.2))) << cases[index].name;
    }
    QDir().mkpath(buildpaths::testArtifacts());
    for (int index = 0; index < cases.size(); ++index) {
        renderPage(to, index).save(buildpaths::testArtifacts() +
                                   QStringLiteral("/pdf-export-drawing-page-%1.png").arg(index + 1));
    }
}

TEST_F(PDFExporterTest, ATextGoesOutAsTextOnItsPage) {
    const QString from = source(plainPages(2));
    const QRectF view(0, 0, 400, 600);
    auto text = std::make_shared<QVRedliningTextObject>(view);
    text->setSuperLayerFrame(view);
    text->performDrawOperation({40, 40}, QVRedliningObject::kGestureBegan);
    text->performDrawOperation({300, 100}, QVRedliningObject::kGestureChanged);
    text->performDrawOperation({300, 100}, QVRedliningObject::kGestureEnded);
    text->setTextViewText(QStringLiteral("Visit on Monday"));
    text->endEditing();
    store().addRedliningObject(text, 2);

    const QString to = path(QStringLiteral("text.pdf"));
    ASSERT_EQ(exportPages(from, {1, 2}, true, to).completions, 1);
    QPdfDocument document;
    ASSERT_EQ(document.load(to), QPdfDocument::Error::None);
    EXPECT_TRUE(document.getAllText(1).text().contains(QStringLiteral("Visit on Monday")))
        << document.getAllText(1).text().toStdString();
    EXPECT_FALSE(document.getAllText(0).text().contains(QStringLiteral("Visit")));
    const QImage image = renderPage(to, 1);
    int red = 0;
    const QRect box = text->containerFrame().toAlignedRect();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isReddish(image.pixelColor(x, y))) {
                EXPECT_TRUE(box.adjusted(-2, -2, 2, 2).contains(x, y)) << x << "," << y;
                ++red;
            }
        }
    }
    EXPECT_GT(red, 50);
}

TEST_F(PDFExporterTest, APhotoGoesOutWithItsPixels) {
    const QString from = source(plainPages(1));
    // Drawn on a page view of half the page's size; the photo fills the dragged box exactly (same aspect ratio).
    const QRectF view(0, 0, 200, 300);
    auto image = std::make_shared<QVRedliningImageObject>(view);
    image->setSuperLayerFrame(view);
    image->performDrawOperation({50, 50}, QVRedliningObject::kGestureBegan);
    image->performDrawOperation({150, 100}, QVRedliningObject::kGestureChanged);
    image->performDrawOperation({150, 100}, QVRedliningObject::kGestureEnded);
    QImage photo(40, 20, QImage::Format_ARGB32);
    photo.fill(QColor(20, 40, 230));
    image->imagePickerDidFinishPickingImage(photo, 0);
    store().addRedliningObject(image, 1);

    const QString to = path(QStringLiteral("photo.pdf"));
    ASSERT_EQ(exportPages(from, {1}, true, to).completions, 1);
    const QImage page = renderPage(to, 0);
    // On the page the box runs from (100, 100) to (300, 200).
    for (const QPoint at : {QPoint(110, 110), QPoint(200, 150), QPoint(290, 190)}) {
        EXPECT_TRUE(near(page.pixelColor(at), QColor(20, 40, 230), 20)) << at.x() << "," << at.y();
    }
    for (const QPoint at : {QPoint(90, 150), QPoint(310, 150), QPoint(200, 90), QPoint(200, 210)}) {
        EXPECT_TRUE(near(page.pixelColor(at), pageColour(1))) << at.x() << "," << at.y();
    }
}

TEST_F(PDFExporterTest, ACroppedPageFillsItsMediaBoxAndItsDrawingsStayOnIt) {
    struct Case {
        const char* name;
        QRectF cropBox;
        QRectF shownOnPage;  // where the page as shown lands on the 400 x 600 output page, y downwards
    };
    // The crop boxes hold the corner marker in their lower left corner.
    const QList<Case> cases = {
        {"same shape as the page", QRectF(0, 0, 200, 300), QRectF(0, 0, 400, 600)},
        {"square", QRectF(0, 0, 200, 200), QRectF(0, 100, 400, 400)},
        {"wide", QRectF(0, 0, 300, 100), QRectF(0, 233.33, 400, 133.33)},
    };
    QList<PageSpec> specs;
    for (const Case& c : cases) {
        specs.append({QRectF(0, 0, 400, 600), 0, pageColour(static_cast<int>(specs.size()) + 1), c.cropBox});
        // Drawn on a view of the page as shown, at its size, from 10 % to 30 % of its width and height.
        const QRectF view(QPointF(0, 0), c.cropBox.size());
        addRectangle(static_cast<int>(specs.size()), view, {view.width() * 0.1, view.height() * 0.1},
                     {view.width() * 0.3, view.height() * 0.3});
    }
    const QString from = source(specs);
    const QString to = path(QStringLiteral("cropped.pdf"));
    ASSERT_EQ(exportPages(from, {1, 2, 3}, true, to).completions, 1);
    for (int index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        EXPECT_EQ(pagePointSize(to, index), QSizeF(400, 600)) << c.name;
        const QImage page = renderPage(to, index);
        const QRectF shown = c.shownOnPage;
        const auto at = [&page, &shown](double x, double y) {
            return page.pixelColor(QPointF(shown.x() + x * shown.width(), shown.y() + y * shown.height()).toPoint());
        };
        // The marker, scaled with the page, at the shown page's lower left corner.
        const double markerScale = shown.width() / c.cropBox.width();
        EXPECT_TRUE(
            near(page.pixelColor(QPointF(30 * markerScale, shown.bottom() - 30 * markerScale).toPoint()), Qt::black))
            << c.name;
        EXPECT_TRUE(isReddish(at(0.2, 0.1))) << c.name;
        EXPECT_TRUE(isReddish(at(0.3, 0.2))) << c.name;
        EXPECT_TRUE(isReddish(at(0.1, 0.2))) << c.name;
        EXPECT_FALSE(isReddish(at(0.2, 0.2))) << c.name;
        EXPECT_FALSE(isReddish(at(0.7, 0.7))) << c.name;
    }
}

TEST_F(PDFExporterTest, TheWholeDocumentGoesOutWithItsDrawings) {
    const QString from = source(plainPages(3));
    addRectangle(3, QRectF(0, 0, 400, 600), {100, 100}, {300, 300});
    const QString to = path(QStringLiteral("whole.pdf"));
    ExportRun run(to);
    QVPDFExporter::printRedliningToPDF(from, to, run.progress(), run.completion(), run.failure());
    const Outcome outcome = run.wait();
    ASSERT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.progress.size(), 4);
    ASSERT_EQ(pageCountOf(to), 3);
    for (int index = 0; index < 3; ++index) {
        EXPECT_TRUE(near(middleColour(to, index), pageColour(index + 1))) << index;
    }
    EXPECT_TRUE(isReddish(renderPage(to, 2).pixelColor(200, 100)));
}

// --- failures ----------------------------------------------------------------------------------------------------

TEST_F(PDFExporterTest, AnExportThatCannotBeDoneFailsWithoutWritingAnything) {
    const QString fivePages = source(plainPages(5), QStringLiteral("five.pdf"));
    const QString noPages = source({}, QStringLiteral("empty.pdf"));
    const QString broken = path(QStringLiteral("broken.pdf"));
    ASSERT_TRUE(testsupport::writeFile(broken, "%PDF-1.4\n1 0 obj\n<< /Type /Catalog"));
    // A wrong page is named exactly; for a source that cannot be read the reason follows the given start.
    struct Case {
        const char* name;
        QString source;
        QList<int> pages;
        int code;
        QString description;
    };
    const QString wrongPage = QStringLiteral("The page '%1' is greater then the maximum page of the pdf '%2'");
    const QString notAPage = QStringLiteral("The page '0' is no page of the pdf (pages 1 to '5')");
    const QString unreadable = QStringLiteral("The pdf '%1' cannot be read: ");
    const QString missing = path(QStringLiteral("missing.pdf"));
    const QString locked = pdfkittest::fixturePath(pdffixtures::kUserPassword);
    const QString deepTree = path(QStringLiteral("deep-tree.pdf"));
    ASSERT_TRUE(pdfkittest::writeNestedPageTree(deepTree, 30000, false));
    const int wrong = QVPDFExporter::kWrongPageError;
    const int unread = QVPDFExporter::kSourceError;
    const QList<Case> cases = {
        {"beyond the last page", fivePages, {7}, wrong, wrongPage.arg(7).arg(5)},
        {"a later page beyond the last", fivePages, {1, 2, 6}, wrong, wrongPage.arg(6).arg(5)},
        {"page zero", fivePages, {0, 1}, wrong, notAPage},
        {"a source without pages", noPages, {1}, wrong, wrongPage.arg(1).arg(0)},
        {"no source", missing, {1}, unread, unreadable.arg(QStringLiteral("missing.pdf"))},
        {"a damaged source", broken, {1}, unread, unreadable.arg(QStringLiteral("broken.pdf"))},
        {"a source that needs a password", locked, {1}, unread, unreadable.arg(QStringLiteral("user-password.pdf"))},
        {"a source whose page tree is nested too deep",
         deepTree,
         {1},
         unread,
         unreadable.arg(QStringLiteral("deep-tree.pdf"))},
    };
    for (const Case& c : cases) {
        for (const bool redlining : {false, true}) {
            const QString to = path(QStringLiteral("failed.pdf"));
            const Outcome outcome = exportPages(c.source, c.pages, redlining, to);
            ASSERT_TRUE(outcome.failure.has_value()) << c.name;
            EXPECT_EQ(outcome.failure->domain, QString::fromLatin1(QVPDFExporter::kErrorDomain)) << c.name;
            EXPECT_EQ(outcome.failure->code, c.code) << c.name;
            if (c.code == QVPDFExporter::kWrongPageError) {
                EXPECT_EQ(outcome.failure->description, c.description) << c.name;
            } else {
                EXPECT_TRUE(outcome.failure->description.startsWith(c.description))
                    << c.name << ": " << outcome.failure->description.toStdString();
            }
            EXPECT_TRUE(outcome.progress.isEmpty()) << c.name;
            EXPECT_EQ(outcome.completions, 0) << c.name;
            EXPECT_TRUE(outcome.allOnMainThread) << c.name;
            EXPECT_FALSE(QFileInfo::exists(to)) << c.name;
        }
    }
}

TEST_F(PDFExporterTest, AFailedExportLeavesAnEarlierFileAtTheSavePathAsItWas) {
    const QString from = source(plainPages(5));
    const QString to = path(QStringLiteral("kept.pdf"));
    ASSERT_EQ(exportPages(from, {1}, false, to).completions, 1);
    QFile before(to);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();

    const Outcome outcome = exportPages(from, {7}, false, to);
    ASSERT_TRUE(outcome.failure.has_value());
    QFile after(to);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
}

TEST_F(PDFExporterTest, AnOutputThatCannotBeWrittenFailsAfterTheProgressOfItsPages) {
    const QString from = source(plainPages(2));
    const QString to = path(QStringLiteral("no-such-folder/out.pdf"));
    const Outcome outcome = exportPages(from, {1, 2}, false, to);
    ASSERT_TRUE(outcome.failure.has_value());
    EXPECT_EQ(outcome.failure->code, QVPDFExporter::kWriteError);
    EXPECT_EQ(outcome.progress.size(), 2);  // the pages were made; only the file could not be written
    EXPECT_EQ(outcome.completions, 0);
    EXPECT_FALSE(QFileInfo::exists(to));
}

// --- quitting ----------------------------------------------------------------------------------------------------

// An application that quits has left its event loop: nothing posted to the main thread runs any more, and the end of
// the process waits for the pool's work. An export still running then is cancelled, so that it never waits for the
// main thread: the pool empties although the main thread answers nothing, no block is called (not even by the calls
// it had posted, once the main thread gets to them), and nothing is left at the save path.
TEST_F(PDFExporterTest, AnExportRunningAtQuitIsCancelledWithoutWaitingForTheMainThread) {
    const QString from = source(plainPages(4));
    addRectangle(2, QRectF(0, 0, 400, 600), {100, 100}, {300, 300});
    struct Case {
        const char* name;
        bool redlining;
        bool range;
    };
    const QList<Case> cases = {
        {"chosen pages with drawings", true, false},
        {"chosen pages without drawings", false, false},
        {"a page range", false, true},
    };
    for (const Case& c : cases) {
        const QString to = path(QStringLiteral("quit.pdf"));
        int calls = 0;
        auto progress = [&calls](double) { ++calls; };
        auto completion = [&calls] { ++calls; };
        auto failure = [&calls](const Error&) { ++calls; };
        if (c.range) {
            QVPDFExporter::printPDFWithPath(from, 1, 4, to, progress, completion, failure);
        } else {
            QVPDFExporter::printRedliningToPDF(from, {1, 2, 3, 4}, c.redlining, to, progress, completion, failure);
        }
        // From here on the main thread runs no event loop, as after the application's.
        QVPDFExporter::cancelAllExports();
        EXPECT_TRUE(dispatch::threadPool().waitForDone(60'000)) << c.name << ": the export still waits";
        testsupport::drainMainQueue();
        EXPECT_EQ(calls, 0) << c.name;
        EXPECT_FALSE(QFileInfo::exists(to)) << c.name;
    }
    // The store's drawing is untouched, and a later export runs as usual.
    ASSERT_NE(store().getRedliningObjectsForPage(2), nullptr);
    EXPECT_EQ(store().getRedliningObjectsForPage(2)->size(), 1);
    EXPECT_EQ(exportPages(from, {2}, true, path(QStringLiteral("after.pdf"))).completions, 1);
}

// A quit that comes while one of the export's own blocks runs (the main thread is inside it) cannot wait for the
// export; the export still stops after that block, calls nothing more and takes its file away.
TEST_F(PDFExporterTest, AnExportCancelledFromInsideItsOwnProgressStopsAfterIt) {
    const QString from = source(plainPages(4));
    const QString to = path(QStringLiteral("cancelled-within.pdf"));
    QList<double> progress;
    int ends = 0;
    QVPDFExporter::printRedliningToPDF(
        from, {1, 2, 3, 4}, false, to,
        [&progress](double value) {
            progress.append(value);
            QVPDFExporter::cancelAllExports();
        },
        [&ends] { ++ends; }, [&ends](const Error&) { ++ends; });
    ASSERT_TRUE(testsupport::spinUntil([&progress] { return !progress.isEmpty(); }));
    EXPECT_TRUE(dispatch::threadPool().waitForDone(60'000));
    testsupport::drainMainQueue();
    EXPECT_EQ(progress, QList<double>{0.0});
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(QFileInfo::exists(to));
}

// The quit goes on after its cancel, and what it still runs on the main thread (the main queue's waiting work, which
// a quit serves without its event loop, as the wait for a data reset does) may ask for an export. That export is
// cancelled too, before it starts: no block is called and nothing is written, also while the main queue is served.
// Once the event loop runs again (an application that goes on) exports start as usual.
TEST_F(PDFExporterTest, AnExportAskedForAfterTheQuitsCancelIsCancelledToo) {
    const QString from = source(plainPages(3));
    addRectangle(1, QRectF(0, 0, 400, 600), {100, 100}, {300, 300});
    const QString to = path(QStringLiteral("after-quit.pdf"));
    QVPDFExporter::cancelAllExports();
    int calls = 0;
    const auto count = [&calls](auto&&...) { ++calls; };
    QVPDFExporter::printRedliningToPDF(from, {1, 2, 3}, true, to, count, count, count);
    QVPDFExporter::printPDFWithPath(from, 1, 3, to, count, count, count);
    // The quit's own wait serves the main queue, and only it, until the pool has nothing left to do.
    dispatch::MainQueue::serveUntil([] { return dispatch::threadPool().waitForDone(0); });
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(QFileInfo::exists(to));
    testsupport::drainMainQueue();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(exportPages(from, {1}, true, path(QStringLiteral("later.pdf"))).completions, 1);
}

// --- the page-range export ---------------------------------------------------------------------------------------

TEST_F(PDFExporterTest, TheRangeFromZeroToThreeCopiesTheFirstThreePages) {
    const QString from = source(plainPages(5));
    addRectangle(1, QRectF(0, 0, 400, 600), {100, 100}, {300, 300});  // never drawn by the range export
    const QString to = path(QStringLiteral("range.pdf"));
    ExportRun run(to);
    QVPDFExporter::printPDFWithPath(from, 0, 3, to, run.progress(), run.completion(), run.failure());
    const Outcome outcome = run.wait();

    ASSERT_FALSE(outcome.failure.has_value()) << outcome.failure->description.toStdString();
    ASSERT_EQ(outcome.progress.size(), 5);
    const float step = 1.0f / 3.0f;
    EXPECT_DOUBLE_EQ(outcome.progress[0], 0.0);
    EXPECT_DOUBLE_EQ(outcome.progress[1], static_cast<double>(step));
    EXPECT_DOUBLE_EQ(outcome.progress[2], static_cast<double>(step + step));
    EXPECT_NEAR(outcome.progress[3], 1.0, 1e-6);
    EXPECT_DOUBLE_EQ(outcome.progress[4], 1.0);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_TRUE(outcome.allOnMainThread);
    ASSERT_EQ(pageCountOf(to), 3);
    for (int index = 0; index < 3; ++index) {
        EXPECT_TRUE(near(middleColour(to, index), pageColour(index + 1))) << index;
    }
    EXPECT_FALSE(isReddish(renderPage(to, 0).pixelColor(200, 100)));
}

TEST_F(PDFExporterTest, TheRangeExportFailsForWhatItCannotCopy) {
    const QString fivePages = source(plainPages(5), QStringLiteral("five.pdf"));
    struct Case {
        const char* name;
        QString source;
        int fromPage;
        int toPage;
        int code;
    };
    const QList<Case> cases = {
        {"beyond the last page", fivePages, 1, 6, QVPDFExporter::kWrongPageError},
        {"no source", path(QStringLiteral("missing.pdf")), 1, 1, QVPDFExporter::kSourceError},
        {"a source without pages", source({}, QStringLiteral("empty.pdf")), 0, 0, QVPDFExporter::kWrongPageError},
    };
    for (const Case& c : cases) {
        const QString to = path(QStringLiteral("range-failed.pdf"));
        ExportRun run(to);
        QVPDFExporter::printPDFWithPath(c.source, c.fromPage, c.toPage, to, run.progress(), run.completion(),
                                        run.failure());
        const Outcome outcome = run.wait();
        ASSERT_TRUE(outcome.failure.has_value()) << c.name;
        EXPECT_EQ(outcome.failure->code, c.code) << c.name;
        EXPECT_TRUE(outcome.progress.isEmpty()) << c.name;
        EXPECT_EQ(outcome.completions, 0) << c.name;
        EXPECT_FALSE(QFileInfo::exists(to)) << c.name;
    }
}

TEST_F(PDFExporterTest, AnEmptyOrBackwardRangeWritesADocumentWithoutPages) {
    const QString from = source(plainPages(5));
    const QString to = path(QStringLiteral("backward.pdf"));
    ExportRun run(to);
    QVPDFExporter::printPDFWithPath(from, 4, 2, to, run.progress(), run.completion(), run.failure());
    const Outcome outcome = run.wait();
    ASSERT_FALSE(outcome.failure.has_value());
    EXPECT_EQ(outcome.progress, (QList<double>{0.0, 1.0}));
    EXPECT_EQ(outcome.completions, 1);
    QPDF read;
    read.processFile(to.toLocal8Bit().constData());
    EXPECT_EQ(QPDFPageDocumentHelper(read).getAllPages().size(), 0u);
}

// --- the writer on its own -----------------------------------------------------------------------------------------

TEST_F(PDFExporterTest, TheWriterGivesNoneForADocumentWithoutPagesAndStepsThroughPages) {
    const QString empty = source({}, QStringLiteral("empty.pdf"));
    EXPECT_EQ(QVPDFWriter::initWithPDFDocument(QVPDFWriter::openPDFDocument(empty), path(QStringLiteral("none.pdf"))),
              nullptr);
    EXPECT_EQ(QVPDFWriter::initWithPDFDocument(nullptr, path(QStringLiteral("none.pdf"))), nullptr);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("none.pdf"))));

    QList<PageSpec> specs = plainPages(2);
    specs[1].rotate = 90;
    const QString from = source(specs);
    auto writer =
        QVPDFWriter::initWithPDFDocument(QVPDFWriter::openPDFDocument(from), path(QStringLiteral("steps.pdf")));
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->numberOfPages(), 2);
    writer->beginPage();
    EXPECT_EQ(writer->getPageRotation(), 0);
    EXPECT_EQ(writer->getCurrentMediaBox(), QRectF(0, 0, 400, 600));
    writer->endPage();
    writer->beginPage();
    EXPECT_EQ(writer->getPageRotation(), 90);
    EXPECT_EQ(writer->getCurrentMediaBox(), QRectF(0, 0, 600, 400));
    writer->getContext().fillRect(QRectF(0, 0, 100, 50), Qt::red);
    writer->endPage();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("steps.pdf"))));
    QString reason;
    ASSERT_TRUE(writer->finish(&reason)) << reason.toStdString();
    EXPECT_FALSE(writer->finish());
    ASSERT_EQ(pageCountOf(path(QStringLiteral("steps.pdf"))), 2);
    const QImage turned = renderPage(path(QStringLiteral("steps.pdf")), 1);
    EXPECT_TRUE(isReddish(turned.pixelColor(50, 25)));
    EXPECT_FALSE(isReddish(turned.pixelColor(150, 25)));
}

// The pages' forms are made in the output: the source's instance gains no object, as a new object there has qpdf read
// every object the file's table lists first, reached by a page or not.
TEST_F(PDFExporterTest, TheWriterMakesNoObjectInTheSource) {
    QList<PageSpec> specs = plainPages(2);
    specs[1].rotate = 90;
    const std::shared_ptr<QPDF> document = QVPDFWriter::openPDFDocument(source(specs));
    ASSERT_TRUE(document);
    const std::size_t before = document->getAllObjects().size();
    auto writer = QVPDFWriter::initWithPDFDocument(document, path(QStringLiteral("source-untouched.pdf")));
    ASSERT_NE(writer, nullptr);
    for (int page = 0; page < 2; ++page) {
        writer->beginPage();
        writer->getContext().fillRect(QRectF(0, 0, 100, 50), Qt::red);
        writer->endPage();
    }
    QString reason;
    ASSERT_TRUE(writer->finish(&reason)) << reason.toStdString();
    EXPECT_EQ(document->getAllObjects().size(), before);
    ASSERT_EQ(pageCountOf(path(QStringLiteral("source-untouched.pdf"))), 2);
    EXPECT_TRUE(isReddish(renderPage(path(QStringLiteral("source-untouched.pdf")), 1).pixelColor(50, 25)));
}

}  // namespace
