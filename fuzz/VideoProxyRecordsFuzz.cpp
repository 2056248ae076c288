/*
 * A fuzz target for the video proxy records. It hands arbitrary bytes to parseJsonReply as the
 * body of a 200 reply, then builds a YouTubeChannel, a YouTubePlaylist and a
 * YouTubePlaylistForChannelRoot from the same parsed answer, and sums the sizes of their fields so
 * every value they hold is read. The seeds come from an emulator started in a temporary folder.
 * Its video proxy is queried over HTTP on seven routes, and the answers are joined by hand-made
 * bodies with missing and mistyped keys.
 */
#include "app/backend/JsonReply.h"
#include "app/video/YouTubeRecords.h"
#include "emulator/server/EmulatorServer.h"
#include "emulator/server/VideoProxy.h"
#include "platform/net/HttpTypes.h"

#include <QTemporaryDir>
#include <QUrl>

#include "fuzz/FuzzTarget.h"
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// Aborts with a prefixed message, so a seed set that could not be gathered stops the run instead
// of being handed on incomplete.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "video_proxy_records: %s\n", what.c_str());
    std::abort();
}

// Touches every field, so that a reader that kept a reference into the freed answer would be found.
std::size_t weigh(const YouTubeThumbnails& thumbnails) {
    // Each image adds its URL length plus one for each positive dimension; for example, url "abc"
    // with width 120 and height 0 adds 4.
    std::size_t size = 0;
    for (const YouTubeImage* image :
         {&thumbnails.defaultThumbnail, &thumbnails.mediumThumbnail, &thumbnails.highThumbnail,
          &thumbnails.standardThumbnail, &thumbnails.maxresThumbnail}) {
        size += std::size_t(image->url.size()) + (image->width > 0 ? 1 : 0) + (image->height > 0 ? 1 : 0);
    }
    return size;
}

std::size_t weigh(const YouTubeVideo& video) {
    return std::size_t(video.videoId.size() + video.title.size() + video.desc.size() + video.duration.size() +
                       video.kind.size() + video.url.size() + video.mp4Links.hd720.size() +
                       video.mp4Links.medium.size() + video.mp4Links.small.size()) +
           weigh(video.thumbnails);
}

std::size_t weigh(const std::vector<YouTubePlaylistItem>& items) {
    std::size_t size = 0;
    for (const YouTubePlaylistItem& item : items) {
        // The position counts only as nonzero or not, which is enough to read it.
        size += std::size_t(item.itemId.size() + item.kind.size()) + (item.position != 0 ? 1 : 0) + weigh(item.video);
    }
    return size;
}

}  // namespace

// A proxy answer as the client takes it: the bounded JSON reply reader, then each of the three page records the
// seven operations make from it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    net::Result result;
    result.response.status = 200;
    result.response.body = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    // emptyBody follows the body, so a zero-length input reaches the reader as an empty reply.
    result.response.emptyBody = result.response.body.isEmpty();
    nlohmann::json answer;
    // A true result ends the run before any record is built from the answer.
    if (parseJsonReply(result, &answer)) {
        return 0;
    }
    // All three readers get the same answer, whatever its shape, so each must cope with objects,
    // arrays and scalars alike.
    const YouTubeChannel channel(answer);
    const YouTubePlaylist playlist(answer);
    const YouTubePlaylistForChannelRoot root(answer);
    std::size_t weight = weigh(channel.items) + weigh(playlist.items) + weigh(playlist.thumbnails) +
                         std::size_t(channel.nextPageToken.value_or(QString()).size());
    for (const YouTubePlaylist& entry : root.items) {
        weight += std::size_t(entry.title.size()) + weigh(entry.thumbnails) + weigh(entry.items);
    }
    // The comparison makes the total used, so the reads that build it stay in the program.
    if (weight == std::size_t(-1)) {
        std::abort();
    }
    return 0;
}

// The emulator's proxy answers for a generated channel (each route, first and last pages), and hand-made variants of
// their shape with missing and mistyped keys.
std::vector<QByteArray> fuzz::seeds() {
    QTemporaryDir folder;
    if (!folder.isValid()) {
        fail("no temporary folder");
    }
    // An empty object as content.json gives the emulator a folder it can load.
    std::ofstream(folder.filePath(QStringLiteral("content.json")).toStdString()) << "{}";
    emulator::EmulatorServer server(folder.path().toStdString());
    std::string error;
    // A failed load, or a start result of zero or less, aborts with the load error text.
    if (!server.load(&error) || server.start() <= 0) {
        fail("the emulator does not start: " + error);
    }
    // The client talks to loopback on the port taken from the proxy URL the server reports.
    httplib::Client proxy("127.0.0.1", QUrl(QString::fromStdString(server.videoProxyUrl())).port());
    // The playlist id is built from the same channel seed as the other routes, with 4 as its
    // second argument.
    const std::string playlist = emulator::VideoProxy::playlistId(emulator::VideoProxy::channelSeed("UCfuzz"), 4);
    std::vector<QByteArray> seeds;
    for (const std::string& path : std::vector<std::string>{
             "/v1/video/getAll/UCfuzz?maxResults=20", "/v1/channel/channelId/UCfuzz?maxResults=20&pageToken=p40",
             "/v1/channel/search/UCfuzz/tour?maxResults=20", "/v1/channel/username/Fuzz?maxResults=20",
             "/v1/playlist/channelId/UCfuzz?maxResults=20", "/v1/playlist/username/Fuzz?maxResults=20&pageToken=p20",
             "/v1/playlist/playlistId/" + playlist + "?maxResults=20"}) {
        const httplib::Result reply = proxy.Get(path);
        // A route that gives no reply, or a status other than 200, aborts the seed set.
        if (!reply || reply->status != 200) {
            fail("no answer to " + path);
        }
        seeds.push_back(QByteArray::fromStdString(reply->body));
    }
    server.stop();
    // Mistyped keys: a numeric id and page token, and items as an object instead of a list.
    seeds.push_back(QByteArrayLiteral(R"({"id":5,"items":{"a":1},"nextPageToken":7})"));
    // Items mixing scalars and lists with objects whose video and thumbnails have the wrong types.
    seeds.push_back(QByteArrayLiteral(R"({"items":[1,[],{"video":"v","position":"p"},{"video":{"thumbnails":[1]}}]})"));
    seeds.push_back(QByteArrayLiteral(R"({"items":[{"thumbnails":{"default":{"url":3,"width":"w"}},"items":[{}]}]})"));
    // An array at the top level, where the readers look for an object.
    seeds.push_back(QByteArrayLiteral(R"([{"items":[]}])"));
    return seeds;
}
