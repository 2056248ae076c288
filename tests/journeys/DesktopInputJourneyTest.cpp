// A salesperson at a desk, with a mouse wheel and a keyboard and no touch screen: the wheel and the keys walk the
// video channel page by page to its last video, and a shelf longer than the screen to its last document. Through the
// real app against the emulator, at both idioms, with a screenshot at each step.
#include "tests/journeys/JourneySteps.h"

#include <QScrollBar>

namespace journeys {
namespace {

class DesktopInputJourney : public JourneyTest {
public:
    // Enough documents that the highlights fill more than a screen at both idioms.
    static void SetUpTestSuite() {
        s_generatedDocuments = 360;
        JourneyTest::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        JourneyTest::TearDownTestSuite();
        s_generatedDocuments = kGeneratedDocuments;
    }

protected:
    // Tab moves the keyboard focus on until `target` has it, as a keyboard user gets to a list; false when Tab never
    // reaches it.
    bool tabTo(QWidget* target) {
        for (int press = 0; press < 60 && QApplication::focusWidget() != target; ++press) {
            QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : app().window();
            QTest::keyClick(from, Qt::Key_Tab);
            settle();
        }
        return QApplication::focusWidget() == target;
    }

    // Wheel notches over the middle of `list` towards its end, until `done` holds or the list stops moving.
    bool wheelDownUntil(ui::CollectionView* list, const std::function<bool()>& done) {
        for (int notch = 0; notch < 400 && !done(); ++notch) {
            testkit::wheel(list->viewport(), -120);
            settle();
        }
        return done();
    }

    static bool atEnd(ui::CollectionView* list) {
        list->layoutIfNeeded();
        return list->contentOffset().y() == list->verticalScrollBar()->maximum();
    }

    // Every shelf cell on screen shows its cover, not the spinner of one on its way.
    bool coversShown(ShelfViewController* shelf) {
        return waitFor([&] {
            const std::vector<ShelfCell*> cells = visibleShelfCells(shelf);
            return !cells.empty() && std::all_of(cells.begin(), cells.end(), [](ShelfCell* cell) {
                return cell->coverView()->coverState() == CoverView::CoverState::Cover;
            });
        });
    }

    // The cell of `item` lies whole inside the list's viewport.
    static bool wholeOnScreen(ui::CollectionView* list, int item) {
        list->layoutIfNeeded();
        ui::CollectionViewCell* cell = list->cellForItemAt(ui::IndexPath{0, item});
        return cell && cell->isVisible() && list->viewport()->rect().contains(cell->geometry());
    }
};

// The wheel over the channel's videos brings the second page when it reaches the end of the first; Tab takes the
// keyboard to the list, and End goes on to the last page and shows the channel's last video.
TEST_P(DesktopInputJourney, TheWheelAndTheKeysWalkTheChannelToItsLastVideo) {
    if (ranInChildProcess()) {
        return;
    }
    std::string country;
    std::string channelID;
    for (const auto& [id, settings] : content()["youtube"].items()) {
        const nlohmann::json config = settings.value("config", nlohmann::json::object());
        if (country.empty() && config.value("useAttribute", std::string()) == "channelid") {
            country = id;
            channelID = config.value("channelid", std::string());
        }
    }
    ASSERT_FALSE(channelID.empty()) << "the generated content names a channel by its id for one country";
    firstLogin(false, country);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(selectTab(TabBarItems::Video)) << shownScreens();
    auto* tv =
        qobject_cast<YouTubeMainViewController*>(tabs()->screenNamed(QStringLiteral("YouTubeMainViewController")));
    ASSERT_NE(tv, nullptr);
    YouTubeChannelViewController* videos = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            videos = tv->channelList();
            return videos && tv->currentList() == videos && entries(videos) == kVideoPage && thumbnailsShown(videos);
        },
        kSearchDeadline))
        << "the video list shows " << (videos ? entries(videos) : 0) << " videos; " << shownScreens();
    ui::CollectionView* list = videos->collectionView();
    step(QStringLiteral("videos"));

    // The wheel alone: turned on over the list, it reaches the end of the first page, which asks for the second.
    ASSERT_TRUE(wheelDownUntil(list, [&] { return entries(videos) > kVideoPage; }))
        << "the wheel stopped at " << list->contentOffset().y() << " of " << list->verticalScrollBar()->maximum()
        << " with " << entries(videos) << " videos";
    ASSERT_TRUE(waitFor([&] { return !videos->isShowingProgress(); }, kSearchDeadline));
    EXPECT_EQ(entries(videos), 2 * kVideoPage);
    const nlohmann::json nextPages = requestsTo("/v1/channel/channelId/" + channelID);
    ASSERT_EQ(nextPages.size(), 1u);
    EXPECT_EQ(nextPages.back()["query"].value("pageToken", std::string()), "p20");
    // Two notches more bring the new videos into view.
    testkit::wheel(list->viewport(), -120);
    testkit::wheel(list->viewport(), -120);
    EXPECT_TRUE(waitFor([&] { return thumbnailsShown(videos); }, kScreenDeadline));
    step(QStringLiteral("wheel-second-page"));

    // The keys: Tab reaches the list, End goes to its end, which asks for the last page, and End again shows it.
    ASSERT_TRUE(tabTo(list)) << "Tab never reached the video list; the focus is on "
                             << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                             : "nothing");
    ASSERT_TRUE(testkit::pressKey(Qt::Key_End));
    ASSERT_TRUE(
        waitFor([&] { return !videos->isShowingProgress() && entries(videos) > 2 * kVideoPage; }, kSearchDeadline))
        << entries(videos) << " videos";
    const int last = entries(videos) - 1;
    EXPECT_EQ(last + 1, 47) << "the demo channel has 47 videos";
    EXPECT_FALSE(videos->pages().record()->nextPageToken.has_value());
    EXPECT_EQ(requestsTo("/v1/channel/channelId/" + channelID).back()["query"].value("pageToken", std::string()),
              "p40");
    ASSERT_TRUE(testkit::pressKey(Qt::Key_End));
    settle();
    EXPECT_TRUE(atEnd(list));
    ASSERT_TRUE(wholeOnScreen(list, last));
    auto* cell = qobject_cast<YouTubeShadowCollectionCellCollectionViewCell*>(list->cellForItemAt({0, last}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->titleLabel()->text(), videos->pages().record()->items.at(std::size_t(last)).video.title);
    EXPECT_TRUE(waitFor([&] { return thumbnailsShown(videos); }, kScreenDeadline));
    step(QStringLiteral("keys-last-video"));

    // At the end of the last page nothing more is asked for, by the keys or the wheel.
    const std::size_t asked = requestsTo("/v1/channel/channelId/" + channelID).size();
    ASSERT_TRUE(testkit::pressKey(Qt::Key_PageDown));
    testkit::wheel(list->viewport(), -120);
    settle();
    EXPECT_FALSE(videos->isShowingProgress());
    EXPECT_EQ(requestsTo("/v1/channel/channelId/" + channelID).size(), asked);
    // Home goes back to the first video.
    ASSERT_TRUE(testkit::pressKey(Qt::Key_Home));
    settle();
    EXPECT_EQ(list->contentOffset().y(), 0);
    EXPECT_TRUE(wholeOnScreen(list, 0));
}

// The highlights, longer than the screen: the wheel reaches the last document, Home goes back up, and Tab, Page Down
// and End reach the last document again.
TEST_P(DesktopInputJourney, TheWheelAndTheKeysReachTheEndOfALongShelf) {
    if (ranInChildProcess()) {
        return;
    }
    firstLogin(false);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(selectTab(TabBarItems::Highlights)) << shownScreens();
    ShelfViewController* shelf = shelfIn(TabBarItems::Highlights);
    ASSERT_NE(shelf, nullptr);
    ui::CollectionView* list = shelf->collectionView();
    ASSERT_TRUE(waitFor([&] { return !shownIDs(shelf).empty(); })) << shownScreens();
    settle();
    const int documents = list->numberOfItemsInSection(0);
    list->layoutIfNeeded();
    ASSERT_GT(list->contentSize().height(), list->viewport()->height())
        << "the shelf's " << documents << " documents fit on the screen";
    EXPECT_FALSE(wholeOnScreen(list, documents - 1));
    EXPECT_TRUE(coversShown(shelf)) << "every document on screen shows its cover";
    step(QStringLiteral("shelf-top"));

    ASSERT_TRUE(wheelDownUntil(list, [&] { return atEnd(list); }));
    EXPECT_TRUE(wholeOnScreen(list, documents - 1));
    EXPECT_TRUE(coversShown(shelf)) << "every document on screen shows its cover";
    step(QStringLiteral("shelf-wheel-end"));

    ASSERT_TRUE(tabTo(list)) << "Tab never reached the shelf";
    ASSERT_TRUE(testkit::pressKey(Qt::Key_Home));
    settle();
    EXPECT_EQ(list->contentOffset().y(), 0);
    for (int page = 0; page < 50 && !atEnd(list); ++page) {
        ASSERT_TRUE(testkit::pressKey(Qt::Key_PageDown));
        settle();
    }
    EXPECT_TRUE(atEnd(list));
    EXPECT_TRUE(wholeOnScreen(list, documents - 1));
    ASSERT_TRUE(testkit::pressKey(Qt::Key_Home));
    ASSERT_TRUE(testkit::pressKey(Qt::Key_End));
    settle();
    EXPECT_TRUE(atEnd(list));
    EXPECT_TRUE(wholeOnScreen(list, documents - 1));
    EXPECT_TRUE(coversShown(shelf)) << "every document on screen shows its cover";
    step(QStringLiteral("shelf-keys-end"));
}

INSTANTIATE_TEST_SUITE_P(Idioms, DesktopInputJourney, ::testing::Values(Idiom::Tablet, Idiom::Phone),
                         [](const ::testing::TestParamInfo<Idiom>& param) {
                             return param.param == Idiom::Tablet ? std::string("Tablet") : std::string("Phone");
                         });

}  // namespace
}  // namespace journeys
