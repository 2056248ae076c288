/*
 * Builds the video proxy's records from parsed JSON without ever throwing, so a malformed answer
 * gives empty values instead of an exception. Every constructor reads its keys through `field`,
 * the one lookup. `textOf`, `numberOf` and `tokenOf` check the value's type before reading it, and
 * `listOf` builds one record from each object in an array. Nested records are built straight from
 * whatever `field` returned, so for a missing key they get the shared null value and their own
 * lookups find nothing.
 */
#include "app/video/YouTubeRecords.h"

namespace {

using nlohmann::json;

const json& field(const json& dict, const char* key) {
    // A function-local static null value, so a reference to it can be handed back for any missing
    // key and outlives every caller.
    static const json kNothing;
    // Nested constructors pass in whatever `field` gave them, null or a string included, so
    // anything that is not an object reads as empty.
    if (!dict.is_object()) {
        return kNothing;
    }
    const auto found = dict.find(key);
    return found == dict.end() ? kNothing : *found;
}

QString textOf(const json& dict, const char* key) {
    const json& value = field(dict, key);
    // `get_ref` throws on a type mismatch, which is why it is reached only after `is_string`.
    return value.is_string() ? QString::fromStdString(value.get_ref<const std::string&>()) : QString();
}

double numberOf(const json& dict, const char* key) {
    const json& value = field(dict, key);
    // Integer, unsigned and floating values all convert to double; a quoted "12" gives 0.
    return value.is_number() ? value.get<double>() : 0.0;
}

std::optional<QString> tokenOf(const json& dict) {
    const json& value = field(dict, "nextPageToken");
    // An empty token counts as absent, so `"nextPageToken": ""` ends paging just as a missing key
    // does.
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return QString::fromStdString(value.get_ref<const std::string&>());
}

template <typename Record>
std::vector<Record> listOf(const json& dict, const char* key) {
    std::vector<Record> records;
    const json& value = field(dict, key);
    if (!value.is_array()) {
        return records;
    }
    // The array's size is only an upper bound: `[{…}, 3, {…}]` reserves three slots but yields two
    // records.
    records.reserve(value.size());
    for (const json& entry : value) {
        if (entry.is_object()) {
            records.emplace_back(entry);
        }
    }
    return records;
}

}  // namespace

YouTubeImage::YouTubeImage(const json& dict)
    : url(textOf(dict, "url")), width(numberOf(dict, "width")), height(numberOf(dict, "height")) {}

YouTubeThumbnails::YouTubeThumbnails(const json& dict)
    : defaultThumbnail(field(dict, "default")),
      mediumThumbnail(field(dict, "medium")),
      highThumbnail(field(dict, "high")),
      standardThumbnail(field(dict, "standard")),
      maxresThumbnail(field(dict, "maxres")) {}

YouTubeMp4Links::YouTubeMp4Links(const json& dict)
    : hd720(textOf(dict, "hd720")), medium(textOf(dict, "medium")), small(textOf(dict, "small")) {}

YouTubeVideo::YouTubeVideo(const json& dict)
    : videoId(textOf(dict, "id")),
      title(textOf(dict, "title")),
      desc(textOf(dict, "description")),
      duration(textOf(dict, "duration")),
      kind(textOf(dict, "kind")),
      url(textOf(dict, "url")),
      mp4Links(field(dict, "mp4_url")),
      thumbnails(field(dict, "thumbnails")) {}

YouTubePlaylistItem::YouTubePlaylistItem(const json& dict)
    : itemId(textOf(dict, "id")),
      kind(textOf(dict, "kind")),
      position(numberOf(dict, "position")),
      video(field(dict, "video")) {}

YouTubeChannel::YouTubeChannel(const json& dict)
    : channelId(textOf(dict, "id")),
      title(textOf(dict, "title")),
      desc(textOf(dict, "description")),
      nextPageToken(tokenOf(dict)),
      items(listOf<YouTubePlaylistItem>(dict, "items")) {}

YouTubePlaylist::YouTubePlaylist(const json& dict)
    : playlistId(textOf(dict, "id")),
      title(textOf(dict, "title")),
      desc(textOf(dict, "description")),
      nextPageToken(tokenOf(dict)),
      itemCount(numberOf(dict, "itemCount")),
      thumbnails(field(dict, "thumbnails")),
      items(listOf<YouTubePlaylistItem>(dict, "items")) {}

YouTubePlaylistForChannelRoot::YouTubePlaylistForChannelRoot(const json& dict)
    : nextPageToken(tokenOf(dict)), items(listOf<YouTubePlaylist>(dict, "items")) {}
