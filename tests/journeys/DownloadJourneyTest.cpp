// A document over a slow line, through the real app against the emulator, at both idioms. The salesperson logs in
// and asks for a highlight from its file-detail overlay. First the server answers with a small compressed answer that
// decodes to many times the size its list declares: the app stops it, says that the download failed, and keeps
// nothing of it. Then the line is throttled: the document trickles in for several seconds, longer than the download
// idle limit the app was given (a short one, so that the journey takes seconds, not minutes), arrives whole, is stored
// and opens.
//
// How this shows that a download is limited by a stall and not by its length: the throttle sends a piece every tenth
// of a second, at a rate that makes the whole document take at least twice the idle limit. A limit on the whole
// exchange of that length would cut the transfer off halfway; an idle limit, which starts again with every piece,
// never runs out while the pieces keep coming.
#include "app/foundation/entities/Resource.h"
#include "app/foundation/entities/Thumbnail.h"
#include "platform/core/Container.h"
#include "platform/ui/ProgressView.h"
#include "tests/journeys/JourneySteps.h"

#include <QDir>

// A namespace of its own: the journeys' files may be compiled as one.
namespace journeys {
namespace slowline {
namespace {

// The app's download idle limit in this journey, and how many of them the throttled document takes to arrive.
constexpr std::chrono::seconds kIdleLimit{3};
constexpr int kLimitsPerTransfer = 2;
// A server that answers compressed: a few kilobytes on the wire that decode to this.
constexpr std::size_t kDecodedHostileAnswer = 32 * 1024 * 1024;

// The files of a folder, the hidden ones (where downloads are written before they are whole) among them.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

class DownloadJourneyTest : public JourneyTest {
protected:
    // Taps the overlay's download button and says yes to the question with the size.
    void askForDownload(OverlayViewController* overlay) {
        ASSERT_TRUE(overlay->downloadButton()->isEnabled());
        testkit::tap(overlay->downloadButton());
        const QString question = text("DOWNLOAD", "Download");
        ASSERT_TRUE(waitFor([&] { return testkit::visibleAlerts().contains(question); }, kScreenDeadline))
            << shownScreens();
        ASSERT_TRUE(testkit::pressAlertButton(text("YES", "Yes")));
    }
};

TEST_P(DownloadJourneyTest, ADocumentArrivesOverASlowLineAfterAHostileAnswerWasRefused) {
    if (ranInChildProcess()) {
        return;
    }
    m_downloadIdleLimit = kIdleLimit;
    firstLogin(false);
    if (HasFatalFailure()) {
        return;
    }

    // A PDF among the highlights that asks for no read confirmation; a single tap lays its overlay over the shelf.
    ASSERT_TRUE(selectTab(TabBarItems::Highlights));
    ShelfViewController* highlights = shelfIn(TabBarItems::Highlights);
    ASSERT_NE(highlights, nullptr);
    qint64 documentID = 0;
    ASSERT_TRUE(waitFor([&] { return (documentID = shownPdf(highlights, false)) != 0; }, kScreenDeadline))
        << "a PDF without read confirmation among the highlights";
    const nlohmann::json& generated = *document(documentID);
    const std::string location = generated["file_location"].get<std::string>();
    const std::size_t size = generated["file_size"].get<std::size_t>();
    ASSERT_TRUE(tapDocument(highlights, documentID));
    OverlayViewController* overlay = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            overlay = qobject_cast<OverlayViewController*>(highlights->overlay());
            return overlay && overlay->isViewLoaded() && overlay->view()->isVisible() &&
                   overlay->coverView()->coverState() == CoverView::CoverState::Cover;
        },
        kScreenDeadline))
        << shownScreens();
    File* file = overlay->fileState() ? overlay->fileState()->file() : nullptr;
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->downloaded());
    const QString folder = core::Container::documentsPath() + QStringLiteral("/") + QString::number(documentID);
    step(QStringLiteral("slow-line-overlay"));

    // The server answers with a few kilobytes that decode to megabytes, far past the size its list declared: the app
    // stops the answer, says so, and keeps nothing of it.
    ASSERT_TRUE(playOnServer(
        "/_control/faults",
        {{"path", location}, {"kind", "huge"}, {"bytes", kDecodedHostileAnswer}, {"coding", "gzip"}, {"times", 1}}));
    const QStringList tmpBefore = filesIn(core::Container::tmpPath());
    askForDownload(overlay);
    const QString errorTitle = text("ERROR", "Error");
    ASSERT_TRUE(waitFor([&] { return testkit::visibleAlerts().contains(errorTitle); })) << shownScreens();
    step(QStringLiteral("slow-line-hostile-answer-refused"));
    EXPECT_FALSE(file->downloaded());
    EXPECT_TRUE(file->filePath().isEmpty());
    // The cover and the assets arrived; nothing of the answer stayed, whole or half-written.
    QStringList recorded;
    if (file->thumbnail() && !file->thumbnail()->filePath().isEmpty()) {
        recorded << QFileInfo(Path::getContainedPath(file->thumbnail()->filePath())).fileName();
    }
    for (const Resource* resource : file->resources()) {
        if (!resource->path().isEmpty()) {
            recorded << QFileInfo(Path::getContainedPath(resource->path())).fileName();
        }
    }
    for (const QString& name : filesIn(folder)) {
        EXPECT_TRUE(recorded.contains(name)) << "not the cover nor an asset: " << name.toStdString();
    }
    EXPECT_EQ(filesIn(core::Container::tmpPath()), tmpBefore);
    ASSERT_TRUE(testkit::pressAlertButton(text("OK", "Ok")));
    ASSERT_TRUE(waitFor([&] { return !testkit::visibleAlerts().contains(errorTitle) && !overlay->isShowingProgress(); },
                        kScreenDeadline))
        << shownScreens();

    // Now the line is slow: the document trickles in a piece every tenth of a second, for at least twice the idle
    // limit, and arrives whole.
    const std::size_t bytesPerSecond =
        std::max<std::size_t>(1, size / std::size_t(kLimitsPerTransfer * kIdleLimit.count() + 1));
    ASSERT_TRUE(
        playOnServer("/_control/faults",
                     {{"path", location}, {"kind", "throttle"}, {"bytesPerSecond", bytesPerSecond}, {"times", 1}}));
    askForDownload(overlay);
    // The cover and the assets come at once; then the progress is the document's own.
    const auto othersArrived = [file] {
        const std::vector<Resource*> assets = file->resources();
        return (!file->thumbnail() || file->thumbnail()->downloaded()) &&
               std::all_of(assets.begin(), assets.end(), [](const Resource* asset) { return asset->downloaded(); });
    };
    ASSERT_TRUE(waitFor([&] {
        const qreal fraction = overlay->progressBar()->progress();
        return overlay->isShowingProgress() && othersArrived() && fraction > 0.1 && fraction < 0.8;
    })) << shownScreens();
    step(QStringLiteral("slow-line-progress"));
    ASSERT_TRUE(waitFor([&] { return file->downloaded() && !overlay->isShowingProgress(); })) << shownScreens();
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty()) << shownScreens();
    // The throttle was taken by the transfer.
    EXPECT_TRUE(m_server->context().faults.list().empty()) << m_server->context().faults.list().dump();
    const QString stored = Path::getContainedPath(file->filePath());
    EXPECT_EQ(QFileInfo(stored).size(), qint64(size));
    EXPECT_EQ(requestsTo(location).size(), 2u);
    step(QStringLiteral("slow-line-downloaded"));

    // The stored document opens.
    testkit::tap(overlay->showButton());
    ASSERT_TRUE(waitFor([&] {
        return fileScreen() && fileScreen()->pdfViewController() &&
               fileScreen()->pdfViewController()->pdfViewController();
    })) << shownScreens();
    ASSERT_TRUE(pagesRendered());
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty()) << shownScreens();
    step(QStringLiteral("slow-line-opened"));
}

INSTANTIATE_TEST_SUITE_P(Idioms, DownloadJourneyTest, ::testing::Values(Idiom::Tablet, Idiom::Phone),
                         [](const ::testing::TestParamInfo<Idiom>& param) {
                             return std::string(param.param == Idiom::Tablet ? "Tablet" : "Phone");
                         });

}  // namespace
}  // namespace slowline
}  // namespace journeys
