// The first screen, the device-management agent's callbacks and the sequence that brings the logged-in app up:
// the tab bar, the server checks, the place and lead-capture lists, the client configuration, the automatic sync,
// the content locale, the favourite sync and the tracking step.
#include "app/backend/EmmLoginViewController.h"
#include "app/backend/FavoriteFolderSyncHelper.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/LoginManager.h"
#include "app/backend/LoginViewController.h"
#include "app/backend/SyncManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/alerts/ErrorWords.h"
#include "app/foundation/alerts/LoadView.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/locale/InterfaceTranslator.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "app/foundation/tracking/TrackingManager.h"
#include "app/foundation/tracking/TrackingOptInHelper.h"
#include "app/leads/ReportManager.h"
#include "app/shell/locations/BeaconManager.h"
#include "app/shell/start/AppDelegate.h"
#include "app/shell/start/CustWindow.h"
#include "app/shell/start/CustomTabBarController.h"
#include "app/shell/start/LocaleViewController.h"
#include "app/shell/start/TabBarItems.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/ui/AlertController.h"

#include <QCoreApplication>

namespace {

using lang::text;

void forceLoginFailedAlert(const Error& error) {
    // As on the login screen: a failed exchange in the interface language, its transport details in the log.
    AlertManager::sharedInstance().forceShowAlertWithTitle(
        text("LOGIN_FAILED", "Login failed"), ErrorWords::forAlert(error), nullptr, text("DISMISS", "Dismiss"));
}

void logFailure(const Error& error) {
    LOG_ERROR(error.logText());
}

void showPlainAlert(const QString& title, const QString& message, const QString& button) {
    auto alert = ui::AlertController::create(title, message);
    alert->addButton(button, ui::AlertButtonStyle::Cancel);
    alert->show();
}

// Wraps work on the delegate so that it runs only while the delegate exists: answers of requests may arrive after
// it went (at the end of a test; the app's own delegate lives as long as the process).
template <typename Work>
auto whileAlive(AppDelegate* delegate, Work work) {
    return [self = QPointer<AppDelegate>(delegate), work = std::move(work)](auto&&... arguments) {
        if (self) {
            work(std::forward<decltype(arguments)>(arguments)...);
        }
    };
}

}  // namespace

// ---- The first screen ----

void AppDelegate::showInitialViewController() {
    if (AppSettings::isEmmLogin()) {
        // Its login starts when the agent reports the app authorised, or on a tap.
        m_window->setRootViewController(new EmmLoginViewController());
        return;
    }
    if (AppSettings::autoLoginWithSkipLoginUser()) {
        m_window->setRootViewController(new LoginViewController());
        LoginManager::loginWithUserName(AppSettings::skipLoginUser(), AppSettings::skipLoginPassword(),
                                        whileAlive(this, [this] { loginSucceeded(); }),
                                        [](const Error& error) { forceLoginFailedAlert(error); });
        return;
    }
    if (!AppSettings::perUserRightsApply()) {
        // The shared default user sees the tab bar at once; the login runs behind it.
        m_window->setRootViewController(tabBarController());
        LoginManager::loginDefaultUserWithSuccessBlock(whileAlive(this, [this] { loginSucceeded(); }),
                                                       [](const Error& error) { forceLoginFailedAlert(error); });
        return;
    }
    auto* login = new LoginViewController();
    m_window->setRootViewController(login);
    if (!LoginManager::isLoggedIn()) {
        return;
    }
    // A stored login that has not expired is renewed without typing.
    login->showCheckLoginAnimation();
    LoginManager::checkLoginWithBlock(whileAlive(
        this, [this, screen = QPointer<LoginViewController>(login)](bool loggedIn, const std::optional<Error>&) {
            if (screen) {
                screen->hideCheckLoginAnimation();
            }
            if (loggedIn) {
                loginSucceeded();
            }
        }));
}

ui::ViewController* AppDelegate::makeLoginScreen() {
    if (AppSettings::isEmmLogin()) {
        return new EmmLoginViewController();
    }
    return new LoginViewController();
}

bool AppDelegate::rootIsLoginScreen() const {
    ui::ViewController* root = m_window ? m_window->rootViewController() : nullptr;
    if (AppSettings::isEmmLogin()) {
        return qobject_cast<EmmLoginViewController*>(root) != nullptr;
    }
    return qobject_cast<LoginViewController*>(root) != nullptr;
}

void AppDelegate::showLoginScreenIn(ui::Window* window) {
    if (!window) {
        return;
    }
    if (ui::ViewController* root = window->rootViewController(); root && root->presentedViewController()) {
        root->presentedViewController()->dismiss(false);
    }
    window->setRootViewController(makeLoginScreen());
}

void AppDelegate::showLoginScreen() {
    showLoginScreenIn(m_window.get());
}

// ---- The device-management agent ----

void AppDelegate::emmSdkDidBecomeReady() {
    checkAuth();
}

void AppDelegate::emmSdkAuthorizationStateChanged(int state, const QString& message) {
    if (state == device::EmmSdk::kUnauthorized || state == device::EmmSdk::kRetired) {
        showPlainAlert(LanguageSwitcher::fillIn(text("EMM_ERROR_TITLE", "%@ Error"), {device::EmmSdk::productName()}),
                       message, text("Ok", "Ok"));
    }
    LOG_ERROR(QStringLiteral("%1 %2").arg(state).arg(message));
    device::EmmSdk::shared().acknowledge(device::EmmChange::AuthorizationState, device::EmmSdk::kApplied);
    checkAuth();
}

void AppDelegate::emmSdkPasteboardPolicyChanged(int) {
    // The agent enforces its policies itself; the app only confirms it heard.
    device::EmmSdk::shared().acknowledge(device::EmmChange::PasteboardPolicy, device::EmmSdk::kApplied);
}

void AppDelegate::emmSdkOpenInPolicyChanged(int, const QStringList&) {
    device::EmmSdk::shared().acknowledge(device::EmmChange::OpenInPolicy, device::EmmSdk::kApplied);
}

void AppDelegate::emmSdkConfigurationChanged(const QVariantMap& configuration) {
    LOG_INFO(QStringLiteral("NewConfig: %1").arg(QStringList(configuration.keys()).join(QStringLiteral(", "))));
    device::EmmSdk::shared().acknowledge(device::EmmChange::Configuration, device::EmmSdk::kApplied);
}

void AppDelegate::checkAuth() {
    auto& sdk = device::EmmSdk::shared();
    if (!sdk.isReady() || !m_window) {
        return;
    }
    const int state = sdk.authorizationState();
    if (state == device::EmmSdk::kAuthorized) {
        LOG_INFO(QStringLiteral("Auth State: Authorized"));
        LOG_INFO(QStringLiteral("Config: %1").arg(QStringList(sdk.configuration().keys()).join(QStringLiteral(", "))));
        // Already logged in: the tab bar stays.
        if (auto* screen = qobject_cast<EmmLoginViewController*>(m_window->rootViewController())) {
            screen->login();
        }
        return;
    }
    LOG_INFO(state == device::EmmSdk::kRetired        ? QStringLiteral("Auth State: Retired")
             : state == device::EmmSdk::kUnauthorized ? QStringLiteral("Auth State: Unauthorized")
                                                      : QStringLiteral("Auth State: Unknown"));
    m_window->setRootViewController(new EmmLoginViewController());
}

// ---- The tab bar ----

CustomTabBarController* AppDelegate::tabBarController() {
    if (!m_tabBarController) {
        if (!m_items) {
            m_items = new TabBarItems(this);
        }
        CustomTabBarController* controller = CustomTabBarController::makeWithItems(*m_items);
        // Owned here, not by the window: the tab bar survives the logouts that replace the window's root.
        controller->setParent(this);
        m_tabBarController = controller;
        SyncManager::sharedInstance()->setSyncTabBadge(controller);
        BeaconManager::sharedManager().setTabBarController(controller);
    }
    return m_tabBarController;
}

void AppDelegate::didChangeUILanguage() {
    // The items exist from the first tab bar on; a switch before it has nothing to re-title yet.
    if (m_items) {
        m_items->retitleForLanguageSwitch();
    }
    // The UI layer's own words (search fields' "Cancel", the back buttons) follow too.
    InterfaceTranslator::languageChanged();
}

// ---- After a login ----

void AppDelegate::loginSucceeded() {
    CustomTabBarController* tabBar = tabBarController();
    if (m_window->rootViewController() != tabBar) {
        m_window->setRootViewController(tabBar);
    }
    checkVersion();
    checkMaintenance();

    // The reminders about this user's unopened links were kept in the store; the notification centre starts empty
    // and holds nobody else's.
    LinkBasketManager::sharedInstance().rearmReminders();
    // A logout earlier in this run stopped the watching of places; this user's watching starts again.
    if (!BeaconManager::sharedManager().isMonitoring()) {
        BeaconManager::sharedManager().resumeMonitoringLocation();
    }
    // The requests below are independent of each other; each failure is logged and ends only its own branch.
    InterfaceManager& server = InterfaceManager::sharedInstance();
    server.getBeaconListWithCompletionBlock([] { BeaconManager::sharedManager().addAllAvailableBeaconRegions(); },
                                            logFailure);
    server.getCustomerListWithCompletionBlock(
        [] {
            LOG_INFO(QStringLiteral("Customer import completed"));
            // Groups name customers, so they wait for the customer list.
            InterfaceManager::sharedInstance().getCustomerGroupListWithCompletionBlock(
                [] {
                    LOG_INFO(QStringLiteral("Group import completed"));
                    BeaconManager::sharedManager().startLocatingCustomers();
                },
                logFailure);
        },
        logFailure);
    server.getQRCodeListWithCompletionBlock([] { LOG_INFO(QStringLiteral("QR Code import completed")); }, logFailure);
    ReportManager::instance().updateProducts();
    ReportManager::instance().updateRepresentations();
    // Sent at once, also without a push token: the push registration may have failed, and a token that never comes
    // must not hold back the device's registration. A token arriving later in the session is sent once more.
    const std::optional<QString> pushToken = AccountManager::pushToken();
    m_clientConfigurationLacksPushToken = !pushToken || pushToken->isEmpty();
    server.postInitConfigWithCompletionBlock({}, logFailure);
    SyncManager::sharedInstance()->startAutoSync();
    // Told once the locale is settled: the country chooser, presented over the window, would hide an alert shown
    // before it.
    _showLocaleView(whileAlive(this, [this] {
        tellWhenThePasswordIsNotKept();
        trackingStep();
    }));
}

void AppDelegate::removeLoadView() {
    if (m_loadView) {
        delete m_loadView.data();
    }
}

void AppDelegate::_showLocaleView(std::function<void()> completion) {
    removeLoadView();
    m_loadView = LoadView::coverWhole(m_window.get(), clock());
    LocaleManager::getLocaleWithCompletionBlock(
        whileAlive(this,
                   [this, completion] {
                       removeLoadView();
                       if (store::records::count<Locale>() == 0) {
                           // A user without any territory cannot use the app in any language.
                           showPlainAlert(text("LOCALE_NONE_TITLE", "Locale"),
                                          text("LOCALE_NONE_TEXT",
                                               "No territories have been assigned to the current user. To use the "
                                               "app, the user needs at least one territory."),
                                          text("Ok", "Ok"));
                           returnToLoginScreen();
                           return;
                       }
                       Locale* current = LocaleManager::getCurrentLocale();
                       if (current && !SettingsManager::sharedInstance().boolSettingInGroup(
                                          settingkeys::kLocaleGroup, settingkeys::kAlwaysAskForLocale)) {
                           // Applied again: the UI language follows it and every screen hears the switch.
                           LocaleManager::setCurrentLocale(current);
                           FavoriteFolderSyncHelper::syncFavoritesWithCompletionBlock({}, {});
                           if (completion) {
                               completion();
                           }
                           return;
                       }
                       presentLocaleChooser([completion] {
                           if (completion) {
                               completion();
                           }
                           FavoriteFolderSyncHelper::syncFavoritesWithCompletionBlock({}, {});
                       });
                   }),
        whileAlive(this, [this, completion](const Error& error) {
            // The user logged out while the list was on its way: there is nobody left to choose a country for, and
            // nothing to offer offline.
            if (InterfaceManager::isLoggedOutError(error)) {
                removeLoadView();
                return;
            }
            logFailure(error);
            InterfaceManager::sharedInstance().showOfflineModeAlertWithCompletionBlock(
                whileAlive(this, [this, completion](bool declined) {
                    if (!declined) {
                        _showLocaleView(completion);
                    }
                }));
            removeLoadView();
        }));
}

void AppDelegate::presentLocaleChooser(std::function<void()> completion) {
    // One chooser at a time: whoever asks while it is up waits for the same choice.
    if (m_localeChooser && !m_localeChooser->isDismissing()) {
        m_localeChooser->addCompletion(std::move(completion));
        return;
    }
    auto* chooser = new LocaleViewController(std::move(completion));
    chooser->setModalTransitionStyle(ui::TransitionStyle::CrossDissolve);
    chooser->setReturnToLogin(whileAlive(this, [this] { returnToLoginScreen(); }));
    m_localeChooser = chooser;
    tabBarController()->present(chooser, ui::PresentationStyle::FullScreen, true);
}

void AppDelegate::returnToLoginScreen() {
    LoginManager::logout();
    showLoginScreen();
}

void AppDelegate::trackingStep() {
    const auto trackLogin = [] {
        TrackEvent::eventWithType(TrackEvent::kLogin, QStringLiteral("login"), std::nullopt, QStringLiteral("Tolmar"))
            .track();
    };
    TrackingOptInHelper::showOptInPromptOnViewController(
        tabBarController(),
        [trackLogin] {
            if (TrackingManager::hasFirebaseConfig()) {
                TrackingManager::setupFirebaseTracking();
                trackLogin();
                return;
            }
            // The trackers of this configuration replace those of an earlier login in this process.
            InterfaceManager::sharedInstance().getTrackingSettingsWithCompletionBlock(
                trackLogin, [](const Error& error) {
                    LOG_ERROR(QStringLiteral("Could not configure tracking. Disable"));
                    LOG_ERROR(QStringLiteral("Error[%1]: %2").arg(QString::number(error.code), error.description));
                });
        },
        {});
}

// ---- Server checks ----

void AppDelegate::presentInfoAlert(const QString& title, const QString& message) {
    auto alert = ui::AlertController::create(title, message);
    alert->addButton(text("OK", "Ok"));
    alert->show();
}

void AppDelegate::tellWhenThePasswordIsNotKept() {
    // Logins without a password of the user's own (the shared user, the deployment's skip-login user) lose nothing
    // the user would have to type again.
    if (m_toldPasswordNotKept || !KeychainBridge::keepsCredentialsInMemoryOnly() ||
        !AppSettings::perUserRightsApply() || AppSettings::autoLoginWithSkipLoginUser()) {
        return;
    }
    m_toldPasswordNotKept = true;
    presentInfoAlert(text("KEYCHAIN_MISSING_TITLE", "Password not remembered"),
                     text("KEYCHAIN_MISSING_TEXT",
                          "This desktop has no keyring (Secret Service) that could keep your password. You stay logged "
                          "in until you close the app, and you will have to log in again the next time."));
}

void AppDelegate::checkVersion() {
    if (InterfaceManager::isInOfflineMode()) {
        return;
    }
    InterfaceManager::sharedInstance().checkMinAppVersionForCms([](bool updateRequired, const QString& minimumVersion) {
        if (!updateRequired) {
            return;
        }
        presentInfoAlert(
            text("VERSION_CHECK_TITLE", "Update app"),
            LanguageSwitcher::fillIn(text("VERSION_CHECK_TEXT",
                                          "Minimun allowed app version for the server is: %@ \n\n Your current "
                                          "version is: %@"),
                                     {minimumVersion, QCoreApplication::applicationVersion()}));
    });
}

void AppDelegate::checkMaintenance() {
    if (InterfaceManager::isInOfflineMode()) {
        return;
    }
    InterfaceManager::sharedInstance().checkMaintenance([](bool inMaintenance) {
        if (!inMaintenance) {
            return;
        }
        presentInfoAlert(text("MAINTENANCE_TITLE", "Server maintenance"),
                         text("MAINTENANCE_TEXT",
                              "Server is down for maintenance. \n\n Only offline documents are available at this "
                              "time."));
    });
}
