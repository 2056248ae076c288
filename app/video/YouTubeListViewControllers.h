#pragma once

#include "app/video/YouTubePageLoader.h"
#include "app/video/YouTubeProxyManager.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"

#include <QColor>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace ui {
class ActivityIndicator;
class Button;
class FlowLayout;
class Label;
}  // namespace ui

// What the three video lists share: a one-column list of cells as wide as the view less 5 points, pull to refresh
// (or F5), the next page when the list is scrolled near its end by any means (the end of a drag, the wheel, the
// scroll bar, the keys), a progress indicator while a page loads, and an inline error with a
// retry button when one fails (the kept entries stay). Each list pages through its own YouTubePageLoader, so at most
// one page request is in flight and an answer to a superseded request never shows.
class YouTubeListViewController : public ui::ViewController,
                                  public ui::CollectionViewDataSource,
                                  public ui::CollectionViewDelegate {
    Q_OBJECT

public:
    // Hands a selected video to whoever shows it (the detail screen); the list itself only lists.
    using VideoOpener = std::function<void(ui::ViewController* from, const YouTubeVideo& video, const QColor& tint)>;
    static void setVideoOpener(VideoOpener opener);

    ~YouTubeListViewController() override;

    void setProxyManager(std::shared_ptr<YouTubeProxyManager> manager) { m_proxy = std::move(manager); }
    std::shared_ptr<YouTubeProxyManager> proxyManager() const { return m_proxy; }
    void setHighlightColor(const QColor& color) { m_highlight = color; }
    QColor highlightColor() const { return m_highlight; }

    ui::CollectionView* collectionView();
    // Loads the first page again; the entries shown stay until its answer arrives.
    virtual void reload() = 0;
    // How near the end the list must be scrolled for its next page (points).
    float nearEndThreshold() const { return m_threshold; }

    bool isShowingProgress() const;
    bool isShowingError() const;
    ui::Label* errorLabel() const { return m_errorLabel; }
    ui::Button* retryButton() const { return m_retry; }

    int numberOfItemsInSection(ui::CollectionView& view, int section) override;

protected:
    YouTubeListViewController(float threshold, QObject* parent);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    virtual int itemCount() const = 0;
    virtual bool loadNextPage() = 0;

    // Wires a page loader to the screen: the progress indicator, the reload of the list and the inline error.
    template <typename Record>
    void attach(YouTubePageLoader<Record>& loader) {
        loader.setOnChanged([this] { pageArrived(); });
        loader.setOnFailed([this](const Error& error) { pageFailed(error); });
    }
    // Call after a request was (or was not) sent.
    void requestSent(bool sent, bool nextPage);

    // The cell of an entry, and what touching it does: a video opens the detail screen, a playlist its videos.
    ui::CollectionViewCell* cellFor(ui::CollectionView& view, const ui::IndexPath& indexPath,
                                    const YouTubePlaylistItem& entry);
    ui::CollectionViewCell* cellFor(ui::CollectionView& view, const ui::IndexPath& indexPath,
                                    const YouTubePlaylist& entry);
    void open(const YouTubePlaylistItem& entry);
    void open(const YouTubePlaylist& entry);

private:
    void scrolledNearEnd();
    void pageArrived();
    void pageFailed(const Error& error);
    void retry();
    void layoutView();

    std::shared_ptr<YouTubeProxyManager> m_proxy;
    QColor m_highlight;
    float m_threshold;
    bool m_failedNextPage = false;
    ui::CollectionView* m_collection = nullptr;
    ui::FlowLayout* m_layout = nullptr;
    ui::ActivityIndicator* m_progress = nullptr;
    QWidget* m_errorBar = nullptr;
    ui::Label* m_errorLabel = nullptr;
    ui::Button* m_retry = nullptr;
};

// A list of the entries of one kind of record, all its pages loaded so far: one cell per entry, in order.
template <typename Record>
class YouTubePagedListViewController : public YouTubeListViewController {
public:
    const YouTubePageLoader<Record>& pages() const { return m_pages; }
    void reload() override { requestSent(m_pages.reload(), false); }

    ui::CollectionViewCell* cellForItemAt(ui::CollectionView& view, const ui::IndexPath& indexPath) override {
        return cellFor(view, indexPath, m_pages.record()->items.at(std::size_t(indexPath.item)));
    }
    void didSelectItemAt(ui::CollectionView& view, const ui::IndexPath& indexPath) override {
        view.deselectItem(indexPath);
        if (m_pages.record() && indexPath.item < itemCount()) {
            open(m_pages.record()->items.at(std::size_t(indexPath.item)));
        }
    }

protected:
    using Fetch = typename YouTubePageLoader<Record>::Fetch;

    YouTubePagedListViewController(float threshold, Fetch fetch, QObject* parent)
        : YouTubeListViewController(threshold, parent) {
        attach(m_pages);
        m_pages.setFetch(std::move(fetch));
    }

    int itemCount() const override { return m_pages.record() ? int(m_pages.record()->items.size()) : 0; }
    bool loadNextPage() override { return m_pages.loadNextPage(); }

    YouTubePageLoader<Record> m_pages;
};

// The channel's videos, or those matching a search in it.
class YouTubeChannelViewController final : public YouTubePagedListViewController<YouTubeChannel> {
    Q_OBJECT

public:
    explicit YouTubeChannelViewController(QObject* parent = nullptr);

    void setChannelId(const std::optional<QString>& channelId) { m_channelId = channelId; }
    void setUsername(const std::optional<QString>& username) { m_username = username; }
    // Every assignment, also of the same text, drops the entries and loads the first page again.
    void setSearchString(const std::optional<QString>& searchString);
    std::optional<QString> searchString() const { return m_search; }

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    quint64 fetch(const std::optional<QString>& token, YouTubeProxyManager::Success<YouTubeChannel> success,
                  YouTubeProxyManager::Failure failure);

    std::optional<QString> m_channelId;
    std::optional<QString> m_username;
    std::optional<QString> m_search;
    bool m_loaded = false;
};

// The channel's playlists; a touched playlist opens its videos.
class YouTubePlaylistViewController final : public YouTubePagedListViewController<YouTubePlaylistForChannelRoot> {
    Q_OBJECT

public:
    explicit YouTubePlaylistViewController(QObject* parent = nullptr);

    void setChannelId(const std::optional<QString>& channelId) { m_channelId = channelId; }
    void setUsername(const std::optional<QString>& username) { m_username = username; }

private:
    quint64 fetch(const std::optional<QString>& token,
                  YouTubeProxyManager::Success<YouTubePlaylistForChannelRoot> success,
                  YouTubeProxyManager::Failure failure);

    std::optional<QString> m_channelId;
    std::optional<QString> m_username;
};

// The videos of one playlist.
class YouTubePlaylistItemViewController final : public YouTubePagedListViewController<YouTubePlaylist> {
    Q_OBJECT

public:
    explicit YouTubePlaylistItemViewController(QObject* parent = nullptr);

    void setPlaylistId(const QString& playlistId) { m_playlistId = playlistId; }
    QString playlistId() const { return m_playlistId; }

private:
    quint64 fetch(const std::optional<QString>& token, YouTubeProxyManager::Success<YouTubePlaylist> success,
                  YouTubeProxyManager::Failure failure);

    QString m_playlistId;
};
