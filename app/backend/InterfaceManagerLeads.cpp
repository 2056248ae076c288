// The lead-capture requests of the REST client: the product and representation lists that the report form
// offers, the registration of a contact report and the business-card and photo uploads that follow it.
//
// The lists go through the refreshing send. The registration and the uploads are direct sends: an empty answer
// is a success without answer, and no token renewal takes place.
#include "app/backend/AnswerReaders.h"
#include "app/backend/HTTPSessionFactory.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/JsonReply.h"
#include "app/foundation/account/KeychainBridge.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"
#include "platform/net/HttpClient.h"

#include <QUrl>

namespace {

using nlohmann::json;

// Sends a "get" for the named controller through _sendRequest and passes the answer through
// readLeadItemsAnswer. When the backend is unreachable, nothing is sent: completion gets an empty
// json and failure is never called.
void requestItems(const QString& controller, InterfaceManager::JsonBlock completion,
                  InterfaceManager::ErrorBlock failure) {
    if (!InterfaceManager::isReachable()) {
        if (completion) {
            // The empty answer is posted to the main queue, so completion runs after requestItems
            // has returned and never inside the caller's own call.
            dispatch::mainQueue().async([completion = std::move(completion)] { completion(json()); });
        }
        return;
    }
    InterfaceManager::sharedInstance()._sendRequest(
        InterfaceManager::_pathForRestMethod(QStringLiteral("get"), controller),
        [completion](const json& answer) {
            if (completion) {
                completion(readLeadItemsAnswer(answer));
            }
        },
        [failure](const Error& error) {
            if (failure) {
                failure(error);
            }
        });
}

// "<path>?token=<token>" below the API root. The contact id, when there is one, is one escaped path segment.
QString leadPath(const QString& path) {
    return path + QStringLiteral("?token=") + KeychainBridge::token();
}

// Sends one multipart POST with a single JPEG part. Any reply that parseJsonReply accepts counts
// as success, and nothing from its content reaches completion.
void upload(const QString& action, const QString& part, qint64 contactID, const QByteArray& jpeg,
            InterfaceManager::VoidBlock completion, InterfaceManager::ErrorBlock failure) {
    net::HttpClient& client = InterfaceManager::sharedInstance().sessionManager();
    net::Request request;
    request.method = net::Method::Post;
    // For example, action "addPhoto" and contactID 42 give
    // "vsLeadscanContacts/addPhoto/42?token=…"; a negative id such as -5 stays "-5", since
    // percent-encoding leaves "-" and digits as they are.
    request.path = leadPath(QStringLiteral("vsLeadscanContacts/%1/%2")
                                .arg(action, QString::fromLatin1(QUrl::toPercentEncoding(QString::number(contactID)))));
    request.headers = HTTPSessionFactory::plainRequestHeaders() +
                      net::HeaderList{{QByteArrayLiteral("Accept"), kJsonContentType.toUtf8()}};
    request.options.acceptedContentTypes = {kJsonContentType};
    // With part "photo", the form field is "photo", the file name "photo.jpg" and the type
    // image/jpeg.
    request.body = net::Body::fromParts({{part, part + QStringLiteral(".jpg"), QStringLiteral("image/jpeg"), jpeg}});
    LOG_INFO(QStringLiteral("URL: %1").arg(client.resolve(request.path).toString()));
    InterfaceManager::sharedInstance().sendForUser(
        std::move(request),
        [completion = std::move(completion), failure = std::move(failure)](const net::Result& result) {
            // The answer is filled only so that parseJsonReply can check the reply; upload drops
            // it.
            json answer;
            if (const std::optional<Error> error = parseJsonReply(result, &answer)) {
                LOG_ERROR(QStringLiteral("error: %1").arg(error->description));
                // The response URL is logged without its query, so the token that leadPath
                // appended does not appear in this error line.
                LOG_ERROR(QStringLiteral("response: %1 %2")
                              .arg(result.response.status)
                              .arg(result.response.url.toString(QUrl::RemoveQuery)));
                if (failure) {
                    failure(*error);
                }
                return;
            }
            if (completion) {
                completion();
            }
        });
}

}  // namespace

// The product list of the report form, read from the vsLeadscanProducts controller.
void InterfaceManager::getProductsWithCompletionBlock(JsonBlock completion, ErrorBlock failure) {
    requestItems(QStringLiteral("vsLeadscanProducts"), std::move(completion), std::move(failure));
}

// The representation list of the report form, read from the vsLeadscanRepresentations controller.
void InterfaceManager::getRepresentationWithCompletionBlock(JsonBlock completion, ErrorBlock failure) {
    requestItems(QStringLiteral("vsLeadscanRepresentations"), std::move(completion), std::move(failure));
}

// Posts the contact as a JSON body and hands completion the id that readRegisteredContactID finds,
// which may be empty. That id is what the business-card and photo uploads take as contactID.
void InterfaceManager::registerCustomContactsWithDict(const json& contact,
                                                      std::function<void(std::optional<qint64>)> completion,
                                                      ErrorBlock failure) {
    net::Request request;
    request.method = net::Method::Post;
    request.path = leadPath(QStringLiteral("vsLeadscanContacts/register"));
    request.headers = HTTPSessionFactory::plainRequestHeaders() +
                      net::HeaderList{{QByteArrayLiteral("Accept"), kJsonContentType.toUtf8()}};
    request.body = net::Body::fromBytes(QByteArray::fromStdString(contact.dump()), kJsonContentType.toUtf8());
    request.options.acceptedContentTypes = {kJsonContentType};
    // Resolved before the request is moved into sendForUser, so the failure branch can still log
    // the same absolute URL.
    const QUrl absolute = m_sessionManager->resolve(request.path);
    LOG_INFO(QStringLiteral("URL: %1").arg(absolute.toString()));
    sendForUser(std::move(request), [absolute, completion = std::move(completion),
                                     failure = std::move(failure)](const net::Result& result) {
        json answer;
        if (const std::optional<Error> error = parseJsonReply(result, &answer)) {
            LOG_ERROR(QStringLiteral("Error while requesting: %1").arg(absolute.toString()));
            reportFailure(*error, failure);
            return;
        }
        if (completion) {
            // Completion still runs when the answer holds no id; it then gets std::nullopt rather
            // than a failure.
            completion(readRegisteredContactID(answer));
        }
    });
}

// Uploads under the "addBusinesscard" action, with the part named "businesscard".
void InterfaceManager::addBusinesscardForContactWithID(qint64 contactID, const QByteArray& jpeg, VoidBlock completion,
                                                       ErrorBlock failure) {
    upload(QStringLiteral("addBusinesscard"), QStringLiteral("businesscard"), contactID, jpeg, std::move(completion),
           std::move(failure));
}

// Uploads under the "addPhoto" action, with the part named "photo".
void InterfaceManager::addPhotoForContactWithID(qint64 contactID, const QByteArray& jpeg, VoidBlock completion,
                                                ErrorBlock failure) {
    upload(QStringLiteral("addPhoto"), QStringLiteral("photo"), contactID, jpeg, std::move(completion),
           std::move(failure));
}
