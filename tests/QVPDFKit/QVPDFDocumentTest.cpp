#include "QVPDFKit/QVPDFDocument.h"
#include "platform/core/NotificationCenter.h"
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QFile>
#include <QObject>
#include <QPdfDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <atomic>
#include <optional>
#include <thread>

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
