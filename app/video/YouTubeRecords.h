#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// The records the video proxy answers with. Each is made from one JSON object by its `initWithDict` constructor and
// reads every key with its type: a key that is missing or holds another type leaves the field empty (text "",
// number 0, token none); a nested record is always made, from its object or from nothing; a list takes the objects
// of its array and skips anything else. The shape is fixed, so reading never recurses deeper than these records
// nest, whatever the answer holds.

struct YouTubeImage {
    QString url;
    double width = 0;
    double height = 0;

    YouTubeImage() = default;
    explicit YouTubeImage(const nlohmann::json& dict);
};

struct YouTubeThumbnails {
    YouTubeImage defaultThumbnail;
    YouTubeImage mediumThumbnail;
    YouTubeImage highThumbnail;
    YouTubeImage standardThumbnail;
    YouTubeImage maxresThumbnail;

    YouTubeThumbnails() = default;
    explicit YouTubeThumbnails(const nlohmann::json& dict);
};

// Stream addresses by quality; kept for completeness, no screen plays them.
struct YouTubeMp4Links {
    QString hd720;
    QString medium;
    QString small;

    YouTubeMp4Links() = default;
    explicit YouTubeMp4Links(const nlohmann::json& dict);
};

struct YouTubeVideo {
    QString videoId;
    QString title;
    QString desc;
    QString duration;
    QString kind;
    QString url;  // the video's web address, what a mail shares
    YouTubeMp4Links mp4Links;
    YouTubeThumbnails thumbnails;

    YouTubeVideo() = default;
    explicit YouTubeVideo(const nlohmann::json& dict);
};

struct YouTubePlaylistItem {
    QString itemId;
    QString kind;
    double position = 0;
    YouTubeVideo video;

    YouTubePlaylistItem() = default;
    explicit YouTubePlaylistItem(const nlohmann::json& dict);
};

// A page of a channel's videos (or of a search in it).
struct YouTubeChannel {
    QString channelId;
    QString title;
    QString desc;
    std::optional<QString> nextPageToken;  // none on the last page
    std::vector<YouTubePlaylistItem> items;

    YouTubeChannel() = default;
    explicit YouTubeChannel(const nlohmann::json& dict);
};

// One playlist, and at the same time a page of its items.
struct YouTubePlaylist {
    QString playlistId;
    QString title;
    QString desc;
    std::optional<QString> nextPageToken;
    double itemCount = 0;
    YouTubeThumbnails thumbnails;
    std::vector<YouTubePlaylistItem> items;

    YouTubePlaylist() = default;
    explicit YouTubePlaylist(const nlohmann::json& dict);
};

// A page of a channel's playlists.
struct YouTubePlaylistForChannelRoot {
    std::optional<QString> nextPageToken;
    std::vector<YouTubePlaylist> items;

    YouTubePlaylistForChannelRoot() = default;
    explicit YouTubePlaylistForChannelRoot(const nlohmann::json& dict);
};
