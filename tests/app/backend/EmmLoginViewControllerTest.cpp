// The EMM login screen against the emulator: the managed identity from the device-management configuration with
// the deployment's managed password, online and offline, and its look at both idioms.
#include "app/backend/EmmLoginViewController.h"
#include "app/backend/LoginHandOver.h"
#include "app/backend/PasswordVerifier.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "platform/device/EmmSdk.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <QApplication>
#include <QCoreApplication>

namespace backendtest {
namespace {

namespace testkit = ui::testkit;
using nlohmann::json;

// Generated here for the test deployment; of the managed form the server expects.
const QString kManagedPassword = QStringLiteral("4kqzrtW");
const QString kManagedName = QStringLiteral("alice@") + QLatin1String(EmmLoginViewController::kManagedLoginDomain);

class EmmLoginViewControllerTest : public BackendTestWorld {
protected:
    void SetUp() override {
        BackendTestWorld::SetUp();
        testkit::useStableRendering();
        LoginHandOver::setHandler([this] { ++m_handOvers; });
        KeychainBridge::deleteCredentials();
        writeDeployment(QStringLiteral("emm"), {{QStringLiteral("ManagedLoginPassword"), kManagedPassword}});

        // The server knows the managed user under its full name with the deployment's password.
        json served = content();
        served["users"].push_back({{"id", "44"},
                                   {"username", kManagedName.toStdString()},
                                   {"password", kManagedPassword.toStdString()},
                                   {"secret", "managed-secret"},
                                   {"locales", {kLocale}}});
        ASSERT_TRUE(testsupport::writeFile(m_dir.filePath(QStringLiteral("content/content.json")), served.dump(2)));
        control("POST", "/_control/reset");

        const QString state = m_dir.filePath(QStringLiteral("emm-state.json"));
        ASSERT_TRUE(testsupport::writeFile(
            state, json{{"ready", true}, {"authorizationState", 1}, {"configuration", {{"userid", "alice"}}}}.dump()));
        device::EmmSdk::shared()._reset();
        device::EmmSdk::shared().start(state);
        // The agent reads its file once start() has returned.
        testsupport::drainMainQueue();
        ASSERT_TRUE(device::EmmSdk::shared().isReady());
    }

    void TearDown() override {
        removeServerLoginLogo();
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        device::EmmSdk::shared()._reset();
        LoginHandOver::setHandler(nullptr);
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        BackendTestWorld::TearDown();
    }

    EmmLoginViewController* open(ui::Idiom idiom = ui::Idiom::Tablet) {
        const QSize size = idiom == ui::Idiom::Tablet ? QSize(1024, 768) : QSize(390, 844);
        ui::Device::set(idiom, size);
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_window = std::make_unique<ui::Window>();
        m_window->resize(size);
        auto* screen = new EmmLoginViewController(nullptr, m_clock);
        m_window->setRootViewController(screen);
        m_window->show();
        m_window->makeKey();
        QApplication::setActiveWindow(m_window.get());
        testkit::settle(m_clock);
        return screen;
    }

    std::shared_ptr<ui::AlertController> alert() const { return ui::AlertHost::shared().currentAlert(); }

    // Waits for the login's outcome: the hand-over or the failure alert.
    void waitForOutcome() {
        ASSERT_TRUE(testsupport::spinUntil([&] { return m_handOvers > 0 || alert() != nullptr; }));
    }

    User* storedUser(const QString& name) {
        return store::records::findFirstByAttribute<User>(QStringLiteral("username"), name);
    }

    dispatch::ManualClock m_clock;
    std::unique_ptr<ui::Window> m_window;
    int m_handOvers = 0;
};

// The managed user logs in online with "<userid>@<domain>" and the deployment's password (the server knows that
// pair only), and the user record keeps a verifier of the password for offline logins; any other password fails
// with the screen's own alert, not the server's description.
TEST_F(EmmLoginViewControllerTest, OnlineLoginSendsTheManagedIdentity) {
    EXPECT_EQ(EmmLoginViewController::managedUsername(), kManagedName);
    struct Case {
        const char* name;
        QString password;
        bool succeeds;
    };
    const Case cases[] = {{"other managed-form password", QStringLiteral("9abcdeZ"), false},
                          {"deployment password", kManagedPassword, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeDeployment(QStringLiteral("emm"), {{QStringLiteral("ManagedLoginPassword"), c.password}});
        EmmLoginViewController* screen = open();
        clearRequestLog();
        testkit::tap(screen->view());
        waitForOutcome();
        EXPECT_EQ(m_handOvers, c.succeeds ? 1 : 0);
        const std::vector<std::string> requests = loggedRequests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front().rfind("GET /api2/auth/corvaneLogin", 0), 0u);
        if (c.succeeds) {
            EXPECT_EQ(AccountManager::currentUsername(), kManagedName);
            User* user = storedUser(kManagedName);
            ASSERT_NE(user, nullptr);
            EXPECT_TRUE(PasswordVerifier::matches(user->passwordHash(), kManagedPassword));
            EXPECT_FALSE(user->passwordHash().contains(kManagedPassword));
        } else {
            testkit::settle(m_clock);
            ASSERT_NE(alert(), nullptr);
            EXPECT_EQ(alert()->title(), QStringLiteral("Login"));
            EXPECT_EQ(alert()->message(), QStringLiteral("Login failed"));
            EXPECT_EQ(alert()->buttonCount(), 1);
            EXPECT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
        }
    }
}

// A configured user id that would change the credential itself (a colon ends the user part of a Basic
// credential) is refused on the device: the alert, and nothing is sent.
TEST_F(EmmLoginViewControllerTest, UserIdsThatWouldAlterTheCredentialAreRefused) {
    for (const char* userId : {"alice:4kqzrtW", "ali\nce"}) {
        SCOPED_TRACE(userId);
        const QString state = m_dir.filePath(QStringLiteral("emm-state.json"));
        ASSERT_TRUE(testsupport::writeFile(
            state, json{{"ready", true}, {"authorizationState", 1}, {"configuration", {{"userid", userId}}}}.dump()));
        device::EmmSdk::shared().reload();
        ASSERT_EQ(device::EmmSdk::shared().configuration().value(QStringLiteral("userid")).toString(),
                  QString::fromUtf8(userId));
        EmmLoginViewController* screen = open();
        clearRequestLog();
        screen->login();
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->message(), QStringLiteral("Login failed"));
        EXPECT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
        testsupport::drainMainQueue();
        EXPECT_TRUE(loggedRequests().empty());
        EXPECT_EQ(m_handOvers, 0);
    }
}

// Offline: before any online login the managed user fails with the alert; after one, a tap logs in with no
// request at all. The app delegate's call to login() works the same as the tap.
TEST_F(EmmLoginViewControllerTest, OfflineLoginNeedsAnEarlierOnlineLogin) {
    setOfflineMode(true);
    EmmLoginViewController* screen = open();
    clearRequestLog();
    testkit::tap(screen->view());
    waitForOutcome();
    EXPECT_EQ(m_handOvers, 0);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), QStringLiteral("Login"));
    EXPECT_EQ(alert()->message(), QStringLiteral("Login failed"));
    EXPECT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));

    setOfflineMode(false);
    screen->login();
    waitForOutcome();
    ASSERT_EQ(m_handOvers, 1);
    AccountManager::logout();

    setOfflineMode(true);
    screen = open();
    clearRequestLog();
    testkit::tap(screen->view());
    EXPECT_EQ(m_handOvers, 2);
    EXPECT_EQ(AccountManager::currentUsername(), kManagedName);
    testsupport::drainMainQueue();
    EXPECT_TRUE(loggedRequests().empty());
}

// The server id of a managed login belongs to the managed user, whoever was current before: on a fresh device, and
// after a colleague's personal login and logout. A later personal login under that id gets a record of its own: no
// record is renamed to another login name, so nobody takes over another's documents and basket.
TEST_F(EmmLoginViewControllerTest, TheServerIdGoesOnTheManagedUserAndNoRecordIsRenamed) {
    // The server knows the managed user by the configured user id alone ("alice", server id 42).
    ASSERT_TRUE(testsupport::writeFile(m_dir.filePath(QStringLiteral("content/content.json")), content().dump(2)));
    control("POST", "/_control/reset");
    const QString alice = QString::fromUtf8(kUserName);
    const QString colleague = QString::fromUtf8(kAwkwardUser);

    // A fresh device.
    EmmLoginViewController* screen = open();
    testkit::tap(screen->view());
    ASSERT_TRUE(testsupport::spinUntil([&] { return m_handOvers == 1 || alert() != nullptr; }));
    ASSERT_EQ(m_handOvers, 1);
    ASSERT_NE(storedUser(kManagedName), nullptr);
    EXPECT_EQ(storedUser(kManagedName)->cmsID(), 42);

    // A colleague logs in with name and password on the device and logs out; the managed user logs in again.
    LoginManager::logout();
    ASSERT_FALSE(logIn(colleague, QString::fromUtf8(kAwkwardPassword)).has_value());
    LoginManager::logout();
    screen = open();
    testkit::tap(screen->view());
    ASSERT_TRUE(testsupport::spinUntil([&] { return m_handOvers == 2 || alert() != nullptr; }));
    ASSERT_EQ(m_handOvers, 2);
    EXPECT_EQ(AccountManager::currentUsername(), kManagedName);
    ASSERT_NE(storedUser(colleague), nullptr);
    EXPECT_EQ(storedUser(colleague)->cmsID(), 43);
    EXPECT_EQ(storedUser(kManagedName)->cmsID(), 42);

    // The same server user logs in with name and password: the managed record keeps its name, the colleague's too.
    LoginManager::logout();
    ASSERT_FALSE(logIn(alice, QString::fromUtf8(kPassword)).has_value());
    EXPECT_EQ(AccountManager::currentUsername(), alice);
    User* personal = storedUser(alice);
    ASSERT_NE(personal, nullptr);
    EXPECT_EQ(personal->cmsID(), 42);
    ASSERT_NE(storedUser(colleague), nullptr);
    ASSERT_NE(storedUser(kManagedName), nullptr);
    EXPECT_EQ(storedUser(colleague)->cmsID(), 43);
    EXPECT_NE(storedUser(kManagedName)->objectID(), personal->objectID());
    EXPECT_NE(storedUser(colleague)->objectID(), personal->objectID());
}

// Only the themed background and the login logo, centred, at both idioms; the alert's texts in German.
TEST_F(EmmLoginViewControllerTest, LooksFinishedAtBothIdioms) {
    storeServerLoginLogo();
    struct Case {
        ui::Idiom idiom;
        const char* shot;
    };
    for (const Case& c :
         {Case{ui::Idiom::Tablet, "emm-login-tablet-landscape"}, Case{ui::Idiom::Phone, "emm-login-phone-portrait"}}) {
        SCOPED_TRACE(c.shot);
        EmmLoginViewController* screen = open(c.idiom);
        EXPECT_EQ(screen->backgroundImageView()->geometry(), m_window->rect());
        EXPECT_FALSE(screen->backgroundImageView()->image().isNull());
        EXPECT_FALSE(screen->titleImageView()->image().isNull());
        EXPECT_EQ(screen->titleImageView()->geometry().center().x(), m_window->rect().center().x());
        EXPECT_TRUE(m_window->rect().contains(screen->titleImageView()->geometry()));
        ASSERT_NE(screen->tapGesture(), nullptr);
        EXPECT_FALSE(testkit::grabPng(m_window.get(), QString::fromLatin1(c.shot)).isEmpty());
    }

    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    setOfflineMode(true);
    EmmLoginViewController* screen = open(ui::Idiom::Phone);
    screen->login();
    testkit::settle(m_clock);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), german("LOGIN"));
    EXPECT_EQ(alert()->message(), german("LOGIN_FAILED"));
    EXPECT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("emm-login-phone-failed-de")).isEmpty());
    EXPECT_TRUE(testkit::pressAlertButton(german("OK")));
}

}  // namespace
}  // namespace backendtest
