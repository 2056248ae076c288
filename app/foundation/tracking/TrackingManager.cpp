#include "app/foundation/tracking/TrackingManager.h"

#include "platform/log/Log.h"

#include <QString>
#include <QStringList>

#include <mutex>

namespace {

std::mutex& configMutex() {
    static std::mutex mutex;
    return mutex;
}

nlohmann::json& storedConfig() {
    static nlohmann::json config;
    return config;
}

}  // namespace

void TrackingManager::setupTrackingWithConfigDict(const nlohmann::json& config) {
    // The entries carry the analytics services' keys: the log line names which services are configured only.
    QStringList services;
    if (config.is_object()) {
        for (const auto& [key, value] : config.items()) {
            services.append(QString::fromStdString(key));
        }
    }
    LOG_INFO(QStringLiteral("Tracking config: %1")
                 .arg(services.isEmpty() ? QStringLiteral("(none)") : services.join(QStringLiteral(", "))));
    const std::lock_guard lock(configMutex());
    storedConfig() = config;
}

nlohmann::json TrackingManager::trackingConfig() {
    const std::lock_guard lock(configMutex());
    return storedConfig();
}
