// Start-up, the application's lifecycle and its notifications. The first screen, the device-management callbacks
// and the sequence after a login are in AppDelegateLogin.cpp.
#include "app/shell/start/AppDelegate.h"

#include "QVPDFKit/QVPDFWebsiteViewController.h"
#include "QVRedlining/QVPDFExporter.h"
#include "app/backend/DownloadLimits.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/LoginHandOver.h"
#include "app/backend/LoginManager.h"
#include "app/backend/SyncManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/account/UserSession.h"
#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/files/DocumentConversion.h"
#include "app/foundation/locale/InterfaceTranslator.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleListSource.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/logging/HTTPTrafficLogger.h"
#include "app/foundation/logging/QVLogFormatter.h"
#include "app/foundation/migrations/CustomMigrations.h"
#include "app/foundation/services/FavoriteRelationRemote.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/foundation/theme/Theme.h"
#include "app/foundation/theme/ThemeImageBuilder.h"
#include "app/foundation/theme/ThemeSource.h"
#include "app/foundation/theme/ThemedImageCache.h"
#include "app/sharing/DocumentHandOver.h"
#include "app/sharing/LinkBasketManager.h"
#include "app/sharing/LogExporter.h"
#include "app/shell/locations/BeaconManager.h"
#include "app/shell/start/CustWindow.h"
#include "app/shell/start/CustomTabBarController.h"
#include "platform/core/Clock.h"
#include "platform/core/Container.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/device/ApplicationLifecycle.h"
#include "platform/device/MailComposeController.h"
#include "platform/log/Log.h"
#include "platform/log/RollingFileSink.h"
#include "platform/log/SystemLogSink.h"
#include "platform/store/Store.h"
#include "platform/ui/Device.h"

#include <QCoreApplication>
#include <QDir>

#include <utility>

namespace {

QPointer<AppDelegate> gSharedDelegate;

constexpr int kAllNotificationOptions = device::PresentBadge | device::PresentSound | device::PresentAlert;

}  // namespace

AppDelegate::AppDelegate(LaunchOptions options, QObject* parent) : QObject(parent), m_options(std::move(options)) {
    gSharedDelegate = this;
}

AppDelegate::~AppDelegate() {
    // The agent, the notification centres and the services below outlive the delegate; none of them may call it
    // afterwards.
    device::EmmSdk::shared()._reset();
    LoginHandOver::setHandler({});
    InterfaceManager::sharedInstance().setLoginScreenPresenter(nullptr);
    InterfaceManager::sharedInstance().setLocaleChooserPresenter(nullptr);
    SyncManager::sharedInstance()->setLoginScreenPresenter({});
    SyncManager::sharedInstance()->setSyncTabBadge(nullptr);
    // A clock handed in goes with its owner: nothing may stay scheduled on it.
    if (m_options.clock) {
        SyncManager::sharedInstance()->setClock(nullptr);
        LoginManager::setClock(nullptr);
    }
    DownloadLimits::setIdleLimit(std::chrono::milliseconds(0));
    device::UserNotificationCenter::shared().setDelegate(nullptr);
    device::RemoteNotifications::setDelegate(nullptr);
    core::NotificationCenter::defaultCenter().removeObservers(this);
    // The tab bar and the screens go before the window that shows them.
    delete m_tabBarController.data();
    m_window.reset();
    logging::flush();
}

AppDelegate* AppDelegate::sharedDelegate() {
    return gSharedDelegate.data();
}

dispatch::Clock& AppDelegate::clock() const {
    return m_options.clock ? *m_options.clock : dispatch::Clock::system();
}

std::optional<Error> AppDelegate::applicationDidFinishLaunching() {
    // The container comes first: the log files and the agent's answers live inside it.
    if (auto error = core::Container::setUp(m_options.dataDir)) {
        return error;
    }
    AppSettings::setDeploymentPath(m_options.deploymentPath);

    // The device-management agent starts before anything else, so that its answer is there when the first
    // screen asks for it.
    device::EmmSdk::shared().initialise(this);
    device::EmmSdk::shared().start(AppSettings::emmStateFile());

    setUpLogging();
    LOG_INFO(
        QStringLiteral("Starting %1 %2 in %3")
            .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion(), core::Container::root()));

    // Share copies handed out by the last run are of no use to anyone now.
    DocumentHandOver::removeShareCopies();
    // So are the copy of a document and its PDF that a conversion killed with the last run left behind, the working
    // folder of a log export it did not finish and the attachments it wrote for the mail program.
    DocumentConversion::removeLeftovers();
    LogExporter::removeLeftovers();
    device::MailComposeController::removeLeftovers();
    // The background conversions that the last run queued and did not finish are done now.
    DocumentConversion::sharedInstance().resumeCutConversions();

    registerForRemoteNotification();
    registerForLocalNotifcations();

    const QString preferences = QDir(core::Container::libraryPath()).filePath(QStringLiteral("Preferences"));
    if (auto error = core::Container::makePrivateDirectory(preferences)) {
        return error;
    }
    core::UserDefaults::setStandardPath(QDir(preferences).filePath(QStringLiteral("folioro.plist")));
    if (m_options.keychain) {
        KeychainBridge::setBackend(m_options.keychain);
    } else {
        // Without a Secret Service the login is kept in memory for this run; the log says why, and the user hears
        // it once after logging in.
        KeychainBridge::useSystemKeychain();
    }
    if (m_options.clock) {
        LoginManager::setClock(m_options.clock);
        SyncManager::sharedInstance()->setClock(m_options.clock);
    }
    DownloadLimits::setIdleLimit(m_options.downloadIdleLimit);
    if (auto error = openStore()) {
        return error;
    }
    SettingsManager::sharedInstance();
    // The traffic log follows every HTTP client; the "LOG"/"LOG_HTTP_TRAFFIC" switch sets how much it writes.
    HTTPTrafficLogger::sharedLogger().startLogging();
    HTTPTrafficLogger::sharedLogger().applySetting(SettingsManager::sharedInstance());
    wireServices();
    // Stores and drawing files of older versions are brought into shape before any screen or sync reads them,
    // with the REST client's timestamps (its manager is also the one that category deletions clean up).
    CustomMigrations::performMigrations(InterfaceManager::sharedInstance().timestampManager());

    ui::Device::set(m_options.idiom == Idiom::Phone ? ui::Idiom::Phone : ui::Idiom::Tablet, m_options.screenSize());
    // A phone has no link basket: what earlier versions let a phone put into it is of no use and goes.
    LinkBasketManager::sharedInstance().removeItemsWithoutBasket();
    m_window = std::make_unique<CustWindow>(m_options.screenSize());
    followLifecycle();
    // The saved look at once, the server's when its answer arrives.
    Theme::activeTheme().fetchTheme();
    Theme::activeTheme().setupAppearance();
    // The first screen (the login screen too) speaks the stored country's language, and so do the UI layer's own
    // words.
    InterfaceTranslator::install();
    LocaleManager::applyStoredLanguage();
    showInitialViewController();
    m_window->makeKey();
    m_window->show();

    core::NotificationCenter::defaultCenter().addObserver(
        this, LocaleManager::languageSwitchNotification(), [this](const core::Notification&) {
            QMetaObject::invokeMethod(
                this, [this] { didChangeUILanguage(); }, Qt::AutoConnection);
        });
    // The client configuration that went out without a push token belonged to the session that ended: a token
    // arriving now is sent with the next login's configuration, not in a registration for nobody.
    core::NotificationCenter::defaultCenter().addObserver(
        this, UserSession::endNotification(),
        [this](const core::Notification&) { m_clientConfigurationLacksPushToken = false; });
    return std::nullopt;
}

void AppDelegate::setUpLogging() {
    const QVLogFormatter formatter;
    // At most 7 files of up to 1 MiB, a new one every day.
    m_fileLogger = std::make_shared<logging::RollingFileSink>(
        QDir(core::Container::libraryPath()).filePath(QStringLiteral("Logs")));
    logging::setLineFormatter(*m_fileLogger, formatter);
    auto systemLog = std::make_shared<logging::SystemLogSink>();
    logging::setLineFormatter(*systemLog, formatter);
    logging::setLevel(logging::Level::Info);
    logging::setSinks({systemLog, m_fileLogger});
}

std::optional<Error> AppDelegate::openStore() {
    // A start in a process that ran the app before (a relaunch) lets the last store finish the imports its workers
    // still run before the file is opened again: a second store over the file would hand out the record keys the
    // first one is still saving with.
    store::Store::cleanUp();
    Error error;
    auto opened = store::Store::open(QDir(core::Container::libraryPath()).filePath(QStringLiteral("Database.sqlite")),
                                     appModel(), &error);
    if (!opened) {
        return error;
    }
    store::Store::setDefaultStore(std::move(opened));
    return std::nullopt;
}

void AppDelegate::wireServices() {
    // A locale switch empties the themed badge images, whose texts follow the language.
    ThemedImageCache::setShared(ThemeImageBuilder::activeImageBuilderAsCache());
    // The theme sits below the REST client and asks for its answer and logos through this interface.
    ThemeSource::setShared(InterfaceManager::themeSource());
    // Retiring a favourite without folder tells the server at once, and pending read confirmations go out when
    // the server is back: both through the REST client, which sits above the foundation.
    FavoriteRelationRemote::setShared(InterfaceManager::favoriteRelationRemote());
    SyncControl::setShared(SyncManager::sharedInstance());
    // The locale manager sits below the REST client too and refreshes the locale list through this one.
    LocaleListSource::setShared(InterfaceManager::localeListSource());
    // The desktop has no app store of its own; the deployment names those its users install from, and the in-app
    // browser hands links to them to the desktop's handler instead of showing the store's web page.
    QVPDFWebsiteViewController::setAppStoreHosts(AppSettings::appStoreHosts());

    // The screens live above the REST client and the sync manager; these hooks reach them.
    LoginHandOver::setHandler([this] { loginSucceeded(); });
    InterfaceManager::sharedInstance().setLoginScreenPresenter([this](bool) { showLoginScreen(); });
    InterfaceManager::sharedInstance().setLocaleChooserPresenter([this] { presentLocaleChooser({}); });
    SyncManager::sharedInstance()->setLoginScreenPresenter([this] {
        showLoginScreen();
        // The tab bar outlives the login; after a reset the next login starts on its first tab, not on the
        // screen the last session left open.
        if (m_tabBarController) {
            m_tabBarController->setSelectedIndex(0);
        }
    });
}

void AppDelegate::followLifecycle() {
    auto& lifecycle = device::ApplicationLifecycle::shared();
    lifecycle.attach(m_window.get());
    connect(&lifecycle, &device::ApplicationLifecycle::willResignActive, this,
            &AppDelegate::applicationWillResignActive);
    connect(&lifecycle, &device::ApplicationLifecycle::didEnterBackground, this,
            &AppDelegate::applicationDidEnterBackground);
    connect(&lifecycle, &device::ApplicationLifecycle::willEnterForeground, this,
            &AppDelegate::applicationWillEnterForeground);
    connect(&lifecycle, &device::ApplicationLifecycle::didBecomeActive, this, &AppDelegate::applicationDidBecomeActive);
    connect(&lifecycle, &device::ApplicationLifecycle::willTerminate, this, &AppDelegate::applicationWillTerminate);
}

void AppDelegate::registerForRemoteNotification() {
    auto& center = device::UserNotificationCenter::shared();
    center.setDelegate(this);
    device::RemoteNotifications::setDelegate(this);
    center.requestAuthorization(
        kAllNotificationOptions, [self = QPointer<AppDelegate>(this)](bool, const std::optional<Error>& error) {
            if (error) {
                LOG_ERROR(QStringLiteral("Push registration FAILED"));
                LOG_ERROR(error->logText());
                LOG_ERROR(QStringLiteral("SUGGESTIONS: %1 - %2").arg(QString(), QString()));
                return;
            }
            // The answer may come after the delegate went (a test's short run).
            if (!self) {
                return;
            }
            QMetaObject::invokeMethod(
                self, [] { device::RemoteNotifications::registerForRemoteNotifications(); }, Qt::QueuedConnection);
            LOG_INFO(QStringLiteral("Push registration success."));
        });
}

void AppDelegate::registerForLocalNotifcations() {
    auto& center = device::UserNotificationCenter::shared();
    center.setDelegate(this);
    center.requestAuthorization(kAllNotificationOptions, [](bool granted, const std::optional<Error>& error) {
        if (error) {
            LOG_ERROR(error->logText());
        } else if (granted) {
            LOG_INFO(QStringLiteral("Registered for local notifications"));
        } else {
            LOG_INFO(QStringLiteral("Local push not allowed"));
        }
    });
    center.removeAllDeliveredNotifications();
    center.setApplicationIconBadgeNumber(0);
}

// ---- Lifecycle ----

void AppDelegate::applicationWillResignActive() {
    BeaconManager::sharedManager().stopMonitoringLocation();
}

void AppDelegate::applicationDidEnterBackground() {}

void AppDelegate::applicationWillEnterForeground() {
    if (AppSettings::perUserRightsApply()) {
        checkLastLogin();
    }
}

void AppDelegate::applicationDidBecomeActive() {
    device::UserNotificationCenter::shared().setApplicationIconBadgeNumber(0);
    // A user who did not keep the password loses the stored credentials once the login has expired.
    if (AppSettings::perUserRightsApply() &&
        !SettingsManager::sharedInstance().boolSettingInGroup(settingkeys::kLoginGroup,
                                                              settingkeys::kLoginSavePassword) &&
        !LoginManager::isLoggedIn()) {
        KeychainBridge::deleteCredentials();
    }
    Theme::activeTheme().fetchTheme();
    Theme::activeTheme().setupAppearance();
    BeaconManager::sharedManager().resumeMonitoringLocation();
}

void AppDelegate::applicationWillTerminate() {
    // An export still running would wait for a main thread that no longer answers, and the process's end would
    // wait for the export: it is cancelled while the application still exists.
    QVPDFExporter::cancelAllExports();
    // The same holds for a reset of the data: it ends after its current batch, which leaves every record whole or
    // gone, and the next sync fetches the rest again.
    SyncManager::sharedInstance()->cancelResetAndWait();
    // Pending main-context changes reach the file before the store closes with the process.
    if (store::Store::defaultStore()) {
        store::Store::defaultStore()->synchronize();
    }
    logging::flush();
}

void AppDelegate::checkLastLogin() {
    LoginManager::checkLoginWithBlock([self = QPointer<AppDelegate>(this)](bool loggedIn, const std::optional<Error>&) {
        if (!self) {
            return;
        }
        self->endLoginUnless(loggedIn);
    });
}

void AppDelegate::endLoginUnless(bool loggedIn) {
    if (loggedIn || !m_window) {
        return;
    }
    if (ui::ViewController* root = m_window->rootViewController(); root && root->presentedViewController()) {
        root->presentedViewController()->dismiss(true);
    }
    LoginManager::logout();
    if (!rootIsLoginScreen()) {
        m_window->setRootViewController(makeLoginScreen());
    }
}

// ---- Notifications ----

QString AppDelegate::pushTokenText(const QByteArray& token) {
    return QString::fromLatin1(token.toHex().toUpper());
}

int AppDelegate::willPresentNotification(const device::LocalNotification&) {
    LOG_INFO(QStringLiteral("did receive notification"));
    return kAllNotificationOptions;
}

void AppDelegate::didReceiveNotificationResponse(const device::LocalNotification&, std::function<void()> completion) {
    LOG_INFO(QStringLiteral("did receive notification"));
    if (completion) {
        completion();
    }
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const QByteArray& token) {
    AccountManager::setPushToken(pushTokenText(token));
    if (std::exchange(m_clientConfigurationLacksPushToken, false)) {
        InterfaceManager::sharedInstance().postInitConfigWithCompletionBlock(
            {}, [](const Error& error) { LOG_ERROR(error.logText()); });
    }
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(const Error& error) {
    LOG_ERROR(error.logText());
}

void AppDelegate::didReceiveRemoteNotification(const QVariantMap& payload) {
    // The payload comes from outside: only its alert text is shown, and alerts show their texts as plain text.
    const QString text = device::RemoteNotifications::alertText(payload);
    if (text.isNull()) {
        LOG_ERROR(QStringLiteral("Notification is corrupted"));
        return;
    }
    AlertManager::sharedInstance().forceShowAlertWithTitle(
        LanguageSwitcher::get(QStringLiteral("PUSH_NOTIFICATION"), QStringLiteral("Push Notification")), text, nullptr,
        LanguageSwitcher::get(QStringLiteral("OK"), QStringLiteral("Ok")));
}
