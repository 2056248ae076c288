// The theme requests of the REST client: the theme answer and the logos. Both are asked for before anyone has
// logged in, so neither carries the token.
#include "app/backend/HTTPSessionFactory.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/JsonReply.h"
#include "app/foundation/theme/ThemeSource.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"
#include "platform/net/HttpClient.h"

namespace {

// Forwards each theme call to the shared InterfaceManager, so a ThemeSource user never touches the
// REST client; the adapter keeps no state of its own.
class RestThemeSource final : public ThemeSource {
public:
    void getThemeWithCompletionBlock(std::function<void(const nlohmann::json&)> completion,
                                     std::function<void(const Error&)> failure) override {
        InterfaceManager::sharedInstance().getThemeWithCompletionBlock(std::move(completion), std::move(failure));
    }

    void getLogoFromPath(const QString& path, std::function<void(const QImage&)> completion,
                         std::function<void(const Error&)> failure) override {
        InterfaceManager::sharedInstance().getLogoFromPath(path, std::move(completion), std::move(failure));
    }
};

// A logo is read into memory to be decoded. Logos are scaled by the server to the size asked for, tens of kilobytes.
constexpr qint64 kMaxLogoBytes = 8 * 1024 * 1024;

}  // namespace

// A new adapter on every call; since it holds no state, separate instances all behave the same.
std::shared_ptr<ThemeSource> InterfaceManager::themeSource() {
    return std::make_shared<RestThemeSource>();
}

void InterfaceManager::getThemeWithCompletionBlock(JsonBlock completion, ErrorBlock failure) {
    net::Request request;
    request.path = QStringLiteral("theme/dump");
    request.headers = HTTPSessionFactory::plainRequestHeaders();
    // Either type is accepted, but the body always goes through parseJsonReply as JSON, so an HTML
    // page that does not parse fails as kInvalidJson.
    request.options.acceptedContentTypes = {QStringLiteral("text/html"), QStringLiteral("application/json")};
    sendDirect(std::move(request),
               [completion = std::move(completion), failure = std::move(failure)](const net::Result& result) {
                   nlohmann::json answer;
                   // An empty body is not an error here: the completion then receives a null JSON
                   // value.
                   if (const auto error = parseJsonReply(result, &answer)) {
                       reportFailure(*error, failure);
                       return;
                   }
                   if (completion) {
                       completion(answer);
                   }
               });
}

void InterfaceManager::getLogoFromPath(const QString& path, std::function<void(const QImage&)> completion,
                                       ErrorBlock failure) {
    // In offline mode no request goes out. The completion gets a null QImage, posted to the main
    // queue so that it runs after this call returns, and the failure block is never called.
    if (isInOfflineMode()) {
        if (completion) {
            dispatch::mainQueue().async([completion] { completion(QImage()); });
        }
        return;
    }
    net::Request request;
    request.path = path;
    request.headers = HTTPSessionFactory::plainRequestHeaders();
    request.options.acceptedContentTypes = {QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
                                            QStringLiteral("image/jpg")};
    // This caps the bytes held in memory for decoding at 8 MiB.
    request.options.maxBodyBytes = kMaxLogoBytes;
    HTTPSessionFactory::sendOnce(
        HTTPSessionFactory::defaultHttpSessionManager(), std::move(request),
        [completion = std::move(completion), failure = std::move(failure)](const net::Result& result) {
            std::optional<Error> error = result.error;
            QImage image;
            // A transport error is passed on unchanged. Only a successful exchange whose body
            // QImage cannot decode gets a new error, which reuses kContentTypeNotAccepted and
            // keeps the HTTP status.
            if (!error && !image.loadFromData(result.response.body)) {
                error = Error(QStringLiteral("net"), net::kContentTypeNotAccepted,
                              QStringLiteral("The logo is not a readable picture"), result.response.status);
            }
            if (error) {
                reportFailure(*error, failure);
                return;
            }
            if (completion) {
                completion(image);
            }
        });
}
