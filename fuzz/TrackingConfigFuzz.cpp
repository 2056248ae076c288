#include "app/backend/JsonReply.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "app/foundation/tracking/TrackingManager.h"
#include "app/foundation/tracking/TrackingOptInHelper.h"
#include "emulator/generate/ContentGenerator.h"
#include "emulator/server/ContentModel.h"
#include "emulator/server/EmulatorServer.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "platform/net/HttpTypes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fuzz/FuzzTarget.h"
#include <httplib.h>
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
    QTemporaryDir folder;
    emulator::GenerateOptions options;
    options.documents = 4;
    options.locales = 1;
    options.seed = 32;
    QString problem;
    if (!folder.isValid() || !emulator::generateContent(folder.path(), options, &problem)) {
        fail(QStringLiteral("cannot generate content: ") + problem);
    }
    QFile contentFile(QDir(folder.path()).filePath(QStringLiteral("content.json")));
    if (!contentFile.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("no content.json"));
    }
    const json content = json::parse(contentFile.readAll().toStdString());
    emulator::EmulatorServer server(folder.path().toStdString());
    std::string error;
    if (!server.load(&error)) {
        fail(QString::fromStdString(error));
    }
    const int port = server.start();
    if (port <= 0) {
        fail(QStringLiteral("the emulator does not listen"));
    }
    const std::string token = server.context().tokens.issue(emulator::content::idText(content["users"][0]["id"]));
    httplib::Client client("127.0.0.1", port);
    const httplib::Result answer = client.Get("/api2/tracking/config?token=" + token);
    if (!answer || answer->status != 200) {
        fail(QStringLiteral("no answer to the tracking configuration"));
    }
    server.stop();

    std::vector<QByteArray> seeds{QByteArray::fromStdString(answer->body)};
    seeds.push_back(QByteArray::fromStdString(content["tracking"].dump()));
    seeds.push_back(QByteArrayLiteral(R"({"config":{"countly":{"apiKey":"k","url":"https://a.example.org/base"}}})"));
    seeds.push_back(QByteArrayLiteral(R"({"config":{"google":{"apiKey":"G-1","url":"http://localhost:9"}}})"));
    seeds.push_back(QByteArrayLiteral(R"({"config":{"countly":{"url":"http://[::1]:9"},"google":[]}})"));
    seeds.push_back(QByteArrayLiteral(R"({"config":{}})"));
    seeds.push_back(QByteArrayLiteral(R"({"config":[]})"));
    return seeds;
}
