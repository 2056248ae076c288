// The video proxy. Paths are read from the raw request target, one percent-decoded segment at a time, so that a
// search text holding "/", "?" or "#" (sent escaped) stays one segment, and one sent unescaped shows as a wrong path.
#include "emulator/server/VideoProxy.h"

#include "emulator/generator/PdfPool.h"
#include "emulator/server/ContentModel.h"
#include "emulator/server/LoopbackServer.h"
#include "emulator/server/ServerContext.h"
#include "emulator/server/UserRouteSupport.h"

#include <QBuffer>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QString>

#include <httplib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>

namespace emulator {

namespace {

using nlohmann::json;

// Worker thread count handed to LoopbackServer::makeServer, which makeServer calls again on each
// start of the listener.
constexpr std::size_t kProxyWorkerThreads = 16;
// Upper bound for the maxResults query parameter; pagingOf rejects anything larger, and the API
// routes then answer 400.
constexpr int kMaxResults = 50;
// Where a video's web address points: another host than the embed pages, so that a link to it leaves the player.
constexpr const char* kWatchAddress = "https://videos.folioro.test/watch?v=";

// videoTitle picks one of these by (seed + index * 3) % 8, e.g. seed 5 and index 2 give 11 % 8 =
// 3, so the title is "Customer story 3".
const std::array<const char*, 8> kTopics = {"Product tour",   "Trade fair highlights", "Installation guide",
                                            "Customer story", "Service tips",          "Spring collection",
                                            "Factory visit",  "Safety briefing"};
// playlistHead picks one of these by index % 6, e.g. index 7 gives "New products 8" (the number
// shown is index + 1).
const std::array<const char*, 6> kPlaylistTopics = {"Best of the year",  "New products", "Training",
                                                    "Behind the scenes", "Webinars",     "Events"};

// One thumbnail variant: key and extension together form the file name "<key>.<extension>" that
// the thumbs route must match exactly, and width and height feed both the listed JSON and the
// drawn image.
struct ThumbnailSize {
    const char* key;
    int width;
    int height;
    const char* extension;
};
// Only "default" is PNG; the other four are JPEG. thumbnails() lists all five, and the thumbs
// route accepts exactly these five file names.
const std::array<ThumbnailSize, 5> kThumbnailSizes = {{{"default", 120, 90, "png"},
                                                       {"medium", 320, 180, "jpg"},
                                                       {"high", 480, 360, "jpg"},
                                                       {"standard", 640, 480, "jpg"},
                                                       {"maxres", 1280, 720, "jpg"}}};

// Zero-padded, lower-case, always eight digits, so that ids built from a seed match the
// eight-hex-digit part of parseId's pattern; e.g. 255 gives "000000ff". The buffer holds eight
// digits plus the terminator.
std::string hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// Folds each byte in with xor and then a multiply that wraps modulo 2^32, so the same text always
// yields the same value: a channel key maps to the same catalogue on every request, and an id to
// the same thumbnail colour.
std::uint32_t fnv1a(const std::string& text) {
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : text) {
        hash = (hash ^ c) * 16777619u;
    }
    return hash;
}

// "V<seed>_<index>" or "PL<seed>_<index>": the channel's seed and the entry's index, or nullopt.
std::optional<std::pair<std::uint32_t, int>> parseId(const std::string& id, const char* prefix, int count) {
    // An upper-case prefix, exactly eight lower-case hex digits (as hex8 writes them), "_" and one
    // to three decimal digits; the prefix is compared afterwards, so a "PL" id is not taken for a
    // "V" one.
    static const std::regex shape(R"(([A-Z]+)([0-9a-f]{8})_([0-9]{1,3}))");
    std::smatch match;
    if (!std::regex_match(id, match, shape) || match[1].str() != prefix) {
        return std::nullopt;
    }
    // At most three digits, so stoi cannot overflow and the index is never negative; leading zeros
    // pass ("_07" reads as 7), and an index at or above `count` is rejected.
    const int index = std::stoi(match[3].str());
    if (index >= count) {
        return std::nullopt;
    }
    // Eight hex digits always fit in 32 bits, so the cast keeps the seed whole.
    return std::pair{static_cast<std::uint32_t>(std::stoul(match[2].str(), nullptr, 16)), index};
}

// Only a loose shape check for embed pages: one to 64 letters, digits, "_" or "-". Any such id
// gets a page, even one not in the catalogue.
bool isVideoIdShape(const std::string& id) {
    static const std::regex shape(R"([A-Za-z0-9_-]{1,64})");
    return std::regex_match(id, shape);
}

// ASCII-only: bytes outside 'A'..'Z', including those of multi-byte UTF-8 characters, are kept as
// they are, so search ignores case only for ASCII letters.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Builds the JSON of a generated channel from a seed and an index alone, with no stored state;
// m_base is the proxy's base URL, so thumbnail and film links point back at this server.
class Catalogue {
public:
    explicit Catalogue(std::string base) : m_base(std::move(base)) {}

    // One entry per size, keyed by the size key; the thumbs route redraws each image from the id
    // in the URL, so nothing is stored.
    json thumbnails(const std::string& id) const {
        json all = json::object();
        for (const ThumbnailSize& size : kThumbnailSizes) {
            all[size.key] = {{"url", m_base + "/thumbs/" + id + "/" + size.key + "." + size.extension},
                             {"width", size.width},
                             {"height", size.height}};
        }
        return all;
    }

    json video(std::uint32_t seed, int index) const {
        const std::string id = VideoProxy::videoId(seed, index);
        // Ranges from 35 to 634 seconds; e.g. seed 0 and index 1 give 35 + 37 % 600 = 72, written
        // "PT1M12S". The sum wraps modulo 2^32 before the % 600.
        const int seconds = 35 + static_cast<int>((seed + static_cast<std::uint32_t>(index) * 37u) % 600u);
        char duration[32];
        std::snprintf(duration, sizeof duration, "PT%dM%02dS", seconds / 60, seconds % 60);
        char published[32];
        // The month 12 - index % 12 stays within 1..12 and the day 1 + (index * 7) % 28 within
        // 1..28, so every index gives a valid day; e.g. index 3 gives month 9, day 22.
        std::snprintf(published, sizeof published, "2026-%02d-%02dT10:00:00Z", 12 - index % 12, 1 + (index * 7) % 28);
        // All three mp4 sizes point at the same film.avi route, which serves the content folder's
        // film file.
        const std::string film = m_base + "/embed/film.avi";
        json video{{"id", id},
                   {"kind", "youtube#video"},
                   {"title", VideoProxy::videoTitle(seed, index)},
                   {"description", "What the team shows in part " + std::to_string(index + 1) +
                                       " of the series, recorded for the sales staff."},
                   {"duration", duration},
                   {"publishedAt", published},
                   {"url", kWatchAddress + id},
                   {"mp4_url", {{"hd720", film}, {"medium", film}, {"small", film}}}};
        // One index per channel is left without a "thumbnails" key, so a client has to cope with
        // its absence.
        if (index != VideoProxy::kVideoWithoutThumbnails) {
            video["thumbnails"] = thumbnails(id);
        }
        return video;
    }

    // The item id joins seed, position and video index, so the same video at two positions gets
    // two item ids; e.g. seed 1, position 0, video 4 give "PI00000001_0_4".
    json item(std::uint32_t seed, int videoIndex, int position) const {
        return {{"id", "PI" + hex8(seed) + "_" + std::to_string(position) + "_" + std::to_string(videoIndex)},
                {"kind", "youtube#playlistItem"},
                {"position", position},
                {"video", video(seed, videoIndex)}};
    }

    // Between 3 and 27 items; e.g. index 2 gives 3 + 14 = 17.
    static int playlistCount(int index) { return 3 + (index * 7) % 25; }

    // A playlist's thumbnails are those of video index % kVideosPerChannel of the same seed, so
    // their URLs carry a video id rather than the playlist id.
    json playlistHead(std::uint32_t seed, int index) const {
        const std::string id = VideoProxy::playlistId(seed, index);
        json playlist{{"id", id},
                      {"title", std::string(kPlaylistTopics[static_cast<std::size_t>(index) % kPlaylistTopics.size()]) +
                                    " " + std::to_string(index + 1)},
                      {"description", "A collection of " + std::to_string(playlistCount(index)) + " videos."},
                      {"itemCount", playlistCount(index)}};
        if (index != VideoProxy::kPlaylistWithoutThumbnails) {
            playlist["thumbnails"] = thumbnails(VideoProxy::videoId(seed, index % VideoProxy::kVideosPerChannel));
        }
        return playlist;
    }

private:
    std::string m_base;
};

// A page of `total` entries from `offset`; the entries are made by `make(index)`.
template <typename Make>
json page(int total, int offset, int size, Make make, json into) {
    // The loop stops at `total` or at offset + size, so an offset past the end gives an empty
    // "items" and no token. With pagingOf's bounds (offset ≤ 9999, size ≤ 50) the sum cannot
    // overflow.
    json items = json::array();
    for (int i = offset; i < total && i < offset + size; ++i) {
        items.push_back(make(i));
    }
    into["items"] = std::move(items);
    // A token only while entries remain: total 45, offset 40, size 20 gives entries 40..44 and no
    // token; offset 0 gives "p20".
    if (offset + size < total) {
        into["nextPageToken"] = "p" + std::to_string(offset + size);
    }
    return into;
}

// Defaults used when the query leaves out maxResults or pageToken.
struct Paging {
    int offset = 0;
    int size = VideoProxy::kPageSize;
};

// maxResults 1 to 50 (20 when absent) and pageToken "p<offset>"; nullopt when either is malformed.
std::optional<Paging> pagingOf(const httplib::Request& request) {
    Paging paging;
    // One to four digits, so stoi never overflows and an offset is at most 9999; "p", "p-1" and
    // "0" are rejected, "051" fails the range test as 51, and "007" passes as 7.
    static const std::regex number(R"([0-9]{1,4})");
    if (const auto max = userroutes::queryValue(request, "maxResults")) {
        if (!std::regex_match(*max, number) || std::stoi(*max) < 1 || std::stoi(*max) > kMaxResults) {
            return std::nullopt;
        }
        paging.size = std::stoi(*max);
    }
    if (const auto token = userroutes::queryValue(request, "pageToken")) {
        if (token->size() < 2 || (*token)[0] != 'p' || !std::regex_match(token->substr(1), number)) {
            return std::nullopt;
        }
        paging.offset = std::stoi(token->substr(1));
    }
    return paging;
}

// The hue is the id's hash % 360, so an id gets the same colour on every request and in every
// size. A darker band fills the lower 30% and a translucent white play triangle of radius 22% of
// the height sits in the centre (39.6 pixels at 320x180).
QByteArray thumbnailImage(const std::string& id, const ThumbnailSize& size) {
    const std::uint32_t hash = fnv1a(id);
    QImage image(size.width, size.height, QImage::Format_RGB32);
    const QColor base = QColor::fromHsv(static_cast<int>(hash % 360u), 150, 190);
    image.fill(base);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, size.height * 0.7, size.width, size.height * 0.3), base.darker(140));
    const double r = size.height * 0.22;
    const QPointF centre(size.width / 2.0, size.height / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 220));
    painter.drawPolygon(
        QPolygonF({centre + QPointF(-r * 0.7, -r), centre + QPointF(-r * 0.7, r), centre + QPointF(r, 0)}));
    // Painting must be finished before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format follows the extension, so the bytes match the content type the thumbs route
    // sends.
    image.save(&buffer, std::string(size.extension) == "png" ? "PNG" : "JPEG", 80);
    return bytes;
}

// The caller must HTML-escape the title; the id goes into an attribute and a link unescaped, and
// the embed route only calls this after isVideoIdShape. The video element loads the webm route of
// this same host, while the link leads to the watch address.
std::string embedPage(const std::string& id, const std::string& title) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Player</title>\n"
           "<style>html,body{margin:0;height:100%;background:#000;color:#eee;font-family:sans-serif}"
           "video{width:100%;height:calc(100% - 32px);display:block}a{color:#9cf;margin:6px;display:inline-block}"
           "</style></head>\n<body data-video=\"" +
           id + "\">\n<video src=\"/embed/film.webm\" autoplay muted loop playsinline></video>\n<a href=\"" +
           kWatchAddress + id + "\">" + title + "</a>\n</body></html>\n";
}

void sendJson(httplib::Response& response, const json& body, int status = 200) {
    ServerContext::sendJson(response, body, status);
}

// Applies a fault in place of the route's answer; true when it answered.
bool answerFault(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
    // answerSideFault decides whether a fault applies; this callback only shapes the answer. A
    // Status fault keeps its own status, any other non-Huge kind answers 502, both with a small
    // JSON body.
    return answerSideFault(context, request, response, [](const Fault& fault, httplib::Response& answer) {
        if (fault.kind != Fault::Kind::Huge) {
            answer.status = fault.kind == Fault::Kind::Status ? fault.status : 502;
            sendJson(answer, {{"error", "fault"}}, answer.status);
            return;
        }
        // An endless or oversized page, made while it is sent: "[0,0,0,...".
        const std::size_t size = fault.cutAfterBytes;
        const auto provide = [size](std::size_t offset, httplib::DataSink& sink) {
            // Built once: "[" followed by "0," until the text reaches 64 KiB, which leaves it at
            // 65537 bytes; every write sends it from its start.
            static const std::string kChunk = [] {
                std::string chunk = "[";
                while (chunk.size() < 64 * 1024) {
                    chunk += "0,";
                }
                return chunk;
            }();
            // With a size, the bytes still due cap the write; e.g. size 100000 writes 65537 at
            // offset 0 and then 34463 at offset 65537. Once nothing remains, the length is 0 and
            // false ends the body.
            const std::size_t length =
                size == 0 ? kChunk.size() : std::min(kChunk.size(), size - std::min(size, offset));
            return length > 0 && sink.write(kChunk.data(), length);
        };
        answer.status = 200;
        // A known size is sent with that length announced; otherwise the body is chunked and,
        // because a zero size always writes a full chunk, it goes on until a write to the sink
        // fails.
        if (size > 0) {
            answer.set_content_provider(
                size, "application/json",
                [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) { return provide(offset, sink); });
        } else {
            std::size_t sent = 0;
            answer.set_chunked_content_provider("application/json",
                                                [provide, sent](std::size_t, httplib::DataSink& sink) mutable {
                                                    const bool more = provide(sent, sink);
                                                    sent += 64 * 1024;
                                                    return more;
                                                });
        }
    });
}

// The first non-empty "_file" among the streams of the state's videos, in their stored order;
// nullopt when no stream names one.
std::optional<std::string> filmFile(ServerContext& context) {
    return context.withState([](const json& state) -> std::optional<std::string> {
        for (const json& video : content::listOf(state, "videos")) {
            for (const json& stream : content::listOf(video, "streams")) {
                const std::string file = content::textOf(stream, "_file");
                if (!file.empty()) {
                    return file;
                }
            }
        }
        return std::nullopt;
    });
}

using WebFilm = std::function<std::shared_ptr<const std::string>(const std::string& file)>;

// Every raw segment is decoded before any route is chosen, so one broken escape anywhere answers
// 400. Routes are tried in order: thumbs, the two film files, embed pages, then the v1 API.
void answer(ServerContext& context, const std::string& base, int videoCount, const WebFilm& webFilm,
            const httplib::Request& request, httplib::Response& response) {
    std::vector<std::string> segments;
    for (const std::string& raw : userroutes::rawPathSegments(request)) {
        const std::optional<std::string> decoded = userroutes::percentDecode(raw);
        if (!decoded) {
            sendJson(response, {{"error", "broken escape in the path"}}, 400);
            return;
        }
        segments.push_back(*decoded);
    }
    const Catalogue catalogue(base);
    // Requires exactly `count` segments whose first ones equal `prefix`; the segments past the
    // prefix are the route's parameters.
    const auto is = [&segments](std::initializer_list<const char*> prefix, std::size_t count) {
        if (segments.size() != count) {
            return false;
        }
        std::size_t i = 0;
        for (const char* part : prefix) {
            if (segments[i++] != part) {
                return false;
            }
        }
        return true;
    };
    const auto notFound = [&response] { sendJson(response, {{"error", "not found"}}, 404); };

    // Only ids the catalogue can produce are drawn: a video index below videoCount or a playlist
    // index below kPlaylistsPerChannel, with any seed.
    if (is({"thumbs"}, 3)) {
        const std::string& id = segments[1];
        for (const ThumbnailSize& size : kThumbnailSizes) {
            if (segments[2] == std::string(size.key) + "." + size.extension &&
                (parseId(id, "V", videoCount) || parseId(id, "PL", VideoProxy::kPlaylistsPerChannel))) {
                const QByteArray bytes = thumbnailImage(id, size);
                response.set_content(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                     std::string(size.extension) == "png" ? "image/png" : "image/jpeg");
                return;
            }
        }
        return notFound();
    }
    if (is({"embed", "film.avi"}, 2)) {
        const std::optional<std::string> file = filmFile(context);
        // The whole film is read into memory for each request; no film named in the state, no
        // resolvable path or a file that will not open all answer 404.
        const std::optional<std::filesystem::path> path = file ? context.contentFile(*file) : std::nullopt;
        std::ifstream in(path ? *path : std::filesystem::path(), std::ios::binary);
        if (!path || !in) {
            return notFound();
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        response.set_content(bytes, "video/x-msvideo");
        return;
    }
    if (is({"embed", "film.webm"}, 2)) {
        const std::optional<std::string> file = filmFile(context);
        // webFilm gives null outside a GUI application or when encoding yields nothing; both
        // answer 404.
        const std::shared_ptr<const std::string> film = file ? webFilm(*file) : nullptr;
        if (!film) {
            return notFound();
        }
        response.set_content(*film, "video/webm");
        return;
    }
    // Checked after the two film routes, which also have two segments beginning with "embed".
    if (is({"embed"}, 2)) {
        const std::string& id = segments[1];
        if (!isVideoIdShape(id)) {
            return notFound();
        }
        const auto known = parseId(id, "V", videoCount);
        // Ids outside the catalogue are titled "Video"; escaping turns the index-7 title's &, <, >
        // and quotes into entities.
        const std::string title = known ? VideoProxy::videoTitle(known->first, known->second) : "Video";
        QString escaped = QString::fromStdString(title).toHtmlEscaped();
        response.set_content(embedPage(id, escaped.toStdString()), "text/html; charset=utf-8");
        return;
    }
    // API paths have the form v1/<resource>/<kind>/<key>, plus a search text for channel search.
    if (segments.size() < 4 || segments[0] != "v1") {
        return notFound();
    }
    // Paging is checked before the route is known, so malformed paging answers 400 even on a path
    // that would otherwise be 404.
    const std::optional<Paging> paging = pagingOf(request);
    if (!paging) {
        sendJson(response, {{"error", "malformed maxResults or pageToken"}}, 400);
        return;
    }
    const std::string& key = segments[3];
    if (key.empty()) {
        return notFound();
    }
    // Any non-empty key yields a channel, and the same text as channelId or as username yields the
    // same videos.
    const std::uint32_t seed = VideoProxy::channelSeed(key);
    // The title shows at most the first 24 bytes of the key.
    const auto channelHead = [&key, seed] {
        return json{{"id", "UC" + hex8(seed)},
                    {"title", "Folioro channel " + key.substr(0, 24)},
                    {"description", "Films for the field sales staff."}};
    };
    // For whole-channel lists the position equals the video index.
    const auto videoEntry = [&catalogue, seed](int index) { return catalogue.item(seed, index, index); };

    if (is({"v1", "channel", "channelId"}, 4) || is({"v1", "channel", "username"}, 4) ||
        is({"v1", "video", "getAll"}, 4)) {
        return sendJson(response, page(videoCount, paging->offset, paging->size, videoEntry, channelHead()));
    }
    // An empty search text is dropped as an empty segment, leaving four segments, so the request
    // ends at 404. The needle is matched as a lower-cased substring of each title.
    if (is({"v1", "channel", "search"}, 5)) {
        const std::string needle = lower(segments[4]);
        std::vector<int> found;
        for (int i = 0; i < videoCount; ++i) {
            if (lower(VideoProxy::videoTitle(seed, i)).find(needle) != std::string::npos) {
                found.push_back(i);
            }
        }
        // Paging runs over the matches, and positions count within them: with matches {2, 10},
        // position 0 is video 2.
        return sendJson(
            response,
            page(
                static_cast<int>(found.size()), paging->offset, paging->size,
                [&](int at) { return catalogue.item(seed, found[static_cast<std::size_t>(at)], at); }, channelHead()));
    }
    // Always kPlaylistsPerChannel heads for any key, with no channel header around them.
    if (is({"v1", "playlist", "channelId"}, 4) || is({"v1", "playlist", "username"}, 4)) {
        return sendJson(response, page(
                                      VideoProxy::kPlaylistsPerChannel, paging->offset, paging->size,
                                      [&](int index) { return catalogue.playlistHead(seed, index); }, json::object()));
    }
    // The key must itself be a playlist id; its embedded seed, not the hash of the key, picks the
    // videos.
    if (is({"v1", "playlist", "playlistId"}, 4)) {
        const auto playlist = parseId(key, "PL", VideoProxy::kPlaylistsPerChannel);
        if (!playlist) {
            return notFound();
        }
        const auto [owner, index] = *playlist;
        const int count = Catalogue::playlistCount(index);
        return sendJson(response, page(
                                      count, paging->offset, paging->size,
                                      [&, owner = owner, index = index](int at) {
                                          // Item `at` shows video (index * 2 + at) %
                                          // kVideosPerChannel; e.g. playlist 3 lists videos 6, 7,
                                          // 8 and so on, wrapping at the end.
                                          return catalogue.item(owner, (index * 2 + at) % VideoProxy::kVideosPerChannel,
                                                                at);
                                      },
                                      catalogue.playlistHead(owner, index)));
    }
    // Any other path under v1 with at least four segments.
    notFound();
}

}  // namespace

VideoProxy::VideoProxy(ServerContext& context) : m_context(context) {}

// Stops the listener, whose handlers hold `this`, before the members go away.
VideoProxy::~VideoProxy() {
    stop();
}

// The same hash the API routes use, so ids built elsewhere from a channel key match theirs.
std::uint32_t VideoProxy::channelSeed(const std::string& channelKey) {
    return fnv1a(channelKey);
}

// e.g. seed 255 and index 3 give "V000000ff_3", which parseId reads back.
std::string VideoProxy::videoId(std::uint32_t seed, int index) {
    return "V" + hex8(seed) + "_" + std::to_string(index);
}

std::string VideoProxy::playlistId(std::uint32_t seed, int index) {
    return "PL" + hex8(seed) + "_" + std::to_string(index);
}

// Other indexes depend on seed and index only, so a title never changes between requests.
std::string VideoProxy::videoTitle(std::uint32_t seed, int index) {
    // One title carries the characters that a page or a mail must escape.
    if (index == 7) {
        return "Q&A <live> \"ask us\"";
    }
    const std::size_t topic = (seed + static_cast<std::uint32_t>(index) * 3u) % kTopics.size();
    return std::string(kTopics[topic]) + " " + std::to_string(index + 1);
}

void VideoProxy::setVideosPerChannel(int count) {
    // Zero or negative counts become 1 and large ones kMaxVideosPerChannel; the handler reads the
    // count on each request, so a change applies from the next one.
    m_videosPerChannel = std::clamp(count, 1, kMaxVideosPerChannel);
}

// Caches one encoded film, keyed by file name, under m_filmMutex; a request for another file
// replaces it. An empty encoding is stored as null with its name, so that file is not encoded
// again. Shared ownership keeps the bytes alive for a caller after a later call replaces the
// cache.
std::shared_ptr<const std::string> VideoProxy::webFilm(const std::string& file) {
    const std::lock_guard lock(m_filmMutex);
    // The film's frame numbers are painted with the GUI application's fonts.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return nullptr;
    }
    if (!m_webFilm || m_webFilmFile != file) {
        const QByteArray bytes = PdfPool::assetWebFilm(QString::fromStdString(file));
        m_webFilm = bytes.isEmpty() ? nullptr : std::make_shared<const std::string>(bytes.toStdString());
        m_webFilmFile = file;
    }
    return m_webFilm;
}

// Empty while the proxy is stopped.
std::string VideoProxy::baseUrl() const {
    const std::lock_guard lock(m_mutex);
    return m_baseUrl;
}

// One GET handler takes every path: a fault answers first, otherwise the routes do, and each GET
// is logged afterwards. Non-GET requests find no handler, so the error handler logs their 404s
// instead.
std::unique_ptr<httplib::Server> VideoProxy::makeServer() {
    auto server = LoopbackServer::makeServer(kProxyWorkerThreads, 64 * 1024);
    ServerContext& context = m_context;
    server->Get(R"(/.*)", [this, &context](const httplib::Request& request, httplib::Response& response) {
        if (!answerFault(context, request, response)) {
            // The base URL is read per request so that links carry the port bound at the latest
            // start.
            answer(
                context, baseUrl(), videosPerChannel(), [this](const std::string& file) { return webFilm(file); },
                request, response);
        }
        context.log.record(request, response);
    });
    server->set_error_handler([&context](const httplib::Request& request, httplib::Response& response) {
        if (response.status == 404 && request.method != "GET") {
            context.log.record(request, response);
        }
    });
    return server;
}

bool VideoProxy::start(int port) {
    const std::lock_guard lock(m_mutex);
    // While it runs, this is its own port again, and what is recorded about it stays as it is.
    const int bound = m_listener.start([this] { return makeServer(); }, port);
    if (bound < 0) {
        return false;
    }
    // Set only after a successful bind; the proxy listens on the loopback address.
    m_baseUrl = "http://127.0.0.1:" + std::to_string(bound);
    return true;
}

// The base URL is cleared under the lock, and the lock is released before the listener stops,
// because handlers read baseUrl() under the same mutex.
void VideoProxy::stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_baseUrl.clear();
    }
    m_listener.stop();
}

}  // namespace emulator
