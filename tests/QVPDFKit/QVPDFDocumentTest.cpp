#include "QVPDFKit/PageRenderer.h"
#include "QVPDFKit/QVPDFAnnotationManager.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/log/Log.h"
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/DamagedFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QPdfDocument>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct OpenOutcome {
    int completions = 0;
    std::optional<Error> error;
};

OpenOutcome openUrl(const QUrl& url) {
    OpenOutcome outcome;
    QVPDFDocument::getInstance().openDocument(
        url, [&outcome] { ++outcome.completions; }, [&outcome](const Error& error) { outcome.error = error; });
    return outcome;
}

// The read-only mappings of the file at `path` in this process, as the system lists them.
int mappingsOf(const QString& path) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return -1;
    }
    int count = 0;
    const QByteArray name = QFile::encodeName(path);
    for (const QByteArray& line : maps.readAll().split('\n')) {
        // A file replaced by rename is listed with " (deleted)" after its name, which still starts the field.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields[5] == name && fields[1].startsWith("r-")) {
            ++count;
        }
    }
    return count;
}

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        core::NotificationCenter::defaultCenter().addObserver(&m_observerOwner,
                                                              QString::fromLatin1(QVPDFDocument::kClosedNotification),
                                                              [this](const core::Notification&) { ++m_closedEvents; });
    }
    void TearDown() override { document().closeDocument(); }

    static QVPDFDocument& document() { return QVPDFDocument::getInstance(); }

    QObject m_observerOwner;
    int m_closedEvents = 0;
};

TEST_F(DocumentTest, OpensAFileAndCallsTheCompletionBeforeReturning) {
    const QString path = pdfkittest::fixturePath(pdffixtures::kGeometry);
    const OpenOutcome outcome = openUrl(QUrl::fromLocalFile(path));
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(document().isOpen());
    EXPECT_EQ(document().getNumberOfPages(), 13);
    EXPECT_EQ(document().fileName(), QStringLiteral("geometry.pdf"));
    EXPECT_EQ(document().getFilePath(), QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    EXPECT_TRUE(document().getFilePath().startsWith(QStringLiteral("file:///")));
    EXPECT_TRUE(document().getCatalog().isDictionary());
    EXPECT_EQ(document().engines()->filePath(), path);
}

TEST_F(DocumentTest, PagesExistOnlyFromOneToTheCount) {
    ASSERT_EQ(openUrl(pdfkittest::fixtureUrl(pdffixtures::kGeometry)).completions, 1);
    EXPECT_FALSE(document().getPage(0));
    EXPECT_FALSE(document().getPage(-1));
    EXPECT_FALSE(document().getPage(14));
    EXPECT_TRUE(document().getPage(1));
    EXPECT_TRUE(document().getPage(13));
    document().closeDocument();
    EXPECT_FALSE(document().getPage(1));
    EXPECT_EQ(document().getNumberOfPages(), 0);
    EXPECT_FALSE(document().getCatalog().isInitialized());
}

TEST_F(DocumentTest, LocalhostIsDroppedFromTheStoredPath) {
    const QString path = pdfkittest::fixturePath(pdffixtures::kRotated);
    const OpenOutcome outcome = openUrl(QUrl(QStringLiteral("file://localhost") + path));
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(document().getFilePath(), path);
}

TEST_F(DocumentTest, FailuresReportTheDocumentErrorAndLeaveItClosed) {
    struct Case {
        const char* name;
        QUrl url;
        QString message;
        QString fileName;
    };
    const std::vector<Case> cases = {
        {"no address", QUrl(), QStringLiteral("PDF url is nil"), QString()},
        {"user password", pdfkittest::fixtureUrl(pdffixtures::kUserPassword), QStringLiteral("PDFDocumentRef is nil"),
         QStringLiteral("user-password.pdf")},
        {"broken file", pdfkittest::fixtureUrl(pdffixtures::kBroken), QStringLiteral("PDFDocumentRef is nil"),
         QStringLiteral("broken.pdf")},
        {"missing file", QUrl::fromLocalFile(QStringLiteral("/nonexistent/folder/missing.pdf")),
         QStringLiteral("PDFDocumentRef is nil"), QStringLiteral("missing.pdf")},
        {"other scheme naming a file address", QUrl(QStringLiteral("https://example.com/?next=file:///a.pdf")),
         QStringLiteral("PDFDocumentRef is nil"), QString()},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const OpenOutcome outcome = openUrl(testCase.url);
        EXPECT_EQ(outcome.completions, 0);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(*outcome.error, Error(QStringLiteral("QVPDFDocument"), -1, testCase.message));
        EXPECT_FALSE(document().isOpen());
        if (!testCase.fileName.isEmpty()) {
            EXPECT_EQ(document().fileName(), testCase.fileName);
        }
    }
}

TEST_F(DocumentTest, OwnerPasswordAloneDoesNotStopOpening) {
    const OpenOutcome outcome = openUrl(pdfkittest::fixtureUrl(pdffixtures::kOwnerPassword));
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(document().getNumberOfPages(), 2);
}

TEST_F(DocumentTest, AddressesThatAreNotFilesRaiseTheOpenException) {
    ASSERT_EQ(openUrl(pdfkittest::fixtureUrl(pdffixtures::kRotated)).completions, 1);
    m_closedEvents = 0;
    for (const QUrl& url :
         {QUrl(pdfkittest::fixturePath(pdffixtures::kRotated)), QUrl(QStringLiteral("https://example.com/a.pdf"))}) {
        SCOPED_TRACE(url.toString().toStdString());
        OpenOutcome outcome;
        try {
            document().openDocument(
                url, [&outcome] { ++outcome.completions; }, [&outcome](const Error& error) { outcome.error = error; });
            ADD_FAILURE() << "no exception";
        } catch (const PDFOpenException& exception) {
            EXPECT_STREQ(exception.what(), "Please download the PDF first and then try to open it");
        }
        EXPECT_EQ(outcome.completions, 0);
        EXPECT_FALSE(outcome.error);
    }
    // The document open before the first attempt was closed by it.
    EXPECT_EQ(m_closedEvents, 1);
    EXPECT_FALSE(document().isOpen());
}

TEST_F(DocumentTest, OpeningAgainClosesTheFirstEvenWhenTheSecondFails) {
    ASSERT_EQ(openUrl(pdfkittest::fixtureUrl(pdffixtures::kGeometry)).completions, 1);
    m_closedEvents = 0;
    const OpenOutcome outcome = openUrl(pdfkittest::fixtureUrl(pdffixtures::kBroken));
    EXPECT_TRUE(outcome.error);
    EXPECT_EQ(m_closedEvents, 1);
    EXPECT_FALSE(document().isOpen());
}

TEST_F(DocumentTest, ClosingWithNothingOpenStillPostsTheEvent) {
    document().closeDocument();
    EXPECT_EQ(m_closedEvents, 1);
}

TEST_F(DocumentTest, APageKeepsItsEnginesAfterTheDocumentCloses) {
    ASSERT_EQ(openUrl(pdfkittest::fixtureUrl(pdffixtures::kGeometry)).completions, 1);
    const QVPDFPageRef page = document().getPage(4);
    document().closeDocument();
    ASSERT_TRUE(page->engines());
    EXPECT_EQ(page->engines()->pdfDocument()->pageCount(), 13);
    EXPECT_EQ(page->engines()->withQpdf([](QPDF& qpdf) { return qpdf.getAllPages().size(); }), 13u);
    const std::unique_ptr<QPDF> separate = page->engines()->openSeparateQpdf();
    ASSERT_TRUE(separate);
    EXPECT_EQ(separate->getAllPages().size(), 13u);
}

// The object engine reads the file through a mapping; a download replaces a document by renaming a new file into
// its place, and the open document goes on reading the file it opened.
TEST_F(DocumentTest, AnOpenFileReplacedByRenameStaysReadable) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("document.pdf"));
    const QString replacement = folder.filePath(QStringLiteral("replacement.pdf"));
    ASSERT_TRUE(QFile::copy(pdfkittest::fixturePath(pdffixtures::kGeometry), path));
    ASSERT_TRUE(QFile::copy(pdfkittest::fixturePath(pdffixtures::kRotated), replacement));
    QString failure;
    const std::shared_ptr<QVPDFEngines> engines = QVPDFEngines::open(path, &failure);
    ASSERT_TRUE(engines) << failure.toStdString();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(replacement, path));
    // Every object of the file it opened, read only now.
    const size_t objects = engines->withQpdf([](QPDF& qpdf) { return qpdf.getAllObjects().size(); });
    EXPECT_GT(objects, 13u);
    EXPECT_EQ(engines->withQpdf([](QPDF& qpdf) { return qpdf.getAllPages().size(); }), 13u);
}

// Every mapping of a file counts the pages it touched in the process's resident memory, so the engines that read one
// document (objects, pixels, the annotations' reader) share one mapping; a file renamed into place is mapped anew.
TEST_F(DocumentTest, TheEnginesOfADocumentShareOneMappingOfItsFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("shared.pdf"));
    ASSERT_TRUE(QFile::copy(pdfkittest::fixturePath(pdffixtures::kGeometry), path));
    ASSERT_EQ(openUrl(QUrl::fromLocalFile(path)).completions, 1);
    ASSERT_FALSE(PageRenderer::standard()->renderFitted(*document().getPage(1), QSizeF(200, 200), 2).isNull());
    std::atomic<bool> read = false;
    document().annotationManager().readDocumentInBackground(
        [&read](QPDF* qpdf) { read = qpdf && !qpdf->getAllPages().empty(); }, {});
    ASSERT_TRUE(testsupport::spinUntil([&read] { return read.load(); }));
    EXPECT_EQ(mappingsOf(path), 1);

    // A new file under the same name: the open document keeps its bytes, a new opening maps the new file.
    const std::shared_ptr<const QVPDFEngines> first = document().getDocument();
    const QString replacement = folder.filePath(QStringLiteral("replacement.pdf"));
    ASSERT_TRUE(QFile::copy(pdfkittest::fixturePath(pdffixtures::kRotated), replacement));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(replacement, path));
    QString failure;
    const std::shared_ptr<QVPDFEngines> second = QVPDFEngines::open(path, &failure);
    ASSERT_TRUE(second) << failure.toStdString();
    EXPECT_EQ(first->pageCount(), 13);
    EXPECT_EQ(second->pageCount(), 1);
    EXPECT_EQ(mappingsOf(path), 2);
}

TEST_F(DocumentTest, PagesMayBeAskedForFromAnotherThreadWhileTheDocumentChanges) {
    const QUrl url = pdfkittest::fixtureUrl(pdffixtures::kGeometry);
    ASSERT_EQ(openUrl(url).completions, 1);
    std::atomic<bool> stop = false;
    std::atomic<int> pagesSeen = 0;
    std::thread renderQueue([&] {
        while (!stop) {
            if (const QVPDFPageRef page = document().getPage(4); page && page->engines()->pageCount() == 13) {
                ++pagesSeen;
            }
        }
    });
    while (pagesSeen == 0) {
        std::this_thread::yield();
    }
    for (int round = 0; round < 5; ++round) {
        document().closeDocument();
        openUrl(url);
    }
    stop = true;
    renderQueue.join();
    EXPECT_TRUE(document().isOpen());
    // Engines that a worker released last are deleted on the thread that made them.
    testsupport::drainMainQueue();
}

TEST_F(DocumentTest, FilesWrittenByQtOpenWithEveryPage) {
    ASSERT_EQ(openUrl(pdfkittest::fixtureUrl(pdffixtures::kPages100)).completions, 1);
    EXPECT_EQ(document().getNumberOfPages(), 100);
    ASSERT_EQ(openUrl(pdfkittest::fixtureUrl(pdffixtures::kPages1000)).completions, 1);
    EXPECT_EQ(document().getNumberOfPages(), 1000);
    QVPDFPageRef last = document().getPage(1000);
    ASSERT_TRUE(last);
    EXPECT_DOUBLE_EQ(last->effectiveBox().width(), 612);
    EXPECT_DOUBLE_EQ(last->effectiveBox().height(), 792);
}

// What the page list and `qvpdf info` read: the count, every page's geometry and the catalog. None of it needs pixels.
TEST_F(DocumentTest, OpeningAndReadingPagesLeaveThePixelEngineUnloaded) {
    const int loadedBefore = QVPDFEngines::pixelEnginesLoaded();
    ASSERT_EQ(openUrl(pdfkittest::fixtureUrl(pdffixtures::kGeometry)).completions, 1);
    for (int number = 1; number <= document().getNumberOfPages(); ++number) {
        const QVPDFPageRef page = document().getPage(number);
        ASSERT_TRUE(page);
        EXPECT_FALSE(page->effectiveBox().isEmpty());
    }
    EXPECT_TRUE(document().getCatalog().isDictionary());
    EXPECT_EQ(QVPDFEngines::pixelEnginesLoaded(), loadedBefore);

    // The first render loads it, and later ones reuse it.
    for (int number : {1, 2, 1}) {
        EXPECT_FALSE(PageRenderer::standard()->renderFitted(*document().getPage(number), QSizeF(200, 200), 2).isNull());
    }
    EXPECT_EQ(QVPDFEngines::pixelEnginesLoaded(), loadedBefore + 1);
}

// The engines are compared when pixels are first wanted. A file the pixel engine reads otherwise than the object
// engine opens with the pages the object engine finds, and those pages are drawn from a copy that qpdf writes of them,
// never left blank; one warning says why.
TEST_F(DocumentTest, FilesThePixelEngineReadsOtherwiseAreDrawnFromACopyAndSayWhy) {
    struct Case {
        const char* name;
        int pages;
        int claimed;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"claims more pages", 1, 3,
         "The PDF claims more pages.pdf is drawn from a copy of its pages: The pixel engine cannot load the file"},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString path = folder.filePath(QString::fromLatin1(testCase.name) + QStringLiteral(".pdf"));
        ASSERT_TRUE(pdfkittest::writeMiscountedPageTree(path, testCase.pages, testCase.claimed));
        auto captured = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
        logging::setSinks({captured});
        const OpenOutcome outcome = openUrl(QUrl::fromLocalFile(path));
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_EQ(document().getNumberOfPages(), testCase.pages);
        for (int round = 0; round < 2; ++round) {
            for (int number = 1; number <= testCase.pages; ++number) {
                const QVPDFPageRef page = document().getPage(number);
                ASSERT_TRUE(page);
                EXPECT_FALSE(PageRenderer::standard()->renderFitted(*page, QSizeF(200, 200), 2).isNull());
                ASSERT_NE(page->engines()->pdfDocument(), nullptr);
                EXPECT_EQ(page->engines()->pdfDocument()->pageCount(), testCase.pages);
            }
        }
        logging::flush();
        logging::setSinks({});
        std::vector<std::string> warnings;
        for (const auto& line : captured->last_raw()) {
            EXPECT_LT(line.level, spdlog::level::err);
            if (line.level == spdlog::level::warn) {
                warnings.emplace_back(line.payload.data(), line.payload.size());
            }
        }
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(warnings[0].starts_with(testCase.logged)) << warnings[0];
    }
}

// A damaged file shows the pages an engine recovers, each drawn as the page it is, and every reader of the object
// engine sees those same pages; a file with no page that can be shown is refused, never opened empty.
TEST_F(DocumentTest, DamagedFilesShowTheRecoveredPagesOrAreRefused) {
    struct Case {
        const char* fixture;
        int pages;                    // 0: refused
        std::vector<int> shows = {};  // which page of the healthy document each page shows; empty: page N shows N
    };
    const std::vector<Case> cases = {
        // Read as written, the object engine finds no catalogue, or a catalogue without pages; rebuilding the
        // cross-reference table from the objects finds all four, as the pixel engine does.
        {pdffixtures::kDamagedCatalogueEntry, 4},
        {pdffixtures::kDamagedPageTreeEntry, 4},
        // Both engines rebuild these tables on their own.
        {pdffixtures::kDamagedOffsets, 4},
        {pdffixtures::kDamagedNoXref, 4},
        {pdffixtures::kDamagedCutAfterTrailer, 4},
        // Junk before the header, within the first kilobyte: the offsets count from the header.
        {pdffixtures::kHeaderWithinKilobyte, 4},
        // Every object is whole but the one the cut file ends with is lost to a rebuilt table unless something follows
        // it; the first-page section names the catalogue.
        {pdffixtures::kDamagedLinearizedCut, 4},
        // Page trees read as poppler, mupdf and the pixel engine read them: the root's /Count where it is smaller
        // than the pages listed, a loop skipped, a node listed twice shown twice, a page without /Type a page.
        {pdffixtures::kPageTreeCountLow, 15, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3}},
        {pdffixtures::kPageTreeListsItself, 4},
        {pdffixtures::kPageTreeLoopsToRoot, 4},
        {pdffixtures::kPageTreeNodeTwice, 5, {1, 2, 3, 2, 3}},
        {pdffixtures::kPageWithoutType, 4},
        // The pixel engine trusts a wrong page count, or loses the pages the object engine recovers: the pages are
        // drawn from a copy of the object engine's reading, as other readers draw them (a root /Count smaller than
        // the pages listed is taken, as above).
        {pdffixtures::kDamagedPageCountHigh, 4},
        {pdffixtures::kDamagedPageCountLow, 1},
        {pdffixtures::kDamagedPageEntries, 4},
        {pdffixtures::kDamagedPagesNamesAPage, 4},
        // Neither engine finds a trailer.
        {pdffixtures::kDamagedCutInHalf, 0},
        // The pixel engine counts one page here, made up from the stream the catalogue names, and draws it blank;
        // none of the file's pages is reachable.
        {pdffixtures::kDamagedPageTreeUnreachable, 0},
        {pdffixtures::kNoPages, 0},
        {pdffixtures::kBroken, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const OpenOutcome outcome = openUrl(pdfkittest::fixtureUrl(c.fixture));
        if (c.pages == 0) {
            EXPECT_EQ(outcome.completions, 0);
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(*outcome.error,
                      Error(QStringLiteral("QVPDFDocument"), -1, QStringLiteral("PDFDocumentRef is nil")));
            EXPECT_FALSE(document().isOpen());
            EXPECT_EQ(document().getNumberOfPages(), 0);
            continue;
        }
        ASSERT_EQ(outcome.completions, 1);
        ASSERT_EQ(document().getNumberOfPages(), c.pages);
        for (int number = 1; number <= c.pages; ++number) {
            SCOPED_TRACE(number);
            const QVPDFPageRef page = document().getPage(number);
            ASSERT_TRUE(page);
            EXPECT_EQ(page->effectiveBox(), QRectF(0, 0, 612, 792));
            const QImage image = PageRenderer::standard()->renderFitted(*page, QSizeF(153, 198), 2);
            EXPECT_EQ(pdffixtures::damagedPageShown(image),
                      c.shows.empty() ? number : c.shows[static_cast<size_t>(number - 1)]);
        }
        EXPECT_TRUE(document().getCatalog().isDictionary());
        const std::unique_ptr<QPDF> separate = document().engines()->openSeparateQpdf();
        ASSERT_TRUE(separate);
        EXPECT_EQ(separate->getAllPages().size(), static_cast<size_t>(c.pages));
    }
}

// A reading prepared on a worker (both engines, recovery included) is what the next open of that same file takes: the
// open reads nothing and loads no pixel engine, the pages draw as the pages they are, and a file none of whose pages
// can be shown is refused at once. An open of another file drops it, so a later open of the file reads it anew.
TEST_F(DocumentTest, AReadingPreparedOnAWorkerIsTakenByTheOpenOfThatFileOnly) {
    const auto prepareOnWorker = [](const char* fixture) {
        auto result = std::make_shared<std::shared_ptr<const QVPDFDocument::Prepared>>();
        const QString path = pdfkittest::fixturePath(fixture);
        dispatch::globalQueue().async([result, path] {
            std::shared_ptr<const QVPDFDocument::Prepared> prepared = QVPDFDocument::prepareDocument(path);
            dispatch::mainQueue().async([result, prepared = std::move(prepared)] { *result = prepared; });
        });
        EXPECT_TRUE(testsupport::spinUntil([result] { return *result != nullptr; }));
        return *result;
    };
    struct Case {
        const char* fixture;
        int pages;  // 0: refused
    };
    const std::vector<Case> cases = {
        {pdffixtures::kDamagedCatalogueEntry, 4},
        {pdffixtures::kDamagedPageCountHigh, 4},
        {pdffixtures::kDamagedPageTreeUnreachable, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::shared_ptr<const QVPDFDocument::Prepared> prepared = prepareOnWorker(c.fixture);
        ASSERT_TRUE(prepared);
        EXPECT_EQ(prepared->engines != nullptr, c.pages > 0);
        const int loaded = QVPDFEngines::pixelEnginesLoaded();
        document().setPreparedDocument(std::move(prepared));
        const OpenOutcome outcome = openUrl(pdfkittest::fixtureUrl(c.fixture));
        EXPECT_EQ(outcome.completions, c.pages > 0 ? 1 : 0);
        EXPECT_EQ(document().getNumberOfPages(), c.pages);
        for (int number = 1; number <= c.pages; ++number) {
            const QImage image =
                PageRenderer::standard()->renderFitted(*document().getPage(number), QSizeF(153, 198), 2);
            EXPECT_EQ(pdffixtures::damagedPageShown(image), number);
        }
        EXPECT_EQ(QVPDFEngines::pixelEnginesLoaded(), loaded);
    }

    document().setPreparedDocument(prepareOnWorker(pdffixtures::kDamagedCatalogueEntry));
    ASSERT_EQ(openUrl(pdfkittest::fixtureUrl(pdffixtures::kGeometry)).completions, 1);
    const int loaded = QVPDFEngines::pixelEnginesLoaded();
    ASSERT_EQ(openUrl(pdfkittest::fixtureUrl(pdffixtures::kDamagedCatalogueEntry)).completions, 1);
    // Its pages were found by rebuilding its table, which makes the open load the pixel engine itself.
    EXPECT_EQ(QVPDFEngines::pixelEnginesLoaded(), loaded + 1);
}

// A file without "%PDF-" in its first kilobyte is refused for that alone, before qpdf reads (and would try to
// recover) it; a page tree deeper than the kit lists is refused with that reason. Neither reaches the pixel engine.
TEST(EnginesTest, FilesRefusedBeforeAnyRecoveryOrPixelEngineSayWhy) {
    struct Case {
        const char* fixture;
        QString reason;
    };
    const std::vector<Case> cases = {
        {pdffixtures::kNotAPdf, QStringLiteral("Not a PDF file: no \"%PDF-\" in its first 1024 bytes")},
        {pdffixtures::kHeaderAfterKilobyte, QStringLiteral("Not a PDF file: no \"%PDF-\" in its first 1024 bytes")},
        {pdffixtures::kPageTreeTooDeep, QStringLiteral("The page tree is nested deeper than 1023 levels")},
        // Refused before qpdf's recovery, which would look at every one of its lines for minutes.
        {pdffixtures::kHeadersWithoutObject, QStringLiteral("Not a PDF file: it holds no object")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QString path = pdfkittest::fixturePath(c.fixture);
        ASSERT_FALSE(path.isEmpty());
        const int loadedBefore = QVPDFEngines::pixelEnginesLoaded();
        QString failure;
        EXPECT_EQ(QVPDFEngines::open(path, &failure), nullptr);
        EXPECT_EQ(failure.toStdString(), c.reason.toStdString());
        failure.clear();
        EXPECT_EQ(QVPDFEngines::openQpdf(path, &failure), nullptr);
        EXPECT_EQ(failure.toStdString(), c.reason.toStdString());
        EXPECT_EQ(QVPDFEngines::pixelEnginesLoaded(), loadedBefore);
    }
}

// Render tasks on several workers may all be first to want pixels: they share one engine, which belongs to the
// thread that opened the file, draws for any thread, and is deleted on its own thread when a worker lets go of the
// engines last.
TEST(EnginesTest, WorkersAskingFirstShareOnePixelEngineThatStaysWithTheOpeningThread) {
    QString failure;
    std::shared_ptr<QVPDFEngines> engines =
        QVPDFEngines::open(pdfkittest::fixturePath(pdffixtures::kPages100), &failure);
    ASSERT_TRUE(engines) << failure.toStdString();
    const int loadedBefore = QVPDFEngines::pixelEnginesLoaded();
    constexpr int kWorkers = 4;
    std::vector<QPdfDocument*> seen(kWorkers, nullptr);
    std::vector<QThread*> homes(kWorkers, nullptr);
    std::atomic<bool> go = false;
    std::vector<std::thread> workers;
    for (int index = 0; index < kWorkers; ++index) {
        workers.emplace_back([&, index, mine = engines] {
            while (!go) {
                std::this_thread::yield();
            }
            seen[index] = mine->pdfDocument();
            homes[index] = seen[index] ? seen[index]->thread() : nullptr;
        });
    }
    go = true;
    for (std::thread& worker : workers) {
        worker.join();
    }
    const QPointer<QPdfDocument> pixels = engines->pdfDocument();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(QVPDFEngines::pixelEnginesLoaded(), loadedBefore + 1);
    for (int index = 0; index < kWorkers; ++index) {
        EXPECT_EQ(seen[index], pixels.data());
        EXPECT_EQ(homes[index], QThread::currentThread());
    }

    // A worker draws, and is the last owner; the engine waits for the opening thread, reading its bytes till then.
    bool drawn = false;
    std::thread lastOwner([&drawn, mine = std::move(engines)]() mutable {
        drawn = !PageRenderer::standard()->renderFitted(*mine->page(100), QSizeF(100, 100), 2).isNull();
        mine.reset();
    });
    lastOwner.join();
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(pixels);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(pixels);
}

// A second pixel engine may be made over other bytes of the same document (a rewritten copy) with the same call; it
// keeps what it was given. (Bytes that are no PDF at all are not tried here: Qt PDF 6.4 leaks its loader when it
// refuses them.)
TEST(EnginesTest, APixelEngineLoadsFromBytes) {
    QFile file(pdfkittest::fixturePath(pdffixtures::kGeometry));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString failure;
    QVPDFEngines::PdfDocumentPtr pixels = QVPDFEngines::loadPdfDocument(file.readAll(), &failure);
    ASSERT_NE(pixels, nullptr) << failure.toStdString();
    EXPECT_EQ(pixels->pageCount(), 13);
    EXPECT_FALSE(pixels->render(0, QSize(50, 50)).isNull());
}

TEST_F(DocumentTest, RenderingQualityStartsHigh) {
    EXPECT_EQ(document().getRenderingQuality(), 3);
    document().setRenderingQuality(1);
    EXPECT_EQ(document().getRenderingQuality(), 1);
    document().setRenderingQuality(3);
}

TEST(DocumentDeathTest, ASecondInstanceFailsLoudly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QVPDFDocument::getInstance();
    EXPECT_DEATH({ QVPDFDocument second; }, "Duplication initialization of PDFDocument");
}

}  // namespace
