// The emulator as a server, over real HTTP on loopback: request bodies are bounded above what the app
// uploads, idle and stalled connections do not hold up other clients, and the control API answers only
// JSON sent to a loopback host name. The content folder is a minimal one; no route's content matters here.
#include "emulator/server/EmulatorServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// A connection made with plain sockets, which sends `text` as it is: nothing or half a request, to play
// an idle kept-alive connection or a stalled client, or a request with exactly the headers a test wants.
class RawConnection {
public:
    RawConnection(int port, const std::string& text) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failing test must not hang on a reply that never comes.
        const timeval timeout{10, 0};
        m_connected = m_fd >= 0 && ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0 &&
                      ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                      ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    ~RawConnection() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_connected; }

    // True while the server has neither answered nor closed the connection.
    bool untouched() const {
        char byte = 0;
        return ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    bool send(const std::string& text) {
        return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }

    // The status of the server's next answer, read through its body; 0 when none comes.
    int status() {
        std::size_t headerEnd = std::string::npos;
        while ((headerEnd = m_received.find("\r\n\r\n")) == std::string::npos && receive()) {
        }
        if (headerEnd == std::string::npos || m_received.rfind("HTTP/1.1 ", 0) != 0) {
            return 0;
        }
        const std::string head = m_received.substr(0, headerEnd);
        const std::size_t lengthAt = head.find("Content-Length: ");
        const std::size_t length = lengthAt == std::string::npos ? 0 : std::stoul(head.substr(lengthAt + 16));
        while (m_received.size() < headerEnd + 4 + length && receive()) {
        }
        m_received.erase(0, headerEnd + 4 + length);
        return std::stoi(head.substr(9, 3));
    }

private:
    bool receive() {
        char buffer[4096];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            m_received.append(buffer, static_cast<std::size_t>(got));
        }
        return got > 0;
    }

    int m_fd = -1;
    bool m_connected = false;
    std::string m_received;
};

class EmulatorServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(
            testsupport::writeFile(QDir(m_dir.path()).filePath(QStringLiteral("content.json")),
                                   json({{"appSecret", "server-test-secret"}, {"users", json::array()}}).dump()));
        m_server = std::make_unique<emulator::EmulatorServer>(m_dir.path().toStdString());
        std::string error;
        ASSERT_TRUE(m_server->load(&error)) << error;
        m_port = m_server->start();
        ASSERT_GT(m_port, 0);
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_port);
    }

    void TearDown() override {
        m_client.reset();
        if (m_server) {
            m_server->stop();
        }
    }

    QTemporaryDir m_dir;
    std::unique_ptr<emulator::EmulatorServer> m_server;
    std::unique_ptr<httplib::Client> m_client;
    int m_port = 0;
};

TEST_F(EmulatorServerTest, RequestBodiesAreBoundedAboveTheAppsUploads) {
    constexpr std::size_t kLimit = emulator::EmulatorServer::kMaxRequestBody;
    // The app's largest uploads are the photos and business cards of a lead report, a few MB each.
    static_assert(kLimit >= 16 * 1024 * 1024);
    struct Case {
        const char* name;
        std::size_t size;
        int status;
    };
    const std::vector<Case> cases = {
        {"at the limit", kLimit, 200},  // a user route without a token: 200 and nothing
        {"over the limit", kLimit + 1, 413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const httplib::Result result = m_client->Post("/api2/favorite/folders", std::string(c.size, 'x'), "text/plain");
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, c.status);
    }

    // The request log keeps the size of a large body and only its beginning.
    const json log = m_server->context().log.entries();
    ASSERT_FALSE(log.empty());
    const json& accepted = log.at(0);
    EXPECT_EQ(accepted["bodySize"], kLimit);
    EXPECT_TRUE(accepted.value("bodyTruncated", false));
    EXPECT_LT(accepted.value("body", std::string()).size(), 1024u * 1024u);
}

TEST_F(EmulatorServerTest, IdleAndStalledConnectionsDoNotHoldUpOtherClients) {
    // More connections than the app holds open at once (a few per HTTP client, for imports, downloads,
    // covers and REST calls), half of them idle and half stalled in the middle of their headers.
    constexpr int kHeld = 24;
    static_assert(kHeld < emulator::EmulatorServer::kWorkerThreads);
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < kHeld; ++i) {
        held.push_back(std::make_unique<RawConnection>(
            m_port, i % 2 == 0 ? std::string() : "GET /api2/version HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
        ASSERT_TRUE(held.back()->connected());
    }
    const httplib::Result result = m_client->Get("/api2/version");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    // Answered while every held connection still waits, not once the server has given up on some of them.
    for (const auto& connection : held) {
        EXPECT_TRUE(connection->untouched());
    }
    held.clear();  // so that the server stops without waiting for them
}

// Text answers go out compressed when the client accepts it, in the coding httplib would choose, and decode to
// the route's answer unchanged; the compressed answer keeps a single content type.
TEST_F(EmulatorServerTest, AnswersAreCompressedAsTheClientAccepts) {
    const httplib::Result plain = m_client->Get("/api2/version", {{"Accept-Encoding", "identity"}});
    ASSERT_TRUE(plain) << httplib::to_string(plain.error());
    ASSERT_EQ(plain->status, 200);
    ASSERT_FALSE(plain->body.empty());
    struct Case {
        const char* acceptEncoding;
        const char* contentEncoding;  // empty: sent as it is
    };
    const std::vector<Case> cases = {
        {"identity", ""},
        {"gzip, deflate", "gzip"},
        {"zstd, br, gzip, deflate", "br"},  // what the app's HTTP client asks for
        {"br", "br"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acceptEncoding);
        const httplib::Result result = m_client->Get("/api2/version", {{"Accept-Encoding", c.acceptEncoding}});
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->get_header_value("Content-Encoding"), c.contentEncoding);
        EXPECT_EQ(result->get_header_value_count("Content-Type"), 1u);
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
        EXPECT_EQ(result->body, plain->body);
    }
}

// A web page can make a browser post forms and plain text to any address, and a host name that it
// controls can be made to point at 127.0.0.1. Neither may reach the control API.
TEST_F(EmulatorServerTest, ControlApiAnswersOnlyJsonSentToALoopbackHost) {
    const std::string port = std::to_string(m_port);
    const std::string loopback = "127.0.0.1:" + port;
    const std::string on = R"({"on":true})";
    const std::string off = R"({"on":false})";
    struct Case {
        const char* name;
        std::string method;
        std::string path;
        std::string host;         // empty: no Host header
        std::string contentType;  // empty: none
        std::string body;
        int status;
    };
    const std::vector<Case> cases = {
        {"foreign host", "POST", "/_control/maintenance", "evil.example", "application/json", on, 403},
        {"foreign host on the emulator's port", "POST", "/_control/maintenance", "evil.example:" + port,
         "application/json", on, 403},
        {"host that begins like localhost", "POST", "/_control/maintenance", "localhost.evil.example:" + port,
         "application/json", on, 403},
        {"host that begins like a loopback address", "POST", "/_control/maintenance", "127.0.0.1.evil.example",
         "application/json", on, 403},
        {"no host", "POST", "/_control/maintenance", "", "application/json", on, 403},
        {"foreign host reading the log", "GET", "/_control/log", "evil.example:" + port, "", "", 403},
        {"form", "POST", "/_control/maintenance", loopback, "application/x-www-form-urlencoded", "on=true", 415},
        {"JSON sent as text", "POST", "/_control/maintenance", loopback, "text/plain", on, 415},
        {"no content type", "POST", "/_control/maintenance", loopback, "", on, 415},
        {"not JSON", "POST", "/_control/maintenance", loopback, "application/json", "on", 400},
        {"empty body", "POST", "/_control/maintenance", loopback, "application/json", "", 400},
        {"empty body to a route that reads none", "POST", "/_control/tokens/expire", loopback, "application/json", "",
         400},
        {"127.0.0.1", "POST", "/_control/maintenance", loopback, "application/json", off, 200},
        {"another loopback address", "POST", "/_control/maintenance", "127.8.9.10", "application/json", off, 200},
        {"localhost", "POST", "/_control/maintenance", "localhost:" + port, "application/json", off, 200},
        {"localhost in capitals", "POST", "/_control/maintenance", "LocalHost", "application/json", off, 200},
        {"IPv6 loopback", "POST", "/_control/maintenance", "[::1]:" + port, "application/json", off, 200},
        {"JSON with a charset", "POST", "/_control/maintenance", loopback, "application/json; charset=utf-8", off, 200},
        {"reading the log", "GET", "/_control/log", "localhost", "", "", 200},
        {"deleting without a body", "DELETE", "/_control/log", loopback, "", "", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string request = c.method + " " + c.path + " HTTP/1.1\r\nConnection: close\r\n";
        if (!c.host.empty()) {
            request += "Host: " + c.host + "\r\n";
        }
        if (!c.contentType.empty()) {
            request += "Content-Type: " + c.contentType + "\r\n";
        }
        if (c.method != "GET") {
            request += "Content-Length: " + std::to_string(c.body.size()) + "\r\n";
        }
        RawConnection connection(m_port, request + "\r\n" + c.body);
        ASSERT_TRUE(connection.connected());
        EXPECT_EQ(connection.status(), c.status);
        EXPECT_FALSE(m_server->context().maintenance) << "a refused request changed the state";
    }

    // The body of a refused request is never read as a request of its own, one that would pass every check.
    const std::string smuggled =
        "POST /_control/maintenance HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
        "application/json\r\nContent-Length: " +
        std::to_string(on.size()) + "\r\n\r\n" + on;
    RawConnection connection(m_port,
                             "POST /_control/log HTTP/1.1\r\nHost: evil.example\r\nContent-Type: "
                             "text/plain\r\nContent-Length: " +
                                 std::to_string(smuggled.size()) + "\r\n\r\n");
    ASSERT_TRUE(connection.connected());
    EXPECT_EQ(connection.status(), 403);
    ASSERT_TRUE(connection.send(smuggled));
    EXPECT_NE(connection.status(), 200);
    EXPECT_FALSE(m_server->context().maintenance) << "the refused request's body was read as a request";
}

}  // namespace
