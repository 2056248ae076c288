#include "app/shell/AppDelegate.h"

#include "app/backend/InterfaceManager.h"
#include "app/backend/SyncManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/locale/LocaleListSource.h"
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
#include "app/shell/CustWindow.h"
#include "platform/core/Container.h"
#include "platform/core/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/log/RollingFileSink.h"
#include "platform/log/SystemLogSink.h"
#include "platform/store/Store.h"
#include "platform/ui/Device.h"

#include <QCoreApplication>
#include <QDir>

AppDelegate::AppDelegate(LaunchOptions options, QObject* parent) : QObject(parent), m_options(std::move(options)) {}

AppDelegate::~AppDelegate() {
    logging::flush();
}

std::optional<Error> AppDelegate::applicationDidFinishLaunching() {
    // The container comes first: the log files live inside it.
    if (auto error = core::Container::setUp(m_options.dataDir)) {
        return error;
    }
    setUpLogging();
    LOG_INFO(
        QStringLiteral("Starting %1 %2 in %3")
            .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion(), core::Container::root()));

    const QString preferences = QDir(core::Container::libraryPath()).filePath(QStringLiteral("Preferences"));
    if (auto error = core::Container::makePrivateDirectory(preferences)) {
        return error;
    }
    core::UserDefaults::setStandardPath(QDir(preferences).filePath(QStringLiteral("folioro.plist")));
    AppSettings::setDeploymentPath(m_options.deploymentPath);
    // Without a system keychain nobody can log in, but the app still starts and says why in its log.
    if (auto error = KeychainBridge::useSystemKeychain()) {
        LOG_ERROR(error->logText());
    }
    if (auto error = openStore()) {
        return error;
    }

    // A locale switch empties the themed badge images, whose texts follow the language.
    ThemedImageCache::setShared(ThemeImageBuilder::activeImageBuilderAsCache());
    // The traffic log follows every HTTP client; the "LOG"/"LOG_HTTP_TRAFFIC" switch sets how much it writes.
    HTTPTrafficLogger::sharedLogger().applySetting(SettingsManager::sharedInstance());
    HTTPTrafficLogger::sharedLogger().startLogging();
    // The theme sits below the REST client and asks for its answer and logos through this interface.
    ThemeSource::setShared(InterfaceManager::themeSource());
    // Retiring a favourite without folder tells the server at once, and pending read confirmations go out when
    // the server is back: both through the REST client, which sits above the foundation.
    FavoriteRelationRemote::setShared(InterfaceManager::favoriteRelationRemote());
    SyncControl::setShared(SyncManager::sharedInstance());
    // The locale manager sits below the REST client too and refreshes the locale list through this one.
    LocaleListSource::setShared(InterfaceManager::localeListSource());
    // Stores and drawing files of older versions are brought into shape before any screen or sync reads them,
    // with the REST client's timestamps (its manager is also the one that category deletions clean up).
    CustomMigrations::performMigrations(InterfaceManager::sharedInstance().timestampManager());
    ui::Device::set(m_options.idiom == Idiom::Phone ? ui::Idiom::Phone : ui::Idiom::Tablet, m_options.screenSize());
    m_window = std::make_unique<CustWindow>(m_options.screenSize());
    m_window->show();
    // The saved look at once, the server's when its answer arrives.
    Theme::activeTheme().fetchTheme();
    Theme::activeTheme().setupAppearance();
    return std::nullopt;
}

void AppDelegate::setUpLogging() {
    const QVLogFormatter formatter;
    m_fileLogger = std::make_shared<logging::RollingFileSink>(
        QDir(core::Container::libraryPath()).filePath(QStringLiteral("Logs")));
    logging::setLineFormatter(*m_fileLogger, formatter);
    auto systemLog = std::make_shared<logging::SystemLogSink>();
    logging::setLineFormatter(*systemLog, formatter);
    logging::setLevel(logging::Level::Info);
    logging::setSinks({systemLog, m_fileLogger});
}

std::optional<Error> AppDelegate::openStore() {
    Error error;
    auto opened = store::Store::open(QDir(core::Container::libraryPath()).filePath(QStringLiteral("Database.sqlite")),
                                     appModel(), &error);
    if (!opened) {
        return error;
    }
    store::Store::setDefaultStore(std::move(opened));
    return std::nullopt;
}
