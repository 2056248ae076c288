/*
 * Builds each proxy request's address and query from the base URL and sends it through the HTTP
 * client made for that base. It turns the JSON answer into a typed record or an Error. The seven
 * public operations differ only in the path they build with pathFor and in the record type; all of
 * them go through the one fetch template, which returns the client's request id for cancel().
 */
#include "app/video/YouTubeProxyManager.h"

#include "app/backend/HTTPSessionFactory.h"
#include "app/backend/JsonReply.h"
#include "app/foundation/settings/AppSettings.h"
#include "platform/net/HttpClient.h"

#include <QStringList>

namespace {

// The first path level of the channel and playlist operations.
const QString kChannel = QStringLiteral("channel");
const QString kPlaylist = QStringLiteral("playlist");

}  // namespace

YouTubeProxyManager::YouTubeProxyManager(const QUrl& baseUrl)
    : m_baseUrl(baseUrl), m_client(HTTPSessionFactory::sessionManagerWithBaseURL(baseUrl)) {}

YouTubeProxyManager::~YouTubeProxyManager() = default;

QUrl YouTubeProxyManager::configuredBaseUrl() {
    return QUrl(AppSettings::videoProxyUrl());
}

// pathFor({"channel","search"}, {"UC1","a/b c"}) gives "/v1/channel/search/UC1/a%2Fb%20c"; the
// prefix parts are appended as they are.
QString YouTubeProxyManager::pathFor(const QStringList& prefix, const QStringList& segments) {
    QString path = QStringLiteral("/v1");
    for (const QString& part : prefix) {
        path += QLatin1Char('/') + part;
    }
    for (const QString& segment : segments) {
        // Letters, digits and "-._~" stay as they are; every other byte is escaped, so a slash,
        // "?" or "#" cannot start a new level, a query or a fragment.
        path += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(segment));
    }
    return path;
}

template <typename Record>
quint64 YouTubeProxyManager::fetch(const QString& path, std::optional<int> maxResults,
                                   const std::optional<QString>& pageToken, Success<Record> success, Failure failure) {
    net::Request request;
    // The address is made here rather than resolved against the base like a link: resolving would take a segment
    // "." or ".." (typed as a search text; dots are never escaped) as the current or the parent level and drop it.
    // The path starts at the host's root, as a link "/v1/..." would.
    QUrl address = m_baseUrl;
    // The base's query and fragment are dropped, and setPath replaces the base's own path rather
    // than extending it: a base ending in "/api" loses "/api".
    address.setQuery(QString());
    address.setFragment(QString());
    address.setPath(path, QUrl::TolerantMode);
    request.path = address.toString(QUrl::FullyEncoded);
    // maxResults 20 with a token "T" adds "maxResults=20&pageToken=T"; either one is left out when
    // not given.
    if (maxResults) {
        request.query.append({QStringLiteral("maxResults"), QString::number(*maxResults)});
    }
    if (pageToken) {
        request.query.append({QStringLiteral("pageToken"), *pageToken});
    }
    // The accepted types and the body limit are handed to the HTTP client with the request.
    request.options.acceptedContentTypes = {kJsonContentType, QStringLiteral("text/html")};
    request.options.maxBodyBytes = kMaxAnswerBytes;
    return m_client->send(
        std::move(request), [success = std::move(success), failure = std::move(failure)](const net::Result& result) {
            nlohmann::json answer;
            // Any error parseJsonReply reports goes to failure, and success is not called.
            if (const std::optional<Error> error = parseJsonReply(result, &answer)) {
                reportFailure(*error, failure);
                return;
            }
            // A page is an object; a list, a text or a number in its place is no page at all, and
            // an empty list made of it would look like a channel without videos.
            if (!answer.is_object()) {
                // The error keeps the HTTP status of the reply that held the non-object answer.
                reportFailure(Error(QStringLiteral("net"), net::kInvalidJson,
                                    QStringLiteral("The video proxy's answer is not a page"), result.response.status),
                              failure);
                return;
            }
            // With no success callback, a valid page is dropped.
            if (success) {
                success(Record(answer));
            }
        });
}

quint64 YouTubeProxyManager::getChannelForChannelId(const QString& channelId, std::optional<int> maxResults,
                                                    const std::optional<QString>& pageToken,
                                                    Success<YouTubeChannel> success, Failure failure) {
    return fetch(pathFor({kChannel, QStringLiteral("channelId")}, {channelId}), maxResults, pageToken,
                 std::move(success), std::move(failure));
}

quint64 YouTubeProxyManager::searchChannelForVideos(const QString& channelId, const QString& searchText,
                                                    std::optional<int> maxResults,
                                                    const std::optional<QString>& pageToken,
                                                    Success<YouTubeChannel> success, Failure failure) {
    // The channel id and the search text become two separate encoded segments after
    // "channel/search".
    return fetch(pathFor({kChannel, QStringLiteral("search")}, {channelId, searchText}), maxResults, pageToken,
                 std::move(success), std::move(failure));
}

quint64 YouTubeProxyManager::getChannelForUsername(const QString& username, std::optional<int> maxResults,
                                                   const std::optional<QString>& pageToken,
                                                   Success<YouTubeChannel> success, Failure failure) {
    return fetch(pathFor({kChannel, QStringLiteral("username")}, {username}), maxResults, pageToken, std::move(success),
                 std::move(failure));
}

quint64 YouTubeProxyManager::getAllVideosForChannelId(const QString& channelId, std::optional<int> maxResults,
                                                      const std::optional<QString>& pageToken,
                                                      Success<YouTubeChannel> success, Failure failure) {
    return fetch(pathFor({QStringLiteral("video"), QStringLiteral("getAll")}, {channelId}), maxResults, pageToken,
                 std::move(success), std::move(failure));
}

quint64 YouTubeProxyManager::getPlaylistForPlaylistId(const QString& playlistId, std::optional<int> maxResults,
                                                      const std::optional<QString>& pageToken,
                                                      Success<YouTubePlaylist> success, Failure failure) {
    return fetch(pathFor({kPlaylist, QStringLiteral("playlistId")}, {playlistId}), maxResults, pageToken,
                 std::move(success), std::move(failure));
}

quint64 YouTubeProxyManager::getPlaylistsForChannelId(const QString& channelId, std::optional<int> maxResults,
                                                      const std::optional<QString>& pageToken,
                                                      Success<YouTubePlaylistForChannelRoot> success, Failure failure) {
    return fetch(pathFor({kPlaylist, QStringLiteral("channelId")}, {channelId}), maxResults, pageToken,
                 std::move(success), std::move(failure));
}

quint64 YouTubeProxyManager::getPlaylistsForUsername(const QString& username, std::optional<int> maxResults,
                                                     const std::optional<QString>& pageToken,
                                                     Success<YouTubePlaylistForChannelRoot> success, Failure failure) {
    return fetch(pathFor({kPlaylist, QStringLiteral("username")}, {username}), maxResults, pageToken,
                 std::move(success), std::move(failure));
}

void YouTubeProxyManager::cancel(quint64 requestId) {
    // Forwards the id returned by one of the operations above to the client.
    m_client->cancel(requestId);
}
