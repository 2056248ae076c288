#pragma once

#include "app/backend/InterfaceManager.h"
#include "app/backend/LoginManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/locale/LocaleListSource.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/services/SyncControl.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/settings/SettingsManager.h"
#include "emulator/generate/ContentGenerator.h"
#include "emulator/server/EmulatorServer.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "platform/keychain/InMemoryBackend.h"
#include "platform/net/HttpTypes.h"
#include "platform/store/Store.h"
#include "platform/ui/AlertHost.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <set>
#include <string>

// The HTTP library's header is a large one that only the world itself and a few tests need.
namespace httplib {
class Client;
}

namespace backendtest {

inline constexpr const char* kAppSecret = "backend-app-secret-7Hd";
inline constexpr const char* kUserName = "alice";
inline constexpr const char* kPassword = "Pa55 w\xC3\xB6rd";
// A name and password that change the path unless each is escaped as one segment.
inline constexpr const char* kAwkwardUser = "anna/maria #1?";
inline constexpr const char* kAwkwardPassword = "Pa55 ?&=/x%";
inline constexpr const char* kLocale = "1";

// A server id as text, whether the content holds it as text or as a number; empty for anything else.
std::string idText(const nlohmann::json& value);
// The `index`th category (by id) of `locale` at `depth` (0: top level) of a content's category tree.
std::string categoryAtDepth(const nlohmann::json& content, const std::string& locale, int depth, int index = 0);

// The text of `key` in the shipped German table, or a marker naming the key when the table has none.
QString german(const char* key);

// A content folder made by the emulator's generator for a loopback port of its own. The media addresses inside it
// (the slideshow and video links of its PDFs and the asset addresses of its lists, which the app matches with each
// other and downloads from) name the server they are served from, so a suite generates the folder once and every
// test serves it on that port.
class GeneratedContent {
public:
    // Generates the folder for a free loopback port; error() says why when that failed.
    explicit GeneratedContent(emulator::GenerateOptions options);

    bool isValid() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    QString path() const { return m_folder.path(); }
    // "http://127.0.0.1:<port>", the address the folder names, and its port.
    QString baseUrl() const;
    int port() const { return m_port; }
    // A server over the folder, loaded and listening on the address the folder names. When another program took that
    // port since, the folder is generated again for a free one. Null, with error() saying why, when neither works.
    std::unique_ptr<emulator::EmulatorServer> serve();

private:
    bool generate();

    emulator::GenerateOptions m_options;
    QTemporaryDir m_folder;
    int m_port = 0;
    std::string m_error;
};

// Counts what the REST client asks of the sync manager.
class RecordingSync final : public SyncControl {
public:
    bool isActive() const override { return active; }
    void stop() override {
        ++stops;
        active = false;
    }
    bool errorForFile(qint64) const override { return false; }
    void sendReadConfirmationForUnsyncedFiles() override { ++readConfirmationSends; }
    bool active = false;
    int stops = 0;
    int readConfirmationSends = 0;
};

// The app's requests, through any of its HTTP clients, that went out and have not had their answer yet. The emulator
// logs a request before its answer goes out, so once none is left its log holds every request the app made so far.
class RequestsInFlight final : public net::HttpObserver {
public:
    void requestStarted(const net::RequestRecord& request) override { m_open.insert(request.id); }
    void requestFinished(const net::RequestRecord& request, const net::ResponseRecord&) override {
        if (const auto found = m_open.find(request.id); found != m_open.end()) {
            m_open.erase(found);
        }
    }
    bool empty() const { return m_open.empty(); }

private:
    // Ids are counted per client, so two clients may use the same one at once.
    std::multiset<quint64> m_open;
};

// A fresh app world per test against a freshly started emulator: its own content folder, store file, user
// defaults, in-memory keychain and deployment file naming the emulator, and the shared REST client pointed at it.
class BackendTestWorld : public ::testing::Test {
protected:
    BackendTestWorld();
    ~BackendTestWorld() override;

    void SetUp() override;
    void TearDown() override;

    // Rewrites the deployment file (and makes the next accessor read it); `extra` adds or replaces keys.
    void writeDeployment(const QString& loginMode, const QVariantMap& extra = {});
    nlohmann::json content() const;

    // The emulator's control API and request log.
    nlohmann::json control(const std::string& method, const std::string& path,
                           const nlohmann::json& body = nlohmann::json::object());
    void addFault(const nlohmann::json& fault) { control("POST", "/_control/faults", fault); }
    nlohmann::json requestLog() { return control("GET", "/_control/log"); }
    void clearRequestLog() { control("DELETE", "/_control/log"); }
    // "METHOD path" of every logged request, without the control API's own.
    std::vector<std::string> loggedRequests();
    // Whether every request the app sent has had its answer (or failed), after the main queue ran what it held, a
    // request about to go out included. What a test must not see sent waits for this, not for a while.
    bool allRequestsAnswered();

    // Logs in through the login manager and waits for the answer; the error text when it failed.
    std::optional<QString> logIn(const QString& user, const QString& password);

    void setOfflineMode(bool on);
    // Stores a login logo as the server theme's fetch would (a white mark with a wordmark, drawn here), so that
    // screens show a theme's logo rather than the built-in stand-in; removeServerLoginLogo takes it away.
    void storeServerLoginLogo();
    void removeServerLoginLogo();
    // Stops the emulator; the REST client's kept-alive connections are closed first so this does not wait.
    void stopEmulator();

    QTemporaryDir m_dir;
    std::unique_ptr<emulator::EmulatorServer> m_server;
    std::unique_ptr<httplib::Client> m_control;
    std::shared_ptr<RecordingSync> m_sync = std::make_shared<RecordingSync>();
    QString m_baseUrl;
    testsupport::ClosedPort m_closedPort;
    int m_loginScreens = 0;
    bool m_lastLoginScreenWasEmm = false;
    RequestsInFlight m_requestsInFlight;
};

}  // namespace backendtest
