// The video detail screen at both idioms: texts, the player page asked for once with autoplay (also after coming
// back), and the mail of the video with the title as subject and an escaped link. The player is left out here and
// only its address is checked; YouTubeVideoPlayerTest runs it in the web engine, and the links' tests cover the
// player's navigation rule case by case.
#include "app/video/YouTubeProxyManager.h"
#include "app/video/YouTubeVideoDetailViewController.h"
#include "emulator/server/VideoProxy.h"
#include "platform/device/MailComposeController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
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
        ui::Device::set(idiom, idiom == ui::Idiom::Tablet ? QSize(1024, 768) : QSize(390, 844));
    }
    void TearDown() override {
        m_window.reset();
        testsupport::drainMainQueue();
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        BackendTestWorld::TearDown();
    }
    QString idiomName() const {
        return GetParam() == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
    }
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

    std::unique_ptr<ui::Window> m_window;
};

TEST_P(YouTubeVideoDetailScreenTest, ThePlayerPageIsAskedForOnceAndTheMailCarriesAnEscapedLink) {
    const YouTubeVideo video = videoWithMarkup();
    ASSERT_TRUE(video.title.contains(QLatin1Char('<')));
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
    EXPECT_EQ(detail->titleLabel()->text(), video.title);
    EXPECT_EQ(detail->descriptionLabel()->text(), video.desc);
    ASSERT_EQ(detail->playerLoads().size(), 1);
    const QUrl player = detail->playerLoads().at(0);
    EXPECT_EQ(player.path(), QStringLiteral("/embed/") + video.videoId);
    EXPECT_EQ(QUrlQuery(player).queryItemValue(QStringLiteral("autoplay")), QStringLiteral("1"));
    ui::testkit::grabPng(m_window.get(), QStringLiteral("video_detail_") + idiomName());
    // Coming back (from the composer) loads nothing.
    detail->beginAppearanceTransition(false, false);
    detail->endAppearanceTransition();
    detail->beginAppearanceTransition(true, false);
    detail->endAppearanceTransition();
    EXPECT_EQ(detail->playerLoads().size(), 1);

    device::MailComposeController* mail = detail->makeMail();
    EXPECT_EQ(mail->subject(), video.title);
    EXPECT_EQ(mail->title(), QStringLiteral("Email"));
    EXPECT_TRUE(mail->isBodyHTML());
    EXPECT_FALSE(mail->messageBody().contains(video.title));  // the markup is escaped
    EXPECT_TRUE(
        mail->messageBody().contains(video.title.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"))));
    delete mail;

    if (!device::MailComposeController::canSendMail()) {
        detail->share();
        ASSERT_TRUE(testsupport::spinUntil([] { return !ui::testkit::visibleAlerts().isEmpty(); }));
        EXPECT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Warning")});
        ui::testkit::pressAlertButton(QStringLiteral("Ok"));
    }
}

INSTANTIATE_TEST_SUITE_P(Idioms, YouTubeVideoDetailScreenTest, ::testing::Values(ui::Idiom::Tablet, ui::Idiom::Phone),
                         [](const ::testing::TestParamInfo<ui::Idiom>& param) {
                             return param.param == ui::Idiom::Tablet ? "Tablet" : "Phone";
                         });

}  // namespace
