#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <string>

namespace emulator {

// Writes the deployment configuration the demo app starts with, owner-only: the server's address and the
// content's app secret, managed-login password and web-content credentials (generated with the content, never
// built-in ones), personal login, the video proxy's address when one is given. The emulator's "serve --deployment"
// writes it, and tests that start the real app against the emulator write the same file. False with a message when that
// fails.
//
// With an OCR account (the emulator's OCR service and its generated password), the file also names the service that
// reads business cards; without one, card reading stays off.
struct DemoOcrAccount {
    std::string url;
    std::string applicationId;
    std::string password;
};
bool writeDemoDeployment(const QString& path, const std::string& baseUrl, const nlohmann::json& content, QString* error,
                         const std::string& videoProxyUrl = {}, const DemoOcrAccount& ocr = {});

}  // namespace emulator
