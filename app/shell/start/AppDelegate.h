#pragma once

#include "app/shell/start/LaunchOptions.h"
#include "platform/core/Error.h"
#include "platform/device/EmmSdk.h"
#include "platform/device/UserNotifications.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class CustWindow;
class CustomTabBarController;
class LoadView;
class LocaleViewController;
class TabBarItems;

namespace dispatch {
class Clock;
}
namespace logging {
class RollingFileSink;
}
namespace ui {
class ViewController;
class Window;
}  // namespace ui

// The application's delegate: brings the services up in order at launch, picks the first screen, answers the
// device-management agent, runs the sequence that follows every login, owns the tab bar, and reacts to the
// application's lifecycle and its notifications. Everything runs on the main thread.
class AppDelegate final : public QObject,
                          public device::EmmSdkDelegate,
                          public device::UserNotificationCenterDelegate,
                          public device::RemoteNotificationDelegate {
    Q_OBJECT

public:
    explicit AppDelegate(LaunchOptions options, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The delegate of the running application (the last one made), for the screens that hand over to it.
    static AppDelegate* sharedDelegate();

    // Runs the start-up steps in order; an error means the app cannot run.
    std::optional<Error> applicationDidFinishLaunching();

    CustWindow* window() const { return m_window.get(); }
    const LaunchOptions& launchOptions() const { return m_options; }
    // The rolling log file sink; the log export reads its files.
    std::shared_ptr<logging::RollingFileSink> fileLogger() const { return m_fileLogger; }
    // The root of the logged-in app, built on the first call and kept for the process (it survives logouts).
    CustomTabBarController* tabBarController();
    TabBarItems* tabBarItems() const { return m_items; }

    // Lifecycle, as the platform reports it.
    void applicationWillResignActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationDidBecomeActive();
    void applicationWillTerminate();
    // Ends an expired login: whatever is presented goes, the user is logged out and the login screen returns.
    void checkLastLogin();

    // The first screen of the deployment's login mode.
    void showInitialViewController();
    // Brings the logged-in app up; the login screens call it after every successful login.
    void loginSucceeded();
    // Applies the device-management agent's authorisation state.
    void checkAuth();
    void checkVersion();
    void checkMaintenance();
    // Settles the content locale, asking the user when there is a choice; `completion` follows a settled locale.
    void _showLocaleView(std::function<void()> completion);
    void didChangeUILanguage();

    // A new login screen of the deployment's mode (the managed one or the personal one).
    static ui::ViewController* makeLoginScreen();
    // Whatever `window` presents goes, and a new login screen of the deployment's mode becomes its root: the one way
    // back to the login, for start-up, the resets and the logout of the settings.
    static void showLoginScreenIn(ui::Window* window);

    // A push device token as text: two upper-case hexadecimal digits per byte, no separators.
    static QString pushTokenText(const QByteArray& token);

    // The device-management agent.
    void emmSdkDidBecomeReady() override;
    void emmSdkAuthorizationStateChanged(int state, const QString& message) override;
    void emmSdkPasteboardPolicyChanged(int policy) override;
    void emmSdkOpenInPolicyChanged(int policy, const QStringList& allowedApps) override;
    void emmSdkConfigurationChanged(const QVariantMap& configuration) override;

    // Notifications.
    int willPresentNotification(const device::LocalNotification& notification) override;
    void didReceiveNotificationResponse(const device::LocalNotification& notification,
                                        std::function<void()> completion) override;
    void didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray& token) override;
    void didFailToRegisterForRemoteNotificationsWithError(const Error& error) override;
    void didReceiveRemoteNotification(const QVariantMap& payload) override;

private:
    void setUpLogging();
    // The object store of the app's records, in the container's Library folder.
    std::optional<Error> openStore();
    // Connects the layers below to the screens and services above them.
    void wireServices();
    void registerForRemoteNotification();
    void registerForLocalNotifcations();
    void followLifecycle();

    dispatch::Clock& clock() const;
    bool rootIsLoginScreen() const;
    void showLoginScreen();
    void presentLocaleChooser(std::function<void()> completion);
    // Ends the login and shows the login screen of the deployment's mode.
    void returnToLoginScreen();
    void removeLoadView();
    void trackingStep();
    // What the expired-login check does with its answer.
    void endLoginUnless(bool loggedIn);
    // An alert over the window's root screen with one "OK" button that only closes it.
    static void presentInfoAlert(const QString& title, const QString& message);
    // Once per run, after a login the user typed: says that the password cannot be kept on this desktop.
    void tellWhenThePasswordIsNotKept();

    LaunchOptions m_options;
    std::shared_ptr<logging::RollingFileSink> m_fileLogger;
    std::unique_ptr<CustWindow> m_window;
    TabBarItems* m_items = nullptr;
    QPointer<CustomTabBarController> m_tabBarController;
    QPointer<LoadView> m_loadView;
    QPointer<LocaleViewController> m_localeChooser;
    // The client configuration of this session went out without a push token: one that arrives is sent after it.
    // A logout ends the session, and with it this.
    bool m_clientConfigurationLacksPushToken = false;
    bool m_toldPasswordNotKept = false;
};
