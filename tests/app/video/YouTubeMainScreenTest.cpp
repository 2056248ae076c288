// The video tab's root at both idioms against the emulator's proxy: the channel from the settings (by id or by user
// name), Videos and Playlists by segment (tablets) or switch button (phones), a touched segment that installs its
// list again, search, a failed settings fetch tried again on the next appearance, and settings without a channel;
// and the screenshots of every screen of the tab, with the built-in and the demo's server theme.
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/video/ClickSegmentedControl.h"
#include "app/video/YouTubeListViewControllers.h"
#include "app/video/YouTubeMainViewController.h"
#include "app/video/YouTubeVideoCell.h"
#include "app/video/YouTubeVideoDetailViewController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/backend/BackendTestWorld.h"
#include "tests/support/ServerThemes.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs queued main-thread work, waits until no animation is running, then drains again so that
// work posted while the animations finished also runs before the test looks at the screen.
void settleScreen() {
    testsupport::drainMainQueue();
    testsupport::spinUntil([] { return ui::Animation::runningCount() == 0; });
    testsupport::drainMainQueue();
}

// A settings answer with status 200 and the three config keys. The tests show that `useAttribute`
// chooses the source: "channelid" uses `channelId`, and "UserName" uses `username` and ignores the
// channel id.
nlohmann::json videoSettings(const char* useAttribute, const char* username, const char* channelId) {
    return {{"status", 200},
            {"config", {{"useAttribute", useAttribute}, {"username", username}, {"channelid", channelId}}}};
}

// Each test runs once per idiom, and the screen's layout differs between them: a segmented control
// on tablets, a switch button on phones.
class YouTubeMainScreenTest : public backendtest::BackendTestWorld, public ::testing::WithParamInterface<ui::Idiom> {
protected:
    void SetUp() override {
        BackendTestWorld::SetUp();
        const ui::Idiom idiom = GetParam();
        // Tablet at 1024×768, phone at 390×844. TearDown sets the device back to the tablet size,
        // so the next test never inherits a phone screen.
        ui::Device::set(idiom, idiom == ui::Idiom::Tablet ? QSize(1024, 768) : QSize(390, 844));
    }
    void TearDown() override {
        // The window goes first so the screen and its settings-fetch closure, which captures
        // `this`, are gone while the fixture still exists. Settling then runs whatever their
        // teardown queued before the device changes.
        m_window.reset();
        settleScreen();
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        BackendTestWorld::TearDown();
    }
    bool tablet() const { return GetParam() == ui::Idiom::Tablet; }
    QString idiomName() const { return tablet() ? QStringLiteral("tablet") : QStringLiteral("phone"); }

    // The tab's root, answered `answers` in turn by its settings fetch (none: a failure).
    YouTubeMainViewController* show(std::vector<std::optional<nlohmann::json>> answers) {
        // Answers are consumed from the front, one per fetch, and an empty queue answers with
        // nullopt, a failure. For example, {nullopt, {status 500}, settings} makes the first fetch
        // fail, the second get status 500 and the third load the channel.
        m_answers = std::move(answers);
        auto* screen = new YouTubeMainViewController;
        screen->setProxyBaseUrl(QUrl(QString::fromStdString(m_server->videoProxyUrl())));
        screen->setSettingsFetch([this](auto done) {
            std::optional<nlohmann::json> answer;
            if (!m_answers.empty()) {
                answer = m_answers.front();
                m_answers.erase(m_answers.begin());
            }
            // Queued, so `done` runs on a later turn of the event loop, as a network answer would,
            // and never inside the screen's own call to the fetch.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [done, answer] { done(answer); }, Qt::QueuedConnection);
        });
        // Assigning a new window destroys any window an earlier `show` in the same test left
        // behind.
        m_window = std::make_unique<ui::Window>();
        m_window->resize(ui::Device::screenSize());
        m_window->setRootViewController(new ui::NavigationController(screen));
        m_window->show();
        m_window->makeKey();
        settleScreen();
        return screen;
    }
    template <typename List>
    void waitLoaded(List* list) {
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(testsupport::spinUntil([list] { return !list->pages().isLoading(); }));
        settleScreen();
    }
    // Videos (0) or Playlists (1): the segment on tablets, the switch button on phones.
    void choose(YouTubeMainViewController* screen, int segment) {
        if (tablet()) {
            ui::testkit::tap(screen->segmentedControl()->segmentButton(segment));
        } else {
            // The null check matters before the playlists exist. If both the current list and the
            // playlist list are null, the equality alone would count as showing playlists.
            const bool showsPlaylists = screen->currentList() == screen->playlistList() && screen->playlistList();
            if (showsPlaylists != (segment == 1)) {
                screen->switchButton()->trigger();
            }
        }
        settleScreen();
    }
    // Waits until every cell on screen that has a thumbnail shows it, so a screenshot shows what the user sees once
    // the list has settled rather than a column of spinners.
    void waitThumbnails(YouTubeListViewController* list) {
        ui::CollectionView* view = list->collectionView();
        view->layoutIfNeeded();
        // With no visible cells the loop below would be true at once and the screenshot would
        // prove nothing.
        ASSERT_FALSE(view->visibleCells().isEmpty());
        ASSERT_TRUE(testsupport::spinUntil([view] {
            for (ui::CollectionViewCell* visible : view->visibleCells()) {
                auto* cell = qobject_cast<YouTubeShadowCollectionCellCollectionViewCell*>(visible);
                if (cell && !cell->thumbnailUrl().isEmpty() && !cell->hasImage()) {
                    return false;
                }
            }
            return true;
        }));
        settleScreen();
    }
    // Touches the cell of `item` in `list`.
    void touch(YouTubeListViewController* list, int item) {
        // `cellForItemAt` answers null for an item that is not laid out on screen, hence the
        // assertion before the tap.
        ui::CollectionViewCell* cell = list->collectionView()->cellForItemAt({0, item});
        ASSERT_NE(cell, nullptr);
        ui::testkit::tap(cell);
        settleScreen();
    }
    // Keeps only paths beginning with "/v1/", in log order, and drops the query. Unlike the
    // page-token variant, two pages of one list look the same here.
    std::vector<std::string> proxyPaths() {
        std::vector<std::string> paths;
        for (const nlohmann::json& entry : requestLog()) {
            const std::string path = entry["path"];
            if (path.rfind("/v1/", 0) == 0) {
                paths.push_back(path);
            }
        }
        return paths;
    }

    // Filled by `show` and drained by the screen's settings fetches.
    std::vector<std::optional<nlohmann::json>> m_answers;
    std::unique_ptr<ui::Window> m_window;
};

TEST_P(YouTubeMainScreenTest, VideosAndPlaylistsSwitchAndTheVideosSegmentAgainDropsTheSearch) {
    clearRequestLog();
    YouTubeMainViewController* screen = show({videoSettings("channelid", "", "UCdemo")});
    waitLoaded(screen->channelList());
    EXPECT_EQ(screen->currentList(), screen->channelList());
    EXPECT_EQ(screen->channelList()->collectionView()->numberOfItemsInSection(0), 20);
    // A segmented control only on tablets, a switch button only on phones; each check covers both
    // idioms.
    EXPECT_EQ(tablet(), screen->segmentedControl() != nullptr);
    EXPECT_EQ(tablet(), screen->switchButton() == nullptr);
    EXPECT_TRUE(screen->offersSearch());
    EXPECT_EQ(screen->title(), QStringLiteral("TV"));

    choose(screen, 1);
    waitLoaded(screen->playlistList());
    EXPECT_EQ(screen->currentList(), screen->playlistList());
    EXPECT_EQ(screen->playlistList()->collectionView()->numberOfItemsInSection(0), 20);

    // Searching while the playlists show switches to the videos.
    screen->searchBar()->setText(QStringLiteral("guide"));
    // Searching while the playlists show must bring back the videos, filtered to fewer than a full
    // page of 20.
    screen->search();
    waitLoaded(screen->channelList());
    EXPECT_EQ(screen->currentList(), screen->channelList());
    const int guides = screen->channelList()->collectionView()->numberOfItemsInSection(0);
    EXPECT_GT(guides, 0);
    EXPECT_LT(guides, 20);
    if (tablet()) {
        // The search switches the list, but the segmented control still reads Playlists.
        EXPECT_EQ(screen->segmentedControl()->selectedSegmentIndex(), 1);  // the segment keeps its value
        // Touching the selected "Videos" again reloads page 1 without the search.
        choose(screen, 0);
        waitLoaded(screen->channelList());
        // Cleared after `choose(screen, 0)` has loaded, so the log holds only what the second tap
        // on the already selected segment asks for.
        clearRequestLog();
        ui::testkit::tap(screen->segmentedControl()->segmentButton(0));
        settleScreen();
        waitLoaded(screen->channelList());
        EXPECT_EQ(proxyPaths(), std::vector<std::string>{"/v1/video/getAll/UCdemo"});
    } else {
        // Phones have no segment to tap again; switching to the playlists and back must reload the
        // unsearched first page instead.
        clearRequestLog();
        choose(screen, 1);
        choose(screen, 0);
        waitLoaded(screen->channelList());
        EXPECT_EQ(proxyPaths(), std::vector<std::string>{"/v1/video/getAll/UCdemo"});
    }
    // Only tablets must show an empty search field afterwards. On both idioms the list itself must
    // drop the search string.
    EXPECT_TRUE(screen->searchBar()->text().isEmpty() || !tablet());
    EXPECT_FALSE(screen->channelList()->searchString().has_value());
    EXPECT_EQ(screen->channelList()->collectionView()->numberOfItemsInSection(0), 20);
}

TEST_P(YouTubeMainScreenTest, AUserNameInAnyCaseSelectsTheUserNamePathsWithoutSearch) {
    clearRequestLog();
    // Mixed-case "UserName" must still select the user-name mode, and the channel id it is given
    // must go unused.
    YouTubeMainViewController* screen = show({videoSettings("UserName", "FolioroDemo", "UCignored")});
    waitLoaded(screen->channelList());
    EXPECT_EQ(screen->username(), QStringLiteral("FolioroDemo"));
    EXPECT_FALSE(screen->channelId().has_value());
    EXPECT_FALSE(screen->offersSearch());
    EXPECT_GT(screen->channelList()->collectionView()->numberOfItemsInSection(0), 0);
    choose(screen, 1);
    waitLoaded(screen->playlistList());
    // Both lists ask by user name, first the videos and then the playlists.
    EXPECT_EQ(proxyPaths(),
              (std::vector<std::string>{"/v1/channel/username/FolioroDemo", "/v1/playlist/username/FolioroDemo"}));
}

TEST_P(YouTubeMainScreenTest, AFailedFetchAlertsAndIsTriedAgainOnTheNextAppearance) {
    // The first fetch fails and alerts. The first re-appearance gets the status 500 answer and
    // alerts again. The second gets the settings, which makes three fetches in all.
    YouTubeMainViewController* screen =
        show({std::nullopt, nlohmann::json{{"status", 500}}, videoSettings("channelid", "", "UCdemo")});
    ASSERT_TRUE(testsupport::spinUntil([] { return !ui::testkit::visibleAlerts().isEmpty(); }));
    EXPECT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Error")});
    EXPECT_EQ(screen->currentList(), nullptr);
    ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("OK")));
    // Each round hides and shows the screen through its appearance calls. Only a screen without
    // settings fetches again.
    for (int appearance = 0; appearance < 2; ++appearance) {
        screen->beginAppearanceTransition(false, false);
        screen->endAppearanceTransition();
        screen->beginAppearanceTransition(true, false);
        screen->endAppearanceTransition();
        settleScreen();
        if (appearance == 0) {
            ASSERT_TRUE(testsupport::spinUntil([] { return !ui::testkit::visibleAlerts().isEmpty(); }));
            ASSERT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("OK")));
        }
    }
    EXPECT_EQ(screen->settingsFetches(), 3);
    waitLoaded(screen->channelList());
    EXPECT_EQ(screen->channelList()->collectionView()->numberOfItemsInSection(0), 20);
    // Settings in hand: a further appearance fetches nothing.
    screen->beginAppearanceTransition(true, false);
    screen->endAppearanceTransition();
    EXPECT_EQ(screen->settingsFetches(), 3);
}

TEST_P(YouTubeMainScreenTest, SettingsWithoutAChannelSaySo) {
    clearRequestLog();
    // An empty channel id with the channel-id mode: the screen shows its no-channel label and
    // sends no proxy request.
    YouTubeMainViewController* screen = show({videoSettings("channelid", "", "")});
    ASSERT_TRUE(testsupport::spinUntil([screen] { return screen->hasSettings(); }));
    settleScreen();
    EXPECT_TRUE(screen->noChannelLabel()->isVisible());
    EXPECT_TRUE(proxyPaths().empty());
}

// The search field waits for the user: the window that opens does not put the caret in it (on phones it is the first
// field of the window). Its placeholder sits inside its frame, and the bar holds it.
TEST_P(YouTubeMainScreenTest, TheSearchFieldWaitsForTheUserAndHoldsItsPlaceholder) {
    YouTubeMainViewController* screen = show({videoSettings("channelid", "", "UCdemo")});
    waitLoaded(screen->channelList());
    // The focus checks below mean something only once the window is really active. Otherwise
    // nothing could hold the focus anyway.
    m_window->activateWindow();
    ASSERT_TRUE(testsupport::spinUntil([this] { return QApplication::activeWindow() == m_window.get(); }));
    settleScreen();
    QLineEdit* field = screen->searchBar()->textField();
    EXPECT_FALSE(field->hasFocus());
    EXPECT_NE(QApplication::focusWidget(), field);
    EXPECT_FALSE(screen->searchBar()->isEditing());

    const QFontMetrics metrics(field->font());
    // At least 8 pixels beyond one line of the field's font, which leaves room above and below the
    // placeholder.
    EXPECT_GE(field->height(), metrics.height() + 8) << "room above and below the placeholder";
    EXPECT_LE(screen->searchBar()->height(), ui::NavigationController::kBarHeight);
    // The search bar's origin mapped into the navigation bar's coordinates, with its own size; the
    // whole rectangle must lie inside the bar.
    const QRect inBar(screen->searchBar()->mapTo(screen->navigationController()->navigationBar(), QPoint(0, 0)),
                      screen->searchBar()->size());
    EXPECT_TRUE(screen->navigationController()->navigationBar()->rect().contains(inBar));

    // A click puts the caret there.
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    settleScreen();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(screen->searchBar()->isEditing());
}

TEST_P(YouTubeMainScreenTest, Screenshots) {
    // The detail screen without the web engine, which does not run offscreen: its area stays as the user sees it
    // while the player page loads.
    const QUrl embedBase(QString::fromStdString(m_server->videoProxyUrl()));
    // Touching a video presents a detail screen with its player disabled, so no web engine starts,
    // embedding from the emulator's proxy URL.
    YouTubeListViewController::setVideoOpener(
        [embedBase](ui::ViewController* from, const YouTubeVideo& video, const QColor& tint) {
            auto* detail = new YouTubeVideoDetailViewController;
            detail->setPlayerEnabled(false);
            detail->setEmbedBase(embedBase);
            detail->setHighlightColor(tint);
            detail->setVideo(video);
            from->present(new ui::NavigationController(detail), ui::PresentationStyle::FullScreen, true);
        });
    // The theme, the language and the opener outlive this test; they go back even when an assertion ends it early.
    struct Restore {
        ~Restore() {
            YouTubeListViewController::setVideoOpener(nullptr);
            LanguageSwitcher::setLanguage(QStringLiteral("en"));
            contrastthemes::restoreBuiltInTheme();
            ui::Appearance::shared().resetToDefaults();
        }
    } restore;
    struct Variant {
        contrastthemes::ThemeCase theme;
        QString language;
        QString name;
    };
    // Index 0 is used as the built-in theme and index 1 as the demo's server theme, once in
    // English and once in German.
    const std::vector<contrastthemes::ThemeCase> themes = contrastthemes::themeCases();
    const std::vector<Variant> variants = {{themes.at(0), QStringLiteral("en"), QStringLiteral("builtin")},
                                           {themes.at(1), QStringLiteral("en"), QStringLiteral("demo")},
                                           {themes.at(1), QStringLiteral("de"), QStringLiteral("demo_de")}};
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name.toStdString());
        // Theme and language are set before `show`, so the screen is built with them from the
        // start.
        contrastthemes::applyTheme(variant.theme.answer);
        LanguageSwitcher::setLanguage(variant.language);
        const QString suffix = variant.name + QLatin1Char('_') + idiomName();

        YouTubeMainViewController* screen = show({videoSettings("channelid", "", "UCdemo")});
        waitLoaded(screen->channelList());
        waitThumbnails(screen->channelList());
        ui::testkit::grabPng(m_window.get(), QStringLiteral("video_tab_videos_") + suffix);

        choose(screen, 1);
        waitLoaded(screen->playlistList());
        waitThumbnails(screen->playlistList());
        ui::testkit::grabPng(m_window.get(), QStringLiteral("video_tab_playlists_") + suffix);

        // The fourth playlist is opened. The first cell of its video list then opens the detail
        // screen.
        touch(screen->playlistList(), 3);
        auto* playlist =
            dynamic_cast<YouTubePlaylistItemViewController*>(screen->navigationController()->topViewController());
        ASSERT_NE(playlist, nullptr);
        waitLoaded(playlist);
        waitThumbnails(playlist);
        ui::testkit::grabPng(m_window.get(), QStringLiteral("video_playlist_") + suffix);

        touch(playlist, 0);
        // The detail screen arrives presented inside its own navigation controller, on top of the
        // playlist.
        auto* shown = dynamic_cast<ui::NavigationController*>(playlist->presentedViewController());
        ASSERT_NE(shown, nullptr);
        ASSERT_NE(dynamic_cast<YouTubeVideoDetailViewController*>(shown->topViewController()), nullptr);
        ui::testkit::grabPng(m_window.get(), QStringLiteral("video_detail_") + suffix);
        // Closing the window before the next `show` keeps two windows from taking part in the next
        // screenshot.
        m_window.reset();
        settleScreen();

        // One refused first page, so the list shows its inline error for the screenshot. The fault
        // is used up by that single request.
        addFault({{"path", "/v1/video/getAll/UCdemo"}, {"kind", "status"}, {"status", 500}, {"times", 1}});
        screen = show({videoSettings("channelid", "", "UCdemo")});
        waitLoaded(screen->channelList());
        EXPECT_TRUE(screen->channelList()->isShowingError());
        ui::testkit::grabPng(m_window.get(), QStringLiteral("video_list_error_") + suffix);
        m_window.reset();
        settleScreen();

        // Settings without a channel. There is no list to wait for, only the arrival of the
        // settings.
        screen = show({videoSettings("channelid", "", "")});
        ASSERT_TRUE(testsupport::spinUntil([screen] { return screen->hasSettings(); }));
        settleScreen();
        ui::testkit::grabPng(m_window.get(), QStringLiteral("video_tab_no_channel_") + suffix);
        m_window.reset();
        settleScreen();
    }
}

INSTANTIATE_TEST_SUITE_P(Idioms, YouTubeMainScreenTest, ::testing::Values(ui::Idiom::Tablet, ui::Idiom::Phone),
                         [](const ::testing::TestParamInfo<ui::Idiom>& param) {
                             // Names the instances "Tablet" and "Phone" rather than by index.
                             return param.param == ui::Idiom::Tablet ? "Tablet" : "Phone";
                         });

}  // namespace
