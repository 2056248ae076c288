/*
 * Shows one video: loadView builds a dark player area over a title and a description, and layout
 * places them each time the view is laid out. setVideo may be called before the view exists; the
 * record is kept and put into the labels by loadView and again by viewWillAppear. viewDidAppear
 * gets the embed address from youtubelinks once, records it in m_loads and builds the player
 * inside the placeholder, or a notice label when no player factory is available. share builds the
 * mail composer through makeMail from the same record and reports the outcome in alerts.
 */
#include "app/video/YouTubeVideoDetailViewController.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/Theme.h"
#include "app/video/YouTubePlayerFactory.h"
#include "app/video/YouTubeProxyManager.h"
#include "app/video/YouTubeScreen.h"
#include "app/video/YouTubeVideoLinks.h"
#include "platform/device/MailComposeController.h"
#include "platform/device/WebMediaModule.h"
#include "platform/log/Log.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ContainerSupport.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

namespace {

using lang::text;

}  // namespace

// The highlight colour and the embed base are read once, at construction; setHighlightColor and
// setEmbedBase can replace them until the screen first appears.
YouTubeVideoDetailViewController::YouTubeVideoDetailViewController(QObject* parent)
    : ui::ViewController(parent),
      m_highlight(Theme::activeTheme().highlightColor()),
      m_embedBase(YouTubeProxyManager::configuredBaseUrl()) {
    setObjectName(QStringLiteral("VideoDetail"));
}

YouTubeVideoDetailViewController::~YouTubeVideoDetailViewController() = default;

void YouTubeVideoDetailViewController::loadView() {
    const Theme& theme = Theme::activeTheme();
    // The view calls back into layout, so every geometry below is set there rather than here.
    QWidget* view = youtubescreen::makeView([this] { layout(); });
    m_placeholder = new QWidget(view);
    m_placeholder->setObjectName(QStringLiteral("videoPlayerArea"));
    youtubescreen::fillBackground(m_placeholder, theme.backgroundColorDark());
    m_title = new ui::Label(view);
    youtubescreen::setTextFont(m_title, 20, true);
    m_title->setNumberOfLines(2);
    // A long word makes the title a little smaller rather than being cut.
    m_title->setAdjustsFontSizeToFitWidth(true);
    m_title->setMinimumScaleFactor(0.7);
    m_description = new ui::Label(view);
    youtubescreen::setTextFont(m_description, youtubescreen::bodyPixelSize());
    m_description->setNumberOfLines(0);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_description->setTextColor(theme.readableTextColor({theme.backgroundColorLight()}));
    setView(view);
    // A video given before the view existed was only stored, because setVideo returns early while
    // m_title is null; this puts it into the new labels.
    setVideo(m_video);
}

void YouTubeVideoDetailViewController::layout() {
    QWidget* view = this->view();
    const int top = youtubescreen::contentTop(*this);
    const int width = view->width();
    // The player keeps the film's 16:9, at most half of the height.
    const int playerHeight = qMin(width * 9 / 16, (view->height() - top) / 2);
    m_placeholder->setGeometry(0, top, width, playerHeight);
    // The player exists only after the first viewDidAppear, so early layouts size the placeholder
    // alone.
    if (m_player) {
        m_player->setGeometry(m_placeholder->rect());
    }
    // The title's 52 pixels fit its two lines; the description starts 70 below the player, which
    // leaves 6 pixels after the title.
    m_title->setGeometry(16, top + playerHeight + 12, width - 32, 52);
    m_description->setGeometry(16, top + playerHeight + 70, width - 32,
                               qMax(0, view->height() - top - playerHeight - 80));
}

void YouTubeVideoDetailViewController::setVideo(const YouTubeVideo& video) {
    // The record is kept even without a view, so video() and the later loadView see it.
    m_video = video;
    if (!m_title) {
        return;
    }
    // The tint is set here, not in loadView, so that a highlight given after loading is still used
    // on the next appearance.
    m_title->setTextColor(youtubescreen::readableTint(m_highlight));
    m_title->setText(video.title);
    m_description->setText(video.desc);
}

void YouTubeVideoDetailViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // A fresh pair of bar items is made on each appearance and replaces the ones already in the
    // navigation item.
    auto* done = new ui::BarButtonItem(text("DONE", "Done"), this);
    done->setObjectName(QStringLiteral("videoDone"));
    done->setClosesScreen(true);
    // The bar draws its items in the tint as it is; on a light bar a light highlight would not read.
    done->setTintColor(youtubescreen::readableTint(m_highlight));
    // Besides setClosesScreen, the trigger dismisses explicitly.
    connect(done, &ui::BarButtonItem::triggered, this, [this] { dismiss(true); });
    navigationItem()->setLeftBarButtonItem(done);
    auto* action = new ui::BarButtonItem(ui::SystemItem::Action, this);
    action->setObjectName(QStringLiteral("videoShare"));
    action->setTintColor(youtubescreen::readableTint(m_highlight));
    connect(action, &ui::BarButtonItem::triggered, this, [this] { share(); });
    navigationItem()->setRightBarButtonItem(action);
    // Reapplies the title tint and text, which picks up a highlight or video set since loadView.
    setVideo(m_video);
}

void YouTubeVideoDetailViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // Once per screen: coming back from the composer keeps the player where it is.
    if (m_playerLoaded) {
        return;
    }
    // The flag is set before the address check, so an id or base that yields no address is not
    // tried again on later appearances.
    m_playerLoaded = true;
    const std::optional<QUrl> address = youtubelinks::embedPlayerUrl(m_embedBase, m_video.videoId);
    if (!address) {
        return;
    }
    // The address is recorded before the enabled check, so playerLoads() lists it even when no
    // player is built.
    m_loads.append(*address);
    if (!m_playerEnabled) {
        return;
    }
    // The player is a web view of the web and media module, loaded with the first player.
    QString why;
    // qobject_cast gives null when the module's instance is missing or is not a
    // YouTubePlayerFactory; both cases fall through to the notice.
    if (auto* players = qobject_cast<YouTubePlayerFactory*>(device::webmedia::instance(&why))) {
        m_player = players->makePlayerView(m_embedBase, *address, m_placeholder);
    } else {
        LOG_ERROR(QStringLiteral("No video player: %1").arg(why));
        auto* notice = new ui::Label(m_placeholder);
        notice->setObjectName(QStringLiteral("videoPlayerUnavailable"));
        youtubescreen::setTextFont(notice, youtubescreen::bodyPixelSize());
        notice->setNumberOfLines(0);
        notice->setAlignment(Qt::AlignCenter);
        notice->setTextColor(Theme::activeTheme().readableTextColor({Theme::activeTheme().backgroundColorDark()}));
        notice->setText(
            text("VIDEO_PLAYER_UNAVAILABLE", "This video cannot be played: the app's video player is missing."));
        // The notice takes the player's place, so layout and playerView() treat it like the web
        // view.
        m_player = notice;
    }
    // layout may have run before the player existed, so it is sized to the placeholder here once.
    m_player->setGeometry(m_placeholder->rect());
    m_player->show();
}

device::MailComposeController* YouTubeVideoDetailViewController::makeMail() {
    // The composer is parented to this controller; share's completion also deletes it when it
    // finishes.
    auto* mail = new device::MailComposeController(this);
    mail->setTitle(text("EMAIL", "Email"));
    mail->setSubject(m_video.title);
    // The second argument marks the body as HTML; shareMailBody escapes the title and address for
    // it.
    mail->setMessageBody(youtubelinks::shareMailBody(m_video), true);
    return mail;
}

void YouTubeVideoDetailViewController::share() {
    LOG_INFO(QStringLiteral("Sharing youtube video: %1 (%2)")
                 .arg(m_video.title, youtubelinks::shareableAddress(m_video.url)));
    // Without a mail account no composer is made, and only the warning alert is shown.
    if (!device::MailComposeController::canSendMail()) {
        auto alert = ui::AlertController::create(text("WARNING", "Warning"),
                                                 text("NO_EMAIL_ACCOUNT", "No email account exists on this device."));
        alert->addButton(text("Ok", "Ok"));
        alert->show();
        return;
    }
    device::MailComposeController* mail = makeMail();
    // The completion may run after this screen is gone; the guard lets it still dismiss and delete
    // the composer while skipping the alerts.
    const QPointer<YouTubeVideoDetailViewController> self(this);
    mail->setCompletion([self](device::MailComposeController* controller, device::MailComposeController::Result result,
                               const std::optional<Error>& error) {
        controller->dismissAnimated(true);
        controller->deleteLater();
        if (!self) {
            return;
        }
        if (result == device::MailComposeController::Result::Sent) {
            // The mail program has the mail; whether it leaves is up to the user there.
            auto alert = ui::AlertController::create(
                text("MAIL_HANDED_OVER_TITLE", "Email handed over"),
                text("MAIL_HANDED_OVER",
                     "Your email was handed to the mail program, where you can check and send it."));
            alert->addButton(text("OK", "Ok"));
            alert->show();
        } else if (result == device::MailComposeController::Result::Failed && error) {
            LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(error->code).arg(error->logText()));
            auto alert = ui::AlertController::create(
                text("ERROR", "Error"),
                text("EMAIL_HANDOVER_ERROR", "The email could not be handed to the mail program: %d")
                    .replace(QStringLiteral("%d"), QString::number(error->code)));
            alert->addButton(text("OK", "Ok"));
            alert->show();
        }
    });
    mail->presentFromViewController(this, true);
}
