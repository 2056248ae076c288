// The video detail screen at both idioms: texts, the player page asked for once with autoplay (also after coming
// back), the mail of the video with the title as subject and an escaped link, and the alerts the mail composer's
// results give. The player is left out here and only its address is checked; YouTubeVideoPlayerTest runs it in the
// web engine, and the links' tests cover the player's navigation rule case by case. The screen's screenshots are
// taken by the video tab's tests.
#include "app/video/YouTubeProxyManager.h"
#include "app/video/YouTubeVideoDetailViewController.h"
#include "emulator/server/VideoProxy.h"
#include "platform/device/MailComposeController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/backend/BackendTestWorld.h"
#include "tests/support/TestSupport.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

class YouTubeVideoDetailScreenTest : public backendtest::BackendTestWorld,
                                     public ::testing::WithParamInterface<ui::Idiom> {
protected:
    void SetUp() override {
        BackendTestWorld::SetUp();
        const ui::Idiom idiom = GetParam();
        // The tablet runs at 1024x768 and the phone at 390x844, so each test's layout runs at one
        // of two screen sizes.
        ui::Device::set(idiom, idiom == ui::Idiom::Tablet ? QSize(1024, 768) : QSize(390, 844));
    }
    void TearDown() override {
        // Removes the mail launcher and availability check that the mail test installs. Their
        // lambdas capture that test's locals by reference, and no later test may reach them.
        device::MailComposeController::setLauncher(nullptr);
        device::MailComposeController::setAvailabilityCheck(nullptr);
        // The window and its controllers go first. Draining the main queue afterwards runs any
        // deferred deletions inside this test, before the device and the world are reset.
        m_window.reset();
        testsupport::drainMainQueue();
        // Puts the device back to the tablet at 1024x768, the same setting as the first
        // instantiation, so later suites see a known device.
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        BackendTestWorld::TearDown();
    }
    QString idiomName() const {
        return GetParam() == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
    }
    // Loads the first page of up to 20 videos of "UCdemo" from the emulator's proxy and waits on
    // the event loop. If the page never comes, the EXPECT fails and an empty record is returned.
    // items.at(7) throws if the page has fewer than eight items.
    YouTubeVideo videoWithMarkup() {
        std::optional<YouTubeChannel> page;
        YouTubeProxyManager proxy(QUrl(QString::fromStdString(m_server->videoProxyUrl())));
        proxy.getAllVideosForChannelId(
            QStringLiteral("UCdemo"), 20, std::nullopt, [&page](const YouTubeChannel& c) { page = c; },
            [](const Error&) {});
        EXPECT_TRUE(testsupport::spinUntil([&page] { return page.has_value(); }));
        // Video 7 of the generated channel has markup in its title.
        return page ? page->items.at(7).video : YouTubeVideo();
    }
    // The player is switched off, so no web engine starts; only the address it would load is
    // recorded. The window takes the device's screen size. Draining the queue and waiting for all
    // animations means the screen has appeared and is laid out before anything is checked. The
    // returned pointer is owned by the navigation controller inside m_window.
    YouTubeVideoDetailViewController* showDetail(const YouTubeVideo& video) {
        auto* detail = new YouTubeVideoDetailViewController;
        detail->setPlayerEnabled(false);
        detail->setEmbedBase(QUrl(QString::fromStdString(m_server->videoProxyUrl())));
        detail->setVideo(video);
        m_window = std::make_unique<ui::Window>();
        m_window->resize(ui::Device::screenSize());
        m_window->setRootViewController(new ui::NavigationController(detail));
        m_window->show();
        m_window->makeKey();
        testsupport::drainMainQueue();
        testsupport::spinUntil([] { return ui::Animation::runningCount() == 0; });
        return detail;
    }

    // Owns the whole controller tree shown by showDetail; TearDown resets it.
    std::unique_ptr<ui::Window> m_window;
};

TEST_P(YouTubeVideoDetailScreenTest, ThePlayerPageIsAskedForOnceAndTheMailCarriesAnEscapedLink) {
    const YouTubeVideo video = videoWithMarkup();
    // Without a '<' in the title, the escaping checks below would pass for any body.
    ASSERT_TRUE(video.title.contains(QLatin1Char('<')));
    YouTubeVideoDetailViewController* detail = showDetail(video);
    EXPECT_EQ(detail->titleLabel()->text(), video.title);
    EXPECT_EQ(detail->descriptionLabel()->text(), video.desc);
    // With the player off, playerLoads still lists each address the screen asked for: exactly one
    // after the first appearance.
    ASSERT_EQ(detail->playerLoads().size(), 1);
    const QUrl player = detail->playerLoads().at(0);
    EXPECT_EQ(player.path(), QStringLiteral("/embed/") + video.videoId);
    EXPECT_EQ(QUrlQuery(player).queryItemValue(QStringLiteral("autoplay")), QStringLiteral("1"));
    // Coming back (from the composer) loads nothing.
    detail->beginAppearanceTransition(false, false);
    detail->endAppearanceTransition();
    detail->beginAppearanceTransition(true, false);
    detail->endAppearanceTransition();
    EXPECT_EQ(detail->playerLoads().size(), 1);

    // The test owns the composer that makeMail returns and deletes it below.
    device::MailComposeController* mail = detail->makeMail();
    EXPECT_EQ(mail->subject(), video.title);
    EXPECT_EQ(mail->title(), QStringLiteral("Email"));
    EXPECT_TRUE(mail->isBodyHTML());
    EXPECT_FALSE(mail->messageBody().contains(video.title));  // the markup is escaped
    // toHtmlEscaped leaves single quotes as they are, so the expected text also replaces ' with
    // &#39;, matching what the body holds.
    EXPECT_TRUE(
        mail->messageBody().contains(video.title.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"))));
    delete mail;
}

TEST_P(YouTubeVideoDetailScreenTest, TheMailComposersResultsGiveTheirAlerts) {
    using device::MailComposeController;
    // canSend feeds the availability check, and outcome is what the fake launcher reports. The
    // last three fields are the alert's expected title, message and button.
    struct Case {
        const char* name;
        bool canSend;
        MailComposeController::LaunchOutcome outcome;
        QString title;
        QString message;
        QString button;
    };
    // The English table words the key "OK" as "Ok", like the fixed button of the warning.
    const std::vector<Case> cases = {
        {"sent",
         true,
         {true, false, 0, {}},
         QStringLiteral("Email handed over"),
         QStringLiteral("Your email was handed to the mail program, where you can check and send it."),
         QStringLiteral("Ok")},
        {"refused by the mail program",
         true,
         {true, false, MailComposeController::kExitActionFailed, QStringLiteral("no handler")},
         QStringLiteral("Error"),
         QStringLiteral("The email could not be handed to the mail program: 4"),
         QStringLiteral("Ok")},
        {"mail program not started",
         true,
         {false, false, 0, {}},
         QStringLiteral("Error"),
         QStringLiteral("The email could not be handed to the mail program: -1"),
         QStringLiteral("Ok")},
        {"no mail program",
         false,
         {},
         QStringLiteral("Warning"),
         QStringLiteral("No email account exists on this device."),
         QStringLiteral("Ok")},
    };
    // A title without markup, so the launcher can find it verbatim among its arguments.
    YouTubeVideo video;
    video.videoId = QStringLiteral("tour");
    video.title = QStringLiteral("Trade fair tour");
    video.url = QStringLiteral("https://videos.example/watch?v=tour");
    YouTubeVideoDetailViewController* detail = showDetail(video);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int launches = 0;
        // Both hooks are installed again for each case, because they capture the current case by
        // reference.
        MailComposeController::setAvailabilityCheck([&c] { return c.canSend; });
        // The fake launcher counts its calls and checks that the title is passed. It then reports
        // the case's outcome straight away through finished.
        MailComposeController::setLauncher([&c, &launches](const QString&, const QStringList& arguments,
                                                           MailComposeController::LaunchFinished finished) {
            ++launches;
            EXPECT_TRUE(arguments.contains(QStringLiteral("Trade fair tour")));
            finished(c.outcome);
        });
        // The action button in the bar, as the user touches it.
        ui::BarButtonItem* action = detail->navigationItem()->rightBarButtonItem();
        ASSERT_NE(action, nullptr);
        ASSERT_NE(action->hostWidget(), nullptr);
        // Taps the centre of the bar button's frame inside its host widget, the way a touch would
        // reach it.
        ui::testkit::tap(action->hostWidget(), action->frame().center());
        ASSERT_TRUE(testsupport::spinUntil([] { return !ui::testkit::visibleAlerts().isEmpty(); }));
        // When no mail program is available, the launcher is never called and the warning comes
        // instead.
        EXPECT_EQ(launches, c.canSend ? 1 : 0);
        // Joining the visible titles with '|' makes the check fail if more than one alert is
        // shown.
        EXPECT_EQ(ui::testkit::visibleAlerts().join(QLatin1Char('|')).toStdString(), c.title.toStdString());
        EXPECT_EQ(ui::AlertHost::shared().currentAlert()->message().toStdString(), c.message.toStdString());
        EXPECT_TRUE(ui::testkit::pressAlertButton(c.button));
        testsupport::drainMainQueue();
        // Each case must leave no alert behind, or the next case's wait on visibleAlerts would end
        // at once.
        EXPECT_TRUE(ui::testkit::visibleAlerts().isEmpty());
    }
    // Mailing leaves the player where it was.
    EXPECT_EQ(detail->playerLoads().size(), 1);
}

// The name generator gives each test a Tablet or Phone suffix.
INSTANTIATE_TEST_SUITE_P(Idioms, YouTubeVideoDetailScreenTest, ::testing::Values(ui::Idiom::Tablet, ui::Idiom::Phone),
                         [](const ::testing::TestParamInfo<ui::Idiom>& param) {
                             return param.param == ui::Idiom::Tablet ? "Tablet" : "Phone";
                         });

}  // namespace
