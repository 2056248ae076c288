#pragma once

#include "emulator/server/LoopbackServer.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace httplib {
class Server;
}

namespace emulator {

struct ServerContext;

// The video proxy service and the video service's embed pages, played on a loopback port of their own. Every
// channel, by id or by user name, is generated from its name: the same name gives the same videos and playlists,
// so a test asks for any channel without setting one up. Answers come in pages of at most kPageSize entries
// with a "nextPageToken" until the last page. Thumbnails (PNG for "default", JPEG for the larger ones) are drawn
// in code, and each video's embed page plays the first film of the generated content, encoded once as WebM for the
// web engine when it is first asked for (the content's own file is Motion-JPEG, which web engines do not play).
// Requests are recorded in the emulator's request log and take its faults like any other route.
class VideoProxy {
public:
    static constexpr int kPageSize = 20;
    static constexpr int kVideosPerChannel = 47;
    static constexpr int kPlaylistsPerChannel = 23;
    // The most videos a channel can be given: the ids carry up to three digits of index.
    static constexpr int kMaxVideosPerChannel = 1000;
    // The video that has no thumbnails and the playlist that has none, in every channel.
    static constexpr int kVideoWithoutThumbnails = 5;
    static constexpr int kPlaylistWithoutThumbnails = 2;

    explicit VideoProxy(ServerContext& context);
    ~VideoProxy();
    VideoProxy(const VideoProxy&) = delete;
    VideoProxy& operator=(const VideoProxy&) = delete;

    // Listens on 127.0.0.1 (0: a free port); false when the port cannot be bound.
    bool start(int port = 0);
    void stop();
    // "http://127.0.0.1:<port>"; empty while it does not run.
    std::string baseUrl() const;

    // How many videos every channel has (kVideosPerChannel unless set; 1 to kMaxVideosPerChannel): benchmarks
    // scroll a channel of a thousand videos. Playlists keep choosing among the first kVideosPerChannel.
    void setVideosPerChannel(int count);
    int videosPerChannel() const { return m_videosPerChannel.load(); }

    // The generated records, as the routes answer them (tests compare against these).
    static std::uint32_t channelSeed(const std::string& channelKey);
    static std::string videoId(std::uint32_t seed, int index);
    static std::string playlistId(std::uint32_t seed, int index);
    static std::string videoTitle(std::uint32_t seed, int index);

private:
    std::unique_ptr<httplib::Server> makeServer();
    // The WebM form of the content's film `file`, encoded on the first ask and kept; null when it has none.
    std::shared_ptr<const std::string> webFilm(const std::string& file);

    ServerContext& m_context;
    mutable std::mutex m_mutex;
    std::string m_baseUrl;
    std::atomic<int> m_videosPerChannel{kVideosPerChannel};
    // Held while a film is encoded, so that the player's parallel range requests wait for one encoding.
    std::mutex m_filmMutex;
    std::string m_webFilmFile;
    std::shared_ptr<const std::string> m_webFilm;
    // Last, so that it stops serving before the state its routes read goes.
    LoopbackServer m_listener;
};

}  // namespace emulator
