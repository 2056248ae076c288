#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace emulator {
class EmulatorServer;
}

namespace fuzz {

// Seeds as the app meets them: content the emulator generates, served on a loopback port, and the server's answers
// to requests made with a token of the content's first user. Failing to build them ends the process with a message
// naming `target`, as a fuzz target without its seeds is of no use.
class EmulatorSeeds {
public:
    EmulatorSeeds(const char* target, int documents, int locales, quint32 seed);
    ~EmulatorSeeds();
    EmulatorSeeds(const EmulatorSeeds&) = delete;
    EmulatorSeeds& operator=(const EmulatorSeeds&) = delete;

    const nlohmann::json& content() const { return m_content; }
    const std::string& token() const { return m_token; }
    // The body of the server's 200 answer to a GET of `pathAndQuery`.
    QByteArray get(const std::string& pathAndQuery) const;

    // The server's answer to any request: its status and body, whatever the status (the app reads the bodies of
    // refusals too). `body` goes out as JSON unless `contentType` names another type.
    struct Answer {
        int status = 0;
        QByteArray body;
    };
    using Headers = std::vector<std::pair<std::string, std::string>>;
    Answer send(const std::string& method, const std::string& pathAndQuery, const Headers& headers = {},
                const std::string& body = {}, const std::string& contentType = "application/json") const;
    // The headers that identify the device and the deployment to the login requests, with Basic authorization for
    // `username` and `password` when a user name is given.
    Headers loginHeaders(const std::string& username = {}, const std::string& password = {}) const;

private:
    [[noreturn]] void fail(const std::string& what) const;

    std::string m_target;
    QTemporaryDir m_folder;
    nlohmann::json m_content;
    std::unique_ptr<emulator::EmulatorServer> m_server;
    int m_port = 0;
    std::string m_token;
};

}  // namespace fuzz
