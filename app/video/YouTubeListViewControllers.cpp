#include "app/video/YouTubeListViewControllers.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/Theme.h"
#include "app/video/YouTubeVideoCell.h"
#include "app/video/YouTubeVideoDetailViewController.h"
#include "platform/log/Log.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/FlowLayout.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/RefreshControl.h"

#include <QEvent>
#include <QMouseEvent>

namespace {

constexpr int kPageSize = 20;
constexpr int kErrorBarHeight = 44;

YouTubeListViewController::VideoOpener& videoOpener() {
    static YouTubeListViewController::VideoOpener opener;
    return opener;
}

// The list's view: the list fills it, the inline error takes a band over its top while it shows.
class ListView final : public QWidget {
public:
    explicit ListView(std::function<void()> layout) : m_layout(std::move(layout)) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        m_layout();
    }
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        m_layout();
    }

private:
    std::function<void()> m_layout;
};

}  // namespace

void YouTubeListViewController::setVideoOpener(VideoOpener opener) {
    videoOpener() = std::move(opener);
}

YouTubeListViewController::YouTubeListViewController(float threshold, QObject* parent)
    : ui::ViewController(parent), m_highlight(Theme::activeTheme().highlightColor()), m_threshold(threshold) {}

YouTubeListViewController::~YouTubeListViewController() = default;

ui::CollectionView* YouTubeListViewController::collectionView() {
    loadViewIfNeeded();
    return m_collection;
}

void YouTubeListViewController::loadView() {
    const Theme& theme = Theme::activeTheme();
    auto* view = new ListView([this] { layoutView(); });
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, theme.backgroundColorLight());
    view->setPalette(palette);

    m_layout = new ui::FlowLayout;
    m_layout->setMinimumLineSpacing(5);
    m_layout->setSectionInset(QMargins(0, 5, 0, 5));
    m_collection = new ui::CollectionView(m_layout, view);
    m_collection->setObjectName(QStringLiteral("videoList"));
    m_collection->registerCell(QString::fromLatin1(YouTubeVideoCell::kIdentifier), [] { return new YouTubeVideoCell; });
    m_collection->registerCell(QString::fromLatin1(YouTubePlaylistCell::kIdentifier),
                               [] { return new YouTubePlaylistCell; });
    m_collection->setDataSource(this);
    m_collection->setDelegate(this);
    m_collection->viewport()->installEventFilter(this);

    m_errorBar = new QWidget(view);
    m_errorBar->setObjectName(QStringLiteral("videoListError"));
    m_errorBar->setAutoFillBackground(true);
    QPalette barPalette = m_errorBar->palette();
    barPalette.setColor(QPalette::Window, theme.backgroundColorDark());
    m_errorBar->setPalette(barPalette);
    m_errorLabel = new ui::Label(m_errorBar);
    m_errorLabel->setTextColor(theme.readableTextColor({theme.backgroundColorDark()}));
    m_retry = new ui::Button(lang::text("VIDEO_RETRY", "Retry"), m_errorBar);
    m_retry->setObjectName(QStringLiteral("videoListRetry"));
    m_retry->setTintColor(theme.readableTextColor({theme.backgroundColorDark()}));
    connect(m_retry, &QAbstractButton::clicked, this, [this] { retry(); });
    m_errorBar->hide();

    m_progress = new ui::ActivityIndicator(view);
    m_progress->setObjectName(QStringLiteral("videoListProgress"));
    m_progress->setHidesWhenStopped(true);
    m_progress->setColor(theme.readableTextColor({theme.backgroundColorLight()}));
    setView(view);
}

void YouTubeListViewController::layoutView() {
    QWidget* view = this->view();
    // Below the part of a translucent navigation bar that lies over the view.
    const int barTop = navigationController() ? navigationController()->barOverlap(view) : 0;
    const int top = barTop + (m_errorBar->isHidden() ? 0 : kErrorBarHeight);
    m_errorBar->setGeometry(0, barTop, view->width(), kErrorBarHeight);
    m_retry->setGeometry(view->width() - 110, 4, 100, kErrorBarHeight - 8);
    m_errorLabel->setGeometry(10, 0, qMax(0, view->width() - 130), kErrorBarHeight);
    m_collection->setGeometry(0, top, view->width(), view->height() - top);
    m_layout->setItemSize(
        QSize(qMax(1, view->width() - 5), YouTubeShadowCollectionCellCollectionViewCell::kItemHeight));
    m_progress->setGeometry(view->width() / 2 - 20, view->height() / 2 - 20, 40, 40);
    m_progress->raise();
}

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

bool YouTubeListViewController::eventFilter(QObject* watched, QEvent* event) {
    if (m_collection && watched == m_collection->viewport() && event->type() == QEvent::MouseButtonRelease &&
        m_collection->isDragScrolling()) {
        // Measured once the view has taken the release (the offset it ends on).
        QMetaObject::invokeMethod(
            this, [this] { scrollViewDidEndDragging(); }, Qt::QueuedConnection);
    }
    return ui::ViewController::eventFilter(watched, event);
}

void YouTubeListViewController::scrollViewDidEndDragging() {
    if (!m_collection) {
        return;
    }
    m_collection->layoutIfNeeded();
    const float contentHeight = float(m_collection->contentSize().height());
    const float offsetY = float(m_collection->contentOffset().y());
    const float viewHeight = float(m_collection->viewport()->height());
    if (YouTubePageLoader<YouTubeChannel>::isNearEnd(contentHeight, offsetY, viewHeight, 0.0f, m_threshold)) {
        requestSent(loadNextPage(), true);
    }
}

void YouTubeListViewController::requestSent(bool sent, bool nextPage) {
    if (!sent) {
        return;
    }
    m_failedNextPage = nextPage;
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

void YouTubeListViewController::pageArrived() {
    m_progress->stopAnimating();
    m_errorBar->hide();
    layoutView();
    m_collection->reloadData();
}

void YouTubeListViewController::pageFailed(const Error& error) {
    LOG_WARN(QStringLiteral("Error: %1").arg(error.logText()));
    m_progress->stopAnimating();
    m_errorLabel->setText(lang::text("VIDEO_LOAD_FAILED", "The videos could not be loaded."));
    m_errorBar->show();
    layoutView();
}

void YouTubeListViewController::retry() {
    m_errorBar->hide();
    layoutView();
    if (m_failedNextPage) {
        requestSent(loadNextPage(), true);
    } else {
        reload();
    }
}

void YouTubeListViewController::openVideo(const YouTubeVideo& video) {
    if (videoOpener()) {
        videoOpener()(this, video, m_highlight);
        return;
    }
    auto* detail = new YouTubeVideoDetailViewController;
    detail->setHighlightColor(m_highlight);
    detail->setVideo(video);
    present(new ui::NavigationController(detail), ui::PresentationStyle::FullScreen, true);
}

// The channel list.

YouTubeChannelViewController::YouTubeChannelViewController(QObject* parent) : YouTubeListViewController(50.0f, parent) {
    setObjectName(QStringLiteral("YouTubeChannelViewController"));
    attach(m_pages);
    m_pages.setFetch([this](const std::optional<QString>& token, auto success, auto failure) -> quint64 {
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
    });
}

void YouTubeChannelViewController::setSearchString(const std::optional<QString>& searchString) {
    m_search = searchString;
    if (!m_loaded) {
        return;
    }
    m_pages.clear();
    collectionView()->reloadData();
    reload();
}

void YouTubeChannelViewController::reload() {
    requestSent(m_pages.reload(), false);
}

void YouTubeChannelViewController::viewDidLoad() {
    m_loaded = true;
    YouTubeListViewController::viewDidLoad();
}

void YouTubeChannelViewController::viewDidAppear(bool animated) {
    YouTubeListViewController::viewDidAppear(animated);
    collectionView()->reloadData();
}

int YouTubeChannelViewController::itemCount() const {
    return m_pages.record() ? int(m_pages.record()->items.size()) : 0;
}

bool YouTubeChannelViewController::loadNextPage() {
    return m_pages.loadNextPage();
}

ui::CollectionViewCell* YouTubeChannelViewController::cellForItemAt(ui::CollectionView& view,
                                                                    const ui::IndexPath& indexPath) {
    auto* cell = static_cast<YouTubeVideoCell*>(
        view.dequeueReusableCell(QString::fromLatin1(YouTubeVideoCell::kIdentifier), indexPath));
    cell->setHighlightColor(highlightColor());
    cell->setVideo(m_pages.record()->items.at(std::size_t(indexPath.item)).video);
    return cell;
}

void YouTubeChannelViewController::didSelectItemAt(ui::CollectionView& view, const ui::IndexPath& indexPath) {
    view.deselectItem(indexPath);
    if (m_pages.record() && indexPath.item < itemCount()) {
        openVideo(m_pages.record()->items.at(std::size_t(indexPath.item)).video);
    }
}

// The playlist list.

YouTubePlaylistViewController::YouTubePlaylistViewController(QObject* parent)
    : YouTubeListViewController(100.0f, parent) {
    setObjectName(QStringLiteral("YouTubePlaylistViewController"));
    attach(m_pages);
    m_pages.setFetch([this](const std::optional<QString>& token, auto success, auto failure) -> quint64 {
        const std::shared_ptr<YouTubeProxyManager> proxy = proxyManager();
        if (!proxy) {
            return 0;
        }
        if (m_channelId && !m_channelId->isEmpty()) {
            return proxy->getPlaylistsForChannelId(*m_channelId, kPageSize, token, success, failure);
        }
        if (m_username && !m_username->isEmpty()) {
            return proxy->getPlaylistsForUsername(*m_username, kPageSize, token, success, failure);
        }
        return 0;
    });
}

void YouTubePlaylistViewController::reload() {
    requestSent(m_pages.reload(), false);
}

int YouTubePlaylistViewController::itemCount() const {
    return m_pages.record() ? int(m_pages.record()->items.size()) : 0;
}

bool YouTubePlaylistViewController::loadNextPage() {
    return m_pages.loadNextPage();
}

ui::CollectionViewCell* YouTubePlaylistViewController::cellForItemAt(ui::CollectionView& view,
                                                                     const ui::IndexPath& indexPath) {
    auto* cell = static_cast<YouTubePlaylistCell*>(
        view.dequeueReusableCell(QString::fromLatin1(YouTubePlaylistCell::kIdentifier), indexPath));
    cell->setHighlightColor(highlightColor());
    cell->setPlaylist(m_pages.record()->items.at(std::size_t(indexPath.item)));
    return cell;
}

void YouTubePlaylistViewController::didSelectItemAt(ui::CollectionView& view, const ui::IndexPath& indexPath) {
    view.deselectItem(indexPath);
    if (!m_pages.record() || indexPath.item >= itemCount() || !navigationController()) {
        return;
    }
    const YouTubePlaylist& playlist = m_pages.record()->items.at(std::size_t(indexPath.item));
    auto* items = new YouTubePlaylistItemViewController;
    items->setHighlightColor(highlightColor());
    items->setProxyManager(proxyManager());
    items->setPlaylistId(playlist.playlistId);
    items->setTitle(playlist.title);
    items->navigationItem()->setTitle(playlist.title);
    navigationController()->pushViewController(items, true);
}

// The playlist item list.

YouTubePlaylistItemViewController::YouTubePlaylistItemViewController(QObject* parent)
    : YouTubeListViewController(100.0f, parent) {
    setObjectName(QStringLiteral("YouTubePlaylistItemViewController"));
    attach(m_pages);
    m_pages.setFetch([this](const std::optional<QString>& token, auto success, auto failure) -> quint64 {
        const std::shared_ptr<YouTubeProxyManager> proxy = proxyManager();
        if (!proxy || m_playlistId.isEmpty()) {
            return 0;
        }
        return proxy->getPlaylistForPlaylistId(m_playlistId, kPageSize, token, success, failure);
    });
}

void YouTubePlaylistItemViewController::reload() {
    requestSent(m_pages.reload(), false);
}

int YouTubePlaylistItemViewController::itemCount() const {
    return m_pages.record() ? int(m_pages.record()->items.size()) : 0;
}

bool YouTubePlaylistItemViewController::loadNextPage() {
    return m_pages.loadNextPage();
}

ui::CollectionViewCell* YouTubePlaylistItemViewController::cellForItemAt(ui::CollectionView& view,
                                                                         const ui::IndexPath& indexPath) {
    auto* cell = static_cast<YouTubeVideoCell*>(
        view.dequeueReusableCell(QString::fromLatin1(YouTubeVideoCell::kIdentifier), indexPath));
    cell->setHighlightColor(highlightColor());
    cell->setVideo(m_pages.record()->items.at(std::size_t(indexPath.item)).video);
    return cell;
}

void YouTubePlaylistItemViewController::didSelectItemAt(ui::CollectionView& view, const ui::IndexPath& indexPath) {
    view.deselectItem(indexPath);
    if (m_pages.record() && indexPath.item < itemCount()) {
        openVideo(m_pages.record()->items.at(std::size_t(indexPath.item)).video);
    }
}
