// A desktop without a keyring: no Secret Service answers on the session bus. This binary runs on a private bus that
// can start none (see tests/CMakeLists.txt). The app starts as main() starts it, keeps the login in memory for the
// run, tells the user once that the password cannot be kept, and writes nothing of the login to a file.
#include "app/backend/LoginManager.h"
#include "app/backend/LoginViewController.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/alerts/LoadView.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/shell/library/CoverDownloader.h"
#include "app/shell/start/AppDelegate.h"
#include "app/shell/start/CustWindow.h"
#include "app/shell/start/CustomTabBarController.h"
#include "app/shell/start/LocaleViewCell.h"
#include "app/shell/start/LocaleViewController.h"
#include "platform/core/Clock.h"
#include "platform/device/ApplicationLifecycle.h"
#include "platform/device/EmmSdk.h"
#include "platform/keychain/InMemoryBackend.h"
#include "platform/log/Log.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/shell/LibraryTestWorld.h"
#include "tests/support/BuildPaths.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <string>

namespace backendtest {
namespace {

namespace testkit = ui::testkit;

struct KeyringCase {
    Idiom idiom;
    const char* language;
};

class MissingKeyringTest : public LibraryTestWorld, public ::testing::WithParamInterface<KeyringCase> {
protected:
    void SetUp() override {
        if (secretServiceOnTheBus()) {
            GTEST_SKIP() << "A Secret Service answers on this session bus; run this binary on a bus without one";
        }
        testkit::useStableRendering();
        BackendTestWorld::SetUp();
        ResourceBundle::setDirectory(buildpaths::resources());
        serveGeneratedContent();
        LanguageSwitcher::setLanguage(QString::fromLatin1(GetParam().language));
    }
    void TearDown() override {
        testsupport::spinUntil([] { return CoverDownloader::shared().runningCount() == 0; });
        m_delegate.reset();
        device::EmmSdk::shared()._reset();
        device::ApplicationLifecycle::shared()._reset();
        logging::setSinks({});
        KeychainBridge::setBackend(std::make_shared<keychain::InMemoryBackend>());
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        LibraryTestWorld::TearDown();
    }

    // Whether the Secret Service's name is owned on the session bus or could be started there.
    static bool secretServiceOnTheBus() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            return false;
        }
        const QString name = QStringLiteral("org.freedesktop.secrets");
        const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(name);
        const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
        return (owned.isValid() && owned.value()) || (activatable.isValid() && activatable.value().contains(name));
    }

    // Starts the app as main() does, in the personal login mode, with the session's keychain (none set by the test).
    void launch() {
        const QString deployment = m_dir.filePath(QStringLiteral("AppSettings.plist"));
        writeDeployment(QStringLiteral("personal"),
                        {{QStringLiteral("LoginSecret"), QString::fromStdString(generated()["appSecret"])},
                         {QStringLiteral("EmmStateFile"), m_dir.filePath(QStringLiteral("emm-state.json"))}});
        LaunchOptions options;
        options.idiom = GetParam().idiom;
        options.dataDir = container();
        options.deploymentPath = deployment;
        options.clock = &m_clock;
        m_delegate = std::make_unique<AppDelegate>(options);
        ASSERT_FALSE(m_delegate->applicationDidFinishLaunching().has_value());
        settle();
    }

    QString container() const { return m_dir.filePath(QStringLiteral("container")); }
    ui::ViewController* root() const { return m_delegate->window()->rootViewController(); }

    void settle() {
        testsupport::drainMainQueue();
        testkit::settle(m_clock);
        testsupport::drainMainQueue();
    }
    // The same without moving the clock, for waits on the server: a clock moved on at every look would let the
    // login expire while the test waits.
    void poll() {
        testsupport::drainMainQueue();
        testkit::settle(m_clock, std::chrono::milliseconds(0));
        testsupport::drainMainQueue();
    }

    // Types the demo user's name and password into the login screen and presses Enter, as a user does.
    void logInOnTheScreen() {
        ASSERT_TRUE(testsupport::spinUntil([&] { return qobject_cast<LoginViewController*>(root()) != nullptr; }));
        auto* login = qobject_cast<LoginViewController*>(root());
        settle();
        login->nameTextField()->clear();
        login->passwordTextField()->clear();
        QTest::keyClicks(login->nameTextField(), QString::fromLatin1(kDemoUser));
        QTest::keyClicks(login->passwordTextField(), QString::fromLatin1(kDemoUser));
        QTest::keyClick(login->passwordTextField(), Qt::Key_Return);
        ASSERT_TRUE(testsupport::spinUntil([&] { return root() == m_delegate->tabBarController(); }))
            << "the login did not bring up the tab bar";
        // The locale step covers the window until the server has answered; then it asks for the country or goes on.
        ASSERT_TRUE(testsupport::spinUntil([&] {
            poll();
            return m_delegate->window()->findChildren<LoadView*>().isEmpty();
        })) << "the locale step did not end";
    }

    LocaleViewController* chooser() const {
        return qobject_cast<LocaleViewController*>(m_delegate->tabBarController()->presentedViewController());
    }

    // Taps the country in the chooser whose language is the test's: choosing a country switches the language.
    void chooseCountry() {
        ASSERT_TRUE(testsupport::spinUntil([&] {
            poll();
            return chooser() && !chooser()->locales().empty();
        }));
        LocaleViewController* shown = chooser();
        int row = -1;
        for (size_t i = 0; i < shown->locales().size(); ++i) {
            if (shown->locales()[i]->iso2() == QString::fromLatin1(GetParam().language)) {
                row = int(i);
            }
        }
        ASSERT_GE(row, 0);
        shown->tableView()->layoutIfNeeded();
        auto* cell = dynamic_cast<LocaleViewCell*>(shown->tableView()->cellForRowAt(ui::IndexPath::forRow(row, 0)));
        ASSERT_NE(cell, nullptr);
        testkit::tap(cell->button());
        ASSERT_TRUE(testsupport::spinUntil([&] {
            poll();
            return chooser() == nullptr;
        }));
    }

    QString text(const char* key, const char* english) const {
        return std::string(GetParam().language) == "de" ? german(key) : QString::fromUtf8(english);
    }

    // The files of the container that hold `secret`.
    QStringList filesHolding(const QByteArray& secret) const {
        QStringList holding;
        QDirIterator files(container(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret)) {
                holding << path;
            }
        }
        return holding;
    }

    dispatch::ManualClock m_clock;
    std::unique_ptr<AppDelegate> m_delegate;
};

TEST_P(MissingKeyringTest, TheLoginHoldsForTheRunAndTheUserHearsOnceThatThePasswordIsNotKept) {
    launch();
    EXPECT_TRUE(KeychainBridge::keepsCredentialsInMemoryOnly());
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty()) << testkit::visibleAlerts().join(QLatin1Char('|')).toStdString();

    logInOnTheScreen();
    // Logged in for this run: the item is in memory, with the token every request carries.
    EXPECT_TRUE(LoginManager::isLoggedIn());
    EXPECT_EQ(KeychainBridge::username(), QString::fromLatin1(kDemoUser));
    EXPECT_EQ(KeychainBridge::password(), QString::fromLatin1(kDemoUser));
    const QString token = KeychainBridge::token();
    EXPECT_FALSE(token.isEmpty());
    EXPECT_NE(std::dynamic_pointer_cast<keychain::InMemoryBackend>(KeychainBridge::backend()), nullptr);

    // The notice follows the country the user chooses.
    const QString title = text("KEYCHAIN_MISSING_TITLE", "Password not remembered");
    EXPECT_FALSE(testkit::visibleAlerts().contains(title));
    chooseCountry();
    ASSERT_TRUE(testkit::visibleAlerts().contains(title))
        << testkit::visibleAlerts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ui::AlertHost::shared().currentAlert()->message(),
              text("KEYCHAIN_MISSING_TEXT",
                   "This desktop has no keyring (Secret Service) that could keep your password. You stay logged in "
                   "until you close the app, and you will have to log in again the next time."));
    const std::string idiom = GetParam().idiom == Idiom::Tablet ? "tablet" : "phone";
    EXPECT_FALSE(testkit::grabPng(m_delegate->window(),
                                  QStringLiteral("keyring-missing-notice-%1-%2")
                                      .arg(QString::fromStdString(idiom), QString::fromLatin1(GetParam().language)))
                     .isEmpty());
    ASSERT_TRUE(testkit::pressAlertButton(ui::AlertHost::shared().currentAlert()->buttonTitle(0)));
    settle();

    // Out and in again in the same run: no second notice.
    LoginManager::logout();
    AppDelegate::showLoginScreenIn(m_delegate->window());
    settle();
    logInOnTheScreen();
    if (chooser()) {
        chooseCountry();
    }
    EXPECT_FALSE(testkit::visibleAlerts().contains(title))
        << testkit::visibleAlerts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(LoginManager::isLoggedIn());

    // Nothing of the login went to a file of the app's container, the log included.
    logging::flush();
    const QString renewed = KeychainBridge::token();
    ASSERT_FALSE(token.isEmpty());
    for (const QString& secret : {token, renewed}) {
        EXPECT_EQ(filesHolding(secret.toUtf8()), QStringList()) << secret.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(IdiomsAndLanguages, MissingKeyringTest,
                         ::testing::Values(KeyringCase{Idiom::Tablet, "en"}, KeyringCase{Idiom::Phone, "en"},
                                           KeyringCase{Idiom::Tablet, "de"}, KeyringCase{Idiom::Phone, "de"}),
                         [](const ::testing::TestParamInfo<KeyringCase>& param) {
                             return std::string(param.param.idiom == Idiom::Tablet ? "Tablet" : "Phone") +
                                    (std::string(param.param.language) == "de" ? "German" : "English");
                         });

}  // namespace
}  // namespace backendtest
