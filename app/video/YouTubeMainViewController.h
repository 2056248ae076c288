#pragma once

#include "platform/ui/ViewController.h"

#include <QColor>
#include <QPointer>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class ClickSegmentedControl;
class YouTubeChannelViewController;
class YouTubeListViewController;
class YouTubePlaylistViewController;

namespace ui {
class ActivityIndicator;
class BarButtonItem;
class SearchBar;
}  // namespace ui

// The video tab's root: asks the content server which channel the deployment shows (by channel id or user name),
// then shows its videos or its playlists in a container, switched by a segmented control on tablets and a button on
// phones, with a search field for the videos of a channel given by id. A failed settings fetch is tried again the
// next time the screen appears; settings that name no channel say so.
class YouTubeMainViewController final : public ui::ViewController {
    Q_OBJECT

public:
    // Answers the settings object, or nothing (offline, failure). The content server's request by default.
    using SettingsFetch = std::function<void(std::function<void(const std::optional<nlohmann::json>&)> done)>;

    explicit YouTubeMainViewController(QObject* parent = nullptr);
    ~YouTubeMainViewController() override;

    void setSettingsFetch(SettingsFetch fetch) { m_fetch = std::move(fetch); }
    void setProxyBaseUrl(const QUrl& url) { m_proxyBase = url; }

    std::optional<QString> channelId() const { return m_channelId; }
    std::optional<QString> username() const { return m_username; }
    int settingsFetches() const { return m_fetches; }
    bool hasSettings() const { return m_haveSettings; }

    ClickSegmentedControl* segmentedControl() const { return m_segments; }
    ui::SearchBar* searchBar() const { return m_search; }
    bool offersSearch();
    ui::BarButtonItem* switchButton() const { return m_switch; }
    QWidget* noChannelLabel() const { return m_noChannel; }
    YouTubeChannelViewController* channelList() const { return m_channelList; }
    YouTubePlaylistViewController* playlistList() const { return m_playlistList; }
    // The list the container shows now, or none.
    YouTubeListViewController* currentList() const { return m_current; }

    // The keyboard's search button.
    void search();
    // Phones: the switch button.
    void switchView();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void setTexts();
    void fetchSettings();
    void settingsArrived(const std::optional<nlohmann::json>& answer);
    void segmentChanged(int index);
    void offerSwitchTo(const QString& other);
    void installChannelList();
    void installPlaylistList();
    void install(YouTubeListViewController* list);
    void layoutContainer();

    SettingsFetch m_fetch;
    QUrl m_proxyBase;
    std::optional<QString> m_channelId;
    std::optional<QString> m_username;
    QColor m_highlight;
    bool m_haveSettings = false;
    bool m_fetching = false;
    bool m_showsPlaylist = false;
    int m_fetches = 0;
    QWidget* m_container = nullptr;
    QWidget* m_noChannel = nullptr;
    ui::ActivityIndicator* m_progress = nullptr;
    ClickSegmentedControl* m_segments = nullptr;
    ui::SearchBar* m_search = nullptr;
    ui::BarButtonItem* m_searchItem = nullptr;
    ui::BarButtonItem* m_switch = nullptr;
    YouTubeChannelViewController* m_channelList = nullptr;
    YouTubePlaylistViewController* m_playlistList = nullptr;
    YouTubeListViewController* m_current = nullptr;
};
