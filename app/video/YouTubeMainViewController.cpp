/*
 * Runs the video tab: once loaded it asks the content server for settings through a replaceable
 * fetch. After a 200 answer names a channel id or a user name, it builds the channel and playlist
 * lists lazily and shows one at a time in a container. Tablets switch lists with a segmented
 * control, while phones use one bar button that is made anew on each switch. The search bar's
 * button brings back the channel list with a search string. A failed fetch shows an alert and is
 * tried again on a later appearance; settings naming no channel show a centred sentence and clear
 * both bar items.
 */
#include "app/video/YouTubeMainViewController.h"

#include "app/backend/InterfaceManager.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/Theme.h"
#include "app/video/ClickSegmentedControl.h"
#include "app/video/YouTubeListViewControllers.h"
#include "app/video/YouTubeProxyManager.h"
#include "app/video/YouTubeScreen.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ContainerSupport.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SearchBar.h"

#include <QLineEdit>

namespace {

// Merges the content server's two callbacks into one: a null answer and an error both reach done
// as nothing, so the controller treats them alike as a failed fetch.
void fetchFromContentServer(std::function<void(const std::optional<nlohmann::json>&)> done) {
    InterfaceManager::sharedInstance().getYouTubeSettingsWithCompletionBlock(
        [done](const nlohmann::json& answer) {
            done(answer.is_null() ? std::nullopt : std::optional<nlohmann::json>(answer));
        },
        [done](const Error&) { done(std::nullopt); });
}

// Answers the string at key, or an empty string when the key is missing or holds another type, so
// {"username": 42} reads as "".
QString stringAt(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

// The proxy base and highlight are read once here; setProxyBaseUrl can still replace the base
// until the first list is made, since each list takes it only when created.
YouTubeMainViewController::YouTubeMainViewController(QObject* parent)
    : ui::ViewController(parent),
      m_fetch(fetchFromContentServer),
      m_proxyBase(YouTubeProxyManager::configuredBaseUrl()),
      m_highlight(Theme::activeTheme().highlightColor()) {
    setObjectName(QStringLiteral("YTViewController"));
    setTitle(lang::text("TV", "TV"));
    navigationItem()->setTitle(title());
}

YouTubeMainViewController::~YouTubeMainViewController() = default;

void YouTubeMainViewController::loadView() {
    const Theme& theme = Theme::activeTheme();
    // The container fills the view below the part of a translucent bar that lies over it.
    QWidget* view = youtubescreen::makeView([this] { layoutContainer(); });
    // Created before the label and the spinner, so both are drawn above the list that the
    // container hosts.
    m_container = new QWidget(view);
    m_container->setObjectName(QStringLiteral("videoContainer"));
    auto* noChannel = new ui::Label(view);
    noChannel->setObjectName(QStringLiteral("videoNoChannel"));
    noChannel->setAlignment(Qt::AlignCenter);
    noChannel->setNumberOfLines(0);
    youtubescreen::setTextFont(noChannel, youtubescreen::bodyPixelSize());
    noChannel->setTextColor(theme.readableTextColor({theme.backgroundColorLight()}));
    noChannel->setText(lang::text("VIDEO_NO_CHANNEL", "No video channel is configured for this deployment."));
    // Stays hidden until an answer names no channel.
    noChannel->hide();
    m_noChannel = noChannel;
    m_progress = youtubescreen::makeProgress(view);
    setView(view);
}

void YouTubeMainViewController::layoutContainer() {
    QWidget* view = this->view();
    const int top = youtubescreen::contentTop(*this);
    // The label keeps 20 pixels free on each side: a view 375 wide gives it x 20 and width 335,
    // from the same top as the container.
    m_container->setGeometry(0, top, view->width(), view->height() - top);
    m_noChannel->setGeometry(20, top, view->width() - 40, view->height() - top);
    youtubescreen::placeProgress(m_progress, view);
    // A list whose view is not loaded yet is sized later, when install() gives it the container's
    // rect.
    if (m_current && m_current->isViewLoaded()) {
        m_current->view()->setGeometry(m_container->rect());
    }
}

void YouTubeMainViewController::viewDidLoad() {
    m_showsPlaylist = false;
    // Anything but a phone counts as a tablet here and gets the segmented control.
    const bool tablet = ui::Device::idiom() != ui::Idiom::Phone;
    if (tablet) {
        m_segments = new ClickSegmentedControl({QStringLiteral("Videos"), QStringLiteral("Playlists")});
        m_segments->setObjectName(QStringLiteral("videoSegments"));
        m_segments->setSelectedSegmentIndex(0);
        m_segments->setTintColor(m_highlight);
        connect(m_segments, &ClickSegmentedControl::valueChanged, this, [this](int index) { segmentChanged(index); });
        navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(m_segments, this));
    }
    m_search = new ui::SearchBar;
    m_search->setObjectName(QStringLiteral("videoSearch"));
    // As tall as the bar: its field then has room above and below the placeholder inside its frame.
    m_search->setFixedSize(tablet ? 200 : 150, ui::NavigationController::kBarHeight);
    m_search->setPlaceholder(lang::text("SEARCH", "Search"));
    connect(m_search, &ui::SearchBar::searchButtonClicked, this, [this] { search(); });
    m_searchItem = new ui::BarButtonItem(m_search, this);
    navigationItem()->setRightBarButtonItem(m_searchItem);
    // The first fetch; it raises m_fetches, which viewWillAppear needs before it tries again.
    fetchSettings();
}

void YouTubeMainViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // A fetch that failed is tried again each time the tab comes back, so a passing outage does not leave the
    // tab empty for the rest of the session.
    if (!m_haveSettings && !m_fetching && m_fetches > 0) {
        fetchSettings();
    }
}

void YouTubeMainViewController::fetchSettings() {
    m_fetching = true;
    ++m_fetches;
    m_progress->startAnimating();
    // The answer may come after the controller is destroyed; the guarded pointer then turns the
    // completion into a no-op.
    const QPointer<YouTubeMainViewController> self(this);
    m_fetch([self](const std::optional<nlohmann::json>& answer) {
        if (self) {
            self->settingsArrived(answer);
        }
    });
}

void YouTubeMainViewController::settingsArrived(const std::optional<nlohmann::json>& answer) {
    m_fetching = false;
    m_progress->stopAnimating();
    // The status must be a JSON number equal to 200: a status sent as the string "200" fails, as
    // does an answer that is not an object.
    const bool ok = answer && answer->is_object() && answer->contains("status") && (*answer)["status"].is_number() &&
                    (*answer)["status"] == 200;
    if (!ok) {
        // m_haveSettings stays false here, so the next appearance asks again.
        auto alert = ui::AlertController::create(QStringLiteral("Error"),
                                                 QStringLiteral("It was not possible to fetch the youtube videos"));
        alert->addButton(QStringLiteral("OK"));
        alert->show();
        return;
    }
    m_haveSettings = true;
    // Read again so that lists made from now on use the theme current when the answer came.
    m_highlight = Theme::activeTheme().highlightColor();
    // A missing or non-object config is taken as an empty object, which names no channel.
    const nlohmann::json config =
        answer->contains("config") && (*answer)["config"].is_object() ? (*answer)["config"] : nlohmann::json::object();
    // The check ignores case: {"useAttribute":"UserName","username":"x"} sets m_username to "x"
    // and leaves m_channelId unset; any other value reads "channelid".
    if (stringAt(config, "useAttribute").toLower() == QStringLiteral("username")) {
        m_username = stringAt(config, "username");
    } else {
        m_channelId = stringAt(config, "channelid");
    }
    setTitle(lang::text("TV", "TV"));
    navigationItem()->setTitle(title());
    // A present but empty string counts as absent: a config whose channelid is "" shows the
    // sentence.
    const bool noChannel = (!m_channelId || m_channelId->isEmpty()) && (!m_username || m_username->isEmpty());
    m_noChannel->setVisible(noChannel);
    if (noChannel) {
        // Nothing to switch between or to search in: the sentence says why the tab is empty.
        navigationItem()->setLeftBarButtonItem(nullptr);
        navigationItem()->setRightBarButtonItem(nullptr);
        return;
    }
    // Videos come first; on tablets segment 0 is already selected to match.
    installChannelList();
}

bool YouTubeMainViewController::offersSearch() {
    // True only while the search item is the right bar item; installChannelList removes it for a
    // channel given by user name.
    return navigationItem()->rightBarButtonItem() == m_searchItem && m_searchItem;
}

void YouTubeMainViewController::segmentChanged(int index) {
    // A typed text does not carry over to the other list.
    m_search->setText(QString());
    if (index == 0) {
        installChannelList();
    } else {
        installPlaylistList();
    }
}

void YouTubeMainViewController::switchView() {
    // Phones keep their own flag for which list shows, toggled on each press of the switch button.
    m_showsPlaylist = !m_showsPlaylist;
    if (m_showsPlaylist) {
        installPlaylistList();
    } else {
        installChannelList();
    }
}

void YouTubeMainViewController::offerSwitchTo(const QString& other) {
    // Phones have no room for the segments: one button switches to the other list.
    if (ui::Device::idiom() != ui::Idiom::Phone) {
        return;
    }
    // A new item on each call, replacing the previous left item.
    m_switch = new ui::BarButtonItem(other, this);
    m_switch->setObjectName(QStringLiteral("videoSwitch"));
    // The bar draws its items in the tint as it is; on a light bar a light highlight would not read.
    m_switch->setTintColor(youtubescreen::readableTint(m_highlight));
    connect(m_switch, &ui::BarButtonItem::triggered, this, [this] { switchView(); });
    navigationItem()->setLeftBarButtonItem(m_switch);
}

void YouTubeMainViewController::installChannelList() {
    offerSwitchTo(lang::text("VIDEO_PLAYLISTS", "Playlists"));
    // Each list is made once, owned by this controller, and kept when hidden; it gets its own
    // proxy manager and the channel as known at that moment.
    if (!m_channelList) {
        m_channelList = new YouTubeChannelViewController(this);
        m_channelList->setProxyManager(std::make_shared<YouTubeProxyManager>(m_proxyBase));
        m_channelList->setChannelId(m_channelId);
        m_channelList->setUsername(m_username);
        m_channelList->setHighlightColor(m_highlight);
    }
    // Showing the videos again drops a search and starts from the first page.
    m_channelList->setSearchString(std::nullopt);
    install(m_channelList);
    if (m_username && !m_username->isEmpty()) {
        // Search is offered only for a channel given by id.
        navigationItem()->setRightBarButtonItem(nullptr);
    }
}

void YouTubeMainViewController::installPlaylistList() {
    offerSwitchTo(lang::text("VIDEO_VIDEOS", "Videos"));
    if (!m_playlistList) {
        m_playlistList = new YouTubePlaylistViewController(this);
        m_playlistList->setProxyManager(std::make_shared<YouTubeProxyManager>(m_proxyBase));
        m_playlistList->setChannelId(m_channelId);
        m_playlistList->setUsername(m_username);
        m_playlistList->setHighlightColor(m_highlight);
    }
    install(m_playlistList);
}

void YouTubeMainViewController::install(YouTubeListViewController* list) {
    // Installing the list already shown does nothing, so it gets no appearance calls twice.
    if (m_current == list) {
        return;
    }
    if (m_current) {
        // The outgoing list is hidden and detached from the container before it leaves the child
        // list, inside one disappearance transition.
        m_current->beginAppearanceTransition(false, false);
        m_current->view()->hide();
        m_current->view()->setParent(nullptr);
        m_current->removeFromParent();
        m_current->endAppearanceTransition();
    }
    m_current = list;
    // The incoming list becomes a child before its view is put in the container and sized to it.
    addChild(list);
    list->beginAppearanceTransition(true, false);
    list->view()->setParent(m_container);
    list->view()->setGeometry(m_container->rect());
    list->view()->show();
    list->endAppearanceTransition();
}

void YouTubeMainViewController::search() {
    m_search->endEditing();
    // Before settings arrive, or when they name no channel, there is no channel list and the
    // search does nothing.
    if (!m_channelList) {
        return;
    }
    // Shows the channel list, switching away from playlists if needed, then hands it the typed
    // text; an empty field is passed as an empty string, not as no search.
    install(m_channelList);
    m_channelList->setSearchString(m_search->text());
}
