// The fixture of the emulator's account and user-data tests: a server on a free loopback port over a small
// content folder the fixture writes itself (two users with awkward credentials, a default and a managed user,
// one locale, two categories with a document each, a cover, products and representations), and the calls the
// tests make over real HTTP. Nothing here depends on the demo content generator.
#pragma once

#include "emulator/server/EmulatorServer.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace emulatortest {

inline constexpr const char* kAppSecret = "app-secret-for-tests-5Kq";
inline constexpr const char* kDeviceId = "0F8E2C4A-1B3D-4E5F-9A8B-7C6D5E4F3A2B";
inline constexpr const char* kUserId = "42";
inline constexpr const char* kUserName = "alice";
// Characters the app leaves unescaped in the old login path ("?", "&", "=", "/") and one it escapes.
inline constexpr const char* kPassword = "Pa55 ?&=/x%";
inline constexpr const char* kUserSecret = "alice-user-secret";
// A user whose name holds a "/", which the app sends escaped, and whose password holds "/" and "?", which
// it does not.
inline constexpr const char* kSlashUserId = "43";
inline constexpr const char* kSlashUserName = "anna/maria";
inline constexpr const char* kSlashPassword = "Plum/Tree?Sky=Blue";
inline constexpr const char* kDefaultUserId = "7";
inline constexpr const char* kLocale = "1";
inline constexpr const char* kDocument = "101";
inline constexpr const char* kOtherDocument = "102";
inline const std::string kShareUuid = "0123456789abcdef0123456789abcdef";

inline const std::string kPdfBytes = "%PDF-1.4\n% a tiny stand-in document\n%%EOF\n";
inline const std::string kJpegBytes = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(60, 'j') + "\xFF\xD9";
inline const std::string kPngBytes = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(40, 'p');

struct Reply {
    int status = 0;
    std::string contentType;
    std::string body;

    nlohmann::json asJson() const { return nlohmann::json::parse(body, nullptr, false); }
};

std::string basic(const std::string& user, const std::string& password);
httplib::Headers loginHeaders(const std::string& user, const std::string& password,
                              const std::string& appSecret = kAppSecret);
// The signature of a share link, as the app makes it with the user's secret.
std::string shareSignature(const std::string& locale, const std::string& document, const std::string& time,
                           const std::string& user, const std::string& userSecret);

class EmulatorSessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void writeFile(const QString& relative, const std::string& bytes);
    void writeContentFolder();

    Reply call(const std::string& method, const std::string& path, const std::string& body = {},
               const std::string& contentType = {}, const httplib::Headers& headers = {});
    Reply getJson(const std::string& path) { return call("GET", path); }
    Reply postJson(const std::string& path, const nlohmann::json& body) {
        return call("POST", path, body.dump(), "application/json");
    }

    // alice's login; her token, or empty after a failed expectation.
    std::string login();
    // A control request with a JSON body (none for GET), expected to succeed; its answer.
    nlohmann::json control(const std::string& method, const std::string& path,
                           const nlohmann::json& body = nlohmann::json::object());

    QTemporaryDir m_dir;
    std::unique_ptr<emulator::EmulatorServer> m_server;
    std::unique_ptr<httplib::Client> m_client;
    int m_port = 0;
};

}  // namespace emulatortest
