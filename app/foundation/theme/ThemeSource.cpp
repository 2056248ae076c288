/*
 * Holds the process-wide ThemeSource in a ServiceSlot that starts out holding ThemeSourceStandIn,
 * which answers every theme or logo request by logging a kNotAvailable error and passing it to the
 * failure block. setShared swaps in the wired client.
 */
#include "app/foundation/theme/ThemeSource.h"

#include "app/foundation/services/ServiceSlot.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"

namespace {

class ThemeSourceStandIn final : public ThemeSource {
public:
    void getThemeWithCompletionBlock(std::function<void(const nlohmann::json&)> completion,
                                     std::function<void(const Error&)> failure) override {
        Q_UNUSED(completion);
        fail(std::move(failure));
    }

    void getLogoFromPath(const QString& path, std::function<void(const QImage&)> completion,
                         std::function<void(const Error&)> failure) override {
        Q_UNUSED(path);
        Q_UNUSED(completion);
        fail(std::move(failure));
    }

private:
    static void fail(std::function<void(const Error&)> failure) {
        const Error error(QStringLiteral("QV"), kNotAvailable,
                          QStringLiteral("The theme is not available: no server client is set up"));
        LOG_WARN(error.logText());
        if (failure) {
            // Posting to the main queue makes the failure block run later on the main thread,
            // after the request call has returned; with no failure block the error is only logged.
            dispatch::mainQueue().async([failure = std::move(failure), error] { failure(error); });
        }
    }
};

ServiceSlot<ThemeSource>& themeSourceSlot() {
    static ServiceSlot<ThemeSource> instance(std::make_shared<ThemeSourceStandIn>());
    return instance;
}

}  // namespace

std::shared_ptr<ThemeSource> ThemeSource::shared() {
    return themeSourceSlot().get();
}

void ThemeSource::setShared(std::shared_ptr<ThemeSource> source) {
    themeSourceSlot().set(std::move(source));
}
