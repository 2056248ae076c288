#pragma once

#include "app/video/YouTubeRecords.h"
#include "platform/core/Error.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace net {
class HttpClient;
}

// The client of the video proxy service: seven GET operations, each answering one page of records. Ids, user names
// and search texts each become one percent-encoded path segment, so that "a/b?c#d" reaches the proxy as one segment
// instead of adding path levels, a query or a fragment. Answers are read as JSON (bounded in size, depth and value
// count) into records with typed defaults, so a field of the wrong type never fails a page. Keeps no state besides
// its HTTP client: a failed page can be asked for again at once. Completions run on the GUI thread; several
// requests may be in flight and nothing orders their answers (the screens drop superseded ones).
class YouTubeProxyManager {
public:
    // A page of a few dozen entries is tens of kilobytes; nothing a proxy should send comes near this.
    static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

    using Failure = std::function<void(const Error&)>;
    template <typename Record>
    using Success = std::function<void(const Record&)>;

    // initWithBaseUrl
    explicit YouTubeProxyManager(const QUrl& baseUrl);
    ~YouTubeProxyManager();
    YouTubeProxyManager(const YouTubeProxyManager&) = delete;
    YouTubeProxyManager& operator=(const YouTubeProxyManager&) = delete;

    // The deployment's "VideoProxyURL".
    static QUrl configuredBaseUrl();

    QUrl baseUrl() const { return m_baseUrl; }

    // Each returns the request's id for cancel(). maxResults and pageToken go into the query only when given.
    quint64 getChannelForChannelId(const QString& channelId, std::optional<int> maxResults,
                                   const std::optional<QString>& pageToken, Success<YouTubeChannel> success,
                                   Failure failure);
    quint64 searchChannelForVideos(const QString& channelId, const QString& searchText, std::optional<int> maxResults,
                                   const std::optional<QString>& pageToken, Success<YouTubeChannel> success,
                                   Failure failure);
    quint64 getChannelForUsername(const QString& username, std::optional<int> maxResults,
                                  const std::optional<QString>& pageToken, Success<YouTubeChannel> success,
                                  Failure failure);
    quint64 getAllVideosForChannelId(const QString& channelId, std::optional<int> maxResults,
                                     const std::optional<QString>& pageToken, Success<YouTubeChannel> success,
                                     Failure failure);
    quint64 getPlaylistForPlaylistId(const QString& playlistId, std::optional<int> maxResults,
                                     const std::optional<QString>& pageToken, Success<YouTubePlaylist> success,
                                     Failure failure);
    quint64 getPlaylistsForChannelId(const QString& channelId, std::optional<int> maxResults,
                                     const std::optional<QString>& pageToken,
                                     Success<YouTubePlaylistForChannelRoot> success, Failure failure);
    quint64 getPlaylistsForUsername(const QString& username, std::optional<int> maxResults,
                                    const std::optional<QString>& pageToken,
                                    Success<YouTubePlaylistForChannelRoot> success, Failure failure);

    // The request's completion then runs with a cancellation error; the screens ignore that one.
    void cancel(quint64 requestId);

    // "/v1/<prefix...>/<segment>/...", each of `segments` percent-encoded as one path segment.
    static QString pathFor(const QStringList& prefix, const QStringList& segments);

private:
    template <typename Record>
    quint64 fetch(const QString& path, std::optional<int> maxResults, const std::optional<QString>& pageToken,
                  Success<Record> success, Failure failure);

    QUrl m_baseUrl;
    std::unique_ptr<net::HttpClient> m_client;
};
