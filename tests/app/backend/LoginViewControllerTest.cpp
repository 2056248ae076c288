// The personal login screen against the emulator: typed, skip and offline logins, the failure alerts, the
// password reset, the restored credentials, the keyboard path and the look at both idioms.
#include "app/backend/LoginHandOver.h"
#include "app/backend/LoginViewController.h"
#include "app/foundation/alerts/LoadView.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/Theme.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/backend/BackendTestWorld.h"
#include "tests/support/InterfaceTexts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

#include <algorithm>

namespace backendtest {
namespace {

namespace testkit = ui::testkit;
using std::chrono::milliseconds;

const QString kSkipUser = QStringLiteral("shared");
const QString kSkipPassword = QStringLiteral("shared-password-x");

class LoginViewControllerTest : public BackendTestWorld {
protected:
    void SetUp() override {
        BackendTestWorld::SetUp();
        testkit::useStableRendering();
        QCoreApplication::setApplicationVersion(QStringLiteral("4.2.1"));
        LoginHandOver::setHandler([this] { ++m_handOvers; });
        SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kLoginGroup, settingkeys::kLoginSavePassword,
                                                              false);
        KeychainBridge::deleteCredentials();
        writeDeployment(QStringLiteral("personal"), {{QStringLiteral("PasswordResetEnabled"), true}});
    }

    void TearDown() override {
        removeServerLoginLogo();
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LoginHandOver::setHandler(nullptr);
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        BackendTestWorld::TearDown();
    }

    // A window of the idiom's size with a new login screen as its root.
    LoginViewController* open(ui::Idiom idiom = ui::Idiom::Tablet) {
        const QSize size = idiom == ui::Idiom::Tablet ? QSize(1024, 768) : QSize(390, 844);
        ui::Device::set(idiom, size);
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_window = std::make_unique<ui::Window>();
        m_window->resize(size);
        auto* screen = new LoginViewController(nullptr, m_clock);
        m_window->setRootViewController(screen);
        m_window->show();
        m_window->makeKey();
        QApplication::setActiveWindow(m_window.get());
        testkit::settle(m_clock);
        return screen;
    }

    std::shared_ptr<ui::AlertController> alert() const { return ui::AlertHost::shared().currentAlert(); }

    int requestsTo(const std::string& request) {
        const std::vector<std::string> all = loggedRequests();
        return static_cast<int>(std::count_if(all.begin(), all.end(),
                                              [&](const std::string& line) { return line.rfind(request, 0) == 0; }));
    }

    dispatch::ManualClock m_clock;
    std::unique_ptr<ui::Window> m_window;
    int m_handOvers = 0;
};

// Name, Enter, password, Enter: the login runs with the busy overlay and ends in the hand-over; Tab goes from the
// name to the password and on to the login button.
TEST_F(LoginViewControllerTest, TypedLoginHandsOverAndTheKeyboardFollowsTheForm) {
    LoginViewController* screen = open();
    EXPECT_EQ(screen->nameTextField()->nextInFocusChain(), screen->passwordTextField());
    EXPECT_EQ(screen->passwordTextField()->nextInFocusChain(), screen->loginButton());

    // A tap beside the fields ends typing.
    screen->nameTextField()->setFocus();
    ASSERT_TRUE(screen->nameTextField()->hasFocus());
    testkit::tapAt(m_window.get(), QPoint(60, 700));
    EXPECT_FALSE(screen->nameTextField()->hasFocus());

    screen->nameTextField()->setFocus();
    QTest::keyClicks(screen->nameTextField(), QString::fromUtf8(kUserName));
    QTest::keyClick(screen->nameTextField(), Qt::Key_Return);
    EXPECT_EQ(m_window->focusWidget(), screen->passwordTextField());
    // Key events carry ASCII only; the password's umlaut is typed as the input method would commit it.
    screen->passwordTextField()->insert(QString::fromUtf8(kPassword));
    QTest::keyClick(screen->passwordTextField(), Qt::Key_Tab);
    EXPECT_EQ(m_window->focusWidget(), screen->loginButton());
    screen->passwordTextField()->setFocus();
    QTest::keyClick(screen->passwordTextField(), Qt::Key_Return);

    ASSERT_NE(screen->loadView(), nullptr);
    EXPECT_FALSE(screen->loginButton()->isEnabled());
    ASSERT_TRUE(testsupport::spinUntil([&] { return m_handOvers == 1; }));
    testkit::settle(m_clock);
    EXPECT_EQ(screen->loadView(), nullptr);
    EXPECT_TRUE(screen->loginButton()->isEnabled());
    EXPECT_EQ(AccountManager::currentUsername(), QString::fromUtf8(kUserName));
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty());
}

// Every failure ends in its alert with the login button enabled and no hand-over; empty fields send nothing.
TEST_F(LoginViewControllerTest, FailuresEndInAnAlertWithTheLoginButtonEnabled) {
    const std::optional<QString> refusal = logIn(QString::fromUtf8(kUserName), QStringLiteral("wrong"));
    ASSERT_TRUE(refusal.has_value());
    AccountManager::logout();
    KeychainBridge::deleteCredentials();

    struct Case {
        const char* name;
        QString user;
        QString password;
        QString title;
        QString message;
        QString button;
        int loginRequests;
        bool serverFails = false;
    };
    const QString empty = QStringLiteral("Please type in your credentials");
    const Case cases[] = {
        // The server's failure in words a salesperson reads; the status and the address go to the log only.
        {"server error", QString::fromUtf8(kUserName), QString::fromUtf8(kPassword), QStringLiteral("Login failed"),
         QStringLiteral("The server could not answer the request. Please try again later."), QStringLiteral("Dismiss"),
         1, true},
        {"wrong password", QString::fromUtf8(kUserName), QStringLiteral("wrong"), QStringLiteral("Login failed"),
         *refusal, QStringLiteral("Dismiss"), 1},
        {"empty password", QString::fromUtf8(kUserName), QString(), QStringLiteral("Error"), empty,
         QStringLiteral("Cancel"), 0},
        {"empty name", QString(), QStringLiteral("x"), QStringLiteral("Error"), empty, QStringLiteral("Cancel"), 0},
        {"both empty", QString(), QString(), QStringLiteral("Error"), empty, QStringLiteral("Cancel"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginViewController* screen = open();
        clearRequestLog();
        if (c.serverFails) {
            addFault({{"path", "/api2/auth/loginv2"}, {"kind", "status"}, {"status", 500}, {"times", 1}});
        }
        screen->nameTextField()->setText(c.user);
        screen->passwordTextField()->setText(c.password);
        testkit::tap(screen->loginButton());
        ASSERT_TRUE(testsupport::spinUntil([&] { return alert() != nullptr; }));
        testkit::settle(m_clock);
        EXPECT_EQ(alert()->title(), c.title);
        EXPECT_EQ(alert()->message(), c.message);
        EXPECT_TRUE(screen->loginButton()->isEnabled());
        EXPECT_EQ(screen->loadView(), nullptr);
        if (!c.serverFails) {
            // (An answer the emulator's fault gave is not in its request log.)
            EXPECT_EQ(requestsTo("GET /api2/auth/loginv2"), c.loginRequests);
        }
        EXPECT_TRUE(testkit::pressAlertButton(c.button));
        EXPECT_EQ(m_handOvers, 0);
    }
}

// The skip button logs in the deployment's skip-login user whatever the fields hold; without the deployment
// switch the button and its row are gone.
TEST_F(LoginViewControllerTest, SkipButtonLogsInTheSkipUserWithEmptyFields) {
    LoginViewController* screen = open();
    EXPECT_TRUE(screen->skipButton()->isHidden());
    EXPECT_EQ(screen->skipButtonHeight(), 0);

    writeDeployment(QStringLiteral("personal"), {{QStringLiteral("SkipLoginEnabled"), true},
                                                 {QStringLiteral("SkipLoginUser"), kSkipUser},
                                                 {QStringLiteral("SkipLoginPassword"), kSkipPassword}});
    screen = open();
    ASSERT_FALSE(screen->skipButton()->isHidden());
    EXPECT_EQ(screen->skipButtonHeight(), LoginViewController::kControlHeight);
    EXPECT_TRUE(screen->nameTextField()->text().isEmpty());
    testkit::tap(screen->skipButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return m_handOvers == 1; }));
    EXPECT_EQ(AccountManager::currentUsername(), kSkipUser);

    // Back at the screen as the skip user: nothing of that user is put into the fields.
    screen = open();
    EXPECT_TRUE(screen->nameTextField()->text().isEmpty());
    EXPECT_TRUE(screen->passwordTextField()->text().isEmpty());
}

// The reset dialog starts with the typed name; blank text sends nothing, and the server's answer is told.
TEST_F(LoginViewControllerTest, PasswordResetSendsTrimmedNamesAndTellsTheOutcome) {
    struct Case {
        const char* name;
        QString typed;
        bool serverFails;
        int sent;
        QString title;
    };
    const Case cases[] = {
        {"spaces only", QStringLiteral("  \t "), false, 0, QString()},
        {"accepted", QStringLiteral("  alice \n"), false, 1, QStringLiteral("Success")},
        {"server error", QStringLiteral("alice"), true, 1, QStringLiteral("Error")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginViewController* screen = open();
        ASSERT_FALSE(screen->forgotPassword()->isHidden());
        clearRequestLog();
        if (c.serverFails) {
            addFault({{"path", "/api/auth/forgot"}, {"kind", "status"}, {"status", 500}, {"times", 1}});
        }
        screen->nameTextField()->setText(QStringLiteral("typed-name"));
        testkit::tap(screen->forgotPassword());
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->title(), QStringLiteral("Forgot password"));
        EXPECT_EQ(alert()->message(), QStringLiteral("Please enter your username"));
        EXPECT_EQ(alert()->fieldTexts(), QStringList{QStringLiteral("typed-name")});
        alert()->setFieldText(0, c.typed);
        ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Reset")));
        if (c.sent == 0) {
            EXPECT_EQ(screen->loadView(), nullptr);
            EXPECT_EQ(alert(), nullptr);
        } else {
            EXPECT_NE(screen->loadView(), nullptr);
            ASSERT_TRUE(testsupport::spinUntil([&] { return alert() != nullptr; }));
            testkit::settle(m_clock);
            EXPECT_EQ(alert()->title(), c.title);
            EXPECT_EQ(screen->loadView(), nullptr);
            EXPECT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
        }
        EXPECT_TRUE(screen->loginButton()->isEnabled());
        ASSERT_TRUE(testsupport::spinUntil([&] { return requestsTo("POST /api/auth/forgot") >= c.sent; }));
        EXPECT_EQ(requestsTo("POST /api/auth/forgot"), c.sent);
    }

    writeDeployment(QStringLiteral("personal"), {{QStringLiteral("PasswordResetEnabled"), false}});
    EXPECT_TRUE(open()->forgotPassword()->isHidden());
}

// Offline mode: the switch writes the setting; a known user logs in without a request; an unknown one gets the
// offline-mode question, and leaving offline mode there retries the same credentials online.
TEST_F(LoginViewControllerTest, OfflineLoginAsksBeforeGoingOnline) {
    LoginViewController* screen = open();
    EXPECT_FALSE(screen->offlineSwitch()->isOn());
    testkit::tap(screen->offlineSwitch());
    EXPECT_TRUE(InterfaceManager::isInOfflineMode());

    struct Case {
        const char* name;
        const char* answer;
        bool switchOnAfter;
        int handOvers;
    };
    const Case cases[] = {{"declined", "No", true, 0}, {"back online", "Yes", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_handOvers = 0;
        setOfflineMode(true);
        screen = open();
        EXPECT_TRUE(screen->offlineSwitch()->isOn());
        clearRequestLog();
        screen->nameTextField()->setText(QString::fromUtf8(kUserName));
        screen->passwordTextField()->setText(QString::fromUtf8(kPassword));
        testkit::tap(screen->loginButton());
        EXPECT_EQ(screen->loadView(), nullptr);
        ASSERT_TRUE(testsupport::spinUntil([&] { return alert() != nullptr; }));
        EXPECT_EQ(alert()->title(), QStringLiteral("Offlinemode"));
        ASSERT_TRUE(testkit::pressAlertButton(QString::fromLatin1(c.answer)));
        EXPECT_EQ(screen->offlineSwitch()->isOn(), c.switchOnAfter);
        EXPECT_EQ(InterfaceManager::isInOfflineMode(), c.switchOnAfter);
        if (c.handOvers > 0) {
            ASSERT_TRUE(testsupport::spinUntil([&] { return m_handOvers == c.handOvers; }));
        } else {
            testsupport::drainMainQueue();
            EXPECT_TRUE(loggedRequests().empty());
        }
        EXPECT_EQ(m_handOvers, c.handOvers);
    }

    // Logged in online once, alice now logs in offline with no request at all.
    m_handOvers = 0;
    setOfflineMode(true);
    screen = open();
    clearRequestLog();
    screen->nameTextField()->setText(QString::fromUtf8(kUserName));
    screen->passwordTextField()->setText(QString::fromUtf8(kPassword));
    testkit::tap(screen->loginButton());
    EXPECT_EQ(m_handOvers, 1);
    testsupport::drainMainQueue();
    EXPECT_TRUE(loggedRequests().empty());
}

// The last user comes back: with the saved password both fields, without it the name and the focus in the
// password field; the save-password switch writes its setting.
TEST_F(LoginViewControllerTest, RestoresTheLastLogin) {
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    struct Case {
        bool savePassword;
        QString password;
        bool focusInPassword;
    };
    const Case cases[] = {{false, QString(), true}, {true, QString::fromUtf8(kPassword), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.savePassword);
        SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kLoginGroup, settingkeys::kLoginSavePassword,
                                                              c.savePassword);
        LoginViewController* screen = open();
        EXPECT_EQ(screen->savePasswordSwitch()->isOn(), c.savePassword);
        EXPECT_EQ(screen->nameTextField()->text(), QString::fromUtf8(kUserName));
        EXPECT_EQ(screen->passwordTextField()->text(), c.password);
        EXPECT_EQ(m_window->focusWidget() == screen->passwordTextField(), c.focusInPassword);
    }
    LoginViewController* screen = open();
    testkit::tap(screen->savePasswordSwitch());
    EXPECT_FALSE(SettingsManager::sharedInstance().boolSettingInGroup(settingkeys::kLoginGroup,
                                                                      settingkeys::kLoginSavePassword));

    // Nobody logged in before: the focus starts in the empty name field.
    AccountManager::logout();
    KeychainBridge::deleteCredentials();
    screen = open();
    EXPECT_TRUE(screen->nameTextField()->text().isEmpty());
    EXPECT_EQ(m_window->focusWidget(), screen->nameTextField());
}

// A field reached by a click or by Tab has its text selected, so typing replaces a name left from the last login.
TEST_F(LoginViewControllerTest, AFieldReachedByClickOrTabIsReplacedByTyping) {
    struct Case {
        ui::Idiom idiom;
        bool byClick;
        bool passwordField;
    };
    const Case cases[] = {
        {ui::Idiom::Tablet, true, false}, {ui::Idiom::Tablet, true, true}, {ui::Idiom::Tablet, false, false},
        {ui::Idiom::Tablet, false, true}, {ui::Idiom::Phone, true, false}, {ui::Idiom::Phone, true, true},
        {ui::Idiom::Phone, false, false}, {ui::Idiom::Phone, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.idiom == ui::Idiom::Tablet ? "tablet" : "phone")
                                        << (c.byClick ? " click" : " tab")
                                        << (c.passwordField ? " password" : " name"));
        LoginViewController* screen = open(c.idiom);
        QLineEdit* field = c.passwordField ? screen->passwordTextField() : screen->nameTextField();
        QLineEdit* other = c.passwordField ? screen->nameTextField() : screen->passwordTextField();
        field->setText(QStringLiteral("demo"));
        other->setFocus();
        ASSERT_TRUE(other->hasFocus());
        if (c.byClick) {
            QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() / 2, field->height() / 2));
        } else {
            // The password field follows the name field in the focus chain.
            QTest::keyClick(other, c.passwordField ? Qt::Key_Tab : Qt::Key_Backtab,
                            c.passwordField ? Qt::NoModifier : Qt::ShiftModifier);
        }
        ASSERT_TRUE(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("vertrieb"));
        EXPECT_EQ(field->text(), QStringLiteral("vertrieb"));
    }
}

// The screen offers only passwords the server or the offline check accepted: a refusal that names a user leaves the
// last good login in the fields. And it offers to save a password only where a keyring keeps it past this run.
TEST_F(LoginViewControllerTest, OffersNoRefusedPasswordAndNoSavingWithoutAKeyring) {
    SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kLoginGroup, settingkeys::kLoginSavePassword,
                                                          true);
    ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
    addFault({{"method", "GET"},
              {"path", "/api2/auth/loginv2"},
              {"kind", "body"},
              {"status", 403},
              {"body", nlohmann::json{{"success", false}, {"userId", "43"}}.dump()},
              {"times", 1}});
    LoginViewController* screen = open();
    screen->nameTextField()->setText(QString::fromUtf8(kAwkwardUser));
    screen->passwordTextField()->setText(QStringLiteral("wrong"));
    testkit::tap(screen->loginButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->title(), QStringLiteral("Login failed"));
    EXPECT_TRUE(testkit::pressAlertButton(QStringLiteral("Dismiss")));

    struct Case {
        const char* name;
        bool memoryOnly;
    };
    for (const Case& c : {Case{"keyring", false}, Case{"memory only", true}}) {
        SCOPED_TRACE(c.name);
        if (c.memoryOnly) {
            // Without a keyring the run starts with an empty item; the login of this run is what it keeps.
            KeychainBridge::useMemoryOnlyKeychain();
            ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
        }
        screen = open();
        EXPECT_EQ(screen->nameTextField()->text(), QString::fromUtf8(kUserName));
        EXPECT_EQ(screen->passwordTextField()->text(), QString::fromUtf8(kPassword));
        EXPECT_EQ(screen->savePasswordSwitch()->isHidden(), c.memoryOnly);
        EXPECT_EQ(screen->savePasswordLabel()->isHidden(), c.memoryOnly);
        // The rows below close up instead of leaving the gap of a hidden row.
        EXPECT_EQ(screen->forgotPassword()->geometry().top() - screen->offlineLabel()->geometry().bottom() - 1,
                  c.memoryOnly ? 8 : 8 + LoginViewController::kControlHeight);
    }
    KeychainBridge::setBackend(std::make_shared<keychain::InMemoryBackend>());
}

// The information button explains offline mode; biometric unlock is never offered on this platform, even when
// the deployment allows it.
TEST_F(LoginViewControllerTest, InfoAlertAndNoBiometricButton) {
    writeDeployment(QStringLiteral("personal"), {{QStringLiteral("BiometricAuthEnabled"), true}});
    LoginViewController* screen = open();
    EXPECT_TRUE(screen->biometricAuthButton()->isHidden());
    screen->biometricAuthButtonTouched();
    EXPECT_TRUE(screen->nameTextField()->text().isEmpty());
    EXPECT_EQ(m_handOvers, 0);

    testkit::tap(screen->infoButton());
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), QStringLiteral("Info"));
    EXPECT_TRUE(alert()->message().startsWith(QStringLiteral("Activate offline mode")));
    EXPECT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
}

// The form is a centred column of 44-point controls (at most 360 wide on a tablet, the width less the margins
// on a phone) with the version at the bottom; the images come from the theme. Screenshots in English and German,
// and of the busy state.
TEST_F(LoginViewControllerTest, LooksFinishedAtBothIdiomsAndInGerman) {
    writeDeployment(QStringLiteral("personal"),
                    {{QStringLiteral("SkipLoginEnabled"), true}, {QStringLiteral("PasswordResetEnabled"), true}});
    storeServerLoginLogo();
    struct Case {
        ui::Idiom idiom;
        const char* language;
        const char* shot;
        int formWidth;
    };
    const Case cases[] = {
        {ui::Idiom::Tablet, "en", "login-tablet-landscape", 360},
        {ui::Idiom::Phone, "en", "login-phone-portrait", 390 - 32},
        {ui::Idiom::Tablet, "de", "login-tablet-landscape-de", 360},
        {ui::Idiom::Phone, "de", "login-phone-portrait-de", 390 - 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        LanguageSwitcher::setLanguage(QString::fromLatin1(c.language));
        LoginViewController* screen = open(c.idiom);
        const QRect window = m_window->rect();
        const QRect name = screen->nameTextField()->geometry();
        EXPECT_EQ(name.width(), c.formWidth);
        EXPECT_EQ(name.center().x(), window.center().x());
        for (QWidget* control : std::initializer_list<QWidget*>{screen->nameTextField(), screen->passwordTextField(),
                                                                screen->loginButton(), screen->skipButton()}) {
            EXPECT_EQ(control->height(), LoginViewController::kControlHeight);
            EXPECT_EQ(control->x(), name.x());
            EXPECT_TRUE(window.contains(control->geometry()));
        }
        EXPECT_GT(screen->passwordTextField()->y(), name.bottom());
        EXPECT_GT(screen->loginButton()->y(), screen->passwordTextField()->geometry().bottom());
        EXPECT_TRUE(window.contains(screen->forgotPassword()->geometry()));
        EXPECT_EQ(screen->versionLabel()->text(), QStringLiteral("v4.2.1"));
        EXPECT_EQ(screen->versionLabel()->geometry().bottom(), window.bottom() - LoginViewController::kMargin);
        EXPECT_GT(screen->versionLabel()->y(), screen->forgotPassword()->geometry().bottom());
        // The theme's text colour, or one readable on the login gradient where that colour is not.
        const Theme& theme = Theme::activeTheme();
        EXPECT_EQ(screen->offlineLabel()->textColor(), theme.readableTextColor(theme.loginBackgroundColors()));
        EXPECT_FALSE(screen->backgroundImageView()->image().isNull());
        EXPECT_FALSE(screen->titleImageView()->image().isNull());
        EXPECT_EQ(screen->shouldAutorotate(), c.idiom == ui::Idiom::Tablet);
        if (QLatin1String(c.language) == QLatin1String("de")) {
            EXPECT_EQ(screen->loginButton()->title(), german("LOGIN"));
            EXPECT_EQ(screen->nameTextField()->placeholderText(), german("USERNAME"));
            EXPECT_EQ(screen->savePasswordLabel()->text(), german("SAVE_PASSWORD"));
        }
        EXPECT_FALSE(testkit::grabPng(m_window.get(), QString::fromLatin1(c.shot)).isEmpty());
    }

    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    LoginViewController* screen = open();
    screen->nameTextField()->setText(QString::fromUtf8(kUserName));
    screen->passwordTextField()->setText(QStringLiteral("secret"));
    screen->showCheckLoginAnimation();
    testkit::advance(m_clock, milliseconds(300));
    ASSERT_NE(screen->loadView(), nullptr);
    EXPECT_EQ(screen->loadView()->geometry(), QRect(462, 334, 100, 100));
    EXPECT_DOUBLE_EQ(screen->loadView()->alpha(), LoadView::kSmallAlpha);
    EXPECT_FALSE(screen->loginButton()->isEnabled());
    EXPECT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("login-tablet-busy-de")).isEmpty());
    screen->hideCheckLoginAnimation();
    testkit::settle(m_clock);
    EXPECT_EQ(screen->loadView(), nullptr);
    EXPECT_TRUE(screen->loginButton()->isEnabled());
}

// A refused login and a server that cannot answer are told in the interface language at both idioms: German, English
// and a country without a table (which reads the English table), with nothing of the other language and no key of
// the tables on screen. Screenshots of each.
TEST_F(LoginViewControllerTest, AFailedLoginIsToldInTheInterfaceLanguageAtBothIdioms) {
    struct Case {
        const char* reason;
        const char* password;
        bool serverFails;
        const char* messageKey;
    };
    const Case cases[] = {
        {"refused", "wrong", false, "CHECK_USER"},
        {"server", kPassword, true, "SERVER_PROBLEM"},
    };
    for (const char* language : {"de", "en", "fr"}) {
        LanguageSwitcher::setLanguage(QString::fromLatin1(language));
        const QHash<QString, QString> table = testsupport::interfaceTable(QString::fromLatin1(language));
        for (const Case& c : cases) {
            for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
                const QString shot =
                    QStringLiteral("login-failed-%1-%2-%3")
                        .arg(QString::fromLatin1(c.reason),
                             idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone"),
                             QString::fromLatin1(language));
                SCOPED_TRACE(shot.toStdString());
                LoginViewController* screen = open(idiom);
                if (c.serverFails) {
                    addFault({{"path", "/api2/auth/loginv2"}, {"kind", "status"}, {"status", 500}, {"times", 1}});
                }
                screen->nameTextField()->setText(QString::fromUtf8(kUserName));
                screen->passwordTextField()->setText(QString::fromUtf8(c.password));
                testkit::tap(screen->loginButton());
                ASSERT_TRUE(testsupport::spinUntil([&] { return alert() != nullptr; }));
                testkit::settle(m_clock);
                EXPECT_EQ(alert()->title(), table.value(QStringLiteral("LOGIN_FAILED")));
                EXPECT_EQ(alert()->message(), table.value(QString::fromLatin1(c.messageKey)));
                const QStringList faults = testsupport::languageFaults(m_window.get(), QString::fromLatin1(language));
                EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
                EXPECT_FALSE(testkit::grabPng(m_window.get(), shot).isEmpty());
                EXPECT_TRUE(testkit::pressAlertButton(table.value(QStringLiteral("DISMISS"))));
                testkit::settle(m_clock);
            }
        }
    }
}

}  // namespace
}  // namespace backendtest
