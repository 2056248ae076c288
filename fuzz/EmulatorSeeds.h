#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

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
