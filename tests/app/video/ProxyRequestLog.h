#pragma once

// What the video lists asked the emulator's proxy, read from its request log.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace videotest {

// The proxy requests of `log` in order, each as its path with the page token it asked for ("?pageToken=p20").
inline std::vector<std::string> proxyPathsWithPageToken(const nlohmann::json& log) {
    std::vector<std::string> paths;
    for (const nlohmann::json& entry : log) {
        const std::string path = entry["path"];
        if (path.rfind("/v1/", 0) == 0) {
            paths.push_back(path + (entry["query"].contains("pageToken")
                                        ? "?pageToken=" + entry["query"]["pageToken"].get<std::string>()
                                        : ""));
        }
    }
    return paths;
}

}  // namespace videotest
