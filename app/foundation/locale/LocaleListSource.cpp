#include "app/foundation/locale/LocaleListSource.h"

#include "app/foundation/services/ServiceSlot.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"

namespace {

class LocaleListSourceStandIn final : public LocaleListSource {
public:
    void getAllLocales(std::function<void()> completion, std::function<void(const Error&)> failure) override {
        Q_UNUSED(completion);
        const Error error(QStringLiteral("QV"), kNotAvailable,
                          QStringLiteral("The locale list is not available: no server client is set up"));
        LOG_WARN(error.logText());
        if (failure) {
            // Posting to the main queue keeps the promise that the callback runs only after
            // getAllLocales has returned; completion never runs here.
            dispatch::mainQueue().async([failure = std::move(failure), error] { failure(error); });
        }
    }
};

ServiceSlot<LocaleListSource>& localeListSlot() {
    static ServiceSlot<LocaleListSource> instance(std::make_shared<LocaleListSourceStandIn>());
    return instance;
}

}  // namespace

std::shared_ptr<LocaleListSource> LocaleListSource::shared() {
    return localeListSlot().get();
}

void LocaleListSource::setShared(std::shared_ptr<LocaleListSource> source) {
    localeListSlot().set(std::move(source));
}
