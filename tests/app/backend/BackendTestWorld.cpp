/*
 * Builds the app world each backend test runs in. A global environment sets up one container and
 * the settings store for the whole process. Each BackendTestWorld then writes a small content
 * folder, starts an emulator on it, and points the store, user defaults, keychain, deployment file
 * and shared REST client at that folder. TearDown takes these down again. GeneratedContent instead
 * generates a larger folder whose addresses name a loopback port, and serves it there. idText,
 * categoryAtDepth and german read content and the shipped language table for assertions.
 */
#include "tests/app/backend/BackendTestWorld.h"

#include "app/foundation/account/UserSession.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/foundation/theme/CMSTheme.h"
#include "app/foundation/tracking/TrackingManager.h"
#include "platform/core/Container.h"
#include "platform/net/HttpClient.h"
#include "platform/store/ActiveRecord.h"
#include "tests/support/BuildPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHostAddress>
#include <QPainter>
#include <QTcpServer>
#include <QUrl>

#include <httplib.h>

#include <map>
#include <vector>

namespace backendtest {

using nlohmann::json;

namespace {

// The settings store is made once per process and keeps the container it first saw; one container serves
// every test of this binary, and each test resets the settings it uses.
class ProcessContainer final : public ::testing::Environment {
public:
    // Any failed assertion here aborts the run before any test starts. Container::setUp reports
    // failure by returning a value, so an empty result is required.
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_FALSE(core::Container::setUp(m_root.path()).has_value());
        ResourceBundle::setDirectory(buildpaths::resources());
        // Made now, in this container: made first by a test that starts the app in a folder of its own, the store
        // would keep that folder after the test removed it, and no later write could be kept.
        SettingsManager::sharedInstance();
    }

private:
    // Lives as long as the registered environment, so the container's folder outlasts every test.
    QTemporaryDir m_root;
};

// Registration happens during static initialisation, before main runs the tests; gtest takes
// ownership of the environment.
[[maybe_unused]] ::testing::Environment* const gContainer = ::testing::AddGlobalTestEnvironment(new ProcessContainer);

}  // namespace

// Registered in the constructor, before SetUp, so requests started during setup are counted too.
// The destructor unregisters it because the observer list is shared by every HttpClient.
BackendTestWorld::BackendTestWorld() {
    net::HttpClient::addSharedObserver(&m_requestsInFlight);
}

BackendTestWorld::~BackendTestWorld() {
    net::HttpClient::removeSharedObserver(&m_requestsInFlight);
}

// The content the emulator serves. It has one PDF document in locale kLocale and category "11",
// which is the only category and has no parents. It has three users with ids 42, 43 and 7;
// "defaultUserId" names user 7. It has a valid theme, and an alternate theme that reports failure
// with status 500 and two errors.
json BackendTestWorld::content() const {
    const json document = {{"id", "101"},
                           {"title", "Price list"},
                           {"file_location", "/files/101/pricelist.pdf"},
                           {"file_mime_type", "application/pdf"},
                           {"file_size", 40},
                           {"time_modified", "2024-01-02 10:00:00"},
                           {"_file", "files/pricelist.pdf"},
                           {"_locales", {kLocale}},
                           {"_categories", {"11"}}};
    const json theme = {{"success", true},
                        {"status", 200},
                        {"color", {{"highlight", "#FF8000"}, {"background_dark", "#303030"}}},
                        {"logo", "logo.png"},
                        {"login_screen_logo", "login.png"},
                        {"logo_path", "/uploads/logos"},
                        {"text_shadow", false},
                        {"errors", json::array()},
                        {"_logoFiles", {{"logo.png", "theme/logo.png"}, {"login.png", "theme/login.png"}}}};
    const json invalidTheme = {{"success", false},
                               {"status", 500},
                               {"color", {{"highlight", "#00FF00"}}},
                               {"logo", nullptr},
                               {"logo_path", nullptr},
                               {"errors", {"The theme has no logo.", "The colours are incomplete."}}};
    return {{"appSecret", kAppSecret},
            {"minimumVersion", ""},
            {"defaultUserId", "7"},
            {"users",
             {{{"id", "42"},
               {"username", kUserName},
               {"password", kPassword},
               {"secret", "alice-secret"},
               {"locales", {kLocale}}},
              {{"id", "43"},
               {"username", kAwkwardUser},
               {"password", kAwkwardPassword},
               {"secret", "anna-secret"},
               {"locales", {kLocale}}},
              {{"id", "7"},
               {"username", "shared"},
               {"password", "shared-password-x"},
               {"secret", "shared-secret"},
               {"locales", {kLocale}}}}},
            {"locales",
             {{{"id", kLocale}, {"title", "Deutschland"}, {"iso_full", "de_DE"}, {"iso5", "de-DE"}, {"iso2", "de"}}}},
            {"categories",
             {{{"id", "11"},
               {"title", "Brochures"},
               {"child_ids", json::array()},
               {"parent_ids", json::array()},
               {"_locale", kLocale}}}},
            {"documents", {document}},
            {"theme", theme},
            {"alternateTheme", invalidTheme}};
}

namespace {

// A loopback port nobody listens on now.
int freeLoopbackPort() {
    // Port 0 lets the system pick a free port. The probe closes when it goes out of scope, so the
    // port is free on return, but another program may take it before it is used.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? int(probe.serverPort()) : -1;
}

}  // namespace

// When the folder cannot be made, only the error is set and no port is chosen, so m_port stays 0.
GeneratedContent::GeneratedContent(emulator::GenerateOptions options) : m_options(std::move(options)) {
    if (!m_folder.isValid()) {
        m_error = "cannot make the content folder";
        return;
    }
    generate();
}

QString GeneratedContent::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

// The chosen address is written into the options before generation so that the generated media
// addresses name it. The error is cleared on success so isValid() holds again after serve()
// regenerated.
bool GeneratedContent::generate() {
    m_port = freeLoopbackPort();
    if (m_port <= 0) {
        m_error = "no free loopback port";
        return false;
    }
    m_options.baseUrl = baseUrl();
    QString error;
    if (!emulator::generateContent(m_folder.path(), m_options, &error)) {
        m_error = error.toStdString();
        return false;
    }
    m_error.clear();
    return true;
}

std::unique_ptr<emulator::EmulatorServer> GeneratedContent::serve() {
    if (!isValid()) {
        return nullptr;
    }
    // At most two rounds. start() returns the port it bound; when that is not m_port, the folder
    // is regenerated for a new free port and served again. A load failure ends the attempt at once
    // with the error load wrote.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto server = std::make_unique<emulator::EmulatorServer>(m_folder.path().toStdString());
        if (!server->load(&m_error)) {
            return nullptr;
        }
        if (server->start(m_port) == m_port) {
            return server;
        }
        if (!generate()) {
            return nullptr;
        }
    }
    m_error = "cannot listen on the port the content names";
    return nullptr;
}

// Text ids are returned as is and numbers go through long long, so 17 gives "17". null, arrays and
// objects give "", which matches no real id.
std::string idText(const json& value) {
    return value.is_string()   ? value.get<std::string>()
           : value.is_number() ? std::to_string(value.get<long long>())
                               : std::string();
}

std::string categoryAtDepth(const json& content, const std::string& locale, int depth, int index) {
    // std::map orders the ids as text, so "10" comes before "9", and `index` counts in that order.
    // Only categories of `locale` are kept.
    std::map<std::string, const json*> byID;
    for (const json& category : content["categories"]) {
        if (idText(category["_locale"]) == locale) {
            byID[idText(category["id"])] = &category;
        }
    }
    std::vector<std::string> found;
    for (const auto& [id, category] : byID) {
        int level = 0;
        // The depth is the number of steps up the first parent id until a category has no parents.
        // In content(), "11" has none, so categoryAtDepth(content(), "1", 0) returns "11". byID.at
        // throws when a parent is not in the same locale.
        for (const json* walk = category; !walk->value("parent_ids", json::array()).empty(); ++level) {
            walk = byID.at(idText((*walk)["parent_ids"][0]));
        }
        if (level == depth) {
            found.push_back(id);
        }
    }
    // Throws std::out_of_range when fewer than index+1 categories sit at that depth.
    return found.at(static_cast<std::size_t>(index));
}

QString german(const char* key) {
    QFile file(buildpaths::resources() + QStringLiteral("/lang/de.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("<no German table>");
    }
    // With exceptions off, bad text parses to a discarded value, which is not an object, so the
    // lookup is skipped and the marker is returned. An empty string also gives the marker.
    const json table = json::parse(file.readAll().toStdString(), nullptr, false);
    const auto found = table.is_object() ? table.find(key) : table.end();
    return found != table.end() && found->is_string() && !found->get<std::string>().empty()
               ? QString::fromStdString(found->get<std::string>())
               : QStringLiteral("<no German text for %1>").arg(QLatin1String(key));
}

void BackendTestWorld::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    // The folder is written before the server is made because load() reads it. start() with no
    // port binds any free one and returns it, and the control client uses that same port.
    ASSERT_TRUE(testsupport::writeFile(m_dir.filePath(QStringLiteral("content/content.json")), content().dump(2)));
    ASSERT_TRUE(testsupport::writeFile(m_dir.filePath(QStringLiteral("content/files/pricelist.pdf")),
                                       "%PDF-1.4\n% stand-in\n%%EOF\n"));
    for (const char* name : {"logo.png", "login.png"}) {
        QImage logo(400, 100, QImage::Format_RGB32);
        logo.fill(QColor(0, 90, 200));
        // mkpath succeeds when the folder already exists, so repeating it for the second logo is
        // harmless.
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("content/theme"))));
        ASSERT_TRUE(logo.save(m_dir.filePath(QStringLiteral("content/theme/") + QLatin1String(name)), "PNG"));
    }
    m_server = std::make_unique<emulator::EmulatorServer>(m_dir.filePath(QStringLiteral("content")).toStdString());
    std::string error;
    ASSERT_TRUE(m_server->load(&error)) << error;
    const int port = m_server->start();
    ASSERT_GT(port, 0);
    m_control = std::make_unique<httplib::Client>("127.0.0.1", port);
    m_baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);

    // Defaults, keychain and store are redirected into this test's folder first. Logging out and
    // dropping the current locale then clear what an earlier test left in the shared managers.
    core::UserDefaults::setStandardPath(m_dir.filePath(QStringLiteral("defaults.plist")));
    KeychainBridge::setBackend(std::make_shared<keychain::InMemoryBackend>());
    Error storeError;
    std::unique_ptr<store::Store> opened =
        store::Store::open(m_dir.filePath(QStringLiteral("Database.sqlite")), appModel(), &storeError);
    ASSERT_TRUE(opened) << storeError.logText().toStdString();
    store::Store::setDefaultStore(std::move(opened));
    AccountManager::logout();
    LocaleManager::removeCurrentLocale();
    // Each test starts as a run that nobody has logged out of yet.
    UserSession::_reset();
    // Personal login mode with offline off and a logout interval of 30 is the baseline; tests
    // change these from here.
    writeDeployment(QStringLiteral("personal"));
    setOfflineMode(false);
    SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kLogoutGroup, settingkeys::kLogoutInterval, 30);
    SyncControl::setShared(m_sync);
    ui::AlertHost::shared().reset();

    // The login screen presenter only records the count and the EMM flag, so tests can assert on
    // login screens without showing one.
    InterfaceManager& client = InterfaceManager::sharedInstance();
    client.setBaseURL(m_baseUrl + QStringLiteral("/api2"));
    client.setLoginScreenPresenter([this](bool emm) {
        ++m_loginScreens;
        m_lastLoginScreenWasEmm = emm;
    });
}

void BackendTestWorld::TearDown() {
    // Trackers of this test's sink must not take the events of the next test.
    TrackingManager::reset();
    stopEmulator();
    ui::AlertHost::shared().reset();
    InterfaceManager::sharedInstance().setLoginScreenPresenter(nullptr);
    LoginManager::setClock(nullptr);
    SyncControl::setShared(nullptr);
    LocaleListSource::setShared(nullptr);
    AccountManager::logout();
    LocaleManager::removeCurrentLocale();
    m_control.reset();
    store::Store::cleanUp();
    AppSettings::setDeploymentPath(QString());
    core::UserDefaults::setStandardPath(QString());
}

void BackendTestWorld::writeDeployment(const QString& loginMode, const QVariantMap& extra) {
    const QString path = m_dir.filePath(QStringLiteral("AppSettings.plist"));
    QVariantMap values{{QStringLiteral("CMSURL"), m_baseUrl},
                       {QStringLiteral("LoginSecret"), QString::fromLatin1(kAppSecret)},
                       {QStringLiteral("LoginMode"), loginMode},
                       {QStringLiteral("TimestampSyncEnabled"), true}};
    // insert(map) overwrites keys already present, so `extra` can replace any of the four
    // defaults. A failed write returns early before setDeploymentPath.
    values.insert(extra);
    ASSERT_TRUE(propertylist::writeFile(path, values));
    AppSettings::setDeploymentPath(path);
}

json BackendTestWorld::control(const std::string& method, const std::string& path, const json& body) {
    // GET and DELETE are chosen by name; any other method POSTs the body as JSON.
    httplib::Result result = method == "GET"      ? m_control->Get(path)
                             : method == "DELETE" ? m_control->Delete(path)
                                                  : m_control->Post(path, body.dump(), "application/json");
    // No answer gives a failure and a null result. A non-200 status fails nonfatally but its body
    // is still parsed, and a body that is not JSON parses to a discarded value.
    if (!result) {
        ADD_FAILURE() << method << " " << path << ": no answer";
        return nullptr;
    }
    EXPECT_EQ(result->status, 200) << path << ": " << result->body;
    return json::parse(result->body, nullptr, false);
}

std::vector<std::string> BackendTestWorld::loggedRequests() {
    std::vector<std::string> requests;
    for (const json& entry : requestLog()) {
        const std::string path = entry.value("path", std::string());
        // rfind with position 0 is a starts-with test. An entry {"method":"GET","path":"/api2/x"}
        // becomes "GET /api2/x", and every /_control/ path is dropped.
        if (path.rfind("/_control/", 0) != 0) {
            requests.push_back(entry.value("method", std::string()) + " " + path);
        }
    }
    return requests;
}

bool BackendTestWorld::allRequestsAnswered() {
    // The drain comes first so requests queued on the main queue start and are counted before the
    // set is checked.
    testsupport::drainMainQueue();
    return m_requestsInFlight.empty();
}

std::optional<QString> BackendTestWorld::logIn(const QString& user, const QString& password) {
    bool done = false;
    std::optional<QString> failure;
    // The success callback only sets done and the failure callback also keeps the description, so
    // nullopt means the login succeeded.
    LoginManager::loginWithUserName(
        user, password, [&] { done = true; },
        [&](const Error& error) {
            failure = error.description;
            done = true;
        });
    EXPECT_TRUE(testsupport::spinUntil([&] { return done; }));
    return failure;
}

void BackendTestWorld::stopEmulator() {
    // A client that goes away closes its kept-alive connections, so the emulator stops without waiting for
    // them to time out.
    InterfaceManager::sharedInstance().setBaseURL(m_baseUrl + QStringLiteral("/api2"));
    // Running the main queue and then the deferred deletes lets the replaced client actually be
    // destroyed before the server stops.
    testsupport::drainMainQueue();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Once the port is held by ClosedPort, bound() is true, so a second call, such as TearDown's
    // after a test already stopped the emulator, does nothing.
    if (m_server && !m_closedPort.bound()) {
        m_server->stop();
        // Tests that stop the emulator expect the app to find nobody at its address, not another test's server.
        m_closedPort = testsupport::ClosedPort(QUrl(m_baseUrl).port());
    }
}

void BackendTestWorld::storeServerLoginLogo() {
    QImage logo(800, 200, QImage::Format_ARGB32_Premultiplied);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = QGuiApplication::font();
    font.setPixelSize(110);
    font.setBold(true);
    const QString name = QStringLiteral("Folioro");
    const int nameWidth = QFontMetrics(font).horizontalAdvance(name);
    // A folded sheet as the mark, the name beside it, the pair centred in the picture.
    const int left = (logo.width() - (130 + 30 + nameWidth)) / 2;
    painter.translate(left, 0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 40, 40));
    painter.drawPolygon(
        QPolygonF({QPointF(0, 30), QPointF(90, 30), QPointF(130, 70), QPointF(130, 170), QPointF(0, 170)}));
    painter.setBrush(QColor(255, 128, 0));
    // The lighter triangle fills the cut corner between (90,30) and (130,70), drawing the fold.
    painter.drawPolygon(QPolygonF({QPointF(90, 30), QPointF(130, 70), QPointF(90, 70)}));
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 40));
    painter.drawText(QRect(160, 0, nameWidth + 10, 200), Qt::AlignVCenter | Qt::AlignLeft, name);
    painter.end();
    ASSERT_TRUE(
        logo.save(QDir(core::Container::documentsPath()).filePath(QLatin1String(CMSTheme::kLoginLogoFileName)), "PNG"));
}

void BackendTestWorld::removeServerLoginLogo() {
    // The result is ignored, so removing a logo that was never stored is harmless.
    QFile::remove(QDir(core::Container::documentsPath()).filePath(QLatin1String(CMSTheme::kLoginLogoFileName)));
}

void BackendTestWorld::setOfflineMode(bool on) {
    SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kOfflineGroup, settingkeys::kOfflineMode, on);
}

}  // namespace backendtest
