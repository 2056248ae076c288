// The configuration requests of the REST client (locale list, imprint, push registration, video channel and
// tracking settings) and the place-bound content: beacons, customer sites, customer groups and QR codes, with
// the documents bound to each. Every request goes through the refreshing send; the list answers are imported
// on the main queue, where the answers arrive.
#include "app/backend/DataImporter.h"
#include "app/backend/InterfaceManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/entities/Beacon.h"
#include "app/foundation/entities/CustomerLocation.h"
#include "app/foundation/entities/CustomerLocationGroup.h"
#include "app/foundation/entities/QRCode.h"
#include "app/foundation/locale/ContentScope.h"
#include "app/foundation/locale/LocaleListSource.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/tracking/TrackingManager.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"

namespace {

using nlohmann::json;

class RestLocaleListSource final : public LocaleListSource {
public:
    void getAllLocales(std::function<void()> completion, std::function<void(const Error&)> failure) override {
        InterfaceManager::sharedInstance().getAllLocalesWithCompletionBlock(std::move(completion), std::move(failure));
    }
};

// Offline mode ends a request before it is made. The block still runs later on the main queue, never inside
// the caller's call, as it would after a real answer.
void finishLater(InterfaceManager::VoidBlock completion) {
    if (completion) {
        dispatch::mainQueue().async(std::move(completion));
    }
}

void answerNothingLater(InterfaceManager::JsonBlock completion) {
    if (completion) {
        dispatch::mainQueue().async([completion = std::move(completion)] { completion(json()); });
    }
}

void fail(const Error& error, const InterfaceManager::ErrorBlock& failure) {
    LOG_ERROR(error.logText());
    if (failure) {
        failure(error);
    }
}

// The refreshing send has logged its failure already.
InterfaceManager::ErrorBlock passOn(const InterfaceManager::ErrorBlock& failure) {
    return [failure](const Error& error) {
        if (failure) {
            failure(error);
        }
    };
}

Error locationError(const QString& description) {
    return Error(QStringLiteral("Location"), -1, description);
}

bool hasItems(const json& answer) {
    return answer.is_object() && answer.contains("items") && answer["items"].is_array();
}

// The place lists share one shape: an answer with an "items" array is mirrored into the store by its
// importer; any other answer changes nothing and is reported with the list's own text.
void requestPlaceList(const QString& controller, const QString& method, bool (*importer)(const json&),
                      const QString& missingText, InterfaceManager::VoidBlock completion,
                      InterfaceManager::ErrorBlock failure) {
    if (!InterfaceManager::isReachable()) {
        finishLater(std::move(completion));
        return;
    }
    InterfaceManager::sharedInstance()._sendRequest(
        InterfaceManager::_pathForRestMethod(method, controller),
        [importer, missingText, completion, failure](const json& answer) {
            if (!hasItems(answer)) {
                fail(locationError(missingText), failure);
                return;
            }
            importer(answer);
            if (completion) {
                completion();
            }
        },
        passOn(failure));
}

// The documents of one place. The place's bindings are dropped first and the answer's documents bound
// again by the file import, which reads each document's own list of places: a document the place no longer
// lists leaves it, and stays in the store.
template <typename Place>
void requestPlaceFiles(Place* place, const QString& controller, const QString& missingText,
                       InterfaceManager::VoidBlock completion, InterfaceManager::ErrorBlock failure) {
    if (!InterfaceManager::isReachable()) {
        finishLater(std::move(completion));
        return;
    }
    const std::optional<qint64> id = place ? place->cmsID() : std::nullopt;
    if (!id) {
        // Without a server id there is nothing to ask the server about.
        dispatch::mainQueue().async([missingText, failure] { fail(locationError(missingText), failure); });
        return;
    }
    // The answer comes later; the place is found again then, in the main context that it is imported into.
    const store::ObjectID placeID = place->objectID();
    InterfaceManager::sharedInstance()._sendRequest(
        InterfaceManager::_pathForRestMethod(QStringLiteral("files"), controller, {QString::number(*id)}),
        [placeID, missingText, completion, failure](const json& answer) {
            if (!hasItems(answer)) {
                fail(locationError(missingText), failure);
                return;
            }
            store::Context& context = store::records::defaultContext();
            if (Place* current = context.existing<Place>(placeID)) {
                for (File* file : current->files()) {
                    current->removeFilesObject(file);
                }
                if (const std::optional<Error> error = context.save()) {
                    LOG_ERROR(error->logText());
                }
            }
            DataImporter::importFilesWithJSON(answer);
            if (completion) {
                completion();
            }
        },
        passOn(failure));
}

}  // namespace

std::shared_ptr<LocaleListSource> InterfaceManager::localeListSource() {
    return std::make_shared<RestLocaleListSource>();
}

void InterfaceManager::getAllLocalesWithCompletionBlock(VoidBlock completion, ErrorBlock failure) {
    if (!isReachable()) {
        finishLater(std::move(completion));
        return;
    }
    _sendRequest(
        _pathForRestMethod(QStringLiteral("list"), QStringLiteral("locale")),
        [completion](const json& answer) {
            // The importer logs what it could not take; the caller goes on with the locales the store holds.
            DataImporter::importLocalesWithJSON(answer);
            if (completion) {
                completion();
            }
        },
        passOn(failure));
}

void InterfaceManager::getImprintWithCompletionBlock(VoidBlock completion, ErrorBlock failure) {
    if (!isReachable()) {
        finishLater(std::move(completion));
        return;
    }
    const QString localeID = LocaleManager::getCurrentLocaleID();
    if (localeID.isEmpty()) {
        LOG_ERROR(QStringLiteral("No Locale set"));
        _showLocaleSelectionWithCompletionBlock(std::move(completion), std::move(failure));
        return;
    }
    _sendRequest(
        _pathForRestMethod(QStringLiteral("get"), QStringLiteral("imprint"), {localeID}),
        [completion, failure, scope = ContentScope::generation()](const json& answer) {
            // The imprint of the locale left is not stored as the new one's.
            if (answerOfLocaleLeft(scope)) {
                if (failure) {
                    failure(localeSwitchedError());
                }
                return;
            }
            DataImporter::importImprintWithJSON(answer);
            if (completion) {
                completion();
            }
        },
        passOn(failure));
}

void InterfaceManager::postInitConfigWithCompletionBlock(VoidBlock completion, ErrorBlock failure) {
    if (!isReachable()) {
        finishLater(std::move(completion));
        return;
    }
    // A device whose push registration failed has no push token, but the server still learns its id: the token is
    // left out rather than sent empty or made up, and a token that arrives later is sent in a registration of its own.
    json pushConfig = {{"uid", AccountManager::UID().toStdString()}};
    if (const std::optional<QString> pushToken = AccountManager::pushToken(); pushToken && !pushToken->isEmpty()) {
        pushConfig["push_token"] = pushToken->toStdString();
    }
    // The body names the session the device registers for. A token renewal before the answer puts the new
    // token here too (see _refreshTokenAndPerformPath), so the registration never names an expired session.
    const json body = {{"token", KeychainBridge::token().toStdString()}, {"config_json", {{"push_token", pushConfig}}}};
    _sendRequest(
        _pathForRestMethod(QStringLiteral("init"), QStringLiteral("config")),
        [completion](const json&) {
            if (completion) {
                completion();
            }
        },
        passOn(failure), body);
}

void InterfaceManager::getYouTubeSettingsWithCompletionBlock(JsonBlock completion, ErrorBlock failure) {
    if (!isReachable()) {
        answerNothingLater(std::move(completion));
        return;
    }
    // The video channel reads the answer's keys. Without a current locale the request names none, and the
    // server answers with its "not found" settings.
    const QString localeID = LocaleManager::getCurrentLocaleID();
    _sendRequest(_pathForRestMethod(QStringLiteral("config"), QStringLiteral("youtube"),
                                    localeID.isEmpty() ? QStringList() : QStringList{localeID}),
                 std::move(completion), passOn(failure));
}

void InterfaceManager::getTrackingSettingsWithCompletionBlock(VoidBlock completion, ErrorBlock failure) {
    if (!isReachable()) {
        finishLater(std::move(completion));
        return;
    }
    _sendRequest(
        _pathForRestMethod(QStringLiteral("config"), QStringLiteral("tracking")),
        [completion, failure](const json& answer) {
            const bool hasConfig = answer.is_object() && answer.contains("config") && answer["config"].is_object();
            if (!hasConfig) {
                fail(Error(QStringLiteral("QVTracking"), -1, QStringLiteral("No config dictionary found.")), failure);
                return;
            }
            TrackingManager::setupTrackingWithConfigDict(answer["config"]);
            if (completion) {
                completion();
            }
        },
        passOn(failure));
}

void InterfaceManager::getBeaconListWithCompletionBlock(VoidBlock completion, ErrorBlock failure) {
    requestPlaceList(QStringLiteral("beacon"), QStringLiteral("list"), &DataImporter::importBeaconListWithJSON,
                     QStringLiteral("No beacon list found."), std::move(completion), std::move(failure));
}

void InterfaceManager::getCustomerListWithCompletionBlock(VoidBlock completion, ErrorBlock failure) {
    requestPlaceList(QStringLiteral("customer"), QStringLiteral("listGps"), &DataImporter::importCustomerListWithJSON,
                     QStringLiteral("No customer list found."), std::move(completion), std::move(failure));
}

void InterfaceManager::getCustomerGroupListWithCompletionBlock(VoidBlock completion, ErrorBlock failure) {
    requestPlaceList(QStringLiteral("customergroup"), QStringLiteral("list"),
                     &DataImporter::importCustomerGroupListWithJSON, QStringLiteral("No customer groups list found."),
                     std::move(completion), std::move(failure));
}

void InterfaceManager::getQRCodeListWithCompletionBlock(VoidBlock completion, ErrorBlock failure) {
    requestPlaceList(QStringLiteral("qrcode"), QStringLiteral("list"), &DataImporter::importQRCodesListWithJSON,
                     QStringLiteral("No qr code list found."), std::move(completion), std::move(failure));
}

void InterfaceManager::getFilesForBeacon(Beacon* beacon, VoidBlock completion, ErrorBlock failure) {
    requestPlaceFiles(beacon, QStringLiteral("beacon"), QStringLiteral("No files for beacon found."),
                      std::move(completion), std::move(failure));
}

void InterfaceManager::getFilesForCustomer(CustomerLocation* customer, VoidBlock completion, ErrorBlock failure) {
    requestPlaceFiles(customer, QStringLiteral("customer"), QStringLiteral("No files for customer found."),
                      std::move(completion), std::move(failure));
}

void InterfaceManager::getFilesForCustomerGroup(CustomerLocationGroup* group, VoidBlock completion,
                                                ErrorBlock failure) {
    requestPlaceFiles(group, QStringLiteral("customergroup"), QStringLiteral("No files for customer found."),
                      std::move(completion), std::move(failure));
}

void InterfaceManager::getFilesForQRCode(QRCode* code, VoidBlock completion, ErrorBlock failure) {
    requestPlaceFiles(code, QStringLiteral("qrcode"), QStringLiteral("No files for qr code found."),
                      std::move(completion), std::move(failure));
}
