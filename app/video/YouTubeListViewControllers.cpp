/*
 * Implements the shared video-list screen and its three lists: channel videos, channel playlists
 * and playlist items. loadView builds the collection view, a hidden error band with a retry
 * button, and a progress indicator. viewDidLoad installs pull to refresh and requests the first
 * page. From then on, the page loader's callbacks (pageArrived, pageFailed) and scrolledNearEnd
 * drive the screen, and requestSent records whether the pending request was a next page so that
 * retry repeats the same kind. Each concrete fetch picks a proxy call from the ids it was given,
 * or returns 0 without calling the proxy when it has none.
 */
#include "app/video/YouTubeListViewControllers.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/Theme.h"
#include "app/video/YouTubeScreen.h"
#include "app/video/YouTubeVideoCell.h"
#include "app/video/YouTubeVideoDetailViewController.h"
#include "platform/log/Log.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/ContainerSupport.h"
#include "platform/ui/FlowLayout.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/RefreshControl.h"

namespace {

// Entries asked for per page by every fetch below.
constexpr int kPageSize = 20;
// The list starts this much lower while the error band shows, and the retry button takes this full
// height.
constexpr int kErrorBarHeight = 44;
constexpr int kBarMargin = 16;
constexpr int kBarGap = 8;

// A function-local static, so one opener is shared by every list; while it is empty, open()
// presents the detail screen itself.
YouTubeListViewController::VideoOpener& videoOpener() {
    static YouTubeListViewController::VideoOpener opener;
    return opener;
}

}  // namespace

// Each touch reads the opener afresh, so the new one also applies to lists that already exist.
void YouTubeListViewController::setVideoOpener(VideoOpener opener) {
    videoOpener() = std::move(opener);
}

YouTubeListViewController::YouTubeListViewController(float threshold, QObject* parent)
    : ui::ViewController(parent), m_highlight(Theme::activeTheme().highlightColor()), m_threshold(threshold) {}

YouTubeListViewController::~YouTubeListViewController() = default;

// Builds the view first, so callers get a real list even before the screen was shown.
ui::CollectionView* YouTubeListViewController::collectionView() {
    loadViewIfNeeded();
    return m_collection;
}

void YouTubeListViewController::loadView() {
    const Theme& theme = Theme::activeTheme();
    // The list fills the view; the inline error takes a band over its top while it shows.
    QWidget* view = youtubescreen::makeView([this] { layoutView(); });

    m_layout = new ui::FlowLayout;
    m_layout->setMinimumLineSpacing(5);
    // The cells are 5 narrower than the list: the rest is split on both sides so that they sit in the middle.
    m_layout->setSectionInset(QMargins(2, 5, 3, 5));
    m_collection = new ui::CollectionView(m_layout, view);
    youtubescreen::fillBackground(m_collection->viewport(), theme.backgroundColorLight());
    m_collection->setObjectName(QStringLiteral("videoList"));
    // The identifiers registered here are the ones cellFor dequeues; its static_casts rely on
    // these factories.
    m_collection->registerCell(QString::fromLatin1(YouTubeVideoCell::kIdentifier), [] { return new YouTubeVideoCell; });
    m_collection->registerCell(QString::fromLatin1(YouTubePlaylistCell::kIdentifier),
                               [] { return new YouTubePlaylistCell; });
    m_collection->setDataSource(this);
    m_collection->setDelegate(this);
    // The threshold is truncated to whole points, e.g. 50.0 gives 50.
    m_collection->setNearEndThreshold(int(m_threshold));
    connect(m_collection, &ui::CollectionView::reachedEnd, this, &YouTubeListViewController::scrolledNearEnd);

    m_errorBar = new QWidget(view);
    m_errorBar->setObjectName(QStringLiteral("videoListError"));
    youtubescreen::fillBackground(m_errorBar, theme.backgroundColorDark());
    m_errorLabel = new ui::Label(m_errorBar);
    m_errorLabel->setNumberOfLines(2);
    youtubescreen::setTextFont(m_errorLabel, youtubescreen::secondaryPixelSize());
    m_errorLabel->setTextColor(theme.readableTextColor({theme.backgroundColorDark()}));
    m_retry = new ui::Button(lang::text("VIDEO_RETRY", "Retry"), m_errorBar);
    m_retry->setObjectName(QStringLiteral("videoListRetry"));
    youtubescreen::setTextFont(m_retry, youtubescreen::secondaryPixelSize(), true);
    m_retry->setTintColor(theme.readableTextColor({theme.backgroundColorDark()}));
    connect(m_retry, &QAbstractButton::clicked, this, [this] { retry(); });
    // Starts hidden; layoutView reads isHidden to decide whether the list moves down by the band's
    // height.
    m_errorBar->hide();

    m_progress = youtubescreen::makeProgress(view);
    m_progress->setObjectName(QStringLiteral("videoListProgress"));
    setView(view);
}

// Example at width 400 with a retry hint of 60: retryWidth = min(76, 200) = 76 and the button sits
// at x 316. The label starts at 16 and is 292 wide, ending 8 before the button. Cells are 395
// wide.
void YouTubeListViewController::layoutView() {
    QWidget* view = this->view();
    // Below the part of a translucent navigation bar that lies over the view.
    const int barTop = youtubescreen::contentTop(*this);
    const int top = barTop + (m_errorBar->isHidden() ? 0 : kErrorBarHeight);
    m_errorBar->setGeometry(0, barTop, view->width(), kErrorBarHeight);
    // The button as wide as its title (longer in German), the whole bar high; the sentence takes the rest.
    const int retryWidth = qMin(m_retry->sizeHint().width() + 2 * kBarGap, view->width() / 2);
    m_retry->setGeometry(view->width() - kBarGap - retryWidth, 0, retryWidth, kErrorBarHeight);
    // qMax keeps the width from going negative on a view narrower than the button and margins.
    m_errorLabel->setGeometry(kBarMargin, 0, qMax(0, view->width() - retryWidth - 2 * kBarGap - kBarMargin),
                              kErrorBarHeight);
    m_collection->setGeometry(0, top, view->width(), view->height() - top);
    m_layout->setItemSize(
        QSize(qMax(1, view->width() - 5), YouTubeShadowCollectionCellCollectionViewCell::kItemHeight));
    youtubescreen::placeProgress(m_progress, view);
}

// Every list requests its first page once, when its view loads; the refresh control only repeats
// that request.
void YouTubeListViewController::viewDidLoad() {
    auto* refresh = new ui::RefreshControl;
    refresh->setTintColor(QColor(0x80, 0x80, 0x80));
    m_collection->setRefreshControl(refresh);
    connect(refresh, &ui::RefreshControl::triggered, this, [this, refresh] {
        // The progress indicator shows the load; the pull ends at once.
        refresh->endRefreshing();
        reload();
    });
    reload();
}

void YouTubeListViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Rebuilds the cells from the loader's current record on every appearance.
    m_collection->reloadData();
}

void YouTubeListViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // The bar's reach over the view is final only once a push has ended.
    layoutView();
}

int YouTubeListViewController::numberOfItemsInSection(ui::CollectionView&, int) {
    return itemCount();
}

void YouTubeListViewController::scrolledNearEnd() {
    // The view measured its end with the list's threshold; the loader holds a second request back.
    requestSent(loadNextPage(), true);
}

// When the loader refused the request, the indicator and the kind recorded for retry stay as they
// were. Otherwise the kind is recorded so that retry repeats it, and the indicator is raised over
// the list and the error band.
void YouTubeListViewController::requestSent(bool sent, bool nextPage) {
    if (!sent) {
        return;
    }
    m_failedNextPage = nextPage;
    // The indicator exists only once loadView has run.
    if (m_progress) {
        m_progress->show();
        m_progress->startAnimating();
        m_progress->raise();
    }
}

bool YouTubeListViewController::isShowingProgress() const {
    return m_progress && m_progress->isAnimating();
}

bool YouTubeListViewController::isShowingError() const {
    return m_errorBar && !m_errorBar->isHidden();
}

// Hiding the band before layoutView moves the list back up to the bar before its cells are
// rebuilt.
void YouTubeListViewController::pageArrived() {
    m_progress->stopAnimating();
    m_errorBar->hide();
    layoutView();
    m_collection->reloadData();
}

// The entries already shown stay; only the band appears, and layoutView pushes the list 44 lower.
void YouTubeListViewController::pageFailed(const Error& error) {
    LOG_WARN(QStringLiteral("Error: %1").arg(error.logText()));
    m_progress->stopAnimating();
    m_errorLabel->setText(lang::text("VIDEO_LOAD_FAILED", "The videos could not be loaded."));
    m_errorBar->show();
    layoutView();
}

// The band hides first so the list is back in place while the request runs. A failed next page is
// asked for again; any other failure reloads the first page.
void YouTubeListViewController::retry() {
    m_errorBar->hide();
    layoutView();
    if (m_failedNextPage) {
        requestSent(loadNextPage(), true);
    } else {
        reload();
    }
}

ui::CollectionViewCell* YouTubeListViewController::cellFor(ui::CollectionView& view, const ui::IndexPath& indexPath,
                                                           const YouTubePlaylistItem& entry) {
    auto* cell = static_cast<YouTubeVideoCell*>(
        view.dequeueReusableCell(QString::fromLatin1(YouTubeVideoCell::kIdentifier), indexPath));
    cell->setHighlightColor(m_highlight);
    cell->setVideo(entry.video);
    return cell;
}

ui::CollectionViewCell* YouTubeListViewController::cellFor(ui::CollectionView& view, const ui::IndexPath& indexPath,
                                                           const YouTubePlaylist& entry) {
    auto* cell = static_cast<YouTubePlaylistCell*>(
        view.dequeueReusableCell(QString::fromLatin1(YouTubePlaylistCell::kIdentifier), indexPath));
    cell->setHighlightColor(m_highlight);
    cell->setPlaylist(entry);
    return cell;
}

// A video goes to the shared opener when one is set; otherwise it opens full screen in its own
// navigation controller.
void YouTubeListViewController::open(const YouTubePlaylistItem& entry) {
    if (videoOpener()) {
        videoOpener()(this, entry.video, m_highlight);
        return;
    }
    auto* detail = new YouTubeVideoDetailViewController;
    detail->setHighlightColor(m_highlight);
    detail->setVideo(entry.video);
    present(new ui::NavigationController(detail), ui::PresentationStyle::FullScreen, true);
}

// A playlist opens only inside a navigation controller; elsewhere the touch does nothing. The new
// list gets this list's proxy and tint and requests its first page when its view loads.
void YouTubeListViewController::open(const YouTubePlaylist& entry) {
    if (!navigationController()) {
        return;
    }
    auto* items = new YouTubePlaylistItemViewController;
    items->setHighlightColor(m_highlight);
    items->setProxyManager(m_proxy);
    items->setPlaylistId(entry.playlistId);
    items->setTitle(entry.title);
    items->navigationItem()->setTitle(entry.title);
    navigationController()->pushViewController(items, true);
}

// The channel list.

YouTubeChannelViewController::YouTubeChannelViewController(QObject* parent)
    : YouTubePagedListViewController(
          50.0f, [this](const auto& token, auto success, auto failure) { return fetch(token, success, failure); },
          parent) {
    // The channel list asks for its next page 50 points before the end, the other two at 100. Each
    // passes a lambda over this that the loader calls only when it requests a page.
    setObjectName(QStringLiteral("YouTubeChannelViewController"));
}

// The order decides the request: a channel id with a non-empty search searches the channel. A
// channel id alone lists all videos for the first page (no token) and fetches by channel id with
// the token after that. A username is used only without a channel id.
quint64 YouTubeChannelViewController::fetch(const std::optional<QString>& token,
                                            YouTubeProxyManager::Success<YouTubeChannel> success,
                                            YouTubeProxyManager::Failure failure) {
    const std::shared_ptr<YouTubeProxyManager> proxy = proxyManager();
    if (!proxy) {
        return 0;
    }
    if (m_channelId && !m_channelId->isEmpty()) {
        if (m_search && !m_search->isEmpty()) {
            return proxy->searchChannelForVideos(*m_channelId, *m_search, kPageSize, token, success, failure);
        }
        return token ? proxy->getChannelForChannelId(*m_channelId, kPageSize, token, success, failure)
                     : proxy->getAllVideosForChannelId(*m_channelId, kPageSize, token, success, failure);
    }
    if (m_username && !m_username->isEmpty()) {
        return proxy->getChannelForUsername(*m_username, kPageSize, token, success, failure);
    }
    return 0;
}

// Before the view has loaded, the text is only stored and the first load uses it. Afterwards the
// pages are dropped and the empty list is drawn before the new first page is requested.
void YouTubeChannelViewController::setSearchString(const std::optional<QString>& searchString) {
    m_search = searchString;
    if (!m_loaded) {
        return;
    }
    m_pages.clear();
    collectionView()->reloadData();
    reload();
}

void YouTubeChannelViewController::viewDidLoad() {
    // Set before the base call, whose reload already fetches, so that later searches reload.
    m_loaded = true;
    YouTubePagedListViewController::viewDidLoad();
}

void YouTubeChannelViewController::viewDidAppear(bool animated) {
    YouTubePagedListViewController::viewDidAppear(animated);
    // The cells are rebuilt again after the base has laid the view out.
    collectionView()->reloadData();
}

// The playlist list.

YouTubePlaylistViewController::YouTubePlaylistViewController(QObject* parent)
    : YouTubePagedListViewController(
          100.0f, [this](const auto& token, auto success, auto failure) { return fetch(token, success, failure); },
          parent) {
    setObjectName(QStringLiteral("YouTubePlaylistViewController"));
}

quint64 YouTubePlaylistViewController::fetch(const std::optional<QString>& token,
                                             YouTubeProxyManager::Success<YouTubePlaylistForChannelRoot> success,
                                             YouTubeProxyManager::Failure failure) {
    const std::shared_ptr<YouTubeProxyManager> proxy = proxyManager();
    if (!proxy) {
        return 0;
    }
    // A channel id wins over a username; with neither set, no request is made.
    if (m_channelId && !m_channelId->isEmpty()) {
        return proxy->getPlaylistsForChannelId(*m_channelId, kPageSize, token, success, failure);
    }
    if (m_username && !m_username->isEmpty()) {
        return proxy->getPlaylistsForUsername(*m_username, kPageSize, token, success, failure);
    }
    return 0;
}

// The playlist item list.

YouTubePlaylistItemViewController::YouTubePlaylistItemViewController(QObject* parent)
    : YouTubePagedListViewController(
          100.0f, [this](const auto& token, auto success, auto failure) { return fetch(token, success, failure); },
          parent) {
    setObjectName(QStringLiteral("YouTubePlaylistItemViewController"));
}

quint64 YouTubePlaylistItemViewController::fetch(const std::optional<QString>& token,
                                                 YouTubeProxyManager::Success<YouTubePlaylist> success,
                                                 YouTubeProxyManager::Failure failure) {
    const std::shared_ptr<YouTubeProxyManager> proxy = proxyManager();
    // Without a proxy or a playlist id no request is made and 0 is returned.
    if (!proxy || m_playlistId.isEmpty()) {
        return 0;
    }
    return proxy->getPlaylistForPlaylistId(m_playlistId, kPageSize, token, success, failure);
}
