#include "app/backend/JsonReply.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "app/foundation/tracking/TrackingManager.h"
#include "app/foundation/tracking/TrackingOptInHelper.h"
#include "emulator/server/ContentModel.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "platform/net/HttpTypes.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include "fuzz/EmulatorSeeds.h"
#include "fuzz/FuzzTarget.h"
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

using nlohmann::json;

void fail(const QString& what) {
    std::fprintf(stderr, "tracking_config: %s\n", qPrintable(what));
    std::abort();
}

// A deployment whose content server is on loopback over http, so that loopback tracking addresses are taken too, and
// the user's answer "No": trackers are made from the input, but nothing is ever sent anywhere.
void setUpWorld() {
    static QTemporaryDir folder;
    if (!folder.isValid()) {
        fail(QStringLiteral("no temporary folder"));
    }
    core::UserDefaults::setStandardPath(folder.filePath(QStringLiteral("defaults.plist")));
    const QString deployment = folder.filePath(QStringLiteral("AppSettings.plist"));
    if (!propertylist::writeFile(deployment,
                                 QVariantMap{{QStringLiteral("CMSURL"), QStringLiteral("http://127.0.0.1:9")},
                                             {QStringLiteral("LoginMode"), QStringLiteral("personal")}})) {
        fail(QStringLiteral("cannot write the deployment"));
    }
    AppSettings::setDeploymentPath(deployment);
    TrackingOptInHelper::setTrackingAccepted(false);
}

}  // namespace

// The server's answer to the tracking-settings request as the app takes it: the JSON reply reader, the check that
// "config" is an object, and the configuration reader that makes the trackers from it; then an event is reported
// through whatever trackers it made.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (setUpWorld(), true);
    Q_UNUSED(ready);
    net::Result result;
    result.response.status = 200;
    result.response.body = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    result.response.emptyBody = result.response.body.isEmpty();
    json answer;
    if (parseJsonReply(result, &answer)) {
        return 0;
    }
    if (answer.is_object() && answer.contains("config") && answer["config"].is_object()) {
        TrackingManager::setupTrackingWithConfigDict(answer["config"]);
        TrackEvent::eventWithType(TrackEvent::kLogin, QStringLiteral("login"), std::nullopt, QStringLiteral("Tolmar"))
            .track();
    }
    // The reader takes any value; the app hands it objects only.
    TrackingManager::setupTrackingWithConfigDict(answer);
    TrackingManager::reset();
    // The trackers' HTTP clients go on the GUI thread's next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

// The emulator's answer for content it generates, and small hand-made variants of its shape.
std::vector<QByteArray> fuzz::seeds() {
    const fuzz::EmulatorSeeds emulated("tracking_config", 4, 1, 32);
    const json& content = emulated.content();
    std::vector<QByteArray> seeds{emulated.get("/api2/tracking/config?token=" + emulated.token())};
    seeds.push_back(QByteArray::fromStdString(content["tracking"].dump()));
    seeds.push_back(QByteArrayLiteral(R"({"config":{"countly":{"apiKey":"k","url":"https://a.example.org/base"}}})"));
    seeds.push_back(QByteArrayLiteral(R"({"config":{"google":{"apiKey":"G-1","url":"http://localhost:9"}}})"));
    seeds.push_back(QByteArrayLiteral(R"({"config":{"countly":{"url":"http://[::1]:9"},"google":[]}})"));
    seeds.push_back(QByteArrayLiteral(R"({"config":{}})"));
    seeds.push_back(QByteArrayLiteral(R"({"config":[]})"));
    return seeds;
}
